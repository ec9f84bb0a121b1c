#include "common/FileRoutines.h"
#include "common/FolderLocks.h"

#include "common/ImageLoading.h"

#include "common/LanguageTexts.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/ShellPaths.h"
#include "platform/shell/Trash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QProcess>
#include <QShortcutEvent>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// ---- Mount probing ----

struct MountEntry {
    QString point;
    QByteArray type;
};

QString UnescapeMountField(const QByteArray& field) {
    // /proc/self/mounts writes blanks and a few other characters as \ooo.
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

std::vector<MountEntry> ReadMounts() {
    std::vector<MountEntry> mounts;
    QFile f(QStringLiteral("/proc/self/mounts"));
    if (!f.open(QIODevice::ReadOnly)) return mounts;
    // Reading the table never touches the mounted file systems themselves.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3) continue;
        mounts.push_back({UnescapeMountField(parts[1]), parts[2]});
    }
    return mounts;
}

std::mutex gMountMutex;
std::vector<MountEntry> gMounts;
QElapsedTimer gMountsAge;

// The mount holding path (longest mount point that is a prefix of it).
MountEntry MountOf(const QString& path) {
    std::lock_guard<std::mutex> lock(gMountMutex);
    if (!gMountsAge.isValid() || gMountsAge.elapsed() > 2000) {
        gMounts = ReadMounts();
        gMountsAge.start();
    }
    MountEntry best{QStringLiteral("/"), QByteArray()};
    int bestLen = -1;
    for (const MountEntry& m : gMounts) {
        const QString pt = m.point;
        const bool prefix =
            pt == QLatin1String("/") || path == pt || path.startsWith(pt.endsWith('/') ? pt : pt + '/');
        if (prefix && pt.size() > bestLen) {
            best = m;
            bestLen = int(pt.size());
        }
    }
    return best;
}

bool IsNetworkFsType(const QByteArray& type) {
    static const char* const kinds[] = {"nfs", "nfs4", "cifs",  "smb3",      "smbfs", "sshfs", "9p",
                                        "afs", "ceph", "davfs", "glusterfs", "ncpfs", "autofs"};
    for (const char* k : kinds)
        if (type == k) return true;
    return type.startsWith("fuse.");
}

// Mounts that may be gone or slow: network file systems and removable media.
bool NeedsBoundedProbe(const MountEntry& m) {
    if (IsNetworkFsType(m.type)) return true;
    return m.point.startsWith(QLatin1String("/media/")) || m.point.startsWith(QLatin1String("/run/media/")) ||
           m.point.startsWith(QLatin1String("/mnt/"));
}

struct ProbeState {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
};

struct ProbeCacheEntry {
    bool ok = false;
    QElapsedTimer age;
    std::shared_ptr<ProbeState> pending; // a probe that has not come back yet
};

std::mutex gProbeMutex;
std::map<QString, ProbeCacheEntry> gProbeCache;

constexpr int ProbeTimeoutMs = 1500;
constexpr int ProbeCacheMs = 3000;

} // namespace

bool ProbeMountPoint(const QString& point, const std::function<bool(const QString&)>& probe, int timeoutMs) {
    std::shared_ptr<ProbeState> state;
    {
        std::lock_guard<std::mutex> lock(gProbeMutex);
        ProbeCacheEntry& e = gProbeCache[point];
        if (e.pending) {
            std::lock_guard<std::mutex> l2(e.pending->m);
            if (!e.pending->done) return false; // the last probe still hangs: do not pile up threads
            e.ok = e.pending->ok;
            e.pending.reset();
            e.age.start();
        }
        if (e.age.isValid() && e.age.elapsed() < ProbeCacheMs) return e.ok;
        state = std::make_shared<ProbeState>();
        e.pending = state;
    }
    std::thread([state, probe, point] {
        const bool ok = probe(point);
        {
            std::lock_guard<std::mutex> l(state->m);
            state->done = true;
            state->ok = ok;
        }
        state->cv.notify_all();
    }).detach();
    bool ok = false;
    bool done = false;
    {
        std::unique_lock<std::mutex> l(state->m);
        done = state->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
        ok = done && state->ok;
    }
    if (done) {
        std::lock_guard<std::mutex> lock(gProbeMutex);
        ProbeCacheEntry& e = gProbeCache[point];
        if (e.pending == state) {
            e.pending.reset();
            e.ok = ok;
            e.age.start();
        }
    }
    return ok;
}

namespace {

bool StatAnswers(const QString& point) {
    struct stat st;
    return ::stat(Native(point).constData(), &st) == 0;
}

QString FolderOf(const QString& path) {
    return IncludeTrailingSlash(QFileInfo(path).path());
}

QString NameWithoutExtension(const QString& name) {
    const int dot = int(name.lastIndexOf('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ExtensionOf(const QString& name) {
    const int dot = int(name.lastIndexOf('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

bool AllDigits(const QString& s, int from, int count) {
    if (from < 0 || from + count > s.size()) return false;
    for (int i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool SameFile(const QString& a, const QString& b) {
    if (SamePath(a, b)) return true;
    struct stat sa, sb;
    if (::stat(Native(a).constData(), &sa) != 0 || ::stat(Native(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::atomic<int> gRenameFallback{0};

bool SameInode(const QByteArray& path, const struct stat& st) {
    struct stat now;
    return ::lstat(path.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// A second name for the file by an exclusive copy (O_EXCL: an existing name is never written through), with
// its permissions and times, flushed and checked for its size. For file systems with neither a no-replace
// rename nor hard links. made receives the identity of the copy. On failure the copy is removed.
bool CopyExclusive(const QByteArray& from, const QByteArray& to, struct stat& made) {
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = EINVAL;
        return false;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool ok = ::fstat(out, &made) == 0;
    std::vector<char> buf(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w;
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    struct stat written;
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 && ::fsync(out) == 0 &&
         ::fstat(out, &written) == 0 && written.st_size == st.st_size;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        if (SameInode(to, made)) ::unlink(to.constData());
        errno = EIO;
    }
    return ok;
}

// Rename without replacing: atomic where the file system offers it, else a hard link or an exclusive copy
// under the new name, and only then the old name removed. When the old name cannot be removed, the new one
// is taken back: the file is never left under two names while reported as moved.
bool RenameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = Native(from), t = Native(to);
    const int fallback = gRenameFallback.load();
    if (fallback < 1) {
        if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
    }
    struct stat made;
    bool linked = false;
    if (fallback < 2) {
        linked = ::link(f.constData(), t.constData()) == 0;
        // Any answer but "no hard links here" (EEXIST above all) ends it.
        if (!linked && errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    }
    if (linked) {
        if (::lstat(t.constData(), &made) != 0) return false;
    } else if (!CopyExclusive(f, t, made)) {
        return false;
    }
    if (fallback < 3 && ::unlink(f.constData()) == 0) return true;
    const int error = fallback < 3 ? errno : EACCES;
    if (SameInode(t, made) && ::unlink(t.constData()) == 0)
        qWarning("Moving %s to %s: the old name could not be removed (%s); the move was undone",
                 f.constData(), t.constData(), strerror(error));
    else
        qWarning(
            "Moving %s to %s: neither the old name nor the new one could be removed (%s); the file has both",
            f.constData(), t.constData(), strerror(error));
    errno = error;
    return false;
}

std::function<bool(const QString&)> gReplaceConfirm;
std::mutex gReplaceConfirmMutex;

bool ConfirmReplace(const QString& target) {
    std::function<bool(const QString&)> h;
    {
        std::lock_guard<std::mutex> lock(gReplaceConfirmMutex);
        h = gReplaceConfirm;
    }
    return h ? h(target) : false;
}

std::atomic<bool> gAbortProcesses{false};

bool OnGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

} // namespace

// ---- Existence tests and folders ----

bool IsDriveReady(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    const MountEntry m = MountOf(CleanPath(path));
    if (!NeedsBoundedProbe(m)) return true;
    return ProbeMountPoint(m.point, StatAnswers, ProbeTimeoutMs);
}

bool IsPathDriveUsable(const QString& path) {
    if (path.isEmpty() || !path.startsWith('/')) return false;
    return IsDriveReady(path);
}

bool SafeFileExists(const QString& path) {
    if (!IsPathDriveUsable(path)) return false;
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

bool SafeDirectoryExists(const QString& path) {
    if (!IsPathDriveUsable(path)) return false;
    return QFileInfo(path).isDir();
}

bool SafeForceDirectories(const QString& path) {
    if (!IsPathDriveUsable(path)) return false;
    if (QFileInfo(path).isDir()) return true;
    return QDir().mkpath(path);
}

bool IsHiddenFile(const QString& path) {
    return SafeFileExists(path) && QFileInfo(path).fileName().startsWith('.');
}

QStringList MountPoints() {
    QStringList points;
    for (const MountEntry& m : ReadMounts())
        points << m.point;
    return points;
}

bool IsLocalDrivePath(const QString& path) {
    if (path.size() < 3 || !IsPathDriveUsable(path)) return false;
    return !IsNetworkFsType(MountOf(CleanPath(path)).type);
}

QString GetShellFolderPath(ShellFolder folder) {
    QString p;
    switch (folder) {
    case ShellFolder::Pictures:
        p = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    case ShellFolder::Documents:
        p = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case ShellFolder::Desktop:
        p = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case ShellFolder::LocalAppData:
        p = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case ShellFolder::Home:
        p = QDir::homePath();
        break;
    case ShellFolder::Temp:
        p = QDir::tempPath();
        break;
    }
    return p.isEmpty() ? QString() : IncludeTrailingSlash(p);
}

QString GetTempFolder() {
    return IncludeTrailingSlash(QDir::tempPath());
}

QString GetCommonFolder() {
    const QString base = GetShellFolderPath(ShellFolder::LocalAppData);
    if (base.isEmpty()) return QString();
    const QString p = base + QStringLiteral("Quenvar/Common/");
    SafeForceDirectories(p);
    return p;
}

qint64 GetFileSizeByName(const QString& path) {
    if (!SafeFileExists(path)) return -1;
    return QFileInfo(path).size();
}

double WallTimeToDays(const QDate& date, const QTime& time) {
    if (!date.isValid() || !time.isValid()) return NoDateTime;
    const qint64 day = QDate(1899, 12, 30).daysTo(date);
    const double frac = time.msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the day part is negative and the time part still counts forward in magnitude.
    return day < 0 ? double(day) - frac : double(day) + frac;
}

double QDateTimeToDays(const QDateTime& dt) {
    if (!dt.isValid()) return NoDateTime;
    const QDateTime local = dt.toLocalTime();
    return WallTimeToDays(local.date(), local.time());
}

QDateTime DaysToQDateTime(double days) {
    if (!std::isfinite(days)) return QDateTime();
    qint64 day = qint64(std::trunc(days));
    qint64 ms = std::llround(std::fabs(days - double(day)) * 86400000.0);
    // Rounded up to midnight: the next day, on either side of day zero (the day of -1.9999999 is -1).
    if (ms >= 86400000) {
        ms -= 86400000;
        ++day;
    }
    return QDateTime(QDate(1899, 12, 30).addDays(day), QTime::fromMSecsSinceStartOfDay(int(ms)),
                     Qt::LocalTime);
}

double GetFileDateTime(const QString& path) {
    if (!SafeFileExists(path) && !SafeDirectoryExists(path)) return NoDateTime;
    return QDateTimeToDays(QFileInfo(path).lastModified());
}

namespace {
// Access and write time of a day count, to the whole second (rounded). A wall time the clock shows twice when
// summer time ends is the pass nearer *near (seconds since 1970) when given, else the one local time picks.
bool FileTimesOf(double dateTime, struct timespec (&times)[2], const qint64* near = nullptr) {
    const QDateTime dt = DaysToQDateTime(dateTime);
    if (!dt.date().isValid() || !dt.time().isValid()) return false;
    // The wall time is rounded first, so a time a hair before the clock moves on lands on the same side.
    const qint64 wallMs = QDateTime(dt.date(), dt.time(), Qt::UTC).toMSecsSinceEpoch();
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(
        wallMs >= 0 ? (wallMs + 500) / 1000 : -((-wallMs + 499) / 1000), Qt::UTC);
    const QDateTime local(wall.date(), wall.time(), Qt::LocalTime);
    qint64 secs = 0;
    if (local.isValid()) {
        secs = local.toSecsSinceEpoch();
    } else {
        // A wall time the clock skips when summer time starts: the system's reading, the clock set forward.
        struct tm tm = {};
        tm.tm_year = wall.date().year() - 1900;
        tm.tm_mon = wall.date().month() - 1;
        tm.tm_mday = wall.date().day();
        tm.tm_hour = wall.time().hour();
        tm.tm_min = wall.time().minute();
        tm.tm_sec = wall.time().second();
        tm.tm_isdst = -1;
        errno = 0;
        const time_t t = ::mktime(&tm);
        if (t == time_t(-1) && errno != 0) return false;
        secs = qint64(t);
    }
    if (near) {
        for (const qint64 other : {secs - 3600, secs + 3600}) {
            const QDateTime again = QDateTime::fromSecsSinceEpoch(other, Qt::LocalTime);
            if (again.date() == wall.date() && again.time() == wall.time() &&
                std::llabs(other - *near) < std::llabs(secs - *near))
                secs = other;
        }
    }
    times[0].tv_sec = time_t(secs);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return true;
}
} // namespace

int SetFileDateTime(const QString& path, double dateTime) {
    struct timespec times[2];
    if (!FileTimesOf(dateTime, times)) return EINVAL;
    if (::utimensat(AT_FDCWD, Native(path).constData(), times, 0) != 0) return errno ? errno : EIO;
    return 0;
}

namespace {
std::atomic<qint64 (*)(qint64)> gFileDateReadBack{nullptr};
} // namespace

void SetFileDateReadBackForTest(qint64 (*readBack)(qint64 kept)) {
    gFileDateReadBack = readBack;
}

int SetOpenFileDateTime(int fd, double dateTime, std::optional<qint64> nearSecs) {
    struct timespec times[2];
    if (!FileTimesOf(dateTime, times, nearSecs ? &*nearSecs : nullptr)) return EINVAL;
    if (::futimens(fd, times) != 0) return errno ? errno : EIO;
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno ? errno : EIO;
    const qint64 wanted = qint64(times[1].tv_sec);
    qint64 kept = qint64(st.st_mtim.tv_sec);
    if (const auto readBack = gFileDateReadBack.load()) kept = readBack(kept);
    if (std::llabs(kept - wanted) >= 2) {
        qWarning("The file system kept the date %lld instead of %lld", kept, wanted);
        return ERANGE;
    }
    return 0;
}

int SetFileDosDateTime(const QString& path, quint32 dosDateTime) {
    const quint32 d = dosDateTime >> 16, t = dosDateTime & 0xFFFF;
    const QDate date(int((d >> 9) & 0x7F) + 1980, int((d >> 5) & 0x0F), int(d & 0x1F));
    const QTime time(int((t >> 11) & 0x1F), int((t >> 5) & 0x3F), int(t & 0x1F) * 2);
    if (!date.isValid() || !time.isValid()) return EINVAL;
    return SetFileDateTime(path, WallTimeToDays(date, time));
}

// ---- Side files ----

bool IsSideFileName(const QString& fileName, const QString& sideName, int kind) {
    // "_" + name.ext + "." + 10 digits + separator + 10 digits + ".kind", with any ".xml" added anywhere
    // after.
    const QString base = QLatin1Char('_') + fileName;
    if (fileName.isEmpty() || !sideName.startsWith(base)) return false;
    QString rest = sideName.mid(base.size());
    rest.remove(QLatin1String(".xml"), Qt::CaseInsensitive);
    const int dot = int(rest.lastIndexOf('.'));
    if (dot < 0) return false;
    const QString ext = rest.mid(dot);
    rest.truncate(dot);
    if (kind == SideFileSettings && ext.compare(QLatin1String(".qps"), Qt::CaseInsensitive) != 0)
        return false;
    if (kind == SideFileRecipe && ext.compare(QLatin1String(".qpr"), Qt::CaseInsensitive) != 0) return false;
    return rest.size() == 22 && rest[0] == '.' && AllDigits(rest, 1, 10) && AllDigits(rest, 12, 10);
}

bool IsNumberedBackupName(const QString& fileName, const QString& backupName) {
    const QString stem = NameWithoutExtension(fileName);
    const QString ext = ExtensionOf(fileName);
    if (stem.isEmpty() || backupName.size() != stem.size() + 5 + ext.size()) return false;
    if (!backupName.startsWith(stem) || backupName[stem.size()] != '_') return false;
    if (!AllDigits(backupName, int(stem.size()) + 1, 4)) return false;
    if (backupName.mid(stem.size() + 1, 4).toInt() <= 0) return false;
    return backupName.mid(stem.size() + 5).compare(ext, Qt::CaseInsensitive) == 0;
}

namespace {
QStringList SideFolderMatches(const QString& path, const std::function<bool(const QString&)>& match) {
    QStringList out;
    const QString dir = FolderOf(path) + QLatin1String(SideFolderName) + '/';
    if (!SafeDirectoryExists(dir)) return out;
    const QStringList names =
        QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& n : names)
        if (match(n)) out << dir + n;
    return out;
}
} // namespace

QStringList GetSideFiles(const QString& path, int kind) {
    const QString name = QFileInfo(path).fileName();
    return SideFolderMatches(path, [&](const QString& n) { return IsSideFileName(name, n, kind); });
}

QStringList GetNumberedBackups(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return SideFolderMatches(path, [&](const QString& n) { return IsNumberedBackupName(name, n); });
}

// ---- Copying, moving and deleting ----

namespace {
std::atomic<int> gCopyFault{0};
std::atomic<void (*)()> gRewriteStepHook{nullptr};

// Copies source to a fresh name created exclusively (O_EXCL) in folder, so nothing else is ever written
// through, with the source's permissions and times. The copy proves itself: its own size must equal the bytes
// read and the source's size. With sync it is on the disk before the name is handed back. Empty on failure
// (nothing left behind), with error set to the system's reason (EIO for a copy that came out short).
QString CopyToFreshName(const QString& source, const QString& folder, bool sync, int& error) {
    // The reason is taken at once: what Qt does after a failed call may change errno.
    const auto fail = [&error](int reason) {
        error = reason ? reason : EIO;
        return QString();
    };
    error = 0;
    struct stat st;
    if (::stat(Native(source).constData(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return fail(errno);
    if (!SafeDirectoryExists(folder)) return fail(ENOENT);
    QTemporaryFile tmp(IncludeTrailingSlash(folder) + QStringLiteral(".ovcopy-XXXXXX.tmp"));
    if (!tmp.open()) return fail(errno);
    const int fault = gCopyFault.load();
    QByteArray buf(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) return fail(errno);
        if (n == 0) break;
        total += n;
        // The test fault: the last bytes never reach the copy, as on a full disk that reports nothing.
        if (fault == 1 && in.atEnd()) --n;
        if (n > 0 && tmp.write(buf.constData(), n) != n) return fail(errno);
    }
    if (!tmp.flush()) return fail(errno);
    if (sync && ::fdatasync(tmp.handle()) != 0) return fail(errno);
    struct stat written;
    if (::fstat(tmp.handle(), &written) != 0) return fail(errno);
    if (written.st_size != total || total != st.st_size) {
        qWarning("Copying %s: the copy holds %lld bytes of %lld", qUtf8Printable(source),
                 (long long)written.st_size, (long long)st.st_size);
        return fail(EIO);
    }
    ::fchmod(tmp.handle(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(tmp.handle(), times);
    tmp.close();
    tmp.setAutoRemove(false);
    return tmp.fileName();
}
} // namespace

bool CopyFileSafe(const QString& source, const QString& target, bool replace, bool sync) {
    try {
        if (!QDir::isAbsolutePath(source) || !QDir::isAbsolutePath(target)) return false;
        if (SameFile(source, target)) return false;
        // A replaced file must not turn into an empty one after a crash.
        int reason = 0;
        const QString tmpName = CopyToFreshName(source, FolderOf(target), replace || sync, reason);
        if (tmpName.isEmpty()) {
            errno = reason;
            return false;
        }
        bool ok;
        if (replace)
            ok = ::rename(Native(tmpName).constData(), Native(target).constData()) == 0;
        else
            ok = RenameNoReplace(tmpName, target);
        const int error = errno;
        if (!ok) ::unlink(Native(tmpName).constData());
        errno = error;
        return ok;
    } catch (const std::exception& e) {
        qWarning("CopyFileSafe: %s", e.what());
        return false;
    }
}

bool IsSameFile(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() && SameFile(a, b);
}

void SetCopyFaultForTest(int kind) {
    gCopyFault = kind;
}

bool ExchangeFiles(const QString& a, const QString& b) {
    const QByteArray na = Native(a), nb = Native(b);
    if (gRenameFallback.load() < 1) {
        if (::renameat2(AT_FDCWD, na.constData(), AT_FDCWD, nb.constData(), RENAME_EXCHANGE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
    }
    // Without an atomic exchange: three renames that never replace, undone step by step on a failure.
    struct stat sa, sb;
    if (::lstat(na.constData(), &sa) != 0 || ::lstat(nb.constData(), &sb) != 0) return false;
    QString parked;
    for (int i = 0; i < 100 && parked.isEmpty(); ++i) {
        const QString name = FolderOf(b) + QStringLiteral(".ovswap-%1-%2.tmp").arg(::getpid()).arg(i);
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink() && RenameNoReplace(b, name))
            parked = name;
    }
    if (parked.isEmpty()) return false;
    if (!RenameNoReplace(a, b)) {
        RenameNoReplace(parked, b);
        return false;
    }
    if (!RenameNoReplace(parked, a)) {
        // b holds a's file now and b's old file waits under the parked name: put both back.
        if (RenameNoReplace(b, a)) RenameNoReplace(parked, b);
        return false;
    }
    return true;
}

namespace {
// The folders of the files rewritten in this process, held as the save holds its folders while a copy waits
// there: the first rewrite in a folder removes the copies a killed run left, and none removes the copy of a
// rewrite or a save under way.
struct TRewriteFolders {
    std::mutex Mutex;
    TFolderLocks Locks{IsRewriteCopyName};
};

TRewriteFolders& RewriteFolders() {
    static TRewriteFolders folders;
    return folders;
}
} // namespace

bool RewriteFileSafely(const QString& path, const std::function<bool(const QString& copy)>& edit) {
    try {
        if (!QDir::isAbsolutePath(path)) return false;
        TRewriteFolders& folders = RewriteFolders();
        const std::lock_guard lock(folders.Mutex);
        const auto release = qScopeGuard([&folders] { folders.Locks.ReleaseAll(); });
        if (!folders.Locks.Enter(QFileInfo(path).path())) {
            qWarning("%s stays in use by a run that clears it: the file is not changed", qPrintable(path));
            return false;
        }
        // Held open to the end: the file's inode cannot be handed to a newcomer while it is, so a file put
        // under the name meanwhile is always told apart.
        const int held = ::open(Native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (held < 0) return false;
        struct THeld {
            int fd;
            ~THeld() { ::close(fd); }
        } holder{held};
        struct stat st;
        if (::fstat(held, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        int reason = 0;
        const QString copy = CopyToFreshName(path, FolderOf(path), false, reason);
        if (copy.isEmpty()) return false;
        const QByteArray nc = Native(copy);
        auto fail = [&nc] {
            ::unlink(nc.constData());
            return false;
        };
        RewriteStep();
        if (!edit(copy)) return fail();
        RewriteStep();
        // The edit may have written a new file under the copy's name: it gets the original's permissions,
        // owner and times again, and is on the disk before it takes the original's place.
        const int fd = ::open(nc.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail();
        bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
        if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::geteuid() == 0) ok = false;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ok && ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (!ok) return fail();
        RewriteStep();
        // The original must still be the file that was copied, unchanged: one put there or written meanwhile
        // is not swapped out.
        struct stat now, still;
        if (::lstat(Native(path).constData(), &now) != 0 || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino || ::fstat(held, &still) != 0 || still.st_size != st.st_size ||
            still.st_ctim.tv_sec != st.st_ctim.tv_sec || still.st_ctim.tv_nsec != st.st_ctim.tv_nsec)
            return fail();
        // One rename over the original, atomic on every file system: killed at any step, the file is under
        // its name, old or new. (An exchange would need three renames where the file system has none, and
        // between them the file would be under neither name.)
        if (::rename(nc.constData(), Native(path).constData()) != 0) return fail();
        RewriteStep();
        return true;
    } catch (const std::exception& e) {
        qWarning("RewriteFileSafely: %s", e.what());
        return false;
    }
}

void SetRewriteStepHookForTest(void (*hook)()) {
    gRewriteStepHook = hook;
}

void RewriteStep() {
    if (void (*hook)() = gRewriteStepHook.load()) hook();
}

void SetRenameFallbackForTest(int level) {
    gRenameFallback = level;
}

bool MoveFileNoReplace(const QString& source, const QString& target) {
    if (!QDir::isAbsolutePath(source) || !QDir::isAbsolutePath(target) || SameFile(source, target))
        return false;
    struct stat st;
    if (::lstat(Native(source).constData(), &st) != 0) return false;
    if (RenameNoReplace(source, target)) return true;
    if (errno != EXDEV || !S_ISREG(st.st_mode)) return false;
    // Across file systems: the copy is flushed and its size checked before the source goes.
    if (!CopyFileSafe(source, target, false, true)) return false;
    // On a failure below errno tells why, whatever the undoing does to it.
    const auto undo = [&target](int reason) {
        QFile::remove(target);
        errno = reason;
        return false;
    };
    struct stat made;
    if (::stat(Native(target).constData(), &made) != 0) return undo(errno);
    if (made.st_size != st.st_size) return undo(EIO);
    // Leave things as they were rather than with two copies.
    if (::unlink(Native(source).constData()) != 0) return undo(errno);
    return true;
}

void SetReplaceConfirmHandler(std::function<bool(const QString&)> handler) {
    std::lock_guard<std::mutex> lock(gReplaceConfirmMutex);
    gReplaceConfirm = std::move(handler);
}

namespace {
// The file path a copy or move to target ends at.
QString ResolveTarget(const QString& source, const QString& target) {
    if (target.endsWith('/') || SafeDirectoryExists(target))
        return IncludeTrailingSlash(target) + QFileInfo(source).fileName();
    return CleanPath(target);
}
} // namespace

bool ShellCopyOrMoveFile(const QString& source, const QString& target, bool move, bool silent,
                         bool askConfirm) {
    if (!SafeFileExists(source) || target.isEmpty() || !QDir::isAbsolutePath(target)) return false;
    const QString final = ResolveTarget(source, target);
    if (SameFile(source, final)) return false;
    if (!SafeForceDirectories(FolderOf(final))) return false;
    const QFileInfo fi(final);
    if (fi.isDir()) return false;
    bool replace = !askConfirm;
    if (askConfirm && fi.exists()) {
        if (!ConfirmReplace(final)) return false;
        replace = true;
    }
    if (!move) return CopyFileSafe(source, final, replace);
    if (!replace) return MoveFileNoReplace(source, final);
    if (::rename(Native(source).constData(), Native(final).constData()) == 0) return true;
    if (errno != EXDEV) return false;
    if (!CopyFileSafe(source, final, true)) return false;
    return QFile::remove(source);
}

namespace {
// Carries the side files collected from source to the folder of final, renamed after it; recipes stay behind
// (a move deletes them). Without replace a side file whose new name is taken stays where it is, and so does
// the file of that name. Gives the number of side files not carried.
int CarrySideFiles(const QString& source, const QStringList& sideFiles, const QString& final, bool move,
                   bool replace, bool dropRecipes = true) {
    const QString srcName = QFileInfo(source).fileName();
    const QString srcStem = NameWithoutExtension(srcName);
    const QString dstStem = NameWithoutExtension(QFileInfo(final).fileName());
    const QString sideDir = FolderOf(final) + QLatin1String(SideFolderName) + '/';
    int left = 0;
    for (const QString& side : sideFiles) {
        const QString sideName = QFileInfo(side).fileName();
        if (IsSideFileName(srcName, sideName, SideFileRecipe)) {
            // Recipes belong to the file where it was; they are never carried.
            if (move && dropRecipes) QFile::remove(side);
            continue;
        }
        if (!QFileInfo::exists(side)) continue;
        QString newName = sideName;
        if (!srcStem.isEmpty() && srcStem.compare(dstStem, Qt::CaseSensitive) != 0 &&
            newName.mid(1, srcStem.size()).compare(srcStem, Qt::CaseInsensitive) == 0)
            newName.replace(1, srcStem.size(), dstStem);
        if (!SafeForceDirectories(sideDir)) {
            if (replace) break;
            ++left;
            continue;
        }
        HideSideFolder(FolderOf(final));
        const QString target = sideDir + newName;
        if (replace) {
            ShellCopyOrMoveFile(side, target, move, true, false);
            continue;
        }
        const QFileInfo taken(target);
        if (taken.exists() || taken.isSymLink()) {
            qWarning("%s is already there and is kept; %s is not carried", qUtf8Printable(target),
                     qUtf8Printable(side));
            ++left;
            continue;
        }
        // Both refuse a target that appears meanwhile.
        if (!(move ? MoveFileNoReplace(side, target) : CopyFileSafe(side, target, false))) {
            qWarning("Cannot carry %s to %s", qUtf8Printable(side), qUtf8Printable(target));
            ++left;
        }
    }
    return left;
}
} // namespace

bool CopyOrMoveWithSideFiles(const QString& source, const QString& target, bool move, bool askConfirm) {
    if (!SafeFileExists(source) || target.isEmpty() || !QDir::isAbsolutePath(target)) return false;
    const QString final = ResolveTarget(source, target);
    // Collected first: a move takes the file away.
    const QStringList sideFiles = GetSideFiles(source, SideFileAny);
    const QStringList backups = move ? GetNumberedBackups(source) : QStringList();
    if (!ShellCopyOrMoveFile(source, final, move, true, askConfirm)) return false;
    // Only now that the new file is in place: the side files of the file it replaced no longer belong to it.
    DeleteSideFiles(final);
    CarrySideFiles(source, sideFiles, final, move, true);
    for (const QString& b : backups)
        if (!SamePath(b, final)) QFile::remove(b);
    return true;
}

int CopySideFilesFor(const QString& source, const QString& copy) {
    if (!SafeFileExists(source) || !SafeFileExists(copy)) return 0;
    return CarrySideFiles(source, GetSideFiles(source, SideFileAny), copy, false, false);
}

int MoveSideFilesFor(const QString& source, const QStringList& sideFiles, const QString& moved) {
    if (!SafeFileExists(moved)) return int(sideFiles.size());
    return CarrySideFiles(source, sideFiles, moved, true, false, false);
}

bool DeleteToRecycleBin(const QString& path, QWidget* ownerWindow, int* error) {
    if (error) *error = 0;
    if (ownerWindow) ForceForegroundWindow(ownerWindow);
    if (!SafeFileExists(path)) {
        if (error) *error = ENOENT;
        return false;
    }
    const QStringList sideFiles = GetSideFiles(path, SideFileAny);
    const QStringList backups = GetNumberedBackups(path);
    if (!TrashFile(path, error)) return false;
    // The edits go where the image goes, so restoring it from the trash restores them too.
    for (const QString& s : sideFiles + backups)
        if (!TrashFile(s)) QFile::remove(s);
    return true;
}

bool MoveFolderToTrash(const QString& folder) {
    const QString path = ExcludeTrailingSlash(folder);
    if (!SafeDirectoryExists(path) || QFileInfo(path).isSymLink()) return false;
    return TrashFile(path);
}

bool DeleteFileWithSideFiles(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    const QStringList sideFiles = GetSideFiles(path, SideFileAny);
    const QStringList backups = GetNumberedBackups(path);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) return false;
    if (::unlink(Native(path).constData()) != 0) return false;
    for (const QString& s : sideFiles)
        DeleteFileWithSideFiles(s);
    for (const QString& b : backups)
        QFile::remove(b);
    return true;
}

bool DeleteFileIfExists(const QString& path) {
    if (!SafeFileExists(path) && !QFileInfo(path).isSymLink()) return true;
    return DeleteFileWithSideFiles(path);
}

bool DeleteSideFiles(const QString& path) {
    if (!SafeFileExists(path)) return false;
    bool all = true;
    for (const QString& s : GetSideFiles(path, SideFileAny))
        all = QFile::remove(s) && all;
    return all;
}

void HideSideFolder(const QString& folder) {
    // Nothing to do: hiding would mean renaming, and the sibling product looks for "_ProcessData" by name.
    Q_UNUSED(folder);
}

void EmptyFolder(const QString& folder, bool deep, bool filesOnly, const QStringList& keepList) {
    if (!SafeDirectoryExists(folder) || QFileInfo(CleanPath(folder)).isSymLink()) return;
    const QString dir = IncludeTrailingSlash(folder);
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString p = dir + e.fileName();
        const bool isFolder = e.isDir();
        if (isFolder) {
            if (!(deep || !filesOnly) || keepList.contains(e.fileName(), Qt::CaseInsensitive)) continue;
            if (e.isSymLink())
                ::unlink(Native(p).constData()); // the link goes, never what it points to
            else
                EmptyFolder(p, true, false, keepList);
            continue;
        }
        if (e.isSymLink())
            ::unlink(Native(p).constData());
        else if (QFileInfo::exists(p))
            DeleteFileWithSideFiles(p);
    }
    if (deep) QDir().rmdir(dir);
}

// ---- Ini and registry values ----

QString IniReadStringUtf8(const QString& file, const QString& key, const QString& def,
                          const QString& section) {
    if (file.isEmpty()) return def;
    IniFile ini(file);
    if (!ini.ValueExists(section, key)) return def;
    return ini.ReadString(section, key, def).trimmed();
}

int IniReadInteger(const QString& file, const QString& key, int def, const QString& section) {
    if (file.isEmpty()) return def;
    return IniFile(file).ReadInteger(section, key, def);
}

bool IniWriteStringUtf8(const QString& file, const QString& key, const QString& value,
                        const QString& section) {
    if (file.isEmpty()) return false;
    IniFile ini(file);
    return ini.WriteString(section, key, value);
}

QString RegReadStringUtf8(RegistryStore& root, const QString& key, const QString& name, const QString& def) {
    if (!root.ValueExists(key, name)) return def;
    return root.ReadString(key, name, def);
}

bool RegWriteStringUtf8(RegistryStore& root, const QString& key, const QString& name, bool canCreate,
                        const QString& value) {
    if (!canCreate && !root.KeyExists(key)) return false;
    return root.WriteString(key, name, value);
}

void RegDeleteKeyIfExists(RegistryStore& root, const QString& key) {
    if (root.KeyExists(key)) root.DeleteKey(key);
}

// ---- Processes, windows and the command line ----

namespace {
struct HiddenWindows {
    QList<QPointer<QWidget>> windows;
    void Hide() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) {
                windows << w;
                w->hide();
            }
    }
    void Restore() {
        for (const QPointer<QWidget>& w : windows)
            if (w) {
                w->show();
                w->raise();
                w->activateWindow();
            }
        windows.clear();
    }
};

// The key that ends the program, its Exit item's (the platforms' own quit key is not always set).
constexpr QKeyCombination QuitKey{Qt::ControlModifier, Qt::Key_Q};

// While a program is waited for on the GUI thread the windows paint and hear a close, from the window manager
// or the quit key: the window that closes ends the run through StopRunningProcesses. Any other input is
// dropped, so that nothing starts meanwhile.
class TProcessWaitGate : public QObject {
public:
    TProcessWaitGate() { qApp->installEventFilter(this); }
    ~TProcessWaitGate() override { qApp->removeEventFilter(this); }
    TProcessWaitGate(const TProcessWaitGate&) = delete;
    TProcessWaitGate& operator=(const TProcessWaitGate&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return static_cast<QKeyEvent*>(event)->keyCombination() != QuitKey;
        case QEvent::Shortcut:
            return static_cast<QShortcutEvent*>(event)->key() != QKeySequence(QuitKey);
        default:
            return IsUserInputEvent(event->type());
        }
    }
};

std::atomic<int> gProcessStops{0};
} // namespace

bool RunProcessAndWait(const QString& program, const QStringList& arguments, const QString& folder,
                       bool hidden, bool hideApplication, int timeoutMs, qint64 addressSpaceBytes) {
    // Linux programs get no console window, so hidden has nothing to hide.
    Q_UNUSED(hidden);
    if (program.isEmpty()) return false;
    try {
        QProcess proc;
        proc.setProgram(program);
        proc.setArguments(arguments);
        // The child's own folder; the program's current folder stays, other threads may resolve paths
        // meanwhile.
        if (!folder.isEmpty()) {
            if (!SafeDirectoryExists(folder)) return false;
            proc.setWorkingDirectory(folder);
        }
        proc.setStandardInputFile(QProcess::nullDevice());
        proc.setStandardOutputFile(QProcess::nullDevice());
        proc.setStandardErrorFile(QProcess::nullDevice());
        // Set in the child before the program starts: an allocation beyond it fails there, not here.
        if (addressSpaceBytes > 0)
            proc.setChildProcessModifier([addressSpaceBytes] {
                const struct rlimit limit = {rlim_t(addressSpaceBytes), rlim_t(addressSpaceBytes)};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        const int stopsBefore = gProcessStops.load();
        proc.start();
        if (!proc.waitForStarted(10000)) return false;
        const bool gui = OnGuiThread();
        HiddenWindows hiddenWindows;
        if (hideApplication && gui) hiddenWindows.Hide();
        QElapsedTimer clock;
        clock.start();
        const auto mustEnd = [&] {
            return gAbortProcesses.load() || gProcessStops.load() != stopsBefore ||
                   QCoreApplication::closingDown() || clock.elapsed() >= timeoutMs;
        };
        bool killed = false;
        if (gui) {
            const TProcessWaitGate gate;
            QEventLoop loop;
            QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
                if (proc.state() != QProcess::NotRunning && !mustEnd()) return;
                killed = proc.state() != QProcess::NotRunning;
                loop.quit();
            });
            tick.start(50);
            if (proc.state() != QProcess::NotRunning) loop.exec();
        } else {
            while (proc.state() != QProcess::NotRunning && !proc.waitForFinished(100)) {
                if (proc.state() == QProcess::NotRunning) break;
                if (mustEnd()) {
                    killed = true;
                    break;
                }
            }
        }
        if (killed) {
            proc.kill();
            proc.waitForFinished(5000);
        }
        hiddenWindows.Restore();
        if (killed) qWarning("RunProcessAndWait: %s was stopped", qPrintable(program));
        return !killed && proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    } catch (const std::exception& e) {
        qWarning("RunProcessAndWait: %s", e.what());
        return false;
    }
}

void AbortRunningProcesses() {
    gAbortProcesses.store(true);
}

void StopRunningProcesses() {
    ++gProcessStops;
}

bool IsUserInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

QString SafeFileArgument(const QString& path) {
    if (path.startsWith('-')) return QStringLiteral("./") + path;
    return path;
}

QString SystemErrorText(int error) {
    static const struct {
        int Error;
        const char* Key;
    } texts[] = {{EACCES, "ALS_ERROR_ACCESS_DENIED"},
                 {EPERM, "ALS_ERROR_ACCESS_DENIED"},
                 {ENOSPC, "ALS_ERROR_NO_SPACE"},
                 {EDQUOT, "ALS_ERROR_NO_SPACE"},
                 {EROFS, "ALS_ERROR_READ_ONLY_DISK"},
                 {ENOENT, "ALS_ERROR_NOT_FOUND"},
                 {ENAMETOOLONG, "ALS_ERROR_NAME_TOO_LONG"},
                 {EIO, "ALS_ERROR_DISK_IO"},
                 {ENOTDIR, "ALS_ERROR_NOT_A_FOLDER"}};
    for (const auto& t : texts)
        if (t.Error == error) return GetLanguageText(t.Key);
    return QString::fromLocal8Bit(std::strerror(error));
}

int ReadAccessError(const QString& path) {
    if (path.isEmpty()) return ENOENT;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

QString ShellOpenErrorText(int code) {
    switch (code) {
    case 2:
        return GetLanguageText(QStringLiteral("ALS_OPEN_FILE_NOT_FOUND"));
    case 3:
        return GetLanguageText(QStringLiteral("ALS_OPEN_PATH_NOT_FOUND"));
    case 5:
        return GetLanguageText(QStringLiteral("ALS_OPEN_ACCESS_DENIED"));
    case 31:
        return GetLanguageText(QStringLiteral("ALS_OPEN_NO_ASSOCIATION"));
    default:
        return QString();
    }
}

int ShellOpenDocument(QWidget* owner, const QString& path, bool silent) {
    int code = 33;
    const QFileInfo fi(path);
    if (!IsPathDriveUsable(path) || !SafeDirectoryExists(fi.path()))
        code = 3;
    else if (!fi.exists())
        code = 2;
    else if (!fi.isReadable())
        code = 5;
    // The desktop's opener (xdg-open); there is no portable "open with" chooser to fall back to.
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        code = 31;
    if (code < 32 && !silent && OnGuiThread()) {
        const QString text = ShellOpenErrorText(code);
        if (!text.isEmpty())
            QMessageBox::warning(owner, QGuiApplication::applicationDisplayName(),
                                 path + QStringLiteral("\n\n") + text);
    }
    return code;
}

void ForceForegroundWindow(QWidget* window) {
    if (!window) return;
    QWidget* top = window->window();
    if (top->isMinimized()) top->showNormal();
    top->raise();
    top->activateWindow();
    if (QWindow* h = top->windowHandle()) h->requestActivate();
}

QString TrimParam(const QString& param) {
    QString s = param;
    if (s.startsWith('"')) s.remove(0, 1);
    const int q = int(s.indexOf('"'));
    if (q >= 0 && q == s.size() - 1) s.chop(1);
    return s.trimmed();
}

QString GetWideParamStr(int index) {
    if (!QCoreApplication::instance() || index < 0) return QString();
    if (index == 0) return QCoreApplication::applicationFilePath();
    const QStringList args = QCoreApplication::arguments();
    return index < args.size() ? args[index] : QString();
}

QString GetParamStrTrimmed(int index) {
    return TrimParam(GetWideParamStr(index));
}

// ---- Text files ----

bool WriteTextLines(const QString& path, bool append, const QStringList& lines, bool addLineBreaks) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    QFile f(path);
    const bool exists = QFileInfo::exists(path);
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    mode |= (append && exists) ? QIODevice::Append : QIODevice::Truncate;
    if (!f.open(mode)) return false;
    for (const QString& line : lines) {
        QByteArray bytes = line.toUtf8();
        if (addLineBreaks) bytes += "\r\n";
        if (f.write(bytes) != bytes.size()) return false;
    }
    return f.flush();
}

bool WriteTextLine(const QString& path, const QString& line, bool append, bool addLineBreak) {
    return WriteTextLines(path, append, QStringList{line}, addLineBreak);
}

// ---- Listings ----

bool IsOpenableImageFile(const QString& path) {
    return !path.isEmpty() && IsLoadableImageFile(path, false);
}

int ListFolderFiles(const QString& maskOrFile, const QString& folder, QStringList& files, bool imagesOnly) {
    files.clear();
    if (!SafeDirectoryExists(folder)) return -1;
    const QString dir = IncludeTrailingSlash(folder);
    QString wanted;
    if (!maskOrFile.isEmpty() && !maskOrFile.contains('*')) {
        const QString p = QDir::isAbsolutePath(maskOrFile) ? maskOrFile : dir + maskOrFile;
        if (SafeFileExists(p)) wanted = QFileInfo(p).fileName();
    }
    // "*.*" of the old program meant every file; on Linux that is "*" (names without a dot included).
    QString mask =
        maskOrFile.contains(QLatin1String("*.")) ? QFileInfo(maskOrFile).fileName() : QStringLiteral("*");
    if (mask == QLatin1String("*.*")) mask = QStringLiteral("*");
    QDir d(dir);
    d.setNameFilters({mask}); // QDir matches name filters without regard to case
    d.setFilter(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    QStringList names;
    for (const QString& n : d.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (names.size() >= MaxListedFiles) break;
        // Names that do not survive the trip through the file-name encoding cannot be opened.
        if (QFile::decodeName(QFile::encodeName(n)) != n || !QFileInfo::exists(dir + n)) continue;
        if (imagesOnly && !IsLoadableImageFile(n, true)) continue;
        names << n;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    int index = -1;
    for (int i = 0; i < names.size(); ++i) {
        if (index < 0 && !wanted.isEmpty() && names[i] == wanted) index = i;
        files << dir + names[i];
    }
    return index;
}

int ListFolderFilesEx(const QString& maskOrFile, const QString& folder, QStringList& files, bool includeEnc) {
    const int index = ListFolderFiles(maskOrFile, folder, files, true);
    if (includeEnc) return index;
    const QString wanted = index >= 0 ? files[index] : QString();
    files.erase(std::remove_if(
                    files.begin(), files.end(),
                    [](const QString& f) { return f.endsWith(QLatin1String(".enc"), Qt::CaseInsensitive); }),
                files.end());
    return wanted.isEmpty() ? -1 : int(files.indexOf(wanted));
}

// ---- Tools ----

QString FindToolProgram(const QString& name) {
    if (name.isEmpty() || name.contains('/')) return QString();
    return QStandardPaths::findExecutable(name);
}

bool AreToolsPresent(const QStringList& names) {
    for (const QString& n : names)
        if (FindToolProgram(n).isEmpty()) return false;
    return !names.isEmpty();
}

// ---- TPvWideFileStream ----

TPvWideFileStream::TPvWideFileStream(const QString& fileName, QIODevice::OpenMode mode, bool create)
    : FFile(std::make_unique<QFile>(fileName)) {
    bool ok;
    if (create)
        ok = FFile->open(QIODevice::ReadWrite | QIODevice::Truncate);
    else
        ok = FFile->open(mode | QIODevice::ExistingOnly);
    if (!ok) throw std::runtime_error(("Can not create file: " + fileName).toStdString());
}

TPvWideFileStream::~TPvWideFileStream() = default;

qint64 TPvWideFileStream::Read(char* data, qint64 size) {
    return FFile->read(data, size);
}
qint64 TPvWideFileStream::Write(const char* data, qint64 size) {
    return FFile->write(data, size);
}
bool TPvWideFileStream::Seek(qint64 pos) {
    return FFile->seek(pos);
}
qint64 TPvWideFileStream::Size() const {
    return FFile->size();
}
