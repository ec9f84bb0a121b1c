#pragma once
// The list logic of the thumbnail strip, free of widgets: items and groups, batch updates, filling from a
// folder or a list of files, the file filter, both sorts, captions from templates, checks and selection.
// It lives on the main thread and owns every item; background loaders only ever see copies.
#include "browser/strip/StripItemData.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

enum TItemSortType { istNone, istAZ, istZA };
enum TTargetSortType { tstFileName, tstFileDate, tstFileDateGrouped };

enum TStripViewOption : quint32 {
    opSpyUpdate = 1u << 0,
    opSpyDelete = 1u << 1,
    opSpyAdd = 1u << 2,
    opUseDriveCache = 1u << 3,
    opUseCopyHistory = 1u << 4,
    opFocusByMouseEnter = 1u << 5,
    opUseExifDateTime = 1u << 6,
    opDeleteUnsupported = 1u << 7,
    opIgnoreMarks = 1u << 8,
    opBigSelected = 1u << 9,
};
using TStripViewOptions = quint32;
constexpr TStripViewOptions DefaultStripOptions = opSpyUpdate | opSpyDelete | opFocusByMouseEnter; // 35

// One listed entry before it becomes an item.
struct TSortRec {
    bool ParentLink = false;
    QString Path;                                     // the name or path the caption is taken from
    double Date = NoDateTime;                         // a date found while listing
    TCaptureSource DateSource = TCaptureSource::None; // where it came from
    QString ParsingPath;                              // the full path when Path is a bare name
    TStripShellFlags Flags{1, 0, 0, 0, 0};
    bool IsFolderEntry = false;

    void SetDate(const TCaptureTime& date) {
        Date = date.Time;
        DateSource = date.Source;
    }
    // A folder's or a file's own last-write time.
    void SetFileDate(double date) {
        SetDate({date, HasDateTime(date) ? TCaptureSource::FileDate : TCaptureSource::None});
    }

    static TSortRec ForPath(const QString& path) {
        TSortRec r;
        r.Path = path;
        return r;
    }
};

// What happened to an item through a change on disk: the file action (1 added, 2 removed, 3 modified,
// 5 renamed), the item's index (-1 when it is gone or new), its path and its new path (the path unless
// renamed).
struct TItemChangeInfo {
    int Action = 0;
    int Index = -1;
    QString Path;
    QString NewPath;
};

struct TStripGroup {
    QString Caption;
};

// One item of the list: its data and what the list shows of it.
struct TStripItem {
    std::unique_ptr<TStripItemDataObj> Data;
    QString Caption; // the caption shown (normally Data->Caption)
    int Group = 0;
    bool HasCheckBox = true;
    bool Checked = false;
    bool Selected = false;
};

class TStripModel : public QObject {
    Q_OBJECT
public:
    explicit TStripModel(QObject* parent = nullptr);
    ~TStripModel() override;

    // ---- Properties ----
    TItemSortType SortMode() const { return FSortMode; }
    void SetSortMode(TItemSortType value);
    TTargetSortType SortTarget() const { return FSortTarget; }
    void SetSortTarget(TTargetSortType value);
    QString CaptionTemplate() const { return FCaptionTemplate; }
    void SetCaptionTemplate(const QString& value);
    bool ShowHiddenElements() const { return FShowHidden; }
    void SetShowHiddenElements(bool value);
    bool ScanSubfolders() const { return FScanSubfolders; }
    void SetScanSubfolders(bool value);
    bool WorkEnabled() const { return FWorkEnabled; }
    void SetWorkEnabled(bool value) { FWorkEnabled = value; }

    TStripViewOptions Options = DefaultStripOptions;
    bool HasOption(TStripViewOption o) const { return (Options & o) != 0; }
    bool VisibleFolders = false;
    bool DrawCheckBox = true;
    bool ShowVirtualItems = true; // kept for the owners; every path here is a real folder
    bool GroupMarginsVisible = false;
    // The owner gives the items their dates (the time line's corrected times): a file changed on disk gets a
    // new picture and keeps its date.
    bool OwnerDates = false;
    QStringList IgnoredExtensions;
    QStringList NonIgnoredExtensions{QStringLiteral(".enc")};
    QStringList ExtensionsFilter;

    // ---- Hooks and events ----
    // Loading progress points ("start", the folder, each entry while scanning sub-folders, "finish"); setting
    // cancel stops the plain listing where the rules allow it.
    std::function<void(const QString& path, bool& cancel)> OnScanContent;

    // ---- Items and groups ----
    int Count() const { return int(FItems.size()); }
    const TStripItem& Item(int index) const { return FItems[size_t(index)]; }
    TStripItem& Item(int index) { return FItems[size_t(index)]; }
    TStripItemDataObj* Data(int index) const { return FItems[size_t(index)].Data.get(); }
    int GroupCount() const { return int(FGroups.size()); }
    const TStripGroup& Group(int index) const { return FGroups[size_t(index)]; }
    TStripGroup& Group(int index) { return FGroups[size_t(index)]; }

    // Nested batch updates: the list tells its views once, when the outermost update ends.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    // Runs job now, or, while an update is open, when the outermost one ends (results that arrive from
    // background work must not change the list in the middle of a batch).
    void RunAfterUpdate(std::function<void()> job);
    // How many such jobs wait for the update's end.
    int JobsAfterUpdate() const { return int(FAfterUpdate.size()); }

    int AddItemFromSortRec(const TSortRec& rec);
    int InsertItemAt(const TSortRec& rec, int index);
    int AddItemSorted(const TSortRec& rec);
    // One item per path, at the end. stop, when given, is asked after each item whether to stop there.
    // Returns how many items were added.
    int AddFiles(const QStringList& paths, bool resort, bool clearFirst,
                 const std::function<bool()>& stop = {});
    void ClearItems();
    // The same for the same files to come back at once (regrouped): their folders stay watched, and changes
    // on disk waiting to be applied still are.
    void ClearItemsForRefill();
    // Removes one item (its data with it).
    void DeleteItem(int index);
    int AddGroup();
    // Puts data into the group (the list owns it from now on): at the end, or with byDate before the group's
    // first later item. Returns the item's index.
    int InsertGroupItem(int group, std::unique_ptr<TStripItemDataObj> data, bool noCaption, bool byDate);

    // ---- Sorting and captions ----
    void SortSortRecs(std::vector<TSortRec>& list, bool foldersList) const;
    void SortItems();
    void Resort();
    bool DatesNeeded() const;
    bool CaptionTemplateIsDefault() const;
    // The caption of a name under the current template; true when it differs from name.
    bool CaptionFromTemplate(const QString& name, int counter, QString& caption, double dateTime) const;
    void DoSetCaptions(int mode);
    bool IsAcceptedFile(const QString& path) const;
    // -1, 0 or 1 in the list's order, by the sort target and the name tie-breaks.
    int CompareItems(const TStripItemDataObj& a, const TStripItemDataObj& b) const;

    // ---- Loading ----
    void LoadFolder(const QString& path);
    void BrowseFolder(const QString& path);
    void Reload();
    QString CurrentFolder() const { return FCurrentFolder; }
    // Why the folder last loaded could not be listed (errno: EACCES, ENOENT...); 0 when it could, or when
    // the list was filled otherwise since.
    int FolderError() const { return FFolderError; }
    QString GetFolderPath() const;
    bool checkTerminateStatus() const;
    bool IsLoading() const { return FLoading; }
    bool IsSubfolderScan() const { return FLoading && FSubfolderScan; }
    int Progress() const { return FProgress; }

    // ---- Checks, selection, counts ----
    int GetFolderCount() const;
    int GetFileCount() const;
    int GetCheckedCount() const;
    // The first item with the path (SamePath), -1 for none or an empty path; constant time. An item's path
    // changes only through the list (a rename on disk), which keeps the index.
    int IndexOfPath(const QString& path) const;
    // The same for a path that is clean already (CleanPath leaves it as it is): it is not cleaned again.
    int IndexOfCleanPath(const QString& cleanPath) const;
    // Sets an item's check by the rules of the list: folders stay unchecked; with extendRange every item
    // between the last checked one and this takes the last one's state.
    void SetItemChecked(int index, bool checked, bool extendRange = false);
    int LastCheckedIndex() const { return FLastCheckedIndex; }
    void SetSelected(int index, bool selected);
    void ClearSelection();
    int FirstSelected() const;
    int FocusedIndex() const { return FFocused; }
    void SetFocusedIndex(int index);

    // ---- Changes on disk ----
    // Applies one settled change of a watched folder (names are full paths) by the spy options.
    void ApplyFileEvent(const QString& name, const QString& newName, bool isFolder, int action);
    bool DeleteItemByPath(const QString& path);
    // Removes the items of all these paths in one pass; the number removed.
    int DeleteItemsByPath(const QStringList& paths);
    // The item follows its file to a new name (its caption with it).
    void RenameItemAt(int index, const QString& newPath);
    // Drops the item's thumbnail and dates so they are read again (the dates unless OwnerDates).
    bool RefreshItem(const QString& path);
    // Drops only the item's thumbnail (its file's picture changed); its dates stay as the list set them.
    void RefreshThumbnailAt(int index);
    // After the system lost changes of folder: items of files that are gone go, new files come.
    void ResyncFolder(const QString& folder);
    // A thumbnail key whose cached picture is stale.
    std::function<void(const QString& key)> OnThumbKeyDropped;

    // Milliseconds of the two deferral timers (a test may shorten the second).
    int DeferredRunDelayMs = 500;

signals:
    void LoadFromFolder(const QString& folderPath, const QString& displayName);
    // LoadFolder has listed its folder (or found it cannot).
    void FolderLoaded();
    void ItemAdded(const QString& path, int percent);
    void ResortBefore();
    void ResortAfter();
    // The list changed: views lay themselves out again (after the outermost update).
    void ListChanged();
    // Checks, selection or focus changed.
    void StateChanged();
    void ItemsCleared();
    void WatchFolder(const QString& folder, bool folderEvents);
    void WatchesCleared();
    void ItemChange(const TItemChangeInfo& info);
    void FolderChange(const QString& name, const QString& newName);
    void ScrollToSelectedWanted();

private:
    int InsertItem(std::unique_ptr<TStripItemDataObj> data, const QString& caption, int index, int group,
                   bool checkBox);
    std::unique_ptr<TStripItemDataObj> MakeItemData(const TSortRec& rec) const;
    void AfterItemAdded(const TStripItemDataObj& data);
    void Changed();
    bool DeferLoad(const QString& path, bool plain);
    void AddParentLink(const QString& folder);
    void EnumFolder(const QString& folder, bool& stop);
    void FlushPendingFiles();
    void ListFolderEntries(const QString& folder, bool includeHidden, bool forBrowse);
    int PercentOf(int done, int total) const;
    double RecordDate(const TSortRec& rec) const;
    int CompareRecs(const TSortRec& a, double dateA, const TSortRec& b, double dateB, bool folders) const;
    int DateOrder(double a, double b) const;
    void OnDeferTick();
    void OnDeferredRun();
    void IndexPaths() const;
    void ForgetPathIndex() const;
    void RenameInPathIndex(int index, const QString& oldKey);

    std::vector<TStripItem> FItems;
    std::vector<TStripGroup> FGroups;
    int FUpdateCount = 0;
    std::vector<std::function<void()>> FAfterUpdate;
    bool FChangedInUpdate = false;
    bool FCaptionsPending = false;
    int FFocused = -1;
    int FLastCheckedIndex = -1;
    // The first item of each cleaned path among the first FIndexed items. Items added at the end are indexed
    // at the next look-up; an insertion before them, a removal, a sort or a rename starts the index again.
    mutable QHash<QString, int> FPathIndex;
    mutable int FIndexed = 0;
    mutable bool FPathsRepeat = false; // two indexed items share a path

    TItemSortType FSortMode = istAZ;
    TTargetSortType FSortTarget = tstFileName;
    QString FCaptionTemplate;
    bool FShowHidden = false;
    bool FScanSubfolders = false;
    bool FWorkEnabled = true;

    QString FCurrentFolder;
    int FFolderError = 0;
    QString FPendingShell;
    QString FPendingPlain;
    bool FLoading = false;
    bool FSubfolderScan = false;
    bool FParentLinkAdded = false;
    int FProgress = 0;
    std::vector<TSortRec> FPendingFolders;
    std::vector<TSortRec> FPendingFiles;
    QTimer* FDeferTimer = nullptr; // 11 ms: waits for the running load to stop
    int FDeferTag = 0;
    QTimer* FRunTimer = nullptr; // runs the newest deferred request
};
