#pragma once
// Aligning a camera by hand: the user drops one time-line image next to an image of another folder (or picks
// a source and a target through the menu), and the dragged image's folder moves so that the image stands one
// second from its neighbour. A drag of a reference image moves the neighbours' folders instead. Widget-free:
// the strip reports the insert mark, this decides the neighbours and the shifts.
#include "main/timeline/TimeSync.h"

#include <QString>
#include <QStringList>

// Where the strip's insert mark stands relative to the item under the pointer.
enum class TInsertMark {
    OnItem, // no mark: the pointer rests on the item itself
    Before,
    After,
    Other
};

// The images next to the drop point; empty when none.
struct TDropNeighbours {
    QString Before;
    QString After;
    bool Move = false; // the drop is allowed
};

// The folder part of a path, with a trailing '/'.
QString AlignFolderOf(const QString& path);

// Neighbours for a drag of `dragged` over item `markIndex` of the time line (paths in time-line order).
TDropNeighbours ResolveDropNeighbours(const QStringList& timeline, const QString& dragged, int markIndex,
                                      TInsertMark mark);

// Two times equal at 1e-7 day.
bool SameAlignTime(double a, double b);

// True when picked and source are both set, differ and lie in different folders.
bool CanUseAsTarget(const QString& picked, const QString& source);

// Moves the folders so that `dragged` lands one second from its neighbours (see above). Positions come from
// the time line's current times, shifts from the files' original times. True when any shift changed; the
// caller re-sorts.
bool ApplyManualAlignment(TTimeSyncModel& model, TTimelineAccess& timeline, const QString& dragged,
                          const QString& before, const QString& after);

// The reference check box. Checking makes the folder the reference and re-bases every shift so that it gets
// 0; unchecking is allowed only while there is a single folder.
enum class TReferenceChange { Ignored, Checked, Unchecked, Refused };
TReferenceChange SetReferenceFolder(TTimeSyncModel& model, TTimelineAccess& timeline, int folderIndex,
                                    bool checked);

// The state of one drag on the time line. The neighbours are dropped when the drag leaves the time line, and
// the alignment runs only for a drop that happened on it.
class TManualAlignDrag {
public:
    QString DraggedPath;
    QString DropBeforePath;
    QString DropAfterPath;
    QString LastAlignedPath;
    bool DroppedOnTimeline = false;
    bool InProgress = false;

    void Start();
    // The first path of the drag's data, or empty when the data is not ours.
    void Enter(const QString& firstPath);
    // Works out the neighbours; false when the drop would be refused here.
    bool Over(const QStringList& timeline, int markIndex, TInsertMark mark);
    void Leave();
    void Drop();
    // The drag ended; true when the alignment should run with DraggedPath and the neighbours (they stay set
    // for that call; Finish clears them).
    bool End(bool accepted);
    void Finish();
};
