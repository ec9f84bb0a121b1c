// The strip's thumbnail machinery on the main thread: the scheduler, choosing and dispatching items to the
// loader pool, writing results back, the off-screen renderer, the thumbnail cache and colour profiles.
#include "browser/database/DataBaseHelper.h"
#include "browser/strip/StripView.h"
#include "common/MediaNames.h"
#include "common/Thumbnails.h"
#include "platform/imaging/DisplayWindow.h"
#include "platform/shell/ShellPaths.h"
#include "platform/sqlite/SqliteDb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

// ---- The cache ----

const QImage* TStripThumbsCache::CacheFind(const QString& key) const {
    // The search runs through the entries in the order they were added, and a hit does not move
    // its entry. The pointer points into FOrder, so the next CacheAdd, CacheRemove or Clear may
    // leave it dangling; CachedThumb copies the image at once.
    for (const auto& [k, image] : FOrder)
        if (k == key) return &image;
    return nullptr;
}

// Appends without looking for the key, so the caller must have missed with CacheFind first. One
// entry more than Limit is kept: with a Limit of 100, the 101st stays and the 102nd pushes out the
// oldest one added, however recently that was used.
void TStripThumbsCache::CacheAdd(const QString& key, const QImage& image) {
    FOrder.emplace_back(key, image);
    if (int(FOrder.size()) > Limit + 1) FOrder.erase(FOrder.begin());
}

void TStripThumbsCache::CacheRemove(const QString& key) {
    std::erase_if(FOrder, [&](const auto& e) { return e.first == key; });
}

void TStripThumbsCache::Clear() {
    FOrder.clear();
}

// ---- Loader pool and results ----

void TStripView::SetLoaderHooks(const TStripLoaderHooks& hooks) {
    // The strip's own lock tests and GetThumbnail use the new hooks from here on, even while a
    // busy pool still works with the old ones.
    FLoaderHooks = hooks;
    if (FPool && FPool->InFlight() > 0) return; // the running pool keeps its hooks until it is idle
    FPool = std::make_unique<TStripLoaderPool>(
        [this](TStripLoadResult r) {
            // Never waits for the GUI: the result is posted, and dropped by Qt if the strip is gone.
            QMetaObject::invokeMethod(
                this, [this, r = std::move(r)] { OnLoadResult(r); }, Qt::QueuedConnection);
        },
        FLoaderHooks);
}

int TStripView::LoadersInFlight() const {
    return FPool ? FPool->InFlight() : 0;
}

// A MaxLoaders outside 1 to PoolSize, 0 included, means the whole pool.
int TStripView::EffectiveMaxLoaders() const {
    return MaxLoaders >= 1 && MaxLoaders <= TStripLoaderPool::PoolSize ? MaxLoaders
                                                                       : TStripLoaderPool::PoolSize;
}

// The timers stop first, so that no later tick submits a job to a pool that has been shut down.
void TStripView::StopLoading() {
    if (FScheduler) FScheduler->stop();
    if (FRenderer) FRenderer->stop();
    if (FPool) FPool->Shutdown();
}

// The result is captured by copy, because RunAfterUpdate may run the lambda after this call has
// returned.
void TStripView::OnLoadResult(const TStripLoadResult& result) {
    // A result that comes during a batch update waits for its end instead of being lost.
    FModel->RunAfterUpdate([this, result] {
        // Applied first, so that the item's state is up to date when DispatchFreeSlots looks for
        // the next candidate. During a sub-folder scan the next item waits for the scheduler's
        // tick instead.
        ApplyLoadResult(result);
        // A loader that is done takes the next item now rather than at the next tick: items found in the
        // catalogue take a few milliseconds each.
        if (CanDispatch() && !FModel->IsSubfolderScan()) DispatchFreeSlots();
    });
}

void TStripView::ApplyLoadResult(const TStripLoadResult& r) {
    // Looked up by path, because the item may have moved to another index or left the strip since
    // its job was sent.
    const int index = FModel->IndexOfPath(r.Path);
    if (index < 0) return;
    TStripItemDataObj& d = *FModel->Data(index);
    // A result the item no longer waits for (its file changed or was renamed since) would mark it done
    // with the old file's key.
    if (r.Generation == 0 || r.Generation != d.LoadTicket) return;
    // With the ticket cleared, a second result for the same job would be refused by the test
    // above.
    d.LoadTicket = 0;
    if (r.State == lsLoaded) {
        // A key the item already has is kept; the loader's key only fills a gap.
        if (d.ThumbKey.isEmpty()) d.ThumbKey = r.Key;
        // FindNextCandidate passes over items in the catalogue, while createResizedCache takes
        // nothing but them.
        d.InCatalogue = r.Result == 1;
        d.NoPicture = r.NoPicture;
        if (d.IsFolder) d.PreviewKeys = r.PreviewKeys;
    }
    d.LoadState = r.State;
    // A result with Level 0 or less updates the item's data but causes neither a repaint nor
    // ThumbLoaded.
    if (r.State != lsLoaded || r.Level <= 0) return;
    if (FModel->HasOption(opUseCopyHistory) && DataBase()) {
        // Items already copied somewhere are left unchecked.
        EnsureCopyHistory();
        const qint64 id = LookupImageId(*FDatabase, d.ThumbKey);
        // A negative id means the key has no image row, so there is no history to ask for.
        if (id >= 0 && !FModel->HasOption(opIgnoreMarks)) {
            SqliteStmt q(*FDatabase, "SELECT 1 FROM COPY_HISTORY WHERE ID_IMAGE = ?1");
            q.Bind(1, id);
            if (q.Next() && FModel->Item(index).Checked) FModel->SetItemChecked(index, false);
        }
    }
    if (IsItemInView(index)) viewport()->update(ItemRect(index));
    emit ThumbLoaded(index);
}

void TStripView::EnsureCopyHistory() {
    // The flag takes the outcome of Exec, so a table that could not be created is tried again at
    // the next call.
    if (FCopyHistoryReady || !DataBase()) return;
    FCopyHistoryReady = FDatabase->Exec(
        "CREATE TABLE IF NOT EXISTS COPY_HISTORY(ID_COPYHISTORY INTEGER PRIMARY KEY AUTOINCREMENT, "
        "ID_IMAGE INTEGER NOT NULL, DEST_PATH TEXT)");
}

// ---- Visible range ----

void TStripView::UpdateVisibleRange() {
    // 0 and 0 stand for an unknown range. It stays so when the item rectangles do not match the
    // model's count, because their indexes would then point at the wrong items.
    FRangeStart = FRangeEnd = 0;
    if (int(FItemRects.size()) != FModel->Count()) return;
    const int top = verticalScrollBar()->value();
    const QRect client(0, top, viewport()->width(), viewport()->height());
    // The binary search needs the bottoms to rise, or stay equal, in item order. With rows 100
    // high and a scroll position of 250, rows ending at 99 and 199 are skipped and the one from
    // 200 to 299 comes first.
    const auto first = std::lower_bound(FItemRects.begin(), FItemRects.end(), top,
                                        [](const QRect& r, int y) { return r.bottom() < y; });
    int start = -1, end = -1;
    for (auto it = first; it != FItemRects.end() && it->top() <= client.bottom(); ++it) {
        // A rectangle in the right rows can still lie outside the viewport sideways.
        if (!it->intersects(client)) continue;
        const int i = int(it - FItemRects.begin());
        if (start < 0) start = i;
        end = i;
    }
    if (start >= 0) {
        FRangeStart = start;
        FRangeEnd = end;
    }
}

bool TStripView::IsItemInView(int index) const {
    if (index < 0 || index >= FModel->Count()) return false;
    // The unknown range counts every item as in view, which at worst repaints too much. A range
    // that holds just item 0 reads the same way.
    if (FRangeStart == 0 && FRangeEnd == 0) return true;
    return index >= FRangeStart && index <= FRangeEnd;
}

// ---- Scheduler ----

void TStripView::OnSchedulerTimer() {
    // The timer is started again after the work with the pause that the tick asked for, so a long
    // tick does not pile up others behind it.
    const int sleep = ScheduleTick();
    if (FScheduler) FScheduler->start(sleep);
}

// One tick either brings the visible range up to date or hands out work, since candidates are
// chosen from that range. The return value is the pause before the next tick in milliseconds.
int TStripView::ScheduleTick() {
    bool idle = true;
    const bool refreshed = FRangePending;
    FRangePending = false;
    const bool update = FModel->UpdateCount() > 0;
    if (refreshed) {
        UpdateVisibleRange();
    } else if (FModel->WorkEnabled() && !ThumbsPaused && FPool &&
               (!FModel->IsLoading() || FModel->IsSubfolderScan()) && !update) {
        const int n = EffectiveMaxLoaders();
        for (int slot = 0; slot < n; ++slot) {
            if (DispatchLoad(slot) < 0) continue;
            idle = false;
            emit ScanContent(QStringLiteral("thumb"));
            if (FModel->IsSubfolderScan()) break;
        }
        // File sizes are asked for when no load could be dispatched, for about 100 ms at a time,
        // so they do not hold up thumbnails.
        if (idle && ComputeSizes(100)) idle = false;
        if (!idle && !FModel->IsLoading()) StartRenderer();
    }
    // The pauses add up: 20 ms after a tick that found work, 120 when idle, 220 after a range
    // refresh (which also counts as idle), and 620 when idle during a sub-folder scan.
    int sleep = 20;
    if (FModel->IsSubfolderScan() || !FModel->WorkEnabled() || FModel->UpdateCount() > 0) sleep += 500;
    if (idle || ThumbsPaused) sleep += 100;
    if (refreshed) sleep += 100;
    return sleep;
}

// The same conditions as the dispatching branch of ScheduleTick, for loads started from
// OnLoadResult. A condition changed in one place has to change in the other.
bool TStripView::CanDispatch() const {
    return FModel->WorkEnabled() && !ThumbsPaused && FPool &&
           (!FModel->IsLoading() || FModel->IsSubfolderScan()) && FModel->UpdateCount() == 0;
}

// Fills free loader slots; during a sub-folder scan at most one. The number of loads dispatched.
int TStripView::DispatchFreeSlots() {
    int dispatched = 0;
    const int n = EffectiveMaxLoaders();
    // The slot number just limits the attempts; DispatchLoad itself compares the jobs in flight
    // with the limit.
    for (int slot = 0; slot < n; ++slot) {
        if (DispatchLoad(slot) < 0) continue;
        ++dispatched;
        emit ScanContent(QStringLiteral("thumb"));
        if (FModel->IsSubfolderScan()) break;
    }
    return dispatched;
}

int TStripView::FindNextCandidate(int from, int to, TStripItemDataObj& candidate) {
    // Walks from one index to the other, both included, in either direction. It gives up with -1
    // when the start lies outside the model or a batch update begins.
    const int step = from <= to ? 1 : -1;
    const auto locked = [this](const QString& p) {
        return FLoaderHooks.IsLocked && FLoaderHooks.IsLocked(p);
    };
    for (int i = from;; i += step) {
        if (i < 0 || i >= FModel->Count() || FModel->UpdateCount() > 0) return -1;
        TStripItemDataObj* d = FModel->Data(i);
        if (d) {
            if (d->LoadState < 0) {
                // A negative state is a countdown. A locked file is set to -80 and gains one each
                // time a walk passes it, so it is left alone for 80 passes before it can be tried
                // again.
                ++d->LoadState;
            } else if (d->LoadState == lsNotLoaded && !d->InCatalogue && d->BusyCount <= 5) {
                if (!d->IsFolder && d->ShellFlags.IsFileSystem && locked(d->FullPath)) {
                    // With BusyCount starting from 0, the sixth time the file is found locked
                    // takes it to 6, and the test above no longer offers it.
                    ++d->BusyCount;
                    d->LoadState = -80;
                } else {
                    candidate.Assign(*d);
                    return i;
                }
            }
        }
        if (i == to) return -1;
    }
}

int TStripView::ChooseNextCandidate(TStripItemDataObj& c) {
    const int count = FModel->Count();
    if (FModel->UpdateCount() > 0 || count == 0) return -1;
    const int last = count - 1;
    const bool loading = FModel->IsLoading();
    // The range can be older than the last removal of items, so it is brought back inside the
    // model.
    const int rs = std::clamp(FRangeStart, 0, last), re = std::clamp(FRangeEnd, 0, last);
    if (LoadAllImages && !loading) {
        // From the first visible item to the end, then from the start up to that item.
        const int i = FindNextCandidate(rs, last, c);
        return i >= 0 ? i : FindNextCandidate(0, rs, c);
    }
    // The visible items come first, then about one screen after them, then about one before. With
    // 10 to 19 visible, the walks cover 10 to 28 and then 2 to 10; while the folder is still
    // loading, just 10 to 19.
    int i = FindNextCandidate(rs, loading ? re : std::min(2 * re - rs, last), c);
    if (i < 0 && !loading) i = FindNextCandidate(std::max(0, 2 * rs - re + 1), rs, c);
    return i;
}

QStringList TStripView::ListAcceptedFiles(const QString& folder) const {
    QStringList out;
    // Parent-folder entries give an empty list, and so does any path with a component beginning
    // with two dots. Removable and network volumes are left out below, because this listing runs
    // on the main thread.
    if (folder.contains(QStringLiteral("/.."))) return out;
    if (!QFileInfo(folder).isDir()) return out;
    bool removable = false, network = false;
    GetVolumeFlags(folder, removable, network);
    if (removable || network) return out;
    QDir::Filters filters = QDir::Files;
    if (FModel->ShowHiddenElements()) filters |= QDir::Hidden;
    const QString base = IncludeTrailingSlash(folder);
    for (const QString& name : QDir(folder).entryList(filters, QDir::Name)) {
        const QString full = base + name;
        if (FModel->IsAcceptedFile(full)) out << full;
    }
    return out;
}

int TStripView::DispatchLoad(int) {
    // Returns the index of the item taken, or -1 when nothing was dispatched. The item is marked
    // after Submit has accepted the job, so a refusal leaves it a candidate.
    if (!FModel->WorkEnabled() || FModel->UpdateCount() > 0 || !FPool) return -1;
    if (FPool->InFlight() >= EffectiveMaxLoaders()) return -1;
    TStripItemDataObj c;
    if (ChooseNextCandidate(c) < 0) return -1;
    bool load = true;
    quint64 ticket = 0;
    if (c.IsFolder) {
        c.PreviewKeys = {};
        // A folder on the network or outside the file system gets no job but is still marked as
        // dispatched below, so it is not chosen again at each tick. Its ticket stays 0, which
        // ApplyLoadResult refuses.
        load = c.ShellFlags.IsFileSystem && !c.ShellFlags.IsNetwork;
    } else if (FLoaderHooks.IsLocked && c.ShellFlags.IsFileSystem && FLoaderHooks.IsLocked(c.FullPath)) {
        return -1;
    }
    if (load) {
        TStripLoadJob job;
        job.Path = c.FullPath;
        job.Flags = c.ShellFlags;
        job.IsFolder = c.IsFolder;
        job.DateTime = c.DateTime;
        job.Accepted = c.IsFolder || FModel->IsAcceptedFile(c.FullPath);
        if (c.IsFolder && c.ShellFlags.IsFileSystem) job.AcceptedFiles = ListAcceptedFiles(c.FullPath);
        job.DatesNeeded = FModel->DatesNeeded();
        job.UseExif = FModel->HasOption(opUseExifDateTime);
        job.DatabaseFile = DataBase() ? FDatabase->FileName() : QString();
        job.Cancel = FCancel;
        // Each job gets its own number. ApplyLoadResult takes a result if that number is still the
        // item's LoadTicket, which is how late results are told apart.
        job.Generation = ticket = ++FGeneration;
        if (!FPool->Submit(std::move(job))) return -1;
    }
    const int index = FModel->IndexOfPath(c.FullPath);
    if (index < 0) return -1;
    TStripItemDataObj* d = FModel->Data(index);
    // The state is raised but not lowered: an item already at lsLoaded or beyond keeps its state.
    if (d->LoadState < lsLoaded) d->LoadState = lsDispatched;
    d->LoadTicket = ticket;
    return index;
}

bool TStripView::ComputeSizes(int budgetMs) {
    QElapsedTimer clock;
    clock.start();
    bool any = false;
    for (int i = 0; i < FModel->Count() && FModel->UpdateCount() == 0; ++i) {
        TStripItemDataObj* d = FModel->Data(i);
        if (!d || d->IsFolder || d->FileSize != 0) continue;
        const qint64 size = GetShellFileSize(d->FullPath);
        // 0 means not asked yet, so an empty file is stored as -1; otherwise each call would ask
        // for it again.
        d->FileSize = size == 0 ? -1 : size;
        any = true;
        // The budget is checked after each file, so at least one is done per call and a slow one
        // can overrun it.
        if (clock.elapsed() > budgetMs) break;
    }
    return any;
}

// ---- Renderer ----

void TStripView::StartRenderer() {
    if (!FFewItems || FModel->Count() == 0 || !FRenderer) return;
    // Set even when the timer is already running: a request that comes in during a render makes
    // OnRendererTimer go round once more.
    FRendererPending = true;
    if (!FRenderer->isActive()) FRenderer->start(FRendererSleep);
}

bool TStripView::RendererActive() const {
    return FRenderer && FRenderer->isActive();
}

void TStripView::OnRendererTimer() {
    FRendererPending = false;
    // 100 ms is the pause after a round that rendered nothing; createResizedCache lowers it to 10
    // when it has rendered an item.
    FRendererSleep = 100;
    const bool working = createResizedCache();
    if (working || FRendererPending) {
        FRendererPending = true;
        FRenderer->start(FRendererSleep);
    }
}

bool TStripView::createResizedCache() {
    // Prepares at most one item outside the visible range per call, so the main thread stays
    // responsive. True asks for another round.
    if (!FFewItems || !FPool || !FModel->WorkEnabled() || FModel->UpdateCount() > 0) return false;
    if (int(FItemRects.size()) != FModel->Count()) return false;
    const int rs = FRangeStart, re = FRangeEnd;
    for (int i = 0; i < FModel->Count(); ++i) {
        if (FRangePending || rs != FRangeStart || re != FRangeEnd) return true;
        TStripItemDataObj* d = FModel->Data(i);
        if (!d || d->IsFolder || (i >= rs && i <= re) || !d->InCatalogue || !d->DrawnKey.isEmpty() ||
            d->ThumbKey.isEmpty() || d->ThumbKey == QLatin1String("!"))
            continue;
        // Marks the item as tried. RenderItem puts the real key here when it succeeds; as long as
        // the mark stays, the loop passes over the item.
        d->DrawnKey = QStringLiteral("!");
        RenderItem(i, ThumbRect(i));
        FRendererSleep = 10;
        return true;
    }
    return false;
}

void TStripView::RenderItem(int index, const QRect& rect) {
    TStripItemDataObj* d = FModel->Data(index);
    if (!d || d->ThumbKey.isEmpty() || d->ThumbKey == QLatin1String("!")) return;
    const QImage entry = CachedThumb(d->ThumbKey, d);
    if (entry.isNull()) return;
    const QRect dest = FitThumbRect(entry.width(), entry.height(), rect, FModel->Item(index).Selected);
    if (dest.isEmpty()) return;
    // FitThumbRect has already kept the proportions, so scaling to exactly that size distorts
    // nothing. DrawnKey is set along with the bitmap and tells which thumbnail it was made from.
    d->RenderBitmap = entry.scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
    d->DrawnKey = d->ThumbKey;
}

QRect TStripView::FitThumbRect(int w, int h, const QRect& cell, bool selected) const {
    // A thumbnail smaller than the cell both ways is centred without scaling: 100 by 80 in a 200
    // by 200 cell at 0, 0 lands at 50, 60.
    if (w < cell.width() && h < cell.height())
        return QRect(cell.left() + (cell.width() - w) / 2, cell.top() + (cell.height() - h) / 2, w, h);
    QRect box = cell;
    // Unselected items shrink so that the selected one stands out. With a cell 200 wide and a
    // BigMargin of 5, 10 pixels go from the left and 10 from the right.
    if (FModel->HasOption(opBigSelected) && !selected) {
        const int mx = int(std::nearbyint(FCellSize.width() * BigMargin / 100.0));
        const int my = int(std::nearbyint(FCellSize.height() * BigMargin / 100.0));
        box.adjust(mx, my, -mx, -my);
    }
    QRect out;
    FitRectProportional(w, h, box, 0, true, out);
    return out;
}

// ---- Cache entries and colour profiles ----

QImage TStripView::MakeCacheItem(const QByteArray& stream, TStripItemDataObj* data) {
    QImage bitmap;
    LoadBitmapFromJpegStream(stream, bitmap);
    // The picture is converted if a monitor profile is set and differs from the thumbnails' own,
    // ignoring case. The item's old render is dropped so that it is made again from the new
    // pixels.
    if (!FMonitorProfile.isEmpty() && FThumbProfile.compare(FMonitorProfile, Qt::CaseInsensitive) != 0) {
        if (data) {
            data->ReleaseRender();
            data->DrawnKey.clear();
        }
        if (!bitmap.isNull()) {
            QliwWindow window(&bitmap);
            ApplyMonitorProfile();
            const QImage converted = window.displayImage();
            RestoreMonitorProfile();
            // When the conversion gives nothing, the unconverted picture is used.
            if (!converted.isNull()) bitmap = converted;
        }
    }
    return bitmap;
}

QImage TStripView::CachedThumb(const QString& key, TStripItemDataObj* data) {
    // The hit is returned as a copy, so it outlives its cache entry. Misses that end without a
    // picture are not remembered, and the next call asks the database again.
    if (const QImage* hit = FCache.CacheFind(key)) return *hit;
    TpvDataBaseHelper* db = DataBase();
    if (!db) return QImage();
    const QByteArray stream = db->OpenThumbnail(key);
    if (stream.isEmpty()) return QImage();
    const QImage entry = MakeCacheItem(stream, data);
    if (!entry.isNull()) FCache.CacheAdd(key, entry);
    return entry;
}

void TStripView::SetColorProfiles(const QString& monitor, const QString& thumb,
                                  const QString& defaultProfile) {
    if (monitor == FMonitorProfile) return;
    FMonitorProfile = monitor;
    FDefaultProfile = defaultProfile.isEmpty() ? monitor : defaultProfile;
    FThumbProfile = thumb;
    if (!FModel->WorkEnabled()) return;
    // Cached pictures and renders hold pixels already converted for the previous monitor profile,
    // so all of them have to be made anew.
    FCache.Clear();
    for (int i = 0; i < FModel->Count(); ++i) {
        TStripItemDataObj* d = FModel->Data(i);
        if (!d) continue;
        d->ReleaseRender();
        d->DrawnKey.clear();
    }
    viewport()->update();
}

void TStripView::ApplyMonitorProfile() {
    // RestoreMonitorProfile makes the same test, so the two calls around a conversion either both
    // set a profile name or both do nothing.
    if (!FMonitorProfile.isEmpty() && !FDefaultProfile.isEmpty() && FMonitorProfile != FDefaultProfile)
        QLIW_SetMonitorColorProfileName(FMonitorProfile);
}

void TStripView::RestoreMonitorProfile() {
    if (!FMonitorProfile.isEmpty() && !FDefaultProfile.isEmpty() && FMonitorProfile != FDefaultProfile)
        QLIW_SetMonitorColorProfileName(FDefaultProfile);
}

QImage TStripView::GetThumbnail(const QString& path, bool colorManaged, bool noMake) {
    const bool convert = colorManaged && !FMonitorProfile.isEmpty() &&
                         FThumbProfile.compare(FMonitorProfile, Qt::CaseInsensitive) != 0;
    // Works past FCache: the thumbnail comes from the database, or from the MakeThumb hook if
    // noMake allows it. A thumbnail made here is returned but not stored by this method.
    const QString key = MakeThumbKey(path, GetShellFlags(path), NoDateTime);
    QByteArray stream;
    if (TpvDataBaseHelper* db = DataBase(); db && !key.isEmpty()) stream = db->OpenThumbnail(key);
    if (stream.isEmpty() && !noMake && FLoaderHooks.MakeThumb)
        stream = FLoaderHooks.MakeThumb(path, IsVideoFileName(path));
    if (stream.isEmpty()) return QImage();
    QImage bitmap;
    LoadBitmapFromJpegStream(stream, bitmap);
    if (convert && !bitmap.isNull()) {
        QliwWindow window(&bitmap);
        ApplyMonitorProfile();
        const QImage converted = window.displayImage();
        RestoreMonitorProfile();
        if (!converted.isNull()) bitmap = converted;
    }
    return bitmap;
}
