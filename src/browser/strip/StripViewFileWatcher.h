#pragma once
// The strip's file watcher: one folder watch per watched folder, notifications filtered to the strip's kind
// of files, quick sequences about one file merged, and each surviving event handed to the strip about a
// second after it settled. Events are handed over in batches from a timer, so a burst of copied files costs
// a few list updates, not one per file. Everything runs on the main thread.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TDirWatch;

using TFileEventDelivery =
    std::function<void(const QString& name, const QString& newName, bool isFolder, int action)>;

struct TBuffEvent {
    QString Name; // empty: the buffer is free
    QString NewName;
    bool IsFolder = false;
    int Action = -1;
    qint64 Tick = 0;
};

class TSVFileWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int SettleMs = 1000;
    static constexpr int TickMs = 50;

    explicit TSVFileWatcher(TFileEventDelivery delivery, QObject* parent = nullptr);
    ~TSVFileWatcher() override;

    void AddFolder(const QString& folder, bool folderEvents);
    void RemoveAll();
    bool FolderEvents = false;
    int WatchCount() const { return int(FWatches.size()); }
    bool IsWatching(const QString& folder) const;
    // Events merged or due but not yet handed to the strip.
    int PendingEvents() const;

    // Around each batch of deliveries (the strip opens one list update for the whole batch).
    std::function<void()> OnBatchBegin;
    std::function<void()> OnBatchEnd;
    // While true (the strip is loading a folder), due events wait.
    std::function<bool()> IsBusy;
    // The system lost changes of folder: the strip lists it again.
    std::function<void(const QString& folder)> OnResync;

    void FilterNotify(TDirWatch* sender, int action, const QString& fileName, const QString& newFile);
    void DeliverDueEvents();

private:
    void BufferFileEvent(TBuffEvent& buffer, const QString& name, const QString& newName, int action,
                         bool isFolder);
    // False when the watcher went during the deliveries.
    bool Flush();

    TFileEventDelivery FDelivery;
    std::vector<TDirWatch*> FWatches; // owned
    // The place of each watch in FWatches by its folder's clean path: adding thousands of items asks per
    // item whether their folder is watched.
    QHash<QString, int> FWatchIndex;
    std::vector<TBuffEvent> FBuffers; // one per watch
    std::vector<TBuffEvent> FReady;   // delivered, waiting for the next batch
    std::vector<QString> FResync;
    QTimer* FTimer = nullptr; // runs while events wait
    QElapsedTimer FClock;
    quint64 FGeneration = 0;
};
