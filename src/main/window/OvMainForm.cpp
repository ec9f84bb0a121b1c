// The main window itself: it makes the capabilities (the browser's folder and file operations, the time
// line's commands and drop, saving, the dialogs) and wires them to the widgets TMainLayout builds; its start
// and first activation, timers, busy state, status line, wait panel, notices, input filters and closing.
// The time line strip's own events are in TTimelineEvents.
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
#include "main/window/MainLayout.h"
#include "main/window/MainMenus.h"
#include "main/window/RightPanel.h"
#include "main/window/SidePanels.h"
#include "main/window/SourceList.h"
#include "main/window/SourceListButtons.h"
#include "main/window/TimelineEvents.h"
#include "main/window/ViewerSetup.h"
#include "main/window/WaitPanel.h"
#include "main/window/WindowNotices.h"
#include "platform/imaging/DisplayWindow.h"
#include "platform/shell/ShellPaths.h"
#include "platform/single_instance/SingleInstance.h"
#include "viewing/FormSelectImage.h"
#include "viewing/SelectFiles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

// Wires one window's widgets, timers and helper objects together, mostly by callbacks, so that a
// helper reaches the others by way of this window. The start comes in stages: the constructor
// creates and connects, InitMainForm fills in bounds, texts and the folder tree, FirstActivation
// sets up the strips and starts the timers, and a later first-image tick loads the start folder.
// The parts share FSync for the chosen files, FBusy for the busy state and FDrag for a running
// drag. Closing is refused while a job runs; after that closeEvent raises FClosing, stops the
// timers and runs the close steps, which free the strips. Slots and queued calls that may arrive
// late test FClosing for that reason.
TOvMainForm::TOvMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("OvMainForm");
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
    setMinimumSize(MinMainWidth, MinMainHeight);
    FSaveRun = std::make_unique<TSaveRun>(*this, FSync, SavedShifts);
    OnSave = [this] { FSaveRun->tbSaveClick(); };
    OnAddFilesCommand = [this] { menuAddClick(); };
    // The callback belongs to the class TFormSelectImage and not to this window, so it can still
    // be set when the window is gone. The QPointer is null by then and the call does nothing,
    // where a captured this would dangle.
    TFormSelectImage::OnBoundsChanged = [form = QPointer<TOvMainForm>(this)] {
        if (form) form->UpdateMonitorProfile(2);
    };

    // Qt keeps override cursors on a stack, so each call with true needs exactly one with false
    // after it. An extra true would leave the busy cursor on the whole application.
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
        // closeEvent sets this flag when it has to turn a close away. The close is queued and not
        // made here, so that the code that has just ended its busy state can return before the
        // strips it may still use are freed.
        if (FCloseWhenIdle) QTimer::singleShot(0, this, &TOvMainForm::CloseWhenIdle);
    };

    // The timer is created stopped and has the window as parent, so it goes with the window.
    // FirstActivation starts the parameter, counter and first-image timers. A single-shot timer is
    // started for each request, and starting it again before it fires puts the tick off.
    auto makeTimer = [this](int ms, bool singleShot) {
        auto* t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(singleShot);
        return t;
    };
    FTimerCursor = makeTimer(CursorTimerMs, false);
    // This interval is provisional: InitMainForm replaces it with one worked out from a random
    // number between 0 and 99, before FirstActivation starts the timer.
    FTimerParams = makeTimer(ParamsTimerIntervalMs(0), false);
    FTimerCounter = makeTimer(CounterTimerMs, false);
    // The 500 ms hold only until FirstActivation, which takes the interval from FFirstImage.
    FTimerFirstImage = makeTimer(500, false);
    FTimerResortBrowser = makeTimer(OneShotTimerMs, true);
    FTimerNewSelection = makeTimer(OneShotTimerMs, true);
    FTimerItemInfo = makeTimer(OneShotTimerMs, true);
    // FBusy decides when the cursor timer runs. A start is turned down once closing has begun,
    // because closeEvent has stopped the timers by then and nothing would stop this one again.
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
    // Carries out a time line selection that was held back for a moment. An empty id means that
    // nothing waits, "*" refreshes the panel as a whole, and another id is selected in the source
    // list and shown as a file. An id that leads to no valid file index is dropped by
    // ShowFileInPanel.
    connect(FTimerNewSelection, &QTimer::timeout, this, [this] {
        const QString id = FClosing ? QString() : FTimelineEvents->TakePendingSelection();
        if (id.isEmpty()) return;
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

    SetUpMainTheme(this);
    // The order from here on follows what each object takes. BuildLayout makes FTreeHost and
    // FPanelLeft, which the browser setup is given, and the operations are given the setup.
    // BuildMenus calls FTimelineEvents, so that object must exist before it, and ConnectKeyItems
    // looks its items up in FMenus, so it comes after BuildMenus.
    BuildLayout();
    FTimelineEvents = std::make_unique<TTimelineEvents>(*this, FTimelineTexts, FTimerNewSelection);
    FBrowserSetup = new TBrowserSetup(*this, FTreeHost, FPanelLeft, this);
    FBrowserOps = new TBrowserOperations(*this, *FBrowserSetup, FChoosers, FSync, this);
    FBrowserOps->OnSourceFilesChanged = [this](int left, int followed) {
        FCommands.SourceFilesChanged(left, followed);
    };
    // The picture opens in a later turn of the event loop, and FClosing is tested there because
    // the window may have closed in between. A view still queued by the time line is forgotten
    // first, or TimerCounterTick would open that one as well.
    FBrowserOps->OnViewFile = [this](const QString& path) {
        FTimelineEvents->ForgetQueuedView();
        QTimer::singleShot(0, this, [this, path] {
            if (OnViewImage && !FClosing) OnViewImage(path);
        });
    };
    WireRightPanel();
    BuildMenus();
    FBrowserOps->BuildBrowserMenu();
    FBrowserOps->ConnectKeyItems([this](const QString& name) { return FMenus->Item(name); });
    FBrowserOps->ConnectBrowser();
    // A folder whose pictures the browser does not list would look empty or thinner than it is: it says so.
    connect(&FBrowser->Model(), &TStripModel::FolderLoaded, this,
            [this] { FCommands.BrowserFolderListed(); });
    FBrowser->viewport()->installEventFilter(this);
    FBrowser->installEventFilter(this);
    FTimelineEvents->SetUp();
    FTimelineAccess = std::make_unique<TStripTimeline>(FTimeline->Model());
    ConnectTimeline();
    SetUpImageViewer(*this);
    SetUpImageInfo(*this);
    DefaultCloseSteps();
    SaveSettings = [] { return SaveSettingsRecord(); };
    // The process is started detached so that it outlives this one. With process id 4711 the new
    // copy gets the arguments -wait_pid 4711.
    StartNewCopy = [] {
        return QProcess::startDetached(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("-wait_pid"), QString::number(QCoreApplication::applicationPid())});
    };
    SetLeaveBusyHandler([this] { SetBusy(false); });
}

TOvMainForm::~TOvMainForm() {
    // The handler is kept outside the window and captures it, so it is cleared before anything of
    // the window goes.
    SetLeaveBusyHandler(nullptr);
    // The capabilities go while the window they ask is whole: their connections and callbacks go with them.
    delete std::exchange(FBrowserOps, nullptr);
    // The setup goes after the operations, which were given a reference to it. The exchange clears
    // the member before the delete, so code reached by an event during the delete, such as
    // ReadyText, finds null and not a half-destroyed object.
    delete std::exchange(FBrowserSetup, nullptr);
    // After a normal close FTimeline is already null. A window destroyed without a close still has
    // its strip, which as a child widget outlives this destructor's body, so its signals are cut
    // off from the window here.
    if (FTimeline) FTimeline->Model().disconnect(this);
    // A restart starts a new copy that waits for this process to end before it takes over.
    FreeInfoMessages();
    if (FRestart && StartNewCopy) StartNewCopy();
}

// ---- Layout ----

void TOvMainForm::BuildLayout() {
    const TMainLayout layout(*this, [this](QWidget* container, QVBoxLayout* column) {
        // FMenus does not exist until BuildMenus has run, so the header gets a function that reads
        // the member when it is needed. The pointer itself would be passed on as null.
        FSourceListHeader = new TSourceListHeader(container, *this, FCommands, [this] { return FMenus; });
        column->addWidget(FSourceListHeader);
        FSourceList = new TSourceList(container, *this, *this, FSync);
        column->addWidget(FSourceList->Tree(), 1);
    });
    // The layout object is local to this method. The window keeps the pointers to the widgets, and
    // the rest of the class works with these members and not with the layout.
    FSplitterMain = layout.SplitterMain;
    FSplitterLeft = layout.SplitterLeft;
    FSplitterRight = layout.SplitterRight;
    FLayerLeft = layout.LayerLeft;
    FLayerRight = layout.LayerRight;
    FPanelLeft = layout.PanelLeft;
    FPanelCenter = layout.PanelCenter;
    FPanelRight = layout.PanelRight;
    FTabLeft = layout.TabLeft;
    FTabRight = layout.TabRight;
    FLeftHeader = layout.LeftHeader;
    FRightHeader = layout.RightHeader;
    FTreeHost = layout.TreeHost;
    FItemInfoHost = layout.ItemInfoHost;
    FInfoHost = layout.InfoHost;
    FBrowser = layout.Browser;
    FTimeline = layout.Timeline;
    FHeader = layout.Header;
    FEmptyCaption = layout.EmptyCaption;
    FWaitPanel = layout.WaitPanel;
    FStatusText = layout.StatusText;
    FSlider = layout.Slider;
    FProgressIndicator = layout.ProgressIndicator;

    connect(FTabLeft, &QToolButton::clicked, this, [this] { tsbLeftSignClick(true); });
    connect(FTabRight, &QToolButton::clicked, this, [this] { tsbRightSignClick(true); });
    // Both filters lead to eventFilter: a resize of the centre panel places the caption and the
    // wait panel anew, and a resize of the main splitter applies the side panel limits.
    FPanelCenter->installEventFilter(this);
    FSplitterMain->installEventFilter(this);
    FSlider->OnChange = [this](TSlideBar*) { Slider1Change(); };
    FProgressIndicator->OnChange = [this](TQProgressBar*) { ProgressIndicatorChange(); };
}

// The hint follows each change, but the cells and the stored size change only when the value
// differs from the present cell width, and not at all once closing has freed the strip. At 160 the
// cells become 160 by 160 and Settings.ThumbSize becomes 160, which FirstActivation reads at the
// next start.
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
    // The comparison has to come before setCaption, which makes the two captions equal. This
    // method runs from the bar's own OnChange and again from SetProgress, so the second run
    // usually finds the same caption and asks for no repaint.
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
    // Qt lists this action in the window's context menu for tool bars. With the action invisible
    // the user cannot switch the bar off there.
    bar->toggleViewAction()->setVisible(false);
    QAction* add = bar->addAction(GetLanguageTextCap("ALS_ADD_TO_TIMELINE"));
    add->setObjectName("tbOpenFolder");
    // Qt sends a status tip to the window as a StatusTip event, and event() writes it to the
    // status line.
    add->setStatusTip(GetLanguageTextCap("COS_ADD_IMAGES_TT"));
    connect(add, &QAction::triggered, this, &TOvMainForm::menuAddClick);
    QAction* save = bar->addAction(GetLanguageTextCap("ALS_SAVE"));
    save->setObjectName("tbSave");
    save->setStatusTip(GetLanguageTextCap("ALS_SAVE_TIMESHIFT_TT"));
    // OnSave is read at the click and not when the menu is built, so a callback set later is the
    // one that runs. While a job is busy the click is ignored.
    connect(save, &QAction::triggered, this, [this] {
        if (OnSave && !IsBusy()) OnSave();
    });

    FTimelineEvents->BuildMenu();
}

void TOvMainForm::ConnectTimeline() {
    // The text is built from the plain hint each time, so percentages do not pile up. With the
    // hint "Please wait", 40 gives "Please wait 40%" and 0 gives the hint alone.
    connect(&FTimeline->Model(), &TStripModel::ItemAdded, this, [this](const QString&, int percent) {
        const QString hint = FWaitPanel->WaitHint();
        SetWaitText(percent > 0 ? QStringLiteral("%1 %2%").arg(hint).arg(percent) : hint);
    });
    FTimelineEvents->Connect();
    FTimeline->OnItemPaintBefore = [this](QPainter& p, int index, const QRect& caption, QColor& color) {
        FDrop.PaintItemBand(p, index, caption, color);
    };
    FTimeline->OnItemThumbnailDraw = [this](QPainter& p, int index, const QRect& thumb) {
        FDrop.PaintItemMarks(p, index, thumb);
    };
    FTimeline->OnMakeDragData = [this](const QList<int>& items) { return FDrop.MakeDragData(items); };
}

// A hidden widget is skipped, so whoever shows the caption or the wait panel calls this
// afterwards, as UpdateTimelineCaption and ShowWaitPanel do.
void TOvMainForm::LayoutCentre() {
    if (FEmptyCaption->isVisible()) {
        // The caption keeps 20 pixels free on each side and is centred in the room below the
        // header. In a centre of 800 by 600 with a header of 30 and a text 100 high, the width is
        // 760 and the top is 30 + (600 - 30 - 100) / 2 = 265. A text higher than the room starts
        // right below the header, because the offset is not allowed below 0. A label that reports
        // no height for a width gives its size hint instead.
        const int w = FPanelCenter->width() - 40;
        const int h = FEmptyCaption->heightForWidth(w) > 0 ? FEmptyCaption->heightForWidth(w)
                                                           : FEmptyCaption->sizeHint().height();
        const int top = FHeader->height() + std::max(0, (FPanelCenter->height() - FHeader->height() - h) / 2);
        FEmptyCaption->setGeometry(20, top, w, h);
    }
    if (FWaitPanel->isVisible()) FWaitPanel->Place();
}

// ---- Start ----

void TOvMainForm::InitMainForm() {
    TStoredBounds stored{Settings.MainLeft, Settings.MainTop, Settings.MainWidth, Settings.MainHeight};
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::vector<QRect> monitors;
    for (const QScreen* s : QGuiApplication::screens())
        monitors.push_back(s->geometry());
    // Without any screen, an area of 1280 by 1024 stands in, so the bounds can still be worked
    // out.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // The bounds are recorded here by hand, because event() does not follow the geometry before
    // FReady is set.
    FNormalBounds = MainWindowStartBounds(stored, area, monitors);
    setGeometry(FNormalBounds);

    // This comes after setGeometry, since UpdateMonitorProfile goes by the centre of the window.
    UpdateMonitorProfile(0);
    LoadRecentFolders();
    UpdateRecentFoldersMenu(this);
    LoadToolbarLayout();
    ApplyHintSettings();
    FTimerParams->setInterval(ParamsTimerIntervalMs(int(QRandomGenerator::global()->bounded(100))));
    ApplyMainFormGlyphs(this);

    // The order of the keys counts, because the texts are used by index: 2 is the header of an
    // empty time line and 3 the header when it has files. A new key belongs at the end. The list
    // is cleared first so that a second run would not shift the indexes.
    FTimelineTexts.clear();
    for (const char* key : {"ALS_TARGET_IMG", "ALS_SYNC_ASSIGN_ERROR", "ALS_TIMELINE", "ALS_SYNC_ASSIGN_MSG",
                            "ALS_USED_AS_BASE", "ALS_USED_AS_BASE_TT"})
        FTimelineTexts << GetLanguageTextCap(QString::fromLatin1(key));
    FWaitPanel->SetTexts(GetLanguageTextCap("ALS_WAIT"), GetLanguageTextCap("hint_cancel"));
    FEmptyCaption->setText(GetLanguageTextCap("ALS_SYNC_EMPTY_MSG"));

    FSync.Clear(nullptr);
    FMenus->BuildShortcutTable();
    // The limit is derived from the counter timer's interval because idle time is counted in its
    // ticks: TimerCounterTick is what calls CountUserIdleTick.
    UserIdleLimit = UserIdleLimitFor(FTimerCounter->interval());
    InstallUserIdleFilter();
    // On the application object the filter sees the events of all objects in the main thread,
    // those of other windows and dialogs included. closeEvent removes it before the strips are
    // freed.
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
            // An empty tip, which Qt sends when the pointer leaves an item, lets SetStatusText put
            // the standing text back.
            QString tip = static_cast<QStatusTipEvent*>(event)->tip();
            // The pair of carriage return and line feed is replaced first, so that it becomes one
            // blank and not two.
            tip.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace('\n', ' ').replace('\r', ' ');
            SetStatusText(tip);
        }
        // The event ends here, even for a window that is not visible; passed on, QMainWindow would
        // also show the tip in a status bar of its own.
        return true;
    }
    if (event->type() == QEvent::WindowActivate && !FStarted) FirstActivation();
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Move ||
        event->type() == QEvent::Resize) {
        // FNormalBounds holds the last bounds of the window in its normal state. StoreBounds saves
        // them when the window is closed maximised or minimised, so the next start does not take
        // the size of a whole screen for the normal one.
        if (FReady && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            FNormalBounds = geometry();
        // Per-monitor profiles follow the window to another screen.
        if (FReady && event->type() == QEvent::Move && Settings.MonitorProfileMode == 1)
            UpdateMonitorProfile(0);
    }
    return QMainWindow::event(event);
}

// The first show and the first activation both lead here, and FStarted turns later calls away.
// FReady is set only near the end, so the resizing done by this set-up does not change the
// recorded normal bounds.
void TOvMainForm::FirstActivation() {
    if (FStarted || FClosing) return;
    if (Settings.MainMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    FitLayoutToFont();
    FStarted = true;
    SetTimelineHeader(FTimelineTexts.value(2));
    // A missing entry counts as 1, so AskAutoAlign is on until a 0 is stored.
    FSync.AskAutoAlign = readIniEntryInteger(QStringLiteral("Ask_auto_align"), 1) != 0;
    UseSystemDialogs = Settings.UseOwnDialogs == 0;

    StartFolder = StartFolderFrom(RecentFolders, QString());
    if (StartFolder.isEmpty()) StartFolder = GetPicturesFolder();

    // A failure in here must not stop the start: it is logged, the rest of the block is left out,
    // and the timers and FReady below still follow.
    try {
        // Both strips keep their thumbnails in the catalogue the start checked (or, when it cannot be used,
        // in one of this session); without one nothing made would ever be shown.
        const QString catalogueFile = CatalogueFileForThumbnails();
        if (!catalogueFile.isEmpty()) FTimeline->SetDatabaseFile(catalogueFile);
        FBrowser->ThumbsPaused = FPanelLeft->isHidden();
        FBrowser->MaxLoaders = 1;
        FBrowserSetup->SetupMainImageBrowser();
        // A stored size of 0 or less counts as none and gives 200. The clamped value goes to both
        // the cells and the slider, so the two start out in agreement and Slider1Change has
        // nothing to correct.
        const int size = ClampThumbSize(Settings.ThumbSize > 0 ? Settings.ThumbSize : 200);
        FTimeline->SetCellSize(QSize(size, size));
        FSlider->HintUP = SliderHintUp;
        FSlider->HintDown = SliderHintDown;
        FSlider->HintReset = SliderHintReset;
        FSlider->SetMin(ThumbSizeMin);
        FSlider->SetMax(ThumbSizeMax);
        FSlider->SetPosition(size);
        FSlider->SetDivider(ThumbSizeDivider);
        // With the left panel shown the time line gets 2 loaders beside the browser's 1. With the
        // panel hidden the browser's thumbnails are paused and the time line gets 4.
        FTimeline->MaxLoaders = !FPanelLeft->isHidden() ? 2 : 4;
        FTimeline->CheckType = ectNone;
        FTimeline->SetWorkEnabled(true);
    } catch (...) {
        qWarning("Setting up the strips failed");
    }
    FTimerCounter->start();
    FTimerParams->start();
    FReady = true;
    // The ticker sets its own pace: TimerFirstImageTick reads IntervalMs again after each tick and
    // gives it to the timer.
    FFirstImage = TFirstImageTicker();
    FTimerFirstImage->setInterval(FFirstImage.IntervalMs);
    FTimerFirstImage->start();
}

void TOvMainForm::TimerFirstImageTick() {
    if (FClosing) return;
    bool again = true;
    // Tick gives two answers: its result says whether the late work of the start is due now, and
    // again says whether the timer goes on. The timer is dealt with before the work, because the
    // dialogs below run their own event loop, in which further ticks could arrive.
    const bool work = FFirstImage.Tick(IsUserActive(), again);
    FTimerFirstImage->setInterval(FFirstImage.IntervalMs);
    if (!again) FTimerFirstImage->stop();
    if (!work) return;
    ShowDeferredMessages();
    if (!StartFolder.isEmpty() && QFileInfo(StartFolder).isDir()) FBrowser->LoadFolder(StartFolder);
    if (TFrShellTree* tree = FolderTree()) tree->SetRepaintActive(true);
    // A restart asked for by now closes the window and skips the rest of the start. The new copy
    // is started by the destructor.
    if (FRestart) {
        close();
        return;
    }
    if (SettingsWereReset) {
        // The flag is cleared before the box opens, so the warning is not shown a second time.
        SettingsWereReset = false;
        MessageDialog("ALS_NEW_PARAMS_WARNING", "ALS_PREFERENCES", mtWarning, 1, 1);
    }
    if (FPanelLeft->isHidden() && OnAddFilesCommand) OnAddFilesCommand();
    // The window may have been closed while the add dialog was open (a session end, a restart): the strips
    // are gone then.
    if (FClosing) return;
    // The caption is put up only if the add dialog, where it was opened, has left the time line
    // empty.
    if (FTimeline->GetFileCount() == 0) UpdateTimelineCaption(true);
}

void TOvMainForm::TimerCounterTick() {
    // While the user is idle the whole tick is skipped, so volumes are not polled and a queued
    // view stays queued until there is input again.
    if (FClosing || !IsUserActive()) return;
    CountUserIdleTick();
    if (FStatusText->text().trimmed().isEmpty()) SetStatusText(QString());
    PollVolumes();
    // PollVolumes sets the countdown to 2 when the volumes have changed. This same tick takes it
    // to 1 and the next one to 0, so the trees are refreshed one interval after the change. A
    // further change in between sets it back to 2, and a series of mounts ends in one refresh.
    if (FDeviceCountdown > 0 && --FDeviceCountdown == 0) {
        // The select dialog's tree and browser first, while it is open, then the window's own.
        TFormSelectImage::RefreshAfterDeviceChange(nullptr, nullptr);
        FBrowserSetup->RefreshFolderTree();
        if (OnDevicesChanged) OnDevicesChanged();
    }
    FTimelineEvents->OpenQueuedView();
}

void TOvMainForm::PollVolumes() {
    // The mount table is read as a file: asking each volume could hang on a dead network mount.
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    // Where this file cannot be opened, volume changes go unnoticed and the key stays as it was.
    if (!f.open(QIODevice::ReadOnly)) return;
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
    // The hash serves only to compare the table with the one read before. At the first poll the
    // stored key is empty, so the table is just recorded and the volumes present at the start do
    // not count as a change.
    if (!FVolumesKey.isEmpty() && key != FVolumesKey) FDeviceCountdown = 2;
    FVolumesKey = key;
}

// The result says whether a save was due, not whether it worked: a failed save is logged, counted
// in FSettingsSaves and still gives true.
bool TOvMainForm::TimerParamsTick() {
    if (FClosing || !IsUserActive()) return false;
    if (SaveSettings && !SaveSettings()) qWarning("The settings could not be saved");
    ++FSettingsSaves;
    return true;
}

void TOvMainForm::TimerResortBrowserTick() {
    if (FClosing) return;
    // The order of the strip must not change under a running drag. The timer is single-shot, so it
    // has to be started again here, and the sort happens at the first tick after the drag has
    // ended.
    if (FDrag.InProgress) {
        FTimerResortBrowser->start();
        return;
    }
    FTimelineAccess->Resort();
    FDrag.LastAlignedPath.clear();
    const int focused = FTimeline->Model().FirstSelected();
    if (focused >= 0) {
        // The strip and FSync number their files separately, so the selected strip item is looked
        // up in FSync by its path. If FSync does not know the path, the source list and the panel
        // stay as they are.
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
    // A browser folder that cannot be read is no state to call ready: the line says why it shows nothing.
    const QString why = FBrowserSetup ? FBrowserSetup->FolderProblemText() : QString();
    return why.isEmpty() ? GetLanguageTextCap("ALS_READY") : why;
}

// An empty text asks for the standing text: the ready text, or the wait text while the window is
// busy. FBusy.OnIdle composes that same wait text to recognise it on the line and have it
// replaced.
void TOvMainForm::SetStatusText(const QString& text) {
    const QString t = StatusLineText(text, ReadyText(), GetLanguageTextCap("ALS_WAIT"), IsBusy());
    if (FStatusText->text() != t) FStatusText->setText(t);
}

QString TOvMainForm::StatusText() const {
    return FStatusText->text();
}

void TOvMainForm::ShowWaitPanel(bool withCancel) {
    FWaitPanel->Prepare(withCancel);
    // The items are dimmed only when the panel is about to appear, not when a panel already shown
    // is prepared again. During a drag the dimming is left alone, here and in HideWaitPanel.
    if (!FWaitPanel->isVisible() && !FDrag.InProgress) {
        DimTimelineItems(true, false, QString());
        // Let the dimming show before the work starts; input waits for the loop's own pumping.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    FWaitPanel->Open();
    LayoutCentre();
    // The panel is painted at once, because the job that follows may keep the event loop from
    // running for a while.
    FWaitPanel->repaint();
}

// Returns false when no panel was shown, and then the dimming is not touched. A caller can
// therefore hide the panel without knowing whether it was up.
bool TOvMainForm::HideWaitPanel() {
    if (!FWaitPanel->isVisible()) return false;
    FWaitPanel->hide();
    if (!FDrag.InProgress) DimTimelineItems(false, false, QString());
    return true;
}

void TOvMainForm::SetWaitText(const QString& text) {
    FWaitPanel->SetText(text);
}

bool TOvMainForm::WaitPanelVisible() const {
    return FWaitPanel->isVisible();
}

bool TOvMainForm::CancelRequested() const {
    return FWaitPanel->CancelRequested();
}

std::unique_ptr<TInputGate> TOvMainForm::BeginCancellableWork() {
    return FWaitPanel->BeginCancellableWork(this);
}

bool TOvMainForm::PollCancel() {
    return FWaitPanel->Poll(WaitPollMs);
}

QList<QWidget*> TOvMainForm::CommandWidgets() const {
    return {FTimeline, FBrowser, FileTree(), FLayerRight};
}

void TOvMainForm::SetProgress(int position, int maximum) {
    // The maximum goes first, since each change of the bar can run ProgressIndicatorChange. Going
    // from 100 of 100 to 150 of 200 the other way round would pass through 150 of 100.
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
    // isHidden asks only whether the caption itself was hidden. isVisible would also give false
    // while the window around it is not shown.
    return !FEmptyCaption->isHidden();
}

void TOvMainForm::DimTimelineItems(bool dim, bool onlyInView, const QString& folder) {
    FTimelineEvents->DimItems(dim, onlyInView, folder);
}

void TOvMainForm::ForgetPickedImages() {
    PickedImagePath.clear();
    SourceImagePath.clear();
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
    // Each call starts the single-shot timer afresh, so several requests within one interval end
    // in one sort.
    FTimerResortBrowser->start();
}

bool TOvMainForm::BrowserShown() const {
    return !FPanelLeft->isHidden();
}

void TOvMainForm::ShowFileInPanel(int fileIndex) {
    // An index out of range is ignored, so callers may pass on the result of a lookup that found
    // nothing.
    if (fileIndex < 0 || fileIndex >= int(FSync.FilesSelected.size())) return;
    FSync.CurrentFileIndex = fileIndex;
    // The current file and the current folder exclude each other: choosing a file takes the folder
    // choice away.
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
    // FillRightPanel and ShowFileInPanel go through these callbacks. Without a file the panel is
    // updated for the present choice, with a file index for that file's id.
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
    // What the panel shows now stands: a time line click still waiting for its timer would replace it (and
    // take away the field the user types in).
    connect(FRightPanel, &TRightPanel::cancelPendingSelection, this, [this] {
        // Both steps are needed. With only the timer stopped the id would go on waiting, and the
        // next tick would carry it out after all.
        FTimerNewSelection->stop();
        if (FTimelineEvents) FTimelineEvents->TakePendingSelection();
    });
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
        // The filter also sees wheel events of other windows, so a target outside this window is
        // left alone.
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
        // A move can be meant for any widget, so the pointer's place is taken from QCursor and
        // mapped into the widget in question. Only the one of the three that holds the focus,
        // itself or in a child, is tested. If the pointer is not over it, the centre panel takes
        // the keyboard.
        for (QWidget* w : {static_cast<QWidget*>(FBrowser), static_cast<QWidget*>(FTimeline), FTreeHost}) {
            if (!w || !focus || (focus != w && !w->isAncestorOf(focus))) continue;
            if (!w->isVisible() || !w->rect().contains(w->mapFromGlobal(QCursor::pos())))
                FPanelCenter->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Climbs from the widget under the pointer to the nearest control that scrolls or slides, and
// stops before the window itself. Over the scroll bar of the time line the bar is found first, and
// the second climb gives the strip around it. A scroll bar outside a strip or tree is its own
// target. A nearest control that is disabled or takes no focus gives null, and no control further
// up is tried.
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

TfrmInfoMessage* TOvMainForm::ShowAlignmentNotice(const QString& more) {
    // One notice says it all: a second one would close the first.
    const TAutoAlignNotice notice = AutoAlignNotice(FSync.AlignResults, FSync.FoldersSelected);
    // Without an alignment text the extra text is shown alone for 10 seconds, and with neither
    // there is no notice and the result is null.
    if (notice.Text.isEmpty())
        return more.isEmpty() ? nullptr : ShowNoticeText(QStringLiteral("COS_ADD_IMAGES"), more, 10, 0);
    if (more.isEmpty())
        return ShowNoticeText(QStringLiteral("ALS_AUTO_ALIGN"), notice.Text, notice.Seconds, notice.IconKind);
    // The joined text is longer to read, so it stays for at least 10 seconds: a notice of 5
    // seconds is raised to 10, one of 15 keeps its 15.
    return ShowNoticeText(QStringLiteral("ALS_AUTO_ALIGN"), notice.Text + QStringLiteral("\n\n") + more,
                          std::max(notice.Seconds, 10), notice.IconKind);
}

TfrmInfoMessage* TOvMainForm::ShowNoticeText(const QString& captionKey, const QString& text, int seconds,
                                             int iconKind) {
    // The result is null once closing has begun, so callers must be ready for no notice at all.
    return FClosing ? nullptr : ShowCornerNotice(this, FPanelCenter, captionKey, text, seconds, iconKind);
}

void TOvMainForm::CloseNoticesWhenInactive() {
    CloseNoticesUnlessActive(!FFirstImage.HasRun());
}

void TOvMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    CloseNoticesWhenInactive();
}

void TOvMainForm::ApplicationActivated() {
    // While a modal dialog is open the activation is left to it.
    if (!FStarted || FClosing || QApplication::activeModalWidget()) return;
    activateWindow();
}

void TOvMainForm::LoadToolbarLayout() {
    LoadMainToolbarLayout(*this);
}

void TOvMainForm::FitLayoutToFont() {
    FitMainLayoutToFont(*this, FHeader);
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
    // The centre of the window stands for its place, so a window lying across two screens goes
    // with the one that holds its middle.
    return ApplyMonitorProfile(geometry().center(), mode, {FBrowser, FTimeline});
}

void TOvMainForm::RestartAfterLanguageChange() {
    // Other main windows of this process close first; the new copy starts only when this one has ended.
    const TBusyGuard busy(FBusy);
    // The other windows may be deleted while events are processed below. The QPointers turn null
    // then, and the test in open counts them as closed.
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
    // close() does not always take effect at once: a busy window ignores it and closes when its
    // job has stopped. Events are therefore processed until the others are gone or RestartWaitMs
    // has passed, and the restart is marked in both cases.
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

// This only fills in the callbacks. closeEvent hands them to RunCloseSteps, which runs them, so
// the order of the assignments here is not what decides the order of the steps.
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
        // The start folder is removed only if the program was started with the ParamDeleteFolder
        // parameter and the folder exists. The mount points are gathered so that
        // MayDeleteStartFolder can weigh them along with the home and pictures folders before it
        // agrees.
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
    // While a later look is armed, that look decides.
    if (!FCloseWhenIdle || IsBusy() || FCloseRetryArmed) return;
    // A dialog still open belongs to code that goes on with the strips once it is answered (a question
    // asked in the middle of a job, the box after it): the close waits until it is gone, and one look
    // more, since a late loop may answer the dialog and run this in one turn, before its code goes on.
    const bool dialog = QApplication::activeModalWidget() != nullptr;
    // Suppose a job ends with a question still open. This look notes the dialog and arms another
    // in 100 ms, and so on while the dialog stays. The first look without it still finds
    // FCloseAfterDialog set, clears it and arms one more, and only that one closes the window. If
    // a new job has started meanwhile, the test above returns and the end of that job brings the
    // close back.
    if (dialog || FCloseAfterDialog) {
        FCloseAfterDialog = dialog;
        FCloseRetryArmed = true;
        QTimer::singleShot(100, this, [this] {
            // The flag is cleared before the look, which would otherwise return at once because a
            // later look seems to be armed.
            FCloseRetryArmed = false;
            CloseWhenIdle();
        });
        return;
    }
    close();
}

void TOvMainForm::closeEvent(QCloseEvent* event) {
    // A further close event after a finished close is just accepted. The close steps must not run
    // twice, since the strips they free are gone.
    if (FClosed) {
        event->accept();
        return;
    }
    // A running job holds pointers into what closing frees: it is asked to stop, and the window closes
    // once it has.
    if (IsBusy()) {
        FWaitPanel->RequestCancel();
        // An outside tool the job waits for (dcraw for the viewer) ends now, not at its time limit.
        StopRunningProcesses();
        // FBusy.OnIdle reads this flag when the job has ended and comes back through
        // CloseWhenIdle, so the user need not close the window again.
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
    // From here the close can no longer be refused. The flag is raised before the timers stop and
    // the steps run, so a slot reached by an event in between returns early and does not touch
    // what is being freed.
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
    // The menu counts from 1 and the array from 0, so entry 3 is RecentFolders[2]. An entry whose
    // folder no longer exists is taken out of the list and the menu before the message appears.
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
    // Calls may nest, and only the outermost one freezes its panel. After Begin for the right
    // panel and then Begin for the centre, only the right one is frozen; the first End lowers the
    // count to 1, and the second brings it to 0 and thaws the right panel. Before FReady nothing
    // is frozen, but the call still counts and needs its End.
    if (FPanelUpdateCount++ == 0 && FReady && panel) {
        FPanelUpdated = panel;
        panel->setUpdatesEnabled(false);
    }
    FBusy.PanelUpdatePending = true;
}

void TOvMainForm::EndPanelUpdate() {
    // An End without a Begin does nothing, so an extra signal or a tick of FTimerItemInfo cannot
    // bring the count below 0.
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
    // The window lives on the stack, so its destructor runs when this function returns, after the
    // event loop has ended. That is when the new copy is started if a restart was asked for.
    TOvMainForm form;
    WriteStartLog(QStringLiteral("create MainForm... done"));
    form.InitMainForm();
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, &form, &TOvMainForm::HandleSecondInstance);
    // An exception that reaches the application leaves one level of the window's busy state.
    SetLeaveBusyHandler([&form] { form.SetBusy(false); });
    form.show();
    const int result = QApplication::exec();
    // The handler refers to the local window and must not stay set when this function has
    // returned.
    SetLeaveBusyHandler(nullptr);
    return result;
}
