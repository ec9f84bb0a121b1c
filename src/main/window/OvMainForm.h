#pragma once
// The program's main window: the browser on the left, the time line in the centre, the source folders on
// the right; its timers, busy state, wait panel, status line and closing. The time synchronisation itself
// lives in TTimeSyncModel; the window is the thin layer that shows it.
#include "main/browsing/BrowserOperations.h"
#include "main/browsing/BrowserSetup.h"
#include "main/dialogs/FileChoosers.h"
#include "main/dialogs/PrefForm.h"
#include "main/saving/SaveRun.h"
#include "main/services/WindowServices.h"
#include "main/timeline/ManualAlign.h"
#include "main/timeline/TimeSync.h"
#include "main/timeline/TimelineAdapter.h"
#include "main/timeline/TimelineCommands.h"
#include "main/window/ImageInfoSetup.h"
#include "main/window/MainLayout.h"
#include "main/window/MainWindowState.h"
#include "main/window/SourceList.h"
#include "main/window/TimelineDrop.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;
class QFrame;
class TStripView;
class TSlideBar;
class TQProgressBar;
class TFrShellTree;
class TSingleInstance;
class TTimelineEvents;
class TWaitPanel;
struct TExtNodeData;

class TRightPanel;
class TSourceList;
class TSourceListHeader;
class TMainMenus;

// How long a restart waits for the other main windows to close.
constexpr int RestartWaitMs = 15000;

class TOvMainForm : public QMainWindow, public TWindowServices, public TTimelineView {
    Q_OBJECT
public:
    explicit TOvMainForm(QWidget* parent = nullptr);
    ~TOvMainForm() override;

    // The start-up of the window, right after it is made: bounds, texts, timers.
    void InitMainForm();

    // ---- Busy state, status and wait panel ----
    QWidget* Window() override { return this; }
    TBusyState& Busy() override { return FBusy; }
    void SetBusy(bool on) override;
    void ResetBusy() override;
    bool IsBusy() const override { return FBusy.IsBusy(); }
    void SetStatusText(const QString& text) override;
    QString StatusText() const;
    void ShowWaitPanel(bool withCancel) override;
    bool HideWaitPanel() override;
    void SetWaitText(const QString& text) override;
    bool WaitPanelVisible() const override;
    // Set by the wait panel's Cancel; loops that offer cancelling stop before their next file.
    bool CancelRequested() const override;
    std::unique_ptr<TInputGate> BeginCancellableWork() override;
    bool PollCancel() override;
    // How often, in milliseconds, adding many files lets the wait panel paint and its Cancel be heard (a
    // test may set 0: after every file).
    int WaitPollMs = 50;
    void SetProgress(int position, int maximum = 1000) override;
    // The indicator's caption is the percentage; it shows only while 0 < position < maximum.
    void ProgressIndicatorChange();
    // The thumbnail-size slider moved: its hints and the time line's cell size.
    void Slider1Change();

    // ---- Time line ----
    void SetTimelineHeader(const QString& text);
    QString TimelineHeader() const;
    void UpdateTimelineCaption(bool show) override;
    bool EmptyCaptionVisible() const;
    void DimTimelineItems(bool dim, bool onlyInView, const QString& folder) override;
    void ForgetPickedImages() override;
    TStripView* Timeline() const override { return FTimeline; }
    TStripView* Browser() const override { return FBrowser; }
    QList<QWidget*> CommandWidgets() const override;
    TTimeSyncModel& Sync() { return FSync; }
    TManualAlignDrag& Drag() { return FDrag; }
    QTreeWidget* FileTree() const { return FSourceList->Tree(); }
    QString PickedImagePath, SourceImagePath;

    // ---- The time line's commands (TTimelineCommands); the names stay for the menus, panels and tests ----
    TTimelineCommands& Commands() { return FCommands; }
    void AddFilesToTimeline(const QStringList& files) { FCommands.AddFilesToTimeline(files); }
    void AddFolderFiles(const QString& folder) { FCommands.AddFolderFiles(folder); }
    void BuildSourceTree() override;
    void OnApplyTimeShift(long double folderShift, double fileNewTime) {
        FCommands.OnApplyTimeShift(folderShift, fileNewTime);
    }
    void sbAddClick() { FCommands.sbAddClick(); }
    void sbAutoAlignClick() { FCommands.sbAutoAlignClick(); }
    void sbResetClick() { FCommands.sbResetClick(); }
    void sbResetCurrentClick() { FCommands.sbResetCurrentClick(); }
    void menuClearSrcClick() { FCommands.menuClearSrcClick(); }
    void sbclearClick() { FCommands.sbclearClick(); }
    bool sbEditDateTimeClick() { return FCommands.sbEditDateTimeClick(); }
    void pmUseAsSourceClick() { FCommands.pmUseAsSourceClick(); }
    void pmUseAsTargetClick(int tag) { FCommands.pmUseAsTargetClick(tag); }
    bool CanUseAsTarget() const { return FCommands.CanUseAsTarget(); }
    void cbLockDatetimeClick(bool checked) { FCommands.cbLockDatetimeClick(checked); }
    void RunManualAlignment() { FCommands.RunManualAlignment(); }
    // The reference check box's change mark and the call that ticks it again (see TTimelinePicks).
    bool LockDatetimeChangeMark = false;
    std::function<void(bool checked)> SetLockDatetimeChecked;

    // ---- Choosing files and folders (TFileChoosers in FileChoosers.h) ----
    bool AskForFolder(QString& folder, const QString& fileName, const QString& defaultFolder,
                      const QString& title, int number) {
        return FChoosers.AskForFolder(folder, fileName, defaultFolder, title, number);
    }
    bool AskForFiles(const QString& startFolder, const QString& title, QStringList& files, int number) {
        return FChoosers.AskForFiles(startFolder, title, files, number);
    }
    static void GetSystemColorFolder(QString& folder) { folder = ::GetSystemColorFolder(); }
    // File > Add images (and the add button): the chosen files go on the time line.
    void menuAddClick();
    // Edit > Preferences (TPrefsCommand in PrefForm.h).
    void menuPrefsClick() { FPrefs.menuPrefsClick(); }
    // The image information window for the file; false when none was shown (a missing file or one the
    // program does not read has told the user so).
    bool ShowImageInfo(const QString& path) { return ::ShowImageInfo(*this, path); }

    // ---- Folder tree and the browser's folder (TBrowserSetup) ----
    TBrowserSetup& BrowserSetup() const { return *FBrowserSetup; }
    TFrShellTree* FolderTree() const { return FBrowserSetup->FolderTree(); }
    bool OpenBrowserFolder(const QString& folder, const QString& selectPath, bool onlyIfChanged) {
        return FBrowserSetup->OpenBrowserFolder(folder, selectPath, onlyIfChanged);
    }

    // ---- Side panels ----
    // The start-up set-up of both side panels: widths, headers, tab buttons (right, left, then the centre).
    void SetupSidePanels();
    // With bySender the panel's visibility toggles; without, the stored one is applied again.
    void tsbLeftSignClick(bool bySender);
    void tsbRightSignClick(bool bySender);
    bool LeftPanelShown() const;
    bool RightPanelShown() const;

    // ---- The browser's file operations (TBrowserOperations) ----
    TBrowserOperations& BrowserOperations() const { return *FBrowserOps; }

    // ---- Recent folders, panels, hints ----
    // The recent-folder item number (1 to 7): opens the folder in the browser, or drops a vanished one.
    void f1Click(int number);
    void OpenRecentFolder(const QString& folder);
    // Nestable: the panel stops drawing until the outermost end.
    void BeginPanelUpdate(QWidget* panel);
    void EndPanelUpdate();
    // Renames the folder's node in the source tree a moment after its alias was typed (TSourceList).
    void StartFolderAliasTimer(int folderIndex) { FSourceList->StartFolderAliasTimer(folderIndex); }
    QTimer* TimerSetFolderAlias() const { return FSourceList->AliasTimer(); }

    // ---- Hooks for the panels that come later ----
    // Refills the right panel for the current folder or file.
    std::function<void()> OnFillRightPanel;
    // Shows one file of the time line in the right panel.
    std::function<void(int fileIndex)> OnShowCurrentFile;
    // Opens a file in the viewer.
    std::function<void(const QString& path)> OnViewImage;
    // The mounted volumes changed (two housekeeping ticks ago).
    std::function<void()> OnDevicesChanged;
    // The add-files command (asked for at start when the browser panel is hidden).
    std::function<void()> OnAddFilesCommand;
    // Saving the corrected copies.
    std::function<void()> OnSave;

    // ---- Menus and keyboard shortcuts ----
    TMainMenus& Menus() const { return *FMenus; }
    // The single-key shortcuts taken away (while a dialog or a text field has the keyboard) and given back.
    void SuspendShortcuts() override;
    void RestoreShortcuts() override;
    bool ShortcutsSuspended() const;
    bool UpdateShortcutsForFocus(int editFocus);

    // ---- Life cycle ----
    // The shifts as last saved: closing asks first when a folder's shift differs.
    TSavedShifts SavedShifts;
    // The desktop session ends: closing no longer asks.
    void SessionEnds() { FSessionEnding = true; }
    bool Started() const { return FStarted; }
    bool Ready() const { return FReady; }
    bool Closing() const override { return FClosing; }
    bool CloseRequested() const override { return FCloseWhenIdle; }
    void RestartAfterLanguageChange();
    // The monitor profile for the screen the window is on (mode 0); true when it changed.
    bool UpdateMonitorProfile(int mode);
    bool RestartWanted() const { return FRestart; }
    // The close steps; tests replace the parts that touch the process.
    TCloseSteps CloseSteps;
    // The settings timer's save; tests count it instead.
    std::function<bool()> SaveSettings;
    // Starts the copy that takes over after a restart; tests replace it.
    std::function<bool()> StartNewCopy;
    QString StartFolder;

    QTimer* TimerCursor() const { return FTimerCursor; }
    QTimer* TimerParams() const { return FTimerParams; }
    QTimer* TimerCounter() const { return FTimerCounter; }
    QTimer* TimerFirstImage() const { return FTimerFirstImage; }
    QTimer* TimerResortBrowser() const { return FTimerResortBrowser; }
    QTimer* TimerNewSelection() const { return FTimerNewSelection; }
    TFirstImageTicker& FirstImageTicker() { return FFirstImage; }
    // The timers' work, also called by tests.
    void TimerCounterTick();
    bool TimerParamsTick();
    void TimerFirstImageTick();
    void TimerResortBrowserTick();
    // Runs the first activation when it has not run yet.
    void FirstActivation();
    // Places the tool bars from the "ToolBar" section of qp.ini.
    void LoadToolbarLayout();
    // Sizes the tool bar buttons and the header rows for the UI font.
    void FitLayoutToFont();
    // The application came to the front: the main window becomes the active one unless a modal window is up.
    void ApplicationActivated();
    // A pop-up notice at the centre panel's lower-right corner: translated caption and text, closing after
    // the seconds unless the mouse rests on it; icon kind 1 warning, 2 error. Null when none is shown (all
    // slots taken, or the program is not in front).
    TfrmInfoMessage* ShowNotice(const QString& captionKey, const QString& textKey, int seconds,
                                int iconKind) override;
    // The same with the text already translated.
    TfrmInfoMessage* ShowNoticeText(const QString& captionKey, const QString& text, int seconds,
                                    int iconKind) override;
    // The notice of what the latest automatic alignment found (nothing when none ran).
    TfrmInfoMessage* ShowAlignmentNotice(const QString& more) override;
    // Closes the shown notices the mouse is not on.
    void CloseNoticesWhenInactive() override;
    // The control under the pointer that takes the focus for the mouse wheel: a scroll bar, strip, tree or
    // slider, or the nearest of them above it; null when there is none.
    static QWidget* WheelFocusTarget(QWidget* under);
    int SettingsSaves() const { return FSettingsSaves; }

public slots:
    // Another start of this program: come to the front, out of the task bar when minimised.
    void HandleSecondInstance();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the widgets TMainLayout builds and wires them to the window.
    void BuildLayout();
    void BuildMenus();
    void ConnectTimeline();
    void LayoutCentre();
    void StoreBounds();
    void DefaultCloseSteps();
    void CloseWhenIdle();
    void WireRightPanel();
    void ShowFileInPanel(int fileIndex) override;
    void FillRightPanel() override;
    void ShowTimelineHeader(bool hasFiles) override;
    void ResortBrowserSoon() override;
    bool BrowserShown() const override;
    void PollVolumes();
    void ShowSide(bool left, bool visible, bool setWidth);
    void UpdateTabButton(bool left);
    void ApplySidePanelLimits();
    QString ReadyText() const;

    TTimeSyncModel FSync;
    TManualAlignDrag FDrag;
    TBusyState FBusy;
    TFirstImageTicker FFirstImage;
    std::unique_ptr<TStripTimeline> FTimelineAccess;
    TTimelineCommands FCommands{
        *this,           *this,
        FSync,           FDrag,
        FTimelineAccess, {PickedImagePath, SourceImagePath, LockDatetimeChangeMark, SetLockDatetimeChecked},
        SavedShifts};
    std::unique_ptr<TSaveRun> FSaveRun;
    // Children of the window, made with its layout.
    TBrowserSetup* FBrowserSetup = nullptr;
    TBrowserOperations* FBrowserOps = nullptr;
    TFileChoosers FChoosers{*this};
    TPrefsCommand FPrefs{*this, FSync.AskAutoAlign, [this] { UpdateMonitorProfile(0); }};

    QSplitter* FSplitterMain = nullptr;
    QSplitter* FSplitterLeft = nullptr;
    QSplitter* FSplitterRight = nullptr;
    // The side layers (tab strip and panel) and the panels the tab buttons hide.
    QWidget* FLayerLeft = nullptr;
    QWidget* FLayerRight = nullptr;
    QWidget* FPanelLeft = nullptr;
    QWidget* FPanelCenter = nullptr;
    QWidget* FPanelRight = nullptr;
    QToolButton* FTabLeft = nullptr;
    QToolButton* FTabRight = nullptr;
    QLabel* FLeftHeader = nullptr;
    QLabel* FRightHeader = nullptr;
    TSourceListHeader* FSourceListHeader = nullptr;
    QWidget* FTreeHost = nullptr;
    QWidget* FItemInfoHost = nullptr;
    QWidget* FInfoHost = nullptr;
    TStripView* FBrowser = nullptr;
    TStripView* FTimeline = nullptr;
    QLabel* FHeader = nullptr;
    QLabel* FEmptyCaption = nullptr;
    TWaitPanel* FWaitPanel = nullptr;
    QLabel* FStatusText = nullptr;
    TSlideBar* FSlider = nullptr;
    TQProgressBar* FProgressIndicator = nullptr;
    TSourceList* FSourceList = nullptr;
    TRightPanel* FRightPanel = nullptr;
    TMainMenus* FMenus = nullptr;
    std::unique_ptr<TTimelineEvents> FTimelineEvents;

    QTimer* FTimerCursor = nullptr;
    QTimer* FTimerParams = nullptr;
    QTimer* FTimerCounter = nullptr;
    QTimer* FTimerFirstImage = nullptr;
    QTimer* FTimerResortBrowser = nullptr;
    QTimer* FTimerNewSelection = nullptr;
    QTimer* FTimerItemInfo = nullptr;

    QStringList FTimelineTexts; // target, error, time line, assign, used as base, used as base hint
    QString FVolumesKey;
    QRect FNormalBounds;
    int FDeviceCountdown = 0;
    int FPanelUpdateCount = 0;
    QPointer<QWidget> FPanelUpdated;
    int FSettingsSaves = 0;
    bool FStarted = false;
    bool FReady = false;
    bool FClosing = false;
    bool FClosed = false;
    bool FCloseWhenIdle = false;
    bool FCloseRetryArmed = false;
    bool FCloseAfterDialog = false;
    bool FRestart = false;
    bool FSessionEnding = false;
    // After the header texts it refers to.
    TTimelineDrop FDrop{*this,
                        *this,
                        FSync,
                        FDrag,
                        FTimelineAccess,
                        FTimelineTexts,
                        [this](const QString& text) { SetTimelineHeader(text); },
                        [this] { RunManualAlignment(); }};
};

// The start's last step: makes the main window, hands it the later starts that instance receives, and runs
// the message loop; the result is the program's exit code.
int RunMainWindow(TSingleInstance& instance);
