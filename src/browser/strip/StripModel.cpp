/*
 * Keeps the item list of a strip: fills it from a folder or from given paths, sorts it, builds the
 * captions and tracks checks, selection and focus. A folder load collects TSortRec records in the
 * pending lists, sorts them and turns them into items through AddItemFromSortRec and its inserting
 * variants. Batches of edits run between BeginUpdate and EndUpdate, so that listeners get one
 * ListChanged for many changes. A folder request that arrives during a load is parked, makes that
 * load stop early and is started later through two timers. Focus, the last checked index and the
 * path index refer to positions, so code that moves items must correct or drop them.
 */
#include "browser/strip/StripModel.h"

#include "browser/strip/CaptionTemplate.h"
#include "common/CaptureTime.h"
#include "common/FileRoutines.h"
#include "platform/shell/ShellPaths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// The built-in lists of the file filter.
const char* const RefusedExtensions[] = {".db", ".thm"};
// Entries are lower case and carry the dot, because IsAcceptedFile lowers the extension and InList
// then compares exactly.
const char* const ExtraExtensions[] = {".enc", ".mos", ".rw2", ".srw", ".jps",
                                       ".pns", ".mpo", ".lrw", ".iiq"};
// Some entries stand in ExtraExtensions too. That has no effect, since a match in either list is
// enough.
const char* const MainExtensions[] = {
    ".bmp", ".jpg", ".jpeg", ".jp2", ".tiff", ".tif", ".png", ".gif", ".raw", ".mrw", ".orf", ".nef",
    ".crw", ".cr2", ".pef",  ".psd", ".dng",  ".x3f", ".dcr", ".kdc", ".srw", ".srf", ".sr2", ".arw",
    ".pmp", ".raf", ".erf",  ".rw2", ".mos",  ".mpo", ".jps", ".pns", ".lrw", ".iiq"};

// The array comes by reference, so its length is part of the type and no end marker is needed. The
// comparison is case-sensitive: ext must be lower case already.
template <size_t N> bool InList(const char* const (&list)[N], const QString& ext) {
    for (const char* e : list)
        if (ext == QLatin1String(e)) return true;
    return false;
}

// Here the list entries may be in any case, but ext must still come in lower case.
bool InListLower(const QStringList& list, const QString& ext) {
    for (const QString& e : list)
        if (e.toLower() == ext) return true;
    return false;
}

int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}
int Natural(const QString& a, const QString& b) {
    return Sign(NaturalCompare(a, b));
}

// The name part of a path ("" for a path ending with '/').
QString NameOf(const QString& path) {
    const int slash = int(path.lastIndexOf('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// Keeps the trailing slash: "/a/b.jpg" gives "/a/", and "/a/" gives itself. Without a slash the
// result is empty.
QString FolderOf(const QString& path) {
    const int slash = int(path.lastIndexOf('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

// The caption rule for a listed entry.
QString RecordName(const TSortRec& rec) {
    // A folder path such as "/a/b/" has an empty name part, so its slash is taken off first and
    // "b" is used. The root has no name even then and falls through to its whole path.
    QString name = NameOf(rec.Path);
    if (name.isEmpty()) name = rec.IsFolderEntry ? NameOf(ExcludeTrailingSlash(rec.Path)) : rec.Path;
    if (name.isEmpty()) name = rec.Path;
    return name;
}

bool IsDotDot(const QString& name) {
    return name == QLatin1String("..");
}

// Closes the update on every way out of the scope, exceptions included. EndUpdate runs in the
// destructor, so ListChanged and the queued jobs happen at the closing brace; a job must not let
// an exception out there, because destructors are noexcept by default.
struct UpdateGuard {
    TStripModel& m;
    explicit UpdateGuard(TStripModel& model) : m(model) { m.BeginUpdate(); }
    ~UpdateGuard() { m.EndUpdate(); }
};

} // namespace

// FDeferTimer repeats and polls until a running load has ended; FRunTimer then fires once to start
// the parked request. Both are children of the model, so QObject deletes them.
TStripModel::TStripModel(QObject* parent) : QObject(parent) {
    FDeferTimer = new QTimer(this);
    FDeferTimer->setInterval(11);
    connect(FDeferTimer, &QTimer::timeout, this, &TStripModel::OnDeferTick);
    FRunTimer = new QTimer(this);
    FRunTimer->setSingleShot(true);
    connect(FRunTimer, &QTimer::timeout, this, &TStripModel::OnDeferredRun);
}

// Clearing FWorkEnabled first makes checkTerminateStatus answer true and the loading methods
// return at once.
TStripModel::~TStripModel() {
    FWorkEnabled = false;
    FDeferTimer->stop();
    FRunTimer->stop();
}

// ---- Properties ----

void TStripModel::SetSortMode(TItemSortType value) {
    // A new mode never needs a reload: DatesNeeded depends on the sort target and the caption
    // template, not on the direction.
    if (value == FSortMode) return;
    FSortMode = value;
    Resort();
}

// A change that makes dates needed on a list loaded without them lists the folder again; otherwise the items
// only sort again.
static bool FirstFileUndated(const TStripModel& m) {
    // The first file stands for all of them, which spares a walk through the whole list. A list
    // with no files gives false.
    for (int i = 0; i < m.Count(); ++i)
        if (!m.Data(i)->IsFolder) return !HasDateTime(m.Data(i)->DateTime);
    return false;
}

void TStripModel::SetSortTarget(TTargetSortType value) {
    if (value == FSortTarget) return;
    // Must be read before the assignment. The pair of values shows a change from dates not needed
    // to dates needed, the case in which the loaded items may lack them.
    const bool before = DatesNeeded();
    FSortTarget = value;
    // Without files there is nothing to order; the next load reads the new target by itself.
    if (GetFileCount() == 0) return;
    if (!before && DatesNeeded() && FirstFileUndated(*this))
        Reload();
    else
        Resort();
}

void TStripModel::SetCaptionTemplate(const QString& value) {
    if (value == FCaptionTemplate) return;
    const bool before = DatesNeeded();
    FCaptionTemplate = value;
    // The template is stored even when nothing is rebuilt, so later items use it. Otherwise Resort
    // is enough, because it rebuilds the captions as well as the order.
    if (!FWorkEnabled || GetFileCount() == 0) return;
    if (!before && DatesNeeded() && FirstFileUndated(*this))
        Reload();
    else
        Resort();
}

void TStripModel::SetShowHiddenElements(bool value) {
    if (value == FShowHidden) return;
    FShowHidden = value;
    if (FWorkEnabled) Reload();
}

void TStripModel::SetScanSubfolders(bool value) {
    if (value == FScanSubfolders) return;
    FScanSubfolders = value;
    // The copy is needed: LoadFolder takes a reference and clears FCurrentFolder on its way, which
    // would empty its own argument. Reload copies for the same reason.
    if (FWorkEnabled && !FCurrentFolder.isEmpty()) LoadFolder(QString(FCurrentFolder));
}

// ---- Items and groups ----

void TStripModel::EndUpdate() {
    // A surplus call is ignored. When the outermost update ends the order is fixed: captions
    // first, then the signal, then the queued jobs, so listeners and jobs meet finished captions.
    if (FUpdateCount == 0) return;
    if (--FUpdateCount > 0) return;
    if (FCaptionsPending) {
        // Numbered captions are rebuilt once for a batch of new items, not after each of them.
        FCaptionsPending = false;
        // Holding the count above zero keeps the guard inside DoSetCaptions from ending the update
        // a second time. Its change is noted in FChangedInUpdate and goes out with the one signal
        // below.
        ++FUpdateCount;
        DoSetCaptions(2);
        --FUpdateCount;
    }
    if (FChangedInUpdate) {
        // Cleared before the signal, so a listener that opens an update of its own starts with a
        // fresh flag.
        FChangedInUpdate = false;
        emit ListChanged();
    }
    // A job may open an update of its own; what it queues then runs when that one ends.
    while (FUpdateCount == 0 && !FAfterUpdate.empty()) {
        // The job leaves the queue before it runs. If it opens and closes an update, the nested
        // EndUpdate walks the same queue and would otherwise run it again; pushing new jobs could
        // also move the vector's storage under it.
        std::function<void()> job = std::move(FAfterUpdate.front());
        FAfterUpdate.erase(FAfterUpdate.begin());
        job();
    }
}

void TStripModel::RunAfterUpdate(std::function<void()> job) {
    // Calling an empty std::function throws, so an empty job is dropped here rather than failing
    // later inside EndUpdate.
    if (!job) return;
    if (FUpdateCount > 0)
        FAfterUpdate.push_back(std::move(job));
    else
        job();
}

void TStripModel::Changed() {
    if (FUpdateCount > 0)
        FChangedInUpdate = true;
    else
        emit ListChanged();
}

// Takes over data, which must not be null, as the other methods read it unchecked. The caller has
// to pick an index that fits the group: InsertGroupItem searches by group number and relies on
// items standing in group order.
int TStripModel::InsertItem(std::unique_ptr<TStripItemDataObj> data, const QString& caption, int index,
                            int group, bool checkBox) {
    // At least one group must exist, or the clamp of the group below would get an upper bound of
    // -1, under its lower bound.
    if (FGroups.empty()) FGroups.push_back(TStripGroup());
    index = std::clamp(index, 0, Count());
    TStripItem item;
    item.Data = std::move(data);
    item.Caption = caption;
    item.Group = std::clamp(group, 0, GroupCount() - 1);
    item.HasCheckBox = checkBox;
    // Inserting among indexed items shifts their positions, so the path index is dropped.
    // Appending leaves it valid: with 5 items indexed, an insertion at 5 is picked up by the next
    // IndexPaths.
    if (index < FIndexed) ForgetPathIndex();
    FItems.insert(FItems.begin() + index, std::move(item));
    // Keeps the focus on the same item: focus 3 with an insertion at 3 becomes 4. The value -1
    // stays, since index is at least 0.
    if (FFocused >= index) ++FFocused;
    if (FLastCheckedIndex >= index) ++FLastCheckedIndex;
    Changed();
    return index;
}

void TStripModel::DeleteItem(int index) {
    if (index < 0 || index >= Count()) return;
    if (index < FIndexed) ForgetPathIndex();
    FItems.erase(FItems.begin() + index);
    // The focus goes with its item and does not pass to a neighbour. With focus 4, deleting item 2
    // gives 3.
    if (FFocused == index)
        FFocused = -1;
    else if (FFocused > index)
        --FFocused;
    // The same correction for the start of a checked range; -1 makes the next SetItemChecked begin
    // a new one.
    if (FLastCheckedIndex == index)
        FLastCheckedIndex = -1;
    else if (FLastCheckedIndex > index)
        --FLastCheckedIndex;
    Changed();
}

// Settles path, name, date and caption of an item before it enters the list. A date already in the
// record is taken over, so a caller that has read it, such as AddItemSorted, spares a second read.
std::unique_ptr<TStripItemDataObj> TStripModel::MakeItemData(const TSortRec& rec) const {
    auto d = std::make_unique<TStripItemDataObj>();
    d->ShellFlags = rec.Flags;
    // The flag is worth nothing without a parsing path; clearing it makes FullPath fall back to
    // rec.Path instead of staying empty.
    if (rec.ParsingPath.isEmpty()) d->ShellFlags.UsesParsingName = 0;
    d->FullPath = d->ShellFlags.UsesParsingName ? rec.ParsingPath : rec.Path;
    QString caption = RecordName(rec);
    if (rec.IsFolderEntry && d->ShellFlags.IsFileSystem && !IsDotDot(caption) && !d->FullPath.endsWith('/'))
        d->FullPath += QLatin1Char('/');
    d->IsParentLink = IsDotDot(caption);
    // The bare name is kept apart from Caption, because DoSetCaptions expands the template from it
    // again and again.
    d->FileName = caption;
    const TCaptureTime date =
        HasDateTime(rec.Date) ? TCaptureTime{rec.Date, rec.DateSource}
                              : GetItemCaptureTime(d->FullPath, DatesNeeded(), HasOption(opUseExifDateTime));
    d->DateTime = date.Time;
    d->DateSource = date.Source;
    d->IsFolder = rec.IsFolderEntry;
    // Folders show their bare name. Files get counter 0 for now, since their number depends on the
    // finished list; DoSetCaptions fills it in.
    if (!d->IsFolder) CaptionFromTemplate(d->FileName, 0, caption, d->DateTime);
    d->Caption = caption;
    return d;
}

void TStripModel::AfterItemAdded(const TStripItemDataObj& data) {
    if (!data.IsFolder) {
        // During a load numbering is left to the DoSetCaptions call at its end. In other updates
        // it is put off to EndUpdate, because renumbering after each added file would walk the
        // whole list every time.
        if (!FLoading) {
            if (FUpdateCount > 0)
                FCaptionsPending = true;
            else
                DoSetCaptions(2);
        }
        // Items can come from several folders, as with AddFiles, so the folder of each file is
        // reported here.
        if (data.ShellFlags.IsFileSystem) emit WatchFolder(FolderOf(data.FullPath), false);
    }
    emit ItemAdded(data.FullPath, FProgress);
}

// Appends to the last group, which keeps the items in group order. Returns -1 for a folder record
// while folders are hidden.
int TStripModel::AddItemFromSortRec(const TSortRec& rec) {
    if (rec.IsFolderEntry && !VisibleFolders) return -1;
    auto data = MakeItemData(rec);
    // Copied beforehand: the order in which arguments are evaluated is not fixed, and data is null
    // once it has been moved from.
    const QString caption = data->Caption;
    const int index = InsertItem(std::move(data), caption, Count(), GroupCount() - 1, DrawCheckBox);
    AfterItemAdded(*Data(index));
    return index;
}

// The new item joins the group of the item it pushes aside. With groups 0, 0, 1 an insertion at 2
// gives 0, 0, 1, 1. An index outside the list means appending.
int TStripModel::InsertItemAt(const TSortRec& rec, int index) {
    if (index >= Count() || index < 0) return AddItemFromSortRec(rec);
    if (rec.IsFolderEntry && !VisibleFolders) return -1;
    auto data = MakeItemData(rec);
    const QString caption = data->Caption;
    const int at = InsertItem(std::move(data), caption, index, FItems[size_t(index)].Group, true);
    AfterItemAdded(*Data(at));
    return at;
}

// Finds a place by walking the list, so the files must already be in the current order. The parent
// link goes on top, other folders follow by name whatever the sort settings are, and files come
// after them.
int TStripModel::AddItemSorted(const TSortRec& source) {
    if (source.IsFolderEntry && !VisibleFolders) return -1;
    TSortRec rec = source;
    if (!HasDateTime(rec.Date)) {
        QString path = rec.ParsingPath.isEmpty() ? rec.Path : rec.ParsingPath;
        if (SafeDirectoryExists(path)) path = IncludeTrailingSlash(path);
        // Stored in the copy, so the comparisons below have a date and MakeItemData need not read
        // it again.
        rec.SetDate(GetItemCaptureTime(path, DatesNeeded(), HasOption(opUseExifDateTime)));
    }
    const QString name = RecordName(rec);
    if (rec.IsFolderEntry) {
        if (rec.ParentLink || IsDotDot(name)) return InsertItemAt(rec, 0);
        for (int i = 0; i < Count(); ++i) {
            // Stops at the first file or the first folder with a later name. With "..", "a", "c"
            // in the list, "b" goes to index 2.
            const TStripItemDataObj* d = Data(i);
            if (!d->IsFolder || (!d->IsParentLink && Natural(d->Caption, name) > 0))
                return InsertItemAt(rec, i);
        }
        return AddItemFromSortRec(rec);
    }
    // Rebuilds the captions with counter 0, since the comparison below reads them and numbers from
    // the present order would distort it.
    DoSetCaptions(0);
    if (FSortMode == istNone) return AddItemFromSortRec(rec);
    const bool byDate = FSortTarget != tstFileName;
    for (int i = 0; i < Count(); ++i) {
        const TStripItemDataObj* d = Data(i);
        if (d->IsFolder) continue;
        int c = 0;
        if (byDate) c = DateOrder(rec.Date, d->DateTime);
        if (c == 0) c = Natural(name, d->Caption);
        if (c == 0) c = Natural(rec.Path, d->ShellFlags.IsFileSystem ? d->FullPath : d->FileName);
        // Equal files are passed over, so a newcomer lands behind them. Ascending b, d with a new
        // c: it sorts after b, then before d, and is inserted there.
        if ((FSortMode == istAZ && c < 0) || (FSortMode == istZA && c > 0)) return InsertItemAt(rec, i);
    }
    return AddItemFromSortRec(rec);
}

int TStripModel::PercentOf(int done, int total) const {
    // done counts from 0, hence the added 1: the first of 4 gives 25, the last 100. Halves round
    // to even in the default mode, so the first of 8 gives 12. An empty total gives 0 instead of a
    // division by zero.
    return total > 0 ? int(std::nearbyint(double(done + 1) * 100.0 / double(total))) : 0;
}

// Returns how many paths were gone through. stop is asked after an item is added, so the first
// path is handled even when it answers true at once.
int TStripModel::AddFiles(const QStringList& paths, bool resort, bool clearFirst,
                          const std::function<bool()>& stop) {
    if (!FWorkEnabled) return 0;
    if (clearFirst) ClearItems();
    GroupMarginsVisible = false;
    int added = 0;
    try {
        // The guard sits inside the try block: if an add throws, the update is closed before the
        // handler runs and the items added so far stay.
        UpdateGuard update(*this);
        for (int i = 0; i < paths.size(); ++i) {
            // Set before the add, because ItemAdded carries this value.
            FProgress = PercentOf(i, int(paths.size()));
            AddItemFromSortRec(TSortRec::ForPath(paths[i]));
            added = i + 1;
            if (stop && stop()) break;
        }
        if (resort) SortItems();
    } catch (const std::exception& e) {
        qWarning("AddFiles: %s", e.what());
    }
    FProgress = 0;
    if (resort) emit ScrollToSelectedWanted();
    return added;
}

void TStripModel::ClearItems() {
    emit WatchesCleared();
    ClearItemsForRefill();
}

// Empties the list without WatchesCleared, so the caller's folder watches stay. ItemsCleared goes
// out at once even inside an update, while ListChanged waits for its end.
void TStripModel::ClearItemsForRefill() {
    FCurrentFolder.clear();
    FFolderError = 0;
    FLastCheckedIndex = -1;
    FItems.clear();
    ForgetPathIndex();
    // The groups go too; InsertItem makes the first one again when it is needed.
    FGroups.clear();
    FFocused = -1;
    emit ItemsCleared();
    Changed();
}

int TStripModel::AddGroup() {
    FGroups.push_back(TStripGroup());
    Changed();
    return GroupCount() - 1;
}

// Puts data at the end of its group or, with byDate, before the first item with a later time;
// equal times keep their order of arrival. It does not go through AfterItemAdded, so neither
// ItemAdded nor a renumbering follows.
int TStripModel::InsertGroupItem(int group, std::unique_ptr<TStripItemDataObj> data, bool noCaption,
                                 bool byDate) {
    if (!data || group < 0 || group >= GroupCount()) return -1;
    // Items stand in the order of their groups (every insertion keeps it), so a group's items are one run.
    const auto first = std::lower_bound(FItems.begin(), FItems.end(), group,
                                        [](const TStripItem& it, int g) { return it.Group < g; });
    // For groups 0, 0, 1, 2 and group 1 the run is positions 2 to 3, the end excluded. An empty
    // group gives an empty run at the place where its items belong.
    const auto end = std::upper_bound(first, FItems.end(), group,
                                      [](int g, const TStripItem& it) { return g < it.Group; });
    auto at = end;
    if (byDate)
        at = std::find_if(first, end, [&](const TStripItem& it) {
            return DateOrder(it.Data->DateTime, data->DateTime) > 0;
        });
    // Turned into a number now, because the insertion invalidates the iterators.
    const int pos = int(at - FItems.begin());
    // Just the shown caption is left empty; the data keeps its own, which CompareItems reads.
    const QString caption = noCaption ? QString() : data->Caption;
    const int index = InsertItem(std::move(data), caption, pos, group, true);
    TStripItem& item = FItems[size_t(index)];
    if (!HasOption(opIgnoreMarks) && !item.Data->IsFolder) item.Checked = true;
    if (!item.Data->IsFolder && item.Data->ShellFlags.IsFileSystem)
        emit WatchFolder(FolderOf(item.Data->FullPath), false);
    return index;
}

// ---- Sorting and captions ----

bool TStripModel::DatesNeeded() const {
    // Dates are wanted for sorting by them or for a template that prints them. The default
    // template shows the bare name and need not be searched for date tokens.
    if (FSortTarget == tstFileDate || FSortTarget == tstFileDateGrouped) return true;
    return !::CaptionTemplateIsDefault(FCaptionTemplate) && TemplateHasDateToken(FCaptionTemplate);
}

bool TStripModel::CaptionTemplateIsDefault() const {
    return ::CaptionTemplateIsDefault(FCaptionTemplate);
}

// Returns whether the caption differs from the name. The caption is the name itself under the
// default template.
bool TStripModel::CaptionFromTemplate(const QString& name, int counter, QString& caption,
                                      double dateTime) const {
    if (CaptionTemplateIsDefault()) {
        caption = name;
    } else {
        caption = ExpandCaptionTemplate(FCaptionTemplate, name, counter, false, dateTime);
        // An undated file under a date template still shows its name rather than nothing.
        if (caption.isEmpty()) caption = name;
    }
    return caption != name;
}

double TStripModel::RecordDate(const TSortRec& rec) const {
    if (HasDateTime(rec.Date)) return rec.Date;
    // Reads the date whatever DatesNeeded says, since SortSortRecs calls this when it sorts by
    // date.
    return GetItemDateTime(rec.ParsingPath.isEmpty() ? rec.Path : rec.ParsingPath, true,
                           HasOption(opUseExifDateTime));
}

int TStripModel::DateOrder(double a, double b) const {
    // On the straight scale: before 1899-12-30 a larger count can be an earlier time of the same day.
    return CompareTimes(a, b);
}

// Compares date, then caption, then path, and folders by path alone. The dates come separately
// because SortSortRecs may have read one that the record lacks. Captions are made with counter 0,
// so numbering has no influence.
int TStripModel::CompareRecs(const TSortRec& a, double dateA, const TSortRec& b, double dateB,
                             bool folders) const {
    int c = 0;
    if (!folders && FSortTarget != tstFileName) c = DateOrder(dateA, dateB);
    if (c == 0) {
        QString ta = a.Path, tb = b.Path;
        if (!a.IsFolderEntry) CaptionFromTemplate(NameOf(a.Path), 0, ta, dateA);
        if (!b.IsFolderEntry) CaptionFromTemplate(NameOf(b.Path), 0, tb, dateB);
        c = Natural(ta, tb);
    }
    if (c == 0) c = Natural(a.Path, b.Path);
    return c;
}

void TStripModel::SortSortRecs(std::vector<TSortRec>& list, bool foldersList) const {
    if (FSortMode == istNone || list.size() < 2) return;
    // Folders are sorted ascending even in istZA.
    const bool descending = !foldersList && FSortMode == istZA;
    // Each record's date is read once, not in every comparison.
    std::vector<std::pair<TSortRec, double>> keyed;
    keyed.reserve(list.size());
    const bool byDate = !foldersList && FSortTarget != tstFileName;
    for (TSortRec& r : list) {
        // When dates do not decide the order the record's own date is still passed on, as a
        // caption template may print it.
        const double d = byDate ? RecordDate(r) : r.Date;
        keyed.emplace_back(std::move(r), d);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
        const int c = CompareRecs(x.first, x.second, y.first, y.second, foldersList);
        // Descending order swaps the test instead of reversing the result, so records that compare
        // equal keep their listing order both ways.
        return descending ? c > 0 : c < 0;
    });
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = std::move(keyed[i].first);
}

// Uses the same steps as the file part of AddItemSorted. They have to change together, or a sorted
// insertion lands where the next sort would not leave it.
int TStripModel::CompareItems(const TStripItemDataObj& a, const TStripItemDataObj& b) const {
    int c = 0;
    if (FSortTarget != tstFileName) c = DateOrder(a.DateTime, b.DateTime);
    if (c == 0) c = Natural(a.Caption, b.Caption);
    if (c == 0)
        c = Natural(a.ShellFlags.IsFileSystem ? a.FullPath : a.FileName,
                    b.ShellFlags.IsFileSystem ? b.FullPath : b.FileName);
    return c;
}

// Sorts the files among the positions that files hold now. For folder, b, a the positions are 1
// and 2; a goes to 1 and b to 2, and the folder stays at 0.
void TStripModel::SortItems() {
    if (FSortMode == istNone) return;
    std::vector<int> places;
    for (int i = 0; i < Count(); ++i)
        if (!Data(i)->IsFolder) places.push_back(i);
    if (places.size() < 2) return;
    // Remembered by address: the data objects stay where they are in memory while the items that
    // own them move, so the new positions can be found afterwards.
    const TStripItemDataObj* focused = FFocused >= 0 ? Data(FFocused) : nullptr;
    const TStripItemDataObj* lastChecked =
        FLastCheckedIndex >= 0 && FLastCheckedIndex < Count() ? Data(FLastCheckedIndex) : nullptr;
    std::vector<TStripItem> files;
    files.reserve(places.size());
    for (int i : places)
        files.push_back(std::move(FItems[size_t(i)]));
    const bool descending = FSortMode == istZA;
    std::stable_sort(files.begin(), files.end(), [&](const TStripItem& x, const TStripItem& y) {
        const int c = CompareItems(*x.Data, *y.Data);
        return descending ? c > 0 : c < 0;
    });
    // Folder items keep their places; the groups belong to the places.
    ForgetPathIndex();
    for (size_t k = 0; k < places.size(); ++k) {
        TStripItem& slot = FItems[size_t(places[k])];
        // The group is read before the slot is overwritten. A file that moves across a group
        // border therefore joins the group of its new position, and the groups stay in order.
        const int group = files[k].Group = slot.Group;
        slot = std::move(files[k]);
        slot.Group = group;
    }
    for (int i = 0; i < Count(); ++i) {
        if (Data(i) == focused) FFocused = i;
        if (Data(i) == lastChecked) FLastCheckedIndex = i;
    }
    Changed();
}

// Counters are taken out first, so that old numbers in the captions do not steer the sort, and are
// given again in the new order. ResortBefore and ResortAfter are emitted inside the update, before
// its ListChanged.
void TStripModel::Resort() {
    DoSetCaptions(0);
    {
        UpdateGuard update(*this);
        emit ResortBefore();
        SortItems();
        emit ResortAfter();
    }
    DoSetCaptions(2);
}

// Mode 0 sets all file counters to 0. Mode 1 numbers the checked files and leaves the rest alone.
// Mode 2, as used after loads and sorts, numbers the checked files or, if none is checked, all of
// them.
void TStripModel::DoSetCaptions(int mode) {
    if (FItems.empty()) return;
    // Without a counter in the template numbering cannot alter a caption. Mode 0 goes on, since it
    // also serves to apply a new template.
    if (mode != 0 && !TemplateHasCounter(FCaptionTemplate)) return;
    const int checked = GetCheckedCount();
    if (mode == 1 && checked == 0) return;
    UpdateGuard update(*this);
    int number = 0;
    bool changed = false;
    for (TStripItem& item : FItems) {
        TStripItemDataObj& d = *item.Data;
        if (d.IsFolder) continue;
        if (mode == 1 && !item.Checked) continue;
        int counter = 0;
        // In mode 2, files A, B, C, D with B and D checked get 0, 1, 0, 2; with none checked they
        // get 1, 2, 3, 4.
        if (mode != 0) counter = checked == 0 || item.Checked ? ++number : 0;
        d.Counter = counter;
        QString caption;
        CaptionFromTemplate(d.FileName, counter, caption, d.DateTime);
        // Both captions are compared because they can differ: InsertGroupItem may have left the
        // shown one empty.
        changed = changed || d.Caption != caption || item.Caption != caption;
        d.Caption = caption;
        item.Caption = caption;
    }
    if (changed) Changed();
}

// The lists are applied in turn and the last word counts: IgnoredExtensions overrides
// NonIgnoredExtensions, which overrides the filter or the built-in lists.
bool TStripModel::IsAcceptedFile(const QString& path) const {
    const QString name = NameOf(path);
    // Searched in the name, not the path, so a dot in a folder name is not taken for an extension.
    // The last dot counts: "a.b.jpg" gives ".jpg".
    const int dot = int(name.lastIndexOf('.'));
    const QString ext = dot >= 0 ? name.mid(dot).toLower() : QString();
    bool accepted = false;
    // A filter that is set replaces the built-in lists, the refused ones included; ".*" in it lets
    // every file through at this step.
    if (!ExtensionsFilter.isEmpty()) {
        for (const QString& e : ExtensionsFilter)
            if (e == QLatin1String(".*") || e.toLower() == ext) accepted = true;
    } else if (!InList(RefusedExtensions, ext)) {
        accepted = InList(ExtraExtensions, ext) || InList(MainExtensions, ext);
    }
    if (!accepted && !ext.isEmpty() && InListLower(NonIgnoredExtensions, ext)) accepted = true;
    if (accepted && (IgnoredExtensions.contains(QStringLiteral(".*")) || InListLower(IgnoredExtensions, ext)))
        accepted = false;
    return accepted;
}

// ---- Loading ----

bool TStripModel::checkTerminateStatus() const {
    // True when the work is switched off or a newer request waits. The listing loops ask this
    // after each entry.
    return !FWorkEnabled || !FDeferTimer || FDeferTag >= 1;
}

// A request can come while a load runs, from a slot or from OnScanContent. It is parked and true
// is returned, and the tag makes the running listing stop. Callers empty both pending paths
// beforehand, so the newest request replaces an older one.
bool TStripModel::DeferLoad(const QString& path, bool plain) {
    if (!FLoading && !FDeferTimer->isActive()) return false;
    FDeferTag = 1;
    (plain ? FPendingPlain : FPendingShell) = path;
    FDeferTimer->start();
    return true;
}

void TStripModel::OnDeferTick() {
    // The timer goes on ticking until the load has unwound. Clearing the tag earlier would let
    // that load carry on; leaving it set would stop the parked one at its first entry.
    if (FLoading) return;
    FDeferTag = 0;
    FDeferTimer->stop();
    FRunTimer->start(DeferredRunDelayMs);
}

// A load started directly during the delay has emptied both pending paths, and then nothing
// happens here. The copies are needed because the called methods clear the members they were
// given.
void TStripModel::OnDeferredRun() {
    if (!FWorkEnabled) return;
    if (!FPendingShell.isEmpty())
        LoadFolder(QString(FPendingShell));
    else if (!FPendingPlain.isEmpty())
        BrowseFolder(QString(FPendingPlain));
}

void TStripModel::Reload() {
    // With a request waiting a reload is pointless, as that request will replace the list. A list
    // built from single files has no current folder and cannot be reloaded.
    if (checkTerminateStatus() || FCurrentFolder.isEmpty()) return;
    LoadFolder(QString(FCurrentFolder));
}

QString TStripModel::GetFolderPath() const {
    if (!FPendingShell.isEmpty()) return FPendingShell; // a waiting request names a real path, kept as given
    if (FCurrentFolder.isEmpty()) return QString();
    return SafeDirectoryExists(FCurrentFolder) ? IncludeTrailingSlash(FCurrentFolder) : FCurrentFolder;
}

void TStripModel::AddParentLink(const QString& folder) {
    const QString clean = ExcludeTrailingSlash(folder);
    if (clean == QLatin1String("/") || clean.isEmpty()) return; // the root has no parent
    const QString parent = IncludeTrailingSlash(QFileInfo(clean).path());
    bool removable = false, network = false;
    GetVolumeFlags(parent, removable, network);
    // Path holds the name to show and ParsingPath the folder the link leads to: for "/a/b/" these
    // are ".." and "/a/".
    TSortRec rec = TSortRec::ForPath(QStringLiteral(".."));
    rec.ParentLink = true;
    rec.IsFolderEntry = true;
    rec.ParsingPath = parent;
    rec.Flags = TStripShellFlags{1, quint8(removable), quint8(network), 0, 1};
    InsertItemAt(rec, 0);
    FParentLinkAdded = true;
}

void TStripModel::FlushPendingFiles() {
    // Acts during a subfolder scan, where files appear while the search goes on. In a plain load
    // they stay pending until LoadFolder can sort them all together.
    if (!FSubfolderScan || FPendingFiles.empty()) return;
    std::vector<TSortRec> files;
    // Moves the batch out before adding, so the pending list is empty for the next one even if an
    // add throws.
    files.swap(FPendingFiles);
    UpdateGuard update(*this);
    for (size_t i = 0; i < files.size(); ++i) {
        FProgress = PercentOf(int(i), int(files.size()));
        AddItemFromSortRec(files[i]);
    }
}

// folder must end with a slash, since entry names are appended directly. A plain load leaves its
// findings in the pending lists; a subfolder scan adds files in batches and calls itself for each
// subfolder after the folder's own files.
void TStripModel::EnumFolder(const QString& folder, bool& stop) {
    bool removable = false, network = false;
    GetVolumeFlags(folder, removable, network);
    const TStripShellFlags flags{1, quint8(removable), quint8(network), 0, 1};
    if (!FSubfolderScan && OnScanContent) OnScanContent(folder, stop);
    if (stop) return;

    const bool datesNeeded = DatesNeeded();
    const bool useExif = HasOption(opUseExifDateTime);
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (FShowHidden) filters |= QDir::Hidden;
    const QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::Name);
    QStringList subfolders;
    for (const QFileInfo& fi : entries) {
        const QString full = folder + fi.fileName();
        // In a subfolder scan the hook sees each entry; in a plain load it was called once for the
        // folder above.
        if (FSubfolderScan && OnScanContent) OnScanContent(full, stop);
        if (fi.isDir()) {
            // Folders are never listed as files, also while folder items are hidden.
            if (VisibleFolders) {
                if (FSubfolderScan) {
                    // Because this stands under VisibleFolders, a scan does not go down into
                    // subfolders while folders are hidden.
                    subfolders << full;
                } else {
                    TSortRec rec;
                    rec.Path = fi.fileName();
                    rec.ParsingPath = full + QLatin1Char('/');
                    rec.IsFolderEntry = true;
                    rec.Flags = flags;
                    rec.SetFileDate(FileDateToDays(fi.lastModified()));
                    if (!HasDateTime(rec.Date))
                        rec.SetDate(GetItemCaptureTime(rec.ParsingPath, datesNeeded, useExif));
                    FPendingFolders.push_back(rec);
                }
            }
        } else if (IsAcceptedFile(full)) {
            TSortRec rec;
            rec.Path = fi.fileName();
            rec.ParsingPath = full;
            rec.Flags = flags;
            rec.SetDate(GetItemCaptureTime(full, datesNeeded, useExif));
            FPendingFiles.push_back(rec);
        }
        if (!stop) stop = checkTerminateStatus();
        // While the list has fewer than 20 items each file is added as soon as it is found, so
        // something shows early. After that files wait until 20 are together, which saves updates.
        if (FSubfolderScan && ((!stop && FPendingFiles.size() >= 20) || Count() < 20)) FlushPendingFiles();
        if (stop) return;
    }
    FlushPendingFiles();
    for (const QString& sub : subfolders) {
        // The subfolder may have gone since it was listed, as its parent's files were handled in
        // between.
        if (SafeDirectoryExists(sub)) EnumFolder(IncludeTrailingSlash(sub), stop);
        if (!stop) stop = checkTerminateStatus();
        // Runs before stop is tested, so files already found still enter the list.
        FlushPendingFiles();
        if (stop) return;
    }
}

void TStripModel::LoadFolder(const QString& path) {
    if (!FWorkEnabled) return;
    // Emptied before DeferLoad, which then stores just this request.
    FPendingShell.clear();
    FPendingPlain.clear();
    if (DeferLoad(path, false)) return;

    const bool isFolder = !path.isEmpty() && SafeDirectoryExists(path);
    const QString folder = isFolder ? IncludeTrailingSlash(path) : QString();
    emit LoadFromFolder(path, folder);
    bool unused = false;
    if (OnScanContent) {
        OnScanContent(QStringLiteral("start"), unused);
        OnScanContent(folder, unused);
    }
    if (!isFolder) {
        UpdateGuard update(*this);
        ClearItems();
        // A folder that went away (or cannot be reached) says so; an empty path only empties the list.
        if (!path.isEmpty()) {
            // Set after ClearItems, which resets FFolderError. A path that can be read but is no
            // folder gives no access error, and ENOTDIR is kept instead.
            const int error = ReadAccessError(path);
            FFolderError = error ? error : ENOTDIR;
        }
    } else {
        bool removable = false, network = false;
        GetVolumeFlags(folder, removable, network);
        // Subfolders on network volumes are not scanned; such a folder is listed plainly.
        FSubfolderScan = FScanSubfolders && !network;
        // From here on new requests are parked by DeferLoad, also those made by slots of the
        // signals that follow.
        FLoading = true;
        FPendingFolders.clear();
        FPendingFiles.clear();
        FParentLinkAdded = false;
        {
            UpdateGuard update(*this);
            ClearItems();
            if (VisibleFolders && !FSubfolderScan) AddParentLink(folder);
        }
        // Has to follow ClearItems, which empties it.
        FCurrentFolder = folder;
        // A folder that cannot be listed would look empty: why it is empty is kept for the views.
        FFolderError = ReadAccessError(folder);
        GroupMarginsVisible = false;
        try {
            bool stop = false;
            EnumFolder(folder, stop);
            if (!stop && !FDeferTimer->isActive()) {
                FProgress = 0;
                UpdateGuard update(*this);
                // A subfolder scan gets the parent link if it found nothing, so the empty list
                // still offers a way up. In a plain load the link normally stands there already.
                if (!FParentLinkAdded && VisibleFolders &&
                    (!FSubfolderScan || (Count() == 0 && FPendingFolders.empty() && FPendingFiles.empty())))
                    AddParentLink(folder);
                // Files are sorted as records and then appended, while AddItemSorted places the
                // folders one by one.
                SortSortRecs(FPendingFiles, false);
                const int total = int(FPendingFolders.size() + FPendingFiles.size());
                int done = 0;
                for (const TSortRec& r : FPendingFolders) {
                    FProgress = PercentOf(done++, total);
                    AddItemSorted(r);
                }
                for (const TSortRec& r : FPendingFiles) {
                    FProgress = PercentOf(done++, total);
                    AddItemFromSortRec(r);
                }
                // For a subfolder scan this is the sort that counts, since its files were added in
                // the order they were found.
                SortItems();
            }
            FProgress = 0;
            if (!stop && !FDeferTimer->isActive()) emit ScrollToSelectedWanted();
            if (!FSubfolderScan) emit WatchFolder(folder, VisibleFolders);
        } catch (const std::exception& e) {
            qWarning("LoadFolder: %s", e.what());
        }
        // Outside the try block, so an exception cannot leave FLoading set, which would park every
        // later request for good.
        FPendingFolders.clear();
        FPendingFiles.clear();
        FLoading = false;
    }
    DoSetCaptions(2);
    if (OnScanContent) OnScanContent(QStringLiteral("finish"), unused);
    emit FolderLoaded();
}

// Lists one folder without subfolders, OnScanContent or FolderLoaded, and includes hidden files
// whatever FShowHidden says. Records are collected and sorted in full before the first item is
// added.
void TStripModel::BrowseFolder(const QString& path) {
    if (!FWorkEnabled) return;
    FPendingShell.clear();
    FPendingPlain.clear();
    FRunTimer->stop();
    if (DeferLoad(path, true)) return;

    FPendingFolders.clear();
    FPendingFiles.clear();
    // "/a/b/.." stands for "/a/".
    QString p = path;
    for (int from = 0;;) {
        const int cut = int(p.indexOf(QLatin1String("/.."), from));
        if (cut < 0) break;
        // The two dots must be a whole path part: "/a/..b" is an ordinary name, and the search
        // goes on behind it.
        if (cut + 3 == p.size() || p[cut + 3] == '/') {
            p = FolderOf(p.left(cut));
            break;
        }
        from = cut + 1;
    }
    emit LoadFromFolder(QString(), p);
    {
        UpdateGuard update(*this);
        ClearItems();
    }
    if (!p.isEmpty() && SafeDirectoryExists(p)) {
        FLoading = true;
        GroupMarginsVisible = false;
        p = IncludeTrailingSlash(p);
        FCurrentFolder = p;
        FFolderError = ReadAccessError(p);
        // Sent after ClearItems, whose WatchesCleared would drop the new watch.
        emit WatchFolder(p, VisibleFolders);
        const bool datesNeeded = DatesNeeded();
        const bool useExif = HasOption(opUseExifDateTime);
        try {
            QFileInfoList entries = QDir(p).entryInfoList(
                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
            // The listing names the parent too, except at the root.
            if (p != QLatin1String("/")) entries.prepend(QFileInfo(p + QStringLiteral("..")));
            for (const QFileInfo& fi : entries) {
                const QString name = fi.fileName();
                const QString full = p + name;
                if (fi.isDir()) {
                    if (VisibleFolders) {
                        TSortRec rec = TSortRec::ForPath(full);
                        rec.IsFolderEntry = true;
                        rec.ParentLink = IsDotDot(name);
                        rec.SetFileDate(datesNeeded ? FileDateToDays(fi.lastModified()) : NoDateTime);
                        if (!HasDateTime(rec.Date))
                            rec.SetDate(GetItemCaptureTime(full, datesNeeded, useExif));
                        FPendingFolders.push_back(rec);
                    }
                } else if (IsAcceptedFile(full)) {
                    TSortRec rec = TSortRec::ForPath(full);
                    rec.SetDate(GetItemCaptureTime(full, datesNeeded, useExif));
                    FPendingFiles.push_back(rec);
                }
                if (checkTerminateStatus()) break;
            }
            // An interrupted listing is not sorted; what was collected is still added below.
            if (!checkTerminateStatus()) {
                SortSortRecs(FPendingFolders, true);
                SortSortRecs(FPendingFiles, false);
            }
            UpdateGuard update(*this);
            const int total = int(FPendingFolders.size() + FPendingFiles.size());
            int done = 0;
            for (const TSortRec& r : FPendingFolders) {
                FProgress = PercentOf(done++, total);
                // Sorting may have put the parent link behind other folders, so it is inserted at
                // the top.
                if (r.ParentLink && Count() > 0)
                    InsertItemAt(r, 0);
                else
                    AddItemFromSortRec(r);
            }
            for (const TSortRec& r : FPendingFiles) {
                FProgress = PercentOf(done++, total);
                AddItemFromSortRec(r);
            }
        } catch (const std::exception& e) {
            qWarning("BrowseFolder: %s", e.what());
        }
        FProgress = 0;
        FPendingFolders.clear();
        FPendingFiles.clear();
        FLoading = false;
    }
    DoSetCaptions(2);
}

// ---- Checks, selection, counts ----

int TStripModel::GetFolderCount() const {
    // The parent link counts as a folder too.
    return int(
        std::count_if(FItems.begin(), FItems.end(), [](const TStripItem& i) { return i.Data->IsFolder; }));
}

int TStripModel::GetFileCount() const {
    return Count() - GetFolderCount();
}

int TStripModel::GetCheckedCount() const {
    return int(std::count_if(FItems.begin(), FItems.end(),
                             [](const TStripItem& i) { return i.Checked && !i.Data->IsFolder; }));
}

// The index is a cache over the first FIndexed items, mapping a path key to its first position.
// Const lookups build it on demand, so dropping it costs time but loses nothing.
void TStripModel::ForgetPathIndex() const {
    FPathIndex.clear();
    FIndexed = 0;
    FPathsRepeat = false;
}

// To be called after the item's path has changed: the new key is read from the item, the old one
// is passed in.
void TStripModel::RenameInPathIndex(int index, const QString& oldKey) {
    if (index >= FIndexed) return; // not indexed yet
    // Where paths repeat, the old path's first item may be another one: that takes a new index.
    if (FPathsRepeat) return ForgetPathIndex();
    FPathIndex.remove(oldKey);
    const QString& key = Data(index)->PathKey();
    if (key.isEmpty()) return;
    auto it = FPathIndex.find(key);
    if (it == FPathIndex.end()) {
        FPathIndex.insert(key, index);
        return;
    }
    FPathsRepeat = true;
    // The lowest position wins, as in IndexPaths. If item 5 takes the path of item 2 the entry
    // stays 2; the other way round it becomes 2.
    if (*it > index) *it = index;
}

void TStripModel::IndexPaths() const {
    if (FIndexed > Count()) ForgetPathIndex();
    FPathIndex.reserve(Count());
    // Goes on where the last call ended, so after appending just the new items are read. Items
    // without a path are passed over but counted as indexed.
    for (; FIndexed < Count(); ++FIndexed) {
        const TStripItemDataObj* d = Data(FIndexed);
        if (!d || d->FullPath.isEmpty()) continue;
        const QString& key = d->PathKey();
        if (FPathIndex.contains(key))
            FPathsRepeat = true;
        else
            FPathIndex.insert(key, FIndexed);
    }
}

int TStripModel::IndexOfPath(const QString& path) const {
    // A path that is a key is clean already: only another one needs cleaning.
    const int i = IndexOfCleanPath(path);
    return i >= 0 || path.isEmpty() ? i : IndexOfCleanPath(CleanPath(path));
}

// A hit is checked against the item; if the key no longer fits, the index is rebuilt and searched
// once more. A miss is not checked, so a changed path must go through RenameInPathIndex to be
// found under its new key.
int TStripModel::IndexOfCleanPath(const QString& path) const {
    if (path.isEmpty()) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        IndexPaths();
        const auto it = FPathIndex.constFind(path);
        if (it == FPathIndex.cend()) return -1;
        const TStripItemDataObj* d = *it < Count() ? Data(*it) : nullptr;
        if (d && d->PathKey() == it.key()) return *it;
        ForgetPathIndex(); // the item's path was changed behind the list's back
    }
    return -1;
}

void TStripModel::SetItemChecked(int index, bool checked, bool extendRange) {
    if (index < 0 || index >= Count()) return;
    TStripItem& item = FItems[size_t(index)];
    // Folders cannot be checked; such a call leaves the start of the range where it was and sends
    // no signal.
    if (item.Data->IsFolder) {
        item.Checked = false;
        return;
    }
    item.Checked = checked;
    if (FLastCheckedIndex >= Count()) FLastCheckedIndex = -1;
    if (extendRange && FLastCheckedIndex != -1) {
        // The range takes the state of the item it starts from, which overrides checked. If item 2
        // is checked and item 5 follows with extendRange, items 2 to 5 become checked, folders
        // excepted.
        const bool state = FItems[size_t(FLastCheckedIndex)].Checked;
        for (int i = std::min(index, FLastCheckedIndex); i <= std::max(index, FLastCheckedIndex); ++i)
            if (!Data(i)->IsFolder) FItems[size_t(i)].Checked = state;
    }
    // The next range starts here, whether or not this call extended one.
    FLastCheckedIndex = index;
    emit StateChanged();
}

void TStripModel::SetSelected(int index, bool selected) {
    if (index < 0 || index >= Count() || FItems[size_t(index)].Selected == selected) return;
    FItems[size_t(index)].Selected = selected;
    emit StateChanged();
}

void TStripModel::ClearSelection() {
    bool any = false;
    for (TStripItem& i : FItems) {
        any = any || i.Selected;
        i.Selected = false;
    }
    // One signal for the whole list, and none if nothing was selected.
    if (any) emit StateChanged();
}

int TStripModel::FirstSelected() const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].Selected) return i;
    return -1;
}

void TStripModel::SetFocusedIndex(int index) {
    // -1 is allowed and means no focus; other values outside the list are ignored.
    if (index < -1 || index >= Count() || index == FFocused) return;
    FFocused = index;
    emit StateChanged();
}
