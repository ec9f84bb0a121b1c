#include "browser/strip/StripItemData.h"

#include "common/Ffmpeg.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "common/Thumbnails.h"
#include "platform/metadata/ExifDatePatch.h"
#include "platform/metadata/QlioHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TStripItemDataObj::Assign(const TStripItemDataObj& source) {
    const int busy = BusyCount;
    IsParentLink = source.IsParentLink;
    PreviewKeys = source.PreviewKeys;
    IsFolder = source.IsFolder;
    ThumbKey = source.ThumbKey;
    FullPath = source.FullPath;
    FPathKey = source.FPathKey;
    FileName = source.FileName;
    Caption = source.Caption;
    InCatalogue = source.InCatalogue;
    Counter = source.Counter;
    LoadState = source.LoadState;
    DateTime = source.DateTime;
    FileSize = source.FileSize;
    Opacity = source.Opacity;
    DrawnKey = source.DrawnKey;
    RenderBitmap = source.RenderBitmap;
    ShellFlags = source.ShellFlags;
    LoadTicket = source.LoadTicket; // a copy put in the item's place still takes its result
    BusyCount = busy;
}

double FileTimeToDosDays(const QDateTime& fileTime) {
    if (!fileTime.isValid()) return 0;
    QDateTime local = fileTime.toLocalTime();
    // A DOS date holds 1980..2107 only; anything else counts as no date.
    const int year = local.date().year();
    if (year < 1980 || year > 2107) return 0;
    const QTime t = local.time();
    local.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return QDateTimeToDays(local);
}

namespace {

// A date value's text as the metadata library gives it: up to its NUL; false for anything but printable
// ASCII, which the library decodes by rules of its own.
bool DateText(const QByteArray& head, qint64 at, QString& text) {
    const QByteArray value = head.mid(at, 20);
    const qsizetype nul = value.indexOf('\0');
    const QByteArray bytes = nul >= 0 ? value.left(nul) : value;
    for (const char c : bytes)
        if (c < 0x20 || c > 0x7E) return false;
    text = QString::fromLatin1(bytes);
    return true;
}

// Most camera JPEGs hold both dates as 19 characters and a NUL in a plain EXIF block: then they are read
// straight from the file's first bytes, as the library would give them, without parsing anything else of
// it (an XMP packet alone takes the library far longer). False when the file is not like that.
bool QuickJpegCaptureDate(const QString& path, double& result) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The EXIF block stands among the first segments: a small read finds it in most files.
        QByteArray head;
        TExifDateSpots spots;
        for (const qint64 want : {qint64(64 * 1024), ExifPatchHeadSize}) {
            const qint64 size = std::min<qint64>(want, st.st_size);
            if (size <= head.size()) break;
            head.resize(size);
            const ssize_t n = ::pread(fd, head.data(), size_t(size), 0);
            if (n != ssize_t(size)) break;
            if (FindJpegExifDateSpots(head.constData(), head.size(), spots)) {
                found = true;
                break;
            }
        }
        QString original, image;
        found = found && DateText(head, spots.DateTimeOriginal, original) &&
                DateText(head, spots.DateTime, image);
        if (found) {
            result = ExifDateToDateTime(original);
            // An empty image date leaves the original one, which gave nothing.
            if (result == 0 && !image.isEmpty()) result = ExifDateToDateTime(image);
        }
    }
    ::close(fd);
    return found;
}

} // namespace

double GetExifCaptureDate(const QString& path) {
    double quick = 0;
    if (QuickJpegCaptureDate(path, quick)) return quick;
    try {
        TQlioHelper meta;
        if (!meta.LoadFromFile(path)) return 0;
        meta.BuildTagMap();
        double result =
            ExifDateToDateTime(meta.GetMapTagString(QStringLiteral("Exif.Photo.DateTimeOriginal")));
        if (result == 0) result = ExifDateToDateTime(meta.GetStringProp(qpDateTime));
        meta.FreeTagMap();
        meta.Unload();
        return result;
    } catch (const std::exception& e) {
        qWarning("GetExifCaptureDate: %s", e.what());
    } catch (...) {
        qWarning("GetExifCaptureDate: unknown exception");
    }
    return 0;
}

double GetShellItemDate(const QString& path, bool skipModified) {
    if (path.isEmpty() || !SafeFileExists(path)) return 0;
    const QFileInfo fi(path);
    const double modified = QDateTimeToDays(fi.lastModified());
    if (modified > 0) return modified;
    // The birth time stands in for the creation date the system may know.
    const double born = QDateTimeToDays(fi.birthTime());
    return born > 0 ? born : 0;
}

bool HasShellDate(const QString& path) {
    return GetShellItemDate(path, true) > 0;
}

double GetItemDateTime(const QString& path, bool datesNeeded, bool useExif) {
    if (!datesNeeded || path.isEmpty()) return 0;
    if (SafeFileExists(path)) {
        // A video's own date is in its container, which only the video tools read.
        double result = 0;
        if (useExif) result = IsVideoFileName(path) ? GetVideoCreationTime(path) : GetExifCaptureDate(path);
        if (result == 0) result = FileTimeToDosDays(QFileInfo(path).lastModified());
        return result;
    }
    return GetShellItemDate(path, false);
}

namespace {

struct VolumeFlags {
    bool removable = false;
    bool network = false;
};

std::mutex gVolumeMutex;
std::map<QString, VolumeFlags> gVolumeCache;

bool IsRemovableBlockDevice(const QByteArray& device) {
    if (!device.startsWith("/dev/")) return false;
    QString node = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    if (node.isEmpty()) node = QFile::decodeName(device);
    const QString name = node.mid(node.lastIndexOf('/') + 1);
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sys.isEmpty()) return false;
    // A partition's flag is on its disk, one folder up.
    if (QFileInfo::exists(sys + QStringLiteral("/partition"))) sys = QFileInfo(sys).path();
    QFile f(sys + QStringLiteral("/removable"));
    return f.open(QIODevice::ReadOnly) && f.read(1) == "1";
}

} // namespace

void GetVolumeFlags(const QString& path, bool& removable, bool& network) {
    removable = network = false;
    const QString clean = QDir::cleanPath(path);
    // Desktop mounts of cameras and network shares live under gvfs; the share kind is in the folder name.
    const int gvfs =
        clean.startsWith(QLatin1String("/run/user/")) ? int(clean.indexOf(QLatin1String("/gvfs/"))) : -1;
    if (gvfs >= 0) {
        const QString share = clean.mid(gvfs + 6);
        removable = share.startsWith(QLatin1String("mtp:")) || share.startsWith(QLatin1String("gphoto2:"));
        network = !removable && !share.isEmpty();
        return;
    }
    const QStorageInfo storage(clean);
    const QString root = storage.isValid() ? storage.rootPath() : QStringLiteral("/");
    {
        std::lock_guard<std::mutex> lock(gVolumeMutex);
        const auto it = gVolumeCache.find(root);
        if (it != gVolumeCache.end()) {
            removable = it->second.removable;
            network = it->second.network;
            return;
        }
    }
    VolumeFlags flags;
    // Desktop mounts of cards and sticks (also through FUSE drivers) are removable before anything else.
    flags.removable = root.startsWith(QLatin1String("/media/")) ||
                      root.startsWith(QLatin1String("/run/media/")) ||
                      IsRemovableBlockDevice(storage.device());
    flags.network = !flags.removable && clean.size() >= 3 && !IsLocalDrivePath(clean);
    std::lock_guard<std::mutex> lock(gVolumeMutex);
    gVolumeCache[root] = flags;
    removable = flags.removable;
    network = flags.network;
}

TStripShellFlags GetShellFlags(const QString& path) {
    TStripShellFlags flags;
    try {
        if (path.isEmpty() || !SafeFileExists(path)) return flags;
        bool removable = false, network = false;
        GetVolumeFlags(path, removable, network);
        flags.IsFileSystem = 1;
        flags.IsRemovable = removable ? 1 : 0;
        flags.IsNetwork = network ? 1 : 0;
    } catch (...) {
        qWarning("GetShellFlags: unknown exception");
        return TStripShellFlags();
    }
    return flags;
}

bool IsLocalFileItem(const QString& path, const TStripShellFlags& flags) {
    if (flags.IsRemovable || flags.IsNetwork) return false;
    if (flags.IsFileSystem) return true;
    return flags.CheckOnDisk && (SafeFileExists(path) || SafeDirectoryExists(path));
}

qint64 GetShellFileSize(const QString& path) {
    if (path.isEmpty() || !SafeFileExists(path)) return 0;
    const qint64 size = QFileInfo(path).size();
    return size > 0 ? size : 0;
}

QString MakeThumbKey(const QString& path, const TStripShellFlags& flags, double dateTime) {
    if (path.isEmpty()) return QString();
    try {
        QString key;
        if (IsLocalFileItem(path, flags) && !SafeDirectoryExists(path)) key = GetFileFingerprint(path);
        if (key.isEmpty()) {
            if (dateTime == 0) dateTime = GetItemDateTime(path, true, true);
            // The wall clock as it stands: as local time the hour summer time skips would format empty.
            const QDateTime wall = DaysToQDateTime(dateTime);
            const QString dateText =
                dateTime != 0
                    ? QDateTime(wall.date(), wall.time(), Qt::UTC).toString(QStringLiteral("yyMMddHHmmss"))
                    : QString();
            key = GetPathFingerprint(path + dateText);
        }
        return key;
    } catch (const std::exception& e) {
        qWarning("MakeThumbKey: %s", e.what());
    } catch (...) {
        qWarning("MakeThumbKey: unknown exception");
    }
    return QString();
}
