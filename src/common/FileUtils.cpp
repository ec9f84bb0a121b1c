/*
 * Converts dates and times between EXIF text, day counts and DOS words, and answers questions
 * about files and folders for the rest of the program. EXIF text goes through ReadExifDate, which
 * works on a strict form; ExifDateToDateTime rebuilds looser text into that form and tries once
 * more. A folder scan passes through IsFolderAvailable first, then judges each name with
 * IsBrowsableFileName and IsSupportedMediaFile. Failures are reported by return value (false, an
 * empty text, 0 or NoDateTime), so callers test the result and expect no exception as a signal.
 */
#include "common/FileUtils.h"

#include "common/AppFolders.h"
#include "common/DayCounts.h"
#include "common/ImageLoading.h"
#include "common/MediaNames.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/shell/ShellPaths.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTreeView>
#include <QtDebug>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// The date and time as written, without a time zone: a camera's clock knows no summer time, and a local
// QDateTime would refuse the hour that summer time skips in spring.
bool ReadExifDate(const QString& text, QDate& date, QTime& time) {
    // The exact length is checked first, so the fixed positions read below all exist.
    if (text.size() != 19 || text[10] != QLatin1Char(' ')) return false;
    // Digits where the form has them and its colons, as cameras write it: taken as numbers at once (the
    // date parser takes a hundred times longer, and a time line reads thousands).
    static const char form[] = "0000:00:00 00:00:00";
    int n[6] = {};
    bool plain = true;
    for (int i = 0, field = 0; i < 19 && plain; ++i) {
        const char16_t c = text[i].unicode();
        if (form[i] == '0') {
            plain = c >= u'0' && c <= u'9';
            // Each field gathers its digits from the left: "2013" runs through 2, 20, 201, 2013. A
            // character that is no digit spoils the sum, but it also ends the loop and n is then
            // not used.
            n[field] = n[field] * 10 + (c - u'0');
        } else {
            // Both colons and the space close a field, so the five separators lead through the six
            // entries of n.
            plain = c == char16_t(form[i]);
            ++field;
        }
    }
    if (plain) {
        date = QDate(n[0], n[1], n[2]);
        time = QTime(n[3], n[4], n[5]);
        // Digits in the right places are not enough: 2013:02:30 has the form but is no day, and is
        // refused here.
        return date.isValid() && time.isValid();
    }
    date = QDate::fromString(text.left(10), QStringLiteral("yyyy:MM:dd"));
    time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    return date.isValid() && time.isValid();
}
} // namespace

QString ExifDateText(double time) {
    // The wall clock as it stands: a local QDateTime would be invalid, and its text empty, in the hour that
    // summer time skips.
    QDate date;
    QTime clock;
    DaysToDateTime(time, date, clock);
    if (!date.isValid() || !clock.isValid()) return QString();
    return date.toString(QStringLiteral("yyyy:MM:dd")) + QLatin1Char(' ') +
           clock.toString(QStringLiteral("HH:mm:ss"));
}

QString CiffDateText(const QByteArray& seconds) {
    if (seconds.size() != 4) return QString();
    qint64 n = 0;
    // The last byte is the highest, so it is taken first. uchar keeps bytes from 0x80 up from
    // turning negative. The bytes 80 51 01 00 give 86400, shown as "1970:01:02 00:00:00".
    for (int k = 3; k >= 0; --k)
        n = (n << 8) | uchar(seconds[k]);
    // Read and written in UTC, so the computer's own time zone cannot shift the camera's clock.
    return QDateTime::fromSecsSinceEpoch(n, Qt::UTC).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

double ExifDateToDateTime(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("0000:00:00 00:00:00")) return NoDateTime;
    QDate date;
    QTime time;
    bool ok = ReadExifDate(t, date, time);
    // A year needs four characters; anything shorter has nothing to rebuild from.
    if (!ok && t.size() > 3) {
        // Rebuilt by position, so "2013-12-07T10:11:12" and "2013:12" are read too.
        auto part = [&t](int from, int len, const char* def) {
            // Beyond the end, mid() gives a shorter text, and the default takes its place.
            // "2013:12" has a month but no day or time, so it becomes "2013:12:01 00:00:00".
            const QString p = t.mid(from, len);
            return p.size() == len ? p : QString::fromLatin1(def);
        };
        const QString rebuilt = t.left(4) + ':' + part(5, 2, "01") + ':' + part(8, 2, "01") + ' ' +
                                part(11, 2, "00") + ':' + part(14, 2, "00") + ':' + part(17, 2, "00");
        ok = ReadExifDate(rebuilt, date, time);
    }
    return ok ? WallTimeToDays(date, time) : NoDateTime;
}

QString FormatByteSize(qint64 size) {
    const QLocale loc;
    // Units go by thousands, not by 1024: 10240 bytes show as "10.2Kb".
    if (size < 1000) return QString::number(size) + QStringLiteral("b");
    if (size < 1000000) return loc.toString(size / 1000.0, 'f', 1) + QStringLiteral("Kb");
    return loc.toString(size / 1000000.0, 'f', 1) + QStringLiteral("Mb");
}

bool SelectFolderDialog(const QString& title, const QString& root, QString& folder) {
    // This changes the caller's variable before the dialog opens, so a missing folder stays
    // cleared even when the user cancels.
    if (!folder.isEmpty() && !SafeDirectoryExists(folder)) folder.clear();
    const QString start = !folder.isEmpty() ? folder : root;
    QFileDialog dialog(QApplication::activeWindow(), title);
    PrepareFileDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!start.isEmpty() && SafeDirectoryExists(start)) dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    folder = dialog.selectedFiles().first();
    return !folder.isEmpty();
}

void PrepareFileDialog(QFileDialog& dialog) {
    // Needed for the column set-up below too: a native dialog has no Qt tree view to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->availableGeometry().size() : QSize(1280, 1024);
    // Seven tenths of the screen with an upper limit: 1280 x 1024 gives 896 x 640, as the height
    // of 716 is cut to 640.
    dialog.resize(std::min(960, area.width() * 7 / 10), std::min(640, area.height() * 7 / 10));
    // The list's columns take the room they need; the name takes the rest.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

QString MakeTempFileName(const QString& suffix) {
    QString dir = TempCachePath;
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = GetTempFolder();
    QTemporaryFile f(QDir(dir).filePath(QStringLiteral("qtmp_XXXXXX") + suffix));
    // The file must outlive this object: its presence keeps the name taken. Removing it is up to
    // the caller.
    f.setAutoRemove(false);
    if (!f.open()) return QString();
    return f.fileName();
}

bool IsDriveRootPath(const QString& path) {
    if (path == QLatin1String("/")) return true;
    // isLetter() alone would accept letters of any script; the test below 128 leaves A to Z and a
    // to z. A three-character path must end in a backslash.
    if ((path.size() == 2 || path.size() == 3) && path[0].unicode() < 128 && path[0].isLetter() &&
        path[1] == ':')
        return path.size() == 2 || path[2] == '\\';
    return false;
}

bool DriveAnswers(const QString& path) {
    if (path.isEmpty() || !IsDriveReady(path)) return false;
    const QStorageInfo storage(path);
    const QString root = storage.isValid() ? storage.rootPath() : QStringLiteral("/");
    // Hidden and system entries count as well, so a root that holds nothing else still answers. A
    // root that is entirely empty does not.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return it.hasNext();
}

bool IsFolderAvailable(const QString& path) {
    if (path.trimmed().isEmpty()) return false;
    return IsPathDriveUsable(path) && SafeDirectoryExists(path);
}

bool IsFileLocked(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A missing file ends here as well and is reported as locked.
    if (fd < 0) return true;
    // Linux has no share modes; a lock another program holds is the nearest sign of a file in use.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    // The test lock is a shared one, so it gets along with shared locks of others and fails
    // against an exclusive one. It is given back at once.
    if (!locked) ::flock(fd, LOCK_UN);
    ::close(fd);
    return locked;
}

double FileTimeToDateTime(const QDateTime& fileTime) {
    if (!fileTime.isValid()) return 0;
    const QDateTime utc = fileTime.toUTC();
    // As stored: the UTC wall time read as it stands.
    return WallTimeToDays(utc.date(), utc.time());
}

bool GetFileTimes(const QString& fileName, double& creation, double& access, double& write) {
    const QFileInfo fi(fileName);
    // The three times keep the caller's values when the file does not exist.
    if (!fi.exists()) return false;
    creation = FileTimeToDateTime(fi.birthTime());
    access = FileTimeToDateTime(fi.lastRead());
    write = FileTimeToDateTime(fi.lastModified());
    return true;
}

quint32 DateTimeToDos(const QDateTime& t) {
    const QDate d = t.date();
    // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one that fits.
    if (!t.isValid() || d.year() < 1980 || d.year() > 2107) return 0;
    // For 2013-12-07 10:11:12 the date is 33, 12 and 7 packed to 0x4387, the time 10, 11 and 6
    // packed to 0x5166, together 0x43875166. Seconds are halved, so odd ones are lost.
    const quint32 date = quint32(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    const quint32 time =
        quint32((t.time().hour() << 11) | (t.time().minute() << 5) | (t.time().second() / 2));
    return (date << 16) | time;
}

quint32 GetFileDosTime(const QString& fileName) {
    const QFileInfo fi(fileName);
    // No real date gives this value, since its month bits would read 15.
    if (!fi.exists()) return 0xFFFFFFFFu;
    return DateTimeToDos(fi.lastModified().toUTC());
}

bool GetFolderHashRange(const QString& path, qint64& minimum, qint64& maximum) {
    if (path.isEmpty() || !path.startsWith('/')) {
        qWarning() << "Folder Hash i = 1" << path;
        return false;
    }
    // Upper case makes paths that differ only in case share one key.
    const QString p = path.toUpper();
    qint64 sums[10] = {0};
    // The root's '/' stands for the drive of a Windows path: it is level 1, the first name level 2.
    sums[1] = '/';
    int level = 2;
    // Starts behind the root's '/', which is already counted. Names below level 8 are left out, so
    // folders deeper than that share the key of their level 8 ancestor.
    for (int i = 1; i < p.size() && level <= 8; ++i) {
        if (p[i] == '/') {
            ++level;
            continue;
        }
        sums[level] += p[i].unicode();
    }
    quint64 lo = 0, hi = 0;
    for (int l = 1; l <= 8; ++l) {
        quint64 b = quint64(sums[l]);
        // A used level becomes 1 to 254, leaving 0 for "no such level" and 255 for the upper
        // bound's filling. The first byte stays at 127 or less, so the signed result is never
        // negative. The byte comes from a sum of characters, so "AB" and "BA" collide: a key
        // narrows a search but does not identify a folder.
        if (b != 0) b = (l == 1) ? (b % 126) + 1 : (b % 254) + 1;
        lo = (lo << 8) | b;
        hi = (hi << 8) | (b == 0 ? 255 : b);
    }
    // "/a" gives 0x3042000000000000 to 0x3042FFFFFFFFFFFF; "/a/b" starts at 0x3042430000000000,
    // inside that range.
    minimum = qint64(lo);
    maximum = qint64(hi);
    return true;
}

QString GetSpecialFolderPath(ShellFolder folder) {
    return ExcludeTrailingSlash(GetShellFolderPath(folder));
}

QString GetShellDisplayName(const QString& path, bool special, ShellFolder folder) {
    if (special) {
        const QString p = GetSpecialFolderPath(folder);
        return p.isEmpty() ? QString() : QFileInfo(p).fileName();
    }
    if (path.isEmpty()) return QString();
    const QString clean = CleanPath(path);
    // The root has no last component, so fileName() would give an empty name.
    if (clean == QLatin1String("/")) return clean;
    return QFileInfo(clean).fileName();
}

bool DeleteFileSilently(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    QFile::remove(fileName);
    // Success means the name is gone, so a file that was never there counts too. exists() follows
    // links and misses a broken one, hence the second test.
    return !QFileInfo::exists(fileName) && !QFileInfo(fileName).isSymLink();
}

QString MakeHDropFormatEtc() {
    return QStringLiteral("text/uri-list");
}

bool IsBrowsableFileName(const QString& fileName, bool checkTmp) {
    const QString name = QFileInfo(fileName).fileName();
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.isEmpty()) return false;
    if (name.compare(QLatin1String("thumbs.db"), Qt::CaseInsensitive) == 0) return false;
    const QString lower = name.toLower();
    for (const char* ext : {".db", ".thb", ".tmp"})
        if (lower.endsWith(QLatin1String(ext))) return false;
    if (checkTmp) {
        const int dot = lower.lastIndexOf('.');
        // "photo.tmp.jpg" loses ".jpg" and then ends in ".tmp", so it is refused.
        if (dot > 0 && lower.left(dot).endsWith(QLatin1String(".tmp"))) return false;
    }
    return true;
}

bool IsSupportedMediaFile(const QString& fileName, bool checkTmp, bool excludeEnc) {
    const QString lower = fileName.toLower();
    bool ok = ql_cIsSupportedImageFileW(fileName) || IsRawFileName(fileName) || IsStereoFileExt(fileName);
    if (!excludeEnc && lower.endsWith(QLatin1String(".enc"))) ok = true;
    return ok && IsBrowsableFileName(QFileInfo(fileName).fileName(), checkTmp);
}

void ScanFolderContent(const QString& folder, bool& hasFolders, bool& hasFiles, bool withVideo,
                       bool withHiddenFolders) {
    // Set before the first return, so an unavailable folder reports neither kind.
    hasFolders = false;
    hasFiles = false;
    if (!IsFolderAvailable(folder)) return;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext() && !(hasFolders && hasFiles)) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        // Applies to folders as well: one named "x.tmp" does not count.
        if (!IsBrowsableFileName(fi.fileName(), true)) continue;
        if (fi.isDir()) {
            // The dot rule concerns folders alone; supported files whose names begin with a dot
            // still count.
            if (withHiddenFolders || !fi.fileName().startsWith('.')) hasFolders = true;
        } else if (IsSupportedMediaFile(fi.fileName(), true, false) ||
                   (withVideo && IsVideoFileName(fi.fileName())))
            hasFiles = true;
    }
}

QString RemoveNullChars(const QString& text) {
    QString t = text;
    t.remove(QChar(0));
    return t;
}
