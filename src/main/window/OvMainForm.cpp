// The main window's own work: building its layout, making the capabilities (the browser's folder and file
// operations, the time line's commands and drop, saving, the dialogs) and wiring them to its widgets, its
// timers, busy state, wait panel, notices and closing. It is still above 1,000 lines because the layout, the
// timers and the time line strip's events are built and wired here in one place.
#include "main/window/OvMainForm.h"

#include "browser/database/DataBaseService.h"
#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "common/StartupParams.h"
#include "controls/BlackColorScheme.h"
#include "controls/ControlLook.h"
#include "controls/CutTextTips.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "controls/InfoMessage.h"
#include "controls/InputGate.h"
#include "controls/Messages.h"
#include "controls/QProgBar.h"
#include "controls/SlideBar.h"
#include "main/app/OvApplication.h"
#include "main/app/SystemMessage.h"
#include "main/browsing/BrowserSetup.h"
#include "main/dialogs/SilencedQuestions.h"
#include "main/saving/SaveRun.h"
#include "main/timeline/AutoAlignNotice.h"
#include "main/timeline/TimelineGroups.h"
#include "main/window/ImageInfoSetup.h"
#include "main/window/InfoPanelHost.h"
#include "main/window/MainMenus.h"
#include "main/window/RightPanel.h"
#include "main/window/SidePanels.h"
#include "main/window/SourceList.h"
#include "main/window/SourceListButtons.h"
#include "main/window/ToolbarLayout.h"
#include "main/window/ViewerSetup.h"
#include "platform/imaging/DisplayWindow.h"
#include "platform/shell/ShellPaths.h"
#include "platform/single_instance/SingleInstance.h"
#include "viewing/FormSelectImage.h"
#include "viewing/SelectFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QProxyStyle>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStorageInfo>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cerrno>
#include <dirent.h>
#include <utility>

namespace {
const QColor HintColour(255, 251, 240); // cream

// Tool tips wait 4 s before they show.
class THintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return HintPauseMs;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

void ApplyHintSettings() {
    if (!dynamic_cast<THintStyle*>(QApplication::style()))
        QApplication::setStyle(new THintStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, HintColour);
    tips.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tips);
}

// The dark look: the interface font, the scheme's stylers, the design colours taken from them, the dock
// blended half way between the tool bar's colours, and the menu font. It comes before the window builds its
// panels, so that every control is made in the dark palette (the information panel picks its icons by it).
void SetUpTheme(QWidget* form) {
    CreateUIFont();
    try {
        TBlackColorScheme scheme;
        scheme.ApplicationStyler = &ApplicationStyler;
        scheme.FormStyler = &FormStyler;
        scheme.ToolBarStyler = &ToolBarStyler;
        scheme.MenuStyler = &MenuStyler;
        scheme.Apply();
    } catch (const std::exception& e) {
        qWarning() << "dark scheme:" << e.what();
    }
    InitDesignColors(UIColorScheme, ToolBarStyler, MenuStyler);
    const QColor dock = MixColors(ToolBarStyler.Color.From, ToolBarStyler.Color.To, 0.5f);
    ToolBarStyler.Dock = {dock, dock, ToolBarStyler.Dock.Vertical, 0};
    ToolBarStyler.DockLine = false;
    ApplyMenuStylerFont(MenuStyler);
    ApplySchemeLook(form);
}

} // namespace

TOvMainForm::TOvMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("OvMainForm");
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
    setMinimumSize(MinMainWidth, MinMainHeight);
    FSaveRun = std::make_unique<TSaveRun>(*this, FSync, SavedShifts);
    OnSave = [this] { FSaveRun->tbSaveClick(); };
    OnAddFilesCommand = [this] { menuAddClick(); };
    TFormSelectImage::OnBoundsChanged = [form = QPointer<TOvMainForm>(this)] {
        if (form) form->UpdateMonitorProfile(2);
    };

    FBusy.ApplyCursor = [](bool busy) {
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    };
    FBusy.UserActive = [] { return IsUserActive(); };
    FBusy.OnIdle = [this] {
        // A status line set while the window was busy (work that lets the event loop turn) said "wait".
        if (FStatusText && FStatusText->text() ==
                               StatusLineText(QString(), ReadyText(), GetLanguageTextCap("ALS_WAIT"), true))
            SetStatusText(QString());
        if (FCloseWhenIdle) QTimer::singleShot(0, this, &TOvMainForm::CloseWhenIdle);
    };

    auto makeTimer = [this](int ms, bool singleShot) {
        auto* t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(singleShot);
        return t;
    };
    FTimerCursor = makeTimer(CursorTimerMs, false);
    FTimerParams = makeTimer(ParamsTimerIntervalMs(0), false);
    FTimerCounter = makeTimer(CounterTimerMs, false);
    FTimerFirstImage = makeTimer(500, false);
    FTimerResortBrowser = makeTimer(OneShotTimerMs, true);
    FTimerNewSelection = makeTimer(OneShotTimerMs, true);
    FTimerItemInfo = makeTimer(OneShotTimerMs, true);
    FBusy.RunCursorTimer = [this](bool run) {
        if (run && !FClosing)
            FTimerCursor->start();
        else
            FTimerCursor->stop();
    };
    connect(FTimerCursor, &QTimer::timeout, this, [this] {
        if (!FClosing) FBusy.CursorTick();
    });
    connect(FTimerParams, &QTimer::timeout, this, [this] { TimerParamsTick(); });
    connect(FTimerCounter, &QTimer::timeout, this, &TOvMainForm::TimerCounterTick);
    connect(FTimerFirstImage, &QTimer::timeout, this, &TOvMainForm::TimerFirstImageTick);
    connect(FTimerResortBrowser, &QTimer::timeout, this, &TOvMainForm::TimerResortBrowserTick);
    connect(FTimerNewSelection, &QTimer::timeout, this, [this] {
        if (FClosing || FPendingSelectionId.isEmpty()) return;
        const QString id = FPendingSelectionId;
        FPendingSelectionId.clear();
        if (id == QLatin1String("*")) {
            FillRightPanel();
            return;
        }
        FSourceList->SelectInTree(id);
        ShowFileInPanel(FSync.FileIndexOfId(id));
    });
    connect(FTimerItemInfo, &QTimer::timeout, this, [this] { EndPanelUpdate(); });

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { SessionEnds(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            ApplicationActivated();
        else
            CloseNoticesWhenInactive();
    });

    SetUpTheme(this);
    BuildLayout();
    FBrowserSetup = new TBrowserSetup(*this, FTreeHost, FPanelLeft, this);
    FBrowserOps = new TBrowserOperations(*this, *FBrowserSetup, FChoosers, FSync, this);
    FBrowserOps->OnSourceFilesChanged = [this](int left, int followed) {
        FCommands.SourceFilesChanged(left, followed);
    };
    FBrowserOps->OnViewFile = [this](const QString& path) {
        FViewerQueued.clear();
        QTimer::singleShot(0, this, [this, path] {
            if (OnViewImage && !FClosing) OnViewImage(path);
        });
    };
    WireRightPanel();
    BuildMenus();
    FBrowserOps->BuildBrowserMenu();
    FBrowserOps->ConnectKeyItems([this](const QString& name) { return FMenus->Item(name); });
    FBrowserOps->ConnectBrowser();
    FBrowser->viewport()->installEventFilter(this);
    FBrowser->installEventFilter(this);
    SetUpTimeline();
    FTimelineAccess = std::make_unique<TStripTimeline>(FTimeline->Model());
    ConnectTimeline();
    SetUpImageViewer(*this);
    SetUpImageInfo(*this);
    DefaultCloseSteps();
    SaveSettings = [] { return SaveSettingsRecord(); };
    StartNewCopy = [] {
        return QProcess::startDetached(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("-wait_pid"), QString::number(QCoreApplication::applicationPid())});
    };
    SetLeaveBusyHandler([this] { SetBusy(false); });
}

TOvMainForm::~TOvMainForm() {
    SetLeaveBusyHandler(nullptr);
    // The capabilities go while the window they ask is whole: their connections and callbacks go with them.
    delete std::exchange(FBrowserOps, nullptr);
    delete std::exchange(FBrowserSetup, nullptr);
    if (FTimeline) FTimeline->Model().disconnect(this);
    // A restart starts a new copy that waits for this process to end before it takes over.
    FreeInfoMessages();
    if (FRestart && StartNewCopy) StartNewCopy();
}

// ---- Layout ----

void TOvMainForm::BuildLayout() {
    // The tab strips stay at the window's edges; between them the splitter holds the side panels and the
    // centre.
    auto* common = new QWidget(this);
    common->setObjectName("PanelCommon");
    auto* commonLayout = new QHBoxLayout(common);
    commonLayout->setContentsMargins(0, 0, 0, 0);
    commonLayout->setSpacing(0);
    setCentralWidget(common);
    FTabLeft = NewTabStrip(common, "TabSet_Left", "tsbLeftSign", 3);
    connect(FTabLeft, &QToolButton::clicked, this, [this] { tsbLeftSignClick(true); });
    FSplitterMain = new QSplitter(Qt::Horizontal, common);
    FSplitterMain->setObjectName("SplitterMain");
    FSplitterMain->setChildrenCollapsible(false);
    FTabRight = NewTabStrip(common, "TabSet_Right", "tsbRightSign", 1);
    connect(FTabRight, &QToolButton::clicked, this, [this] { tsbRightSignClick(true); });
    commonLayout->addWidget(FTabLeft->parentWidget());
    commonLayout->addWidget(FSplitterMain, 1);
    commonLayout->addWidget(FTabRight->parentWidget());

    // Left: the header, the folder tree and the browser strip.
    FLayerLeft = new QWidget(FSplitterMain);
    FLayerLeft->setObjectName("PanelLayerLeft");
    FLayerLeft->setProperty("tag", 3);
    auto* leftLayer = new QVBoxLayout(FLayerLeft);
    leftLayer->setContentsMargins(0, 0, 0, 0);
    FPanelLeft = new QWidget(FLayerLeft);
    FPanelLeft->setObjectName("PanelLeft");
    leftLayer->addWidget(FPanelLeft);
    auto* leftLayout = new QVBoxLayout(FPanelLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    FLeftHeader = NewPanelHeader(FPanelLeft, "panelLeftHeader");
    leftLayout->addWidget(FLeftHeader);
    FSplitterLeft = new QSplitter(Qt::Horizontal, FPanelLeft);
    FSplitterLeft->setObjectName("SplitterForBrowser");
    FTreeHost = new QWidget(FSplitterLeft);
    FTreeHost->setObjectName("PanelShellTree");
    new QVBoxLayout(FTreeHost);
    FTreeHost->layout()->setContentsMargins(0, 0, 0, 0);
    FBrowser = new TStripView(FSplitterLeft);
    FBrowser->setObjectName("ImageBrowser");
    // Photos added to the shown folder get items too.
    FBrowser->SetStripOptions(FBrowser->StripOptions() | opSpyAdd);
    FBrowser->SetWorkEnabled(false);
    leftLayout->addWidget(FSplitterLeft, 1);

    // Centre: header, time line, the empty message and the wait panel above it.
    FPanelCenter = new QWidget(FSplitterMain);
    FPanelCenter->setObjectName("PanelCenter");
    FPanelCenter->setFocusPolicy(Qt::StrongFocus);
    auto* centreLayout = new QVBoxLayout(FPanelCenter);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    FHeader = new QLabel(FPanelCenter);
    FHeader->setObjectName("PanelInfo");
    FHeader->setProperty("tag", -1000);
    FHeader->setMinimumHeight(fontMetrics().height() + 12);
    FHeader->setTextFormat(Qt::PlainText);
    centreLayout->addWidget(FHeader);
    FTimeline = new TStripView(FPanelCenter);
    FTimeline->setObjectName("StripView");
    FTimeline->SetWorkEnabled(false);
    centreLayout->addWidget(FTimeline, 1);

    FEmptyCaption = new QLabel(FPanelCenter);
    FEmptyCaption->setObjectName("lblEmptyCaption");
    FEmptyCaption->setAlignment(Qt::AlignCenter);
    FEmptyCaption->setWordWrap(true);
    FEmptyCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    FEmptyCaption->hide();

    FWaitPanel = new QFrame(FPanelCenter);
    FWaitPanel->setObjectName("PanelWait");
    FWaitPanel->setFrameShape(QFrame::StyledPanel);
    FWaitPanel->setAutoFillBackground(true);
    auto* waitLayout = new QHBoxLayout(FWaitPanel);
    waitLayout->setContentsMargins(2, 8, 10, 8);
    FWaitText = new QLabel(FWaitPanel);
    FWaitText->setObjectName("PanelWait_Inner");
    FWaitText->setTextFormat(Qt::PlainText);
    waitLayout->addWidget(FWaitText, 1);
    FCancelButton = new QToolButton(FWaitPanel);
    FCancelButton->setObjectName("sbCancelOperation");
    waitLayout->addWidget(FCancelButton);
    connect(FCancelButton, &QToolButton::clicked, this, [this] {
        FCancelButton->setEnabled(false);
        FCancelMark = true;
    });
    FWaitPanel->hide();
    FPanelCenter->installEventFilter(this);

    // Right: the shown folder or file, the source tree and the information panel.
    FLayerRight = new QWidget(FSplitterMain);
    FLayerRight->setObjectName("PanelLayerRight");
    FLayerRight->setProperty("tag", 1);
    auto* rightLayer = new QVBoxLayout(FLayerRight);
    rightLayer->setContentsMargins(0, 0, 0, 0);
    FPanelRight = new QWidget(FLayerRight);
    FPanelRight->setObjectName("PanelRight");
    rightLayer->addWidget(FPanelRight);
    auto* rightLayout = new QVBoxLayout(FPanelRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    FRightHeader = NewPanelHeader(FPanelRight, "panelRightHeader");
    rightLayout->addWidget(FRightHeader);
    FItemInfoHost = new QWidget(FPanelRight);
    FItemInfoHost->setObjectName("PanelItemInfo");
    new QVBoxLayout(FItemInfoHost);
    FItemInfoHost->layout()->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(FItemInfoHost);
    FSplitterRight = new QSplitter(Qt::Vertical, FPanelRight);
    FSplitterRight->setObjectName("Splitter1");
    auto* sourceList = new QWidget(FSplitterRight);
    sourceList->setObjectName("PanelSrcList");
    auto* sourceLayout = new QVBoxLayout(sourceList);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    FSourceListHeader = new TSourceListHeader(sourceList, *this, FCommands, [this] { return FMenus; });
    sourceLayout->addWidget(FSourceListHeader);
    FSourceList = new TSourceList(sourceList, *this, *this, FSync);
    sourceLayout->addWidget(FSourceList->Tree(), 1);
    FInfoHost = new QWidget(FSplitterRight);
    FInfoHost->setObjectName("PanelFileInfo");
    new QVBoxLayout(FInfoHost);
    FInfoHost->layout()->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(FSplitterRight, 1);

    FSplitterMain->setStretchFactor(0, 0);
    FSplitterMain->setStretchFactor(1, 1);
    FSplitterMain->setStretchFactor(2, 0);

    // The user's splitter drags are kept; sizes set by the program are not (they emit nothing).
    connect(FSplitterMain, &QSplitter::splitterMoved, this, [this] {
        // The stored widths count the tab strips in; a hidden panel keeps the width it had.
        const QList<int> sizes = FSplitterMain->sizes();
        if (!FPanelLeft->isHidden())
            Settings.LeftPanelWidth = std::max(SidePanelMinWidth, sizes.value(0) + TabStripWidth);
        if (!FPanelRight->isHidden())
            Settings.RightPanelWidth = std::max(SidePanelMinWidth, sizes.value(2) + TabStripWidth);
        if (FBrowser && !FPanelLeft->isHidden()) Settings.BrowserWidth = FBrowser->width();
    });
    connect(FSplitterLeft, &QSplitter::splitterMoved, this, [this] {
        if (FBrowser) Settings.BrowserWidth = FBrowser->width();
    });
    connect(FSplitterRight, &QSplitter::splitterMoved, this,
            [this] { Settings.FileInfoHeight = FSplitterRight->sizes().value(1); });
    FSplitterMain->installEventFilter(this);

    // Status line: text, thumbnail size, progress.
    FStatusText = new QLabel(this);
    FStatusText->setObjectName("StatusBar");
    statusBar()->addWidget(FStatusText, 1);
    FSlider = new TSlideBar(this);
    FSlider->setObjectName("Slider1");
    FSlider->setFixedSize(160, 19);
    FSlider->SetDrawResetIcon(true);
    FSlider->EnabledMouseWheel = true;
    statusBar()->addPermanentWidget(FSlider);
    FSlider->OnChange = [this](TSlideBar*) { Slider1Change(); };
    FProgressIndicator = new TQProgressBar(this);
    FProgressIndicator->setObjectName("ProgressIndicator");
    FProgressIndicator->setFixedSize(160, 18);
    FProgressIndicator->setBarKind(bkCylinder);
    FProgressIndicator->setRoundCorner(true);
    FProgressIndicator->setShaped(true);
    FProgressIndicator->setMaximum(1000);
    FProgressIndicator->setCaptionAlign(Qt::AlignHCenter);
    FProgressIndicator->OnChange = [this](TQProgressBar*) { ProgressIndicatorChange(); };
    FProgressIndicator->hide();
    statusBar()->addPermanentWidget(FProgressIndicator);
}

void TOvMainForm::Slider1Change() {
    const int value = FSlider->Position();
    const QString hint = QStringLiteral("%1: %2").arg(GetLanguageTextCap("ALS_THUMB_SIZE")).arg(value);
    FSlider->HintPosition = hint;
    FSlider->setToolTip(hint);
    if (FTimeline && FTimeline->CellSize().width() != value) {
        FTimeline->SetCellSize(QSize(value, value));
        Settings.ThumbSize = value;
    }
}

void TOvMainForm::ProgressIndicatorChange() {
    const int position = FProgressIndicator->position(), maximum = FProgressIndicator->maximum();
    const QString caption = ProgressCaption(position, maximum);
    const bool changed = caption != FProgressIndicator->caption();
    FProgressIndicator->setCaption(caption);
    FProgressIndicator->setVisible(ProgressVisible(position, maximum));
    if (changed) FProgressIndicator->update();
}

void TOvMainForm::BuildMenus() {
    // The menu bar's tool bar comes first in the dock.
    FMenus = new TMainMenus(*this);
    auto* bar = addToolBar(QStringLiteral("AdvToolBar2"));
    bar->setObjectName("AdvToolBar2");
    bar->setMovable(false);
    bar->toggleViewAction()->setVisible(false);
    QAction* add = bar->addAction(GetLanguageTextCap("ALS_ADD_TO_TIMELINE"));
    add->setObjectName("tbOpenFolder");
    add->setStatusTip(GetLanguageTextCap("COS_ADD_IMAGES_TT"));
    connect(add, &QAction::triggered, this, &TOvMainForm::menuAddClick);
    QAction* save = bar->addAction(GetLanguageTextCap("ALS_SAVE"));
    save->setObjectName("tbSave");
    save->setStatusTip(GetLanguageTextCap("ALS_SAVE_TIMESHIFT_TT"));
    connect(save, &QAction::triggered, this, [this] {
        if (OnSave && !IsBusy()) OnSave();
    });

    // The time line's pop-up: the manual alignment commands.
    FTimelineMenu = new QMenu(this);
    FTimelineMenu->setObjectName("PopupMenu_StripView");
    QAction* source = FTimelineMenu->addAction(GetLanguageTextCap("ALS_USE_AS_SRC"));
    source->setObjectName("pmUseAsSource");
    connect(source, &QAction::triggered, this, &TOvMainForm::pmUseAsSourceClick);
    FTargetBefore = FTimelineMenu->addAction(GetLanguageTextCap("ALS_USE_AS_TARGET_BEFORE"));
    FTargetBefore->setObjectName("pmUseAsTargetBefore");
    connect(FTargetBefore, &QAction::triggered, this, [this] { pmUseAsTargetClick(0); });
    FTargetAfter = FTimelineMenu->addAction(GetLanguageTextCap("ALS_USE_AS_TARGET_AFTER"));
    FTargetAfter->setObjectName("pmUseAsTargetAfter");
    connect(FTargetAfter, &QAction::triggered, this, [this] { pmUseAsTargetClick(1); });
    connect(FTimelineMenu, &QMenu::aboutToShow, this, [this, source] {
        source->setEnabled(!PickedImagePath.isEmpty());
        FTargetBefore->setVisible(CanUseAsTarget());
        FTargetAfter->setVisible(CanUseAsTarget());
    });
}

void TOvMainForm::SetUpTimeline() {
    TStripModel& m = FTimeline->Model();
    m.SetSortTarget(tstFileDate);
    m.SetSortMode(istAZ);
    // Files removed or renamed by other programs leave or follow, and the source lists with them (see
    // ConnectTimeline); a changed file gets a new picture and keeps its corrected time. New files come only
    // when the user adds them.
    m.Options = (m.Options & ~opSpyAdd) | opSpyUpdate | opSpyDelete | opUseExifDateTime | opIgnoreMarks;
    m.OwnerDates = true;
    m.IgnoredExtensions = {QStringLiteral(".db"), QStringLiteral(".thm")};
    m.DrawCheckBox = false;
    FTimeline->LoadAllImages = true;
    FTimeline->SetGroupTopMargin(48);
    FTimeline->SetDragDropEnabled(true);
    FTimeline->viewport()->installEventFilter(this);
}

void TOvMainForm::ConnectTimeline() {
    TStripModel& m = FTimeline->Model();
    connect(&m, &TStripModel::ResortAfter, this, &TOvMainForm::TimelineResortAfter);
    connect(&m, &TStripModel::ItemAdded, this, [this](const QString&, int percent) {
        const QString hint = FWaitText->toolTip();
        SetWaitText(percent > 0 ? QStringLiteral("%1 %2%").arg(hint).arg(percent) : hint);
    });
    // The items changed: the picked images may be gone. The regrouping after a re-sort keeps every item.
    connect(&m, &TStripModel::ItemsCleared, this, [this] {
        if (!FRegrouping) ForgetPickedImages();
    });
    // The strip applied a removal or rename from disk; the lists follow once the batch of changes is in.
    connect(&m, &TStripModel::ItemChange, this, [this](const TItemChangeInfo& info) {
        if (info.Action != 2 && info.Action != 5) return;
        FTimelineMoves.push_back({info.Path, info.Action == 5 ? info.NewPath : QString()});
        if (FTimelineMoves.size() == 1) FTimeline->Model().RunAfterUpdate([this] { FollowTimelineMoves(); });
    });
    // Changes wait while the window works on its lists or asks something.
    FTimeline->FileWatcher()->IsBusy = [this] {
        return FTimeline->Model().IsLoading() || IsBusy() || QApplication::activeModalWidget() != nullptr;
    };
    connect(FTimeline, &TStripView::ItemClicked, this, &TOvMainForm::TimelineItemClick);
    connect(FTimeline, &TStripView::ItemMouseDown, this, &TOvMainForm::TimelineMouseDown);
    connect(FTimeline, &TStripView::ItemHotTrack, this, &TOvMainForm::TimelineItemHotTrack);
    connect(FTimeline, &TStripView::AfterItemDblClick, this, [this](bool handled) {
        const int focused = FTimeline->Model().FocusedIndex();
        if (handled || FClosing || focused < 0 || FTimeline->Model().Data(focused)->IsFolder) return;
        if (OnViewImage) OnViewImage(FTimeline->Model().Data(focused)->FullPath);
    });
    connect(FTimeline, &TStripView::StartScroll, this, [this] {
        if (!FClosing && FBrowser) FBrowser->ThumbsPaused = true;
    });
    connect(FTimeline, &TStripView::EndScroll, this, [this] {
        if (!FClosing && FBrowser && !FPanelLeft->isHidden()) FBrowser->ThumbsPaused = false;
    });
    // The strip asks only for presses on itself, so the pointer is over it.
    FTimeline->OnCanItemClick = [this](bool& cancel) { cancel = FClosing; };
    FTimeline->OnCanItemDblClick = FTimeline->OnCanItemClick;
    FTimeline->OnItemPaintBefore = [this](QPainter& p, int index, const QRect& caption, QColor& color) {
        FDrop.PaintItemBand(p, index, caption, color);
    };
    FTimeline->OnItemThumbnailDraw = [this](QPainter& p, int index, const QRect& thumb) {
        FDrop.PaintItemMarks(p, index, thumb);
    };
    FTimeline->OnMakeDragData = [this](const QList<int>& items) { return FDrop.MakeDragData(items); };
}

void TOvMainForm::FollowTimelineMoves() {
    std::vector<TFileMove> moves;
    moves.swap(FTimelineMoves);
    if (FClosing) return;
    const TTimeSyncModel::TMovesFollowed followed = FSync.FollowFileMoves(moves);
    FCommands.SourceFilesChanged(followed.Removed, followed.Renamed);
}

void TOvMainForm::LayoutCentre() {
    if (FEmptyCaption->isVisible()) {
        const int w = FPanelCenter->width() - 40;
        const int h = FEmptyCaption->heightForWidth(w) > 0 ? FEmptyCaption->heightForWidth(w)
                                                           : FEmptyCaption->sizeHint().height();
        const int top = FHeader->height() + std::max(0, (FPanelCenter->height() - FHeader->height() - h) / 2);
        FEmptyCaption->setGeometry(20, top, w, h);
    }
    if (FWaitPanel->isVisible()) {
        const TWaitPanelGeometry g = WaitPanelGeometry(FPanelCenter->width(), FCancelShown, 12);
        FCancelButton->setVisible(g.CancelVisible);
        const int h = FWaitPanel->sizeHint().height();
        FWaitPanel->setGeometry(g.Left, (FPanelCenter->height() - h) / 2, g.Width, h);
        FWaitPanel->raise();
    }
}

// ---- Start ----

void TOvMainForm::InitMainForm() {
    TStoredBounds stored{Settings.MainLeft, Settings.MainTop, Settings.MainWidth, Settings.MainHeight};
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::vector<QRect> monitors;
    for (const QScreen* s : QGuiApplication::screens())
        monitors.push_back(s->geometry());
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    FNormalBounds = MainWindowStartBounds(stored, area, monitors);
    setGeometry(FNormalBounds);

    UpdateMonitorProfile(0);
    LoadRecentFolders();
    UpdateRecentFoldersMenu(this);
    LoadToolbarLayout();
    ApplyHintSettings();
    FTimerParams->setInterval(ParamsTimerIntervalMs(int(QRandomGenerator::global()->bounded(100))));
    ApplyMainFormGlyphs(this);

    FTimelineTexts.clear();
    for (const char* key : {"ALS_TARGET_IMG", "ALS_SYNC_ASSIGN_ERROR", "ALS_TIMELINE", "ALS_SYNC_ASSIGN_MSG",
                            "ALS_USED_AS_BASE", "ALS_USED_AS_BASE_TT"})
        FTimelineTexts << GetLanguageTextCap(QString::fromLatin1(key));
    FWaitText->setToolTip(GetLanguageTextCap("ALS_WAIT"));
    FCancelButton->setText(GetLanguageTextCap("hint_cancel"));
    FEmptyCaption->setText(GetLanguageTextCap("ALS_SYNC_EMPTY_MSG"));

    FSync.Clear(nullptr);
    FMenus->BuildShortcutTable();
    UserIdleLimit = UserIdleLimitFor(FTimerCounter->interval());
    InstallUserIdleFilter();
    qApp->installEventFilter(this);
    FBrowserSetup->CreateFolderTree();
    PrepareForm(this);
    FBrowserSetup->SyncTreeToFolder(CurrentBrowserFolder);
    SetStatusText(QString());
    SetTimelineHeader(FTimelineTexts.value(2));

    SetupSidePanels();
    // The panels take their stored state.
    tsbRightSignClick(false);
    tsbLeftSignClick(false);
}

void TOvMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Activation is not reported on every platform; the first show stands in for it.
    QTimer::singleShot(0, this, &TOvMainForm::FirstActivation);
}

bool TOvMainForm::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // Hints go to the status line, on one line.
        if (isVisible()) {
            QString tip = static_cast<QStatusTipEvent*>(event)->tip();
            tip.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace('\n', ' ').replace('\r', ' ');
            SetStatusText(tip);
        }
        return true;
    }
    if (event->type() == QEvent::WindowActivate && !FStarted) FirstActivation();
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Move ||
        event->type() == QEvent::Resize) {
        if (FReady && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            FNormalBounds = geometry();
        // Per-monitor profiles follow the window to another screen.
        if (FReady && event->type() == QEvent::Move && Settings.MonitorProfileMode == 1)
            UpdateMonitorProfile(0);
    }
    return QMainWindow::event(event);
}

void TOvMainForm::FirstActivation() {
    if (FStarted || FClosing) return;
    if (Settings.MainMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    FitLayoutToFont();
    FStarted = true;
    SetTimelineHeader(FTimelineTexts.value(2));
    FSync.AskAutoAlign = readIniEntryInteger(QStringLiteral("Ask_auto_align"), 1) != 0;
    UseSystemDialogs = Settings.UseOwnDialogs == 0;

    // The start folder: the first recent folder that exists (the first one's parent when it is gone).
    StartFolder.clear();
    if (!IsRecentFoldersEmpty()) {
        for (int i = 0; i < RecentFolderCount && StartFolder.isEmpty(); ++i) {
            const QString f = RecentFolders[size_t(i)];
            if (f.isEmpty()) continue;
            if (QFileInfo(f).isDir())
                StartFolder = IncludeTrailingSlash(f);
            else if (i == 0 && QFileInfo(QFileInfo(QDir::cleanPath(f)).path()).isDir())
                StartFolder = IncludeTrailingSlash(QFileInfo(QDir::cleanPath(f)).path());
        }
    }
    if (StartFolder.isEmpty()) StartFolder = PicturesPath;

    try {
        // Both strips keep their thumbnails in the catalogue the start checked (or, when it cannot be used,
        // in one of this session); without one nothing made would ever be shown.
        const QString catalogueFile = CatalogueFileForThumbnails();
        if (!catalogueFile.isEmpty()) FTimeline->SetDatabaseFile(catalogueFile);
        FBrowser->ThumbsPaused = FPanelLeft->isHidden();
        FBrowser->MaxLoaders = 1;
        FBrowserSetup->SetupMainImageBrowser();
        const int size = ClampThumbSize(Settings.ThumbSize > 0 ? Settings.ThumbSize : 200);
        FTimeline->SetCellSize(QSize(size, size));
        FSlider->HintUP = SliderHintUp;
        FSlider->HintDown = SliderHintDown;
        FSlider->HintReset = SliderHintReset;
        FSlider->SetMin(ThumbSizeMin);
        FSlider->SetMax(ThumbSizeMax);
        FSlider->SetPosition(size);
        FSlider->SetDivider(ThumbSizeDivider);
        FTimeline->MaxLoaders = !FPanelLeft->isHidden() ? 2 : 4;
        FTimeline->CheckType = ectNone;
        FTimeline->SetWorkEnabled(true);
    } catch (...) {
        qWarning("Setting up the strips failed");
    }
    FTimerCounter->start();
    FTimerParams->start();
    FReady = true;
    FFirstImage = TFirstImageTicker();
    FTimerFirstImage->setInterval(FFirstImage.IntervalMs);
    FTimerFirstImage->start();
}

void TOvMainForm::TimerFirstImageTick() {
    if (FClosing) return;
    bool again = true;
    const bool work = FFirstImage.Tick(IsUserActive(), again);
    FTimerFirstImage->setInterval(FFirstImage.IntervalMs);
    if (!again) FTimerFirstImage->stop();
    if (!work) return;
    ShowDeferredMessages();
    if (!StartFolder.isEmpty() && QFileInfo(StartFolder).isDir()) FBrowser->LoadFolder(StartFolder);
    if (TFrShellTree* tree = FolderTree()) tree->SetRepaintActive(true);
    if (FRestart) {
        close();
        return;
    }
    if (SettingsWereReset) {
        SettingsWereReset = false;
        MessageDialog("ALS_NEW_PARAMS_WARNING", "ALS_PREFERENCES", mtWarning, 1, 1);
    }
    if (FPanelLeft->isHidden() && OnAddFilesCommand) OnAddFilesCommand();
    // The window may have been closed while the add dialog was open (a session end, a restart): the strips
    // are gone then.
    if (FClosing) return;
    if (FTimeline->GetFileCount() == 0) UpdateTimelineCaption(true);
}

void TOvMainForm::TimerCounterTick() {
    if (FClosing || !IsUserActive()) return;
    CountUserIdleTick();
    if (FStatusText->text().trimmed().isEmpty()) SetStatusText(QString());
    PollVolumes();
    if (FDeviceCountdown > 0 && --FDeviceCountdown == 0) {
        // The select dialog's tree and browser first, while it is open, then the window's own.
        TFormSelectImage::RefreshAfterDeviceChange(nullptr, nullptr);
        FBrowserSetup->RefreshFolderTree();
        if (OnDevicesChanged) OnDevicesChanged();
    }
    if (!FViewerQueued.isEmpty() && FViewerPath.isEmpty()) {
        FViewerPath = FViewerQueued;
        FViewerQueued.clear();
        if (OnViewImage) OnViewImage(FViewerPath);
        FViewerPath.clear();
    }
}

void TOvMainForm::PollVolumes() {
    // The mount table is read as a file: asking each volume could hang on a dead network mount.
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    if (!FVolumesKey.isEmpty() && key != FVolumesKey) FDeviceCountdown = 2;
    FVolumesKey = key;
}

bool TOvMainForm::TimerParamsTick() {
    if (FClosing || !IsUserActive()) return false;
    if (SaveSettings && !SaveSettings()) qWarning("The settings could not be saved");
    ++FSettingsSaves;
    return true;
}

void TOvMainForm::TimerResortBrowserTick() {
    if (FClosing) return;
    if (FDrag.InProgress) {
        FTimerResortBrowser->start();
        return;
    }
    FTimelineAccess->Resort();
    FDrag.LastAlignedPath.clear();
    const int focused = FTimeline->Model().FirstSelected();
    if (focused >= 0) {
        const int file = FSync.FileIndexOf(FTimeline->Model().Data(focused)->FullPath);
        if (file >= 0) {
            FSourceList->SelectInTree(FSync.FilesSelected[size_t(file)].Id);
            ShowFileInPanel(file);
        }
    }
    SetTimelineHeader(FTimelineTexts.value(3));
}

// ---- Busy, status, wait panel ----

void TOvMainForm::SuspendShortcuts() {
    FMenus->SuspendShortcuts();
}

void TOvMainForm::RestoreShortcuts() {
    FMenus->RestoreShortcuts();
}

bool TOvMainForm::ShortcutsSuspended() const {
    return FMenus->ShortcutsSuspended();
}

bool TOvMainForm::UpdateShortcutsForFocus(int editFocus) {
    return FMenus->UpdateShortcutsForFocus(editFocus);
}

void TOvMainForm::SetBusy(bool on) {
    FBusy.SetBusy(on);
}

void TOvMainForm::ResetBusy() {
    FBusy.ResetBusy();
}

QString TOvMainForm::ReadyText() const {
    return GetLanguageTextCap("ALS_READY");
}

void TOvMainForm::SetStatusText(const QString& text) {
    const QString t = StatusLineText(text, ReadyText(), GetLanguageTextCap("ALS_WAIT"), IsBusy());
    if (FStatusText->text() != t) FStatusText->setText(t);
}

QString TOvMainForm::StatusText() const {
    return FStatusText->text();
}

void TOvMainForm::ShowWaitPanel(bool withCancel) {
    FCancelMark = false;
    FCancelShown = withCancel;
    FCancelButton->setEnabled(true);
    if (!FWaitPanel->isVisible() && !FDrag.InProgress) {
        DimTimelineItems(true, false, QString());
        // Let the dimming show before the work starts; input waits for the loop's own pumping.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    FWaitText->setAlignment(withCancel ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    SetWaitText(FWaitText->toolTip());
    FWaitPanel->show();
    LayoutCentre();
    FWaitPanel->repaint();
}

bool TOvMainForm::HideWaitPanel() {
    if (!FWaitPanel->isVisible()) return false;
    FWaitPanel->hide();
    if (!FDrag.InProgress) DimTimelineItems(false, false, QString());
    return true;
}

void TOvMainForm::SetWaitText(const QString& text) {
    const QString t = WaitPanelText(text, FCancelShown);
    if (FWaitText->text() != t) FWaitText->setText(t);
}

bool TOvMainForm::WaitPanelVisible() const {
    return FWaitPanel->isVisible();
}

std::unique_ptr<TInputGate> TOvMainForm::BeginCancellableWork() {
    auto gate = std::make_unique<TInputGate>(this, FCancelButton);
    FCancelMark = false;
    FWaitPolled.invalidate();
    return gate;
}

bool TOvMainForm::PollCancel() {
    if (FWaitPanel->isVisible() && (!FWaitPolled.isValid() || FWaitPolled.elapsed() >= WaitPollMs)) {
        QCoreApplication::processEvents();
        FWaitPolled.start();
    }
    return FCancelMark;
}

QList<QWidget*> TOvMainForm::CommandWidgets() const {
    return {FTimeline, FBrowser, FileTree(), FLayerRight};
}

void TOvMainForm::SetProgress(int position, int maximum) {
    if (FProgressIndicator->maximum() != maximum) FProgressIndicator->setMaximum(maximum);
    if (FProgressIndicator->position() != position) FProgressIndicator->setPosition(position);
    // The drawn length may stay while the value reaches the end: the caption and visibility follow anyway.
    ProgressIndicatorChange();
}

// ---- Time line ----

void TOvMainForm::SetTimelineHeader(const QString& text) {
    const QString t = HeaderCaption(text);
    if (FHeader->text() != t) FHeader->setText(t);
}

QString TOvMainForm::TimelineHeader() const {
    return FHeader->text();
}

void TOvMainForm::UpdateTimelineCaption(bool show) {
    if (show) {
        QFont f = FEmptyCaption->font();
        f.setPointSize(20);
        FEmptyCaption->setFont(f);
        FEmptyCaption->show();
        FEmptyCaption->raise();
        LayoutCentre();
    } else if (FEmptyCaption->isVisible()) {
        FEmptyCaption->hide();
        FPanelCenter->update();
    }
}

bool TOvMainForm::EmptyCaptionVisible() const {
    return !FEmptyCaption->isHidden();
}

void TOvMainForm::DimTimelineItems(bool dim, bool onlyInView, const QString& folder) {
    if (!FTimeline) return;
    TStripModel& m = FTimeline->Model();
    const QRect view = FTimeline->viewport()->rect();
    for (int i = 0; i < m.Count(); ++i) {
        TStripItem& item = m.Item(i);
        TStripItemDataObj& d = *item.Data;
        if (!dim) {
            if (d.Opacity != 255) {
                d.SetOpacity(255);
                item.Caption = d.Caption;
            }
            continue;
        }
        if (!folder.isEmpty() && !SamePath(AlignFolderOf(d.FullPath), folder)) continue;
        if (onlyInView && !FTimeline->ItemRect(i).intersects(view)) continue;
        if (d.Opacity != 50) {
            d.SetOpacity(50);
            if (item.Caption == d.Caption) item.Caption.clear();
        }
    }
    FTimeline->viewport()->update();
}

void TOvMainForm::ForgetPickedImages() {
    PickedImagePath.clear();
    SourceImagePath.clear();
}

void TOvMainForm::TimelineResortAfter() {
    FRegrouping = true;
    const QString selected =
        RegroupTimelineByDay(FTimeline->Model(), QLocale::system(), GetLanguageTextCap("ALS_UNKNOWN"));
    FRegrouping = false;
    const QString target = selected.isEmpty() ? FDrag.LastAlignedPath : selected;
    if (target.isEmpty()) return;
    const bool scrollOnly = selected.isEmpty();
    QTimer::singleShot(0, this, [this, target, scrollOnly] {
        if (FTimeline && QFileInfo::exists(target)) FTimeline->SelectFile(target, scrollOnly);
    });
}

void TOvMainForm::TimelineItemClick(int index, Qt::MouseButton button) {
    if (FClosing || index < 0 || index >= FTimeline->Model().Count()) return;
    const QString path = FTimeline->Model().Data(index)->FullPath;
    if (button == Qt::LeftButton) {
        const int file = FSync.FileIndexOf(path);
        FPendingSelectionId = file >= 0 ? FSync.FilesSelected[size_t(file)].Id : QString();
        FTimerNewSelection->start();
    } else if (button == Qt::RightButton) {
        PickedImagePath = path;
        if (!IsBusy() && QFileInfo::exists(path)) FTimelineMenu->popup(QCursor::pos() + QPoint(8, 8));
    }
}

void TOvMainForm::TimelineMouseDown(int index, Qt::MouseButton button) {
    if (FClosing || button != Qt::MiddleButton || index < 0 || index >= FTimeline->Model().Count()) return;
    TStripModel& m = FTimeline->Model();
    if (m.Data(index)->IsFolder) return;
    m.SetItemChecked(index, !m.Item(index).Checked);
    if (QApplication::activeModalWidget()) return;
    const QString path = m.Data(index)->FullPath;
    if (!FViewerPath.isEmpty()) {
        FViewerQueued = path; // the housekeeping tick opens it when the viewer is free
        return;
    }
    FViewerPath = path;
    if (OnViewImage) OnViewImage(path);
    FViewerPath.clear();
}

void TOvMainForm::TimelineItemHotTrack(int index) {
    if (FClosing) return;
    if (index < 0 || index >= FTimeline->Model().Count()) {
        SetTimelineHeader(FTimelineTexts.value(FTimeline->GetFileCount() > 0 ? 3 : 2));
        return;
    }
    const TStripItemDataObj& d = *FTimeline->Model().Data(index);
    SetTimelineHeader(HotTrackText(d.FullPath, d.DateTime, QLocale::system()));
}

void TOvMainForm::menuAddClick() {
    FCommands.menuAddClick([this](QStringList& files) {
        return AskForFiles(QString(), QStringLiteral("COS_ADD_IMAGES_TT"), files, dpAddImages);
    });
}

void TOvMainForm::ShowTimelineHeader(bool hasFiles) {
    SetTimelineHeader(FTimelineTexts.value(hasFiles ? 3 : 2));
}

void TOvMainForm::ResortBrowserSoon() {
    FTimerResortBrowser->start();
}

bool TOvMainForm::BrowserShown() const {
    return !FPanelLeft->isHidden();
}

void TOvMainForm::ShowFileInPanel(int fileIndex) {
    if (fileIndex < 0 || fileIndex >= int(FSync.FilesSelected.size())) return;
    FSync.CurrentFileIndex = fileIndex;
    FSync.CurrentFolderIndex = -1;
    if (OnShowCurrentFile)
        OnShowCurrentFile(fileIndex);
    else
        FillRightPanel();
}

void TOvMainForm::WireRightPanel() {
    FRightPanel = new TRightPanel(FSync, FItemInfoHost);
    // The panel takes the width the splitter gives it; it must not push the centre narrower.
    FRightPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FItemInfoHost->layout()->addWidget(FRightPanel);
    CreateInfoPanel(*FRightPanel, this);
    FRightPanel->SelectedTreeId = [this] { return FSourceList->SelectedId(); };
    FRightPanel->EditAllowed = [this] { return sbEditDateTimeClick(); };
    OnFillRightPanel = [this] { FRightPanel->UpdateRightPanel(); };
    OnShowCurrentFile = [this](int fileIndex) {
        if (fileIndex >= 0 && fileIndex < int(FSync.FilesSelected.size()))
            FRightPanel->UpdateRightPanel(FSync.FilesSelected[size_t(fileIndex)].Id);
    };
    SetLockDatetimeChecked = [this](bool checked) { FRightPanel->SetLockDatetimeChecked(checked); };
    connect(FRightPanel, &TRightPanel::applyTimeShift, this,
            [this](double folderShift, double fileNewTime) { OnApplyTimeShift(folderShift, fileNewTime); });
    connect(FRightPanel, &TRightPanel::autoAlignClicked, this, [this] { sbAutoAlignClick(); });
    connect(FRightPanel, &TRightPanel::lockDatetimeClicked, this,
            [this](bool checked) { cbLockDatetimeClick(checked); });
    connect(FRightPanel, &TRightPanel::folderAliasChanged, this,
            [this](int folder) { FSourceList->StartFolderAliasTimer(folder); });
    connect(FRightPanel, &TRightPanel::flushFolderAlias, this, [this] { FSourceList->FlushFolderAlias(); });
    connect(FRightPanel, &TRightPanel::panelUpdateBegin, this, [this] { BeginPanelUpdate(FPanelRight); });
    connect(FRightPanel, &TRightPanel::panelUpdateEnd, this, [this] { EndPanelUpdate(); });
    connect(FRightPanel, &TRightPanel::selectOnTimeline, this, [this](const QString& path) {
        if (FTimeline && !path.isEmpty()) FTimeline->SelectFile(path, false);
    });
}

void TOvMainForm::BuildSourceTree() {
    FSourceList->BuildSourceTree();
}

void TOvMainForm::FillRightPanel() {
    if (OnFillRightPanel) OnFillRightPanel();
}

// ---- Input, hand-over, closing ----

bool TOvMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && !FClosing && watched->isWidgetType() &&
        static_cast<QWheelEvent*>(event)->buttons() == Qt::NoButton &&
        QGuiApplication::applicationState() == Qt::ApplicationActive && !QApplication::activeModalWidget()) {
        // The control under the pointer takes the keyboard too, so keys follow the wheel.
        QWidget* target = WheelFocusTarget(static_cast<QWidget*>(watched));
        if (target && target->window() == this && !target->hasFocus()) target->setFocus(Qt::MouseFocusReason);
    }
    if (FTimeline && watched == FTimeline->viewport()) {
        if (FDrop.TimelineDragEvent(event)) return true;
        return QMainWindow::eventFilter(watched, event);
    }
    if (FBrowserOps) FBrowserOps->BrowserEvent(watched, event);
    if (watched == FPanelCenter && event->type() == QEvent::Resize) {
        LayoutCentre();
    } else if (watched == FSplitterMain && event->type() == QEvent::Resize) {
        ApplySidePanelLimits();
    } else if (event->type() == QEvent::MouseMove && !FClosing && FStarted &&
               QGuiApplication::applicationState() == Qt::ApplicationActive) {
        // A strip or the tree keeps the keyboard only while the pointer is over it.
        QWidget* focus = QApplication::focusWidget();
        for (QWidget* w : {static_cast<QWidget*>(FBrowser), static_cast<QWidget*>(FTimeline), FTreeHost}) {
            if (!w || !focus || (focus != w && !w->isAncestorOf(focus))) continue;
            if (!w->isVisible() || !w->rect().contains(w->mapFromGlobal(QCursor::pos())))
                FPanelCenter->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QWidget* TOvMainForm::WheelFocusTarget(QWidget* under) {
    for (QWidget* w = under; w; w = w->parentWidget()) {
        if (w->isWindow()) break;
        const bool control = qobject_cast<QScrollBar*>(w) || qobject_cast<TStripView*>(w) ||
                             qobject_cast<QTreeView*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             qobject_cast<TSlideBar*>(w);
        if (!control) continue;
        // A strip's or tree's own scroll bar gives the focus to the strip or tree.
        if (qobject_cast<QScrollBar*>(w))
            for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
                if (qobject_cast<TStripView*>(p) || qobject_cast<QTreeView*>(p))
                    return p->isEnabled() && p->focusPolicy() != Qt::NoFocus ? p : nullptr;
        return w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus ? w : nullptr;
    }
    return nullptr;
}

TfrmInfoMessage* TOvMainForm::ShowNotice(const QString& captionKey, const QString& textKey, int seconds,
                                         int iconKind) {
    return ShowNoticeText(captionKey, GetLanguageText(textKey).trimmed(), seconds, iconKind);
}

TfrmInfoMessage* TOvMainForm::ShowAlignmentNotice() {
    const TAutoAlignNotice notice = AutoAlignNotice(FSync.AlignResults, FSync.FoldersSelected);
    if (notice.Text.isEmpty()) return nullptr;
    return ShowNoticeText(QStringLiteral("ALS_AUTO_ALIGN"), notice.Text, notice.Seconds, notice.IconKind);
}

TfrmInfoMessage* TOvMainForm::ShowNoticeText(const QString& captionKey, const QString& text, int seconds,
                                             int iconKind) {
    if (FClosing || QGuiApplication::applicationState() != Qt::ApplicationActive) return nullptr;
    const int slot = FindFreeInfoMessageSlot();
    if (slot < 0) return nullptr;
    auto* notice = new TfrmInfoMessage(this);
    SetInfoMessageSlot(slot, notice);
    if (iconKind == 1 || iconKind == 2)
        SetInfoMessageIcon(notice, DialogTypeIcon(iconKind == 1 ? mtWarning : mtError).pixmap(48, 48));
    SetInfoMessageCloseDelay(notice, seconds * 1000);
    SetInfoMessageAlpha(notice, 220);
    const QPoint corner =
        FPanelCenter->mapToGlobal(QPoint(FPanelCenter->width() - 1, FPanelCenter->height() - 1)) -
        QPoint(20, 20);
    ShowInfoMessage(notice, GetLanguageText(captionKey).trimmed(), text, 5, corner.x(), corner.y());
    return notice;
}

void TOvMainForm::CloseNoticesWhenInactive() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && !FFirstImage.HasRun()) return;
    FindFreeInfoMessageSlot();
}

void TOvMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    CloseNoticesWhenInactive();
}

void TOvMainForm::ApplicationActivated() {
    if (!FStarted || FClosing || QApplication::activeModalWidget()) return;
    activateWindow();
}

void TOvMainForm::LoadToolbarLayout() {
    std::vector<TToolbarCurrent> current;
    const QList<QToolBar*> bars = findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (QToolBar* bar : bars)
        if (toolBarArea(bar) == Qt::TopToolBarArea)
            current.push_back({bar->objectName(), bar->y(), bar->x()});
    const TToolbarLayout layout = ToolbarLayoutFromIni(current, [](const QString& key, int def) {
        return readIniEntryInteger(key, def, QStringLiteral("ToolBar"));
    });
    // Re-add the placed bars row by row: a new stored top starts a new row.
    int rowTop = 0;
    bool first = true;
    for (const TToolbarPlace& place : layout.Bars) {
        QToolBar* bar = findChild<QToolBar*>(place.Name, Qt::FindDirectChildrenOnly);
        if (!bar) continue;
        removeToolBar(bar);
        if (!first && place.Top != rowTop) addToolBarBreak(Qt::TopToolBarArea);
        addToolBar(Qt::TopToolBarArea, bar);
        bar->setFloatable(false);
        bar->show();
        rowTop = place.Top;
        first = false;
    }
    for (const QString& name : layout.Hidden)
        if (QToolBar* hidden = findChild<QToolBar*>(name)) hidden->hide();
}

void TOvMainForm::FitLayoutToFont() {
    const QFontMetrics fm(font());
    // The buttons beside the menu bar grow to at least 40 px, or to the menu bar's height; square buttons
    // stay square. The save button fits its caption.
    const auto* menuBar = findChild<QToolBar*>(QStringLiteral("AdvToolBar1"));
    if (auto* bar = findChild<QToolBar*>(QStringLiteral("AdvToolBar2"))) {
        const QWidget* add = bar->widgetForAction(findChild<QAction*>(QStringLiteral("tbOpenFolder")));
        const int grow =
            ToolbarButtonGrowth(add ? add->sizeHint().height() : 0,
                                menuBar ? menuBar->sizeHint().height() : 0, bar->sizeHint().height());
        for (QAction* a : bar->actions()) {
            QWidget* button = bar->widgetForAction(a);
            if (!button) continue;
            const QSize hint = button->sizeHint();
            button->setMinimumHeight(hint.height() + grow);
            if (hint.width() == SquareToolButtonWidth) button->setMinimumWidth(hint.width() + grow);
            if (a->objectName() == QLatin1String("tbSave"))
                button->setMinimumWidth(fm.horizontalAdvance(a->text()) + 36);
        }
    }
    // The header rows: the font's height plus 12.
    const auto* leftHeader = findChild<QWidget*>(QStringLiteral("panelLeftHeader"));
    const int header = HeaderRowHeight(fm.height(), leftHeader ? leftHeader->height() : 0);
    FHeader->setMinimumHeight(header);
    statusBar()->setMinimumHeight(header);
    for (const char* name : {"panelLeftHeader", "panelRightHeader", "panelSrcListHeader"})
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(name))) w->setMinimumHeight(header);
    // The unit captions of the shift editor keep a little room after their text.
    if (auto* units = findChild<QWidget*>(QStringLiteral("panelTSEdit")))
        for (QLabel* unit : units->findChildren<QLabel*>())
            if (unit->buddy())
                unit->setMinimumWidth(unit->fontMetrics().horizontalAdvance(unit->text()) + 11);
}

void TOvMainForm::HandleSecondInstance() {
    // Closed, the window has freed its strips; it must not come back.
    if (!FStarted || FClosing) return;
    // Un-minimise but keep a maximised or full-screen state.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool TOvMainForm::UpdateMonitorProfile(int mode) {
    int32_t profileMode = Settings.MonitorProfileMode;
    const QString value = GetMonitorProfileValue(profileMode, 1, Settings.UserMonitorProfile);
    QString path;
    if (value.compare(QLatin1String("srgb"), Qt::CaseInsensitive) == 0) {
        path = SrgbProfilePath;
    } else if (value.isEmpty() || value.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0 ||
               !SafeFileExists(value)) {
        // The profile of the screen that holds the window's centre.
        const QList<QScreen*> screens = QGuiApplication::screens();
        int display = -1;
        for (int i = 0; i < screens.size() && display < 0; ++i)
            if (screens[i]->geometry().contains(geometry().center())) display = i;
        if (display < 0) return false;
        path = GetMonitorIccProfile(display);
        if (path.isEmpty()) path = SrgbProfilePath;
    } else {
        path = value;
    }
    if (mode != 0 || path.isEmpty()) return false;
    // The strips' thumbnails are stored as sRGB and shown converted for this monitor.
    for (TStripView* strip : {FBrowser, FTimeline})
        if (strip) strip->SetColorProfiles(path, SrgbProfilePath, path);
    if (path.compare(MonitorProfilePath, Qt::CaseInsensitive) == 0) return false;
    MonitorProfilePath = path;
    QLIW_SetMonitorColorProfileName(path);
    QLIW_InvalidateBySession(TemplateSession);
    for (ImageSession* session : ImageSessions)
        QLIW_InvalidateBySession(session);
    for (TStripView* strip : {FBrowser, FTimeline})
        if (strip) strip->viewport()->update();
    return true;
}

void TOvMainForm::RestartAfterLanguageChange() {
    // Other main windows of this process close first; the new copy starts only when this one has ended.
    const TBusyGuard busy(FBusy);
    QList<QPointer<TOvMainForm>> others;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<TOvMainForm*>(w); other && other != this && other->isVisible()) {
            others << other;
            other->close();
        }
    QElapsedTimer clock;
    clock.start();
    auto open = [&] {
        return std::any_of(others.begin(), others.end(),
                           [](const QPointer<TOvMainForm>& o) { return o && o->isVisible(); });
    };
    while (open() && clock.elapsed() < RestartWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    FRestart = true;
}

void TOvMainForm::StoreBounds() {
    Settings.MainMaximized = isMaximized() ? 1 : 0;
    const QRect r = (isMinimized() || isMaximized()) ? FNormalBounds : geometry();
    Settings.MainLeft = r.left();
    Settings.MainTop = r.top();
    Settings.MainWidth = r.width();
    Settings.MainHeight = r.height();
}

void TOvMainForm::DefaultCloseSteps() {
    CloseSteps.StoreBounds = [this] { StoreBounds(); };
    CloseSteps.StopStripThreads = [this] {
        FBrowserSetup->FreeFolderTree();
        // The strips' destructors stop and join their workers.
        FTimelineAccess.reset();
        // The pointers are cleared first: events sent while a strip is torn down reach this window's
        // filters, which must not call into the half-destroyed strip.
        delete std::exchange(FTimeline, nullptr);
        TBrowserSetup::FreeImageBrowser(FBrowser);
    };
    CloseSteps.FreeSessions = [] { FreeImageSessions(); };
    CloseSteps.WriteSettings = [] {
        if (!SaveSettingsRecord()) qWarning("The settings could not be saved at close");
    };
    CloseSteps.EmptyCaches = [] { CleanCacheFolders(); };
    CloseSteps.DeleteStartFolder = [this] {
        if (FindParam(QString::fromLatin1(ParamDeleteFolder)) <= 0 || !QFileInfo(StartFolder).isDir()) return;
        QStringList mounts;
        for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
            mounts << v.rootPath();
        if (MayDeleteStartFolder(StartFolder, QDir::homePath(), PicturesPath, mounts))
            DeleteToRecycleBin(StartFolder, this);
        else
            qWarning("The start folder is not removed: it is a protected folder");
    };
    CloseSteps.MarkNormalClose = [] { writeIniEntryInteger(QStringLiteral("UbNormalClose"), 0); };
}

void TOvMainForm::CloseWhenIdle() {
    if (!FCloseWhenIdle || IsBusy()) return;
    // A dialog still open belongs to code that goes on with the strips once it is answered (a question
    // asked in the middle of a job, the box after it): the close waits until it is gone.
    if (QApplication::activeModalWidget()) {
        if (!FCloseRetryArmed) {
            FCloseRetryArmed = true;
            QTimer::singleShot(100, this, [this] {
                FCloseRetryArmed = false;
                CloseWhenIdle();
            });
        }
        return;
    }
    close();
}

void TOvMainForm::closeEvent(QCloseEvent* event) {
    if (FClosed) {
        event->accept();
        return;
    }
    // A running job holds pointers into what closing frees: it is asked to stop, and the window closes
    // once it has.
    if (IsBusy()) {
        FCancelMark = true;
        FCloseWhenIdle = true;
        event->ignore();
        return;
    }
    // Aligned cameras not saved would be lost: the user is asked, unless the session is ending.
    if (!FSessionEnding && !qApp->isSavingSession() && ShiftsUnsaved(FSync.FoldersSelected, SavedShifts) &&
        MessageDialog("ALS_QUIT_UNSAVED_SHIFTS", "ALS_EXIT", mtQuestion, 3, 2) != mrYes) {
        FRestart = false; // a restart asked for stays for the next start: the language is stored already
        // A close that waited for a job is declined too: the end of the next job does not ask again.
        FCloseWhenIdle = false;
        event->ignore();
        return;
    }
    FClosing = true;
    for (QTimer* t : {FTimerCursor, FTimerParams, FTimerCounter, FTimerFirstImage, FTimerResortBrowser,
                      FTimerNewSelection, FTimerItemInfo, FSourceList->AliasTimer()})
        t->stop();
    qApp->removeEventFilter(this);
    UserIdleLimit = 0;
    RunCloseSteps(CloseSteps);
    FClosed = true;
    event->accept();
}

// ---- Recent folders, panel updates ----

void TOvMainForm::f1Click(int number) {
    if (IsBusy() || number < 1 || number > RecentFolderCount) return;
    const QString folder = RecentFolders[size_t(number - 1)];
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        OpenRecentFolder(folder);
        return;
    }
    DeleteRecentFolder(number - 1);
    UpdateRecentFoldersMenu(this);
    MessageDialog("ALS_ERR_NO_SRC", QString(), mtError, 1, 1);
}

void TOvMainForm::OpenRecentFolder(const QString& folder) {
    if (!QFileInfo(folder).isDir() || !FBrowser) return;
    if (FFirstImage.HasRun() && FPanelLeft->isHidden()) {
        // Opening the panel lists the folder.
        CurrentBrowserFolder = IncludeTrailingSlash(folder);
        FBrowserSetup->SyncTreeToFolder(CurrentBrowserFolder);
        tsbLeftSignClick(true);
        return;
    }
    FBrowser->LoadFolder(IncludeTrailingSlash(folder));
}

void TOvMainForm::BeginPanelUpdate(QWidget* panel) {
    if (FPanelUpdateCount++ == 0 && FReady && panel) {
        FPanelUpdated = panel;
        panel->setUpdatesEnabled(false);
    }
    FBusy.PanelUpdatePending = true;
}

void TOvMainForm::EndPanelUpdate() {
    if (FPanelUpdateCount == 0) return;
    if (--FPanelUpdateCount > 0) return;
    FBusy.PanelUpdatePending = false;
    if (FPanelUpdated) {
        FPanelUpdated->setUpdatesEnabled(true);
        FPanelUpdated->update();
        if (FPanelUpdated == FPanelCenter || FPanelUpdated == centralWidget()) {
            if (FBrowser) FBrowser->viewport()->update();
            if (FTimeline) FTimeline->viewport()->update();
        }
    }
    FPanelUpdated = nullptr;
}

int RunMainWindow(TSingleInstance& instance) {
    TOvMainForm form;
    WriteStartLog(QStringLiteral("create MainForm... done"));
    form.InitMainForm();
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, &form, &TOvMainForm::HandleSecondInstance);
    // An exception that reaches the application leaves one level of the window's busy state.
    SetLeaveBusyHandler([&form] { form.SetBusy(false); });
    form.show();
    const int result = QApplication::exec();
    SetLeaveBusyHandler(nullptr);
    return result;
}
