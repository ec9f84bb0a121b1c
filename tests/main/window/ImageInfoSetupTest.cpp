// The main window's file information command: the checks before the window, the window for the time line's
// current file from the Edit menu and Ctrl+I, and the main window's keys while it is open.
#include "main/window/ImageInfoSetup.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/window/MainMenus.h"
#include "main/window/OvMainForm.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/ImageInfo.h"
#include "viewing/InfoFrame.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Starts a main window quietly and answers each message box with mrOk, keeping its text in Boxes.
// The hook captures this object's address, so a Window must stay where it was built.
struct Window {
    TOvMainForm Form;
    QStringList Boxes;
    Window() {
        // Form is a member, so it is already constructed here; the settings folder only has to
        // exist before the start below.
        SettingsPath = ovtest::sandboxRoot() + "/info-settings/";
        QDir().mkpath(SettingsPath);
        ovtest::StartQuietWindow(Form);
        // Set after the start, so Boxes holds only what the test itself brings up.
        MessageDialogHook = [this](TGJMessage& box) {
            Boxes << box.TextLabel()->text();
            return mrOk;
        };
    }
    // The hook is global and points into this object; left set, a later box would write to a
    // destroyed list.
    ~Window() { MessageDialogHook = nullptr; }
};

// What the window showed when it was up.
struct Seen {
    QString Class, File;
    // Both defaults are the opposite of what the test expects, so a window that never shows fails
    // the checks.
    bool Suspended = false, Busy = true;
};
// Call this before the command that opens the window, since a modal window holds up its caller
// until closed. Both references are kept until then, so form and seen must outlive that command.
void CloseWhenShown(TOvMainForm& form, Seen& seen) {
    ovtest::whenModalShows([&form, &seen](QWidget& modal) {
        seen.Class = modal.metaObject()->className();
        // File stays empty if the modal window is of another class.
        if (auto* window = qobject_cast<TFormImageInfo*>(&modal)) seen.File = window->InfoFrame->FileName;
        seen.Suspended = form.ShortcutsSuspended();
        seen.Busy = form.IsBusy();
        static_cast<QDialog&>(modal).reject();
    });
}
} // namespace

TEST(ImageInfoCommand, RefusesMissingAndUnreadableKindsOfFiles) {
    Window w;
    const QString root = ovtest::sandboxRoot() + "/info-files/";
    const QString text = root + "notes.txt";
    ASSERT_TRUE(ovtest::writeFile(text, "not a picture"));
    const struct {
        QString Path;
        const char* Key;
    } rows[] = {{root + "gone.jpg", "ER_FILE_NOT_FOUND"}, {text, "ER_DATA_NOT_SUPPORTED"}};
    for (const auto& r : rows) {
        // Emptied for each row, so the count of one below belongs to this path alone.
        w.Boxes.clear();
        EXPECT_FALSE(w.Form.ShowImageInfo(r.Path)) << r.Key;
        ASSERT_EQ(w.Boxes.size(), 1) << r.Key;
        EXPECT_EQ(w.Boxes[0], GetLanguageText(r.Key)) << r.Key;
    }
    EXPECT_FALSE(w.Form.IsBusy());
    w.Form.close();
}

TEST(ImageInfoCommand, OpensForTheCurrentFileFromTheEditMenuAndCtrlI) {
    Window w;
    const QString dir = ovtest::sandboxRoot() + "/info-photos/";
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "IMG_1.jpg");
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "IMG_2.jpg");
    w.Form.AddFolderFiles(dir);
    ASSERT_EQ(w.Form.Sync().FilesSelected.size(), 2u);
    QAction* item = w.Form.Menus().Item("menuFileInfo");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+I"));

    // No current file: nothing to show.
    w.Form.Sync().CurrentFileIndex = -1;
    // Called directly in place of opening the menu; it sets the item's enabled state from the
    // current index.
    w.Form.Menus().A1Click();
    EXPECT_FALSE(item->isEnabled());

    w.Form.Sync().CurrentFileIndex = 0;
    w.Form.Menus().A1Click();
    // Triggering a disabled action does nothing, so going on would leave the callback below
    // waiting.
    ASSERT_TRUE(item->isEnabled());
    Seen seen;
    CloseWhenShown(w.Form, seen);
    item->trigger();
    EXPECT_EQ(seen.Class, "TFormImageInfo");
    EXPECT_EQ(seen.File, w.Form.Sync().FilesSelected[0].FilePath);
    EXPECT_TRUE(seen.Suspended);
    EXPECT_FALSE(seen.Busy);
    EXPECT_FALSE(w.Form.ShortcutsSuspended());
    EXPECT_FALSE(w.Form.IsBusy());
    EXPECT_TRUE(w.Boxes.isEmpty());

    // The key, as the user presses it.
    ASSERT_TRUE(ovtest::activate(w.Form));
    {
        QWidget* centre = w.Form.findChild<QWidget*>("PanelCenter");
        ASSERT_NE(centre, nullptr);
        centre->setFocus();
        // Both files are copies of one picture, so only the path shows that the key took index 1
        // and not the earlier 0.
        w.Form.Sync().CurrentFileIndex = 1;
        Seen keyed;
        CloseWhenShown(w.Form, keyed);
        QTest::keyClick(centre, Qt::Key_I, Qt::ControlModifier);
        EXPECT_EQ(keyed.Class, "TFormImageInfo");
        EXPECT_EQ(keyed.File, w.Form.Sync().FilesSelected[1].FilePath);
    }

    // The time line's pop-up has it beside View image.
    auto* popup = w.Form.findChild<QMenu*>("PopupMenu_StripView");
    ASSERT_NE(popup, nullptr);
    const QList<QAction*> items = popup->actions();
    // A missing action gives -1, which the next check stops before view + 1 is used as an index.
    const int view = items.indexOf(w.Form.findChild<QAction*>("pmViewImage"));
    ASSERT_GE(view, 0);
    ASSERT_LT(view + 1, items.size());
    EXPECT_EQ(items[view + 1]->objectName(), "pmFileInfo");
    w.Form.close();
}
