#include "browser/strip/StripItemData.h"

#include "common/Ffmpeg.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "common/Thumbnails.h"
#include "platform/metadata/QlioHelper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <map>
#include <mutex>

void TStripItemDataObj::Assign(const TStripItemDataObj& source) {
    const int busy = BusyCount;
    IsParentLink = source.IsParentLink;
    PreviewKeys = source.PreviewKeys;
    IsFolder = source.IsFolder;
    ThumbKey = source.ThumbKey;
    FullPath = source.FullPath;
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

double GetExifCaptureDate(const QString& path) {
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
        // A video's own date is its creation time, which only the video tools read.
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
