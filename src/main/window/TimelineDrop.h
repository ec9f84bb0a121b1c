#pragma once
// The time line's drag and drop for a manual alignment, and the marks painted on its items: the drag carries
// the images' paths, the insert mark says where the dragged image would go, the drop runs the alignment; each
// item shows its folder's colour band, a clock when the folder is shifted, an anchor on the reference folder
// and the drop point of a drag.
#include "main/timeline/ManualAlign.h"
#include "main/timeline/TimelineAdapter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QColor;
class QEvent;
class QMimeData;
class QPainter;
class QPoint;
class QRect;
class TTimelineView;
class TWindowServices;

class TTimelineDrop {
public:
    // texts: the time line's header texts (target, error, time line, assign); setHeader shows one;
    // runAlignment runs the alignment of a finished drag.
    TTimelineDrop(TWindowServices& window, TTimelineView& view, TTimeSyncModel& sync, TManualAlignDrag& drag,
                  const std::unique_ptr<TStripTimeline>& access, const QStringList& texts,
                  std::function<void(const QString& text)> setHeader, std::function<void()> runAlignment);

    // The drag's data: the paths of the dragged file items; null when none is a file.
    QMimeData* MakeDragData(const QList<int>& items);
    // The time line viewport's drag events; true when it was one.
    bool TimelineDragEvent(QEvent* event);
    void PaintItemBand(QPainter& p, int index, const QRect& caption, QColor& captionColor);
    void PaintItemMarks(QPainter& p, int index, const QRect& thumb);

private:
    TInsertMark InsertMarkAt(const QPoint& pos, int& index) const;

    TWindowServices& FWindow;
    TTimelineView& FView;
    TTimeSyncModel& FSync;
    TManualAlignDrag& FDrag;
    const std::unique_ptr<TStripTimeline>& FAccess;
    const QStringList& FTexts;
    std::function<void(const QString& text)> FSetHeader;
    std::function<void()> FRunAlignment;
    int FInsertIndex = -1;
    TInsertMark FInsertMark = TInsertMark::Other;
};
