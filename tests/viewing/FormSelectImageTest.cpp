// The program's own select dialog, shown offscreen over a folder of real camera files and driven the way a
// user does: clicks, keys, its buttons. What it gives back per kind, which files each type shows, the
// selection rules, thumbnail sizes, new sub-folders, its settings file, the information panel, save names
// and the tree after a card comes and goes.
#include "viewing/FormSelectImage.h"

#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "common/SmallTypes.h"
#include "controls/ColorBevel.h"
#include "controls/FlatLabel.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "controls/RollPanel.h"
#include "platform/shell/ShellPaths.h"
#include "support/TestSupport.h"
#include "viewing/InfoFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// A folder as a camera card leaves it, a sub-folder, and files the image list does not show.
struct Photos {
    // QTemporaryDir replaces the X's with a unique name and deletes the folder when the fixture
    // ends. Settings get a folder of their own, so a settings file never turns up in the listings
    // that the tests compare.
    QTemporaryDir Dir{ovtest::sandboxRoot() + "/photos-XXXXXX"};
    QTemporaryDir SettingsDir{ovtest::sandboxRoot() + "/settings-XXXXXX"};
    // Root, Sub and Settings end in a slash, so names can be appended directly and the strings
    // compare equal to BrowsedFolder(). Upper, Text and Enc are full file paths.
    QString Root, Sub, Upper, Text, Enc, Settings;
    QStringList Jpegs;
    // Jpegs keeps the order of the loop: 0 is the Canon, 1 the Nikon, 2 the Pentax. The tests pick
    // files by these indexes, so a new name belongs at the end.
    Photos() {
        Root = Dir.path() + "/";
        Sub = Root + "Party/";
        Settings = SettingsDir.path() + "/";
        QDir().mkpath(Sub);
        QDir().mkpath(Settings);
        for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg"})
            Jpegs << ovtest::copyInto(ovtest::testFixture(QString("cameras/") + name), Root);
        // The copy is renamed to have an upper-case extension, which the lower-case masks must
        // still match.
        Upper = ovtest::copyInto(ovtest::testFixture("cameras/Sony_HDR-HC3.jpg"), Root, "A.JPG");
        Text = Root + "notes.txt";
        Enc = Root + "secret.enc";
        ovtest::writeFile(Text, "notes");
        ovtest::writeFile(Enc, "encoded");
        // This one lies only in the sub-folder, so it must not appear in any listing of Root.
        ovtest::copyInto(ovtest::testFixture("cameras/Kodak_CX7530.jpg"), Sub);
    }
};

// The base request that the tests then alter. The position of an entry in FileTypes is what
// FilterIndex means, so the numbers 0, 1, 2 and 4 in the tests depend on the order of
// ImageFilters(). Dialogs opened within one test share one settings folder.
TFormSelectImage_OwnerInfo Info(const Photos& p) {
    TFormSelectImage_OwnerInfo info;
    for (const TFilterPair& f : ImageFilters())
        info.FileTypes.emplace_back(QString::fromLatin1(f.Name), QString::fromLatin1(f.Masks));
    info.StartFolder = p.Root;
    info.SettingsFolder = p.Settings;
    info.ShowImageInfo = true;
    return info;
}

// The dialog set up as SelectFiles sets it up, shown (not modal, so the test goes on) and browsing.
std::unique_ptr<TFormSelectImage> Open(const TFormSelectImage_OwnerInfo& info, TSelectFilesKind kind,
                                       const QString& title = QString()) {
    auto d = std::make_unique<TFormSelectImage>(nullptr, MakeSelectDialogInit(info, title, kind));
    d->InitDialog();
    d->FillFileTypeLists();
    d->ArrangeBottomBar();
    // Qt applies a change of modality only when a window is next shown, so this has to come before
    // show().
    d->setWindowModality(Qt::NonModal);
    d->show();
    // The folder may be taken up only after the dialog is on screen, so the helper waits for it.
    // EXPECT is used since the ASSERT macros need a function that returns void.
    EXPECT_TRUE(ovtest::waitFor([&] { return !d->BrowsedFolder().isEmpty(); }));
    QApplication::processEvents();
    return d;
}

// Captions in the order of the model, with the ".." entry and the folders included, so a
// comparison checks the sorting as well as the contents.
QStringList Listed(TFormSelectImage& d) {
    QStringList names;
    const TStripModel& m = d.ImageBrowser->Model();
    for (int i = 0; i < m.Count(); ++i)
        names << m.Data(i)->Caption;
    return names;
}

// Sends a real mouse click to the middle of an item instead of calling a handler, so the selection
// rules run as they do for a user. A path that is not listed fails here, but the assertion leaves
// only this helper and the calling test goes on.
void Click(TFormSelectImage& d, const QString& path, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const int i = d.ImageBrowser->Model().IndexOfPath(path);
    ASSERT_GE(i, 0) << path.toStdString();
    // An item scrolled out of view has no place inside the viewport to click on. The events are
    // processed next so that the scroll has taken effect before the rectangle is asked for.
    d.ImageBrowser->EnsureVisible(i);
    QApplication::processEvents();
    QTest::mouseClick(d.ImageBrowser->viewport(), Qt::LeftButton, mods, d.ImageBrowser->ItemRect(i).center());
}

// The single click comes first, as from a hand, so the item is already the chosen one when the
// double click arrives. The index is looked up again afterwards.
void DoubleClick(TFormSelectImage& d, const QString& path) {
    Click(d, path);
    const int i = d.ImageBrowser->Model().IndexOfPath(path);
    QTest::mouseDClick(d.ImageBrowser->viewport(), Qt::LeftButton, Qt::NoModifier,
                       d.ImageBrowser->ItemRect(i).center());
}

// Keys go to the widget with the focus and to the dialog only if there is none. Tests that care
// which control gets the key therefore set the focus first.
void Key(TFormSelectImage& d, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
    QTest::keyClick(target, Qt::Key(key), mods);
}

} // namespace

// SelectFiles blocks until its dialog closes, so whatever acts on the dialog is registered with
// whenModalShows before the call. The ASSERTs stand in lambdas and leave only those, so the test
// body reaches its end and puts UseSystemDialogs back.
TEST(FormSelectImage, OpenOneSeveralAFolderOrCancelThroughSelectFiles) {
    Photos p;
    const bool before = UseSystemDialogs;
    UseSystemDialogs = false;
    struct Case {
        TSelectFilesKind kind;
        std::function<void(TFormSelectImage&)> act;
        QStringList results;
        QString startFolder;
    };
    const QString canon = p.Jpegs[0], nikon = p.Jpegs[1], pentax = p.Jpegs[2];
    const Case cases[] = {
        {sfkOpen, [&](TFormSelectImage& d) { Click(d, nikon); }, {nikon}, p.Root},
        {sfkOpenMultiple,
         [&](TFormSelectImage& d) {
             // Clicked in the order Pentax, Canon, Nikon, yet the results are expected as Canon,
             // Nikon, Pentax: the order of the list counts, not the order of the clicks.
             Click(d, pentax);
             Click(d, canon, Qt::ControlModifier);
             Click(d, nikon, Qt::ControlModifier);
         },
         {canon, nikon, pentax},
         p.Root},
        {sfkSelectFolder, [&](TFormSelectImage& d) { DoubleClick(d, p.Sub); }, {p.Sub}, p.Sub},
    };
    for (const Case& c : cases) {
        TFormSelectImage_OwnerInfo info = Info(p);
        // SelectFiles writes the folder and the type back into the request. The index must come
        // back as 2, and the request is made anew on every pass so no case inherits another's
        // folder.
        info.FilterIndex = 2;
        bool own = false;
        ovtest::whenModalShows([&](QWidget& w) {
            auto* d = qobject_cast<TFormSelectImage*>(&w);
            ASSERT_NE(d, nullptr) << w.metaObject()->className();
            // Set only once the window has proved to be the program's own dialog. The failed
            // ASSERT above would leave just this callback, so the flag carries the outcome to the
            // test body.
            own = true;
            ASSERT_TRUE(ovtest::waitFor([&] { return !d->BrowsedFolder().isEmpty(); }));
            c.act(*d);
            QApplication::processEvents();
            EXPECT_TRUE(d->tbOk->isEnabled()) << c.kind;
            QTest::mouseClick(d->tbOk, Qt::LeftButton);
        });
        QStringList results;
        EXPECT_TRUE(SelectFiles(info, "COS_ADD_IMAGES_TT", results, c.kind));
        EXPECT_TRUE(own);
        EXPECT_EQ(results, c.results) << c.kind;
        // For the folder request the double click went into Party, where nothing is chosen; OK
        // then returns the browsed folder, and the same folder becomes the next start folder.
        EXPECT_EQ(info.StartFolder, c.startFolder) << c.kind;
        EXPECT_EQ(info.FilterIndex, 2);
    }
    // Cancel: no files, but the folder the user was in.
    TFormSelectImage_OwnerInfo info = Info(p);
    ovtest::whenModalShows([&](QWidget& w) {
        auto* d = qobject_cast<TFormSelectImage*>(&w);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(ovtest::waitFor([&] { return !d->BrowsedFolder().isEmpty(); }));
        Click(*d, canon);
        // Going into Party after choosing a photo shows that the start folder returned is the last
        // one browsed and that the photo chosen before does not reach the results.
        DoubleClick(*d, p.Sub);
        QTest::mouseClick(d->tbCancel, Qt::LeftButton);
    });
    QStringList results;
    EXPECT_FALSE(SelectFiles(info, QString(), results, sfkOpenMultiple));
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(info.StartFolder, p.Sub);
    // Save names need the own dialog also while the system dialogs are preferred.
    UseSystemDialogs = true;
    info = Info(p);
    // The third string of a format is the extension the name gets: "copy" in the start folder
    // becomes Root + "copy.jpg".
    info.SaveFormats = {{{"JPEG", "4", "jpg", "*.jpg"}}};
    info.SaveName = "copy";
    bool own = false;
    ovtest::whenModalShows([&](QWidget& w) {
        auto* d = qobject_cast<TFormSelectImage*>(&w);
        ASSERT_NE(d, nullptr);
        own = true;
        ASSERT_TRUE(ovtest::waitFor([&] { return !d->BrowsedFolder().isEmpty(); }));
        QTest::mouseClick(d->tbOk, Qt::LeftButton);
    });
    EXPECT_TRUE(SelectFiles(info, QString(), results, sfkSave));
    EXPECT_TRUE(own);
    EXPECT_EQ(results, QStringList({p.Root + "copy.jpg"}));
    UseSystemDialogs = before;
}

TEST(FormSelectImage, EachFileTypeShowsItsFilesWhateverTheCaseOfTheirNames) {
    Photos p;
    TFormSelectImage_OwnerInfo info = Info(p);
    // Folders come first, then files sorted without regard to case: "notes.txt" stands between
    // "Nikon_D70.jpg" and "Pentax_K10D.jpg", where a plain byte order would put it after both.
    // Index 99 lies beyond the list and must fall back to type 0.
    const struct {
        int type;
        QStringList listed;
    } cases[] = {
        // All supported images; RAW only; all files (videos and the rest too); JPEG.
        {0, {"..", "Party", "A.JPG", "Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "secret.enc"}},
        {1, {"..", "Party", "secret.enc"}},
        {2,
         {"..", "Party", "A.JPG", "Canon_40D.jpg", "Nikon_D70.jpg", "notes.txt", "Pentax_K10D.jpg",
          "secret.enc"}},
        {4, {"..", "Party", "A.JPG", "Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "secret.enc"}},
        {99, {"..", "Party", "A.JPG", "Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "secret.enc"}},
    };
    for (const auto& c : cases) {
        info.FilterIndex = c.type;
        auto d = Open(info, sfkOpen);
        EXPECT_EQ(d->cmbFileType->currentIndex(), c.type == 99 ? 0 : c.type);
        EXPECT_EQ(Listed(*d), c.listed) << c.type;
    }
    // Chosen in the selector: the folder is listed again and the one chosen file stays chosen.
    info.FilterIndex = 0;
    auto d = Open(info, sfkOpen);
    Click(*d, p.Upper);
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user. The signal is therefore sent by hand on the next line.
    d->cmbFileType->setCurrentIndex(2);
    emit d->cmbFileType->activated(2);
    // Only the list of type 2 holds the text file, so its presence proves that the folder was
    // listed again. A.JPG belongs to both types, which is why its selection can survive the
    // change.
    EXPECT_TRUE(Listed(*d).contains("notes.txt"));
    EXPECT_EQ(d->Selection(), QStringList({p.Upper}));
    EXPECT_EQ(d->ChosenFileType(), 2);
    EXPECT_EQ(d->cmbFileType->itemText(0), GetLanguageText("ALS_ALL_SUPPORTED_IMAGES"));
    EXPECT_EQ(d->cmbFileType->itemText(4), QString("JPEG (*.jpg;*.jpeg)"));

    // A folder request whose only type is "*.*" shows no file types.
    info.FileTypes = {{"ALS_ALL_FILES", "*.*"}};
    auto folder = Open(info, sfkSelectFolder);
    EXPECT_TRUE(folder->PanelBottomBrowser->isHidden());
    // With no file-type list on show there is no index to report, and -1 says so.
    EXPECT_EQ(folder->ChosenFileType(), -1);
}

TEST(FormSelectImage, WhatAClickSelectsAndWhenOkMayBePressedPerKind) {
    Photos p;
    const QString canon = p.Jpegs[0], nikon = p.Jpegs[1];
    // ClickedItem() and Selection() are recorded apart. The first is a file's path, the word
    // "folder" for any folder, or empty for a file that image mode does not count; the second is
    // what OK would hand over.
    struct Case {
        const char* what;
        TSelectFilesKind kind;
        bool imageMode;
        int maxFiles;
        QStringList clicks; // the first plain, the others with Ctrl
        QString clicked;    // what the click recorded
        QStringList selection;
        bool ok;
    };
    // A maxFiles of 0 sets no limit: two files pass with 0, while a limit of 1 keeps both selected
    // but switches OK off. In a folder request a clicked photo or the parent entry leaves the
    // selection empty, and OK stays on because the browsed folder itself is then the answer.
    const Case cases[] = {
        {"a photo", sfkOpen, true, 0, {canon}, canon, {canon}, true},
        {"a text, image mode", sfkOpen, true, 0, {p.Text}, QString(), {p.Text}, true},
        {"a text, any file", sfkOpen, false, 0, {p.Text}, p.Text, {p.Text}, true},
        {"a folder", sfkOpen, true, 0, {p.Sub}, "folder", {}, false},
        {"one of one", sfkOpen, true, 0, {canon, nikon}, nikon, {nikon}, true},
        {"two of several", sfkOpenMultiple, true, 0, {canon, nikon}, nikon, {canon, nikon}, true},
        {"over the limit", sfkOpenMultiple, true, 1, {canon, nikon}, nikon, {canon, nikon}, false},
        {"a file for a folder", sfkSelectFolder, true, 0, {canon}, canon, {}, true},
        {"a sub-folder", sfkSelectFolder, true, 0, {p.Sub}, "folder", {p.Sub}, true},
        {"the parent",
         sfkSelectFolder,
         true,
         0,
         {IncludeTrailingSlash(QFileInfo(p.Dir.path()).path())},
         "folder",
         {},
         true},
    };
    for (const Case& c : cases) {
        TFormSelectImage_OwnerInfo info = Info(p);
        info.FilterIndex = 2; // all files
        info.ShowImageInfo = c.imageMode;
        info.MaxFiles = c.maxFiles;
        auto d = Open(info, c.kind);
        for (int i = 0; i < c.clicks.size(); ++i) {
            QString target = c.clicks[i];
            // The parent entry is item 0 of the list. Its path is read from the model, so the
            // click finds it however the model writes that path.
            if (QString(c.what) == "the parent") target = d->ImageBrowser->Model().Data(0)->FullPath;
            // Ctrl adds to the selection only where several files are allowed. For sfkOpen the
            // second click replaces the first: Canon, then Nikon with Ctrl, leaves just the Nikon.
            Click(*d, target, i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        }
        QApplication::processEvents();
        EXPECT_EQ(d->ClickedItem(), c.clicked) << c.what;
        EXPECT_EQ(d->Selection(), c.selection) << c.what;
        EXPECT_EQ(d->tbOk->isEnabled(), c.ok) << c.what;
        // A single click never changes the folder, not even one on a sub-folder or the parent;
        // going in takes a double click.
        EXPECT_EQ(d->BrowsedFolder(), p.Root) << c.what;
    }
    // A double click on a file that is no image does nothing in image mode; on a photo it accepts it.
    TFormSelectImage_OwnerInfo info = Info(p);
    // Under an image type the text file would not be listed and could not be clicked at all.
    info.FilterIndex = 2;
    auto d = Open(info, sfkOpen);
    DoubleClick(*d, p.Text);
    EXPECT_TRUE(d->isVisible());
    DoubleClick(*d, nikon);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    // Accepting only hides the dialog. The test still owns it, so its result and selection can be
    // read after it has closed.
    EXPECT_EQ(d->Selection(), QStringList({nikon}));
}

TEST(FormSelectImage, CaptionAndHintsTellTheChoiceAndKeepAPercentSign) {
    Photos p;
    TFormSelectImage_OwnerInfo info = Info(p);
    auto d = Open(info, sfkOpenMultiple, "COS_ADD_IMAGES_TT");
    const QString title = GetLanguageTextCap("COS_ADD_IMAGES_TT");
    EXPECT_EQ(d->Caption(), title);
    Click(*d, p.Jpegs[0]);
    // The details of the file may reach the caption after the click, so the test waits until it
    // differs from the bare title before it looks at the parts.
    ASSERT_TRUE(ovtest::waitFor([&] { return d->Caption() != title; }));
    EXPECT_TRUE(d->Caption().startsWith(title + " - Canon_40D.jpg (")) << d->Caption().toStdString();
    EXPECT_TRUE(d->Caption().contains("JPEG")) << d->Caption().toStdString();
    EXPECT_TRUE(d->tbOk->toolTip().contains(":\n" + p.Jpegs[0] + "\n(Enter)"))
        << d->tbOk->toolTip().toStdString();
    Click(*d, p.Jpegs[1], Qt::ControlModifier);
    // Passing both values to one arg() call fills them in a single pass, so a percent sign inside
    // the title would not be taken for another place marker.
    const QString two = QString("%1 - 2 %2").arg(title, GetLanguageTextLower("ALS_SELECTION"));
    EXPECT_TRUE(ovtest::waitFor([&] { return d->Caption() == two; })) << d->Caption().toStdString();

    // A title with a percent sign, also where the selection goes into the hint.
    TFormSelectImage_OwnerInfo folder = Info(p);
    // Both "% o" and "%s" would be read as place markers by a printf-style call, so the title has
    // to pass through unformatted. With nothing chosen, caption and hint name the browsed folder.
    auto f = Open(folder, sfkSelectFolder, "Save 100% of %s here");
    EXPECT_EQ(f->Caption(), QString("Save 100% of %s here - ") + p.Root);
    EXPECT_EQ(f->tbOk->toolTip(), QString("Save 100% of %s here:\n") + p.Root + "\n(Enter)");
    EXPECT_EQ(f->tbOk->text(), GetLanguageTextCap("ALS_SELECT"));
}

TEST(FormSelectImage, ThumbnailSizeButtonsAndKeys) {
    Photos p;
    auto d = Open(Info(p), sfkOpen);
    EXPECT_EQ(d->ThumbWidth(), 130);
    // A cell is as wide as the thumbnail and 40 higher, here 130 by 170. The loop below holds the
    // same rule at the other sizes.
    EXPECT_EQ(d->ImageBrowser->CellSize(), QSize(130, 170));
    // The width is kept between 80 and 312: 50 is raised to 80, 999 lowered to 312, and at either
    // end the button that would go further is off. Captions need a width of at least 104, so 103
    // and 104 stand on both sides of that step.
    const struct {
        int requested;
        int width;
        bool smaller, bigger, captions;
    } cases[] = {{50, 80, false, true, false},
                 {103, 103, true, true, false},
                 {104, 104, true, true, true},
                 {312, 312, true, false, true},
                 {999, 312, true, false, true}};
    for (const auto& c : cases) {
        d->SetThumbWidth(c.requested);
        EXPECT_EQ(d->ThumbWidth(), c.width) << c.requested;
        EXPECT_EQ(d->ImageBrowser->CellSize().height(), c.width + 40);
        EXPECT_EQ(d->tbSmallerThumb->isEnabled(), c.smaller) << c.requested;
        EXPECT_EQ(d->tbBiggerThumb->isEnabled(), c.bigger) << c.requested;
        EXPECT_EQ(d->ImageBrowser->CaptionsVisible(), c.captions) << c.requested;
        EXPECT_EQ(d->tbShowFileNames->isEnabled(), c.captions) << c.requested;
    }
    // The captions button hides the names.
    d->SetThumbWidth(200);
    d->tbShowFileNames->click();
    EXPECT_FALSE(d->ImageBrowser->CaptionsVisible());
    d->tbShowFileNames->click();
    EXPECT_TRUE(d->ImageBrowser->CaptionsVisible());
    // A press steps at once; holding goes on from the timer until released.
    QTest::mousePress(d->tbBiggerThumb, Qt::LeftButton);
    EXPECT_EQ(d->ThumbWidth(), 220);
    EXPECT_TRUE(d->TimerThumbSize->isActive());
    QTest::mouseRelease(d->tbBiggerThumb, Qt::LeftButton);
    EXPECT_FALSE(d->TimerThumbSize->isActive());
    // Shift with the keypad's + and -.
    d->ImageBrowser->setFocus();
    Key(*d, Qt::Key_Plus, Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(d->ThumbWidth(), 231);
    Key(*d, Qt::Key_Minus, Qt::ShiftModifier | Qt::KeypadModifier);
    // The key's step grows with the width: 220 gains 11, but 231 loses 12. One step up and one
    // down therefore end at 219, not back at 220.
    EXPECT_EQ(d->ThumbWidth(), 219);
    d->SetThumbWidth(312);
    Key(*d, Qt::Key_Plus, Qt::ShiftModifier | Qt::KeypadModifier);
    // At the upper end another plus key changes nothing.
    EXPECT_EQ(d->ThumbWidth(), 312);
}

TEST(FormSelectImage, NewSubfolderIsOneNameInTheShownFolder) {
    Photos p;
    QStringList errors;
    // Stands in for the message box: it keeps the text and answers OK, so no modal box halts the
    // test. It refers to a local list, which is why it is taken out again at the end.
    MessageDialogHook = [&](TGJMessage& box) {
        errors << box.TextLabel()->text();
        return int(mrOk);
    };
    auto d = Open(Info(p), sfkSelectFolder);
    EXPECT_FALSE(d->tbCreateFolder->isHidden());
    EXPECT_TRUE(d->PanelSubfolder->isHidden());
    QTest::mouseClick(d->tbCreateFolder, Qt::LeftButton);
    EXPECT_FALSE(d->PanelSubfolder->isHidden());
    EXPECT_TRUE(d->tbCreateFolder->isHidden());
    // Without a name there is nothing to create, so the button waits for the first accepted text.
    EXPECT_FALSE(d->sbCreateSubfolder->isEnabled());
    // Typed or pasted, what cannot be a single name does not get in.
    d->EditSubfolderName->setFocus();
    // Typed letters are judged one by one: the dot and the slash are dropped, and the letters
    // around them stay.
    QTest::keyClicks(d->EditSubfolderName, "a.b/c");
    EXPECT_EQ(d->EditSubfolderName->text(), QString("abc"));
    d->EditSubfolderName->clear();
    for (const char* pasted : {"../x", "a/b", "..", "."}) {
        // insert() brings the text in as one piece, as a paste does, and it is refused as a whole:
        // "a/b" leaves the field empty, while typing it would leave "ab".
        d->EditSubfolderName->insert(pasted);
        EXPECT_EQ(d->EditSubfolderName->text(), QString()) << pasted;
    }
    QTest::keyClicks(d->EditSubfolderName, "Ceremony");
    EXPECT_TRUE(d->sbCreateSubfolder->isEnabled());
    // The key goes to the name field, which still has the focus. It must create the folder there
    // and not reach the dialog's OK button.
    Key(*d, Qt::Key_Return);
    EXPECT_TRUE(QFileInfo(p.Root + "Ceremony").isDir());
    // After creating the folder the dialog goes into it and empties the field, ready for another
    // name.
    EXPECT_EQ(d->BrowsedFolder(), p.Root + "Ceremony/");
    EXPECT_EQ(d->EditSubfolderName->text(), QString());
    EXPECT_TRUE(d->isVisible()); // Enter made the folder, it did not close the dialog
    EXPECT_TRUE(errors.isEmpty());

    // A folder that cannot be made (a file has the name): the error box, with a long path shortened in the
    // middle.
    const QString deep = p.Root + QString(60, 'd') + "/" + QString(60, 'e') + "/" + QString(60, 'f') + "/";
    QDir().mkpath(deep);
    ovtest::writeFile(deep + "Blocked", "a file");
    // New folders are made in the browsed folder, so the dialog has to be there before
    // CreateSubfolder() is called.
    d->OnSetImageBrowserFolder(deep);
    d->EditSubfolderName->insert("Blocked");
    d->CreateSubfolder();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(GetLanguageText("ER_CANNOT_CREATE_FOLDER:") + "\n"));
    EXPECT_TRUE(errors[0].contains("...")) << errors[0].toStdString();
    // The cut is in the middle: the name that could not be created stays readable at the end.
    EXPECT_TRUE(errors[0].endsWith("/Blocked")) << errors[0].toStdString();
    EXPECT_FALSE(QFileInfo(deep + "Blocked").isDir());
    EXPECT_TRUE(d->isVisible());
    MessageDialogHook = nullptr;
}

TEST(FormSelectImage, RemembersItsPlaceAndChoicesInItsSettingsFile) {
    Photos p;
    // Cyrillic letters, an umlaut and a space have to come through the listing, the settings file
    // and the next start unchanged.
    const QString fotos = p.Root + QString::fromUtf8("Фото Ärger/");
    QDir().mkpath(fotos);
    ovtest::copyInto(p.Jpegs[0], fotos, QString::fromUtf8("Bild ß.jpg"));
    TFormSelectImage_OwnerInfo info = Info(p);
    info.StartFolder = fotos;
    {
        auto d = Open(info, sfkOpen);
        EXPECT_EQ(d->BrowsedFolder(), fotos);
        d->SetThumbWidth(180);
        // The panel starts out visible, so one click hides it; the saved InfoVisible must then be
        // false.
        d->tbShowInfo->click();
        Click(*d, fotos + QString::fromUtf8("Bild ß.jpg"));
        d->setGeometry(40, 50, 900, 650);
        QTest::mouseClick(d->tbOk, Qt::LeftButton);
    }
    // The block above has closed and destroyed the dialog, so the file is read only after its
    // owner is done with it.
    const TSelectDialogSettings s = LoadSelectDialogSettings(p.Settings + "SelImage.ini", 0);
    EXPECT_EQ(s.StartDir, fotos);
    EXPECT_EQ(s.LastFile, fotos + QString::fromUtf8("Bild ß.jpg"));
    EXPECT_EQ(s.ThumbWidth, 180);
    EXPECT_FALSE(s.InfoVisible);
    EXPECT_EQ(s.Width, 900);
    // The next open without a start folder starts there, at that size, and shows the last file.
    info.StartFolder.clear();
    auto again = Open(info, sfkOpen);
    EXPECT_EQ(again->BrowsedFolder(), fotos);
    EXPECT_EQ(again->ThumbWidth(), 180);
    EXPECT_TRUE(again->PanelFileInfo->isHidden());
    EXPECT_EQ(again->size(), QSize(900, 650));
    const TStripModel& m = again->ImageBrowser->Model();
    // Checked with ASSERT, because the next line uses the value as an index and -1 would mean that
    // no item has the focus.
    ASSERT_GE(m.FocusedIndex(), 0);
    EXPECT_EQ(m.Data(m.FocusedIndex())->FullPath, fotos + QString::fromUtf8("Bild ß.jpg"));
    EXPECT_TRUE(again->Selection().isEmpty()); // shown, not chosen
    again->reject();
    // A position off every screen: centred at the default size.
    TSelectDialogSettings off = LoadSelectDialogSettings(p.Settings + "SelImage.ini", 0);
    off.Left = 20000;
    off.Top = 20000;
    ASSERT_TRUE(SaveSelectDialogSettings(p.Settings + "SelImage.ini", 0, off, true));
    auto centred = Open(info, sfkOpen);
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    // The corner must lie in the part of the screen free of bars, while the default size is worked
    // out from the whole screen.
    EXPECT_TRUE(screen.contains(centred->geometry().topLeft()));
    EXPECT_EQ(centred->width(),
              std::max(SelectDialogMinWidth, SelectDialogDefaultSize(screen.size()).width()));
}

TEST(FormSelectImage, InformationPanelShowsTheChosenFileAndSaysWhenItIsEncoded) {
    Photos p;
    TFormSelectImage_OwnerInfo info = Info(p);
    info.FilterIndex = 2;
    auto d = Open(info, sfkOpen);
    EXPECT_FALSE(d->tbShowInfo->isHidden());
    Click(*d, p.Enc);
    // The panel follows the click with a delay, so the test waits for the caption. For an encoded
    // file this text takes the place of the information frame, and the two are never expected to
    // show together.
    ASSERT_TRUE(ovtest::waitFor([&] { return !d->PanelFileInfoCaption->isHidden(); }));
    EXPECT_EQ(d->PanelFileInfoCaption->text(), GetLanguageText("ALS_ENCODED_FILE"));
    EXPECT_TRUE(d->InfoFrame->isHidden());
    Click(*d, p.Jpegs[1]);
    // FileName tells which file the frame describes. Waiting for it keeps the checks below from
    // reading the state left by the encoded file.
    ASSERT_TRUE(ovtest::waitFor([&] { return d->InfoFrame->FileName == p.Jpegs[1]; }));
    EXPECT_TRUE(d->PanelFileInfoCaption->isHidden());
    EXPECT_FALSE(d->InfoFrame->isHidden());
    ovtest::screenshot(*d, "select-dialog-info");
    // Ctrl+I closes and opens the panel.
    d->ImageBrowser->setFocus();
    Key(*d, Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(d->PanelFileInfo->isHidden());
    Key(*d, Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(d->PanelFileInfo->isHidden());
    // Esc is Cancel.
    Key(*d, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), int(QDialog::Rejected));

    // Without image information (a profile file): no panel, no button.
    info.ShowImageInfo = false;
    auto plain = Open(info, sfkOpen);
    EXPECT_TRUE(plain->tbShowInfo->isHidden());
    EXPECT_TRUE(plain->PanelFileInfo->isHidden());
}

// The information panel looks as in the viewer: its histogram is drawn on the panel's own dark colour, and
// every button that shows only an icon, below the browser and on the panels, says what it does.
TEST(FormSelectImage, TheHistogramIsDrawnAndEachIconButtonSaysWhatItDoes) {
    // The shared pointer keeps the present language alive while another one is loaded, so the last
    // line can put it back for the tests that follow.
    const std::shared_ptr<TMultiLangObj> language = CurrentLanguage();
    // Loaded before the dialog is made, so the texts it picks up while being built come from this
    // file.
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    InitPlaceholders();
    Photos p;
    auto d = Open(Info(p), sfkOpen);
    // The panel shows the browser's stored thumbnail, never one made for it: the loaders store it first.
    ASSERT_TRUE(ovtest::waitFor(
        [&] { return !d->ImageBrowser->GetThumbnail(p.Jpegs[1], false, true).isNull(); }, 20000));
    Click(*d, p.Jpegs[1]);
    ASSERT_TRUE(ovtest::waitFor([&] { return d->InfoFrame->FileName == p.Jpegs[1]; }));
    // A second wait, as the file name may be set before the histogram has been drawn.
    ASSERT_TRUE(ovtest::waitFor([&] { return !d->InfoFrame->ImGistrogram->pixmap().isNull(); }));
    EXPECT_FALSE(d->InfoFrame->rpHistogram->isHidden());
    const QImage histogram = d->InfoFrame->ImGistrogram->pixmap().toImage();
    // A narrower picture would make the quarter used below too small to mean anything.
    ASSERT_GE(histogram.width(), 10);
    // The top left corner serves as the background colour. A luma below 128 puts it in the darker
    // half of the range from 0 to 255.
    const QColor background = histogram.pixelColor(0, 0);
    EXPECT_LT(ovtest::luma(background), 128) << background.name().toStdString();
    // Bars stand on the bottom row, so a column counts when its lowest pixel differs from the
    // background. More than a quarter must do so: at a width of 100 that means at least 26
    // columns, which a blank or nearly blank drawing cannot reach.
    int bars = 0;
    for (int x = 0; x < histogram.width(); ++x)
        bars += histogram.pixelColor(x, histogram.height() - 1) != background;
    EXPECT_GT(bars, histogram.width() / 4);

    QList<QToolButton*> iconButtons = {d->tbSmallerThumb, d->tbBiggerThumb, d->tbShowFileNames,
                                       d->tbShowInfo};
    for (QToolButton* b : d->InfoFrame->findChildren<QToolButton*>())
        if (b->isVisibleTo(d.get()) && b->toolButtonStyle() == Qt::ToolButtonIconOnly) iconButtons << b;
    // Four buttons are named above, so at least four more have to come from the panels. Otherwise
    // the loop below could pass without having looked at any of those.
    EXPECT_GE(iconButtons.size(), 8);
    d->activateWindow();
    (void)QTest::qWaitForWindowActive(d.get(), 2000);
    for (QToolButton* b : iconButtons) {
        // Adds the button's object name to a failure, since the checks themselves would not tell
        // which one it was.
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->toolTip().trimmed().isEmpty());
        // A hint with one of these beginnings is a text key that found no translation.
        EXPECT_FALSE(b->toolTip().startsWith("ALS_") || b->toolTip().startsWith("hint_"));
    }
    // Closed while its own language is still loaded; only then is the former one put back.
    d->close();
    SetCurrentLanguage(language);
}

TEST(FormSelectImage, GoToSourceStartsInTheFilesFolder) {
    Photos p;
    const QString source = p.Sub + "Kodak_CX7530.jpg";
    TFormSelectImage_OwnerInfo info = Info(p);
    info.FileName = source;
    info.GotoSourceFolder = true;
    auto d = Open(info, sfkSelectFolder);
    // The folder of the source file wins over StartFolder, which still points at Root.
    EXPECT_EQ(d->BrowsedFolder(), p.Sub);
    EXPECT_FALSE(d->cbGotoSourceFolder->isHidden());
    EXPECT_TRUE(d->cbGotoSourceFolder->isChecked());
    // Browsing elsewhere clears it; ticking it goes back.
    d->OnSetImageBrowserFolder(p.Root);
    EXPECT_FALSE(d->cbGotoSourceFolder->isChecked());
    d->cbGotoSourceFolder->click();
    EXPECT_EQ(d->BrowsedFolder(), p.Sub);
    // The box stays ticked although the folder has just changed again: a move to the source folder
    // itself does not clear it.
    EXPECT_TRUE(d->cbGotoSourceFolder->isChecked());
    // Without a file there is no box.
    info.FileName.clear();
    auto plain = Open(info, sfkSelectFolder);
    EXPECT_TRUE(plain->cbGotoSourceFolder->isHidden());
    EXPECT_EQ(plain->BrowsedFolder(), p.Root);
}

TEST(FormSelectImage, SaveModeMakesTheFileNameFromNameFolderAndType) {
    Photos p;
    TFormSelectImage_OwnerInfo info = Info(p);
    info.SaveFormats = {{{"JPEG", "4", "jpg", "*.jpg"}}, {{"PNG", "11", "png", "*.png"}}};
    // The 4 matches the second string of the JPEG format, so JPEG offers the qualities below; PNG
    // carries 11 there and offers none.
    info.SaveQualityTypes = {4};
    info.JpegQualities = {{{"ALS_QUALITY_HIGH", "95", ""}}, {{"ALS_QUALITY_LOW", "60", ""}}};
    info.SaveName = "  party  ";
    info.FilterIndex = 101; // PNG, second quality
    auto d = Open(info, sfkSave);
    EXPECT_TRUE(d->PanelBottomBrowser->isHidden());
    EXPECT_FALSE(d->PanelBottomBrowser_Save->isHidden());
    EXPECT_EQ(d->tbOk->text(), GetLanguageTextCap("ALS_SAVE"));
    // The spaces around the given name are trimmed before it is used.
    EXPECT_EQ(d->EditSaveName->text(), QString("party"));
    EXPECT_EQ(d->cmbSaveType->currentIndex(), 1);
    EXPECT_EQ(d->SaveFileName(), p.Root + "party.png");
    EXPECT_TRUE(d->cmbJpegQuality->isHidden());     // PNG takes no quality
    EXPECT_FALSE(d->cbRemoveMetadata->isEnabled()); // PNG keeps none here
    // The type's extension is added unless the name already has it in either case: "party" becomes
    // "party.jpg", but "party.JPG" stays as it is and does not become "party.JPG.jpg". An empty
    // name gives no file name, and OK is off.
    const struct {
        const char* name;
        int type;
        QString file;
    } cases[] = {{"party", 0, p.Root + "party.jpg"},
                 {"party.JPG", 0, p.Root + "party.JPG"},
                 {"party", 1, p.Root + "party.png"},
                 {"", 0, QString()}};
    for (const auto& c : cases) {
        d->EditSaveName->setText(c.name);
        d->cmbSaveType->setCurrentIndex(c.type);
        EXPECT_EQ(d->SaveFileName(), c.file) << c.name;
        EXPECT_EQ(d->tbOk->isEnabled(), !c.file.isEmpty()) << c.name;
    }
    // Clicking a file takes its name.
    d->cmbSaveType->setCurrentIndex(0);
    Click(*d, p.Jpegs[1]);
    // Only the base name is taken over; the extension comes from the chosen type. Saving with JPEG
    // would thus lead back to the clicked file.
    EXPECT_EQ(d->EditSaveName->text(), QString("Nikon_D70"));
    EXPECT_FALSE(d->cmbJpegQuality->isHidden());
}

TEST(FormSelectImage, TheTreeFollowsACardThatIsMountedAndPulled) {
    Photos p;
    // An ordinary folder plays the card, so the test needs no device and can pull it by deleting
    // it.
    const QString card = p.Root + "media/CARD/";
    QDir().mkpath(card + "DCIM");
    ovtest::copyInto(p.Jpegs[0], card + "DCIM");
    QStringList mounted;
    auto d = Open(Info(p), sfkOpen);
    ASSERT_NE(d->ShellTree, nullptr);
    // The tree asks this function for the mounted volumes, so changing the list is all it takes to
    // mount or pull a card. The list is declared before the dialog and therefore outlives it.
    d->ShellTree->VolumeFolders = [&mounted] { return mounted; };
    auto volumeRoots = [&] {
        QStringList roots;
        const QTreeWidget* t = d->ShellTree->TreeView();
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            if (const TExtNodeData* n = TFrShellTree::NodeData(t->topLevelItem(i));
                n->Kind == TShellNodeKind::Volume)
                roots << n->Path;
        return roots;
    };
    // Drops any volumes of the real machine that were listed when the dialog opened, giving an
    // empty starting point.
    TFormSelectImage::RefreshAfterDeviceChange(nullptr, nullptr);
    EXPECT_TRUE(volumeRoots().isEmpty());

    // The card comes: its root shows, and the user goes into it.
    mounted = {card};
    TFormSelectImage::RefreshAfterDeviceChange(nullptr, nullptr);
    EXPECT_EQ(volumeRoots(), QStringList({card}));
    // Tree and browser are set one after the other, so both stand in the card's folder before it
    // is pulled.
    d->ShellTree->SelectFolder(card + "DCIM", true, true);
    d->OnSetImageBrowserFolder(card + "DCIM");
    // The folder is given without a slash and comes back with one, the form used for every folder
    // comparison here.
    EXPECT_EQ(d->BrowsedFolder(), card + "DCIM/");
    EXPECT_EQ(Listed(*d), QStringList({"..", "Canon_40D.jpg"}));

    // The card is pulled: the root goes, and the dialog leaves the folder that is gone.
    QDir(p.Root + "media").removeRecursively();
    mounted.clear();
    TFormSelectImage::RefreshAfterDeviceChange(nullptr, nullptr);
    EXPECT_TRUE(volumeRoots().isEmpty());
    EXPECT_FALSE(d->BrowsedFolder().startsWith(card));
    // Which folder the dialog falls back to is left open. It has to be some folder off the card,
    // and the tree must have selected that same one.
    EXPECT_FALSE(d->BrowsedFolder().isEmpty());
    EXPECT_FALSE(Listed(*d).contains("Canon_40D.jpg") && d->BrowsedFolder().startsWith(card));
    EXPECT_EQ(d->ShellTree->GetSelectedFolder(), d->BrowsedFolder());

    // Only the open dialog follows; a closed one is left alone.
    d->reject();
    mounted = {card};
    TFormSelectImage::RefreshAfterDeviceChange(nullptr, nullptr);
    // The list names the card again, so a refresh that reached the closed dialog would have a root
    // to add.
    EXPECT_TRUE(volumeRoots().isEmpty());
}

TEST(FormSelectImage, LooksRightWithThumbnails) {
    Photos p;
    TFormSelectImage_OwnerInfo info = Info(p);
    auto d = Open(info, sfkOpenMultiple, "COS_ADD_IMAGES_TT");
    d->resize(1200, 800);
    // The thumbnails arrive from the loaders.
    EXPECT_TRUE(ovtest::waitFor([&] {
        const TStripModel& m = d->ImageBrowser->Model();
        // Only files are asked for a loaded thumbnail; waiting for the folders as well could run
        // until the time limit.
        for (int i = 0; i < m.Count(); ++i)
            if (!m.Data(i)->IsFolder && m.Data(i)->LoadState != lsLoaded) return false;
        return true;
    }));
    Click(*d, p.Jpegs[0]);
    Click(*d, p.Jpegs[2], Qt::ControlModifier);
    QApplication::processEvents();
    // The buttons fit their captions.
    for (QPushButton* b : {d->tbOk, d->tbCancel})
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 20) << b->text().toStdString();
    ovtest::screenshot(*d, "select-dialog-open");
    auto folder = Open(info, sfkSelectFolder, "ALS_SELECT_FOLDER");
    folder->resize(1000, 700);
    QTest::mouseClick(folder->tbCreateFolder, Qt::LeftButton);
    ovtest::screenshot(*folder, "select-dialog-folder");
    // Checked after the button was clicked, against the bare width of its text, without the margin
    // of 20 asked of OK and Cancel.
    EXPECT_GE(folder->tbCreateFolder->width(),
              folder->tbCreateFolder->fontMetrics().horizontalAdvance(folder->tbCreateFolder->text()));
}

// Each panel below the browser carries its separator line on top and hides it with itself; the labels of the
// panels that are switched off while no folder is there draw flat in one grey.
TEST(FormSelectImage, PanelsBelowTheBrowserCarryTheirLineAndTheirLabelsDrawFlatWhenOff) {
    Photos p;
    TFormSelectImage_OwnerInfo info = Info(p);
    auto d = Open(info, sfkSelectFolder);
    d->resize(1000, 700);
    // Brings up the sub-folder panel so that both panels, and the labels on them, are present for
    // the checks below.
    d->ShowSubfolderPanel(true);
    QApplication::processEvents();
    auto* line = d->PanelBottomBrowser->findChild<TColorBevel*>("BevelFileType");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Shape(), TColorBevel::bsTopLine);
    EXPECT_TRUE(line->isVisible());
    // Across the browser column, between the thumbnails and the file-type row.
    EXPECT_EQ(line->width(), d->ImageBrowser->width());
    // The middle of the line in the dialog's coordinates. Its top must not lie above the lower
    // edge of the browser, nor its bottom edge below the top of the type selector.
    const QPoint at = line->mapTo(d.get(), QPoint(line->width() / 2, 0));
    EXPECT_GE(at.y(), d->ImageBrowser->mapTo(d.get(), QPoint(0, d->ImageBrowser->height())).y());
    EXPECT_LE(at.y() + line->height(), d->cmbFileType->mapTo(d.get(), QPoint(0, 0)).y());
    QColor first, second;
    line->LineColors(first, second);
    // The line is two pixels high, the first colour above the second. Widget positions are used
    // directly as image positions, which needs a device pixel ratio of 1.
    const QImage shot = d->grab().toImage();
    EXPECT_EQ(shot.pixel(at), first.rgb());
    EXPECT_EQ(shot.pixel(at + QPoint(0, 1)), second.rgb());

    // No folder to browse: both panels are off and their labels grey.
    d->OnSetImageBrowserFolder(p.Root + "pulled-card/");
    QApplication::processEvents();
    ASSERT_FALSE(d->PanelBottomBrowser->isEnabled());
    ASSERT_FALSE(d->PanelSubfolder->isEnabled());
    for (QLabel* label : {d->Label25, d->LabelSubfolder}) {
        ASSERT_NE(qobject_cast<TFlatLabel*>(label), nullptr) << label->objectName().toStdString();
        // The format without alpha lets colours be compared by red, green and blue alone. The
        // corner pixel, which the text does not reach, gives the background.
        const QImage img = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor bg = img.pixelColor(0, 0), grey = TFlatLabel::DisabledTextColor();
        // Every pixel lies between the background and the grey: one flat copy, no lighter shadow copy.
        int text = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Smoothed edges mix text and background, so any value between the two is allowed,
                // with 1 to spare for rounding. With a background of 240 and a grey of 160, values
                // from 159 to 241 pass, and a white shadow at 255 does not.
                const auto between = [](int v, int a, int b) {
                    return v >= std::min(a, b) - 1 && v <= std::max(a, b) + 1;
                };
                EXPECT_TRUE(between(c.red(), bg.red(), grey.red()) &&
                            between(c.green(), bg.green(), grey.green()) &&
                            between(c.blue(), bg.blue(), grey.blue()))
                    << label->objectName().toStdString() << " " << x << "," << y;
                if (c == grey) ++text;
            }
        // An empty label would pass the check above with background alone, so some pixels must
        // have exactly the grey.
        EXPECT_GT(text, 10) << label->objectName().toStdString();
    }

    // A folder request with the one type "*.*" shows no file-type panel, and no line above it.
    d.reset();
    info.FileTypes = {{"ALS_ALL_FILES", "*.*"}};
    auto plain = Open(info, sfkSelectFolder);
    EXPECT_TRUE(plain->PanelBottomBrowser->isHidden());
    // The line still exists as a child of the panel; it is invisible because its parent is hidden.
    EXPECT_FALSE(plain->PanelBottomBrowser->findChild<TColorBevel*>("BevelFileType")->isVisible());
    // The save panel stands in the file-type panel's place with a line of its own.
    plain.reset();
    info.SaveFormats = {{{"JPEG", "4", "jpg", "*.jpg"}}};
    info.SaveName = "copy";
    auto save = Open(info, sfkSave);
    auto* saveLine = save->PanelBottomBrowser_Save->findChild<TColorBevel*>("BevelSave");
    ASSERT_NE(saveLine, nullptr);
    EXPECT_TRUE(saveLine->isVisible());
    // Position 0, 0 in its panel means the line lies along the panel's upper edge, with nothing
    // above it.
    EXPECT_EQ(saveLine->mapTo(save->PanelBottomBrowser_Save, QPoint(0, 0)), QPoint(0, 0));
}
