// The main window's view command: a double click on a browser photo opens the viewer over the window with the
// browser's files to step through, missing and unreadable files give their message instead, and the Edit
// menu's View image item follows the picked image.
#include "main/window/ViewerSetup.h"
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/ImageLoading.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/window/MainMenus.h"
#include "main/window/OvMainForm.h"
#include "platform/shell/ShellPaths.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/ImageView.h"
#include "viewing/ImgContainer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Brings up a main window in the order it needs: settings path first, then InitMainForm, show, and
// FirstActivation once the window is exposed. Form is a member, so it is already constructed when
// the body sets SettingsPath, and InitMainForm is the first call here that finds the new path.
struct Window {
    TOvMainForm Form;
    Window() {
        SettingsPath = ovtest::sandboxRoot() + "/settings/";
        QDir().mkpath(SettingsPath);
        ovtest::QuietCloseSteps(Form);
        ovtest::ShowSidePanels();
        Form.InitMainForm();
        Form.resize(1300, 800);
        Form.show();
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot stand in
        // a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.FirstActivation();
        ovtest::RunFirstImageStep(Form);
        QApplication::processEvents();
    }
};

// What the viewer shows when it comes up, then closes it.
struct ViewerSpy {
    QString Title;
    QStringList Files;
    // Stays -1 when no viewer came up, so a test that asserts an index of at least 0 also asserts
    // that the viewer opened.
    int Index = -1;
    bool Drawn = false;
    bool ShortcutsSuspended = false;
    explicit ViewerSpy(TOvMainForm& form) {
        // The viewer is modal, so the call that opens it does not return until it closes; only a
        // timer firing inside that wait can look at it. A spy must therefore be made before the
        // action that opens the viewer, and live until the timer fires.
        QTimer::singleShot(300, &form, [this, &form] {
            auto* v = qobject_cast<TFormImageView*>(QApplication::activeModalWidget());
            // With another modal widget up, or none, the fields keep their defaults and the test's
            // own expectations fail.
            if (!v) return;
            Title = v->windowTitle();
            Files = v->Files;
            Index = v->FileIndex;
            Drawn = v->ImageContainer->Layer()->BackBufferValid;
            // Read while the viewer is still up; the same call after it has closed must give false
            // again.
            ShortcutsSuspended = form.ShortcutsSuspended();
            // Ends the modal wait, so the test's opening call returns. Without it the test would
            // hang there.
            v->reject();
        });
    }
};

} // namespace

TEST(ViewerSetup, ADoubleClickOnABrowserPhotoOpensTheViewerWithTheFolderToStepThrough) {
    // The trailing slash matters: the expected paths below are built as folder + file name.
    const QString folder = IncludeTrailingSlash(QDir::homePath() + "/Pictures/viewer-event");
    QDir().mkpath(folder);
    for (const char* f : {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg"})
        ovtest::copyInto(ovtest::testFixture(QString("cameras/") + f), folder);
    Window w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(f.OpenBrowserFolder(folder, QString(), false));
    TStripView* browser = f.Browser();
    // The browser's model may fill while events run, so the test waits up to 10 s for the three
    // copied photos before it looks for one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->Model().Count() >= 3; }, 10000));
    int nikon = -1;
    for (int i = 0; i < browser->Model().Count(); ++i)
        if (browser->Model().Data(i)->FileName == "Nikon_D70.jpg") nikon = i;
    ASSERT_GE(nikon, 0);
    // The rectangle is taken in viewport coordinates, since its centre is where the click on the
    // viewport lands.
    const QRect cell = browser->ItemRect(nikon);
    ASSERT_TRUE(cell.isValid());
    browser->Model().SetFocusedIndex(nikon);
    ViewerSpy spy(f);
    QTest::mouseDClick(browser->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(spy.Title, folder + "Nikon_D70.jpg");
    EXPECT_EQ(spy.Files.size(), 3);
    ASSERT_GE(spy.Index, 0);
    // The index must point at the clicked photo within the viewer's own list, whatever order that
    // list has.
    EXPECT_EQ(spy.Files.value(spy.Index), folder + "Nikon_D70.jpg");
    EXPECT_TRUE(spy.Drawn);
    EXPECT_TRUE(spy.ShortcutsSuspended);
    EXPECT_FALSE(f.ShortcutsSuspended());
    EXPECT_FALSE(f.IsBusy());
}

TEST(ViewerSetup, FilesThatCannotBeShownGiveTheirMessageWithoutAViewer) {
    Window w;
    QStringList asked;
    // Answers each message box in the user's place: notes its text and returns 1 as the result.
    // The lambda holds a reference to the local list, so the hook is cleared before the test ends.
    MessageDialogHook = [&asked](TGJMessage& box) {
        asked << box.TextLabel()->text();
        return 1;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("notes.txt"), "text"));
    // 2000 letters under a .jpg name: the extension passes as an image, but the content does not
    // load, which gives a different message from the text file's.
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("broken.jpg"), QByteArray(2000, 'q')));
    EXPECT_FALSE(ViewImage(w.Form, dir.filePath("missing.jpg")));
    EXPECT_FALSE(ViewImage(w.Form, dir.filePath("notes.txt")));
    EXPECT_FALSE(ViewImage(w.Form, dir.filePath("broken.jpg")));
    MessageDialogHook = nullptr;
    // The texts stand in the order of the three calls, and comparing whole lists also proves that
    // each call gave exactly one message.
    EXPECT_EQ(asked, QStringList({GetLanguageText("ER_FILE_NOT_FOUND", true),
                                  GetLanguageText("ER_DATA_NOT_SUPPORTED", true),
                                  GetLanguageText("ER_Q_CANNOT_LOAD", true)}));
    EXPECT_FALSE(w.Form.IsBusy());
}

TEST(ViewerSetup, TheViewImageItemWorksOnThePickedImage) {
    Window w;
    QAction* item = w.Form.Menus().Item("menuViewImage");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->text().contains(GetLanguageTextCap("ALS_SHORTCUT_1")));
    auto* edit = w.Form.Menus().MenuBar()->findChild<QMenu*>("A1");
    ASSERT_TRUE(edit);
    // Emitted by hand, this signal makes the menu refresh its items without being opened; the
    // item's state is read only after it.
    emit edit->aboutToShow();
    EXPECT_FALSE(item->isEnabled()); // no current file
    QDir().mkpath(ovtest::sandboxRoot() + "/picked");
    const QString file =
        ovtest::copyInto(ovtest::testFixture("cameras/Pentax_K10D.jpg"), ovtest::sandboxRoot() + "/picked");
    w.Form.AddFilesToTimeline({file});
    ASSERT_EQ(w.Form.Sync().FilesSelected.size(), 1u);
    // Makes the one added file the current one. The menu has to be told again through the signal
    // below before the item and PickedImagePath follow.
    w.Form.Sync().CurrentFileIndex = 0;
    emit edit->aboutToShow();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(w.Form.PickedImagePath, file);
    ViewerSpy spy(w.Form);
    item->trigger();
    EXPECT_EQ(spy.Title, file);
    EXPECT_TRUE(spy.Drawn);
    auto* popup = w.Form.findChild<QMenu*>("PopupMenu_StripView");
    ASSERT_TRUE(popup);
    ASSERT_FALSE(popup->actions().isEmpty());
    EXPECT_EQ(popup->actions().first()->objectName(), "pmViewImage");
}

TEST(ViewerSetup, FromTheTimeLineTheViewerStepsThroughTheTimeLine) {
    Window w;
    const QString dir = ovtest::sandboxRoot() + "/timeline-photos";
    QDir().mkpath(dir);
    const QString a = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir);
    const QString b = ovtest::copyInto(ovtest::testFixture("cameras/Sony_HDR-HC3.jpg"), dir);
    w.Form.AddFilesToTimeline({a, b});
    ASSERT_EQ(w.Form.Timeline()->Model().Count() >= 2, true);
    // The focus goes to the time line before the viewer is opened, and the files to step through
    // are then expected to be the time line's.
    w.Form.Timeline()->setFocus();
    QApplication::processEvents();
    ViewerSpy spy(w.Form);
    EXPECT_TRUE(ViewImage(w.Form, b));
    EXPECT_EQ(spy.Title, b);
    // Only the copy is sorted, because the order is not what is tested here. The index below is
    // checked against the unsorted list, the one it belongs to.
    QStringList sorted = spy.Files;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({a, b}));
    EXPECT_EQ(spy.Files.value(spy.Index), b);
}

TEST(ViewerSetup, ClosingTheWindowWhileDcrawConvertsThePhotoEndsDcrawAndTheWindow) {
    // dcraw is the RAW method, and a stand-in for it that takes its time: it would end after 20 s.
    const QString tools = ovtest::sandboxRoot() + "/slow-dcraw";
    // The script touches the first file as soon as it runs and the second only after its sleep, so
    // the two tell "dcraw began" from "dcraw ran to its end".
    const QString started = tools + "/started", finished = tools + "/finished";
    ASSERT_TRUE(ovtest::writeFile(tools + "/dcraw", "#!/bin/sh\ntouch '" + QFile::encodeName(started) +
                                                        "'\nsleep 20\ntouch '" + QFile::encodeName(finished) +
                                                        "'\n"));
    QFile::setPermissions(tools + "/dcraw", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Put before the old PATH, the folder wins over a dcraw installed on the machine, while sh,
    // touch and sleep are still found.
    const ovtest::ScopedEnv path("PATH", QFile::encodeName(tools) + ':' + qgetenv("PATH"));
    // A RAW file by its name whose header LibRaw does not read: dcraw gets it.
    const QString photo = ovtest::sandboxRoot() + "/slow-dcraw-photos/card.nef";
    ASSERT_TRUE(ovtest::writeFile(photo, QByteArray(6000, 'x')));
    const QString savedCommon = CommonPath;
    const struct {
        const char* way;
        std::function<void(TOvMainForm&)> close;
    } ways[] = {
        {"the window's close", [](TOvMainForm& form) { form.close(); }},
        {"Ctrl+Q",
         [](TOvMainForm& form) {
             // The key goes to the widget that has the focus, as real typing would, or to the form
             // when none has it.
             QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
             QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Marker files left by the previous pass would make the poll close the window before this
        // pass's dcraw had started.
        QFile::remove(started);
        QFile::remove(finished);
        Window w;
        ASSERT_TRUE(ovtest::activate(w.Form));
        // Set before the RAW settings are saved, so qraw.ini lands in the sandbox; the saved path
        // is put back at the end of each pass.
        CommonPath = ovtest::sandboxRoot() + "/slow-dcraw-common/";
        TRawSettings raw;
        InitRawSettings(raw);
        raw.Version = 10002;
        raw.RawMethod = 1;
        ASSERT_TRUE(SaveRawSettings(CommonPath + "qraw.ini", raw));
        int boxes = 0;
        MessageDialogHook = [&boxes](TGJMessage&) {
            ++boxes;
            return 1;
        };
        // The close comes once dcraw runs, as the user's would.
        bool asked = false;
        // ViewImage blocks this function while it waits for dcraw, so the close must come from a
        // timer. It fires only if that wait lets events through, which is what the asked flag
        // proves afterwards.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Closes once only: later ticks see asked already set.
            if (asked || !QFileInfo::exists(started)) return;
            asked = true;
            way.close(w.Form);
        });
        poll.start();
        EXPECT_FALSE(ViewImage(w.Form, photo));
        poll.stop();
        EXPECT_TRUE(asked) << "the wait for dcraw let no close in";
        // Looked at right after ViewImage returns: a wait that sat out the 20 s would have left
        // this file behind.
        EXPECT_FALSE(QFileInfo::exists(finished)) << "dcraw ran to its end";
        // The window goes without a message about the photo in its way.
        EXPECT_TRUE(ovtest::waitFor([&w] { return w.Form.Closing(); }, 10000));
        EXPECT_FALSE(w.Form.isVisible());
        // No box at all may come up, not even one saying that the photo could not be loaded.
        EXPECT_EQ(boxes, 0);
        // The hook refers to this pass's own counter, which is gone when the pass ends.
        MessageDialogHook = nullptr;
        CommonPath = savedCommon;
    }
}
