#include "browser/strip/StripLoader.h"

#include "browser/database/DataBaseHelper.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "common/PolyDib.h"
#include "common/SessionHelpers.h"
#include "common/Thumbnails.h"
#include "platform/sqlite/SqliteDb.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>

namespace {

// Workers share the catalogue with up to three strips and the GUI: they may wait for a writer.
constexpr int WorkerBusyTimeoutMs = 5000;
constexpr int WorkerNice = 5;

bool Cancelled(const TStripLoadJob& job) {
    return job.Cancel && job.Cancel->load();
}

// Makes a thumbnail and stores it under key when there is a catalogue. True when one was made (and, with a
// catalogue, stored). Files away from the local disks (cards, cameras, shares) take the desktop's thumbnail
// first, since reading the file itself is slow there; elsewhere it is the fall-back. A file the filter
// refuses gets only the desktop's. Videos go through their first ffmpeg frame, which falls back to the
// desktop's thumbnail by itself.
bool MakeAndStoreThumb(const QString& path, const QString& key, const TStripShellFlags& flags, bool accepted,
                       double dateTime, SqliteDb* db, const TStripLoaderHooks& hooks,
                       bool* noPicture = nullptr) {
    const bool video = IsVideoFileName(path);
    const bool preferShell = !IsLocalFileItem(path, flags);
    const auto shell = [&] { return hooks.ShellThumb ? hooks.ShellThumb(path) : QByteArray(); };
    const auto make = [&] { return hooks.MakeThumb ? hooks.MakeThumb(path, video) : QByteArray(); };
    QByteArray stream;
    if (!video && !accepted) {
        stream = shell();
    } else {
        if (preferShell) stream = shell();
        if (stream.isEmpty()) stream = make();
        if (stream.isEmpty() && !preferShell && !video) stream = shell();
    }
    if (noPicture) *noPicture = stream.isEmpty();
    if (stream.isEmpty()) return false;
    // Stored through the catalogue's own routine, which also copes with an old catalogue whose key index is
    // not unique.
    // The catalogue keeps 0 for a file without a date.
    const double stored = HasDateTime(dateTime) ? dateTime : 0;
    if (db && db->IsOpen() && TpvDataBaseHelper(db).InsertThumbnail(key, stream, stored) < 0) {
        qWarning("strip loader: cannot store the thumbnail of %s: %s", qUtf8Printable(path),
                 qUtf8Printable(db->LastErrorMessage()));
        return false;
    }
    return true;
}

} // namespace

TStripLoaderHooks DefaultStripLoaderHooks() {
    TStripLoaderHooks h;
    h.IsLocked = [](const QString& path) { return IsFileLocked(path); };
    h.MakeThumb = [](const QString& path, bool video) {
        QByteArray out;
        TImgInfo info;
        MakeSafeThumb(path, out, info, nullptr, video);
        return out;
    };
    h.ShellThumb = [](const QString& path) { return MakeShellThumb(path); };
    return h;
}

QByteArray MakeShellThumb(const QString& path) {
    QImage bitmap = GetShellThumbnail(path, Qt::black);
    if (bitmap.isNull()) return QByteArray();
    bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
    CropBlackMargins(bitmap);
    QByteArray out;
    BitmapToThumbStream(bitmap, ThumbMaxSide, ThumbModeJpeg, out);
    return out;
}

qint64 LookupImageId(SqliteDb& db, const QString& key) {
    if (!db.IsOpen()) return -1;
    SqliteStmt q(db, "SELECT ID, SAFEID FROM IMAGES WHERE HASHCODE = ?1");
    q.Bind(1, key);
    return q.Next() ? q.Int64(0) : -1;
}

TStripLoadResult RunStripLoadJob(const TStripLoadJob& job, SqliteDb* db, const TStripLoaderHooks& hooks) {
    TStripLoadResult r;
    r.Path = job.Path;
    r.Generation = job.Generation;
    if (Cancelled(job)) {
        r.State = lsNotLoaded;
        return r;
    }
    const auto locked = [&](const QString& p) { return hooks.IsLocked && hooks.IsLocked(p); };
    try {
        if (job.IsFolder) {
            r.Result = 1;
            int found = 0;
            for (const QString& file : job.AcceptedFiles) {
                if (found == 4 || Cancelled(job)) break;
                if (locked(file)) continue;
                const TStripShellFlags flags = GetShellFlags(file);
                const QString key = MakeThumbKey(file, flags, NoDateTime);
                if (key.isEmpty()) continue;
                if (db && LookupImageId(*db, key) >= 0) {
                    r.PreviewKeys[size_t(found++)] = key;
                    r.Level = std::max(r.Level, 1);
                } else if (db) {
                    const double date = GetItemDateTime(file, job.DatesNeeded, job.UseExif);
                    if (MakeAndStoreThumb(file, key, flags, true, date, db, hooks)) {
                        r.PreviewKeys[size_t(found++)] = key;
                        r.Level = 2;
                    }
                }
            }
            r.Key = QStringLiteral("!");
        } else {
            if (job.Flags.IsFileSystem && locked(job.Path)) {
                r.State = -80;
                return r;
            }
            r.Key = MakeThumbKey(job.Path, job.Flags, job.DateTime);
            if (!r.Key.isEmpty() && db && LookupImageId(*db, r.Key) >= 0) {
                r.Result = 1;
                r.Level = 1;
            } else if (!r.Key.isEmpty()) {
                r.Result = MakeAndStoreThumb(job.Path, r.Key, job.Flags, job.Accepted, job.DateTime, db,
                                             hooks, &r.NoPicture)
                               ? 1
                               : 0;
                r.Level = r.Result ? 2 : 0;
            }
        }
    } catch (const std::exception& e) {
        qWarning("strip loader: %s: %s", qUtf8Printable(job.Path), e.what());
        r.Result = 0;
    } catch (...) {
        r.Result = 0;
    }
    r.State = Cancelled(job) ? -80 : lsLoaded;
    return r;
}

// ---- The pool ----

TStripLoaderPool::TStripLoaderPool(Deliver deliver, TStripLoaderHooks hooks)
    : FDeliver(std::move(deliver)), FHooks(std::move(hooks)) {}

TStripLoaderPool::~TStripLoaderPool() {
    Shutdown();
}

bool TStripLoaderPool::Submit(TStripLoadJob job) {
    std::lock_guard lock(FMutex);
    if (FStop) return false;
    FQueue.push_back(std::move(job));
    ++FInFlight;
    // Threads are made as work first needs them and live until the pool goes.
    if (FIdle == 0 && int(FWorkers.size()) < PoolSize) FWorkers.emplace_back([this] { WorkerMain(); });
    FWake.notify_one();
    return true;
}

QStringList TStripLoaderPool::DropQueued() {
    std::lock_guard lock(FMutex);
    QStringList paths;
    for (const TStripLoadJob& job : FQueue)
        paths << job.Path;
    FInFlight -= int(FQueue.size());
    FQueue.clear();
    return paths;
}

void TStripLoaderPool::Shutdown() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(FMutex);
        FStop = true;
        FInFlight -= int(FQueue.size());
        FQueue.clear();
        for (const auto& cancel : FRunning)
            if (cancel) cancel->store(true);
        workers.swap(FWorkers);
    }
    FWake.notify_all();
    for (std::thread& t : workers)
        if (t.joinable()) t.join();
}

void TStripLoaderPool::WorkerMain() {
    // QThread priorities do nothing on Linux; a higher nice value of this thread alone does.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), WorkerNice);
    std::unique_ptr<SqliteDb> db;
    QString dbFile;
    for (;;) {
        TStripLoadJob job;
        {
            std::unique_lock lock(FMutex);
            ++FIdle;
            FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
            --FIdle;
            if (FStop) break;
            job = std::move(FQueue.front());
            FQueue.pop_front();
            FRunning.push_back(job.Cancel);
        }
        if (job.DatabaseFile != dbFile) {
            db.reset();
            dbFile = job.DatabaseFile;
            if (!dbFile.isEmpty()) {
                db = std::make_unique<SqliteDb>();
                if (db->Open(dbFile))
                    db->SetBusyTimeout(WorkerBusyTimeoutMs);
                else
                    db.reset();
            }
        }
        TStripLoadResult result = RunStripLoadJob(job, db.get(), FHooks);
        {
            std::lock_guard lock(FMutex);
            const auto it = std::find(FRunning.begin(), FRunning.end(), job.Cancel);
            if (it != FRunning.end()) FRunning.erase(it);
        }
        // The slot is free before the result is seen, so the strip may refill it at once.
        --FInFlight;
        if (FDeliver) FDeliver(std::move(result));
    }
    if (db) db->Close();
}
