// Choosing a folder, a file or files: what each purpose remembers in qp.ini and where the next question
// starts, with the dialog answered by a stand-in; then the real road from File > Add images through Qt's
// dialog to the time line, and the save dialog's folder button.
#include "main/dialogs/FileChoosers.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/saving/FormSaving.h"
#include "main/window/OvMainForm.h"
#include "platform/ini/IniFile.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/FormSelectImage.h"
#include "viewing/InfoFrame.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// qp.ini in a folder of the test's own, and a few folders to choose from.
struct Sandbox {
    // Declared first, so the folder exists when the constructor builds the other paths from it.
    // The X's are replaced by a unique ending, and the folder is removed with the object.
    QTemporaryDir Root{ovtest::sandboxRoot() + "/choose-XXXXXX"};
    QString Settings, Copies, Moves, Pictures, Photos;
    Sandbox() {
        // The paths end in a slash because the tests compare them as plain strings with what the
        // choosers store and return.
        Settings = Root.path() + "/settings/";
        Copies = Root.path() + "/copies/";
        Moves = Root.path() + "/moves/";
        Pictures = Root.path() + "/pictures/";
        Photos = Root.path() + "/photos/";
        for (const QString& d : {Settings, Copies, Moves, Pictures, Photos})
            QDir().mkpath(d);
        SettingsPath = Settings;
        PicturesPath = Pictures;
        ProgramPath = Root.path() + "/program/";
        QDir().mkpath(ProgramPath);
    }
    // Tests declare the FakeDialog after the Sandbox, so the fake is destroyed first. This then
    // clears the hook, which still holds the fake's address, before another test could call it.
    ~Sandbox() {
        SelectFilesHook = nullptr;
        PicturesPath.clear();
        ProgramPath.clear();
    }
    // Copies one real camera picture under the given name and returns its full path. The check is
    // an EXPECT because ASSERT can't be used in a function that returns a value.
    QString Photo(const QString& name) const {
        const QString path = Photos + name;
        EXPECT_TRUE(ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), Photos, name) == path);
        return path;
    }
    // Tells a missing key from an empty or zero value, which Value can't do: it returns an empty
    // string for a missing key, and toInt turns that into 0.
    bool Stored(const QString& key) const {
        return IniFile(ProgramIniFileName()).ValueExists("Dialogs_v1", key);
    }
    QString Value(const QString& key) const { return readIniEntryString(key, QString(), "Dialogs_v1"); }
};

// What the stand-in dialog was asked, and what it answers.
struct FakeDialog {
    TFormSelectImage_OwnerInfo Asked;
    QString Title;
    TSelectFilesKind Kind = sfkOpen;
    int Calls = 0;
    QStringList Answer;    // empty: cancel
    int AnswerFilter = -1; // the type the user leaves selected; -1 unchanged
    bool AnswerGotoSource = false;
    FakeDialog() {
        SelectFilesHook = [this](TFormSelectImage_OwnerInfo& info, const QString& title, QStringList& results,
                                 TSelectFilesKind kind) {
            ++Calls;
            // The copy is taken before the answer is written into info below, so Asked keeps what
            // the caller passed in, not what the user chose.
            Asked = info;
            Title = title;
            Kind = kind;
            results = Answer;
            // On cancel info stays as it came, and the empty results make the hook return false.
            if (!Answer.isEmpty()) {
                if (AnswerFilter >= 0) info.FilterIndex = AnswerFilter;
                info.GotoSourceFolder = AnswerGotoSource;
            }
            return !results.isEmpty();
        };
    }
};

} // namespace

TEST(FileChoosers, EachPurposeRemembersItsOwnFolderAndType) {
    Sandbox s;
    FakeDialog dialog;
    // A copy into Copies: the next move starts there, the added images do not.
    dialog.Answer = {s.Copies};
    dialog.AnswerFilter = 5;
    QString folder;
    ASSERT_TRUE(
        AskForFolder(nullptr, folder, QString(), s.Moves, "ALS_SELECT_FOLDER_TO_COPY", dpTargetFolder));
    EXPECT_EQ(folder, s.Copies);
    EXPECT_EQ(dialog.Kind, sfkSelectFolder);
    EXPECT_EQ(dialog.Title, QString("ALS_SELECT_FOLDER_TO_COPY"));
    EXPECT_EQ(dialog.Asked.FilterIndex, 2); // never stored: all files
    // The digit at the end of a key is the purpose: 2 for the target folder, 0 for added images, 4
    // for a colour profile. Folder questions write SelectFolder and SelectFolderFormat, file
    // questions OpenFolder and OpenFormat.
    EXPECT_EQ(s.Value("SelectFolder2"), s.Copies);
    EXPECT_EQ(s.Value("SelectFolderFormat2").toInt(), 5);
    EXPECT_FALSE(s.Stored("OpenSrcFolder2")); // no file was given

    dialog.Answer = {s.Moves};
    // With a folder still given, that one would be the start. Emptied, the remembered Copies has
    // to win over the default Moves.
    folder.clear();
    ASSERT_TRUE(
        AskForFolder(nullptr, folder, QString(), s.Moves, "ALS_SELECT_FOLDER_TO_MOVE", dpTargetFolder));
    EXPECT_EQ(dialog.Asked.StartFolder, s.Copies);
    EXPECT_EQ(dialog.Asked.FilterIndex, 5);

    // Purpose 0 keeps its own folder and type.
    const QString a = s.Photo("a.jpg"), b = s.Photo("b.jpg");
    dialog.Answer = {b, a};
    dialog.AnswerFilter = 4;
    QStringList files;
    ASSERT_TRUE(AskForFiles(nullptr, QString(), "COS_ADD_IMAGES_TT", files, dpAddImages));
    // The files come back in the order the dialog gave them, b before a, not sorted.
    EXPECT_EQ(files, QStringList({b, a}));
    EXPECT_EQ(dialog.Kind, sfkOpenMultiple);
    // Nothing is stored for purpose 0 yet and no folder was given, so the question starts in the
    // pictures folder, although purpose 2 already remembers one.
    EXPECT_EQ(dialog.Asked.StartFolder, s.Pictures);
    EXPECT_EQ(dialog.Asked.FileTypes.size(), 31u);
    EXPECT_TRUE(dialog.Asked.ShowImageInfo);
    EXPECT_EQ(dialog.Asked.SettingsFolder, s.Settings);
    EXPECT_EQ(s.Value("OpenFolder0"), s.Photos);
    EXPECT_EQ(s.Value("OpenFormat0").toInt(), 4);
    EXPECT_EQ(s.Value("SelectFolder2"), s.Moves);

    dialog.Answer.clear();
    ASSERT_FALSE(AskForFiles(nullptr, QString(), QString(), files, dpAddImages));
    EXPECT_EQ(dialog.Asked.StartFolder, s.Photos);
    EXPECT_EQ(dialog.Asked.FilterIndex, 4);
    // An empty title is replaced by the general one for opening.
    EXPECT_EQ(dialog.Title, QString("ALS_OPEN_TT"));

    // The folder question with a file: the offer to start in its folder is remembered too.
    dialog.Answer = {s.Copies};
    dialog.AnswerGotoSource = true;
    ASSERT_TRUE(AskForFolder(nullptr, folder, a, QString(), "ALS_SELECT_FOLDER_TO_COPY", dpTargetFolder));
    EXPECT_EQ(dialog.Asked.FileName, a);
    // Asked holds the state before the answer: nothing was stored, so the offer starts unticked.
    // The answer true is written as 1, and the second question below comes up with it ticked.
    EXPECT_FALSE(dialog.Asked.GotoSourceFolder);
    EXPECT_EQ(s.Value("OpenSrcFolder2").toInt(), 1);
    ASSERT_TRUE(AskForFolder(nullptr, folder, a, QString(), "ALS_SELECT_FOLDER_TO_COPY", dpTargetFolder));
    EXPECT_TRUE(dialog.Asked.GotoSourceFolder);
}

TEST(FileChoosers, CancelWritesNothing) {
    Sandbox s;
    FakeDialog dialog; // answers nothing
    const QString a = s.Photo("a.jpg");
    QString folder = s.Copies;
    EXPECT_FALSE(AskForFolder(nullptr, folder, a, s.Moves, "ALS_SELECT_FOLDER", dpTargetFolder));
    EXPECT_EQ(folder, s.Copies);
    // The outcome of a cancel differs by question: the folder variable above keeps its value,
    // while the list here and the single file below are emptied. A caller can't rely on its old
    // file names after a cancel.
    QStringList files{"stale"};
    EXPECT_FALSE(AskForFiles(nullptr, QString(), "COS_ADD_IMAGES_TT", files, dpAddImages));
    EXPECT_TRUE(files.isEmpty());
    QString file = "stale";
    AskForFile(nullptr, QString(), QString(), dpColorProfile, file);
    EXPECT_TRUE(file.isEmpty());
    EXPECT_EQ(dialog.Calls, 3);
    for (const char* key : {"SelectFolder2", "OpenSrcFolder2", "SelectFolderFormat2", "OpenFolder0",
                            "OpenFormat0", "OpenFolder4", "OpenFormat4"})
        EXPECT_FALSE(s.Stored(key)) << key;
}

TEST(FileChoosers, StartFoldersFallBackInTurn) {
    Sandbox s;
    FakeDialog dialog;
    const QString gone = s.Root.path() + "/card/DCIM/";
    QDir().mkpath(gone);
    // Written straight into the ini file, as if earlier answers had come from the card. Both
    // purposes get the same folder, so the two kinds of question can be checked against its loss.
    writeIniEntryString("SelectFolder2", gone, "Dialogs_v1");
    writeIniEntryString("OpenFolder0", gone, "Dialogs_v1");
    struct Case {
        QString given, defaultFolder, expected;
    };
    // The remembered folder first, while it is there.
    const Case present[] = {{s.Copies, s.Moves, s.Copies}, {QString(), s.Moves, gone}};
    // A given folder that exists goes before the remembered one; without it the remembered one
    // goes before the default. The fake answers nothing, so each call is a cancel, stores nothing
    // and leaves the next case undisturbed.
    for (const Case& c : present) {
        QString folder = c.given;
        AskForFolder(nullptr, folder, QString(), c.defaultFolder, QString(), dpTargetFolder);
        EXPECT_EQ(dialog.Asked.StartFolder, c.expected) << c.given.toStdString();
    }
    // The card is pulled: the default, then the pictures folder.
    QDir(s.Root.path() + "/card").removeRecursively();
    // In the first case the remembered folder is gone and the default Moves exists. In the second
    // the default is missing as well, and in the third the given folder is missing and there is no
    // default, so both end in the pictures folder.
    const Case pulled[] = {{QString(), s.Moves, s.Moves},
                           {QString(), s.Root.path() + "/nowhere", s.Pictures},
                           {s.Root.path() + "/nowhere", QString(), s.Pictures}};
    for (const Case& c : pulled) {
        QString folder = c.given;
        AskForFolder(nullptr, folder, QString(), c.defaultFolder, QString(), dpTargetFolder);
        EXPECT_EQ(dialog.Asked.StartFolder, c.expected) << c.defaultFolder.toStdString();
    }
    QStringList files;
    AskForFiles(nullptr, QString(), QString(), files, dpAddImages);
    EXPECT_EQ(dialog.Asked.StartFolder, s.Pictures);
    // A given folder that exists still wins for the file question, whatever is remembered.
    AskForFiles(nullptr, s.Photos, QString(), files, dpAddImages);
    EXPECT_EQ(dialog.Asked.StartFolder, s.Photos);
}

TEST(FileChoosers, TheSystemsColourFolderIsTheFirstOfItsPlacesThatExists) {
    const QString system = "/usr/share/color/icc/";
    const QString user = QDir::homePath() + "/.local/share/icc/";
    ProgramPath = ovtest::sandboxRoot() + "/program/";
    // Removed first, so that one check runs without the user's folder and the next one with it.
    QDir(user).removeRecursively();
    // The expected value depends on the machine: where the shared folder exists it comes first in
    // both checks, and elsewhere the program folder is the last resort.
    EXPECT_EQ(GetSystemColorFolder(), QFileInfo(system).isDir() ? system : ProgramPath);
    ASSERT_TRUE(QDir().mkpath(user));
    EXPECT_EQ(GetSystemColorFolder(), QFileInfo(system).isDir() ? system : user);
    QDir(user).removeRecursively();
    ProgramPath.clear();
}

TEST(FileChoosers, AColourProfileIsChosenFromTheProfilesInTheSystemsColourFolder) {
    Sandbox s;
    FakeDialog dialog;
    const QString icc = s.Photos + "display.icc";
    ASSERT_TRUE(ovtest::writeFile(icc, "profile"));
    // Stored beforehand so that the dialog must come up with type 1. The answer 0 then replaces
    // it: 0 is a real choice for the fake, as just negative numbers mean unchanged.
    writeIniEntryInteger("OpenFormat4", 1, "Dialogs_v1");
    dialog.Answer = {icc};
    dialog.AnswerFilter = 0;
    QString file;
    AskForFile(nullptr, QString(), QString(), dpColorProfile, file);
    EXPECT_EQ(file, icc);
    EXPECT_EQ(dialog.Kind, sfkOpen);
    ASSERT_EQ(dialog.Asked.FileTypes.size(), 2u);
    EXPECT_EQ(dialog.Asked.FileTypes[0], TSelectFileType("FILE_COLOR_PROFILE", "*.icm;*.icc"));
    EXPECT_FALSE(dialog.Asked.ShowImageInfo);
    EXPECT_EQ(dialog.Asked.FilterIndex, 1);
    EXPECT_EQ(dialog.Asked.StartFolder, GetSystemColorFolder());
    // Without this the comparison above would also pass if both sides were empty.
    EXPECT_FALSE(dialog.Asked.StartFolder.isEmpty());
    EXPECT_EQ(s.Value("OpenFolder4"), s.Photos);
    EXPECT_EQ(s.Value("OpenFormat4").toInt(), 0);
    QString viaForm;
    TOvMainForm::GetSystemColorFolder(viaForm);
    EXPECT_EQ(viaForm, GetSystemColorFolder());
}

namespace {
// Answers Qt's file dialog once it shows: with typed names, or Cancel when there are none.
void AnswerFileDialog(const QString& typed, QString* title = nullptr) {
    ovtest::whenModalShows([typed, title](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << w.metaObject()->className();
        if (title) *title = dialog->windowTitle();
        if (typed.isEmpty()) {
            dialog->reject();
            return;
        }
        // fileNameEdit is the name of the input line in the dialog Qt draws itself.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
        // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs and reads the typed names.
        static_cast<QDialog*>(dialog)->accept();
    });
}
} // namespace

TEST(FileChoosers, AddImagesPutsTheChosenFilesOnTheTimeLineAndCancelAddsNothing) {
    Sandbox s;
    const QString a = s.Photo("a.jpg"), b = s.Photo("b.jpg"), c = s.Photo("c.jpg");
    UseSystemDialogs = true;
    TOvMainForm form;
    ovtest::StartQuietWindow(form);
    ASSERT_TRUE(UseSystemDialogs); // the own dialogs are off by default
    QAction* add = form.findChild<QAction*>("menuAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->shortcut(), QKeySequence("Ctrl+O"));

    AnswerFileDialog(QString());
    add->trigger();
    EXPECT_EQ(form.Timeline()->GetFileCount(), 0);
    EXPECT_FALSE(s.Stored("OpenFolder0"));
    EXPECT_FALSE(s.Stored("OpenFormat0"));

    QString title;
    // Qt's dialog takes several files as quoted names with spaces between them, such as "/x/a.jpg"
    // "/x/b.jpg".
    AnswerFileDialog(QString("\"%1\" \"%2\" \"%3\"").arg(a, b, c), &title);
    add->trigger();
    EXPECT_EQ(title, GetLanguageText("COS_ADD_IMAGES_TT"));
    EXPECT_EQ(form.Timeline()->GetFileCount(), 3);
    EXPECT_EQ(form.Sync().FilesSelected.size(), 3u);
    EXPECT_EQ(s.Value("OpenFolder0"), s.Photos);
    EXPECT_EQ(RecentFolders[0], s.Photos);
    EXPECT_FALSE(form.ShortcutsSuspended());
    // The tool bar's add button asks the same.
    QAction* button = form.findChild<QAction*>("tbOpenFolder");
    ASSERT_NE(button, nullptr);
    AnswerFileDialog(QString(), &title);
    // Clears the title left by the menu question. The dialog has not been shown yet, so the check
    // below passes just when the button's own dialog sets the title again.
    title.clear();
    button->trigger();
    EXPECT_EQ(title, GetLanguageText("COS_ADD_IMAGES_TT"));
    form.close();
}

TEST(FileChoosers, TheSaveDialogsFolderButtonAsksForTheOutputFolder) {
    Sandbox s;
    FakeDialog dialog;
    dialog.Answer = {s.Copies};
    TFilePrepared first;
    first.FilePath = s.Photo("a.jpg");
    TFormSaving saving(nullptr, first, {});
    saving.EditOutputDir->setText(s.Moves);
    QTest::mouseClick(saving.sbSelectRootFolder, Qt::LeftButton);
    EXPECT_EQ(dialog.Calls, 1);
    EXPECT_EQ(dialog.Kind, sfkSelectFolder);
    EXPECT_EQ(dialog.Title, QString("ALS_SELECT_FOLDER"));
    // Nothing is stored for purpose 2 yet, so the start folder comes from the text in the edit
    // box.
    EXPECT_EQ(dialog.Asked.StartFolder, s.Moves);
    EXPECT_EQ(saving.EditOutputDir->text(), s.Copies);
    EXPECT_EQ(s.Value("SelectFolder2"), s.Copies);
    // Cancel keeps the folder.
    dialog.Answer.clear();
    QTest::mouseClick(saving.sbSelectRootFolder, Qt::LeftButton);
    EXPECT_EQ(dialog.Asked.StartFolder, s.Copies);
    EXPECT_EQ(saving.EditOutputDir->text(), s.Copies);
}

TEST(FileChoosers, BothDialogsWearTheProgramsDarkLook) {
    Sandbox s;
    for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "Olympus_C8080WZ.jpg"})
        ovtest::copyInto(ovtest::testFixture(QString("cameras/") + name), s.Photos);
    // Makes the own dialog open in the folder with the four pictures, as the call below gives no
    // folder.
    writeIniEntryString("OpenFolder0", s.Photos, "Dialogs_v1");
    TOvMainForm form;
    ovtest::StartQuietWindow(form, 1400, 900);
    const double windowLuma = ovtest::luma(form.palette().color(QPalette::Window));
    // Makes sure the main window itself is dark; otherwise the checks on the dialogs would say
    // nothing about taking over its look.
    ASSERT_LT(windowLuma, 100);

    UseSystemDialogs = false;
    // Set inside the lambda. AskForFiles returns false for a cancel, so without this flag the test
    // would also pass if no dialog had come up.
    bool own = false;
    ovtest::whenModalShows([&](QWidget& w) {
        auto* d = qobject_cast<TFormSelectImage*>(&w);
        ASSERT_NE(d, nullptr) << w.metaObject()->className();
        own = true;
        // The folder is entered and the pictures are loaded while events run, so both are waited
        // for before anything is looked up or clicked.
        ASSERT_TRUE(ovtest::waitFor([&] { return d->BrowsedFolder() == s.Photos; }));
        const TStripModel& m = d->ImageBrowser->Model();
        EXPECT_TRUE(ovtest::waitFor([&] {
            for (int i = 0; i < m.Count(); ++i)
                if (!m.Data(i)->IsFolder && m.Data(i)->LoadState != lsLoaded) return false;
            return true;
        }));
        EXPECT_LT(ovtest::luma(d->palette().color(QPalette::Window)), 100);
        EXPECT_LT(ovtest::luma(d->ImageBrowser->palette().color(QPalette::Base)), 100);
        for (QPushButton* b : {d->tbOk, d->tbCancel})
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 20)
                << b->text().toStdString();
        // Looked up by path, so the test doesn't depend on the order in which the strip sorts the
        // pictures.
        const int first = m.IndexOfPath(s.Photos + "Canon_40D.jpg");
        ASSERT_GE(first, 0);
        QTest::mouseClick(d->ImageBrowser->viewport(), Qt::LeftButton, {},
                          d->ImageBrowser->ItemRect(first).center());
        // The result is not checked: the wait of up to two seconds gives the info frame time to
        // fill before the screenshot, and running out of time doesn't fail the test.
        ovtest::waitFor([&] { return d->InfoFrame->FileName == s.Photos + "Canon_40D.jpg"; }, 2000);
        ovtest::screenshot(*d, "own-dialog-in-program");
        QTest::mouseClick(d->tbCancel, Qt::LeftButton);
    });
    QStringList files;
    EXPECT_FALSE(form.AskForFiles(QString(), "COS_ADD_IMAGES_TT", files, dpAddImages));
    EXPECT_TRUE(own);

    UseSystemDialogs = true;
    bool system = false;
    ovtest::whenModalShows([&](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << w.metaObject()->className();
        system = true;
        EXPECT_LT(ovtest::luma(dialog->palette().color(QPalette::Window)), 100);
        ovtest::screenshot(*dialog, "system-dialog-in-program");
        dialog->reject();
    });
    EXPECT_FALSE(form.AskForFiles(QString(), "COS_ADD_IMAGES_TT", files, dpAddImages));
    EXPECT_TRUE(system);
    form.close();
}
