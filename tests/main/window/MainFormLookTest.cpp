#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "controls/ControlLook.h"
#include "controls/Messages.h"
#include "main/timeline/TimelineGroups.h"
#include "main/window/OvMainForm.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QSet>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// A main window shown and activated as at start, whose close leaves the process alone.
void ShowMainWindow(TOvMainForm& form, int width, int height) {
    SettingsPath = ovtest::sandboxRoot() + "/settings/";
    QDir().mkpath(SettingsPath);
    ovtest::QuietCloseSteps(form);
    ovtest::ShowSidePanels();
    ovtest::ShowStarted(form, width, height);
}
} // namespace

// The main window runs in the dark look: Fusion with the dark palette, dark tool bars, and the right
// panel's bold path label readable on it.
TEST(MainFormLook, WindowIsDarkAndThePathLabelReadable) {
    TOvMainForm form;
    ShowMainWindow(form, 1200, 800);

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

// Every camera's band stands out from the dark time line, and its caption from the band, for more cameras
// than the colours go round.
TEST(MainFormLook, CameraBandsAreReadableOnTheDarkTimeline) {
    MessageDialogHook = [](TGJMessage&) { return int(mrNo); }; // no automatic alignment
    TOvMainForm form;
    ShowMainWindow(form, 1400, 900);
    // One moment taken by every camera: one day group, all items in view.
    const int folders = 12;
    for (int i = 0; i < folders; ++i) {
        const QString dir = ovtest::sandboxRoot() + QString("/bands/cam%1/").arg(i);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, QString("IMG_%1.jpg").arg(i));
        form.AddFolderFiles(dir);
    }
    MessageDialogHook = nullptr;
    TStripView* timeline = form.Timeline();
    ASSERT_EQ(timeline->Model().Count(), folders);
    std::map<int, std::pair<QRect, QColor>> captions; // item: caption area, caption colour
    const auto paintBand = timeline->OnItemPaintBefore;
    timeline->OnItemPaintBefore = [&](QPainter& p, int index, const QRect& caption, QColor& colour) {
        paintBand(p, index, caption, colour);
        captions[index] = {caption, colour};
    };
    timeline->resize(1100, 700);
    timeline->Model().ClearSelection(); // the band as it shows on an item not selected
    const QImage shot = timeline->viewport()->grab().toImage();
    timeline->OnItemPaintBefore = paintBand;
    const QColor background = shot.pixelColor(shot.width() - 3, shot.height() - 3);
    EXPECT_LT(ovtest::luma(background), 80);
    QSet<QRgb> seen;
    for (int i = 0; i < folders; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(captions.count(i)) << "item not drawn";
        const auto& [caption, text] = captions[i];
        // The band reaches 3 pixels right of the caption, where no letter stands.
        const QColor band = shot.pixelColor(caption.right() + 2, caption.center().y());
        EXPECT_GE(ContrastRatio(band, background), 3.0) << qPrintable(band.name());
        EXPECT_GE(ContrastRatio(text, band), 4.5) << qPrintable(band.name());
        const int folder =
            form.Sync().FolderIndexOf(QFileInfo(timeline->Model().Data(i)->FullPath).absolutePath() + '/');
        EXPECT_EQ(band, FolderBandColor(folders, folder, false).value()) << folder;
        seen << band.rgb();
    }
    EXPECT_EQ(seen.size(), 10); // ten colours, then they repeat
    form.close();
}

// In a narrow right panel the folder's path cannot wrap and the source tree and information rows are cut:
// the tool tip of each shows the whole text, and a text shown whole gets none of its own.
TEST(MainFormLook, ValuesCutInTheRightPanelShowWholeInTheirToolTips) {
    TOvMainForm form;
    ShowMainWindow(form, 1200, 800);
    const QString dir =
        ovtest::sandboxRoot() + "/cut/a_folder_name_far_too_long_for_the_panel_to_show_on_one_line/";
    QDir().mkpath(dir);
    ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "DSC_0001.jpg");
    form.AddFolderFiles(dir);
    auto* right = form.findChild<QWidget*>("PanelLayerRight");
    ASSERT_NE(right, nullptr);
    right->setFixedWidth(260);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    // A tip shown before stays up a moment after it is hidden; one that stays "-" means none was shown.
    const auto tipAt = [](QWidget* w, QPoint at) {
        QToolTip::showText(w->mapToGlobal(at), "-", w);
        QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &help);
        const QString text = QToolTip::text();
        return text == "-" ? QString() : text;
    };
    auto* path = form.findChild<QLabel*>("lblSrcPath");
    auto* name = form.findChild<QLabel*>("lblSrcName");
    ASSERT_TRUE(path && name && path->isVisible());
    EXPECT_EQ(path->text(), dir);
    EXPECT_EQ(tipAt(path, QPoint(5, 5)), dir);
    EXPECT_EQ(tipAt(name, QPoint(5, 5)), QString()); // shown whole: no tip

    auto* tree = form.FileTree();
    QTreeWidgetItem* folder = tree->topLevelItem(0);
    ASSERT_NE(folder, nullptr);
    const QRect folderRow = tree->visualItemRect(folder);
    EXPECT_EQ(tipAt(tree->viewport(), folderRow.center()), folder->text(0));
    EXPECT_TRUE(folder->text(0).endsWith(dir + ")")) << qPrintable(folder->text(0));
    const QRect fileRow = tree->visualItemRect(folder->child(0));
    EXPECT_EQ(tipAt(tree->viewport(), fileRow.center()), QString());

    // The camera's make is cut in the information panel; its row's tip holds it whole.
    QTreeWidget* exif = form.findChild<QTreeWidget*>("vstExif");
    ASSERT_NE(exif, nullptr);
    QTreeWidgetItem* make = nullptr;
    for (int i = 0; i < exif->topLevelItemCount(); ++i)
        if (exif->topLevelItem(i)->text(1) == "NIKON CORPORATION") make = exif->topLevelItem(i);
    ASSERT_NE(make, nullptr);
    const QRect value = exif->visualItemRect(make).adjusted(exif->columnWidth(0), 0, 0, 0);
    ASSERT_LT(value.width(), exif->fontMetrics().horizontalAdvance(make->text(1)));
    EXPECT_EQ(tipAt(exif->viewport(), value.center()), "NIKON CORPORATION");
    QToolTip::hideText();
    form.close();
}

// The shift editors show their whole values at the right panel's width as the window starts: a shift of
// 99999 days reads 99999, not its last digits.
TEST(MainFormLook, TheShiftEditorsShowTheirLargestValuesWhole) {
    // The units as the user reads them (the keys alone are far wider).
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    TOvMainForm form;
    ShowMainWindow(form, 1200, 800);
    const QString dir = ovtest::sandboxRoot() + "/look/shift/";
    QDir().mkpath(dir);
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir);
    form.AddFolderFiles(dir);
    auto* sources = form.findChild<QTreeWidget*>("FileTree");
    ASSERT_TRUE(sources && sources->topLevelItem(0));
    sources->setCurrentItem(sources->topLevelItem(0));
    auto* edit = form.findChild<QToolButton*>("sbEditDateTime");
    ASSERT_TRUE(edit);
    ASSERT_TRUE(ovtest::waitFor([&] { return edit->isVisible() && form.Sync().CurrentFolderIndex == 0; }));
    edit->click();
    const struct {
        const char* Name;
        int Largest;
    } spins[] = {{"seDays", 99999}, {"seHours", 23}, {"seMinutes", 59}, {"seSeconds", 59}};
    for (const auto& s : spins)
        form.findChild<QSpinBox*>(s.Name)->setValue(s.Largest);
    QWidget* panel = form.findChild<QWidget*>("PanelRight");
    ASSERT_TRUE(panel);
    for (const auto& s : spins) {
        auto* spin = form.findChild<QSpinBox*>(s.Name);
        ASSERT_TRUE(ovtest::waitFor([&] { return spin->isVisible(); })) << s.Name;
        EXPECT_EQ(spin->text(), QString::number(s.Largest)) << s.Name;
        // Narrower than its smallest size a field scrolls its text and shows only its end ("099").
        EXPECT_GE(spin->width(), spin->minimumSizeHint().width()) << s.Name;
        const QRect inPanel(spin->mapTo(panel, QPoint(0, 0)), spin->size());
        EXPECT_TRUE(panel->rect().contains(inPanel)) << s.Name;
    }
}
