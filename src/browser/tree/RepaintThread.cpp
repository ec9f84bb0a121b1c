#include "browser/tree/RepaintThread.h"

#include "browser/tree/ShellTree.h"
#include "common/FileUtils.h"

#include <QDeadlineTimer>
#include <QMetaObject>

TRepaintThread::TRepaintThread(TFrShellTree* frame) : FFrame(frame) {
    setObjectName(QStringLiteral("TRepaintThread"));
    Scan = [this](const QString& path, TSendRec& rec) {
        ScanFolderContent(path, rec.HasSubFolders, rec.HasFiles, false, CountHiddenFolders);
    };
}

TRepaintThread::~TRepaintThread() {
    Stop(-1);
}

void TRepaintThread::Enqueue(const QString& path) {
    if (path.isEmpty()) return;
    QMutexLocker lock(&FQueueLock);
    FQueue << path;
    FWake.wakeAll();
}

void TRepaintThread::EnqueueFirst(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QMutexLocker lock(&FQueueLock);
    FQueue = paths + FQueue;
    FWake.wakeAll();
}

void TRepaintThread::SetActive(bool value) {
    FActive = value;
    QMutexLocker lock(&FQueueLock);
    FWake.wakeAll();
}

bool TRepaintThread::Stop(int waitMs) {
    {
        QMutexLocker lock(&FQueueLock);
        FStop = true;
        FQueue.clear();
        FWake.wakeAll();
    }
    return !isRunning() || wait(QDeadlineTimer(waitMs));
}

QStringList TRepaintThread::Queued() const {
    QMutexLocker lock(&FQueueLock);
    return FQueue;
}

bool TRepaintThread::Idle() const {
    QMutexLocker lock(&FQueueLock);
    return FQueue.isEmpty() && !FBusy;
}

void TRepaintThread::run() {
    while (!FStop) {
        QString path;
        {
            QMutexLocker lock(&FQueueLock);
            if (FActive && !FQueue.isEmpty()) {
                path = FQueue.takeFirst();
                FBusy = true;
            }
        }
        if (!path.isEmpty()) {
            try {
                TSendRec rec;
                rec.Path = path;
                Scan(path, rec);
                // Posted under the lock that Stop takes: once the frame has asked this thread to stop,
                // nothing reaches it any more; a result still queued when it goes is dropped with its events.
                QMutexLocker lock(&FQueueLock);
                if (!FStop) {
                    TFrShellTree* frame = FFrame;
                    QMetaObject::invokeMethod(
                        frame, [frame, rec] { frame->ApplyScanResult(rec); }, Qt::QueuedConnection);
                }
            } catch (...) {
                qWarning("Scanning a folder for the tree failed");
            }
            FBusy = false;
        }
        // With nothing to do, an enqueue wakes the loop at once; after a scan it keeps its pace.
        QMutexLocker lock(&FQueueLock);
        const QDeadlineTimer deadline(path.isEmpty() ? 50 : int(PauseMs));
        while (!FStop && !deadline.hasExpired()) {
            FWake.wait(&FQueueLock, deadline);
            if (path.isEmpty() && FActive && !FQueue.isEmpty()) break;
        }
    }
}
