/*
 * Drives the save dialog through its real widgets and checks the text that sums up a save run. A
 * dialog test first writes options to the settings, then builds the form over them, changes
 * widgets or clicks buttons, and looks at the form, the messages caught on the way,
 * RenameFileParams() and the stored settings. The summary tests fill a TSaveSummary by hand and
 * compare the text line by line. The settings, the message hook and the current language are
 * shared by the whole process, so the order of writing options, building a dialog and loading a
 * language decides what a test sees.
 */
#include "main/saving/FormSaving.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "controls/ColorBevel.h"
#include "controls/Messages.h"
#include "main/saving/SaveRun.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// The two times differ by one hour, so an example name shows which of them it was made from:
// 07.08.09 can come only from NewTime.
TFilePrepared FirstFile() {
    TFilePrepared f;
    f.FilePath = ovtest::sandboxRoot() + "/cam/IMG_0001.JPG";
    f.OriginalTime = QDateTimeToDays(QDateTime(QDate(2014, 5, 6), QTime(6, 8, 9)));
    f.NewTime = QDateTimeToDays(QDateTime(QDate(2014, 5, 6), QTime(7, 8, 9)));
    return f;
}

// The alias differs from the folder's real name "cam", so a test can tell which of the two
// [folder] puts into a name.
TFoldersSelected Folders() {
    TFolderSelected folder;
    folder.FolderPath = ovtest::sandboxRoot() + "/cam/";
    folder.Alias = "X";
    return {folder};
}

// Settings as a user left them, then a fresh dialog over them.
struct Dialog {
    // Texts of the message boxes raised while this dialog lives, in order; a refused OK is
    // recognised by its entry here.
    QStringList Errors;
    std::unique_ptr<TFormSaving> Form;
    explicit Dialog(const TRenameFileParams& stored = TRenameFileParams()) {
        // The options must be in the settings before the form is built, because the form fills its
        // widgets from them. Without an argument the defaults are written, which also wipes what
        // an earlier test or table row stored.
        WriteSaveOptions(stored, Settings);
        // Stands in for the message box, which would otherwise wait for a user; it keeps the text
        // and answers OK. There is one hook for the process, so a second Dialog takes it over from
        // the first, and later messages go to the newer one.
        MessageDialogHook = [this](TGJMessage& box) {
            Errors << box.TextLabel()->text();
            return int(mrOk);
        };
        Form = std::make_unique<TFormSaving>(nullptr, FirstFile(), Folders());
    }
    // The hook points at this object and has to go with it. The destructor's body runs before the
    // members are destroyed, so the form is already torn down without it.
    ~Dialog() { MessageDialogHook = nullptr; }
    // OK pressed: the result, or -1 when the dialog stayed open.
    int PressOk() {
        // Stays -1 unless the dialog emits finished during the click, which tells a refusal apart
        // from a closing result such as mrOk.
        int result = -1;
        QObject::connect(Form.get(), &QDialog::finished, [&](int r) { result = r; });
        Form->show();
        QTest::mouseClick(Form->sbOK, Qt::LeftButton);
        return result;
    }
};
// With OV_SHOT_DIR set (a run under X), the screen is saved there for a look.
void Screenshot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("OV_SHOT_DIR");
    if (dir.isEmpty()) return;
    w->show();
    w->raise();
    // Runs the event loop for about 300 ms, so that the window is mapped and painted before the
    // picture is taken.
    for (int i = 0; i < 10; ++i)
        QTest::qWait(30);
    // The whole root window is captured, not the widget alone, which is why the widget is raised
    // first.
    ovtest::runToolExitCode("import", {"-window", "root", dir + "/" + name + ".png"});
}
} // namespace

// OK is enabled when at least one change would take place: a file date, an EXIF date, or a new
// name, and the name counts only if it is ticked and its pattern is not empty. So "[name]" with
// the tick off gives nothing to do, while an empty pattern does no harm once a date is ticked.
TEST(FormSaving, OkNeedsSomethingToChange) {
    struct Row {
        bool name;
        const char* pattern;
        bool fileDate, exif, ok;
    };
    const Row rows[] = {
        {false, "[name]", false, false, false}, {true, "[name]", false, false, true},
        {true, "", false, false, false},        {true, "", true, false, true},
        {true, "", false, true, true},          {false, "", false, true, true},
    };
    for (const Row& r : rows) {
        Dialog d;
        d.Form->cbChangeName->setChecked(r.name);
        d.Form->cbFileTemplate->setEditText(r.pattern);
        d.Form->cbChangeFileAge->setChecked(r.fileDate);
        d.Form->cbChangeExif->setChecked(r.exif);
        EXPECT_EQ(d.Form->sbOK->isEnabled(), r.ok)
            << r.name << " '" << r.pattern << "' " << r.fileDate << " " << r.exif;
    }
}

// Values away from the first choice are stored, so a widget that ignored the settings would show.
// The second half edits the pattern and expects the example to follow at once, without OK.
TEST(FormSaving, ShowsTheStoredOptionsAndTheExample) {
    TRenameFileParams stored;
    stored.FolderMode = 1;
    stored.SubFolder = "Fixed";
    stored.ChangeExif = true;
    stored.ChangeFileDate = false;
    Dialog d(stored);
    EXPECT_TRUE(d.Form->rbFolderMode1->isChecked());
    EXPECT_EQ(d.Form->EditOutputSubfolder->text(), "Fixed");
    // No pattern was set in the stored options, so this is the default one.
    EXPECT_EQ(d.Form->cbFileTemplate->currentText(), "[date]_[time]_[folder]");
    EXPECT_TRUE(d.Form->cbChangeExif->isChecked());
    EXPECT_FALSE(d.Form->cbChangeFileAge->isChecked());
    // The example is made from the first file: its new time (07, not 06), the folder's alias X
    // instead of "cam", and the file's own extension, which the pattern does not mention.
    EXPECT_EQ(d.Form->Label5->toolTip(), "2014.05.06_07.08.09_X.JPG");
    EXPECT_TRUE(d.Form->Label5->text().endsWith(":  2014.05.06_07.08.09_X.JPG"));
    EXPECT_EQ(d.Form->cbFileTemplate->count(), 6);
    EXPECT_EQ(d.Form->cbFileTemplate->itemText(5), "[year2]-[month]-[day] ([###])");
    Screenshot(d.Form.get(), "form_saving");

    d.Form->cbFileTemplate->setEditText("[###]-[name]");
    // Three # signs give a counter padded to three digits, and the first file has number 1, hence
    // 001.
    EXPECT_EQ(d.Form->Label5->toolTip(), "001-IMG_0001.JPG");
    d.Form->cbFileTemplate->setEditText("");
    // An empty pattern names nothing, so the label is cleared whole, its caption included.
    EXPECT_EQ(d.Form->Label5->text(), "");
}

TEST(FormSaving, OkRefusesAFolderThatCannotBeUsed) {
    const QString made = ovtest::sandboxRoot() + "/chosen/deeper/";
    // Removed with its parent, so that the accepted row further down has to create two levels; a
    // folder left from an earlier run would make the last check pass for nothing.
    QDir(ovtest::sandboxRoot() + "/chosen").removeRecursively();
    struct Row {
        int mode;
        QString sub, dir;
        bool accepted;
    };
    // Mode 1 needs a subfolder name that is more than blanks. Mode 2 needs an absolute path that
    // exists or can be made: "relative/x" fails the first condition, and a folder under /proc
    // cannot be created even by root. Mode 0 uses neither box, so both may be empty.
    const Row rows[] = {
        {1, "", "", false},           {1, "Ostrevan", "", true},
        {1, "   ", "", false},        {2, "", "", false},
        {2, "", "relative/x", false}, {2, "", "/proc/no/such", false},
        {2, "", made, true},          {0, "", "", true},
    };
    for (const Row& r : rows) {
        Dialog d;
        (r.mode == 1   ? d.Form->rbFolderMode1
         : r.mode == 2 ? d.Form->rbFolderMode2
                       : d.Form->rbFolderMode0)
            ->setChecked(true);
        d.Form->EditOutputSubfolder->setText(r.sub);
        d.Form->EditOutputDir->setText(r.dir);
        const int result = d.PressOk();
        EXPECT_EQ(result == mrOk, r.accepted)
            << r.mode << " '" << qPrintable(r.sub) << "' " << qPrintable(r.dir);
        // A refusal raises exactly one message, and an accepted folder none.
        EXPECT_EQ(d.Errors.size(), r.accepted ? 0 : 1);
    }
    // Pressing OK itself made the missing folder; nothing else in this test does.
    EXPECT_TRUE(QFileInfo(made).isDir());
}

TEST(FormSaving, ChoosingAnOutputFolderSavesIntoIt) {
    const QString chosen = ovtest::sandboxRoot() + "/picked";
    QDir().mkpath(chosen);
    // Starts from each of the other two modes, since picking a folder has to switch the dialog to
    // mode 2 from either.
    for (const int mode : {0, 1}) {
        TRenameFileParams stored;
        stored.FolderMode = mode;
        Dialog d(stored);
        d.Form->OutputFolderChosen(chosen + "/missing"); // an answer that does not exist changes nothing
        EXPECT_FALSE(d.Form->rbFolderMode2->isChecked()) << mode;
        d.Form->OutputFolderChosen(chosen);
        // The path is given without a closing slash and kept with one, both in the box and in the
        // options below.
        EXPECT_EQ(d.Form->EditOutputDir->text(), chosen + "/");
        EXPECT_TRUE(d.Form->rbFolderMode2->isChecked()) << mode;
        ASSERT_EQ(d.PressOk(), mrOk);
        EXPECT_EQ(RenameFileParams().FolderMode, 2);
        EXPECT_EQ(RenameFileParams().OutputFolder, chosen + "/");
    }
}

TEST(FormSaving, OkStoresTheOptionsAndCancelDoesNot) {
    {
        Dialog d;
        d.Form->rbFolderMode2->setChecked(true);
        // The sandbox root exists, so mode 2 passes the folder check and OK can close the dialog.
        d.Form->EditOutputDir->setText(ovtest::sandboxRoot() + "/");
        d.Form->cbChangeExif->setChecked(true);
        d.Form->cbFileTemplate->setEditText("[####]");
        ASSERT_EQ(d.PressOk(), mrOk);
    }
    TRenameFileParams read;
    // Read from the settings and not from RenameFileParams(): that one follows edits while the
    // dialog is still open, as the token menu test shows, so it could not tell OK from Cancel.
    ReadSaveOptions(Settings, read);
    EXPECT_EQ(read.FolderMode, 2);
    EXPECT_EQ(read.NamePattern, "[####]");
    EXPECT_TRUE(read.ChangeExif);
    {
        // Building this dialog writes the same options back, so the settings hold "[####]" before
        // the edit, and finding it again after Cancel means the edit to "[name]" was not stored.
        Dialog d(read);
        d.Form->cbFileTemplate->setEditText("[name]");
        d.Form->show();
        QTest::mouseClick(d.Form->sbCancel, Qt::LeftButton);
        EXPECT_EQ(d.Form->result(), mrCancel);
    }
    ReadSaveOptions(Settings, read);
    EXPECT_EQ(read.NamePattern, "[####]");
}

TEST(FormSaving, NameBoxesDropWhatANameCannotHold) {
    Dialog d;
    d.Form->show();
    QLineEdit* sub = d.Form->EditOutputSubfolder;
    sub->clear();
    sub->insert("../a/b:c*d"); // a paste goes the same way
    // The dots go along with the slashes, colon and star, so "../" cannot climb out of the target
    // folder through the subfolder name.
    EXPECT_EQ(sub->text(), "abcd");
    sub->clear();
    QTest::keyClicks(sub, "x.y?z");
    EXPECT_EQ(sub->text(), "xyz");
    QLineEdit* pattern = d.Form->cbFileTemplate->lineEdit();
    pattern->clear();
    pattern->insert("[name]\\<1>|\"2\"");
    // The square brackets stay, because tokens are written with them; the backslash, angle
    // brackets, bar and quotes are dropped.
    EXPECT_EQ(pattern->text(), "[name]12");
    // What vanishes as it is typed is named below the example, and the box's tip lists what never shows.
    const std::shared_ptr<TMultiLangObj> language = CurrentLanguage();
    // The expected sentences are English, so the language is loaded before the second dialog is
    // built and takes its texts.
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    Dialog english;
    english.Form->show();
    QLineEdit* typed = english.Form->cbFileTemplate->lineEdit();
    typed->clear();
    QTest::keyClicks(typed, "[name]/x:y");
    EXPECT_EQ(typed->text(), "[name]xy");
    // Only the two characters that were really dropped, / and :, are named here, while the tip
    // checked next lists the full set.
    EXPECT_TRUE(english.Form->Label5->text().endsWith("\nThese characters are left out of file names: / :"))
        << english.Form->Label5->text().toStdString();
    EXPECT_TRUE(english.Form->cbFileTemplate->toolTip().contains(
        "These characters are left out of file names: \\ / : * . ? \" < > |"))
        << english.Form->cbFileTemplate->toolTip().toStdString();
    // The note stays while the user types on.
    QTest::keyClicks(typed, "z");
    EXPECT_TRUE(english.Form->Label5->text().endsWith("\nThese characters are left out of file names: / :"));
    // The language is shared by the process, so the one kept above is put back for what runs next.
    SetCurrentLanguage(language);
    // A folder path must stay typeable.
    d.Form->EditOutputDir->clear();
    d.Form->EditOutputDir->insert("/media/card/DCIM");
    EXPECT_EQ(d.Form->EditOutputDir->text(), "/media/card/DCIM");
}

// A token replaces the selection and is parted from its neighbours by one blank, but not at an end
// of the text or where a blank already stands. For "abcd" with "bc" selected (start 1, length 2),
// "a", a blank, the token, a blank and "d" give "a [date] d", and the cursor lands right behind
// the token, at 1 + 1 + 6 = 8. When the box is not active the cursor place is ignored and the
// token goes to the end.
TEST(FormSaving, TokensGoWhereTheCursorIs) {
    struct Row {
        const char* text;
        int start, length;
        bool active;
        const char* out;
        int cursor;
    };
    const Row rows[] = {
        {"", 0, 0, true, "[date]", 6},       {"ab", 2, 0, true, "ab [date]", 9},
        {"ab ", 3, 0, true, "ab [date]", 9}, {"abcd", 1, 2, true, "a [date] d", 8},
        {"ab", 0, 0, true, "[date] ab", 6},  {"a b", 2, 0, true, "a [date] b", 8},
        {"ab", 1, 0, false, "ab [date]", 9}, {"", 0, 0, false, "[date]", 6},
    };
    for (const Row& r : rows) {
        // Starts at a value no row expects, so a call that left the cursor unset would be noticed.
        int cursor = -1;
        EXPECT_EQ(InsertPatternToken(r.text, r.start, r.length, "[date]", r.active, &cursor), r.out)
            << r.text << " " << r.start;
        EXPECT_EQ(cursor, r.cursor) << r.text << " " << r.start;
    }
}

TEST(FormSaving, TokenMenuHidesTheCounterItem) {
    Dialog d;
    // The list holds hidden items too, so the count of 12 and the index used below include the one
    // the user never sees.
    const QList<QAction*> items = d.Form->PatternMenu->actions();
    ASSERT_EQ(items.size(), 12);
    EXPECT_EQ(items.front()->data().toInt(), 100);
    EXPECT_TRUE(items.front()->text().endsWith(" [folder]"));
    // popup() returns at once, where exec() would wait for a choice. The visibility is read while
    // the menu is open.
    d.Form->PatternMenu->popup(QPoint(0, 0));
    for (QAction* a : items)
        EXPECT_EQ(a->isVisible(), a->data().toInt() != 1) << qPrintable(a->text());
    d.Form->PatternMenu->hide();

    d.Form->cbFileTemplate->setEditText("[name]");
    items[1 + 10]->trigger(); // "[time]", the box not active: appended
    EXPECT_EQ(d.Form->cbFileTemplate->currentText(), "[name] [time]");
    // The new pattern is in the options already, though OK was never pressed.
    EXPECT_EQ(RenameFileParams().NamePattern, "[name] [time]");
}

// Lines part the options from the target folder and both from the buttons, across the inner panel.
TEST(FormSaving, SectionsArePartedBySeparatorLines) {
    Dialog d;
    d.Form->show();
    // The layout has to be settled first, since both the picture and the positions below depend on
    // it.
    QApplication::processEvents();
    const QImage shot = d.Form->grab().toImage();
    // The widgets may sit in nested panels, so their places are mapped to the form. That makes
    // them comparable with each other and, at a screen scale of 1, usable as pixel positions in
    // the picture.
    const auto top = [&](QWidget* w) { return w->mapTo(d.Form.get(), QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget* w) { return top(w) + w->height(); };
    QLabel* target = d.Form->findChild<QLabel*>("LabelTargetFolder");
    ASSERT_NE(target, nullptr);
    const struct {
        const char* name;
        QWidget* above;
        QWidget* below;
    } lines[] = {{"BevelOptions", d.Form->cbChangeExif, target},
                 {"BevelButtons", d.Form->EditOutputDir, d.Form->sbOK}};
    for (const auto& l : lines) {
        auto* line = d.Form->findChild<TColorBevel*>(l.name);
        ASSERT_NE(line, nullptr) << l.name;
        EXPECT_TRUE(line->isVisible()) << l.name;
        // The bottom of a widget is the first row below it, so a line that just touches its
        // neighbour still passes.
        EXPECT_GE(top(line), bottom(l.above)) << l.name;
        EXPECT_LE(bottom(line), top(l.below)) << l.name;
        EXPECT_EQ(line->mapTo(d.Form.get(), QPoint(0, 0)).x(), 11) << l.name;
        // Starting at 11 and being 22 narrower than the form leaves 11 pixels free on each side.
        EXPECT_EQ(line->width(), d.Form->width() - 22) << l.name;
        QColor first, second;
        line->LineColors(first, second);
        // The line is two pixels high in effect: its first colour in the upper row and its second
        // right below. Both are sampled at half its width, away from the ends.
        const QPoint mid = line->mapTo(d.Form.get(), QPoint(line->width() / 2, 0));
        EXPECT_EQ(shot.pixel(mid), first.rgb()) << l.name;
        EXPECT_EQ(shot.pixel(mid + QPoint(0, 1)), second.rgb()) << l.name;
    }
}

// Unticking an option greys what belongs to it: nothing moves under the mouse, and the pattern row is there
// to tick back on.
TEST(FormSaving, RowsKeepTheirPlacesWhenRenamingIsUnticked) {
    Dialog d;
    d.Form->show();
    QApplication::processEvents();
    TFormSaving& f = *d.Form;
    QWidget* rows[] = {f.cbChangeName,  f.cbFileTemplate, f.Label5,        f.cbChangeFileAge,
                       f.cbChangeExif,  f.rbFolderMode0,  f.rbFolderMode1, f.EditOutputSubfolder,
                       f.rbFolderMode2, f.EditOutputDir,  f.sbOK,          f.sbCancel};
    // Position within the form together with size, so a row that shrank in place is caught as well
    // as one that moved.
    const auto places = [&] {
        std::vector<QRect> out;
        for (QWidget* w : rows)
            out.push_back(QRect(w->mapTo(&f, QPoint(0, 0)), w->size()));
        return out;
    };
    const std::vector<QRect> before = places();
    const QSize size = f.size();
    ASSERT_TRUE(f.cbChangeName->isChecked());
    // Clicks near the left edge, on the tick box itself. The default spot is the middle of the
    // widget, which can lie beyond the caption, where a check box does not react.
    QTest::mouseClick(f.cbChangeName, Qt::LeftButton, {}, QPoint(8, f.cbChangeName->height() / 2));
    QApplication::processEvents();
    EXPECT_FALSE(f.cbChangeName->isChecked());
    // The tick reaches the options at once, as the pattern does.
    EXPECT_FALSE(RenameFileParams().ChangeName);
    EXPECT_EQ(places(), before);
    EXPECT_EQ(f.size(), size);
    EXPECT_TRUE(f.cbFileTemplate->isVisible());
    EXPECT_FALSE(f.cbFileTemplate->isEnabled());
    EXPECT_FALSE(f.sbAddFileTemplate->isEnabled());
    EXPECT_TRUE(f.cbChangeName->isEnabled());
    Screenshot(d.Form.get(), "form_saving_no_rename");
    f.cbChangeName->setChecked(true);
    EXPECT_TRUE(f.cbFileTemplate->isEnabled());
    EXPECT_EQ(places(), before);

    // Stored unticked, the dialog opens with the row greyed in its place, as tall as with it ticked.
    TRenameFileParams stored;
    stored.ChangeName = false;
    Dialog off(stored);
    off.Form->show();
    QApplication::processEvents();
    EXPECT_FALSE(off.Form->cbFileTemplate->isEnabled());
    EXPECT_TRUE(off.Form->cbFileTemplate->isVisible());
    // Compared with the height measured while the row was ticked, so the starting state makes no
    // difference to the layout either.
    EXPECT_EQ(off.Form->height(), size.height());
}

TEST(SaveRun, SummaryFillsTheNumbersWithoutFormatting) {
    TSaveSummary s;
    s.Saved = 7;
    s.NotSaved = 3;
    const auto saved = CurrentLanguage();
    const QString file = ovtest::sandboxRoot() + "/lang/Hostile.lng";
    // Both %d are filled in order, saved first, and the doubled percent sign comes out as a single
    // one.
    ASSERT_TRUE(ovtest::writeFile(file, "ALS_QUEUE_RESULTS_OUT=Saved %d, 100%% sure, not saved %d\n"));
    LoadCurrentLanguageFile(file);
    EXPECT_EQ(SaveSummaryText(s), "Saved 7, 100% sure, not saved 3");
    // A text whose placeholders do not fit the numbers falls back to the built-in one.
    ASSERT_TRUE(ovtest::writeFile(file, "ALS_QUEUE_RESULTS_OUT=%s%n%d%s%x\n"));
    LoadCurrentLanguageFile(file);
    EXPECT_EQ(SaveSummaryText(s), "Files saved: 7. Files not saved: 3.");
    s.FileDateFailed = 2;
    // The extra counts each add a line only when they are not zero, in a fixed order: file dates,
    // unconfirmed writes, side files. The loaded language has a single key, so these are the
    // built-in wordings.
    EXPECT_TRUE(SaveSummaryText(s).endsWith("\nFile date not set: 2."));
    s.NotFlushed = 4;
    EXPECT_TRUE(SaveSummaryText(s).endsWith("\nFile date not set: 2.\nNot confirmed on disk: 4."));
    s.SideFilesKept = 1;
    EXPECT_TRUE(SaveSummaryText(s).endsWith("\nNot confirmed on disk: 4.\nSide files not carried: 1."));
    SetCurrentLanguage(saved);
}

TEST(SaveRun, SummaryNamesTheFilesNotSavedWithTheirReasons) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    TSaveSummary s;
    s.Saved = 1;
    // The third value is an errno. It picks the words in brackets for a file not written or a
    // folder not made, and is 0 for the reasons that have no system error behind them.
    s.Failures = {{"/card/a.png", TSaveFailure::NoRoomForDates, 0},
                  {"/card/b.jpg", TSaveFailure::NotWritten, EACCES},
                  {"/card/c.jpg", TSaveFailure::NotWritten, ENOSPC},
                  {"/card/d.jpg", TSaveFailure::FolderNotMade, EROFS},
                  {"/card/e.jpg", TSaveFailure::DatesNotVerified, 0},
                  {"/card/f.jpg", TSaveFailure::NotWritten, EXDEV},
                  {"/card/g.jpg", TSaveFailure::CopyDiffers, 0}};
    s.NotSaved = int(s.Failures.size());
    const QStringList lines = SaveSummaryText(s).split('\n');
    // A refusal of the new EXIF dates ends with the way to a copy without them, by the box's own caption.
    const QString way = "; a copy without new EXIF dates can be saved: untick \"Write the new time into the "
                        "EXIF data\"";
    // The hint about unticking the EXIF box follows only the three reasons that come from writing
    // dates (a, e and g); leaving the dates out would not cure a full or read-only disk. EXDEV has
    // no wording of its own, so the system's error text stands in the brackets.
    const QStringList expected{
        "Files saved: 1. Files not saved: 7.",
        "",
        "Not saved:",
        "/card/a.png: it holds no capture date, and its EXIF block has no room for new dates" + way,
        "/card/b.jpg: the copy cannot be written (permission denied)",
        "/card/c.jpg: the copy cannot be written (no space left on the disk)",
        "/card/d.jpg: the destination folder cannot be made (the disk is read-only)",
        "/card/e.jpg: the copy read back does not hold the new dates" + way,
        "/card/f.jpg: the copy cannot be written (" + QString::fromLocal8Bit(strerror(EXDEV)) + ")",
        "/card/g.jpg: the copy read back does not hold what its source held" + way};
    EXPECT_EQ(lines, expected);
    // The first twenty are named, the rest counted.
    s.Failures.clear();
    for (int i = 0; i < 23; ++i)
        s.Failures.push_back({QString("/card/%1.jpg").arg(i), TSaveFailure::Cancelled, 0});
    s.NotSaved = 23;
    const QStringList many = SaveSummaryText(s).split('\n');
    // Three lines come first (the counts, a blank, "Not saved:"), then the 20 named files, then
    // the line for the rest: 24 in all. Of the 23 failures 20 are named, which leaves "3 more".
    ASSERT_EQ(many.size(), 3 + SummaryFailuresNamed + 1);
    EXPECT_EQ(many[3], "/card/0.jpg: cancelled");
    EXPECT_EQ(many[3 + SummaryFailuresNamed - 1], "/card/19.jpg: cancelled");
    EXPECT_EQ(many.last(), "... and 3 more (all are listed in the program's log).");
}

// The lines after the counts share one layout: how many copies, then why (and, for file dates, which).
TEST(SaveRun, SummarySaysWhichCopiesGotNumberedNamesOrNoNewExifDatesAndWhy) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    TSaveSummary s;
    s.Saved = 9;
    s.FileDateFailed = 2;
    s.FileDateFailures = {{"/out/old.jpg", ERANGE}, {"/out/ro.jpg", EROFS}};
    // Two separate counts, each with its own line: names taken by files that stood there before,
    // and names taken by an earlier copy of the same save.
    s.NumberedNames = 4;
    s.NumberedInRun = 2;
    s.WithoutExif = 3;
    s.WithoutExifKinds = {"GIF", "BMP", "MOV"};
    s.KindNotWritten = 1;
    s.KindNotWrittenKinds = {"PSD"};
    s.NoneAdded = 2;
    s.NoneAddedKinds = {"HEIC", "RAF"};
    // The three groups of copies without new EXIF dates are likewise kept apart, since the reason
    // differs, and each line lists its own file kinds.
    const QStringList lines = SaveSummaryText(s).split('\n');
    // Neither the name nor the file date is promised new: either may have been left as it was.
    const QStringList expected{
        "Files saved: 9. Files not saved: 0.",
        "Copies whose file date could not be set: 2.",
        "/out/old.jpg: the file system holds no such date",
        "/out/ro.jpg: the disk is read-only",
        "Copies with a numbered name: 4. Another file already stood under their name; nothing was replaced.",
        "Copies with a numbered name: 2. Other copies of this save wanted the same name, and the first took "
        "it.",
        "Copies saved without new EXIF dates: 3. Files of their kind (GIF, BMP, MOV) cannot hold EXIF "
        "dates.",
        "Copies saved without new EXIF dates: 1. The program cannot write dates into files of their kind "
        "(PSD).",
        "Copies saved without new EXIF dates: 2. They hold no capture date, and the program adds none to "
        "files "
        "of their kind (HEIC, RAF)."};
    EXPECT_EQ(lines, expected);
    // Those are what was meant to happen: nothing failed. A file date not set did.
    EXPECT_TRUE(SaveSummaryHasFailures(s));
    s.FileDateFailed = 0;
    // The count alone decides: the list of file date failures is still filled here, and yet
    // nothing counts as failed.
    EXPECT_FALSE(SaveSummaryHasFailures(s));
    s.FileDateFailed = 2;
    // A language whose text does not fit the numbers: the built-in line.
    const auto saved = CurrentLanguage();
    const QString file = ovtest::sandboxRoot() + "/lang/Odd.lng";
    // Each of these texts fails in its own way: too many placeholders, a wrong one, and none at
    // all.
    ASSERT_TRUE(ovtest::writeFile(
        file, "ALS_SAVE_NUMBERED_NAMES=%s%s%s\nALS_SAVE_NUMBERED_IN_RUN=%x\nALS_SAVE_WITHOUT_EXIF=none\n"));
    LoadCurrentLanguageFile(file);
    const QStringList odd = SaveSummaryText(s).split('\n');
    // One line of counts, one for the file dates and its two files, two for numbered names and
    // three for missing EXIF dates make 9. Each line falls back by itself, so the number and order
    // of lines stay the same as in English.
    ASSERT_EQ(odd.size(), 9);
    EXPECT_EQ(odd[4], "Numbered names (another file had the name): 4.");
    EXPECT_EQ(odd[5], "Numbered names (another copy of this save took the name): 2.");
    EXPECT_EQ(odd[6], "Without new EXIF dates (GIF, BMP, MOV cannot hold them): 3.");
    // This line has no text in the loaded language, and a missing text leads to the built-in line
    // just as an unfit one does.
    EXPECT_EQ(odd[8], "Without new EXIF dates (no capture date, and none is added to HEIC, RAF): 2.");
    SetCurrentLanguage(saved);
}

TEST(SaveRun, PercentRoundsHalvesToEven) {
    // Exact halves go to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 38,
    // 5/8 is 62.5 and gives 62. Anything else goes to the nearest, so 2/3, at 66.7, gives 67.
    const int rows[][3] = {{0, 8, 0},  {1, 8, 12}, {3, 8, 38},   {5, 8, 62},
                           {1, 3, 33}, {2, 3, 67}, {10, 10, 100}};
    for (const auto& r : rows)
        EXPECT_EQ(SavePercent(r[0], r[1]), r[2]) << r[0] << "/" << r[1];
}
