// The main window's side panels: their set-up at start, the tab buttons that hide and show them, and what
// hiding the left panel does to the browser and the time line.
#include "main/window/SidePanels.h"

#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/StartupParams.h"
#include "controls/Glyphs.h"
#include "main/browsing/BrowserSetup.h"
#include "main/timeline/TimelineGroups.h"
#include "main/window/OvMainForm.h"
#include "main/window/SourceListButtons.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <numeric>

int LeftTreeWidth(int leftPanelWidth, int stripWidth, int splitterWidth, int browserWidth) {
    const int rest = leftPanelWidth - (stripWidth + splitterWidth);
    return std::max(1, std::min(rest, rest - browserWidth));
}

QToolButton* NewTabStrip(QWidget* parent, const char* stripName, const char* buttonName, int tag) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QString::fromLatin1(stripName));
    strip->setProperty("tag", tag);
    strip->setFixedWidth(TabStripWidth);
    auto* column = new QVBoxLayout(strip);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);
    auto* button = new QToolButton(strip);
    button->setObjectName(QString::fromLatin1(buttonName));
    button->setProperty("tag", tag);
    button->setAutoRaise(true);
    button->setFixedSize(TabStripWidth, TabStripWidth);
    button->setIconSize(QSize(TabStripWidth - 2, TabStripWidth - 2));
    button->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard where it was.
    button->setFocusPolicy(Qt::TabFocus);
    column->addWidget(button);
    column->addStretch(1);
    return button;
}

QLabel* NewPanelHeader(QWidget* parent, const char* name) {
    auto* header = new QLabel(parent);
    header->setObjectName(QString::fromLatin1(name));
    header->setTextFormat(Qt::PlainText);
    header->setMinimumHeight(header->fontMetrics().height() + 12);
    return header;
}

bool TOvMainForm::LeftPanelShown() const {
    return !FPanelLeft->isHidden();
}

bool TOvMainForm::RightPanelShown() const {
    return !FPanelRight->isHidden();
}

void TOvMainForm::ApplySidePanelLimits() {
    const TWidthLimits l = LeftPanelLimits(FSplitterMain->width(), TabStripWidth + FTreeHost->minimumWidth() +
                                                                       FSplitterLeft->handleWidth());
    FLayerLeft->setMinimumWidth(std::max(1, l.Minimum - TabStripWidth));
    FLayerLeft->setMaximumWidth(std::max(1, l.Maximum - TabStripWidth));
    FLayerRight->setMinimumWidth(SidePanelMinWidth - TabStripWidth);
}

void TOvMainForm::UpdateTabButton(bool left) {
    const bool shown = left ? LeftPanelShown() : RightPanelShown();
    QToolButton* button = left ? FTabLeft : FTabRight;
    // The arrow points the way the panel goes.
    const int glyph = left == shown ? TabGlyphLeft : TabGlyphRight;
    button->setIcon(SmallGlyphIcon(glyph));
    button->setToolTip(GetLanguageTextCap(shown ? "ALS_MINIMIZE_PANEL" : "ALS_RESTORE_PANEL"));
}

void TOvMainForm::ShowSide(bool left, bool visible, bool setWidth) {
    QWidget* layer = left ? FLayerLeft : FLayerRight;
    QWidget* panel = left ? FPanelLeft : FPanelRight;
    const int index = left ? 0 : 2;
    // A hidden layer takes no room in the splitter, nor does its handle; the centre takes the place.
    panel->setVisible(visible);
    layer->setVisible(visible);
    ApplySidePanelLimits();
    QList<int> sizes = FSplitterMain->sizes();
    if (visible && setWidth && FSplitterMain->isVisible() && sizes.size() == 3) {
        // The layer takes its stored width (less its tab strip), the centre keeps its other edge.
        const int width =
            std::max(1, int(left ? Settings.LeftPanelWidth : Settings.RightPanelWidth) - TabStripWidth);
        sizes[1] = std::max(1, sizes[1] + sizes[index] - width);
        sizes[index] = width;
        FSplitterMain->setSizes(sizes);
    }
    if (visible) panel->update();
    UpdateTabButton(left);
}

void TOvMainForm::SetupSidePanels() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const int screenWidth = ScreenWidth > 0 ? ScreenWidth : primary ? primary->geometry().width() : 0;
    // A negative stored width is a share of the screen's width; a splitter never stores less than 200.
    const auto resolve = [screenWidth](int32_t& stored, int fallback) {
        const int width = ResolvePercentSize(stored, screenWidth);
        stored = width <= 0 ? fallback : std::max(SidePanelMinWidth, width);
    };

    // Right.
    resolve(Settings.RightPanelWidth, 280);
    const QString folderProps = QLatin1Char(' ') + GetLanguageTextCap("ALS_FOLDER_PROPS");
    FRightHeader->setText(folderProps);
    FRightHeader->setToolTip(folderProps.trimmed());
    const QString sourceFiles = QLatin1Char(' ') + GetLanguageTextCap("ALS_SOURCE_FILES");
    FSourceListHeader->Caption()->setText(sourceFiles);
    FSourceListHeader->Caption()->setToolTip(sourceFiles.trimmed());

    // Left.
    resolve(Settings.LeftPanelWidth, 300);
    const QString tree = QLatin1Char(' ') + GetLanguageTextCap("ALS_TREE_EX");
    FLeftHeader->setText(tree);
    FLeftHeader->setToolTip(tree.trimmed());
    const int treeWidth = LeftTreeWidth(Settings.LeftPanelWidth, TabStripWidth, FSplitterLeft->handleWidth(),
                                        Settings.BrowserWidth);
    FSplitterLeft->setSizes(
        {treeWidth, std::max(1, int(Settings.LeftPanelWidth) - TabStripWidth - treeWidth)});

    // The centre fills the rest; before the first layout the splitter is as wide as the window will be.
    const int left = std::max(1, int(Settings.LeftPanelWidth) - TabStripWidth);
    const int right = std::max(1, int(Settings.RightPanelWidth) - TabStripWidth);
    const int whole = FNormalBounds.width() - 2 * TabStripWidth;
    FSplitterMain->setSizes({left, std::max(SidePanelMinWidth, whole - left - right), right});
    UpdateTabButton(false);
    UpdateTabButton(true);
}

void TOvMainForm::tsbRightSignClick(bool bySender) {
    BeginPanelUpdate(centralWidget());
    if (bySender) Settings.RightPanelVisible = Settings.RightPanelVisible ? 0 : 1;
    ShowSide(false, Settings.RightPanelVisible != 0, true);
    EndPanelUpdate();
    if (FTimeline) FTimeline->viewport()->update();
}

void TOvMainForm::tsbLeftSignClick(bool bySender) {
    BeginPanelUpdate(centralWidget());
    if (bySender) Settings.LeftPanelVisible = Settings.LeftPanelVisible ? 0 : 1;
    const bool visible = Settings.LeftPanelVisible != 0;
    ShowSide(true, visible, true);
    EndPanelUpdate();
    if (FTimeline) FTimeline->viewport()->update();
    if (!FBrowser || !FTimeline) return;

    // The browser works only while it can be seen; the time line gets its loaders meanwhile.
    FBrowserSetup->LeftToggling = true;
    if (visible) {
        FTimeline->MaxLoaders = 2;
        FBrowser->ThumbsPaused = false;
        if (!CurrentBrowserFolder.isEmpty()) {
            FBrowser->BrowseFolder(CurrentBrowserFolder);
            // What it lists is seen now: its pictures of kinds it does not list are told of.
            FCommands.BrowserFolderListed();
        } else {
            QString folder = FolderTree() ? FolderTree()->GetSelectedFolder() : QString();
            if (folder.isEmpty() || !SafeDirectoryExists(folder)) folder = GetPicturesFolder();
            FBrowserSetup->LeftToggling = false;
            OpenBrowserFolder(folder, QString(), false);
        }
    } else {
        FBrowser->ThumbsPaused = true;
        FBrowser->BrowseFolder(QString());
        FTimeline->MaxLoaders = 4;
    }
    FBrowserSetup->LeftToggling = false;
}
