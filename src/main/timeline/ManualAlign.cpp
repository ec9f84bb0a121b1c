/*
 * Turns a drop between time-line images into new folder shifts. A drag runs through
 * TManualAlignDrag from Start and Enter over Over and Drop to End and Finish; Over finds the
 * neighbours with ResolveDropNeighbours, and a true End means they are ready for
 * ApplyManualAlignment. That function reads the times now shown, works out where an image should
 * stand and has MoveFolderToTarget store a shift measured from the file's original time.
 * SetReferenceFolder changes which folder stands still and re-bases the shifts.
 */
#include "main/timeline/ManualAlign.h"

#include "platform/shell/ShellPaths.h"

#include <QFileInfo>
#include <cmath>
#include <optional>

namespace {
bool SameFolder(const QString& a, const QString& b) {
    return SamePath(AlignFolderOf(a), AlignFolderOf(b));
}

// The item's time; none for an item that is not there or has no date.
std::optional<double> TimeOf(const TTimelineAccess& timeline, const QString& path) {
    double dt = NoDateTime;
    if (path.isEmpty() || !timeline.ItemDateTime(path, dt) || !HasDateTime(dt)) return std::nullopt;
    return dt;
}

double OriginalOf(const TTimeSyncModel& model, const QString& path) {
    const int i = model.FileIndexOf(path);
    return i < 0 ? NoDateTime : model.FilesSelected[size_t(i)].OriginalTime;
}

// Re-times the folder's files; files without an original time stay where they are.
void RetimeDatedFiles(const TTimeSyncModel& model, int folderIndex, TTimelineAccess& timeline) {
    const TFolderSelected& folder = model.FoldersSelected[size_t(folderIndex)];
    for (int i : model.FilesOfFolder(folderIndex))
        if (HasDateTime(model.FilesSelected[size_t(i)].OriginalTime))
            model.ApplyShiftToFile(i, folder.Shift, timeline);
}

// Moves the file's folder so that the file shows at target; true when the shift changed.
bool MoveFolderToTarget(TTimeSyncModel& model, const QString& file, double target,
                        TTimelineAccess& timeline) {
    const double original = OriginalOf(model, file);
    const int folder = model.FolderIndexOf(AlignFolderOf(file));
    if (!HasDateTime(target) || !HasDateTime(original) || folder < 0) return false;
    TFolderSelected& entry = model.FoldersSelected[size_t(folder)];
    // Compared with where the file shows now, so that a right shift of 0 also replaces a wrong one.
    if (SameAlignTime(ShiftTime(original, entry.Shift), target)) return false;
    // The new shift replaces the old one and is not added to it: an original time of 10:00:00 and
    // a target of 10:05:01 give 5 min 1 s, whatever the folder had before.
    entry.Shift = TimeDifference(target, original);
    RetimeDatedFiles(model, folder, timeline);
    return true;
}
} // namespace

QString AlignFolderOf(const QString& path) {
    return IncludeTrailingSlash(QFileInfo(path).absolutePath());
}

bool SameAlignTime(double a, double b) {
    // Both times go to the linear scale and are rounded to 1e-7 day, about 8.64 ms, so that the
    // tiny rounding of day counts does not count as a move.
    return std::llround(LinearDays(a) * 1e7L) == std::llround(LinearDays(b) * 1e7L);
}

bool CanUseAsTarget(const QString& picked, const QString& source) {
    return !picked.isEmpty() && !source.isEmpty() && !SamePath(picked, source) && !SameFolder(picked, source);
}

// Move stays false for an empty drag, an index outside the list, a mark on the dragged image
// itself and a place where no neighbour is of another folder.
TDropNeighbours ResolveDropNeighbours(const QStringList& timeline, const QString& dragged, int markIndex,
                                      TInsertMark mark) {
    TDropNeighbours r;
    const int n = int(timeline.size());
    if (dragged.isEmpty() || markIndex < 0 || markIndex >= n) return r;
    const QString& m = timeline[markIndex];
    const bool mForeign = !SameFolder(m, dragged);
    if (mark == TInsertMark::OnItem) {
        if (mForeign) {
            r.Move = true;
            // The item stands on both sides, so ApplyManualAlignment sees a gap of 0 and puts the
            // dragged image one second after it, or the item one second before a dragged reference
            // image.
            r.Before = r.After = m;
        }
        return r;
    }
    if (SamePath(m, dragged)) return r;
    // b and a become the items on either side of the mark: for markIndex 3, Before gives 2 and 3,
    // After gives 3 and 4.
    int b = markIndex, a = markIndex;
    if (mark == TInsertMark::Before) {
        b = markIndex - 1;
    } else if (mark == TInsertMark::After) {
        a = markIndex + 1;
    } else {
        return r;
    }
    // Ahead of the first item and past the last there is a single neighbour, and it alone decides
    // whether the drop is allowed.
    if (b == -1 && a == 0) {
        if (mForeign) {
            r.Move = true;
            r.After = m;
        }
    } else if (b == n - 1 && a == n) {
        if (mForeign) {
            r.Move = true;
            r.Before = m;
        }
    } else if (b != a && b >= 0 && a < n) {
        const QString& before = timeline[b];
        const QString& after = timeline[a];
        const bool beforeForeign = !SameFolder(before, dragged);
        const bool afterForeign = !SameFolder(after, dragged);
        if (!beforeForeign && !afterForeign) return r;
        r.Move = true;
        // Where the dragged image itself borders the gap, the other side is the neighbour; the
        // check above has already shown that it is of another folder.
        if (SamePath(before, dragged)) {
            r.After = after;
        } else if (SamePath(after, dragged)) {
            r.Before = before;
        } else {
            if (beforeForeign) r.Before = before;
            if (afterForeign) r.After = after;
        }
    }
    return r;
}

bool ApplyManualAlignment(TTimeSyncModel& model, TTimelineAccess& timeline, const QString& dragged,
                          const QString& before, const QString& after) {
    const auto d = TimeOf(timeline, dragged);
    if (!d) return false;
    // An image cannot be its own neighbour. The empty path yields no time, so the other side
    // decides alone.
    const QString bPath = SamePath(before, dragged) ? QString() : before;
    const QString aPath = SamePath(after, dragged) ? QString() : after;
    const auto b = TimeOf(timeline, bPath);
    const auto a = TimeOf(timeline, aPath);
    if (!b && !a) return false;

    const int dFolder = model.FolderIndexOf(AlignFolderOf(dragged));
    const bool dIsReference = dFolder >= 0 && model.FoldersSelected[size_t(dFolder)].IsBase;

    double targetD = NoDateTime, targetB = NoDateTime, targetA = NoDateTime;
    // With one neighbour at 12:00:00 the dragged image goes to 12:00:01 after it or 11:59:59
    // before it. targetB and targetA are the mirror image, for a reference that has to stay where
    // it is.
    if (b && !a) {
        targetD = IncSeconds(*b, 1);
        targetB = IncSeconds(*d, -1);
    } else if (a && !b) {
        targetD = IncSeconds(*a, -1);
        targetA = IncSeconds(*d, 1);
    } else {
        targetD = IncSeconds(*b, 1);
        // Day counts are off by microseconds: two times 10 s apart can differ by 9.9999998 s.
        const double gap = double(std::fabs(TimeDifference(*a, *b))) * 86400.0 + 1e-3;
        // A gap of 10 s gives half 5 and puts the after image 2 * 5 - 1 = 9 s behind the dragged
        // one; with the before image 1 s ahead, the 10 s are kept. For a gap of 0 or 1 s half is
        // 0, and targetA stays NoDateTime, which MoveFolderToTarget refuses.
        const long long half = static_cast<long long>(std::trunc(gap)) / 2;
        targetB = IncSeconds(*d, -1);
        if (half >= 1 && !SameFolder(aPath, bPath)) targetA = IncSeconds(*d, double(2 * half - 1));
    }

    if (!dIsReference) return MoveFolderToTarget(model, dragged, targetD, timeline);

    // The reference never moves: its neighbours' folders do.
    const int reference = dFolder;
    bool changed = false;
    auto moveNeighbour = [&](const QString& path, double target) {
        if (path.isEmpty() || model.FolderIndexOf(AlignFolderOf(path)) == reference) return;
        changed |= MoveFolderToTarget(model, path, target, timeline);
    };
    moveNeighbour(bPath, targetB);
    // Two neighbours of one folder share one shift, which the before image's target has already
    // decided.
    if (!(b && a && SameFolder(aPath, bPath))) moveNeighbour(aPath, targetA);
    return changed;
}

TReferenceChange SetReferenceFolder(TTimeSyncModel& model, TTimelineAccess& timeline, int folderIndex,
                                    bool checked) {
    if (folderIndex < 0 || folderIndex >= int(model.FoldersSelected.size())) return TReferenceChange::Ignored;
    if (!checked) {
        if (model.FoldersSelected.size() > 1) return TReferenceChange::Refused;
        model.FoldersSelected[size_t(folderIndex)].IsBase = 0;
        timeline.Resort();
        return TReferenceChange::Unchecked;
    }
    for (int i = 0; i < int(model.FoldersSelected.size()); ++i)
        model.FoldersSelected[size_t(i)].IsBase = i == folderIndex ? 1 : 0;
    // A copy, because the loop below also changes the entry it comes from. Shifts of 0, 60 and 90
    // s with the second folder as the new reference become -60, 0 and 30 s, so the distances
    // between the folders stay.
    const long double s = model.FoldersSelected[size_t(folderIndex)].Shift;
    if (model.FoldersSelected.size() > 1 && s != 0) {
        for (TFolderSelected& f : model.FoldersSelected)
            f.Shift -= s;
        const std::vector<int> folders = model.FileFolders();
        for (int i = 0; i < int(folders.size()); ++i) {
            const int folder = folders[size_t(i)];
            // A file whose folder is not on the list gets shift 0, which is its original time.
            model.ApplyShiftToFile(i, folder < 0 ? 0 : model.FoldersSelected[size_t(folder)].Shift, timeline);
        }
    }
    timeline.Resort();
    return TReferenceChange::Checked;
}

void TManualAlignDrag::Start() {
    InProgress = true;
    DroppedOnTimeline = false;
    DraggedPath.clear();
    DropBeforePath.clear();
    DropAfterPath.clear();
    LastAlignedPath.clear();
}

void TManualAlignDrag::Enter(const QString& firstPath) {
    DraggedPath = firstPath;
    DraggedPath.remove(QChar(0));
}

bool TManualAlignDrag::Over(const QStringList& timeline, int markIndex, TInsertMark mark) {
    // Cleared first, so that a refused position does not keep the neighbours of the previous one,
    // which End would accept.
    DropBeforePath.clear();
    DropAfterPath.clear();
    if (DraggedPath.isEmpty()) return false;
    const TDropNeighbours n = ResolveDropNeighbours(timeline, DraggedPath, markIndex, mark);
    DropBeforePath = n.Before;
    DropAfterPath = n.After;
    return n.Move;
}

void TManualAlignDrag::Leave() {
    DropBeforePath.clear();
    DropAfterPath.clear();
}

void TManualAlignDrag::Drop() {
    DroppedOnTimeline = true;
}

bool TManualAlignDrag::End(bool accepted) {
    InProgress = false;
    return accepted && DroppedOnTimeline && !DraggedPath.isEmpty() &&
           (!DropBeforePath.isEmpty() || !DropAfterPath.isEmpty());
}

// LastAlignedPath outlives the drag; Start clears it.
void TManualAlignDrag::Finish() {
    InProgress = false;
    DroppedOnTimeline = false;
    DraggedPath.clear();
    DropBeforePath.clear();
    DropAfterPath.clear();
}
