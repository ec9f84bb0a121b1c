/*
 * Keeps a list of picture files and of the folders they lie in, and moves all files of a folder in
 * time together. Times are counted in days, so a second is 1/86400. Each file keeps its
 * OriginalTime, and the time sent to the time line is that value plus its folder's Shift, so
 * shifts replace each other instead of adding up. AddFilesToTimeline fills both lists,
 * SetFolderShift stores a shift and retimes the files, and AlignFolder works a shift out from the
 * original times of two folders. The retiming methods below SetFolderShift do not sort; their
 * callers call Resort once at the end.
 */
#include "main/TimeSync.h"

#include "common/FileRoutines.h"
#include "common/SmallTypes.h"
#include "main/ShiftEditor.h"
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
const double OneSecond = 1.0 / 86400.0;

// The absolute folder with a trailing slash, the form stored in FolderPath of both files and
// folders.
QString FolderOf(const QString& file) {
    return IncludeTrailingSlash(QFileInfo(file).absolutePath());
}
} // namespace

double RoundToStep(double step, double value) {
    return step == 0 ? value : step * std::nearbyint(value / step);
}

double RoundTimeToSecond(double time) {
    return RoundToStep(OneSecond, time);
}

// Adds in seconds and converts back to days: time 1.5 plus 43200 seconds is (129600 + 43200) /
// 86400 = 2.0.
double IncSeconds(double time, double seconds) {
    return (time * 86400.0 + seconds) / 86400.0;
}

// Turns a result in seconds into a shift in days, rounded to whole seconds: 3599.6 becomes 3600,
// about 1/24 day. A result of 0 returns early, because the trip through seconds and back could
// leave a tiny remainder, and other code tests Shift against exactly 0.
long double ShiftFromSyncResult(double seconds, double moment) {
    if (seconds == 0) return 0;
    const double n = std::nearbyint(seconds);
    return static_cast<long double>(IncSeconds(moment, n)) - static_cast<long double>(moment);
}

// The result stays text: the 29 and 30 digits used for the Ids do not fit a 64-bit integer, and
// leading zeros count.
QString RandomDigits(int n) {
    QString s;
    s.reserve(n);
    for (int i = 0; i < n; ++i)
        s += QChar('0' + QRandomGenerator::global()->bounded(10));
    return s;
}

// Drops the make from the front of the model, first as a whole, then by its first word alone. Make
// "Acme Corp" with model "Acme X100" fails the whole match, but the word "Acme" matches and leaves
// "X100". An empty model gives the make, which may be empty too.
QString AliasFromMakeModel(const QString& make, const QString& model) {
    const QString mk = make.trimmed();
    const QString md = model.trimmed();
    if (md.isEmpty()) return mk;
    QString alias = md;
    // The added blank makes only whole words match: make "Acme" leaves the model "Acmeron 5" as it
    // is.
    if (!mk.isEmpty() && md.startsWith(mk + ' ', Qt::CaseInsensitive)) {
        alias = md.mid(mk.size()).trimmed();
    } else {
        const int blank = mk.indexOf(' ', 1);
        if (blank > 0) {
            const QString word = mk.left(blank);
            if (md.startsWith(word + ' ', Qt::CaseInsensitive)) alias = md.mid(word.size()).trimmed();
        }
    }
    return alias.isEmpty() ? md : alias;
}

// Takes the alias from the first file of the folder whose metadata yields a make or model, and
// makes it unique among existing without regard to case. The result is empty when no file yields
// one.
QString GetFolderAlias(const QString& folder, const QStringList& files, const TFoldersSelected& existing) {
    QString alias;
    for (const QString& f : files) {
        if (!SamePath(FolderOf(f), folder)) continue;
        // A file whose metadata throws is passed over like one that cannot be read, so one bad
        // file does not stop the adding.
        try {
            TQlioHelper meta;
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
    // Numbers are added to the unchanged base, so a taken "X100" becomes "X100 (2)", then "X100
    // (3)", and suffixes do not pile up.
    const QString base = alias;
    for (int n = 2; taken(alias); ++n)
        alias = QStringLiteral("%1 (%2)").arg(base).arg(n);
    return alias;
}

QString SourceTreeCaption(const TFolderSelected& folder) {
    const QString path = ShortenText(folder.FolderPath, 120, true);
    return folder.Alias.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(folder.Alias, path);
}

// The clock is a replaceable function. The methods that use it take 0 as the time when it is
// empty.
TTimeSyncModel::TTimeSyncModel() {
    Now = [] { return QDateTimeToDays(QDateTime::currentDateTime()); };
}

// Returns a position in FoldersSelected, or -1. Such a position holds only until entries are
// erased, as ForgetFiles does.
int TTimeSyncModel::FolderIndexOf(const QString& folderPath) const {
    for (int i = 0; i < int(FoldersSelected.size()); ++i)
        if (SamePath(FoldersSelected[i].FolderPath, folderPath)) return i;
    return -1;
}

int TTimeSyncModel::FileIndexOf(const QString& filePath) const {
    for (int i = 0; i < int(FilesSelected.size()); ++i)
        if (SamePath(FilesSelected[i].FilePath, filePath)) return i;
    return -1;
}

int TTimeSyncModel::ReferenceFolderIndex() const {
    for (int i = 0; i < int(FoldersSelected.size()); ++i)
        if (FoldersSelected[i].IsBase) return i;
    return -1;
}

// Registers new files in a fixed order: folders first, then the question about aligning, then the
// time line and the file entries, then the alignment, which needs those entries, and last the
// sort. The result tells what changed.
TTimeSyncModel::TAddResult TTimeSyncModel::AddFilesToTimeline(const QStringList& files,
                                                              TTimelineAccess& timeline) {
    TAddResult result;
    // Paths already on the time line, and repeats within this call, are added once.
    QSet<QString> present;
    for (const QString& p : timeline.FilePaths())
        present.insert(CleanPath(p));
    for (const QString& f : files) {
        const QString key = CleanPath(f);
        if (f.isEmpty() || present.contains(key)) continue;
        present.insert(key);
        result.NewFiles << f;
    }
    if (result.NewFiles.isEmpty()) return result;

    // One folder entry per new folder, in the order of first appearance.
    const int foldersBefore = int(FoldersSelected.size());
    std::vector<int> newFolders;
    for (const QString& f : result.NewFiles) {
        const QString folder = FolderOf(f);
        if (FolderIndexOf(folder) >= 0) continue;
        TFolderSelected entry;
        entry.FolderPath = folder;
        // The entry is pushed before the next folder is named, so two new folders with the same
        // camera get different aliases within one call.
        entry.Alias = GetFolderAlias(folder, result.NewFiles, FoldersSelected);
        entry.Id = RandomDigits(29);
        FoldersSelected.push_back(entry);
        newFolders.push_back(int(FoldersSelected.size()) - 1);
    }
    result.NewFolders = int(newFolders.size());
    // A single folder needs no reference. With the second one, the first in the list takes that
    // role unless a folder already has it; the alignment below depends on it.
    if (FoldersSelected.size() > 1 && ReferenceFolderIndex() < 0) FoldersSelected.front().IsBase = 1;

    bool align = false;
    // The question makes sense only when a new folder has another to be compared with: one new
    // folder beside an old one, or two new ones at once. More files for known folders do not raise
    // it.
    const bool bringsSecond = !newFolders.empty() && (foldersBefore > 0 || newFolders.size() > 1);
    if (bringsSecond && AskAutoAlign && AskAlignQuestion) {
        bool dontAsk = false;
        const int answer = AskAlignQuestion(dontAsk);
        // Answer 6 aligns and 7 does not. Any other answer also leaves the folders unaligned, but
        // then dontAsk is ignored and the question comes again next time.
        if (answer == 6 || answer == 7) {
            align = answer == 6;
            if (dontAsk) {
                AskAutoAlign = false;
                if (OnDontAskAgain) OnDontAskAgain();
            }
        }
    }

    // The time line must have the files before the loop below, which asks it for the time of each
    // one.
    timeline.AddFiles(result.NewFiles);
    const double now = Now ? Now() : 0;
    const int filesBefore = int(FilesSelected.size());
    for (const QString& f : result.NewFiles) {
        // A file still listed here although the time line had lost it keeps its entry, with its Id
        // and OriginalTime.
        if (FileIndexOf(f) >= 0) continue;
        TFileSelected entry;
        entry.FilePath = f;
        entry.FolderPath = FolderOf(f);
        double dt = 0;
        entry.OriginalTime = RoundTimeToSecond(timeline.ItemDateTime(f, dt) ? dt : now);
        entry.Id = RandomDigits(30);
        FilesSelected.push_back(entry);
        // A folder that already carries a shift takes its new files along.
        const int folder = FolderIndexOf(entry.FolderPath);
        if (folder >= 0 && FoldersSelected[folder].Shift != 0)
            ApplyShiftToFile(int(FilesSelected.size()) - 1, FoldersSelected[folder].Shift, timeline);
    }
    result.FilesChanged = int(FilesSelected.size()) != filesBefore;

    if (align) {
        const int reference = ReferenceFolderIndex();
        const double moment = Now ? Now() : 0;
        // When all folders are new, the reference is among them and must not be aligned with
        // itself.
        for (int folder : newFolders)
            if (folder != reference && reference >= 0)
                result.Aligned |= AlignFolder(folder, reference, moment, timeline);
    }
    timeline.Resort();

    // Runs after the sort, so the first match is the earliest new file in time line order. The
    // index stored is its position in FilesSelected, not on the time line.
    for (const QString& p : timeline.FilePaths())
        if (result.NewFiles.contains(p)) {
            result.FirstNewFileIndex = FileIndexOf(p);
            break;
        }
    return result;
}

// Computes the new time from OriginalTime and not from the current one, so repeated calls give the
// same result. The current time is read only to see whether the time line knows the file. The sum
// is made in long double and rounded to double once.
bool TTimeSyncModel::ApplyShiftToFile(int fileIndex, long double shift, TTimelineAccess& timeline) const {
    if (fileIndex < 0 || fileIndex >= int(FilesSelected.size())) return false;
    const TFileSelected& f = FilesSelected[fileIndex];
    double current = 0;
    if (!timeline.ItemDateTime(f.FilePath, current)) return false;
    return timeline.SetItemDateTime(f.FilePath, double(static_cast<long double>(f.OriginalTime) + shift));
}

// Computes the values without touching the time line. A file whose folder is not listed gives
// false, yet newTime still holds its original time; a bad index leaves both at 0.
bool TTimeSyncModel::GetFileShiftAndNewTime(int fileIndex, double& shift, double& newTime) const {
    shift = 0;
    newTime = 0;
    if (fileIndex < 0 || fileIndex >= int(FilesSelected.size())) return false;
    const TFileSelected& f = FilesSelected[fileIndex];
    const int folder = FolderIndexOf(f.FolderPath);
    if (folder < 0) {
        newTime = f.OriginalTime;
        return false;
    }
    shift = double(FoldersSelected[folder].Shift);
    newTime = double(static_cast<long double>(f.OriginalTime) + FoldersSelected[folder].Shift);
    return true;
}

// The |= does not short-circuit, so each file of the folder is retimed even after one has reported
// a change.
bool TTimeSyncModel::RetimeFolder(int folderIndex, TTimelineAccess& timeline) const {
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return false;
    const TFolderSelected& folder = FoldersSelected[folderIndex];
    bool changed = false;
    for (int i = 0; i < int(FilesSelected.size()); ++i)
        if (SamePath(FilesSelected[i].FolderPath, folder.FolderPath))
            changed |= ApplyShiftToFile(i, folder.Shift, timeline);
    return changed;
}

// The shift is stored even when no file was retimed and false comes back; files added to the
// folder later still take it up. The caller has to call Resort.
bool TTimeSyncModel::SetFolderShift(int folderIndex, long double shift, TTimelineAccess& timeline) {
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return false;
    FoldersSelected[folderIndex].Shift = shift;
    return RetimeFolder(folderIndex, timeline);
}

// Tries a shift without storing it. It holds when each file of the folder stays in the valid
// range, and so also for an unknown folder or one without files.
bool TTimeSyncModel::ShiftKeepsDatesValid(int folderIndex, long double shift) const {
    if (folderIndex < 0 || folderIndex >= int(FoldersSelected.size())) return true;
    const QString& folder = FoldersSelected[folderIndex].FolderPath;
    return std::all_of(FilesSelected.begin(), FilesSelected.end(), [&](const TFileSelected& f) {
        return !SamePath(f.FolderPath, folder) ||
               IsValidShiftedTime(double(static_cast<long double>(f.OriginalTime) + shift));
    });
}

// With a folder current, folderShift is used. With a file current, its new time sets the shift of
// the whole folder: an original time of 10:00 edited to 10:05 moves a neighbour taken at 11:00 to
// 11:05. The difference is taken from the original time, so it replaces the earlier shift.
bool TTimeSyncModel::ApplyEditedShift(long double folderShift, double fileNewTime,
                                      TTimelineAccess& timeline) {
    bool changed = false;
    if (CurrentFileIndex == -1 && CurrentFolderIndex >= 0) {
        changed = SetFolderShift(CurrentFolderIndex, folderShift, timeline);
    } else if (CurrentFileIndex >= 0 && CurrentFileIndex < int(FilesSelected.size())) {
        const TFileSelected& f = FilesSelected[CurrentFileIndex];
        const long double shift =
            static_cast<long double>(fileNewTime) - static_cast<long double>(f.OriginalTime);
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

// A valid current folder wins over the current file, whose folder is the fallback.
int TTimeSyncModel::ShownFolderIndex() const {
    if (CurrentFolderIndex >= 0 && CurrentFolderIndex < int(FoldersSelected.size()))
        return CurrentFolderIndex;
    if (CurrentFileIndex >= 0 && CurrentFileIndex < int(FilesSelected.size()))
        return FolderIndexOf(FilesSelected[CurrentFileIndex].FolderPath);
    return -1;
}

// Both indexes must be valid, as nothing here checks them. Only original times are compared, so
// earlier shifts do not affect the result. If the comparison gives 60 seconds and the reference is
// shifted by an hour, the candidate gets an hour and a minute. An unchanged shift returns false
// and leaves the time line alone.
bool TTimeSyncModel::AlignFolder(int candidate, int reference, double moment, TTimelineAccess& timeline) {
    QPImageTimeArray ref, other;
    for (const TFileSelected& f : FilesSelected) {
        if (SamePath(f.FolderPath, FoldersSelected[reference].FolderPath))
            ref.push_back(TImageTimeEntry::FromTimes(f.OriginalTime, moment));
        else if (SamePath(f.FolderPath, FoldersSelected[candidate].FolderPath))
            other.push_back(TImageTimeEntry::FromTimes(f.OriginalTime, moment));
    }
    const double r = SyncImageTimes(0, ref.empty() ? nullptr : ref.data(), int(ref.size()),
                                    other.empty() ? nullptr : other.data(), int(other.size()),
                                    int(sizeof(TImageTimeEntry)));
    const long double old = FoldersSelected[candidate].Shift;
    // The result aligns original times; the reference may itself carry a shift, and the user sees that. A
    // result of 0 (clocks that agree, or nothing found) keeps the folder with the reference too.
    const long double shift = ShiftFromSyncResult(r, moment) + FoldersSelected[reference].Shift;
    if (shift == old) return false;
    SetFolderShift(candidate, shift, timeline);
    return true;
}

// An empty folder name means all folders but the reference, which itself is never moved. One
// moment serves all candidates. With refresh false, the caller has to sort the time line.
bool TTimeSyncModel::AutoAlignFolders(const QString& folder, bool refresh, TTimelineAccess& timeline) {
    const int reference = ReferenceFolderIndex();
    if (reference < 0) return false;
    std::vector<int> candidates;
    for (int i = 0; i < int(FoldersSelected.size()); ++i) {
        if (i == reference) continue;
        if (!folder.isEmpty() && !SamePath(FoldersSelected[i].FolderPath, folder)) continue;
        candidates.push_back(i);
    }
    if (candidates.empty()) return false;
    const double moment = Now ? Now() : 0;
    bool changed = false;
    for (int c : candidates)
        changed |= AlignFolder(c, reference, moment, timeline);
    if (refresh && changed) timeline.Resort();
    return changed;
}

std::vector<TSourceTreeNode> TTimeSyncModel::BuildSourceTree() const {
    std::vector<TSourceTreeNode> nodes;
    if (FilesSelected.empty()) return nodes;
    for (int i = 0; i < int(FoldersSelected.size()); ++i) {
        const TFolderSelected& folder = FoldersSelected[i];
        std::vector<const TFileSelected*> files;
        for (const TFileSelected& f : FilesSelected)
            if (SamePath(f.FolderPath, folder.FolderPath)) files.push_back(&f);
        if (files.empty()) continue;
        // Files with equal times keep the order in which they were added. Original times suffice,
        // since one shift applies to the whole folder and cannot change the order.
        std::stable_sort(files.begin(), files.end(), [](const TFileSelected* a, const TFileSelected* b) {
            return a->OriginalTime < b->OriginalTime;
        });
        TSourceTreeNode node;
        node.Caption = SourceTreeCaption(folder);
        node.ItemId = folder.Id;
        // The first five folders get an image of their own and all later ones share number 5, the
        // same split as in FolderBandColor. The position counts folders skipped for having no
        // files, so it agrees with FolderIndexOf.
        node.ImageIndex = std::min(i, 5);
        for (const TFileSelected* f : files) {
            TSourceTreeNode child;
            child.Caption = QFileInfo(f->FilePath).fileName();
            child.ItemId = f->Id;
            node.Children.push_back(child);
        }
        nodes.push_back(node);
    }
    return nodes;
}

void TTimeSyncModel::Clear(TTimelineAccess* timeline) {
    FoldersSelected.clear();
    FilesSelected.clear();
    CurrentFileIndex = -1;
    CurrentFolderIndex = -1;
    if (timeline) timeline->Clear();
}

// Drops the files from the lists, and then each folder left without files. The time line is not
// touched here.
int TTimeSyncModel::ForgetFiles(const QStringList& paths) {
    if (paths.isEmpty() || FilesSelected.empty()) return 0;
    QSet<QString> gone;
    for (const QString& p : paths)
        gone.insert(CleanPath(p));
    // Positions move when entries are erased, so the current entries are remembered by Id. With
    // files A, B and C and C current at 2, removing A lets the search below find C at 1. An empty
    // Id stands for no current entry.
    const QString currentFile = CurrentFileIndex >= 0 && CurrentFileIndex < int(FilesSelected.size())
                                    ? FilesSelected[size_t(CurrentFileIndex)].Id
                                    : QString();
    const QString currentFolder = CurrentFolderIndex >= 0 && CurrentFolderIndex < int(FoldersSelected.size())
                                      ? FoldersSelected[size_t(CurrentFolderIndex)].Id
                                      : QString();
    const size_t before = FilesSelected.size();
    FilesSelected.erase(
        std::remove_if(FilesSelected.begin(), FilesSelected.end(),
                       [&](const TFileSelected& f) { return gone.contains(CleanPath(f.FilePath)); }),
        FilesSelected.end());
    const int removed = int(before - FilesSelected.size());
    if (removed == 0) return 0;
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

// Each file is looked up once by its old path, so two files that swap names are both handled
// correctly. If an old path occurs twice in renames, the later pair counts.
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
