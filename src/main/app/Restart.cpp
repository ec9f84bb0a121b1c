#include "main/app/Restart.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace {
// An ended process whose parent has not collected it yet still answers kill(); its state says it is gone.
bool IsZombie(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}
} // namespace

bool WaitForProcessEnd(qint64 pid, int timeoutMs) {
    if (pid <= 0) return true;
    QElapsedTimer clock;
    clock.start();
    // kill(pid, 0) asks whether the process exists; EPERM means it does (another user's).
    while ((::kill(pid_t(pid), 0) == 0 || errno == EPERM) && !IsZombie(pid)) {
        if (clock.elapsed() >= timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}
