// The main window's side panels: the tab buttons hide and show them, hiding the left one pauses and empties
// the browser and gives the time line more loaders, showing it lists the last folder again, and the stored
// visibility is applied at start and saved.
#include "main/window/SidePanels.h"
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/LanguageTexts.h"
#include "main/browsing/BrowserSetup.h"
#include "platform/shell/ShellPaths.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct Window {
    TOvMainForm Form;
    Window(bool left, bool right) {
        SettingsPath = ovtest::sandboxRoot() + "/settings/";
        QDir().mkpath(SettingsPath);
        ovtest::QuietCloseSteps(Form);
        Settings.LeftPanelVisible = left ? 1 : 0;
        Settings.RightPanelVisible = right ? 1 : 0;
        Settings.LeftPanelWidth = 320;
        Settings.RightPanelWidth = 300;
        Form.InitMainForm();
        Form.resize(1300, 800);
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.FirstActivation();
        ovtest::RunFirstImageStep(Form);
        QApplication::processEvents();
    }
    QToolButton* Tab(const char* name) { return Form.findChild<QToolButton*>(name); }
    QWidget* Child(const char* name) { return Form.findChild<QWidget*>(name); }
    void Click(const char* tab) {
        QToolButton* b = Tab(tab);
        ASSERT_NE(b, nullptr) << tab;
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }
};

// Three photos in a folder of the sandbox's pictures.
QString PhotoFolder() {
    const QString dir = IncludeTrailingSlash(QDir::homePath() + "/Pictures/panel-event");
    QDir().mkpath(dir);
    for (const char* f : {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg"})
        ovtest::copyInto(ovtest::testFixture(QString("cameras/") + f), dir);
    return dir;
}

} // namespace

TEST(SidePanels, TreeWidthLeavesTheBrowserItsShare) {
    const struct {
        int panel, strip, splitter, browser, expected;
    } cases[] = {
        {300, 16, 5, 146, 133}, // the panel less strip, splitter and browser
        {300, 16, 5, -20, 279}, // never wider than the panel's rest
        {200, 16, 5, 300, 1},   // at least one pixel
        {0, 16, 5, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeftTreeWidth(c.panel, c.strip, c.splitter, c.browser), c.expected)
            << c.panel << " " << c.browser;
}

TEST(SidePanels, HidingTheLeftPanelPausesAndEmptiesTheBrowserAndShowingListsItAgain) {
    const QString folder = PhotoFolder();
    Window w(true, true);
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(f.OpenBrowserFolder(folder, QString(), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ovtest::BrowserFileCount(f) == 3; }, 5000));
    EXPECT_EQ(f.Timeline()->MaxLoaders, 2);
    QWidget* centre = w.Child("PanelCenter");
    const int centreRight = centre->mapTo(&f, QPoint(centre->width(), 0)).x();

    w.Click("tsbLeftSign");
    EXPECT_FALSE(f.LeftPanelShown());
    EXPECT_EQ(Settings.LeftPanelVisible, 0);
    EXPECT_TRUE(f.Browser()->ThumbsPaused);
    EXPECT_EQ(f.Browser()->Model().Count(), 0);
    EXPECT_EQ(f.Timeline()->MaxLoaders, 4);
    // The folder is kept for the way back, only the tab strip stays, and the centre keeps its right edge.
    EXPECT_EQ(CurrentBrowserFolder, folder);
    EXPECT_TRUE(w.Child("PanelLayerLeft")->isHidden());
    EXPECT_TRUE(w.Child("TabSet_Left")->isVisible());
    EXPECT_EQ(centre->mapTo(&f, QPoint(0, 0)).x(), TabStripWidth);
    EXPECT_EQ(centre->mapTo(&f, QPoint(centre->width(), 0)).x(), centreRight);
    EXPECT_EQ(w.Tab("tsbLeftSign")->toolTip(), GetLanguageTextCap("ALS_RESTORE_PANEL"));

    w.Click("tsbLeftSign");
    EXPECT_TRUE(f.LeftPanelShown());
    EXPECT_EQ(Settings.LeftPanelVisible, 1);
    EXPECT_FALSE(f.Browser()->ThumbsPaused);
    EXPECT_EQ(f.Timeline()->MaxLoaders, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ovtest::BrowserFileCount(f) == 3; }, 5000));
    EXPECT_EQ(IncludeTrailingSlash(f.Browser()->Model().CurrentFolder()), folder);
    EXPECT_EQ(w.Child("PanelLayerLeft")->width() + TabStripWidth, 320);
    EXPECT_EQ(w.Tab("tsbLeftSign")->toolTip(), GetLanguageTextCap("ALS_MINIMIZE_PANEL"));
}

TEST(SidePanels, RightPanelHidesToItsStripAndComesBackAtItsWidth) {
    Window w(true, true);
    TOvMainForm& f = w.Form;
    // The headers the layout looks up exist and carry their captions.
    const struct {
        const char* name;
        const char* key;
    } headers[] = {{"panelLeftHeader", "ALS_TREE_EX"},
                   {"panelRightHeader", "ALS_FOLDER_PROPS"},
                   {"panelSrcListHeader", "ALS_SOURCE_FILES"}};
    for (const auto& h : headers) {
        auto* label = f.findChild<QLabel*>(h.name);
        ASSERT_NE(label, nullptr) << h.name;
        EXPECT_EQ(label->text(), " " + GetLanguageTextCap(h.key)) << h.name;
        EXPECT_EQ(label->toolTip(), GetLanguageTextCap(h.key).trimmed()) << h.name;
        EXPECT_GE(label->height(), label->fontMetrics().height() + 12) << h.name;
    }
    EXPECT_EQ(w.Child("PanelLayerRight")->width() + TabStripWidth, 300);

    w.Click("tsbRightSign");
    EXPECT_FALSE(f.RightPanelShown());
    EXPECT_EQ(Settings.RightPanelVisible, 0);
    EXPECT_TRUE(w.Child("PanelLayerRight")->isHidden());
    QWidget* centre = w.Child("PanelCenter");
    EXPECT_EQ(centre->mapTo(&f, QPoint(centre->width(), 0)).x(), f.width() - TabStripWidth);
    EXPECT_EQ(w.Tab("tsbRightSign")->toolTip(), GetLanguageTextCap("ALS_RESTORE_PANEL"));
    EXPECT_EQ(Settings.RightPanelWidth, 300); // the stored width stays for the way back
    // The left panel is untouched by it.
    EXPECT_TRUE(f.LeftPanelShown());
    EXPECT_EQ(f.Timeline()->MaxLoaders, 2);

    w.Click("tsbRightSign");
    EXPECT_TRUE(f.RightPanelShown());
    EXPECT_EQ(w.Child("PanelLayerRight")->width() + TabStripWidth, 300);
    // The tab buttons do not keep the keyboard after a click.
    EXPECT_FALSE(w.Tab("tsbRightSign")->hasFocus());
}

TEST(SidePanels, StoredVisibilityIsAppliedAtStartAndKeptAcrossARestart) {
    Settings = MakeDefaultSettings(0, 16);
    {
        Window w(true, false);
        EXPECT_TRUE(w.Form.LeftPanelShown());
        EXPECT_FALSE(w.Form.RightPanelShown());
        EXPECT_EQ(w.Form.Timeline()->MaxLoaders, 2);
        w.Click("tsbLeftSign");
        w.Click("tsbRightSign");
        ASSERT_TRUE(SaveSettingsRecord());
    }
    Settings = MakeDefaultSettings(0, 16);
    ASSERT_TRUE(LoadSettingsFile());
    EXPECT_EQ(Settings.LeftPanelVisible, 0);
    EXPECT_EQ(Settings.RightPanelVisible, 1);

    // The next start: the panels as they were left (the window's own set-up, not the test's).
    SettingsPath = ovtest::sandboxRoot() + "/settings/";
    TOvMainForm form;
    ovtest::QuietCloseSteps(form);
    ovtest::ShowStarted(form, 1300, 800);
    EXPECT_FALSE(form.LeftPanelShown());
    EXPECT_TRUE(form.RightPanelShown());
    EXPECT_TRUE(form.Browser()->ThumbsPaused);
    EXPECT_EQ(form.Timeline()->MaxLoaders, 4);
}

TEST(SidePanels, ARecentFolderOpensTheHiddenLeftPanelOnceStarted) {
    const QString folder = PhotoFolder();
    Window w(false, true);
    TOvMainForm& f = w.Form;
    EXPECT_FALSE(f.LeftPanelShown());
    f.FirstImageTicker().Tag = 1; // the first image step has run
    f.OpenRecentFolder(folder);
    EXPECT_TRUE(f.LeftPanelShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ovtest::BrowserFileCount(f) == 3; }, 5000));
    EXPECT_EQ(CurrentBrowserFolder, folder);
}
