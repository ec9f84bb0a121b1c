// The main window's view command: a double click on a browser photo opens the viewer over the window with the
// browser's files to step through, missing and unreadable files give their message instead, and the Edit
// menu's View image item follows the picked image.
#include "main/window/ViewerSetup.h"
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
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
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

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
    int Index = -1;
    bool Drawn = false;
    bool ShortcutsSuspended = false;
    explicit ViewerSpy(TOvMainForm& form) {
        QTimer::singleShot(300, &form, [this, &form] {
            auto* v = qobject_cast<TFormImageView*>(QApplication::activeModalWidget());
            if (!v) return;
            Title = v->windowTitle();
            Files = v->Files;
            Index = v->FileIndex;
            Drawn = v->ImageContainer->Layer()->BackBufferValid;
            ShortcutsSuspended = form.ShortcutsSuspended();
            v->reject();
        });
    }
};

} // namespace

TEST(ViewerSetup, ADoubleClickOnABrowserPhotoOpensTheViewerWithTheFolderToStepThrough) {
    const QString folder = IncludeTrailingSlash(QDir::homePath() + "/Pictures/viewer-event");
    QDir().mkpath(folder);
    for (const char* f : {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg"})
        ovtest::copyInto(ovtest::testFixture(QString("cameras/") + f), folder);
    Window w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(f.OpenBrowserFolder(folder, QString(), false));
    TStripView* browser = f.Browser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->Model().Count() >= 3; }, 10000));
    int nikon = -1;
    for (int i = 0; i < browser->Model().Count(); ++i)
        if (browser->Model().Data(i)->FileName == "Nikon_D70.jpg") nikon = i;
    ASSERT_GE(nikon, 0);
    const QRect cell = browser->ItemRect(nikon);
    ASSERT_TRUE(cell.isValid());
    browser->Model().SetFocusedIndex(nikon);
    ViewerSpy spy(f);
    QTest::mouseDClick(browser->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(spy.Title, folder + "Nikon_D70.jpg");
    EXPECT_EQ(spy.Files.size(), 3);
    ASSERT_GE(spy.Index, 0);
    EXPECT_EQ(spy.Files.value(spy.Index), folder + "Nikon_D70.jpg");
    EXPECT_TRUE(spy.Drawn);
    EXPECT_TRUE(spy.ShortcutsSuspended);
    EXPECT_FALSE(f.ShortcutsSuspended());
    EXPECT_FALSE(f.IsBusy());
}

TEST(ViewerSetup, FilesThatCannotBeShownGiveTheirMessageWithoutAViewer) {
    Window w;
    QStringList asked;
    MessageDialogHook = [&asked](TGJMessage& box) {
        asked << box.TextLabel()->text();
        return 1;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("notes.txt"), "text"));
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("broken.jpg"), QByteArray(2000, 'q')));
    EXPECT_FALSE(ViewImage(w.Form, dir.filePath("missing.jpg")));
    EXPECT_FALSE(ViewImage(w.Form, dir.filePath("notes.txt")));
    EXPECT_FALSE(ViewImage(w.Form, dir.filePath("broken.jpg")));
    MessageDialogHook = nullptr;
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
    emit edit->aboutToShow();
    EXPECT_FALSE(item->isEnabled()); // no current file
    QDir().mkpath(ovtest::sandboxRoot() + "/picked");
    const QString file =
        ovtest::copyInto(ovtest::testFixture("cameras/Pentax_K10D.jpg"), ovtest::sandboxRoot() + "/picked");
    w.Form.AddFilesToTimeline({file});
    ASSERT_EQ(w.Form.Sync().FilesSelected.size(), 1u);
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
    w.Form.Timeline()->setFocus();
    QApplication::processEvents();
    ViewerSpy spy(w.Form);
    EXPECT_TRUE(ViewImage(w.Form, b));
    EXPECT_EQ(spy.Title, b);
    QStringList sorted = spy.Files;
    sorted.sort();
    EXPECT_EQ(sorted, QStringList({a, b}));
    EXPECT_EQ(spy.Files.value(spy.Index), b);
}
