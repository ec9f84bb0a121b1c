#pragma once
// One running copy per user. The first copy holds a lock file and listens on a local socket, both in the
// user's runtime folder (an absolute per-user path: a bare socket name would land in /tmp, shared by every
// user). A later copy fails to take the lock, sends its program path through the socket and ends.
#include <QObject>
#include <QString>

#include <memory>

class QLockFile;
class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // name: base name of the lock file and the socket. runtimeDir: the folder for both; empty means the
    // user's runtime folder. ownProgramPath: the path a hand-over must carry to raise this copy; empty means
    // this program's own file.
    explicit TSingleInstance(const QString& name, const QString& runtimeDir = QString(),
                             const QString& ownProgramPath = QString(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock without waiting and, on success, starts listening. A lock left by a copy that no longer
    // runs does not count. False when another copy holds the lock.
    bool TryBecomeFirst();
    bool IsFirst() const { return FIsFirst; }

    // For a later copy: tells the first copy that programPath was started. Retries for a moment, because the
    // first copy may hold the lock but not listen yet. False when nobody answered.
    bool HandOver(const QString& programPath, int timeoutMs = 2000);

    QString LockFilePath() const;
    QString ServerPath() const;

signals:
    // A later copy of the same program file was started: the first copy should come to the front.
    void RaiseRequested();
    // Any hand-over, with the sender's program path (also from another installation).
    void HandOverReceived(const QString& programPath);

private:
    void AcceptConnections();
    void ReadHandOver(QLocalSocket* socket);

    QString FName;
    QString FDir;
    QString FOwnProgramPath;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
    bool FIsFirst = false;
};
