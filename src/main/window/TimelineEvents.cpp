/*
 * Sets up the time line's strip and answers its signals for the main form. SetUp fixes the sorting
 * and the watching of the disk, BuildMenu makes the right-click menu and Connect joins the signals
 * to the handlers; Click opens that menu, so BuildMenu has to run before clicks arrive. Some
 * results wait for a later step: FPendingSelectionId until TakePendingSelection fetches it,
 * FViewerQueued until OpenQueuedView, and FMoves until the model's update is over. FRegrouping
 * tells the clearing done by a regrouping from a real loss of items.
 */
#include "main/window/TimelineEvents.h"

#include "browser/strip/StripView.h"
#include "common/LanguageTexts.h"
#include "main/timeline/ManualAlign.h"
#include "main/timeline/TimelineAdapter.h"
#include "main/timeline/TimelineGroups.h"
#include "main/window/OvMainForm.h"
#include "platform/shell/ShellPaths.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <utility>

TTimelineEvents::TTimelineEvents(TOvMainForm& form, const QStringList& texts, QTimer* newSelection)
    : FForm(form), FTexts(texts), FNewSelection(newSelection) {}

void TTimelineEvents::SetUp() {
    TStripView* strip = FForm.Timeline();
    TStripModel& m = strip->Model();
    m.SetSortTarget(tstFileDate);
    m.SetSortMode(istAZ);
    // Files removed or renamed by other programs leave or follow, and the source lists with them (see
    // Connect); a changed file gets a new picture and keeps its corrected time. New files come only when the
    // user adds them.
    m.Options = (m.Options & ~opSpyAdd) | opSpyUpdate | opSpyDelete | opUseExifDateTime | opIgnoreMarks;
    m.OwnerDates = true;
    m.IgnoredExtensions = {QStringLiteral(".db"), QStringLiteral(".thm")};
    m.DrawCheckBox = false;
    strip->LoadAllImages = true;
    strip->SetGroupTopMargin(48);
    strip->SetDragDropEnabled(true);
    // Qt gives the viewport's events to the form's event filter before the viewport handles them
    // itself.
    strip->viewport()->installEventFilter(&FForm);
}

void TTimelineEvents::BuildMenu() {
    FMenu = new QMenu(&FForm);
    FMenu->setObjectName("PopupMenu_StripView");
    QAction* source = FMenu->addAction(GetLanguageTextCap("ALS_USE_AS_SRC"));
    source->setObjectName("pmUseAsSource");
    QObject::connect(source, &QAction::triggered, &FForm, [this] { FForm.pmUseAsSourceClick(); });
    FTargetBefore = FMenu->addAction(GetLanguageTextCap("ALS_USE_AS_TARGET_BEFORE"));
    FTargetBefore->setObjectName("pmUseAsTargetBefore");
    QObject::connect(FTargetBefore, &QAction::triggered, &FForm, [this] { FForm.pmUseAsTargetClick(0); });
    FTargetAfter = FMenu->addAction(GetLanguageTextCap("ALS_USE_AS_TARGET_AFTER"));
    FTargetAfter->setObjectName("pmUseAsTargetAfter");
    QObject::connect(FTargetAfter, &QAction::triggered, &FForm, [this] { FForm.pmUseAsTargetClick(1); });
    // Both states can change between two openings, so they are worked out each time the menu is
    // about to show.
    QObject::connect(FMenu, &QMenu::aboutToShow, &FForm, [this, source] {
        source->setEnabled(!FForm.PickedImagePath.isEmpty());
        FTargetBefore->setVisible(FForm.CanUseAsTarget());
        FTargetAfter->setVisible(FForm.CanUseAsTarget());
    });
}

// The handlers capture this object but are tied to the form's lifetime, so this object has to last
// as long as the form can receive signals.
void TTimelineEvents::Connect() {
    TStripView* strip = FForm.Timeline();
    TStripModel& m = strip->Model();
    QObject::connect(&m, &TStripModel::ResortAfter, &FForm, [this] { ResortAfter(); });
    // The items changed: the picked images may be gone. The regrouping after a re-sort keeps every item.
    QObject::connect(&m, &TStripModel::ItemsCleared, &FForm, [this] {
        if (!FRegrouping) FForm.ForgetPickedImages();
    });
    // The strip applied a removal or rename from disk; the lists follow once the batch of changes is in.
    QObject::connect(&m, &TStripModel::ItemChange, &FForm, [this](const TItemChangeInfo& info) {
        // Action 5 brings a new path and is a rename; action 2 is recorded with an empty new path,
        // a removal.
        if (info.Action != 2 && info.Action != 5) return;
        FMoves.push_back({info.Path, info.Action == 5 ? info.NewPath : QString()});
        // Only the first move of a batch books the follow-up: three deletions in one update make
        // one FollowMoves call with three entries.
        if (FMoves.size() == 1) FForm.Timeline()->Model().RunAfterUpdate([this] { FollowMoves(); });
    });
    // Changes wait while the window works on its lists or asks something.
    strip->FileWatcher()->IsBusy = [this] {
        return FForm.Timeline()->Model().IsLoading() || FForm.IsBusy() ||
               QApplication::activeModalWidget() != nullptr;
    };
    QObject::connect(strip, &TStripView::ItemClicked, &FForm,
                     [this](int index, Qt::MouseButton button) { Click(index, button); });
    QObject::connect(strip, &TStripView::ItemMouseDown, &FForm,
                     [this](int index, Qt::MouseButton button) { MouseDown(index, button); });
    QObject::connect(strip, &TStripView::ItemHotTrack, &FForm, [this](int index) { HotTrack(index); });
    QObject::connect(strip, &TStripView::AfterItemDblClick, &FForm, [this](bool handled) {
        const TStripModel& model = FForm.Timeline()->Model();
        const int focused = model.FocusedIndex();
        if (handled || FForm.Closing() || focused < 0 || model.Data(focused)->IsFolder) return;
        if (FForm.OnViewImage) FForm.OnViewImage(model.Data(focused)->FullPath);
    });
    QObject::connect(strip, &TStripView::StartScroll, &FForm, [this] {
        // The browser's thumbnails pause while the time line scrolls.
        if (!FForm.Closing() && FForm.Browser()) FForm.Browser()->ThumbsPaused = true;
    });
    QObject::connect(strip, &TStripView::EndScroll, &FForm, [this] {
        // With the left panel hidden, the end of a scroll leaves the thumbnails paused.
        if (!FForm.Closing() && FForm.Browser() && FForm.LeftPanelShown())
            FForm.Browser()->ThumbsPaused = false;
    });
    // The strip asks only for presses on itself, so the pointer is over it.
    strip->OnCanItemClick = [this](bool& cancel) { cancel = FForm.Closing(); };
    // This copies the function just set, so it has to come after that assignment.
    strip->OnCanItemDblClick = strip->OnCanItemClick;
}

// Reading the id also clears it, so a second call gives an empty string. It is empty too when the
// clicked image is not among the model's files.
QString TTimelineEvents::TakePendingSelection() {
    return std::exchange(FPendingSelectionId, QString());
}

void TTimelineEvents::ForgetQueuedView() {
    FViewerQueued.clear();
}

// FViewerPath is set for as long as an OnViewImage call made here or in MouseDown runs, and
// nothing is opened during that time. The queue is emptied before the call, so a path queued while
// the image is shown is kept for the next turn.
void TTimelineEvents::OpenQueuedView() {
    if (FViewerQueued.isEmpty() || !FViewerPath.isEmpty()) return;
    FViewerPath = std::exchange(FViewerQueued, QString());
    if (FForm.OnViewImage) FForm.OnViewImage(FViewerPath);
    FViewerPath.clear();
}

void TTimelineEvents::Click(int index, Qt::MouseButton button) {
    const TStripView* strip = FForm.Timeline();
    if (FForm.Closing() || index < 0 || index >= strip->Model().Count()) return;
    const QString path = strip->Model().Data(index)->FullPath;
    if (button == Qt::LeftButton) {
        const TTimeSyncModel& sync = FForm.Sync();
        const int file = sync.FileIndexOf(path);
        FPendingSelectionId = file >= 0 ? sync.FilesSelected[size_t(file)].Id : QString();
        // Starting a running timer begins its wait again, so after quick clicks only the last id
        // is left to fetch.
        FNewSelection->start();
    } else if (button == Qt::RightButton) {
        // Set before the menu opens, because its aboutToShow handler enables the source entry by
        // this path.
        FForm.PickedImagePath = path;
        if (!FForm.IsBusy() && QFileInfo::exists(path)) FMenu->popup(QCursor::pos() + QPoint(8, 8));
    }
}

void TTimelineEvents::MouseDown(int index, Qt::MouseButton button) {
    TStripView* strip = FForm.Timeline();
    if (FForm.Closing() || button != Qt::MiddleButton || index < 0 || index >= strip->Model().Count()) return;
    TStripModel& m = strip->Model();
    if (m.Data(index)->IsFolder) return;
    // The check mark flips even while a modal window is open; only the viewing is skipped then.
    m.SetItemChecked(index, !m.Item(index).Checked);
    if (QApplication::activeModalWidget()) return;
    const QString path = m.Data(index)->FullPath;
    if (!FViewerPath.isEmpty()) {
        // There is one place in the queue: middle clicks on B and then C while A is shown leave
        // only C.
        FViewerQueued = path; // the housekeeping tick opens it when the viewer is free
        return;
    }
    FViewerPath = path;
    if (FForm.OnViewImage) FForm.OnViewImage(path);
    FViewerPath.clear();
}

// Dimming takes the items of one folder, or of all when folder is empty, and with onlyInView just
// the visible ones. Undoing it ignores both limits and restores each item whose opacity is not
// 255.
void TTimelineEvents::DimItems(bool dim, bool onlyInView, const QString& folder) {
    TStripView* strip = FForm.Timeline();
    if (!strip) return;
    TStripModel& m = strip->Model();
    const QRect view = strip->viewport()->rect();
    for (int i = 0; i < m.Count(); ++i) {
        TStripItem& item = m.Item(i);
        TStripItemDataObj& d = *item.Data;
        if (!dim) {
            if (d.Opacity != 255) {
                d.SetOpacity(255);
                item.Caption = d.Caption;
            }
            continue;
        }
        if (!folder.isEmpty() && !SamePath(AlignFolderOf(d.FullPath), folder)) continue;
        if (onlyInView && !strip->ItemRect(i).intersects(view)) continue;
        if (d.Opacity != 50) {
            d.SetOpacity(50);
            // The caption is cleared only where it equals the data's own, which is the copy that
            // brings it back when the dimming ends.
            if (item.Caption == d.Caption) item.Caption.clear();
        }
    }
    strip->viewport()->update();
}

void TTimelineEvents::ResortAfter() {
    // The regrouping clears the model's items, and the ItemsCleared handler would forget the
    // picked images without this flag.
    FRegrouping = true;
    const QString selected =
        RegroupTimelineByDay(FForm.Timeline()->Model(), QLocale::system(), GetLanguageTextCap("ALS_UNKNOWN"));
    FRegrouping = false;
    // A selected file is selected again; without one the strip only scrolls to the last aligned
    // image.
    const QString target = selected.isEmpty() ? FForm.Drag().LastAlignedPath : selected;
    if (target.isEmpty()) return;
    const bool scrollOnly = selected.isEmpty();
    // Put off until the re-sort has finished. By then the strip or the file may be gone, so both
    // are checked when the call runs.
    QTimer::singleShot(0, &FForm, [this, target, scrollOnly] {
        if (FForm.Timeline() && QFileInfo::exists(target)) FForm.Timeline()->SelectFile(target, scrollOnly);
    });
}

void TTimelineEvents::HotTrack(int index) {
    if (FForm.Closing()) return;
    const TStripView* strip = FForm.Timeline();
    if (index < 0 || index >= strip->Model().Count()) {
        // Away from the items the header shows text 3 when the strip holds files and text 2 when
        // it is empty.
        FForm.SetTimelineHeader(FTexts.value(strip->GetFileCount() > 0 ? 3 : 2));
        return;
    }
    const TStripItemDataObj& d = *strip->Model().Data(index);
    FForm.SetTimelineHeader(HotTrackText(d.FullPath, d.DateTime, QLocale::system()));
}

void TTimelineEvents::FollowMoves() {
    std::vector<TFileMove> moves;
    // The list is emptied before anything else, even when closing: Connect books the next call
    // only when the list grows from empty to one entry, so leftovers would stop later moves from
    // being followed.
    moves.swap(FMoves);
    if (FForm.Closing()) return;
    // The model follows the moves first, and the commands then get what it reports as removed and
    // renamed.
    const TTimeSyncModel::TMovesFollowed followed = FForm.Sync().FollowFileMoves(moves);
    FForm.Commands().SourceFilesChanged(followed.Removed, followed.Renamed);
}
