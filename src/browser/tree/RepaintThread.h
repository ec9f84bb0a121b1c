#pragma once
// The folder tree's worker: takes folder paths from a queue, asks each whether it holds sub-folders and
// supported files, and hands the answers to the tree on the main thread. It never touches the tree.
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>

class TFrShellTree;
struct TSendRec;

class TRepaintThread : public QThread {
public:
    explicit TRepaintThread(TFrShellTree* frame);
    // Stops and joins.
    ~TRepaintThread() override;

    // The same path may be queued several times.
    void Enqueue(const QString& path);
    // Ahead of what is queued: the folders the user has just opened come before those of earlier ones.
    void EnqueueFirst(const QStringList& paths);
    void SetActive(bool value);
    bool Active() const { return FActive; }
    // Ends the loop at the next folder (queued paths are dropped) and waits for it, at most waitMs; false
    // when it is still inside a scan then (nothing is posted after this call either way).
    bool Stop(int waitMs = 3000);
    // The paths waiting, first first.
    QStringList Queued() const;
    // Nothing queued and no folder being scanned.
    bool Idle() const;

    // How long the frame waits for the thread when it goes.
    int StopWaitMs = 3000;
    // The pause after each scan, so that large trees do not load the disk.
    std::atomic<int> PauseMs{50};
    // Dot folders count as sub-folders only when the tree shows them.
    std::atomic<bool> CountHiddenFolders{false};
    // The scan of one folder; set before the thread starts (tests put a slow one here).
    std::function<void(const QString& path, TSendRec& rec)> Scan;

protected:
    void run() override;

private:
    TFrShellTree* FFrame;
    mutable QMutex FQueueLock;
    QWaitCondition FWake;
    QStringList FQueue;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FStop{false};
};
