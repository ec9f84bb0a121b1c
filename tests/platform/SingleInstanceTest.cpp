/*
 * Several TSingleInstance objects in one process act as copies of the program started one after
 * another. The first to succeed in TryBecomeFirst holds the lock file and listens on the socket. A
 * later one is refused and sends a program path through HandOver, which the first reports as
 * HandOverReceived and, if the path names its own program file, also as RaiseRequested. The
 * signals need a running event loop, so the tests wait on signal spies before they compare counts.
 */
#include "platform/single_instance/SingleInstance.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString Name = QStringLiteral("OneCopy_Ostrevan_1");

// Waits (running the event loop) until the spy has count signals or the time is up.
bool waitFor(QSignalSpy& spy, int count, int ms = 3000) {
    // The spy's total is compared, so signals that came before the call count too, and a second
    // wait on the same spy must ask for 2, not 1. Time is counted in steps of 20 ms, not by a
    // clock.
    for (int waited = 0; spy.count() < count && waited < ms; waited += 20)
        spy.wait(20);
    return spy.count() >= count;
}

// The pid of a process that has already ended.
qint64 deadPid() {
    QProcess p;
    p.start("true", {});
    p.waitForStarted();
    // The pid must be read while the process is known to QProcess, since processId() is 0 once it
    // has finished. Waiting for the end also reaps the child, so the pid does not linger as a
    // zombie.
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

// Leaves a socket file behind as a crashed server would: bound, never unlinked.
bool leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = path.toLocal8Bit();
    // The zeroed struct and the -1 keep the path terminated. A path too long for sun_path would be
    // cut and bound elsewhere, which the exists() check on the full path turns into false.
    std::strncpy(addr.sun_path, p.constData(), sizeof(addr.sun_path) - 1);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok && QFileInfo::exists(path);
}

} // namespace

TEST(SingleInstance, SecondCopyHandsOverAndRaisesTheFirstInTheUserRuntimeFolder) {
    const QString self = QCoreApplication::applicationFilePath();
    TSingleInstance first(Name);
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy raised(&first, &TSingleInstance::RaiseRequested);
    QSignalSpy received(&first, &TSingleInstance::HandOverReceived);

    // Both files live in the user's own runtime folder, and the socket is closed to other users.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_TRUE(first.ServerPath().startsWith(runtime + "/")) << first.ServerPath().toStdString();
    EXPECT_TRUE(QFileInfo::exists(first.LockFilePath()));
    const QFileInfo socketInfo(first.ServerPath());
    ASSERT_TRUE(socketInfo.exists());
    // On Linux, connecting to a Unix socket takes write permission on its file.
    EXPECT_FALSE(socketInfo.permissions() & (QFileDevice::WriteOther | QFileDevice::WriteGroup));

    TSingleInstance second(Name);
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_FALSE(second.IsFirst());
    EXPECT_TRUE(second.HandOver(self));
    ASSERT_TRUE(waitFor(raised, 1));
    // There is no separate wait here: by the time the raise is seen, its hand-over must have been
    // reported too.
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), self);

    // A third start later raises it again: the server keeps listening.
    TSingleInstance third(Name);
    EXPECT_FALSE(third.TryBecomeFirst());
    EXPECT_TRUE(third.HandOver(self));
    EXPECT_TRUE(waitFor(raised, 2));
}

TEST(SingleInstance, CopyOfAnotherProgramFileIsHeardButDoesNotRaise) {
    QTemporaryDir dir;
    // The program path is only compared, so no such file has to exist.
    TSingleInstance first(Name, dir.path(), "/opt/ostrevan/bin/ostrevan");
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy raised(&first, &TSingleInstance::RaiseRequested);
    QSignalSpy received(&first, &TSingleInstance::HandOverReceived);

    TSingleInstance second(Name, dir.path());
    ASSERT_FALSE(second.TryBecomeFirst());
    const struct {
        const char* path;
        int raises;
    } cases[] = {
        {"/home/me/other-install/ostrevan", 0},
        {"/opt/ostrevan/bin/ostrevan2", 0},
        {"/opt/ostrevan/bin/Ostrevan", 0}, // another file on a case-sensitive file system
        {"/opt/ostrevan/bin/../bin/ostrevan", 1},
    };
    // A running total, since the spy is never cleared: it stays 0 through three paths and becomes
    // 1 at the last, whose ".." leads back to the first copy's file.
    int expectedRaises = 0;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_TRUE(second.HandOver(cases[i].path));
        ASSERT_TRUE(waitFor(received, i + 1));
        EXPECT_EQ(received.at(i).at(0).toString(), QString(cases[i].path));
        expectedRaises += cases[i].raises;
        // Lets a raise still queued behind the hand-over arrive, so that an unwanted one would be
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(raised.count(), expectedRaises);
    }
}

TEST(SingleInstance, LockAndSocketLeftByACrashDoNotBlockTheNextStart) {
    QTemporaryDir dir;
    // Never tries to become first; it only tells where the lock and socket files belong.
    TSingleInstance probe(Name, dir.path());
    // Process id, program name and host name, one per line, as QLockFile writes them. The host
    // must be this one, because a pid can be checked for life only on its own machine.
    ASSERT_TRUE(ovtest::writeFile(probe.LockFilePath(), QByteArray::number(deadPid()) + "\nostrevan\n" +
                                                            QSysInfo::machineHostName().toUtf8() + "\n"));
    // A leftover socket file makes a plain bind() to the same path fail, so the hand-over below
    // proves that the first copy got past it.
    ASSERT_TRUE(leaveStaleSocket(probe.ServerPath()));

    TSingleInstance first(Name, dir.path(), "/x/ostrevan");
    ASSERT_TRUE(first.TryBecomeFirst());
    QSignalSpy raised(&first, &TSingleInstance::RaiseRequested);
    TSingleInstance second(Name, dir.path());
    EXPECT_FALSE(second.TryBecomeFirst());
    EXPECT_TRUE(second.HandOver("/x/ostrevan"));
    EXPECT_TRUE(waitFor(raised, 1));
}

TEST(SingleInstance, LockOfALiveCopyHoldsHoweverOldAndIsFreedOnExit) {
    QTemporaryDir dir;
    {
        TSingleInstance first(Name, dir.path());
        ASSERT_TRUE(first.TryBecomeFirst());
        // An old lock file of a running copy is still taken.
        QFile lock(first.LockFilePath());
        ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            lock.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        lock.close();
        TSingleInstance second(Name, dir.path());
        EXPECT_FALSE(second.TryBecomeFirst());
    }
    // The block's end destroyed the first copy, so this succeeds only if its destructor gave up
    // the lock.
    TSingleInstance next(Name, dir.path());
    EXPECT_TRUE(next.TryBecomeFirst());
}

TEST(SingleInstance, HandOverWithoutAListeningCopyGivesUpInTime) {
    QTemporaryDir dir;
    TSingleInstance lonely(Name, dir.path());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(lonely.HandOver("/x/ostrevan", 300));
    // Far above the 300 ms asked for, to allow for a slow machine while still catching a hang.
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(SingleInstance, UnusableRuntimeFolderDoesNotKeepTheProgramFromStarting) {
    QTemporaryDir dir;
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("plain-file"), "x"));
    // A folder below a plain file can neither be made nor hold a lock.
    TSingleInstance first(Name, dir.filePath("plain-file/runtime"));
    // Having no lock at all counts as being first, unlike a lock held by another copy.
    EXPECT_TRUE(first.TryBecomeFirst());
    TSingleInstance relative(Name, "relative/runtime");
    EXPECT_TRUE(relative.TryBecomeFirst());
    EXPECT_FALSE(QFileInfo::exists("relative"));
}
