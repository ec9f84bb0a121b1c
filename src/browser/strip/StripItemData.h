#pragma once
// What the strip knows of one file or folder, and the routines that fill it: the capture date, the volume
// flags, the thumbnail key and the file size. The routines share no state but a per-mount cache of volume
// flags, so loader threads may call them on their own copies.
#include "common/CaptureTime.h"
#include "common/DayCounts.h"
#include "platform/shell/ShellPaths.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <array>

// How the system sees an item's volume. Each field is 0 or 1.
struct TStripShellFlags {
    quint8 IsFileSystem = 0;
    quint8 IsRemovable = 0; // on removable media (card, stick, camera mount)
    quint8 IsNetwork = 0;   // on a network file system
    quint8 CheckOnDisk = 1; // a path that exists on disk counts as local even when not marked as file system
    quint8 UsesParsingName = 0;

    bool operator==(const TStripShellFlags&) const = default;
};

// Loading states of an item's thumbnail.
enum TStripLoadState : int {
    lsNotLoaded = 0,
    lsLoaded = 1,     // also when making the thumbnail failed
    lsDispatched = 2, // handed to a loader
    // -80..-1: the file was busy; the count runs up towards 0
};

class TStripItemDataObj {
public:
    TStripItemDataObj() = default;
    // Copies leave the busy count behind: it belongs to the item it was counted on.
    TStripItemDataObj(const TStripItemDataObj& other) { Assign(other); }
    TStripItemDataObj& operator=(const TStripItemDataObj& other) {
        if (this != &other) Assign(other);
        return *this;
    }

    // Every field but BusyCount; the picture is shared until either side changes it.
    void Assign(const TStripItemDataObj& source);
    void ReleaseRender() { RenderBitmap = QImage(); }
    void SetDateTime(double value) { DateTime = value; }
    void SetOpacity(int value) { Opacity = qBound(0, value, 255); }
    // FullPath cleaned (the form SamePath compares), made once for each value FullPath takes.
    const QString& PathKey() const { return FPathKey.Key(FullPath); }

    bool IsParentLink = false;
    std::array<QString, 4> PreviewKeys; // thumbnail keys of up to four images inside a folder
    bool IsFolder = false;
    QString ThumbKey; // catalogue key; "!" for a folder whose previews were gathered
    QString FullPath; // a folder's path ends with '/'; for ".." the parent folder
    QString FileName; // the name the caption is built from
    QString Caption;
    bool InCatalogue = false;
    bool NoPicture = false; // the loader could make no thumbnail of the file
    int Counter = 0;
    int LoadState = lsNotLoaded;
    int BusyCount = 0;
    quint64 LoadTicket = 0;       // the dispatch whose result the item waits for; 0 none
    double DateTime = NoDateTime; // capture time (day count)
    // Where DateTime was read from; a time moved by a shift keeps it.
    TCaptureSource DateSource = TCaptureSource::None;
    qint64 FileSize = 0; // 0 not asked yet, -1 none
    int Opacity = 255;
    QString DrawnKey;    // key RenderBitmap was drawn from; "!" while the renderer works on it
    QImage RenderBitmap; // the thumbnail rendered at the cell size
    TStripShellFlags ShellFlags;

private:
    mutable TCleanPathCache FPathKey;
};

// Capture date: with datesNeeded, for an existing file the time line's choice (ChooseCaptureTime: its own
// capture time when useExif, else or when it has none its file date to the second); for any other path its
// shell date (as a file date); NoDateTime otherwise. With where it came from, and the time alone.
TCaptureTime GetItemCaptureTime(const QString& path, bool datesNeeded, bool useExif);
double GetItemDateTime(const QString& path, bool datesNeeded, bool useExif);
// The capture time a picture's own data holds (ReadCaptureTime: EXIF, XMP, IPTC); NoDateTime when none.
double GetExifCaptureDate(const QString& path);
// A file's own date: last-write time, else (skipModified aside) its birth time; NoDateTime for folders and
// missing paths.
double GetShellItemDate(const QString& path, bool skipModified);
bool HasShellDate(const QString& path);

// Flags of a path: defaults for folders and missing paths; for a file, file system plus its volume's
// removable and network flags.
TStripShellFlags GetShellFlags(const QString& path);
// Removable and network flags of the volume holding path (cached per mount point).
void GetVolumeFlags(const QString& path, bool& removable, bool& network);
bool IsLocalFileItem(const QString& path, const TStripShellFlags& flags);

// The catalogue key of an item's thumbnail: the content fingerprint of a local file, else the path
// fingerprint of the path followed by its capture time as "yymmddhhnnss" (read when dateTime is NoDateTime;
// no time: the path alone). Empty for an empty path or when no key can be made.
QString MakeThumbKey(const QString& path, const TStripShellFlags& flags, double dateTime);

// 64-bit size of a file; 0 for folders, missing paths and empty files.
qint64 GetShellFileSize(const QString& path);
