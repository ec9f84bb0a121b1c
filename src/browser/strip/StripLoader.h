#pragma once
// Background thumbnail loading for one strip: a small pool of long-lived worker threads, each with its own
// catalogue connection, working on value copies of items. Workers never touch the strip: a finished job is
// handed to the deliver callback, which must only post the result on (it runs on the worker thread).
#include "browser/strip/StripItemData.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SqliteDb;

// What a worker needs of an item, copied on the main thread.
struct TStripLoadJob {
    QString Path;
    TStripShellFlags Flags;
    bool IsFolder = false;
    double DateTime = NoDateTime;
    bool Accepted = true;      // the file passes the strip's filter
    QStringList AcceptedFiles; // a folder's files that pass the filter, in listing order
    bool DatesNeeded = true;
    bool UseExif = false;
    QString DatabaseFile;
    quint64 Generation = 0;
    std::shared_ptr<std::atomic<bool>> Cancel;
};

struct TStripLoadResult {
    QString Path;
    quint64 Generation = 0;
    int State = lsNotLoaded; // the LoadState to write back
    int Result = 0;          // 1: the thumbnail exists (found or made)
    int Level = 0;           // 0 none, 1 found in the catalogue, 2 made now
    bool NoPicture = false;  // nothing could be made of the file (damaged, or of no kind that can be shown)
    QString Key;
    std::array<QString, 4> PreviewKeys;
};

// The hooks a worker calls; each may be called from several workers at once.
struct TStripLoaderHooks {
    // True when the file cannot be read now (busy, missing, no permission).
    std::function<bool(const QString& path)> IsLocked;
    // The JPEG thumbnail of a file; video tells that the file is a video. Empty when none can be made.
    std::function<QByteArray(const QString& path, bool video)> MakeThumb;
    // The JPEG thumbnail the desktop keeps for a file (MakeShellThumb); empty when it keeps none.
    std::function<QByteArray(const QString& path)> ShellThumb;
};
TStripLoaderHooks DefaultStripLoaderHooks();

// The desktop's thumbnail of a file (GetShellThumbnail, on black) without its black margins, fitted into 300
// pixels as JPEG; empty when the desktop keeps none.
QByteArray MakeShellThumb(const QString& path);

// The catalogue row id of a thumbnail key, -1 when none.
qint64 LookupImageId(SqliteDb& db, const QString& key);

// One job done on the calling thread with the given connection (null: no catalogue).
TStripLoadResult RunStripLoadJob(const TStripLoadJob& job, SqliteDb* db, const TStripLoaderHooks& hooks);

class TStripLoaderPool {
public:
    static constexpr int PoolSize = 4;
    using Deliver = std::function<void(TStripLoadResult)>;

    explicit TStripLoaderPool(Deliver deliver, TStripLoaderHooks hooks = DefaultStripLoaderHooks());
    ~TStripLoaderPool();
    TStripLoaderPool(const TStripLoaderPool&) = delete;
    TStripLoaderPool& operator=(const TStripLoaderPool&) = delete;

    // Queues a job; false after Shutdown.
    bool Submit(TStripLoadJob job);
    // Jobs queued or running (a job counts until its result has been delivered).
    int InFlight() const { return FInFlight.load(); }
    // Drops the queued jobs; returns their paths so their items can be set back.
    QStringList DropQueued();
    // Stops for good: drops queued jobs, cancels running ones and joins the workers.
    void Shutdown();

private:
    void WorkerMain();

    Deliver FDeliver;
    TStripLoaderHooks FHooks;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TStripLoadJob> FQueue;
    std::vector<std::thread> FWorkers;
    int FIdle = 0;
    bool FStop = false;
    std::atomic<int> FInFlight{0};
    std::vector<std::shared_ptr<std::atomic<bool>>> FRunning;
};
