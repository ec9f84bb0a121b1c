/*
 * Carries a drag within the time line from its data to the drop, and paints the marks on the
 * items. MakeDragData opens the drag and packs the paths; TimelineDragEvent then answers enter,
 * move, leave and drop, taking the position from InsertMarkAt and asking FDrag whether it will do
 * as a target. FInsertIndex and FInsertMark hold the last position seen, and PaintItemMarks reads
 * them to draw the drop bar. The drop itself aligns nothing: it queues FRunAlignment for a later
 * turn of the event loop.
 */
#include "main/window/TimelineDrop.h"

#include "browser/strip/StripView.h"
#include "main/services/WindowServices.h"
#include "main/timeline/TimelineCommands.h"
#include "main/timeline/TimelineGroups.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <utility>

namespace {
// The drag of time-line images carries their paths in a type of our own, so that a drop on another program
// cannot move the user's files.
const char* const TimelineMime = "application/x-ostrevan-timeline-paths";

// An empty result means the drag does not carry our type, and DragEnter refuses it. Only the text
// before the first line break counts: "a.jpg" and "b.jpg" joined by one give "a.jpg".
QString FirstDraggedPath(const QMimeData* data) {
    if (!data || !data->hasFormat(TimelineMime)) return QString();
    return QString::fromUtf8(data->data(TimelineMime)).section('\n', 0, 0);
}
} // namespace

// FAccess refers to the owner's unique_ptr and FTexts to the owner's list, so later changes to
// either are seen here; both have to outlive this object.
TTimelineDrop::TTimelineDrop(TWindowServices& window, TTimelineView& view, TTimeSyncModel& sync,
                             TManualAlignDrag& drag, const std::unique_ptr<TStripTimeline>& access,
                             const QStringList& texts, std::function<void(const QString& text)> setHeader,
                             std::function<void()> runAlignment)
    : FWindow(window), FView(view), FSync(sync), FDrag(drag), FAccess(access), FTexts(texts),
      FSetHeader(std::move(setHeader)), FRunAlignment(std::move(runAlignment)) {}

// FDrag.Start runs before the items are looked at, so it has run even when null is returned. The
// caller takes over the new data object.
QMimeData* TTimelineDrop::MakeDragData(const QList<int>& items) {
    FDrag.Start();
    const TStripModel& m = FWindow.Timeline()->Model();
    QStringList paths;
    for (int i : items)
        if (!m.Data(i)->IsFolder) paths << m.Data(i)->FullPath;
    if (paths.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(TimelineMime, paths.join('\n').toUtf8());
    return data;
}

// A dimmed item (opacity other than 255) or a folder without a band colour gets no band, and
// captionColor then stays as the caller set it.
void TTimelineDrop::PaintItemBand(QPainter& p, int index, const QRect& caption, QColor& captionColor) {
    TStripView* timeline = FWindow.Timeline();
    const TStripItem& item = timeline->Model().Item(index);
    if (item.Data->Opacity != 255) return;
    const int folder = FSync.FolderIndexOf(AlignFolderOf(item.Data->FullPath));
    const auto colour = FolderBandColor(int(FSync.FoldersSelected.size()), folder, false);
    if (!colour) return;
    // The band is 3 pixels wider and 2 higher than the caption, then moved 2 down: a caption at
    // (10, 100) of 80 by 16 gives a band at (10, 101) of 83 by 18.
    const QRect band = caption.adjusted(0, -1, 3, 1).translated(0, 2);
    p.fillRect(band, *colour);
    captionColor = BandCaptionColor(*colour);
    if (item.Selected) {
        const QRect cell = timeline->ItemRect(index);
        p.save();
        p.setPen(timeline->palette().color(QPalette::HighlightedText));
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
        // width is cut by 1 and the lower edge falls on the band's last row.
        p.drawRect(QRect(cell.left(), cell.top(), cell.width() - 1, band.bottom() - cell.top()));
        p.restore();
    }
}

void TTimelineDrop::PaintItemMarks(QPainter& p, int index, const QRect& thumb) {
    TStripView* timeline = FWindow.Timeline();
    const TStripItemDataObj& d = *timeline->Model().Data(index);
    const TFolderMarks marks = FolderMarksFor(FSync, d.FullPath, d.Opacity != 255);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (marks.ShiftMark) {
        // A clock: the folder's times are shifted.
        const QRect r(thumb.left() + 3, thumb.top() + 3, 14, 14);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(QColor(230, 120, 0));
        p.drawEllipse(r);
        p.drawLine(r.center(), QPoint(r.center().x(), r.top() + 3));
        p.drawLine(r.center(), QPoint(r.right() - 3, r.center().y()));
    }
    if (marks.ReferenceMark) {
        // An anchor of the reference folder: a filled square with a ring.
        const QRect r(thumb.left() + marks.ReferenceX, thumb.top() + 3, 14, 14);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(QColor(0, 90, 170));
        p.drawRoundedRect(r, 3, 3);
        p.drawEllipse(r.adjusted(4, 4, -4, -4));
    }
    // The drop point of a drag.
    if (FDrag.InProgress && index == FInsertIndex &&
        (FInsertMark == TInsertMark::Before || FInsertMark == TInsertMark::After)) {
        const QRect cell = timeline->ItemRect(index);
        // The bar is 3 pixels wide and stays inside the cell: for a cell from x 100 to 179 it
        // covers 101 to 103 before the item, or 177 to 179 after it.
        const int x = FInsertMark == TInsertMark::Before ? cell.left() + 1 : cell.right() - 2;
        p.fillRect(QRect(x, cell.top() + 4, 3, cell.height() - 8),
                   timeline->palette().color(QPalette::Highlight));
    }
    p.restore();
}

// ---- Manual alignment by drag ----

TInsertMark TTimelineDrop::InsertMarkAt(const QPoint& pos, int& index) const {
    // The cell under the pointer decides first, then the nearest item of the row, then the space
    // below the last item. When none fits, index is -1 and the result is Other.
    const TStripView* timeline = FWindow.Timeline();
    const TStripModel& m = timeline->Model();
    index = timeline->ItemAt(pos);
    if (index >= 0) {
        // The outer quarters of a cell set the mark before or after it; the middle is the item itself.
        const QRect r = timeline->ItemRect(index);
        // With a cell from x 100 to 179 (width 80), x below 120 means before, x above 159 means
        // after, and 120 to 159 is the item itself.
        if (pos.x() < r.left() + r.width() / 4) return TInsertMark::Before;
        if (pos.x() > r.right() - r.width() / 4) return TInsertMark::After;
        return TInsertMark::OnItem;
    }
    // In a gap: the nearer item of the same row.
    int best = -1, bestDistance = 0;
    for (int i = 0; i < m.Count(); ++i) {
        const QRect r = timeline->ItemRect(i);
        if (pos.y() < r.top() || pos.y() > r.bottom()) continue;
        // Between cells that end at 179 and start at 190, x 183 is 4 from the first and 7 from the
        // second, so the first wins and the mark falls after it. On equal distances the earlier
        // item stays.
        const int distance = pos.x() < r.left() ? r.left() - pos.x() : pos.x() - r.right();
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    if (best < 0 && m.Count() > 0 && pos.y() > timeline->ItemRect(m.Count() - 1).bottom()) {
        index = m.Count() - 1;
        return TInsertMark::After;
    }
    index = best;
    if (best < 0) return TInsertMark::Other;
    return pos.x() < timeline->ItemRect(best).left() ? TInsertMark::Before : TInsertMark::After;
}

bool TTimelineDrop::TimelineDragEvent(QEvent* event) {
    TStripView* timeline = FWindow.Timeline();
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        const QString first = FirstDraggedPath(e->mimeData());
        // A refused drag still returns true: the event has been dealt with, only not accepted.
        if (first.isEmpty() || FWindow.Closing()) {
            e->ignore();
            return true;
        }
        FDrag.InProgress = true;
        FDrag.Enter(first);
        // The items of the dragged image's own folder are dimmed until the drag leaves.
        FView.DimTimelineItems(true, false, AlignFolderOf(first));
        e->setDropAction(Qt::MoveAction);
        e->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        int index = -1;
        const TInsertMark mark = InsertMarkAt(e->position().toPoint(), index);
        const QStringList paths = FAccess->FilePaths();
        const bool ok = FDrag.Over(paths, index, mark);
        // Moves come in quick succession, so the viewport is repainted only when the insert
        // position changes.
        if (index != FInsertIndex || mark != FInsertMark) {
            FInsertIndex = index;
            FInsertMark = mark;
            timeline->viewport()->update();
        }
        if (ok) {
            // Reading the item relies on Over having refused an index of -1.
            const TStripItemDataObj& d = *timeline->Model().Data(index);
            FSetHeader(DragTargetText(FTexts.value(0), d.FullPath, d.DateTime, QLocale::system()));
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else {
            // An empty error text falls back to text 3, the one DragLeave also puts back.
            const QString error = FTexts.value(1);
            FSetHeader(error.isEmpty() ? FTexts.value(3) : error);
            e->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        FDrag.Leave();
        FDrag.InProgress = false;
        // With no index the drop bar is no longer painted, and the next move over an item counts
        // as a change.
        FInsertIndex = -1;
        FView.DimTimelineItems(false, false, QString());
        FSetHeader(FTexts.value(3));
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        FDrag.Drop();
        e->setDropAction(Qt::MoveAction);
        e->accept();
        FInsertIndex = -1;
        // The drag ends here for the time line: the alignment runs once the drop is handled.
        QTimer::singleShot(0, FWindow.Window(), [run = FRunAlignment] {
            if (run) run();
        });
        return true;
    }
    default:
        return false;
    }
}
