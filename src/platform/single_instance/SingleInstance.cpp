#include "platform/single_instance/SingleInstance.h"

#include "platform/shell/ShellPaths.h"
#include "platform/shell/SpecialFolders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace {
// A program path is short; anything longer is not a hand-over.
constexpr qint64 MaxMessageBytes = 8192;
} // namespace

TSingleInstance::TSingleInstance(const QString& name, const QString& runtimeDir,
                                 const QString& ownProgramPath, QObject* parent)
    : QObject(parent), FName(name), FDir(runtimeDir), FOwnProgramPath(ownProgramPath) {
    if (FDir.isEmpty()) FDir = UserRuntimeFolder();
    if (FOwnProgramPath.isEmpty()) FOwnProgramPath = QCoreApplication::applicationFilePath();
}

TSingleInstance::~TSingleInstance() {
    if (FServer) FServer->close();
}

QString TSingleInstance::LockFilePath() const {
    return IncludeTrailingSlash(FDir) + FName + ".lock";
}

QString TSingleInstance::ServerPath() const {
    return IncludeTrailingSlash(FDir) + FName;
}

bool TSingleInstance::TryBecomeFirst() {
    if (FIsFirst) return true;
    if (FDir.isEmpty() || !QDir::isAbsolutePath(FDir)) {
        // Without a private folder there is nothing safe to lock; run alone rather than not at all.
        qWarning("TSingleInstance: no runtime folder, single-instance check skipped");
        FIsFirst = true;
        return true;
    }
    QDir().mkpath(FDir);
    FLock = std::make_unique<QLockFile>(LockFilePath());
    // Only a dead owner makes a lock stale; a long-running first copy keeps it however old the file is.
    FLock->setStaleLockTime(0);
    if (!FLock->tryLock(0)) {
        const bool heldByAnother = FLock->error() == QLockFile::LockFailedError;
        FLock.reset();
        if (heldByAnother) return false;
        // A lock that cannot even be made must not keep the program from starting.
        qWarning("TSingleInstance: cannot create %s, single-instance check skipped",
                 qPrintable(LockFilePath()));
        FIsFirst = true;
        return true;
    }
    FIsFirst = true;

    // We hold the lock, so a socket file left here belongs to a copy that died.
    QLocalServer::removeServer(ServerPath());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnections);
    if (!FServer->listen(ServerPath()))
        qWarning("TSingleInstance: cannot listen on %s: %s", qPrintable(ServerPath()),
                 qPrintable(FServer->errorString()));
    return true;
}

bool TSingleInstance::HandOver(const QString& programPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    socket.write(programPath.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
    return written;
}

void TSingleInstance::AcceptConnections() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadHandOver(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The message may already be complete when the connection is taken.
        if (socket->bytesAvailable() > 0) ReadHandOver(socket);
    }
}

void TSingleInstance::ReadHandOver(QLocalSocket* socket) {
    if (socket->property("ovDone").toBool()) return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MaxMessageBytes) {
            socket->setProperty("ovDone", true);
            socket->abort();
        }
        return;
    }
    socket->setProperty("ovDone", true);
    const QString path = QString::fromUtf8(socket->readLine(MaxMessageBytes).trimmed());
    socket->disconnectFromServer();
    emit HandOverReceived(path);
    if (!path.isEmpty() && SamePath(path, FOwnProgramPath)) emit RaiseRequested();
}
