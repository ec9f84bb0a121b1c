#pragma once
// The thumbnail strip: folder browser, time line and the select dialog's file view. A scroll area that lays
// out the items of its TStripModel in rows under optional group headers, and handles selection, checks,
// keyboard, hit testing and the drag-and-drop hooks. Each strip keeps its own catalogue connection.
#include "browser/strip/StripLoader.h"
#include "browser/strip/StripModel.h"
#include "browser/strip/StripTasks.h"
#include "browser/strip/StripViewFileWatcher.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>

class QMimeData;
class QTimer;
class QPainter;
class SqliteDb;
class TpvDataBaseHelper;

// The three strips of the program: the main window's folder browser and time line, the select dialog's view.
enum TStripRole { srBrowser, srTimeline, srSelectDialog };

// How check marks are shown: not at all, or the strip's own marks in the space of a check box.
enum TStripCheckType { ectNone, ectNoneWithSpace };

// Decoded thumbnails by key, dropped in arrival order once more than 500 are held.
class TStripThumbsCache {
public:
    static constexpr int Limit = 500;
    const QImage* CacheFind(const QString& key) const;
    void CacheAdd(const QString& key, const QImage& image);
    void CacheRemove(const QString& key);
    void Clear();
    int Count() const { return int(FOrder.size()); }

private:
    std::vector<std::pair<QString, QImage>> FOrder;
};

// The shadow colour of line c (1..4) next to a thumbnail.
QColor StripShadeColor(const QColor& color, double shade);
QColor StripBlendColors(const QColor& c1, const QColor& c2, float weight);

class TStripView : public QAbstractScrollArea {
    Q_OBJECT
    // The look of the dark scheme sets these by name.
    Q_PROPERTY(QColor ShadowColor MEMBER ShadowColor)
    Q_PROPERTY(QColor SelectionTextColor MEMBER SelectionTextColor)
    Q_PROPERTY(QColor GroupColor MEMBER GroupColor)
    Q_PROPERTY(uint StripOptions READ StripOptions WRITE SetStripOptions)
public:
    static constexpr const char* Version = "3.0 (2013.12.07)";
    static constexpr int DefaultShadowColor = 0x1FFFFFFF; // use the control's colour
    static constexpr int ManyItems = 5001;

    explicit TStripView(QWidget* parent = nullptr);
    ~TStripView() override;

    TStripModel& Model() { return *FModel; }
    const TStripModel& Model() const { return *FModel; }

    // ---- Properties of the control ----
    int BigMargin = 10;
    bool LoadAllImages = false;
    QColor ShadowColor;        // invalid: made from the control's colour
    QColor SelectionTextColor; // captions of selected items, focused or not; invalid: the palette's
    QColor GroupColor;         // the band behind group headers; invalid: none
    uint StripOptions() const { return FModel->Options; }
    void SetStripOptions(uint value) { FModel->Options = value; }
    bool ThumbsPaused = false;
    // Several items may be selected (Ctrl, Shift, Ctrl+A); off: one at a time.
    bool MultiSelect = true;
    // Captions under the thumbnails; off, the thumbnails take their room.
    bool CaptionsVisible() const { return FCaptionsVisible; }
    void SetCaptionsVisible(bool value);
    quint8 MaxLoaders = 0; // 0: the whole pool
    TStripCheckType CheckType = ectNone;
    // A left press anywhere on a file item changes its check (not only on the mark), and the second press of
    // a double click changes it back; the folder browser works this way.
    bool CheckOnClick = false;
    bool WorkEnabled() const { return FModel->WorkEnabled(); }
    void SetWorkEnabled(bool value) { FModel->SetWorkEnabled(value); }
    QSize CellSize() const { return FCellSize; }
    void SetCellSize(const QSize& size);
    int GroupTopMargin() const { return FGroupTopMargin; }
    void SetGroupTopMargin(int value);
    void SetGroupMarginsVisible(bool value);
    // The few-items flag: fewer than ManyItems items, so rendered thumbnails may stay in memory.
    bool FewItems() const { return FFewItems; }
    int GetMinThumbSize() const { return 80; }
    QColor EffectiveShadowColor() const;

    // ---- The catalogue connection ----
    // Opens the catalogue file when it exists; a missing file keeps the connection there is.
    void SetDatabaseFile(const QString& fileName);
    QString DatabaseFile() const { return FDatabaseFile; }
    // The strip's catalogue queries; null while no catalogue is open.
    TpvDataBaseHelper* DataBase() const;

    // ---- List operations (the model's, with the view's part) ----
    void LoadFolder(const QString& path) { FModel->LoadFolder(path); }
    void BrowseFolder(const QString& path) { FModel->BrowseFolder(path); }
    void Reload() { FModel->Reload(); }
    void AddFiles(const QStringList& paths, bool resort, bool clearFirst) {
        FModel->AddFiles(paths, resort, clearFirst);
    }
    void ClearItems() { FModel->ClearItems(); }
    void Resort() { FModel->Resort(); }
    int AddGroup() { return FModel->AddGroup(); }
    int InsertGroupItem(int group, std::unique_ptr<TStripItemDataObj> data, bool noCaption, bool byDate) {
        return FModel->InsertGroupItem(group, std::move(data), noCaption, byDate);
    }
    QString GetFolderPath() const { return FModel->GetFolderPath(); }
    int GetFolderCount() const { return FModel->GetFolderCount(); }
    int GetFileCount() const { return FModel->GetFileCount(); }
    int GetCheckedCount() const { return FModel->GetCheckedCount(); }
    // Finds the item of path (same path), selects it unless scrollOnly, and scrolls its middle to the middle.
    bool SelectFile(const QString& path, bool scrollOnly);
    void ScrollToSelected();

    // ---- Geometry (viewport coordinates) ----
    int ColumnCount() const { return FColumns; }
    int ItemAt(const QPoint& pos) const;
    int GroupHeaderAt(const QPoint& pos) const;
    QRect ItemRect(int index) const;
    QRect ThumbRect(int index) const;
    QRect CheckRect(int index) const;
    QRect GroupHeaderRect(int group) const;
    int ContentHeight() const { return FContentHeight; }
    void EnsureVisible(int index);
    int RightClickedItem() const { return FRightClicked; }

    // ---- What keeps items from showing ----
    // Why the folder shown cannot be listed ("This folder cannot be read: permission denied"); empty when it
    // can. The empty strip shows it.
    QString FolderProblemText() const;
    // Why a file item shows no thumbnail (it cannot be opened, or its picture cannot be read); empty when it
    // has one, is a folder, or is still being loaded. The item's hint shows it.
    QString ItemProblemText(int index) const;
    int DropTargetItem() const { return FDropTarget; }

    // ---- Hooks ----
    std::function<void(bool& cancel)> OnCanItemClick;
    std::function<void(bool& cancel)> OnCanItemDblClick;
    // Asked before a click changes an item's check; false keeps it as it is.
    std::function<bool(int index)> OnCanCheckChange;
    // Drag and drop: the data to drag for the selected items (default: their file URLs); whether data may
    // drop at an item (-1: no item); the drop itself.
    std::function<QMimeData*(const QList<int>& items)> OnMakeDragData;
    std::function<bool(const QMimeData* data, int target)> OnDragOver;
    std::function<void(const QMimeData* data, int target, Qt::DropAction action)> OnDragDrop;
    void SetDragDropEnabled(bool value);
    // Painting by the owner: before an item is painted (its caption area; the owner may change the caption's
    // colour), and after its picture is drawn (the thumbnail's rectangle).
    std::function<void(QPainter& p, int index, const QRect& captionRect, QColor& captionColor)>
        OnItemPaintBefore;
    std::function<void(QPainter& p, int index, const QRect& thumbRect)> OnItemThumbnailDraw;
    // After an item's thumbnail was drawn, before its shadow (the thumbnail's rectangle).
    std::function<void(QPainter& p, int index, const QRect& thumbRect)> OnItemThumbnailPostDraw;

    // ---- Thumbnail loading ----
    // One scheduler tick; the milliseconds until the next one.
    int ScheduleTick();
    void UpdateVisibleRange();
    int RangeStart() const { return FRangeStart; }
    int RangeEnd() const { return FRangeEnd; }
    bool RangeRefreshPending() const { return FRangePending; }
    bool IsItemInView(int index) const;
    // Chooses an item for slot and hands it to a loader; the item's index or -1.
    int DispatchLoad(int slot);
    int ChooseNextCandidate(TStripItemDataObj& candidate);
    // File sizes of items that have none yet, for at most budgetMs; true when any was computed.
    bool ComputeSizes(int budgetMs);
    void StartRenderer();
    bool RendererActive() const;
    // Renders at most one off-screen item at its cell size; true when there may be more to do.
    bool createResizedCache();
    void RenderItem(int index, const QRect& rect);
    // The destination of a w x h thumbnail in cell; never enlarged.
    QRect FitThumbRect(int w, int h, const QRect& cell, bool selected) const;
    // The loaders' hooks (tests replace them); takes effect for loaders started afterwards.
    void SetLoaderHooks(const TStripLoaderHooks& hooks);
    int LoadersInFlight() const;
    // Loaders the strip may run at once: MaxLoaders, or the whole pool for 0.
    int EffectiveMaxLoaders() const;
    // Interval of the scheduler (tests may pause it by stopping it).
    QTimer* SchedulerTimer() const { return FScheduler; }

    // ---- Changes on disk ----
    // Watches the folder of an item when the strip follows changes (any spy option); network folders
    // are not watched.
    void WatchItemFolder(const QString& folder, bool folderEvents);
    TSVFileWatcher* FileWatcher() const { return FWatcher; }

    // ---- Thumbnails for other windows and the cache ----
    // The thumbnail of path from the catalogue, or made now (not stored) unless noMake; null when none.
    QImage GetThumbnail(const QString& path, bool colorManaged, bool noMake);
    void SetColorProfiles(const QString& monitor, const QString& thumb, const QString& defaultProfile);
    void ApplyMonitorProfile();
    void RestoreMonitorProfile();
    TStripThumbsCache& ThumbsCache() { return FCache; }
    // A cache entry from stored thumbnail bytes, converted for the monitor when the profiles differ.
    QImage MakeCacheItem(const QByteArray& stream, TStripItemDataObj* data);

    // ---- Task lists, GPS values and the folder check ----
    // The entries of a task of that type (TStripTaskType) in view order: unchecked files (1), checked files
    // (2), all files (3); for 4 to 7 the checked items, or the item last right-clicked when none is, that the
    // operation may be applied to; the files (8), only the checked ones when any is; one file (9). In quick
    // mode types 1 to 3 give only the number of (empty) entries. firstName and firstDate receive the first
    // entry's name and capture date (not in quick mode when firstName comes in as "!").
    void fillTaskList(uint taskType, bool quick, TStripViewTask& task, double& firstDate, QString& firstName);
    void fillTaskListQuick(uint taskType, TStripViewTask& task);
    // Carries the task out: checks (1 to 3), copy or move into Destination, delete to the trash, rename to
    // each entry's FileName; nothing is ever replaced. True when every entry was done.
    bool executeTaskList(TStripViewTask& task);
    // After a copy, move, delete or rename task: the task, -1, and whether to stop.
    std::function<void(TStripViewTask& task, int index, bool& cancel)> OnTaskExecute;
    // The file's position in the catalogue and in the file itself (361, 361: none); true when the file was
    // written. reason, where given, tells why a photo could not take it.
    bool SetGPS(const QString& fileName, double latitude, double longitude, QString* reason = nullptr);
    // True when a position is known that is not 0, 0.
    bool GetGPS(const QString& fileName, double& latitude, double& longitude);
    bool ClearGPS(const QString& fileName);
    // Removes the items of folders that are no longer there.
    void validateFolders();

signals:
    // A loader's result was written to its item.
    void ThumbLoaded(int index);
    void ScanContent(const QString& what);
    void ItemClicked(int index, Qt::MouseButton button);
    void ItemMouseDown(int index, Qt::MouseButton button);
    void ItemHotTrack(int index); // -1 when the pointer leaves the items
    void ItemCheckChanged(int index);
    void SelectionChanged();
    void AfterItemDblClick(bool handled);
    void StartScroll();
    void EndScroll();
    void VisibleRangeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Relayout();
    // Notes the item a new layout keeps in view: the selected item in view, else the item at the top.
    void RememberPlace();
    void UpdateScrollBar();
    void PaintGroupHeader(QPainter& p, int group, const QRect& r);
    void PaintItem(QPainter& p, int index, const QRect& cell);
    void ClickSelect(int index, Qt::KeyboardModifiers mods);
    void MoveFocus(int index, Qt::KeyboardModifiers mods);
    int ItemAbove(int index, int rows) const;
    void ActivateFocused();
    QRect ContentRect(int index) const;
    void StartDrag();
    void OnItemsCleared();
    void ApplyLoadResult(const TStripLoadResult& result);
    void OnLoadResult(const TStripLoadResult& result);
    void OnSchedulerTimer();
    void OnRendererTimer();
    int FindNextCandidate(int from, int to, TStripItemDataObj& candidate);
    void PaintThumbnail(QPainter& p, int index, const QRect& cell);
    bool DrawThumb(QPainter& p, TStripItemDataObj& d, const QImage* entry, const QRect& dest);
    void DrawShadow(QPainter& p, const TStripItemDataObj& d, const QRect& dest, bool selected, bool drop);
    void PaintPlaceholder(QPainter& p, TStripItemDataObj& d, const QRect& cell);
    QImage CachedThumb(const QString& key, TStripItemDataObj* data);
    QStringList ListAcceptedFiles(const QString& folder) const;
    void EnsureCopyHistory();
    void PaintCheckMark(QPainter& p, int index);
    void StopLoading();
    bool CanDispatch() const;
    int DispatchFreeSlots();

    TStripModel* FModel;
    TSVFileWatcher* FWatcher = nullptr;
    QSize FCellSize{160, 160};
    bool FCaptionsVisible = true;
    int FGroupTopMargin = 32;
    int FColumns = 1;
    // The item kept in view when cells, width or order change, and its distance from the viewport's top.
    QString FPlacePath;
    int FPlaceOffset = 0;
    bool FPlaceSelected = false;
    bool FLayingOut = false;
    int FContentHeight = 0;
    bool FFewItems = true;
    std::vector<QRect> FItemRects;  // content coordinates
    std::vector<QRect> FGroupRects; // header rectangles, empty when hidden
    int FAnchor = -1;
    int FHot = -1;
    int FRightClicked = -1;
    int FDropTarget = -1;
    int FPressedItem = -1;
    int FPressedHeader = -1;
    QPoint FPressPos;
    bool FDragging = false;
    bool FMouseDown = false;
    // The check a press changed, for the double click that may follow.
    int FCheckPressItem = -1;
    bool FCheckBeforePress = false;
    QElapsedTimer FCheckPressClock;

    // Thumbnail loading: all on the main thread but the pool's workers.
    std::unique_ptr<TStripLoaderPool> FPool;
    TStripLoaderHooks FLoaderHooks;
    QTimer* FScheduler = nullptr;
    QTimer* FRenderer = nullptr;
    bool FRendererPending = false;
    int FRendererSleep = 100;
    int FRangeStart = 0;
    int FRangeEnd = 0;
    bool FRangePending = false;
    quint64 FGeneration = 1;
    std::shared_ptr<std::atomic<bool>> FCancel;
    std::vector<TStripLoadResult> FPendingResults;
    TStripThumbsCache FCache;
    QString FMonitorProfile;
    QString FDefaultProfile;
    QString FThumbProfile;
    QRect FLastCellRect;
    bool FCopyHistoryReady = false;

    QString FDatabaseFile;
    std::unique_ptr<SqliteDb> FDatabase;
    std::unique_ptr<TpvDataBaseHelper> FDbHelper;
};

// Sets a strip up the way its window uses it: filters, options, sort, check marks, loaders and groups.
void ApplyStripConfiguration(TStripView& view, TStripRole role);
