/*
 * Keeps the list of source files and folders and derives the time line's times from it: a file
 * shows its original time plus its folder's shift, and shifting leaves the original alone.
 * AddFilesToTimeline fills both lists, sees to a reference folder and may align the new folders.
 * Edits, alignment and a single folder's reset go through SetFolderShift, RetimeFolder and
 * ApplyShiftToFile. The lists can change from outside, so SyncFiles or SyncFolders must run before
 * an index is read. ForgetFiles, FilesRenamed and FollowFileMoves adapt the lists to files that
 * went or got new paths.
 */
#include "main/timeline/TimeSync.h"

#include "common/DayCounts.h"
#include "common/FileRoutines.h"
#include "common/MediaNames.h"
#include "common/SmallTypes.h"
#include "platform/imaging/sync/SyncImageTimes.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/shell/ShellPaths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {
QString FolderOf(const QString& file) {
    return IncludeTrailingSlash(QFileInfo(file).absolutePath());
}
} // namespace

long double ShiftFromSyncResult(double seconds, double moment) {
    if (seconds == 0) return 0;
    // Whole seconds only: 59.6 gives a shift of one minute. The shift is the distance that moment
    // travels when stepped by that many seconds.
    const double n = std::nearbyint(seconds);
    return TimeDifference(IncSeconds(moment, n), moment);
}

// The result is text and may begin with 0. Folder ids are made with 29 digits and file ids with
// 30, so the two kinds never collide, and neither fits a 64-bit number.
QString RandomDigits(int n) {
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i)
        s += QChar('0' + QRandomGenerator::global()->bounded(10));
    return s;
}

// Takes the maker's name off the front of the model. Without a model the make stands alone, and
// without both the alias is empty.
QString AliasFromMakeModel(const QString& make, const QString& model) {
    const QString mk = make.trimmed();
    const QString md = model.trimmed();
    if (md.isEmpty()) return mk;
    QString alias = md;
    // The added blank lets only a whole word match: make "Abc" shortens "Abc X1" to "X1" but
    // leaves "Abcdef 5" as it is.
    if (!mk.isEmpty() && md.startsWith(mk + ' ', Qt::CaseInsensitive)) {
        alias = md.mid(mk.size()).trimmed();
    } else {
        // The model may repeat only the first word of a longer make: "Abc Corp" with "Abc X1" also
        // gives "X1".
        const int blank = mk.indexOf(' ', 1);
        if (blank > 0) {
            const QString word = mk.left(blank);
            if (md.startsWith(word + ' ', Qt::CaseInsensitive)) alias = md.mid(word.size()).trimmed();
        }
    }
    return alias.isEmpty() ? md : alias;
}

// The first file of the folder that names a camera decides. The result is empty when none does.
QString GetFolderAlias(const QString& folder, const QStringList& files, const TFoldersSelected& existing) {
    QString alias;
    for (const QString& f : files) {
        // Videos name no camera here: the metadata library never reads them.
        if (!SamePath(FolderOf(f), folder) || IsVideoFileName(f)) continue;
        try {
            TQlioHelper meta;
            // A file that does not load, has no tag map or throws only sends the search on to the
            // next one, so one bad file does not stop the adding.
            if (!meta.LoadFromFile(f) || !meta.BuildTagMap()) continue;
            alias = AliasFromMakeModel(meta.GetStringProp(qpMake), meta.GetStringProp(qpModel));
        } catch (...) {
            continue;
        }
        if (!alias.isEmpty()) break;
    }
    if (alias.isEmpty()) return alias;
    auto taken = [&existing](const QString& a) {
        return std::any_of(existing.begin(), existing.end(), [&a](const TFolderSelected& f) {
            return f.Alias.compare(a, Qt::CaseInsensitive) == 0;
        });
    };
    // Names are compared without regard to case and numbered from 2: when "X1" and "x1 (2)" are
    // taken, the result is "X1 (3)". The number is always put on base, so suffixes do not pile up.
    const QString base = alias;
    for (int n = 2; taken(alias); ++n)
        alias = QStringLiteral("%1 (%2)").arg(base).arg(n);
    return alias;
}

QString SourceTreeCaption(const TFolderSelected& folder) {
    const QString path = ShortenText(folder.FolderPath, 120, true);
    return folder.Alias.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(folder.Alias, path);
}

// The base version never asks the stop function: it adds the whole list and reports all of it as
// added.
int TTimelineAccess::AddFilesUntil(const QStringList& paths, const std::function<bool()>&) {
    AddFiles(paths);
    return int(paths.size());
}

std::optional<TCaptureSource> TTimelineAccess::ItemCaptureSource(const QString&) const {
    return std::nullopt;
}

// Fetches and walks the path list for each question, and AddFilesToTimeline asks once for each
// distinct path it gets.
bool TTimelineAccess::HasFile(const QString& cleanPath) const {
    const QStringList paths = FilePaths();
    return std::any_of(paths.begin(), paths.end(),
                       [&cleanPath](const QString& p) { return SamePath(p, cleanPath); });
}

TTimeSyncModel::TTimeSyncModel() {
    // The clock can be replaced from outside. Code here that reads it takes 0 when it has been
    // emptied.
    Now = [] { return QDateTimeToDays(QDateTime::currentDateTime()); };
}

// Can be const because it changes only the look-up indexes. The positions and keys read from them
// hold until the lists change again.
void TTimeSyncModel::SyncFiles() const {
    const int n = int(FilesSelected.size());
    FFilePaths.Sync(n, [this](int i) -> const QString& { return FilesSelected[size_t(i)].FilePath; });
    FFileFolders.Sync(n, [this](int i) -> const QString& { return FilesSelected[size_t(i)].FolderPath; });
}

void TTimeSyncModel::SyncFolders() const {
    FFolderPaths.Sync(int(FoldersSelected.size()),
                      [this](int i) -> const QString& { return FoldersSelected[size_t(i)].FolderPath; });
}

int TTimeSyncModel::FolderIndexOf(const QString& folderPath) const {
    SyncFolders();
    return FFolderPaths.Find(folderPath);
}

int TTimeSyncModel::FileIndexOf(const QString& filePath) const {
    SyncFiles();
    return FFilePaths.Find(filePath);
}

int TTimeSyncModel::FolderIndexOfId(const QString& id) const {
    FFolderIds.Sync(int(FoldersSelected.size()),
                    [this](int i) -> const QString& { return FoldersSelected[size_t(i)].Id; });
    return FFolderIds.Find(id);
}

int TTimeSyncModel::FileIndexOfId(const QString& id) const {
    FFileIds.Sync(int(FilesSelected.size()),
                  [this](int i) -> const QString& { return FilesSelected[size_t(i)].Id; });
    return FFileIds.Find(id);
}

int TTimeSyncModel::FileFolderIndex(int fileIndex) const {
    if (fileIndex < 0 || fileIndex >= int(FilesSelected.size())) return -1;
    SyncFiles();
    SyncFolders();
    // The file's folder key is looked up as it is, without cleaning the path again. The result is
    // -1 when the folder is not on the list.
    return FFolderPaths.FindKey(FFileFolders.Key(fileIndex));
}

// Gives all files' folders after a single sync; calling FileFolderIndex in a loop would compare
// both lists again for each file.
std::vector<int> TTimeSyncModel::FileFolders() const {
    SyncFiles();
    SyncFolders();
    std::vector<int> folders(FilesSelected.size());
    for (int i = 0; i < int(folders.size()); ++i)
        folders[size_t(i)] = FFolderPaths.FindKey(FFileFolders.Key(i));
    return folders;
}

std::vector<int> TTimeSyncModel::FilesOfFolder(int folderIndex) const {
    std::vector<int> files;
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return files;
    SyncFiles();
    SyncFolders();
    // A reference into the index, which stays good here because nothing in the loop syncs or
    // changes the folders.
    const QString& folder = FFolderPaths.Key(folderIndex);
    for (int i = 0; i < int(FilesSelected.size()); ++i)
        if (FFileFolders.Key(i) == folder) files.push_back(i);
    return files;
}

int TTimeSyncModel::ReferenceFolderIndex() const {
    for (int i = 0; i < int(FoldersSelected.size()); ++i)
        if (FoldersSelected[i].IsBase) return i;
    return -1;
}

// The order of the steps matters: folder entries come first, since the question and the reference
// depend on them; then the files go onto the time line, because their original times are read back
// from there; then come the file entries, the alignment that compares them, and the sort.
TTimeSyncModel::TAddResult TTimeSyncModel::AddFilesToTimeline(const QStringList& files,
                                                              TTimelineAccess& timeline) {
    TAddResult result;
    AlignResults.clear();
    SyncFiles();
    SyncFolders();
    // Paths already on the time line, and repeats within this call, are added once. Each path is cleaned
    // once here; its key goes with it into the index.
    QSet<QString> seen;
    std::vector<TCleanPathCache> keys;
    for (const QString& f : files) {
        if (f.isEmpty()) continue;
        TCleanPathCache key;
        if (seen.contains(key.Key(f)) || timeline.HasFile(key.Key())) continue;
        seen.insert(key.Key());
        keys.push_back(key);
        result.NewFiles << f;
    }
    if (result.NewFiles.isEmpty()) {
        // An empty request is not reported as NothingNew, but a list holding only known or empty
        // paths is.
        result.NothingNew = !files.isEmpty();
        return result;
    }
    if (OnNewFiles) OnNewFiles(int(result.NewFiles.size()));

    // One folder entry per new folder, in the order of first appearance.
    const int foldersBefore = int(FoldersSelected.size());
    std::vector<int> newFolders;
    QStringList folderOf;
    folderOf.reserve(result.NewFiles.size());
    for (const QString& f : result.NewFiles) {
        folderOf << FolderOf(f);
        if (FFolderPaths.FindKey(folderOf.last()) >= 0) continue;
        TFolderSelected entry;
        entry.FolderPath = folderOf.last();
        // The entry is not in the list yet, so its own alias does not count as taken, while those
        // of folders made earlier in this loop do.
        entry.Alias = GetFolderAlias(entry.FolderPath, result.NewFiles, FoldersSelected);
        entry.Id = RandomDigits(29);
        FoldersSelected.push_back(entry);
        // The index grows in the same step, so the next file of this folder is caught by the check
        // above and makes no second entry.
        FFolderPaths.AppendKey(entry.FolderPath);
        newFolders.push_back(int(FoldersSelected.size()) - 1);
    }
    result.NewFolders = int(newFolders.size());
    // From two folders on there has to be a reference, and the first entry becomes it when none is
    // marked. baseSet remembers that this call did it, in case adding is stopped.
    const bool baseSet = FoldersSelected.size() > 1 && ReferenceFolderIndex() < 0;
    if (baseSet) FoldersSelected.front().IsBase = 1;

    bool align = false;
    // True when there is something to align with: one new folder beside existing ones, or two new
    // ones on an empty list, but not the very first folder alone.
    const bool bringsSecond = !newFolders.empty() && (foldersBefore > 0 || newFolders.size() > 1);
    if (bringsSecond && AskAutoAlign && AskAlignQuestion) {
        bool dontAsk = false;
        const int answer = AskAlignQuestion(dontAsk);
        // An answer of 6 aligns and 7 does not. With any other value dontAsk is ignored too, so
        // the question comes again at the next chance.
        if (answer == 6 || answer == 7) {
            align = answer == 6;
            if (dontAsk) {
                AskAutoAlign = false;
                if (OnDontAskAgain) OnDontAskAgain();
            }
        }
    }

    int added = int(result.NewFiles.size());
    if (StopAdding)
        added = timeline.AddFilesUntil(result.NewFiles, StopAdding);
    else
        timeline.AddFiles(result.NewFiles);
    if (added < int(result.NewFiles.size())) {
        // The count is taken as the front part of the list: 3 of 10 keeps the first three paths.
        // keys is not cut, as its first entries still match by position.
        result.NewFiles = result.NewFiles.mid(0, std::max(0, added));
        folderOf = folderOf.mid(0, result.NewFiles.size());
        // Stopped: a folder entry made for files that did not come goes again.
        QSet<QString> kept(folderOf.begin(), folderOf.end());
        // Entries were appended in order of first appearance, so the folders without files are at
        // the end, and the loop stops at the first one that is kept. Erasing from the back also
        // leaves the smaller indexes in newFolders valid.
        while (!newFolders.empty() && !kept.contains(FoldersSelected[size_t(newFolders.back())].FolderPath)) {
            FoldersSelected.erase(FoldersSelected.begin() + newFolders.back());
            newFolders.pop_back();
        }
        result.NewFolders = int(newFolders.size());
        if (baseSet && FoldersSelected.size() == 1) FoldersSelected.front().IsBase = 0;
    }
    // The event loop may have turned meanwhile (the question, the wait panel).
    SyncFiles();
    SyncFolders();

    const double now = Now ? Now() : 0;
    const int filesBefore = int(FilesSelected.size());
    for (int k = 0; k < int(result.NewFiles.size()); ++k) {
        const QString& f = result.NewFiles[k];
        // The check at the start asked the time line, not this list. A path that already has an
        // entry here keeps it, with its original time and id.
        if (FFilePaths.FindKey(keys[size_t(k)].Key()) >= 0) continue;
        TFileSelected entry;
        entry.FilePath = f;
        entry.FolderPath = folderOf[k];
        double dt = 0;
        // Shifts are measured from the original time, so it is fixed here once, in whole seconds.
        // When the time line gives no time for the file, the moment of adding takes its place.
        if (timeline.ItemDateTime(f, dt)) {
            entry.OriginalTime = RoundTimeToSecond(dt);
            entry.CaptureSource = timeline.ItemCaptureSource(f);
        } else {
            entry.OriginalTime = RoundTimeToSecond(now);
        }
        entry.Id = RandomDigits(30);
        FilesSelected.push_back(entry);
        // Both indexes take the entry along with the list, so the next round's FindKey sees it
        // without a new sync.
        FFilePaths.Append(entry.FilePath, keys[size_t(k)]);
        FFileFolders.AppendKey(entry.FolderPath);
        // A folder that already carries a shift takes its new files along.
        const int folder = FFolderPaths.FindKey(entry.FolderPath);
        if (folder >= 0 && FoldersSelected[folder].Shift != 0)
            ApplyShiftToFile(int(FilesSelected.size()) - 1, FoldersSelected[folder].Shift, timeline);
    }
    result.FilesChanged = int(FilesSelected.size()) != filesBefore;

    if (align) {
        // Only folders from this call are aligned, so shifts of older ones stay. A new folder that
        // is itself the reference is passed over.
        const int reference = ReferenceFolderIndex();
        const double moment = Now ? Now() : 0;
        for (int folder : newFolders)
            if (folder != reference && reference >= 0)
                result.Aligned |= AlignFolder(folder, reference, moment, timeline);
    }
    timeline.Resort();

    // The search follows the time line's order after the sort, so it finds the new file shown
    // first; the index it stores is that file's place in FilesSelected, not on the time line.
    const QSet<QString> fresh(result.NewFiles.begin(), result.NewFiles.end());
    for (const QString& p : timeline.FilePaths())
        if (fresh.contains(p)) {
            result.FirstNewFileIndex = FileIndexOf(p);
            break;
        }
    return result;
}

bool TTimeSyncModel::ApplyShiftToFile(int fileIndex, long double shift, TTimelineAccess& timeline) const {
    if (fileIndex < 0 || fileIndex >= int(FilesSelected.size())) return false;
    const TFileSelected& f = FilesSelected[fileIndex];
    double current = 0;
    // The value read is not used: the call only tells whether the time line has a time for this
    // file. The new time starts from OriginalTime, so applying a shift twice does not double it.
    if (!timeline.ItemDateTime(f.FilePath, current)) return false;
    return timeline.SetItemDateTime(f.FilePath, ShiftTime(f.OriginalTime, shift));
}

// False has two forms: a bad index leaves NoDateTime in newTime, while a file whose folder is not
// listed gives its original time and shift 0.
bool TTimeSyncModel::GetFileShiftAndNewTime(int fileIndex, double& shift, double& newTime) const {
    shift = 0;
    newTime = NoDateTime;
    if (fileIndex < 0 || fileIndex >= int(FilesSelected.size())) return false;
    const TFileSelected& f = FilesSelected[fileIndex];
    const int folder = FolderIndexOf(f.FolderPath);
    if (folder < 0) {
        newTime = f.OriginalTime;
        return false;
    }
    shift = double(FoldersSelected[folder].Shift);
    newTime = ShiftTime(f.OriginalTime, FoldersSelected[folder].Shift);
    return true;
}

bool TTimeSyncModel::RetimeFolder(int folderIndex, TTimelineAccess& timeline) const {
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return false;
    const TFolderSelected& folder = FoldersSelected[folderIndex];
    // The results are joined with |= because every file has to be re-timed; a short-circuit "or"
    // would stop calling after the first success.
    bool changed = false;
    for (int i : FilesOfFolder(folderIndex))
        changed |= ApplyShiftToFile(i, folder.Shift, timeline);
    return changed;
}

// The shift is stored even when the result is false, as for a folder without files: the result
// tells only whether the time line took a new time. Sorting is left to the caller.
bool TTimeSyncModel::SetFolderShift(int folderIndex, long double shift, TTimelineAccess& timeline) {
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return false;
    FoldersSelected[folderIndex].Shift = shift;
    return RetimeFolder(folderIndex, timeline);
}

TTimeSyncModel::TShiftCheck TTimeSyncModel::CheckFolderShift(int folderIndex, long double shift) const {
    TShiftCheck check;
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return check;
    long double earliest = 0, latest = 0;
    bool any = false;
    for (int i : FilesOfFolder(folderIndex)) {
        // A file without a date stays without one, whatever the shift.
        const double original = FilesSelected[size_t(i)].OriginalTime;
        if (!HasDateTime(original)) continue;
        // OutCount goes up only for a time out of range, and as the old count is compared with 0,
        // FirstOut is set once, for the first such file.
        if (!IsValidShiftedTime(ShiftTime(original, shift)) && check.OutCount++ == 0) check.FirstOut = i;
        // Plain day counts before day zero do not sort by time: -1.25 is 06:00 and -1.75 is 18:00
        // of the same day. The linear scale makes the minimum and maximum right there too.
        const long double at = LinearDays(original);
        earliest = any ? std::min(earliest, at) : at;
        latest = any ? std::max(latest, at) : at;
        any = true;
    }
    check.HasRange = any;
    if (any) {
        // In whole seconds, inward; a hair off a whole second (the day counts' rounding) is that second.
        const auto inSeconds = [](long double days) {
            const long double s = days * 86400.0L, whole = std::nearbyint(s);
            return std::fabs(s - whole) < 1e-3L ? whole : s;
        };
        // The earliest file limits a move back and the latest a move forward. If the earliest lies
        // 100.6 s after the first valid time, Lowest is -100 s: rounding the other way, to -101 s,
        // would push it out of the range.
        check.Lowest = std::ceil(inSeconds(LinearDays(FirstValidTime()) - earliest)) / 86400.0L;
        check.Highest = std::floor(inSeconds(LinearDays(LastValidTime()) - latest)) / 86400.0L;
    }
    return check;
}

// Which argument counts depends on the selection: with a folder current it is folderShift, with a
// file current the shift follows from fileNewTime and folderShift is ignored.
bool TTimeSyncModel::ApplyEditedShift(long double folderShift, double fileNewTime,
                                      TTimelineAccess& timeline) {
    bool changed = false;
    if (CurrentFileIndex == -1 && CurrentFolderIndex >= 0) {
        changed = SetFolderShift(CurrentFolderIndex, folderShift, timeline);
    } else if (CurrentFileIndex >= 0 && CurrentFileIndex < int(FilesSelected.size())) {
        const TFileSelected& f = FilesSelected[CurrentFileIndex];
        // No shift follows from the time typed for a file without a date of its own.
        if (!HasDateTime(f.OriginalTime) || !HasDateTime(fileNewTime)) return false;
        // The file's new time moves its whole folder: an original time of 10:00 and a typed 10:30
        // give every file there half an hour. For a folder that is not listed the index is -1, and
        // SetFolderShift returns false.
        const long double shift = TimeDifference(fileNewTime, f.OriginalTime);
        changed = SetFolderShift(FolderIndexOf(f.FolderPath), shift, timeline);
    } else {
        return false;
    }
    if (changed) timeline.Resort();
    return changed;
}

bool TTimeSyncModel::ResetAllShifts(TTimelineAccess& timeline) {
    for (TFolderSelected& f : FoldersSelected)
        f.Shift = 0;
    // The original times are written back directly, which also covers files whose folder is not on
    // the list. The result is true even when no shift was set.
    for (const TFileSelected& f : FilesSelected)
        timeline.SetItemDateTime(f.FilePath, f.OriginalTime);
    timeline.Resort();
    return true;
}

bool TTimeSyncModel::ResetFolderShift(int folderIndex, TTimelineAccess& timeline) {
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return false;
    const bool changed = SetFolderShift(folderIndex, 0, timeline);
    if (changed) timeline.Resort();
    return changed;
}

// A current folder goes before a current file; an index beyond its list counts as no selection.
int TTimeSyncModel::ShownFolderIndex() const {
    if (CurrentFolderIndex >= 0 && CurrentFolderIndex < int(FoldersSelected.size()))
        return CurrentFolderIndex;
    if (CurrentFileIndex >= 0 && CurrentFileIndex < int(FilesSelected.size()))
        return FolderIndexOf(FilesSelected[CurrentFileIndex].FolderPath);
    return -1;
}

// Compares the original times of the two folders' dated files; the shifts they carry now play no
// part in the search. The two indexes are not checked here, so a caller must pass valid ones.
bool TTimeSyncModel::AlignFolder(int candidate, int reference, double moment, TTimelineAccess& timeline) {
    QPImageTimeArray ref, other;
    SyncFiles();
    SyncFolders();
    const QString& referencePath = FFolderPaths.Key(reference);
    const QString& candidatePath = FFolderPaths.Key(candidate);
    // The entries hold distances: taken on the straight scale, as day counts before day zero are not.
    const double now = double(LinearDays(moment));
    for (int i = 0; i < int(FilesSelected.size()); ++i) {
        if (!HasDateTime(FilesSelected[size_t(i)].OriginalTime)) continue;
        const double t = double(LinearDays(FilesSelected[size_t(i)].OriginalTime));
        if (FFileFolders.Key(i) == referencePath)
            ref.push_back(TImageTimeEntry::FromTimes(t, now));
        else if (FFileFolders.Key(i) == candidatePath)
            other.push_back(TImageTimeEntry::FromTimes(t, now));
    }
    const TImageTimeFinding found = FindImageTimeOffset(ref, other);
    // One entry is recorded per comparison, also when nothing was found, with offset and count
    // then 0. A false return can therefore go with a found result, namely when the folder already
    // had that shift.
    AlignResults.push_back(
        {candidate, found.Found, found.Found ? found.Offset : 0.0, found.Found ? found.Matched : 0});
    // Nothing found says nothing about the clocks: a shift the user set by hand stays.
    if (!found.Found) return false;
    const long double old = FoldersSelected[candidate].Shift;
    // The offset aligns original times; the reference may itself carry a shift, and the user sees that, so
    // a camera whose clock agrees with the reference's follows the reference too.
    const long double shift = ShiftFromSyncResult(found.Offset, moment) + FoldersSelected[reference].Shift;
    if (shift == old) return false;
    SetFolderShift(candidate, shift, timeline);
    return true;
}

// An empty folder name stands for every folder but the reference. The results are emptied before
// the first return, so a run that cannot start leaves none of an earlier run behind. Without
// refresh the caller has to sort.
bool TTimeSyncModel::AutoAlignFolders(const QString& folder, bool refresh, TTimelineAccess& timeline) {
    AlignResults.clear();
    const int reference = ReferenceFolderIndex();
    if (reference < 0) return false;
    std::vector<int> candidates;
    for (int i = 0; i < int(FoldersSelected.size()); ++i) {
        if (i == reference) continue;
        if (!folder.isEmpty() && !SamePath(FoldersSelected[i].FolderPath, folder)) continue;
        candidates.push_back(i);
    }
    if (candidates.empty()) return false;
    // Read once, so that all folders of this run are measured from the same moment.
    const double moment = Now ? Now() : 0;
    bool changed = false;
    for (int c : candidates)
        changed |= AlignFolder(c, reference, moment, timeline);
    if (refresh && changed) timeline.Resort();
    return changed;
}

// Gives one node per folder with its files as children, in the order of the folder list. A folder
// without files gets no node but still counts for the image index of those after it.
std::vector<TSourceTreeNode> TTimeSyncModel::BuildSourceTree() const {
    std::vector<TSourceTreeNode> nodes;
    if (FilesSelected.empty()) return nodes;
    SyncFiles();
    SyncFolders();
    // The files by folder, in one pass.
    QHash<QString, std::vector<const TFileSelected*>> byFolder;
    // The pointers go into FilesSelected and hold only while that list is not changed, which
    // nothing in this method does.
    for (int i = 0; i < int(FilesSelected.size()); ++i)
        byFolder[FFileFolders.Key(i)].push_back(&FilesSelected[size_t(i)]);
    for (int i = 0; i < int(FoldersSelected.size()); ++i) {
        const TFolderSelected& folder = FoldersSelected[i];
        const auto found = byFolder.constFind(FFolderPaths.Key(i));
        if (found == byFolder.cend()) continue;
        std::vector<const TFileSelected*> files = *found;
        // Sorted by original time, so a shift does not reorder the tree. The stable sort keeps
        // files of equal time in list order.
        std::stable_sort(files.begin(), files.end(), [](const TFileSelected* a, const TFileSelected* b) {
            return CompareTimes(a->OriginalTime, b->OriginalTime) < 0;
        });
        TSourceTreeNode node;
        node.Caption = SourceTreeCaption(folder);
        node.ItemId = folder.Id;
        // The first five folders have a number of their own, 0 to 4; from the sixth on all share
        // 5.
        node.ImageIndex = std::min(i, 5);
        node.Children.reserve(files.size());
        for (const TFileSelected* f : files) {
            TSourceTreeNode child;
            child.Caption = QFileInfo(f->FilePath).fileName();
            child.ItemId = f->Id;
            node.Children.push_back(std::move(child));
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// A null time line clears the model alone. The indexes are not touched, as the next sync shrinks
// them to the empty lists, and AlignResults stays.
void TTimeSyncModel::Clear(TTimelineAccess* timeline) {
    FoldersSelected.clear();
    FilesSelected.clear();
    CurrentFileIndex = -1;
    CurrentFolderIndex = -1;
    if (timeline) timeline->Clear();
}

int TTimeSyncModel::ForgetFiles(const QStringList& paths) {
    if (paths.isEmpty() || FilesSelected.empty()) return 0;
    QSet<QString> gone;
    for (const QString& p : paths)
        gone.insert(CleanPath(p));
    SyncFiles();
    // One flag for each entry of FilesSelected at the same position, the form ForgetFileEntries
    // takes.
    std::vector<char> marks(FilesSelected.size(), 0);
    for (int i = 0; i < int(marks.size()); ++i)
        marks[size_t(i)] = gone.contains(FFilePaths.Key(i));
    return ForgetFileEntries(marks);
}

int TTimeSyncModel::ForgetFileEntries(const std::vector<char>& gone) {
    // With no entry marked nothing at all changes, so a folder that has no files stays too. The
    // search compares with 1, so a flag must be exactly that.
    if (std::find(gone.begin(), gone.end(), 1) == gone.end()) return 0;
    // The selection is remembered by id, because the indexes shift when entries are taken out.
    const QString currentFile = CurrentFileIndex >= 0 && CurrentFileIndex < int(FilesSelected.size())
                                    ? FilesSelected[size_t(CurrentFileIndex)].Id
                                    : QString();
    const QString currentFolder = CurrentFolderIndex >= 0 && CurrentFolderIndex < int(FoldersSelected.size())
                                      ? FoldersSelected[size_t(CurrentFolderIndex)].Id
                                      : QString();
    const size_t before = FilesSelected.size();
    size_t kept = 0;
    // The kept entries close up in order: with entry 1 of four gone, 2 and 3 move to 1 and 2.
    // Entries not behind a gap are left alone, so none is moved onto itself, and one beyond the
    // end of gone is kept.
    for (size_t i = 0; i < before; ++i)
        if (i >= gone.size() || !gone[i]) {
            if (kept != i) FilesSelected[kept] = std::move(FilesSelected[i]);
            ++kept;
        }
    FilesSelected.resize(kept);
    const int removed = int(before - kept);
    // Folders live only as long as a file refers to them. Both sides are cleaned first, so that
    // two spellings of one path count as the same folder.
    QSet<QString> used;
    for (const TFileSelected& f : FilesSelected)
        used.insert(CleanPath(f.FolderPath));
    FoldersSelected.erase(
        std::remove_if(FoldersSelected.begin(), FoldersSelected.end(),
                       [&](const TFolderSelected& f) { return !used.contains(CleanPath(f.FolderPath)); }),
        FoldersSelected.end());
    // The current file or folder stays current when it is still there.
    CurrentFileIndex = CurrentFolderIndex = -1;
    for (int i = 0; i < int(FilesSelected.size()) && !currentFile.isEmpty(); ++i)
        if (FilesSelected[size_t(i)].Id == currentFile) CurrentFileIndex = i;
    for (int i = 0; i < int(FoldersSelected.size()) && !currentFolder.isEmpty(); ++i)
        if (FoldersSelected[size_t(i)].Id == currentFolder) CurrentFolderIndex = i;
    return removed;
}

// Each entry is looked up once by its old path, so two files that swap names both come out right.
// When an old path is listed twice, the later new name counts.
int TTimeSyncModel::FilesRenamed(const std::vector<std::pair<QString, QString>>& renames) {
    QHash<QString, QString> newPaths;
    for (const auto& r : renames)
        newPaths.insert(CleanPath(r.first), r.second);
    int found = 0;
    for (TFileSelected& f : FilesSelected) {
        const auto it = newPaths.constFind(CleanPath(f.FilePath));
        if (it == newPaths.constEnd()) continue;
        f.FilePath = it.value();
        ++found;
    }
    return found;
}

// Plays the moves in order on a map of where the entries stand and writes the paths only at the
// end, so a file moved from a to b and then from b to c counts as one rename to c. FilesSelected
// must stay unchanged during the replay, as the index still answers for the old paths.
TTimeSyncModel::TMovesFollowed TTimeSyncModel::FollowFileMoves(const std::vector<TFileMove>& moves) {
    TMovesFollowed result;
    if (moves.empty() || FilesSelected.empty()) return result;
    SyncFiles();
    const size_t n = FilesSelected.size();
    // Where the moved entries stand now (by clean path); an entry not moved stands at its own path.
    QHash<QString, int> at;
    std::vector<char> moved(n, 0), gone(n, 0);
    std::vector<QString> newPaths(n);
    // Looks among the moved entries first, since one of them may now stand where another file was
    // before. A hit in the index counts only while that entry has not moved away.
    const auto standing = [&](const QString& key) {
        const auto it = at.constFind(key);
        if (it != at.cend()) return *it;
        const int i = FFilePaths.FindKey(key);
        return i >= 0 && !moved[size_t(i)] ? i : -1;
    };
    for (const TFileMove& move : moves) {
        const QString from = CleanPath(move.Path);
        const int i = standing(from);
        if (i < 0) continue;
        // The old place is free from here on: it leaves the map, and moved keeps the index from
        // finding the entry there.
        at.remove(from);
        moved[size_t(i)] = 1;
        // An empty new path means the file is gone. It gets no place in the map, so a later move
        // from the old path does not find it.
        if (move.NewPath.isEmpty()) {
            gone[size_t(i)] = 1;
            continue;
        }
        const QString to = CleanPath(move.NewPath);
        // Renamed over another file of the lists: that one is gone.
        const int replaced = standing(to);
        if (replaced >= 0 && replaced != i) {
            moved[size_t(replaced)] = 1;
            gone[size_t(replaced)] = 1;
        }
        // When a moved entry stood at this path, the insert takes its place in the map, so the
        // loop below no longer writes a path for it.
        at.insert(to, i);
        newPaths[size_t(i)] = move.NewPath;
    }
    for (auto it = at.cbegin(); it != at.cend(); ++it) {
        TFileSelected& f = FilesSelected[size_t(it.value())];
        if (it.key() == FFilePaths.Key(it.value())) continue; // back at its own name
        f.FilePath = newPaths[size_t(it.value())];
        ++result.Renamed;
    }
    // Last, because it closes the gaps in FilesSelected, while the positions in at and gone still
    // count the entries as they were.
    result.Removed = ForgetFileEntries(gone);
    return result;
}
