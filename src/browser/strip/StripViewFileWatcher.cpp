/*
 * Turns the raw notifications of one directory watch per folder into settled events for the
 * delivery callback. A notification is filtered, then held in its watch's single buffer slot until
 * the folder has been quiet for SettleMs or an event for another file displaces it. The timer
 * moves due events to the ready list and flushes them as one batch, together with the folders
 * whose watch overflowed. FWatches, FBuffers and the values in FWatchIndex share one numbering, so
 * they must grow and be cleared together.
 */
#include "browser/strip/StripViewFileWatcher.h"

#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "platform/dirwatch/DirWatch.h"
#include "platform/shell/ShellPaths.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

// The parent folder with its slash: both "/a/b/" and "/a/b" give "/a/". A path with no slash left
// gives an empty string.
QString FolderPart(const QString& path) {
    QString p = path;
    if (p.endsWith('/')) p.chop(1);
    const int slash = int(p.lastIndexOf('/'));
    return slash >= 0 ? p.left(slash + 1) : QString();
}

} // namespace

TSVFileWatcher::TSVFileWatcher(TFileEventDelivery delivery, QObject* parent)
    : QObject(parent), FDelivery(std::move(delivery)) {
    FClock.start();
    FTimer = new QTimer(this);
    FTimer->setInterval(TickMs);
    connect(FTimer, &QTimer::timeout, this, &TSVFileWatcher::DeliverDueEvents);
}

TSVFileWatcher::~TSVFileWatcher() {
    FTimer->stop();
    OnBatchBegin = nullptr;
    OnBatchEnd = nullptr;
    RemoveAll();
}

bool TSVFileWatcher::IsWatching(const QString& folder) const {
    return !folder.isEmpty() && FWatchIndex.contains(CleanPath(folder));
}

// Counts ready events and occupied slots. Folders waiting for a resync are not included, so
// callers test FResync as well.
int TSVFileWatcher::PendingEvents() const {
    int n = int(FReady.size());
    for (const TBuffEvent& b : FBuffers)
        if (!b.Name.isEmpty()) ++n;
    return n;
}

void TSVFileWatcher::AddFolder(const QString& folder, bool folderEvents) {
    if (folder.isEmpty()) return;
    const QString f = IncludeTrailingSlash(folder);
    // One watch per folder. Each watches its folder alone: events of sub-folders would be dropped anyway.
    if (IsWatching(f)) return;
    auto* watch = new TDirWatch();
    watch->SetWatchSubTree(false);
    TDirWatchOptions options =
        DirWatchOption(dw_file_name) | DirWatchOption(dw_file_size) | DirWatchOption(dw_file_write_date);
    if (folderEvents) options |= DirWatchOption(dw_dir_name);
    watch->SetOptions(options);
    FolderEvents = folderEvents;
    watch->SetDirectory(f);
    watch->OnNotify = [this](TDirWatch* sender, int action, const QString& name, const QString& newName) {
        FilterNotify(sender, action, name, newName);
    };
    watch->OnOverflow = [this](TDirWatch* sender) {
        const QString dir = sender->Directory();
        if (std::find(FResync.begin(), FResync.end(), dir) == FResync.end()) FResync.push_back(dir);
        FTimer->start();
    };
    watch->SetEnabled(true);
    // The index is taken before the push, so it is the position that the watch and its buffer get
    // next.
    FWatchIndex.insert(CleanPath(f), int(FWatches.size()));
    FWatches.push_back(watch);
    FBuffers.emplace_back();
}

void TSVFileWatcher::RemoveAll() {
    FTimer->stop();
    // Handlers are cut before the watch is disabled, so a late notification cannot reach buffers
    // that are already gone.
    for (TDirWatch* w : FWatches) {
        w->OnNotify = nullptr;
        w->OnOverflow = nullptr;
        w->SetEnabled(false);
        // The watch may be handing out a notification right now.
        w->deleteLater();
    }
    FWatches.clear();
    FWatchIndex.clear();
    FBuffers.clear();
    FReady.clear();
    FResync.clear();
    // Tells a Flush still running further up the stack to drop the rest of its batch.
    ++FGeneration;
}

void TSVFileWatcher::FilterNotify(TDirWatch* sender, int action, const QString& fileName,
                                  const QString& newFile) {
    if (!FDelivery || action < 0 || action > 5 || action == 4) return;
    const int index = sender ? FWatchIndex.value(CleanPath(sender->Directory()), -1) : -1;
    if (index < 0) return;
    const QString dir = FWatches[size_t(index)]->Directory();
    // Both paths must lie directly in the watched folder; an empty one passes.
    const bool sameFolder = (fileName.isEmpty() || SamePath(FolderPart(fileName), dir)) &&
                            (newFile.isEmpty() || SamePath(FolderPart(newFile), dir));
    const bool isFile =
        IsSupportedMediaFile(newFile, true, false) || IsSupportedMediaFile(fileName, true, false);
    if (isFile) {
        if (fileName.contains(QLatin1String("RECYCLER")) || !sameFolder) return;
        BufferFileEvent(FBuffers[size_t(index)], fileName, newFile, action, false);
        return;
    }
    if (!FolderEvents) return;
    const bool isDir = QFileInfo(fileName).isDir() || (!newFile.isEmpty() && QFileInfo(newFile).isDir());
    // A removed folder can no longer be recognised on disk, so action 2 passes without the
    // directory test.
    if (!isDir && action != 2) return;
    const QString lower = fileName.toLower();
    if (lower.contains(QLatin1String("recycler")) || lower.contains(QLatin1String("_processdata"))) return;
    if (!sameFolder) return;
    BufferFileEvent(FBuffers[size_t(index)], fileName, newFile, action, true);
}

void TSVFileWatcher::BufferFileEvent(TBuffEvent& buffer, const QString& name, const QString& newName,
                                     int action, bool isFolder) {
    if (buffer.Name.isEmpty()) {
        buffer = TBuffEvent{name, newName, isFolder, action, 0};
    } else if (!SamePath(name, buffer.Name) && !SamePath(newName, buffer.Name)) {
        // Another file: the stored event is due now.
        FReady.push_back(buffer);
        buffer = TBuffEvent{name, newName, isFolder, action, 0};
    } else if (SamePath(newName, buffer.Name)) {
        // Saved through a temporary file renamed to the stored one. The old name is gone: when it was a
        // listed file renamed over the stored one, its item goes.
        FReady.push_back(TBuffEvent{name, QString(), isFolder, 2, 0});
        buffer = TBuffEvent{buffer.Name, QString(), isFolder, 3, 0};
    } else {
        buffer = TBuffEvent{name, newName, isFolder, action, 0};
    }
    // Each event restarts the wait, so a file written in many steps is reported once, after the
    // last.
    buffer.Tick = FClock.elapsed();
    // The timer only runs while something waits.
    if (!FTimer->isActive()) FTimer->start();
}

void TSVFileWatcher::DeliverDueEvents() {
    const qint64 now = FClock.elapsed();
    for (TBuffEvent& b : FBuffers)
        if (!b.Name.isEmpty() && now - b.Tick >= SettleMs) {
            FReady.push_back(b);
            // An empty name marks the slot as free.
            b.Name.clear();
        }
    if (!FReady.empty() || !FResync.empty()) {
        // While the owner is busy the events stay in FReady and the running timer tries again at
        // the next tick.
        if (IsBusy && IsBusy()) return;
        // False means a callback destroyed this watcher, so no member may be touched afterwards.
        if (!Flush()) return;
    }
    if (PendingEvents() == 0 && FResync.empty()) FTimer->stop();
}

bool TSVFileWatcher::Flush() {
    // Taken out first: a delivery may clear the watches (the strip loads another folder).
    std::vector<TBuffEvent> ready;
    ready.swap(FReady);
    std::vector<QString> resync;
    resync.swap(FResync);
    QPointer<TSVFileWatcher> alive(this);
    const quint64 generation = FGeneration;
    if (OnBatchBegin) OnBatchBegin();
    // Once the watches are cleared, nothing of the previous folders reaches the strip.
    for (const TBuffEvent& e : ready)
        if (alive && generation == FGeneration && FDelivery)
            FDelivery(e.Name, e.NewName, e.IsFolder, e.Action);
    for (const QString& f : resync)
        if (alive && generation == FGeneration && OnResync) OnResync(f);
    // Runs even when the watches were cleared midway, so each batch begun is also ended while the
    // watcher lives.
    if (alive && OnBatchEnd) OnBatchEnd();
    return !alive.isNull();
}
