// The preferences: what the boxes show and store, the monitor profile with its browse and undo, the
// button that brings back the silenced questions (also after a restart), the remembered tab and the size
// rule; then the main window's command, which stores everything and applies it.
#include "main/dialogs/PrefForm.h"

#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/StartupParams.h"
#include "controls/FlatLabel.h"
#include "controls/Messages.h"
#include "main/dialogs/SilencedQuestions.h"
#include "main/window/MainMenus.h"
#include "main/window/OvMainForm.h"
#include "platform/imaging/DisplayWindow.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/SelectFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Folders of the test's own, the sRGB profile the program makes, and two more profile files.
struct Profiles {
    QString Root = ovtest::sandboxRoot() + "/prefs/";
    QString P3, Adobe;
    Profiles() {
        // These are global paths of the program. They are set and created before the profile files
        // are written, because the icc folder must exist by then.
        SettingsPath = Root + "settings/";
        CommonPath = Root + "common/";
        ProgramPath = Root + "program/";
        for (const QString& d : {SettingsPath, CommonPath, ProgramPath, Root + "icc/"})
            QDir().mkpath(d);
        SrgbProfilePath = GetDefaultSrgbProfile();
        P3 = Root + "icc/display-p3.icc";
        Adobe = Root + "icc/adobe-rgb.icc";
        EXPECT_TRUE(ovtest::writeFile(P3, QColorSpace(QColorSpace::DisplayP3).iccProfile()));
        EXPECT_TRUE(ovtest::writeFile(Adobe, QColorSpace(QColorSpace::AdobeRgb).iccProfile()));
        // Each test starts from the default record, whatever the one before left in Settings. Mode
        // 1 together with a stored user file is on purpose: the file is remembered though another
        // mode is active.
        SetDefaultSettings();
        Settings = DefaultSettings;
        Settings.Version = SettingsRecordVersion;
        Settings.MonitorProfileMode = 1;
        SetWideTextField(Settings.UserMonitorProfile, P3);
    }
    // The hook holds the address of a FakeChooser, which tests declare after Profiles and which is
    // therefore gone by now.
    ~Profiles() { SelectFilesHook = nullptr; }
};

// Answers the file chooser with a file (or cancels with an empty one) and notes what it was asked.
struct FakeChooser {
    QString Answer;
    QString Title, StartFolder;
    int Calls = 0;
    // Each new chooser replaces the hook of the one before, so a test can switch from a cancelling
    // chooser to an answering one while both objects still exist.
    explicit FakeChooser(const QString& answer) : Answer(answer) {
        SelectFilesHook = [this](TFormSelectImage_OwnerInfo& info, const QString& title, QStringList& results,
                                 TSelectFilesKind) {
            ++Calls;
            Title = title;
            StartFolder = info.StartFolder;
            if (!Answer.isEmpty()) results = {Answer};
            return !results.isEmpty();
        };
    }
};

QString ProfileLabel(const TPrefForm& form) {
    return form.lblMonitorProfile->text();
}

} // namespace

TEST(PrefForm, SizeGrowsWithTheFontUpToOneAndAHalf) {
    const struct {
        // Fonts 13 and 18 share the smallest size, 20 lies in between, and 27, which is 1.5 times
        // 18, already has the largest: a font of 40 adds nothing.
        int FontHeight;
        QSize Size;
    } rows[] = {{13, {800, 640}}, {18, {800, 640}}, {20, {863, 662}}, {27, {1080, 736}}, {40, {1080, 736}}};
    for (const auto& r : rows)
        EXPECT_EQ(PrefFormSize(r.FontHeight), r.Size) << r.FontHeight;
    // The tabs: 0.8 of the style's height, grown with the font, never lower than 30.
    EXPECT_EQ(PrefTabHeight(20, 1.0), 30);
    // 0.8 of 40 is 32. The factor 0.9 is not applied, as it would give 28.8 and then the lower
    // limit of 30: a small font doesn't shrink the tabs. With 1.5 the 32 becomes 48.
    EXPECT_EQ(PrefTabHeight(40, 0.9), 32);
    EXPECT_EQ(PrefTabHeight(40, 1.5), 48);
}

TEST(PrefForm, ProfileIsAppliedAgainOnlyWhenItChanged) {
    const struct {
        // Mode 2 is sRGB and mode 3 the user's file. A change of mode counts even when the path
        // stays the same; a change of path counts in mode 3.
        int ModeBefore, ModeAfter;
        const char *PathBefore, *PathAfter;
        bool Changed;
    } rows[] = {
        {1, 1, "/icc/a.icc", "/icc/b.icc", false}, // the file only counts in the user-file mode
        {1, 2, "/icc/a.icc", "/icc/a.icc", true},  {3, 1, "/icc/a.icc", "/icc/a.icc", true},
        {3, 3, "/icc/a.icc", "/ICC/A.ICC", false}, // names compared without case
        {3, 3, "/icc/a.icc", "/icc/b.icc", true},
    };
    for (const auto& r : rows) {
        TAppSettings before, after;
        before.MonitorProfileMode = r.ModeBefore;
        after.MonitorProfileMode = r.ModeAfter;
        SetWideTextField(before.UserMonitorProfile, r.PathBefore);
        SetWideTextField(after.UserMonitorProfile, r.PathAfter);
        EXPECT_EQ(MonitorProfileChanged(before, after), r.Changed) << r.ModeBefore << " " << r.PathAfter;
    }
}

TEST(PrefForm, BoxesShowTheRecordAndSaveStoresThemTheOwnDialogsInverted) {
    Profiles p;
    const struct {
        // The first row reads: UseOwnDialogs 0 shows the box for the standard dialogs ticked. The
        // click unticks it, and Save stores 1. The recycle bin box is not inverted: 1 shows
        // ticked, and the click and Save store 0.
        int UseOwnDialogs, UseRecycleBin, CheckUpdates;
        bool Standard, Trash, Updates;
    } rows[] = {{0, 1, 1, true, true, true}, {1, 0, 0, false, false, false}, {1, 1, 0, false, true, false}};
    // The form gets this by reference and can change it, so the variable has to outlive the form.
    bool ask = true;
    for (const auto& r : rows) {
        Settings.UseOwnDialogs = r.UseOwnDialogs;
        Settings.UseRecycleBin = r.UseRecycleBin;
        Settings.CheckUpdates = r.CheckUpdates;
        TPrefForm form(nullptr, ask);
        EXPECT_EQ(form.CheckBox5->isChecked(), r.Standard) << r.UseOwnDialogs;
        EXPECT_EQ(form.CheckBox4->isChecked(), r.Trash) << r.UseRecycleBin;
        EXPECT_EQ(form.CheckBox7->isChecked(), r.Updates) << r.CheckUpdates;
        // There is no update check: the box is hidden, and Save keeps its value.
        EXPECT_TRUE(form.CheckBox7->isHidden());
        form.CheckBox5->click();
        form.CheckBox4->click();
        form.BitBtn1->click();
        EXPECT_EQ(form.result(), int(mrOk));
        EXPECT_EQ(Settings.UseOwnDialogs, r.Standard ? 1 : 0);
        EXPECT_EQ(Settings.UseRecycleBin, r.Trash ? 0 : 1);
        EXPECT_EQ(Settings.CheckUpdates, r.CheckUpdates);
        // No radio button was clicked, so Save writes back the mode the form started with.
        EXPECT_EQ(Settings.MonitorProfileMode, 1);
    }
    // Close stores none of the boxes.
    const TAppSettings before = Settings;
    TPrefForm form(nullptr, ask);
    form.CheckBox5->click();
    form.CheckBox4->click();
    form.BitBtn2->click();
    EXPECT_EQ(form.result(), int(mrCancel));
    // Compares the whole record, so a field changed by accident would show up as well.
    EXPECT_EQ(Settings, before);
}

TEST(PrefForm, BrowsedProfileIsTakenAtOnceAndUndoneByClose) {
    Profiles p;
    bool ask = true;
    {
        TPrefForm form(nullptr, ask);
        EXPECT_TRUE(form.rbMonitorProfile1->isChecked());
        EXPECT_FALSE(form.sbSelectMonitorProfile->isEnabled()); // only with the user's file
        EXPECT_EQ(ProfileLabel(form), "display-p3.icc");
        FakeChooser chooser(p.Adobe);
        // The browse button is enabled by this choice; a click on it before would do nothing.
        form.rbMonitorProfile3->click();
        ASSERT_TRUE(form.sbSelectMonitorProfile->isEnabled());
        form.sbSelectMonitorProfile->click();
        EXPECT_EQ(chooser.Calls, 1);
        EXPECT_EQ(chooser.Title, "ALS_MONITOR_PROFILE");
        EXPECT_EQ(chooser.StartFolder, p.Root + "icc/"); // the folder of the current profile
        // The browse writes mode and path into Settings straight away, before Save. Close
        // therefore has to put both back, which is checked after the form is gone.
        EXPECT_EQ(Settings.MonitorProfileMode, 3);
        EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), p.Adobe);
        EXPECT_EQ(ProfileLabel(form), "adobe-rgb.icc");
        EXPECT_TRUE(form.lblMonitorProfile->toolTip().endsWith("\n" + p.Adobe));
        form.BitBtn2->click();
    }
    EXPECT_EQ(Settings.MonitorProfileMode, 1);
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), p.P3);

    // A cancelled choice changes nothing; Save keeps a chosen one with the radio's mode.
    {
        TPrefForm form(nullptr, ask);
        FakeChooser cancel{QString()};
        form.rbMonitorProfile3->click();
        form.sbSelectMonitorProfile->click();
        // Radio 3 is selected by now, but a click on a radio button alone doesn't reach the
        // record. Mode 3 gets there by a successful browse or by Save.
        EXPECT_EQ(Settings.MonitorProfileMode, 1);
        EXPECT_EQ(ProfileLabel(form), "display-p3.icc");
        FakeChooser chooser(p.Adobe);
        form.sbSelectMonitorProfile->click();
        form.rbMonitorProfile2->click(); // sRGB after all, the chosen file kept for later
        // The browse has set mode 3 in the record; Save overwrites it with the mode of the
        // selected radio, 2, and leaves the chosen path alone.
        form.BitBtn1->click();
    }
    EXPECT_EQ(Settings.MonitorProfileMode, 2);
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), p.Adobe);
}

TEST(PrefForm, DeletedUserProfileIsReplacedBySrgb) {
    Profiles p;
    Settings.MonitorProfileMode = 3;
    // The file has to be gone before the form is built, because the form checks it while it is
    // being set up.
    ASSERT_TRUE(QFile::remove(p.P3));
    bool ask = true;
    {
        TPrefForm form(nullptr, ask);
        EXPECT_TRUE(form.rbMonitorProfile3->isChecked());
        // The record is changed as soon as the form exists, without a click.
        EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), SrgbProfilePath);
        EXPECT_EQ(ProfileLabel(form), QFileInfo(SrgbProfilePath).fileName());
        EXPECT_TRUE(form.rbMonitorProfile3->toolTip().endsWith("\n" + SrgbProfilePath));
        form.BitBtn1->click();
    }
    EXPECT_EQ(Settings.MonitorProfileMode, 3);
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), SrgbProfilePath);
    // Close undoes the replacement with the rest.
    Settings.MonitorProfileMode = 3;
    SetWideTextField(Settings.UserMonitorProfile, p.P3);
    TPrefForm form(nullptr, ask);
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), SrgbProfilePath);
    form.BitBtn2->click();
    // Close puts back the old path as it was, even though the file it names no longer exists.
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), p.P3);
}

TEST(PrefForm, RestoreButtonBringsBackEverySilencedQuestion) {
    Profiles p;
    const struct {
        const char* Name;
        // The alignment question is a variable of the caller, so it is passed in. The other rows
        // set globals and ignore the argument.
        std::function<void(bool& ask)> Silence;
    } rows[] = {
        {"nothing silenced", [](bool&) {}},
        {"alignment", [](bool& ask) { ask = false; }},
        {"delete", [](bool&) { AskBeforeDelete = false; }},
        {"auto-rotate", [](bool&) { AskBeforeAutorotate = false; }},
        {"crop answer", [](bool&) { BrowserCropChoice = 2; }},
        {"rotation stopped", [](bool&) { BrowserStopRotation = true; }},
        {"reset all shifts", [](bool&) { AskBeforeResetAllShifts = false; }},
        {"reset this folder's shift", [](bool&) { AskBeforeResetFolderShift = false; }},
        {"clear the source list", [](bool&) { AskBeforeClearSources = false; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        bool ask = true;
        // Set to 0 for each row, so the 1 read after the click must have been written by it. The
        // first row also shows that the button goes by the ask variable and not by this entry: it
        // stays disabled.
        writeIniEntryInteger("Ask_auto_align", 0);
        r.Silence(ask);
        const bool silenced = std::string(r.Name) != "nothing silenced";
        TPrefForm form(nullptr, ask);
        ASSERT_EQ(form.sbShowHiddenDialogs->isEnabled(), silenced);
        if (!silenced) continue;
        // The click also prepares the next row, since it puts back every variable a row may have
        // changed. A new silenced question needs a row here and a check below.
        form.sbShowHiddenDialogs->click();
        EXPECT_FALSE(form.sbShowHiddenDialogs->isEnabled());
        EXPECT_TRUE(ask);
        EXPECT_TRUE(AskBeforeDelete);
        EXPECT_TRUE(AskBeforeAutorotate);
        EXPECT_EQ(BrowserCropChoice, 0);
        EXPECT_FALSE(BrowserStopRotation);
        EXPECT_TRUE(AskBeforeResetAllShifts);
        EXPECT_TRUE(AskBeforeResetFolderShift);
        EXPECT_TRUE(AskBeforeClearSources);
        EXPECT_EQ(readIniEntryInteger("Ask_auto_align", 0), 1);
        // It takes effect at once, whatever closes the form.
        form.BitBtn2->click();
        EXPECT_TRUE(ask);
    }
}

TEST(PrefForm, ShowsTheTabShownLastInThisRun) {
    Profiles p;
    bool ask = true;
    {
        TPrefForm form(nullptr, ask);
        EXPECT_EQ(form.PageControlMain->currentWidget(), form.tsGeneral);
        form.PageControlMain->setCurrentWidget(form.tsProfiles);
        form.BitBtn2->click();
    }
    // The tab is remembered by its object name, not its number.
    EXPECT_EQ(LastPrefsPage, "tsProfiles");
    TPrefForm form(nullptr, ask);
    EXPECT_EQ(form.PageControlMain->currentWidget(), form.tsProfiles);
    // A name that matches no tab falls back to the first page instead of leaving the form without
    // a choice.
    LastPrefsPage = "tsNoSuchTab";
    TPrefForm other(nullptr, ask);
    EXPECT_EQ(other.PageControlMain->currentWidget(), other.tsGeneral);
}

TEST(PrefForm, LaidOutWithEveryTextWholeInTheDarkLook) {
    Profiles p;
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    // With a silenced question the restore button is enabled, so the layout is checked in that
    // state.
    bool ask = false;
    TPrefForm form(nullptr, ask);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.size(), QSize(800, 640));
    EXPECT_EQ(form.windowTitle(), "Preferences");
    EXPECT_EQ(form.PageControlMain->tabText(1), "Color management");
    EXPECT_EQ(form.rbMonitorProfile3->text(), "User defined (all monitors)");
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             form.CheckBox5, form.CheckBox4, form.sbShowHiddenDialogs, form.BitBtn1, form.BitBtn2})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
    // Save and Close sit 60 pixels apart around the bar's centre.
    const int centre = form.Panel1->width() / 2;
    // right() of a QRect is the last pixel inside it, hence the 1: a button at x 100 with width 80
    // has right() 179 and ends at 180. Each button keeps 30 pixels from the centre, which makes
    // the 60.
    EXPECT_EQ(form.BitBtn1->geometry().right() + 1, centre - 30);
    EXPECT_EQ(form.BitBtn2->x(), centre + 30);
    EXPECT_LT(ovtest::luma(form.palette().color(QPalette::Window)), 80);
    EXPECT_GT(ovtest::drawnContrast(form.CheckBox5, QPoint(form.CheckBox5->width() - 2, 2)), 100);
    form.close();
    // The language is global; without this, later tests would see English texts.
    SetCurrentLanguage(nullptr);
}

// ---- The main window's command ----

namespace {
// A started main window. Tests create Profiles first, because the window starts with the paths and
// the settings record set up there.
struct Window {
    TOvMainForm Form;
    Window() {
        ovtest::QuietCloseSteps(Form);
        ovtest::ShowStarted(Form);
    }
    TPrefForm* Shown() { return qobject_cast<TPrefForm*>(QApplication::activeModalWidget()); }
};
} // namespace

TEST(PrefForm, SavedOptionsAreStoredAndApplied) {
    Profiles p;
    Settings.UseOwnDialogs = 0;
    Settings.UseRecycleBin = 1;
    Settings.CheckUpdates = 1;
    Window w;
    // The start has derived this from UseOwnDialogs being 0, the inverse of the record's field.
    ASSERT_TRUE(UseSystemDialogs);
    QAction* item = w.Form.Menus().Item("menuPrefs");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+K"));

    FakeChooser chooser(p.Adobe);
    // Both start with the opposite of what is expected, so the checks fail if the lambda never
    // runs.
    bool suspended = false, busy = true;
    // Arranged before the command is triggered, since trigger returns after the form has closed.
    // The file question inside is answered by the hook and brings up no second window.
    ovtest::whenModalShows([&](QWidget& modal) {
        auto* form = qobject_cast<TPrefForm*>(&modal);
        ASSERT_NE(form, nullptr) << modal.metaObject()->className();
        suspended = w.Form.ShortcutsSuspended();
        busy = w.Form.IsBusy();
        form->CheckBox5->click();
        form->CheckBox4->click();
        form->rbMonitorProfile3->click();
        form->sbSelectMonitorProfile->click();
        form->BitBtn1->click();
    });
    item->trigger();
    EXPECT_TRUE(suspended);
    EXPECT_FALSE(busy);
    EXPECT_FALSE(w.Form.ShortcutsSuspended());
    EXPECT_FALSE(w.Form.IsBusy());
    EXPECT_FALSE(UseSystemDialogs); // the own dialogs from now on
    EXPECT_EQ(MonitorProfilePath, p.Adobe);
    EXPECT_EQ(QLIW_MonitorColorSpace(), QColorSpace(QColorSpace::AdobeRgb));

    // What a new start reads back: the record from its file, the profile from the shared profile file.
    Settings = DefaultSettings;
    // The record in memory has just been reset to the defaults, so the changed values checked
    // below have to come from the files.
    ASSERT_TRUE(LoadSettingsFile());
    loadActualProfiles();
    EXPECT_EQ(Settings.UseOwnDialogs, 1);
    EXPECT_EQ(Settings.UseRecycleBin, 0);
    EXPECT_EQ(Settings.CheckUpdates, 1);
    EXPECT_EQ(Settings.MonitorProfileMode, 3);
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), p.Adobe);

    // Back to the standard dialogs and sRGB, again through the file.
    ovtest::whenModalShows([&](QWidget& modal) {
        auto* form = qobject_cast<TPrefForm*>(&modal);
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->CheckBox5->isChecked());
        EXPECT_TRUE(form->rbMonitorProfile3->isChecked());
        form->CheckBox5->click();
        form->rbMonitorProfile2->click();
        form->BitBtn1->click();
    });
    // Calls the handler directly instead of going through the menu item. The form must come up
    // with the stored values: own dialogs, so the standard box is unticked, and the user's file.
    w.Form.menuPrefsClick();
    EXPECT_TRUE(UseSystemDialogs);
    EXPECT_EQ(MonitorProfilePath, SrgbProfilePath);
    Settings = DefaultSettings;
    ASSERT_TRUE(LoadSettingsFile());
    loadActualProfiles();
    EXPECT_EQ(Settings.UseOwnDialogs, 0);
    EXPECT_EQ(Settings.MonitorProfileMode, 2);
    w.Form.close();
}

TEST(PrefForm, CloseAfterBrowsingStoresAndAppliesNothing) {
    Profiles p;
    Window w;
    const QString monitor = MonitorProfilePath;
    const QString record = SettingsRecordFileName();
    // Removed after the window has started, so that if the file is there at the end, it was the
    // command that wrote it.
    QFile::remove(record);
    FakeChooser chooser(p.Adobe);
    ovtest::whenModalShows([&](QWidget& modal) {
        auto* form = qobject_cast<TPrefForm*>(&modal);
        ASSERT_NE(form, nullptr);
        form->CheckBox4->click();
        form->rbMonitorProfile3->click();
        form->sbSelectMonitorProfile->click();
        form->BitBtn2->click();
    });
    w.Form.menuPrefsClick();
    // Shows that the browse took place and there was something to undo; the checks that follow
    // would pass too if nothing had been clicked.
    EXPECT_EQ(chooser.Calls, 1);
    EXPECT_EQ(Settings.MonitorProfileMode, 1);
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), p.P3);
    EXPECT_EQ(Settings.UseRecycleBin, 1);
    EXPECT_EQ(MonitorProfilePath, monitor);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_FALSE(w.Form.ShortcutsSuspended());
    w.Form.close();
}

TEST(PrefForm, RestoredAlignmentQuestionIsAskedAgainAfterARestart) {
    Profiles p;
    // Written before the window is created, because the window reads the entry when it starts.
    writeIniEntryInteger("Ask_auto_align", 0); // silenced in an earlier run
    bool enabled = false;
    {
        Window w;
        ASSERT_FALSE(w.Form.Sync().AskAutoAlign);
        ovtest::whenModalShows([&](QWidget& modal) {
            auto* form = qobject_cast<TPrefForm*>(&modal);
            ASSERT_NE(form, nullptr);
            enabled = form->sbShowHiddenDialogs->isEnabled();
            form->sbShowHiddenDialogs->click();
            form->BitBtn2->click();
        });
        w.Form.menuPrefsClick();
        EXPECT_TRUE(enabled);
        // The form works on the window's own flag through the reference it was given, so the
        // change holds at once although the form was left with Close.
        EXPECT_TRUE(w.Form.Sync().AskAutoAlign);
        w.Form.close();
    }
    // The first window is gone by now, so the flag of this one comes from the ini entry that the
    // button wrote.
    Window again;
    EXPECT_TRUE(again.Form.Sync().AskAutoAlign);
    ovtest::whenModalShows([&](QWidget& modal) {
        auto* form = qobject_cast<TPrefForm*>(&modal);
        ASSERT_NE(form, nullptr);
        enabled = form->sbShowHiddenDialogs->isEnabled();
        form->BitBtn2->click();
    });
    again.Form.menuPrefsClick();
    // The variable was left true by the first half, so false must come from the second form, which
    // found no silenced question.
    EXPECT_FALSE(enabled);
    again.Form.close();
}

TEST(PrefForm, CtrlKOpensItUnlessBusy) {
    Profiles p;
    Window w;
    // Qt delivers shortcuts to the active window, so the key press below needs the window in front
    // and the focus inside it.
    ASSERT_TRUE(ovtest::activate(w.Form));
    QWidget* centre = w.Form.findChild<QWidget*>("PanelCenter");
    ASSERT_NE(centre, nullptr);
    int opened = 0;
    ovtest::whenModalShows([&](QWidget& modal) {
        opened += qobject_cast<TPrefForm*>(&modal) != nullptr;
        // Rejecting is what Escape does in a QDialog, and it lets the key press below return.
        static_cast<QDialog&>(modal).reject();
    });
    centre->setFocus();
    QTest::keyClick(centre, Qt::Key_K, Qt::ControlModifier);
    // The form has already opened and closed inside the key press, so the count can be checked
    // without waiting.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Settings.MonitorProfileMode, 1); // Escape closes like Close

    w.Form.SetBusy(true);
    w.Form.menuPrefsClick(); // refused: nothing is shown, so nothing waits
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    w.Form.SetBusy(false);
    w.Form.close();
}
