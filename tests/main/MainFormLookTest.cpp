#include "common/AppFolders.h"
#include "controls/ControlLook.h"
#include "main/OvMainForm.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

// The main window runs in the dark look: Fusion with the dark palette, dark tool bars, and the right
// panel's bold path label readable on it.
TEST(MainFormLook, WindowIsDarkAndThePathLabelReadable) {
    SettingsPath = ovtest::sandboxRoot() + "/settings/";
    QDir().mkpath(SettingsPath);
    TOvMainForm form;
    ovtest::QuietCloseSteps(form);
    ovtest::ShowSidePanels();
    form.InitMainForm();
    form.resize(1200, 800);
    form.show();
    form.FirstActivation();
    QApplication::processEvents();

    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    const QStyle* style = proxy ? proxy->baseStyle() : QApplication::style();
    EXPECT_EQ(style->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(49, 49, 49));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(49, 49, 49));

    auto* path = form.findChild<QLabel*>("lblSrcPath");
    ASSERT_NE(path, nullptr);
    // One camera's photos on the time line: the panel shows their folder.
    const QString dir = ovtest::sandboxRoot() + "/look/Camera one/";
    QDir().mkpath(dir);
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir);
    ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir);
    form.AddFolderFiles(dir);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    ASSERT_TRUE(path->isVisible());
    EXPECT_EQ(path->text(), dir);
    EXPECT_TRUE(path->font().bold());
    EXPECT_GT(std::abs(ovtest::luma(path->palette().color(QPalette::WindowText)) -
                       ovtest::luma(path->palette().color(QPalette::Window))),
              120);
    EXPECT_LT(ovtest::luma(path->grab().toImage().pixelColor(0, 0)), 60);
    EXPECT_GT(ovtest::drawnContrast(path), 120);

    // The tool bar is drawn dark with its captions light.
    auto* bar = form.findChild<QToolBar*>("AdvToolBar2");
    ASSERT_NE(bar, nullptr);
    const QImage img = bar->grab().toImage();
    EXPECT_LT(ovtest::luma(img.pixelColor(img.width() - 2, img.height() / 2)), 100);
    EXPECT_GT(ovtest::drawnContrast(bar), 120);
    // A glow button shows its caption beside its glyph.
    for (QAction* a : bar->actions())
        if (a->objectName() == QLatin1String("tbOpenFolder")) {
            auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a));
            ASSERT_NE(b, nullptr);
            EXPECT_FALSE(a->icon().isNull());
            EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        }
    form.close();
}
