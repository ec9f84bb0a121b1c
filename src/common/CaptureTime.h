#pragma once
// When a file was taken, as the time line, the information panel and the save take it: the first capture
// date the file states in the order of the date module (CaptureDateOrder: the EXIF original date, the XMP
// and IPTC capture dates, the EXIF digitized date and xmp:CreateDate, IFD0's date), then a video's
// container, and last the file date. Every time is a wall time as the camera's clock showed it: a zone
// written with an XMP or IPTC time is dropped, as EXIF times have none. Safe on any thread.
#include "common/DayCounts.h"

#include <QDateTime>
#include <QString>

#include <cstddef>

class TQlioHelper;
struct TFileDateList;
struct TVideoFacts;

enum class TCaptureSource {
    None,          // no time at all (a path that is no file, a file date outside 1980..2107)
    ExifOriginal,  // "Exif.Photo.DateTimeOriginal"
    ExifImage,     // "Exif.Image.DateTime"
    ExifDigitized, // "Exif.Photo.DateTimeDigitized"
    Xmp,
    Iptc,
    Video, // the local wall time its container's dates give
    FileDate,
};

inline bool IsExifCaptureSource(TCaptureSource source) {
    return source == TCaptureSource::ExifOriginal || source == TCaptureSource::ExifImage ||
           source == TCaptureSource::ExifDigitized;
}
// Where a source's dates begin in the order of capture dates (CaptureDateOrder); its end for a video's time,
// the file date and none.
std::size_t CaptureOrderIndex(TCaptureSource source);

struct TCaptureTime {
    double Time = NoDateTime; // day count, local wall time; NoDateTime with None
    TCaptureSource Source = TCaptureSource::None;
};

// Whether a date list holds a readable EXIF capture date that comes before where a capture time came from
// in the order: one the reading that gave that time missed.
bool HoldsExifCaptureDateBefore(const TFileDateList& list, TCaptureSource taken);

// The capture time an open metadata set holds, by the one order (a date without a time is that day at
// 00:00:00). None when it holds none.
TCaptureTime MetadataCaptureTime(const TQlioHelper& meta);
// The capture time a picture's own data holds: a camera JPEG's EXIF dates read straight from its first bytes
// where they stand there, else MetadataCaptureTime of its metadata, else (a file the library cannot read,
// such as a CR3, or one whose dates it cannot find, such as those of an XMP packet it cannot parse) the
// dates our own date readers find in it, in the same order; where the library's date stands after the EXIF
// original date, the readers' too, and the earlier of the two in the order counts (the library reads one EXIF
// segment of a JPEG, and no CIFF heap in one). None when it holds none or cannot be read.
TCaptureTime ReadCaptureTime(const QString& path);
// The same for a caller that holds the file's metadata already: opened as LoadFromFile(path) left it (not
// loaded where the library refused the file), read instead of loading the file into the library again.
TCaptureTime ReadCaptureTime(const QString& path, const TQlioHelper& opened);
// A file's time on the time line: with useExif its own capture time (a video's from its container, taken from
// probed when the caller has asked the video tool already), else, or when it has none, its file date. None
// for a path that is no file.
TCaptureTime ChooseCaptureTime(const QString& path, bool useExif = true, const TVideoFacts* probed = nullptr);
// With useExif, a picture's own capture time read with the metadata the caller opened (ReadCaptureTime with
// opened).
TCaptureTime ChooseCaptureTime(const QString& path, const TQlioHelper& opened);
// A file's last write in local time to the second (sub-seconds dropped, as `stat` shows them); NoDateTime
// outside 1980..2107.
double FileDateToDays(const QDateTime& fileTime);
