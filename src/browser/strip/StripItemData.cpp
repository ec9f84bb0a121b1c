/*
 * Gathers from the disk what the strip needs to know of an item: its date, the kind of volume it
 * lies on, its size and the key its thumbnail is stored under. The results build on each other:
 * the volume flags decide whether the key comes from the file's content or from its path and date,
 * and a date still missing at that point is read on the spot. Loader threads run these routines
 * side by side, so the one thing they share, the cache of volume flags, is touched only under its
 * mutex.
 */
#include "browser/strip/StripItemData.h"

#include "common/CaptureTime.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/Thumbnails.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <map>
#include <mutex>

// The copy constructor and the assignment operator both rely on this list, so a field added to the
// class must be added here too, or copies silently go without it.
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
    NoPicture = source.NoPicture;
    Counter = source.Counter;
    LoadState = source.LoadState;
    DateTime = source.DateTime;
    DateSource = source.DateSource;
    FileSize = source.FileSize;
    Opacity = source.Opacity;
    DrawnKey = source.DrawnKey;
    RenderBitmap = source.RenderBitmap;
    ShellFlags = source.ShellFlags;
    LoadTicket = source.LoadTicket; // a copy put in the item's place still takes its result
    BusyCount = busy;
}

double GetExifCaptureDate(const QString& path) {
    return ReadCaptureTime(path).Time;
}

double GetShellItemDate(const QString& path, bool skipModified) {
    if (path.isEmpty() || !SafeFileExists(path)) return NoDateTime;
    const QFileInfo fi(path);
    const double modified = QDateTimeToDays(fi.lastModified());
    if (HasDateTime(modified)) return modified;
    // The birth time stands in for the creation date the system may know.
    return QDateTimeToDays(fi.birthTime());
}

bool HasShellDate(const QString& path) {
    return HasDateTime(GetShellItemDate(path, true));
}

TCaptureTime GetItemCaptureTime(const QString& path, bool datesNeeded, bool useExif) {
    // Without datesNeeded the disk is not touched at all.
    if (!datesNeeded || path.isEmpty()) return {};
    if (SafeFileExists(path)) return ChooseCaptureTime(path, useExif);
    const double shell = GetShellItemDate(path, false);
    return HasDateTime(shell) ? TCaptureTime{shell, TCaptureSource::FileDate} : TCaptureTime{};
}

double GetItemDateTime(const QString& path, bool datesNeeded, bool useExif) {
    return GetItemCaptureTime(path, datesNeeded, useExif).Time;
}

namespace {

// At most one of the two is set, because network is considered only once removable is ruled out.
// Neither set means a local volume.
struct VolumeFlags {
    bool removable = false;
    bool network = false;
};

// Guards gVolumeCache, which is keyed by mount point and keeps its entries until the process ends.
std::mutex gVolumeMutex;
std::map<QString, VolumeFlags> gVolumeCache;

// Asks sysfs about the disk behind a device node. Sources that are not device nodes, such as
// "tmpfs", are ruled out at once, and a flag that cannot be found or read counts as not removable.
bool IsRemovableBlockDevice(const QByteArray& device) {
    if (!device.startsWith("/dev/")) return false;
    // Follows links, so that a name under /dev/mapper becomes the kernel's own name, the one
    // /sys/class/block lists.
    QString node = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    if (node.isEmpty()) node = QFile::decodeName(device);
    const QString name = node.mid(node.lastIndexOf('/') + 1);
    // The entry is itself a link. Once resolved, a partition's path ends like "sdb/sdb1", and only
    // then is the folder above it the disk's.
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sys.isEmpty()) return false;
    // A partition's flag is on its disk, one folder up.
    if (QFileInfo::exists(sys + QStringLiteral("/partition"))) sys = QFileInfo(sys).path();
    QFile f(sys + QStringLiteral("/removable"));
    // One byte is enough and leaves out the line break after the digit.
    return f.open(QIODevice::ReadOnly) && f.read(1) == "1";
}

} // namespace

void GetVolumeFlags(const QString& path, bool& removable, bool& network) {
    removable = network = false;
    const QString clean = QDir::cleanPath(path);
    // Desktop mounts of cameras and network shares live under gvfs; the share kind is in the folder name.
    const int gvfs =
        clean.startsWith(QLatin1String("/run/user/")) ? int(clean.indexOf(QLatin1String("/gvfs/"))) : -1;
    // Answered from the folder name and kept out of the cache: these shares sit together under one
    // mount point, so a single entry would give them all the same flags. In
    // "/run/user/1000/gvfs/smb-share:x/a.jpg" the share begins at "smb-share:" and counts as
    // network.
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
    // The probing runs without the lock, so a slow volume does not hold up the other threads. Two
    // of them may probe the same mount point at once; the later result is then kept.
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
        // Fresh defaults, so that no half-filled flags get out. With them IsLocalFileItem goes by
        // what it finds on disk.
        return TStripShellFlags();
    }
    return flags;
}

bool IsLocalFileItem(const QString& path, const TStripShellFlags& flags) {
    // Tested first because GetShellFlags marks files on cards and shares as file system too.
    if (flags.IsRemovable || flags.IsNetwork) return false;
    if (flags.IsFileSystem) return true;
    return flags.CheckOnDisk && (SafeFileExists(path) || SafeDirectoryExists(path));
}

qint64 GetShellFileSize(const QString& path) {
    if (path.isEmpty() || !SafeFileExists(path)) return 0;
    const qint64 size = QFileInfo(path).size();
    return size > 0 ? size : 0;
}

// The loader finds stored thumbnails by this key, so it must come out the same on each call.
// Changing the date format or the order of path and date would leave the thumbnails already stored
// under path keys unfound.
QString MakeThumbKey(const QString& path, const TStripShellFlags& flags, double dateTime) {
    if (path.isEmpty()) return QString();
    try {
        QString key;
        // A folder can pass as local through the disk check, so it is excluded here. An empty
        // fingerprint falls through to the path key below.
        if (IsLocalFileItem(path, flags) && !SafeDirectoryExists(path)) key = GetFileFingerprint(path);
        if (key.isEmpty()) {
            if (!HasDateTime(dateTime)) dateTime = GetItemDateTime(path, true, true);
            // The wall clock as it stands: as local time the hour summer time skips would format empty.
            const QDateTime wall = DaysToQDateTime(dateTime);
            // For "/mnt/nas/a.jpg" with the date text "240305140709" the fingerprint is taken of
            // "/mnt/nas/a.jpg240305140709", so the same path with another capture time gets
            // another key.
            const QString dateText =
                HasDateTime(dateTime)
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
    // The loader takes an empty key as nothing to look up or store, and skips such a file when it
    // gathers a folder's previews.
    return QString();
}
