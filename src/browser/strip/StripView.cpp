/*
 * Lays out the items of a TStripModel as a scrolling grid of cells, paints them and turns mouse,
 * keyboard and drag input into model changes and signals. A list change leads to Relayout, which
 * fills FItemRects and FGroupRects in content coordinates (y counted from the top of the list);
 * painting and hit tests subtract or add the scroll bar's value. Painting takes a thumbnail from
 * the cache, from the item's own scaled bitmap or from a placeholder. While the model's
 * UpdateCount is above zero the rectangles may not match the list, so layout, item painting and
 * mouse presses do nothing until the update is closed.
 */
#include "browser/strip/StripView.h"

#include "browser/database/DataBaseHelper.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/MediaNames.h"
#include "common/Thumbnails.h"
#include "platform/sqlite/SqliteDb.h"

#include <QApplication>
#include <QDrag>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextOption>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// In pixels. ThumbRect, CheckRect and the caption all measure from it, so a change moves the
// picture, the click area of the check mark and the text together.
constexpr int CellPadding = 4;
// The side of the square that takes a click on the check mark. The mark is painted 16 pixels wide
// from the same corner, so the click area reaches 2 pixels past it on the right and at the bottom.
constexpr int CheckSize = 18;
// The GUI connection waits only briefly for the loaders' writes.
constexpr int GuiBusyTimeoutMs = 500;

// The strip's pictures: a file without a thumbnail, a folder (with previews drawn over it), a folder to go
// into, the way up; and the two check marks.
enum TStripPicture { spDemo, spFolder, spFolderInto, spFolderOut };

// Each picture is made on its first use and then kept, so the style passed at that moment decides
// how it looks from then on. It goes through QPixmap and fills a static array without a lock, so
// it belongs on the GUI thread.
const QImage& StripPicture(const QStyle* style, TStripPicture which) {
    static QImage pictures[4];
    QImage& img = pictures[which];
    if (img.isNull()) {
        QIcon icon;
        switch (which) {
        case spDemo:
            icon =
                QIcon::fromTheme(QStringLiteral("image-x-generic"), style->standardIcon(QStyle::SP_FileIcon));
            break;
        case spFolder:
            icon = QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
            break;
        case spFolderInto:
            icon =
                QIcon::fromTheme(QStringLiteral("folder-open"), style->standardIcon(QStyle::SP_DirOpenIcon));
            break;
        case spFolderOut:
            icon =
                QIcon::fromTheme(QStringLiteral("go-up"), style->standardIcon(QStyle::SP_FileDialogToParent));
            break;
        }
        img = icon.pixmap(128, 128).toImage();
        // A grey square stands in when neither the theme nor the style yields a picture. As it is
        // not null, the lookup is not repeated on later paints.
        if (img.isNull()) {
            img = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
            img.fill(QColor(128, 128, 128, 160));
        }
    }
    return img;
}

// Unchecked: a translucent box (drawn twice, which darkens it); checked: a filled box with a tick.
const QImage& CheckPicture(bool on) {
    static QImage pictures[2];
    QImage& img = pictures[on ? 1 : 0];
    if (img.isNull()) {
        img = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (on) {
            p.setPen(QPen(QColor(255, 255, 255), 1));
            p.setBrush(QColor(40, 120, 220));
            // The half pixel inset puts the 1 pixel outline on pixel centres, from 0.5 to 15.5 in
            // a picture of 16. On whole coordinates antialiasing would spread the line over two
            // rows of pixels.
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF tick[] = {{4, 8.5}, {7, 11.5}, {12, 4.5}};
            p.drawPolyline(tick, 3);
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 160), 1));
            p.setBrush(QColor(0, 0, 0, 70));
            p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        }
    }
    return img;
}

// The middle half of a rectangle.
QRect MiddleHalf(const QRect& r) {
    // A quarter, rounded down, comes off each side: a width of 100 loses 25 twice and leaves 50, a
    // width of 10 loses 2 twice and leaves 6.
    return r.adjusted(r.width() / 4, r.height() / 4, -(r.width() / 4), -(r.height() / 4));
}

} // namespace

TStripView::TStripView(QWidget* parent) : QAbstractScrollArea(parent), FModel(new TStripModel(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events come only while a button is down, and mouseMoveEvent could not
    // follow the hot item.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    FDatabase = std::make_unique<SqliteDb>();
    // Shared ownership lets any holder of a copy read the flag even after the view is gone.
    FCancel = std::make_shared<std::atomic<bool>>(false);
    SetLoaderHooks(DefaultStripLoaderHooks());
    FScheduler = new QTimer(this);
    // Single shot: each run has to be started again. The scheduler gets its first start here,
    // whereas the renderer waits until StartRenderer is called, for instance by PaintThumbnail.
    FScheduler->setSingleShot(true);
    connect(FScheduler, &QTimer::timeout, this, &TStripView::OnSchedulerTimer);
    FScheduler->start(20);
    FRenderer = new QTimer(this);
    FRenderer->setSingleShot(true);
    connect(FRenderer, &QTimer::timeout, this, &TStripView::OnRendererTimer);
    connect(FModel, &TStripModel::ListChanged, this, [this] {
        // DrawThumb reads this flag to decide whether a scaled picture is kept after painting. It
        // is set before the layout so that the next paint already goes by the new count.
        FFewItems = FModel->Count() < ManyItems;
        Relayout();
        UpdateVisibleRange();
    });
    // RememberPlace prefers a selected item, so a change of state can change the place it has to
    // note, even when nothing was scrolled.
    connect(FModel, &TStripModel::StateChanged, viewport(), [this] {
        viewport()->update();
        RememberPlace();
    });
    connect(FModel, &TStripModel::ItemsCleared, this, &TStripView::OnItemsCleared);
    connect(FModel, &TStripModel::ScrollToSelectedWanted, this, &TStripView::ScrollToSelected);
    FWatcher =
        new TSVFileWatcher([this](const QString& name, const QString& newName, bool isFolder,
                                  int action) { FModel->ApplyFileEvent(name, newName, isFolder, action); },
                           this);
    // One list update per batch of changes.
    FWatcher->OnBatchBegin = [this] { FModel->BeginUpdate(); };
    // Has to balance each BeginUpdate: until the count is back at zero, Relayout, item painting
    // and mouse presses return at once.
    FWatcher->OnBatchEnd = [this] { FModel->EndUpdate(); };
    FWatcher->IsBusy = [this] { return FModel->IsLoading(); };
    FWatcher->OnResync = [this](const QString& folder) { FModel->ResyncFolder(folder); };
    // Keeps FCache from holding a picture under a key the model has given up. The destructor
    // clears this hook, because the model outlives the cache.
    FModel->OnThumbKeyDropped = [this](const QString& key) { FCache.CacheRemove(key); };
    connect(FModel, &TStripModel::WatchFolder, this, &TStripView::WatchItemFolder);
    connect(FModel, &TStripModel::WatchesCleared, FWatcher, &TSVFileWatcher::RemoveAll);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, &TStripView::StartScroll);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TStripView::EndScroll);
}

TStripView::~TStripView() {
    // Work stops first, so nothing deferred runs while the parts go.
    FModel->SetWorkEnabled(false);
    // As a child of this widget the watcher would otherwise be deleted by the QObject destructor,
    // after the view's members are gone, while its callbacks still point into the view. The null
    // pointer then makes WatchItemFolder return at once.
    delete FWatcher;
    FWatcher = nullptr;
    // The model is deleted by the base class, later than FCache. A key dropped that late must not
    // reach the lambda that uses the cache.
    FModel->OnThumbKeyDropped = nullptr;
    // Timers first, then the workers: they never wait for this thread, so joining them always ends.
    FCancel->store(true);
    StopLoading();
    FPool.reset();
    // The helper was built on a plain pointer to the database, so it goes before the connection is
    // closed.
    FDbHelper.reset();
    if (FDatabase) FDatabase->Close();
}

// Runs when the model asks for a folder to be watched; the plain tests come first and the query of
// the volume last. With none of the three spy options set nothing is watched, as in the srTimeline
// configuration, which sets only opUseExifDateTime.
void TStripView::WatchItemFolder(const QString& folder, bool folderEvents) {
    if (!FWatcher || folder.isEmpty()) return;
    if (!FModel->HasOption(opSpyAdd) && !FModel->HasOption(opSpyDelete) && !FModel->HasOption(opSpyUpdate))
        return;
    // Asked for every item added: the folder of most is watched already.
    if (FWatcher->IsWatching(folder)) return;
    // A network folder's changes elsewhere are not reported, and a dead mount could block the watch.
    bool removable = false, network = false;
    GetVolumeFlags(folder, removable, network);
    if (network) return;
    FWatcher->AddFolder(folder, folderEvents);
}

void TStripView::SetCellSize(const QSize& size) {
    // The lower bound of 16 matters beyond looks: Relayout divides by the width and keyPressEvent
    // by the height. A size of 0 x 200 becomes 16 x 200.
    const QSize s(std::max(size.width(), 16), std::max(size.height(), 16));
    if (s == FCellSize) return;
    FCellSize = s;
    Relayout();
}

void TStripView::SetCaptionsVisible(bool value) {
    if (FCaptionsVisible == value) return;
    // No new layout is needed: the cells keep their size and ThumbRect reads the flag on each
    // call. The picture area does change, and PaintThumbnail notices that by its size and drops
    // the scaled pictures.
    FCaptionsVisible = value;
    viewport()->update();
}

void TStripView::SetGroupTopMargin(int value) {
    FGroupTopMargin = std::max(0, value);
    Relayout();
}

void TStripView::SetGroupMarginsVisible(bool value) {
    // The flag lives in the model, but the layout depends on it: with headers each group starts on
    // a new row, without them the groups run on in shared rows.
    FModel->GroupMarginsVisible = value;
    Relayout();
}

QColor TStripView::EffectiveShadowColor() const {
    // An invalid colour means "follow the palette", so the shadow keeps matching the background
    // when the palette changes.
    return ShadowColor.isValid() ? ShadowColor : palette().color(QPalette::Base);
}

// ---- Catalogue ----

void TStripView::SetDatabaseFile(const QString& fileName) {
    FDatabaseFile = fileName;
    if (fileName.isEmpty() || !SafeFileExists(fileName)) return;
    // The helper points into the database object, so it is dropped before the connection closes.
    // It is built again only after a successful open; after a failed one DataBase() returns null.
    FDbHelper.reset();
    FDatabase->Close();
    if (!FDatabase->Open(fileName)) {
        qWarning("TStripView: cannot open the catalogue %s", qPrintable(fileName));
        return;
    }
    FDatabase->SetBusyTimeout(GuiBusyTimeoutMs);
    FDbHelper = std::make_unique<TpvDataBaseHelper>(FDatabase.get());
    // The flag was about the former catalogue and must be found out anew for this one.
    FCopyHistoryReady = false;
}

// Null while no catalogue is open, so callers have to test it. The pointer holds only until the
// next SetDatabaseFile, which destroys the helper.
TpvDataBaseHelper* TStripView::DataBase() const {
    return FDatabase && FDatabase->IsOpen() ? FDbHelper.get() : nullptr;
}

// ---- Layout ----

void TStripView::Relayout() {
    // Works in two steps: it places each cell from top to bottom, then sets the scroll bar so that
    // the noted item stands where it stood before. The item is noted by path, since its index may
    // have changed with the list.
    if (FModel->UpdateCount() > 0) return;
    // Noted before the change, while the old layout still matched the list.
    const QString placePath = FPlacePath;
    const int placeOffset = FPlaceOffset;
    const bool placeSelected = FPlaceSelected;
    // Changing the scroll bar's range or value calls scrollContentsBy and through it
    // RememberPlace. The flag keeps that call from noting a place in a half finished layout.
    FLayingOut = true;
    const int count = FModel->Count();
    // After the list has shrunk, an index from the longer list would reach past its end.
    for (int* index : {&FAnchor, &FHot, &FRightClicked, &FDropTarget, &FPressedItem})
        if (*index >= count) *index = -1;
    // At least 1, since a widget not yet laid out can have no width and the cells must not become
    // empty.
    const int width = std::max(1, viewport()->width());
    // Whole cells only: a width of 500 with cells of 120 gives 4 columns and leaves 20 pixels free
    // at the right.
    FColumns = std::max(1, width / FCellSize.width());
    // A strip narrower than one cell draws its one column at the strip's width, so nothing is cut off.
    const QSize cell(std::min(FCellSize.width(), width), FCellSize.height());
    FItemRects.assign(size_t(count), QRect());
    // A rectangle that stays null means "no header": GroupHeaderRect, GroupHeaderAt and the
    // painting all skip it.
    FGroupRects.assign(size_t(FModel->GroupCount()), QRect());
    const bool headers = FModel->GroupMarginsVisible;
    int y = 0;
    int index = 0;
    while (index < count) {
        // Each round of the outer loop takes one run of items with the same group. With headers
        // shown, the items of a group have to stand together in the list, or a later run would
        // overwrite the rectangle of the group's header.
        const int group = FModel->Item(index).Group;
        if (headers && group >= 0 && group < int(FGroupRects.size())) {
            FGroupRects[size_t(group)] = QRect(0, y, width, FGroupTopMargin);
            y += FGroupTopMargin;
        }
        int column = 0;
        // Without headers the groups flow on in one run of rows.
        while (index < count && (FModel->Item(index).Group == group || !headers)) {
            // The row is broken before an item is placed, not after. A group of 8 in 4 columns
            // thus moves down once here and once after the loop, and no empty row follows it.
            if (column == FColumns) {
                column = 0;
                y += FCellSize.height();
            }
            FItemRects[size_t(index)] = QRect(QPoint(column * cell.width(), y), cell);
            ++column;
            ++index;
        }
        // Closes the last row, full or not. With 5 items in 4 columns and a cell height of 100, y
        // stands at 100 here and ends at 200, where the next group begins.
        y += FCellSize.height();
    }
    FContentHeight = y;
    UpdateScrollBar();
    // The item the user looked at stays where it stood; the selected one is shown whole where it fits, the
    // one at the top at least by half.
    const int place = placePath.isEmpty() ? -1 : FModel->IndexOfPath(placePath);
    if (place >= 0 && place < count) {
        const QRect r = FItemRects[size_t(place)];
        // The offset is the item's distance from the top of the viewport. An item now at 600 that
        // stood 50 pixels down gives a value of 550.
        int value = r.top() - placeOffset;
        if (placeSelected) {
            // Take an item from 600 to 799, an offset of 250 and a viewport of 300: 350 would cut
            // it off, so the value rises to 800 - 300 = 500. The minimum comes second, so an item
            // taller than the viewport shows its top rather than its bottom.
            value = std::max(value, r.bottom() + 1 - viewport()->height());
            value = std::min(value, r.top());
        } else {
            // At most half of the item may be hidden above the edge: with a top of 600, a height
            // of 200 and an offset of -150 the value 750 is cut to 700.
            value = std::min(value, r.top() + r.height() / 2);
        }
        // The scroll bar limits the value to its range, so UpdateScrollBar has to have set the new
        // range by now.
        verticalScrollBar()->setValue(value);
    }
    FLayingOut = false;
    // Comes after the flag is cleared, because RememberPlace returns while it is set. It notes the
    // place anew from the finished layout, which the next Relayout starts from.
    RememberPlace();
    viewport()->update();
    emit VisibleRangeChanged();
}

void TStripView::RememberPlace() {
    // Notes which item the next Relayout should hold in place: the first selected one in view, or
    // else the first one in view that has data. It does nothing while rectangles and list may
    // differ, since an index would then lead to the wrong item.
    if (FLayingOut || FModel->UpdateCount() > 0 || int(FItemRects.size()) != FModel->Count()) return;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    int chosen = -1;
    bool selected = false;
    // The search needs rectangles whose bottoms never decrease, which Relayout provides by filling
    // row after row. bottom() is the last pixel inside, so a row that ends exactly at the top edge
    // still counts as visible.
    const auto first = std::lower_bound(FItemRects.begin(), FItemRects.end(), top,
                                        [](const QRect& r, int y) { return r.bottom() < y; });
    for (auto it = first; it != FItemRects.end() && it->top() < bottom; ++it) {
        const int i = int(it - FItemRects.begin());
        if (!FModel->Data(i)) continue;
        if (chosen < 0) chosen = i;
        if (FModel->Item(i).Selected) {
            chosen = i;
            selected = true;
            break;
        }
    }
    // An empty path means there is nothing to hold; Relayout then leaves the scroll value as the
    // new range allows it.
    FPlacePath = chosen >= 0 ? FModel->Data(chosen)->FullPath : QString();
    // Negative for an item that starts above the edge: a top of 600 with the bar at 650 gives -50.
    FPlaceOffset = chosen >= 0 ? FItemRects[size_t(chosen)].top() - top : 0;
    FPlaceSelected = selected;
}

void TStripView::UpdateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // The largest value shows the last row at the bottom: a content height of 1000 in a viewport
    // of 400 gives 0 to 600. Content that fits gives 0 to 0, so there is nothing to scroll.
    bar->setRange(0, std::max(0, FContentHeight - viewport()->height()));
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setSingleStep(std::max(1, FCellSize.height() / 4));
}

void TStripView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the number of columns and move every item. Relayout therefore runs
    // first, and the visible range is then worked out from the new rectangles.
    Relayout();
    UpdateVisibleRange();
}

// The distances are not used: the rectangles are in content coordinates and stay as they are, and
// the whole viewport is painted again at the new scroll value.
void TStripView::scrollContentsBy(int, int) {
    viewport()->update();
    RememberPlace();
    // While a button is down (dragging the thumb, a rubber band) the scheduler refreshes the range later.
    if (FModel->Count() > 0 && (QApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)))
        FRangePending = true;
    else
        UpdateVisibleRange();
    emit VisibleRangeChanged();
}

// In content coordinates, independent of scrolling. An index outside the layout gives a null
// rectangle, which the methods built on this one pass on or test for.
QRect TStripView::ContentRect(int index) const {
    if (index < 0 || index >= int(FItemRects.size())) return QRect();
    return FItemRects[size_t(index)];
}

// The same cell in viewport coordinates, so the result holds only until the next scroll.
QRect TStripView::ItemRect(int index) const {
    const QRect r = ContentRect(index);
    return r.isNull() ? r : r.translated(0, -verticalScrollBar()->value());
}

// In a cell of 120 x 120 with a font height of 16 the caption takes 16 + 4 = 20 pixels, which
// leaves a picture area of 112 x 92 at 4, 4 from the cell's corner.
QRect TStripView::ThumbRect(int index) const {
    const QRect cell = ItemRect(index);
    if (cell.isNull()) return cell;
    const int captionHeight = FCaptionsVisible ? fontMetrics().height() + CellPadding : 0;
    return cell.adjusted(CellPadding, CellPadding, -CellPadding, -(CellPadding + captionHeight));
}

// Measured from the cell and not from the picture, so the mark stays in place whatever the
// picture's shape. It tells only where a mark would be; whether the item has one is for the caller
// to test.
QRect TStripView::CheckRect(int index) const {
    const QRect cell = ItemRect(index);
    if (cell.isNull()) return cell;
    return QRect(cell.left() + CellPadding + 2, cell.top() + CellPadding + 2, CheckSize, CheckSize);
}

QRect TStripView::GroupHeaderRect(int group) const {
    if (group < 0 || group >= int(FGroupRects.size()) || FGroupRects[size_t(group)].isNull()) return QRect();
    return FGroupRects[size_t(group)].translated(0, -verticalScrollBar()->value());
}

// Takes viewport coordinates. The result is -1 on a header, in the free strip to the right of the
// last column, after the last item of a short row and below the list.
int TStripView::ItemAt(const QPoint& pos) const {
    const QPoint c = pos + QPoint(0, verticalScrollBar()->value());
    // Rows are in order: a binary search finds the first item whose row could hold the point.
    const auto first = std::lower_bound(FItemRects.begin(), FItemRects.end(), c.y(),
                                        [](const QRect& r, int y) { return r.bottom() < y; });
    for (auto it = first; it != FItemRects.end() && it->top() <= c.y(); ++it)
        if (it->contains(c)) return int(it - FItemRects.begin());
    return -1;
}

int TStripView::GroupHeaderAt(const QPoint& pos) const {
    // Headers are tested one by one, since null entries of groups without a header would break the
    // order a binary search needs.
    const QPoint c = pos + QPoint(0, verticalScrollBar()->value());
    for (size_t g = 0; g < FGroupRects.size(); ++g)
        if (!FGroupRects[g].isNull() && FGroupRects[g].contains(c)) return int(g);
    return -1;
}

// Scrolls no further than needed: an item above the view goes to its top, one below to its bottom.
// An item ending at 799 in a viewport of 300 gives 799 - 300 + 1 = 500.
void TStripView::EnsureVisible(int index) {
    const QRect r = ContentRect(index);
    if (r.isNull()) return;
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < bar->value())
        bar->setValue(r.top());
    else if (r.bottom() > bar->value() + viewport()->height())
        bar->setValue(r.bottom() - viewport()->height() + 1);
}

// The selection is cleared before the path is looked up, so an empty or unknown path leaves
// nothing selected and returns false. With scrollOnly the selection, the focus and the anchor stay
// as they are.
bool TStripView::SelectFile(const QString& path, bool scrollOnly) {
    if (!FModel->WorkEnabled()) return false;
    if (!scrollOnly) FModel->ClearSelection();
    if (path.isEmpty()) return false;
    const int index = FModel->IndexOfPath(path);
    if (index < 0) return false;
    if (!scrollOnly) {
        FModel->SetFocusedIndex(index);
        FModel->SetSelected(index, true);
        FAnchor = index;
        emit SelectionChanged();
    }
    Relayout();
    // ThumbRect gives viewport coordinates, and Relayout may just have moved the bar, so the
    // current value is added to get back to content coordinates.
    const QRect thumb = ThumbRect(index).translated(0, verticalScrollBar()->value());
    // Centres the picture: a centre at 1000 in a viewport of 400 gives 800. Near either end of the
    // list the scroll bar limits the value and the item stands off centre.
    verticalScrollBar()->setValue(thumb.center().y() - viewport()->height() / 2);
    return true;
}

void TStripView::ScrollToSelected() {
    const int first = FModel->FirstSelected();
    // This goes through the selecting form of SelectFile, so of several selected items the first
    // alone stays selected and becomes the focus and the anchor.
    if (first >= 0) SelectFile(FModel->Data(first)->FullPath, false);
}

void TStripView::OnItemsCleared() {
    FCache.Clear();
    // These are indices into the list that has just been emptied; kept, they would point at
    // whatever is loaded next.
    FAnchor = FHot = FRightClicked = FDropTarget = FPressedItem = -1;
}

// ---- Painting ----

void TStripView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().color(QPalette::Base));
    // The background is already filled at this point, so during an update the strip shows empty
    // instead of leftovers.
    if (FModel->UpdateCount() > 0 || int(FItemRects.size()) != FModel->Count()) return;
    const QRect area = event->rect();
    for (int g = 0; g < int(FGroupRects.size()); ++g) {
        const QRect r = GroupHeaderRect(g);
        if (!r.isNull() && r.intersects(area)) PaintGroupHeader(p, g, r);
    }
    // The exposed area's top in content coordinates, so that a small repaint in a long list starts
    // at its own row.
    const int top = verticalScrollBar()->value() + area.top();
    const auto first = std::lower_bound(FItemRects.begin(), FItemRects.end(), top,
                                        [](const QRect& r, int y) { return r.bottom() < y; });
    for (auto it = first; it != FItemRects.end(); ++it) {
        const QRect cell = it->translated(0, -verticalScrollBar()->value());
        // Rows only go downwards, so the first cell below the area ends the work.
        if (cell.top() > area.bottom()) break;
        if (cell.intersects(area)) PaintItem(p, int(it - FItemRects.begin()), cell);
    }
    // A folder that cannot be listed says why instead of looking empty (its ".." item aside).
    if (const QString why = FolderProblemText(); !why.isEmpty() && FModel->GetFileCount() == 0) {
        p.setPen(palette().color(QPalette::Text));
        // A narrow strip breaks a word it cannot hold rather than cut it off.
        QTextOption option(Qt::AlignCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        p.drawText(QRectF(viewport()->rect().adjusted(8, 8, -8, -8)), why, option);
    }
}

QString TStripView::FolderProblemText() const {
    const int error = FModel->FolderError();
    return error ? GetLanguageText(QStringLiteral("ALS_ERR_FOLDER_UNREADABLE")) + QLatin1Char(' ') +
                       SystemErrorText(error)
                 : QString();
}

// Asks the file system about the item, so it runs when a hint is wanted and not during painting.
// An access error is looked for first, because it names a cause where the damage text can only be
// general.
QString TStripView::ItemProblemText(int index) const {
    if (index < 0 || index >= FModel->Count()) return QString();
    const TStripItemDataObj& d = *FModel->Data(index);
    // An item with a thumbnail shows what it can; one still waiting for its loader has nothing to say yet.
    if (d.IsFolder || d.InCatalogue || d.FullPath.isEmpty()) return QString();
    QString why;
    if (const int error = ReadAccessError(d.FullPath))
        why = SystemErrorText(error);
    else if (d.NoPicture && !IsVideoFileName(d.FullPath)) // a video's frame needs the video tools
        why = GetLanguageText(QStringLiteral("ALS_ERROR_DAMAGED"));
    return why.isEmpty()
               ? QString()
               : GetLanguageText(QStringLiteral("ALS_ERR_FILE_UNREADABLE")) + QLatin1Char(' ') + why;
}

// Hints for the content of a scroll area arrive as events of its viewport, so they are caught
// here. Returning true ends the event; otherwise the base class shows the strip's usual hint.
bool TStripView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The hint of a placeholder says why the file shows none; elsewhere the strip's own hint shows.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = ItemAt(help->pos());
        const QString why = ItemProblemText(index);
        if (!why.isEmpty()) {
            // The item's rectangle makes Qt hide the hint once the mouse leaves that cell, so it
            // does not linger over a neighbour.
            QToolTip::showText(help->globalPos(), why, viewport(), ItemRect(index));
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TStripView::PaintGroupHeader(QPainter& p, int group, const QRect& r) {
    if (GroupColor.isValid()) p.fillRect(r, GroupColor);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(palette().color(QPalette::Text));
    // The 6 pixels at the bottom keep the caption clear of the line drawn 2 pixels above the
    // header's end.
    const QRect text = r.adjusted(8, 0, -8, -6);
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, FModel->Group(group).Caption);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(r.left() + 8, r.bottom() - 2, r.right() - 8, r.bottom() - 2);
    // The same painter goes on to draw the items, whose captions use its current font and would
    // otherwise come out bold.
    p.setFont(font());
}

// The order of the layers matters: fills for selection, hover and drop first, then the picture,
// then the check mark, so that the mark stays readable over the picture. Caption and focus frame
// follow last.
void TStripView::PaintItem(QPainter& p, int index, const QRect& cell) {
    const TStripItem& item = FModel->Item(index);
    const QRect inner = cell.adjusted(1, 1, -1, -1);
    const QRect thumb = ThumbRect(index);
    // The caption gets what ThumbRect left over. In a cell of 120 whose picture ends at 95 it
    // starts at 96 and is 119 - 95 - 1 = 23 pixels high.
    const QRect caption(cell.left() + CellPadding, thumb.bottom() + 1, cell.width() - 2 * CellPadding,
                        cell.bottom() - thumb.bottom() - 1);
    QColor captionColor =
        palette().color(item.Selected && hasFocus() ? QPalette::HighlightedText : QPalette::Text);
    if (item.Selected && SelectionTextColor.isValid()) captionColor = SelectionTextColor;
    if (OnItemPaintBefore) OnItemPaintBefore(p, index, caption, captionColor);
    if (item.Selected) {
        QColor c = palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid);
        c.setAlpha(110);
        p.fillRect(inner, c);
    }
    if (index == FDropTarget || (index == FHot && !item.Selected)) {
        QColor c = palette().color(QPalette::Highlight);
        // A drop target is filled more strongly than a hovered item, and also when it is selected;
        // a selected item under the mouse gets no hover fill.
        c.setAlpha(index == FDropTarget ? 160 : 40);
        p.fillRect(inner, c);
    }
    PaintThumbnail(p, index, thumb);
    PaintCheckMark(p, index);
    if (OnItemThumbnailDraw) OnItemThumbnailDraw(p, index, thumb);

    if (FCaptionsVisible) {
        p.setPen(captionColor);
        p.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                   fontMetrics().elidedText(item.Caption, Qt::ElideMiddle, caption.width()));
    }
    if (index == FModel->FocusedIndex() && hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // With a 1 pixel pen drawRect covers one pixel more than the rectangle's width and height,
        // hence the 1 taken off.
        p.drawRect(inner.adjusted(0, 0, -1, -1));
    }
}

// ---- Thumbnails, placeholders, shadows and check marks ----

QColor StripBlendColors(const QColor& c1, const QColor& c2, float weight) {
    // The weight is the share of the first colour: 1 gives c1, 0 gives c2, and 0.25 of 200 with
    // 100 gives 50 + 75 = 125. The result is opaque, as the alpha values are not carried over.
    const double w = weight;
    const auto mix = [w](int a, int b) {
        return std::clamp(int(std::nearbyint(w * a + (1 - w) * b)), 0, 255);
    };
    const QColor a = c1.toRgb(), b = c2.toRgb();
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// A positive shade goes towards white, a negative one towards black, and 0 leaves the colour as it
// is. With -0.4 the colour keeps a weight of 0.6, so a channel of 200 becomes 120.
QColor StripShadeColor(const QColor& color, double shade) {
    if (shade > 0) return StripBlendColors(color, Qt::white, float(1 - shade));
    return StripBlendColors(color, Qt::black, float(shade + 1));
}

void TStripView::PaintThumbnail(QPainter& p, int index, const QRect& cell) {
    // All cells share one size, so the first item painted at a new size settles it for the whole
    // list. Items without a rendered picture, with an empty key or "!", are passed over, and the
    // renderer is started only if something was dropped.
    if (cell.size() != FLastCellRect.size()) {
        // A new cell size: every rendered thumbnail is made again.
        bool released = false;
        for (int i = 0; i < FModel->Count(); ++i) {
            TStripItemDataObj* d = FModel->Data(i);
            if (!d || d->DrawnKey.isEmpty() || d->DrawnKey == QLatin1String("!")) continue;
            d->ReleaseRender();
            d->DrawnKey.clear();
            released = true;
        }
        if (released) StartRenderer();
        FLastCellRect = cell;
    }
    TStripItemDataObj* d = FModel->Data(index);
    if (!d) return;
    const TStripItem& item = FModel->Item(index);
    // The key is made when the item is first painted. It stays empty for an item not in the
    // catalogue, which then gets a placeholder, just as one with the key "!" does.
    if (d->InCatalogue && d->ThumbKey.isEmpty())
        d->ThumbKey = MakeThumbKey(d->FullPath, d->ShellFlags, d->DateTime);
    const QString key = d->ThumbKey;
    bool placeholder = key.isEmpty() || key == QLatin1String("!");
    QImage entry;
    bool renderOnly = false;
    if (!placeholder) {
        // The sources are tried in order: the cache, then the item's own scaled bitmap if it was
        // made for this key, and last CachedThumb. The bitmap alone is enough to paint as long as
        // its size still fits, so the source picture is not fetched again.
        if (const QImage* hit = FCache.CacheFind(key))
            entry = *hit;
        else if (d->DrawnKey == key && !d->RenderBitmap.isNull())
            renderOnly = true;
        else
            entry = CachedThumb(key, d);
        placeholder = entry.isNull() && !renderOnly;
    }
    if (placeholder) {
        PaintPlaceholder(p, *d, cell);
    } else {
        // With no source picture at hand the scaled bitmap gives the proportions for the fit; its
        // rounding is why DrawThumb allows a small difference in size.
        const QSize size = renderOnly ? d->RenderBitmap.size() : entry.size();
        if (size.width() > 0 && size.height() > 0) {
            const QRect dest = FitThumbRect(size.width(), size.height(), cell, item.Selected);
            // False means that DrawThumb has asked for another paint, so the shadow and the hook
            // are left to that one.
            if (!DrawThumb(p, *d, renderOnly ? nullptr : &entry, dest)) return;
            if (OnItemThumbnailPostDraw) OnItemThumbnailPostDraw(p, index, cell);
            DrawShadow(p, *d, dest, item.Selected, index == FDropTarget);
        }
    }
}

bool TStripView::DrawThumb(QPainter& p, TStripItemDataObj& d, const QImage* entry, const QRect& dest) {
    const QSize bmp = d.RenderBitmap.size();
    // One per cent of the wanted size: for 200 pixels anything from 198 to 202 passes, while below
    // 100 only an exact match does. Without this slack, rounding in the fit could force a new
    // scaling.
    const auto within = [](int have, int want) { return std::abs(have - want) <= want / 100.0; };
    const bool valid = !d.DrawnKey.isEmpty() && d.DrawnKey != QLatin1String("!") &&
                       d.DrawnKey == d.ThumbKey && !d.RenderBitmap.isNull() &&
                       within(bmp.width(), dest.width()) && within(bmp.height(), dest.height());
    // The scaled bitmap is all there is and it does not fit. Dropping it makes the next
    // PaintThumbnail go past it to CachedThumb and obtain the source again.
    if (!valid && !entry) {
        if (d.Opacity == 255 && !d.RenderBitmap.isNull())
            p.drawImage(dest.topLeft(), d.RenderBitmap, QRect(QPoint(0, 0), dest.size()));
        d.ReleaseRender();
        // Painted again from the catalogue at once, so the clipped picture does not stay.
        viewport()->update(dest.adjusted(-1, -1, 6, 6));
        return false;
    }
    if (!valid) {
        // Scaled here, in the paint itself, when no fitting bitmap was ready. The format has no
        // alpha channel, so the picture is opaque and Opacity alone can make it translucent.
        d.RenderBitmap = entry->scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
        d.DrawnKey = d.ThumbKey;
    }
    if (d.Opacity < 255) {
        // The opacity is confined to the picture; the check mark and caption drawn later with the
        // same painter must stay solid.
        p.save();
        p.setOpacity(d.Opacity / 255.0);
        p.drawImage(dest.topLeft(), d.RenderBitmap);
        p.restore();
    } else {
        p.drawImage(dest.topLeft(), d.RenderBitmap);
    }
    // In a long list a bitmap for each painted item would add up, so it is given back and scaled
    // again at the next paint.
    if (!FFewItems) d.ReleaseRender();
    return true;
}

void TStripView::DrawShadow(QPainter& p, const TStripItemDataObj& d, const QRect& dest, bool selected,
                            bool drop) {
    const QColor base = EffectiveShadowColor();
    // The shadow of a translucent picture starts a little lighter, to match its weaker look.
    const double start = d.Opacity == 255 ? -0.4 : -0.3;
    // Right and bottom edges as the first pixel outside the picture.
    const int L = dest.left(), T = dest.top(), R = dest.left() + dest.width(), B = dest.top() + dest.height();
    for (int c = 1; c <= 4; ++c) {
        // The shade rises by 0.075 per line: from -0.4 the four lines get -0.4, -0.325, -0.25 and
        // -0.175, so the shadow fades outwards.
        const QColor colour = StripShadeColor(base, start + (c - 1) * 0.3 / 4);
        // Both strips start 4 pixels in and end at the corner they share. For a picture of 100 x
        // 100 at 0, 0 the first lines run down column 101 and along row 101 and meet at 101, 101.
        p.fillRect(QRect(R + c, T + 4, 1, B + 1 + c - (T + 4)), colour);
        p.fillRect(QRect(L + 4, B + c, R + 1 + c - (L + 4), 1), colour);
    }
    if (!selected && !drop) return;
    const QColor border = palette().color(QPalette::Highlight);
    const QColor rectBorder = border.darker(140);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(border);
    p.drawRect(dest.adjusted(0, 0, -1, -1));
    p.setPen(hasFocus() || drop ? rectBorder : border);
    // Three outlines from the picture's edge pixels outwards make a border 3 pixels thick; the
    // first one covers the line just drawn.
    for (int k = 0; k < 3; ++k)
        p.drawRect(dest.adjusted(-k, -k, k - 1, k - 1));
    p.restore();
}

void TStripView::PaintPlaceholder(QPainter& p, TStripItemDataObj& d, const QRect& cell) {
    const auto drawFitted = [&p](const QImage& picture, const QRect& box) {
        QRect out;
        FitRectProportional(picture.width(), picture.height(), box, 0, true, out);
        p.drawImage(out, picture);
    };
    // A folder to go into needs a name of its own. The way up, an item marked as parent link or
    // named "..", drops to the last part and gets the picture for going out.
    if (d.IsFolder && !d.Caption.isEmpty() && !d.IsParentLink && d.Caption != QLatin1String("..")) {
        // The preview keys are read from the front and the first empty one ends them, so an empty
        // first key means there are no previews at all.
        if (d.PreviewKeys[0].isEmpty()) {
            drawFitted(StripPicture(style(), spFolderInto), MiddleHalf(cell));
            return;
        }
        p.drawImage(cell, StripPicture(style(), spFolder));
        const int L = cell.left(), T = cell.top(), R = cell.left() + cell.width(),
                  B = cell.top() + cell.height();
        const int hw = cell.width() / 2, hh = cell.height() / 2;
        // For a cell 200 wide, hw is 100, the outer margin 18 and the gap 2. The left box spans 18
        // to 97 and the right one 102 to 181, both 80 pixels wide.
        const int m = int(std::nearbyint(hw * 0.18));
        const int g = std::max(2, int(std::nearbyint(hw * 0.01)));
        const QRect quarters[4] = {
            QRect(QPoint(L + m, T + m), QPoint(L + hw - g - 1, T + hh - g - 1)),
            QRect(QPoint(L + g + hw, T + m), QPoint(R - m - 1, T + hh - g - 1)),
            QRect(QPoint(L + m, T + g + hh), QPoint(L + hw - g - 1, B - m - 1)),
            QRect(QPoint(L + g + hw, T + g + hh), QPoint(R - m - 1, B - m - 1)),
        };
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int q = 0; q < 4 && !d.PreviewKeys[size_t(q)].isEmpty(); ++q) {
            // A preview not at hand leaves its quarter empty without ending the loop, so each of
            // the others keeps its own place on the folder.
            const QImage preview = CachedThumb(d.PreviewKeys[size_t(q)], nullptr);
            if (!preview.isNull()) drawFitted(preview, quarters[q]);
        }
        p.restore();
        return;
    }
    if (d.IsFolder || d.IsParentLink)
        drawFitted(StripPicture(style(), spFolderOut), MiddleHalf(cell));
    else
        drawFitted(StripPicture(style(), spDemo), MiddleHalf(cell));
}

void TStripView::PaintCheckMark(QPainter& p, int index) {
    const TStripItem& item = FModel->Item(index);
    // The conditions match those in mousePressEvent: a mark that is shown takes clicks, and a
    // folder neither shows one nor takes them.
    if (CheckType != ectNoneWithSpace || !item.HasCheckBox || !item.Data || item.Data->IsFolder) return;
    const QPoint at = CheckRect(index).topLeft();
    if (item.Checked) {
        p.drawImage(at, CheckPicture(true));
    } else {
        p.drawImage(at, CheckPicture(false));
        p.drawImage(at, CheckPicture(false));
    }
}

// ---- Selection and keyboard ----

void TStripView::ClickSelect(int index, Qt::KeyboardModifiers mods) {
    // Without multiple selection the two keys are ignored, so any click replaces the selection.
    if (!MultiSelect) mods &= ~(Qt::ShiftModifier | Qt::ControlModifier);
    // A range keeps its anchor, so a later one starts from the same item: with the anchor at 3,
    // Shift on 7 selects 3 to 7 and then Shift on 5 leaves 3 to 5. Ctrl in addition keeps what was
    // selected before. With no valid anchor the click is handled as if Shift were not held.
    if (mods & Qt::ShiftModifier && FAnchor >= 0 && FAnchor < FModel->Count()) {
        if (!(mods & Qt::ControlModifier)) FModel->ClearSelection();
        for (int i = std::min(FAnchor, index); i <= std::max(FAnchor, index); ++i)
            FModel->SetSelected(i, true);
    } else if (mods & Qt::ControlModifier) {
        FModel->SetSelected(index, !FModel->Item(index).Selected);
        FAnchor = index;
    } else {
        FModel->ClearSelection();
        FModel->SetSelected(index, true);
        FAnchor = index;
    }
    FModel->SetFocusedIndex(index);
    emit SelectionChanged();
}

void TStripView::MoveFocus(int index, Qt::KeyboardModifiers mods) {
    if (FModel->Count() == 0) return;
    // Callers may pass an index one step past either end; Left on the first item simply stays
    // there.
    index = std::clamp(index, 0, FModel->Count() - 1);
    // Ctrl alone moves the focus and leaves the selection, so that Ctrl and Space can then switch
    // single items. With Shift as well, the range rule of ClickSelect applies.
    if (mods & Qt::ControlModifier && !(mods & Qt::ShiftModifier))
        FModel->SetFocusedIndex(index);
    else
        ClickSelect(index, mods & Qt::ShiftModifier);
    EnsureVisible(index);
}

// The item whose column is nearest to this one's, `rows` rows up (negative: down).
int TStripView::ItemAbove(int index, int rows) const {
    const QRect from = ContentRect(index);
    if (from.isNull()) return index;
    // The rows are collected from the layout and not computed from the cell height, because group
    // headers and half filled rows break the even spacing.
    std::vector<int> rowTops;
    for (const QRect& r : FItemRects)
        if (rowTops.empty() || rowTops.back() != r.top()) rowTops.push_back(r.top());
    const int row = int(std::lower_bound(rowTops.begin(), rowTops.end(), from.top()) - rowTops.begin());
    // Moves past the first or last row end there, which is what lets Page Up and Page Down ask for
    // a whole page near the ends.
    const int targetRow = std::clamp(row - rows, 0, int(rowTops.size()) - 1);
    if (targetRow == row) return index;
    int best = index, bestDistance = INT_MAX;
    for (int i = 0; i < int(FItemRects.size()); ++i) {
        if (FItemRects[size_t(i)].top() != rowTops[size_t(targetRow)]) continue;
        // In a shorter row the last item is the nearest: from a left edge of 300 to items at 0 and
        // 100 the distances are 300 and 200, so the second one wins.
        const int dist = std::abs(FItemRects[size_t(i)].left() - from.left());
        if (dist < bestDistance) {
            best = i;
            bestDistance = dist;
        }
    }
    return best;
}

void TStripView::keyPressEvent(QKeyEvent* event) {
    const int count = FModel->Count();
    if (count == 0 || FModel->UpdateCount() > 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int focused = FModel->FocusedIndex();
    const int current = focused >= 0 ? focused : 0;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Counts whole rows that fit, but at least one, so that paging still moves when a cell is
    // taller than the view.
    const int pageRows = std::max(1, viewport()->height() / FCellSize.height());
    switch (event->key()) {
    case Qt::Key_Left:
        // With nothing focused the first arrow key picks item 0 instead of moving on from it.
        MoveFocus(focused < 0 ? 0 : current - 1, mods);
        break;
    case Qt::Key_Right:
        MoveFocus(focused < 0 ? 0 : current + 1, mods);
        break;
    case Qt::Key_Up:
        MoveFocus(focused < 0 ? 0 : ItemAbove(current, 1), mods);
        break;
    case Qt::Key_Down:
        MoveFocus(focused < 0 ? 0 : ItemAbove(current, -1), mods);
        break;
    case Qt::Key_PageUp:
        MoveFocus(ItemAbove(current, pageRows), mods);
        break;
    case Qt::Key_PageDown:
        MoveFocus(ItemAbove(current, -pageRows), mods);
        break;
    case Qt::Key_Home:
        MoveFocus(0, mods);
        break;
    case Qt::Key_End:
        MoveFocus(count - 1, mods);
        break;
    case Qt::Key_Space:
        if (focused >= 0) {
            if (mods & Qt::ControlModifier && MultiSelect) {
                FModel->SetSelected(focused, !FModel->Item(focused).Selected);
                emit SelectionChanged();
            } else if (CheckType == ectNoneWithSpace && FModel->Item(focused).HasCheckBox) {
                FModel->SetItemChecked(focused, !FModel->Item(focused).Checked, mods & Qt::ShiftModifier);
                emit ItemCheckChanged(focused);
            }
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ActivateFocused();
        break;
    case Qt::Key_A:
        if (mods & Qt::ControlModifier && MultiSelect) {
            for (int i = 0; i < count; ++i)
                FModel->SetSelected(i, true);
            emit SelectionChanged();
            break;
        }
        // A without Ctrl, or in a strip for single selection, is not used here and goes on to the
        // base class.
        [[fallthrough]];
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---- Mouse ----

void TStripView::mousePressEvent(QMouseEvent* event) {
    if (FModel->UpdateCount() > 0) return;
    const QPoint pos = event->position().toPoint();
    const int index = ItemAt(pos);
    // Noted before the owner may refuse the click, so the item under a right click is known even
    // when the rest is skipped.
    if (event->button() == Qt::RightButton) FRightClicked = index;
    bool cancel = false;
    if (OnCanItemClick) OnCanItemClick(cancel);
    if (cancel) return;
    FMouseDown = true;
    FDragging = false;
    FPressPos = pos;
    FPressedItem = index;
    // A header counts as clicked only if the release finds the same one, as with items.
    FPressedHeader = index < 0 ? GroupHeaderAt(pos) : -1;
    if (index >= 0) {
        // Receivers run at once and may change the list, so the index is checked again before it
        // is used.
        emit ItemMouseDown(index, event->button());
        if (index >= FModel->Count()) return; // the owner changed the list
        if (event->button() == Qt::LeftButton && CheckType == ectNoneWithSpace &&
            FModel->Item(index).HasCheckBox && !FModel->Data(index)->IsFolder &&
            (CheckOnClick || CheckRect(index).contains(pos))) {
            if (!OnCanCheckChange || OnCanCheckChange(index)) {
                // The state before the first press of what may become a double click.
                const bool again = index == FCheckPressItem && FCheckPressClock.isValid() &&
                                   FCheckPressClock.elapsed() <= QApplication::doubleClickInterval();
                if (!again) FCheckBeforePress = FModel->Item(index).Checked;
                FCheckPressItem = index;
                FCheckPressClock.start();
                FModel->SetItemChecked(index, !FModel->Item(index).Checked,
                                       event->modifiers() & Qt::ShiftModifier);
                emit ItemCheckChanged(index);
            }
            // Where just the mark switches the check, the press ends here and the selection stays
            // as it was. Clearing FPressedItem keeps the release from sending ItemClicked and a
            // move from starting a drag.
            if (!CheckOnClick) {
                FPressedItem = -1;
                return;
            }
        }
        // A right press on a selected item leaves the selection alone, so a menu can apply to all
        // selected items; on another item it selects that one alone.
        if (event->button() == Qt::LeftButton)
            ClickSelect(index, event->modifiers());
        else if (!FModel->Item(index).Selected)
            ClickSelect(index, Qt::NoModifier);
    } else if (!(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        FModel->ClearSelection();
        emit SelectionChanged();
    }
}

void TStripView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int index = ItemAt(pos);
    if (index != FHot) {
        FHot = index;
        viewport()->update();
        emit ItemHotTrack(index);
    }
    // The distance keeps a shaky click from becoming a drag. The test of acceptDrops means that
    // SetDragDropEnabled also governs dragging items out of the strip.
    if (FMouseDown && (event->buttons() & Qt::LeftButton) && FPressedItem >= 0 && !FDragging &&
        (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance() && acceptDrops()) {
        // Set before StartDrag, because the drag runs its own event loop and further moves must
        // not start a second one. It also keeps the release from counting as a click.
        FDragging = true;
        StartDrag();
    }
}

void TStripView::mouseReleaseEvent(QMouseEvent* event) {
    if (FModel->UpdateCount() > 0) return;
    bool cancel = false;
    if (OnCanItemClick) OnCanItemClick(cancel);
    const bool wasDown = FMouseDown;
    // Cleared even if the owner refuses the release, so a button no longer held cannot start a
    // drag later.
    FMouseDown = false;
    if (cancel) return;
    const QPoint pos = event->position().toPoint();
    const int index = ItemAt(pos);
    if (wasDown && !FDragging) {
        // Press and release have to meet on the same item; releasing elsewhere sends no click.
        if (index >= 0 && index == FPressedItem) {
            emit ItemClicked(index, event->button());
        } else if (index < 0) {
            // A plain click on a group's header selects the whole group.
            const int group = GroupHeaderAt(pos);
            if (group >= 0 && group == FPressedHeader) {
                FModel->ClearSelection();
                for (int i = 0; i < FModel->Count(); ++i)
                    if (FModel->Item(i).Group == group) FModel->SetSelected(i, true);
                emit SelectionChanged();
            }
        }
    }
    FDragging = false;
    FPressedItem = FPressedHeader = -1;
}

void TStripView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (FModel->UpdateCount() > 0) return;
    bool cancel = false;
    if (OnCanItemDblClick) OnCanItemDblClick(cancel);
    if (cancel) return;
    const int index = ItemAt(event->position().toPoint());
    if (index < 0) return;
    // A double click leaves the check as it was before its first press.
    if (event->button() == Qt::LeftButton && CheckOnClick && index == FCheckPressItem &&
        FModel->Item(index).Checked != FCheckBeforePress) {
        FModel->SetItemChecked(index, FCheckBeforePress);
        emit ItemCheckChanged(index);
    }
    FCheckPressItem = -1;
    // ActivateFocused takes the focused item and not this index; a press outside the check mark
    // has focused it through ClickSelect.
    if (event->button() == Qt::LeftButton)
        ActivateFocused();
    else
        emit AfterItemDblClick(false);
}

void TStripView::ActivateFocused() {
    bool handled = false;
    const int focused = FModel->FocusedIndex();
    if (focused >= 0 && FModel->Data(focused)->IsFolder) {
        // A copy, because loading another folder replaces the list and could free the item's data
        // while its path is still in use.
        const TStripItemDataObj d = *FModel->Data(focused);
        if (d.ShellFlags.UsesParsingName || !d.ShellFlags.IsFileSystem)
            FModel->LoadFolder(d.FullPath);
        else
            FModel->BrowseFolder(d.FullPath);
        handled = true;
    }
    // Sent for files as well, with false, so the receiver knows that the item still has to be
    // opened.
    emit AfterItemDblClick(handled);
}

void TStripView::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    if (FModel->HasOption(opFocusByMouseEnter)) setFocus(Qt::MouseFocusReason);
}

void TStripView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    // No move event comes once the mouse has left, so the hover fill would otherwise stay on the
    // last item.
    if (FHot != -1) {
        FHot = -1;
        viewport()->update();
        emit ItemHotTrack(-1);
    }
}

// ---- Drag and drop ----

void TStripView::SetDragDropEnabled(bool value) {
    // Both are set: drag events arrive through the viewport, while mouseMoveEvent asks the view
    // itself before it starts a drag.
    setAcceptDrops(value);
    viewport()->setAcceptDrops(value);
}

void TStripView::StartDrag() {
    QList<int> items;
    for (int i = 0; i < FModel->Count(); ++i)
        if (FModel->Item(i).Selected) items << i;
    if (items.isEmpty()) return;
    QMimeData* data = nullptr;
    // The hook may return null to call the drag off. Without a hook the selected files go out as
    // local file URLs.
    if (OnMakeDragData) {
        data = OnMakeDragData(items);
    } else {
        data = new QMimeData;
        QList<QUrl> urls;
        for (int i : items)
            urls << QUrl::fromLocalFile(FModel->Data(i)->FullPath);
        data->setUrls(urls);
    }
    if (!data) return;
    auto* drag = new QDrag(this);
    // The drag object takes over the data and is itself left to Qt, so neither is deleted here.
    drag->setMimeData(data);
    // Blocks until the drop or its cancelling. Copy is the default action and move is offered too;
    // the result is not used here, so the view changes nothing afterwards.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void TStripView::dragEnterEvent(QDragEnterEvent* event) {
    const int target = ItemAt(event->position().toPoint());
    // The target is -1 beside the items. Without a hook any drag is accepted.
    if (!OnDragOver || OnDragOver(event->mimeData(), target)) event->acceptProposedAction();
}

void TStripView::dragMoveEvent(QDragMoveEvent* event) {
    const int target = ItemAt(event->position().toPoint());
    const bool ok = !OnDragOver || OnDragOver(event->mimeData(), target);
    if (target != FDropTarget) {
        FDropTarget = ok ? target : -1;
        viewport()->update();
    }
    if (ok)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TStripView::dragLeaveEvent(QDragLeaveEvent*) {
    FDropTarget = -1;
    viewport()->update();
}

void TStripView::dropEvent(QDropEvent* event) {
    // Taken from the point of the drop, as the mouse may have moved since the target was last
    // noted. The hook is asked once more for the same reason.
    const int target = ItemAt(event->position().toPoint());
    FDropTarget = -1;
    viewport()->update();
    if (OnDragOver && !OnDragOver(event->mimeData(), target)) {
        event->ignore();
        return;
    }
    if (OnDragDrop) OnDragDrop(event->mimeData(), target, event->dropAction());
    event->acceptProposedAction();
}

// Sets the values shared by all roles first and then those of one role. A value a role does not
// mention keeps what the view had, such as MaxLoaders for srSelectDialog.
void ApplyStripConfiguration(TStripView& view, TStripRole role) {
    TStripModel& m = view.Model();
    m.IgnoredExtensions = {QStringLiteral(".db"), QStringLiteral(".thm")};
    m.NonIgnoredExtensions = {QStringLiteral(".enc")};
    m.DrawCheckBox = true;
    m.ShowVirtualItems = false;
    m.SetSortMode(istAZ);
    view.LoadAllImages = true;
    view.ShadowColor = Qt::black;
    switch (role) {
    case srBrowser:
        m.Options = opSpyUpdate | opSpyDelete | opSpyAdd | opUseCopyHistory;
        m.SetSortTarget(tstFileName);
        view.CheckType = ectNoneWithSpace;
        view.MaxLoaders = 1;
        break;
    case srTimeline:
        // The assignment replaces all options, so none of the spy options is on here and
        // WatchItemFolder adds no folder.
        m.Options = opUseExifDateTime;
        m.SetSortTarget(tstFileDate);
        view.CheckType = ectNoneWithSpace;
        view.MaxLoaders = 2;
        view.SetGroupTopMargin(48);
        // Needed for dragging out as well as for dropping, since mouseMoveEvent tests acceptDrops.
        view.SetDragDropEnabled(true);
        break;
    case srSelectDialog:
        m.Options = opSpyUpdate | opSpyDelete | opSpyAdd;
        m.SetSortTarget(tstFileName);
        // With this type PaintCheckMark draws nothing and neither a press nor Space switches a
        // check, although DrawCheckBox is on for the model.
        view.CheckType = ectNone;
        break;
    }
}
