#pragma once
// An independent judge of corrected copies. exiftool reads a source and its copy; the two may differ only in
// the capture dates, each moved by the shift in its own form (the modify dates set to the new time), and in
// what every copy changes: the file system's facts, exiftool's derived tags and a current IPTC digest.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace ovtest {

// What exiftool reads of a file (every tag, repeated ones too): "Group:Tag" with its values in the order
// the reader met them.
struct TTagListing {
    QStringList Keys;
    QHash<QString, QStringList> Values;
    QString Error; // set when the reader could not be run
    // A JPEG's extended XMP as the file holds it: the MD5 (upper-case hex) of the packet its parts make
    // up (those of the packet the main one names, where they make it whole), and the GUID each of those
    // parts names. Empty without extended XMP.
    QString ExtendedXmpDigest;
    QStringList ExtendedXmpGuids;
    int XmpPadding = 0; // the most blanks before an XMP packet's end, which its values may grow into
};
TTagListing ReadAllTags(const QString& file);

// The tags whose values differ between two listings of a photo, beside those allowed to: one line each,
// "Group:Tag: before -> after", sorted.
QStringList TagDepartures(const TTagListing& before, const TTagListing& after,
                          const std::function<bool(const QString& key)>& allowed);

// The capture time the file's own dates give, as wall time without a zone: EXIF DateTimeOriginal (of any
// EXIF block), else XMP exif:DateTimeOriginal, photoshop:DateCreated (a date alone takes the IPTC time of
// the same day), else IPTC DateCreated with TimeCreated (a date alone is that day at 00:00:00), else EXIF
// CreateDate, XMP xmp:CreateDate, else IFD0 ModifyDate. Invalid when the file holds none.
QDateTime HeldCaptureTime(const TTagListing& tags);

// Whether the file holds any date that a copy moves or sets; without xmpModifyDates, XMP tiff:DateTime and
// xmp:ModifyDate do not count.
bool HoldsCopyDates(const TTagListing& tags, bool xmpModifyDates = true);

// The dates that cannot take their new value in their own form (a time given to the minute that a shift
// with seconds moves, where its packet has no padding to take the seconds; a year past 9999): a copy of
// such a file must be refused. One line each.
QStringList DatesThatCannotMove(const TTagListing& source, qint64 shiftSeconds, const QDateTime& newTime);

// How the copy departs from its source moved by shiftSeconds with newTime as the new capture time (wall
// time, whole seconds): one line a difference, naming the tag, the source's value, the copy's and the one
// expected. Empty when the copy is faithful. A source that holds no capture date (modify dates apart) gains
// EXIF DateTimeOriginal and IFD0 ModifyDate at the new time, and must; without addsDates it gains none, its
// IFD0 ModifyDate taking the new time where it stands. The extended XMP's GUID may change, but only to the
// MD5 of the copy's extended packet, named by every part.
QStringList JudgeCopy(const TTagListing& source, const TTagListing& copy, qint64 shiftSeconds,
                      const QDateTime& newTime, bool addsDates = true);

// Where the copy of a source that held no capture date got its EXIF dates added: the copy with the added
// bytes cut out (a JPEG's new EXIF segment, a PNG's new eXIf chunk before its image data, a WebP's EXIF and
// VP8X chunks, or the directories grown after an EXIF block's end, where it stands, or a TIFF's end) must be
// the source byte for byte (a PNG keeps its one eXIf chunk, or gets one where it had none), bar the fields
// the addition changes, each checked for its own value: lengths and sizes grown by the bytes added, an
// AFCP trailer's offsets moved by them, the one pointer to IFD0, the VP8X flag, a grown chunk's CRC. One
// line a difference; empty when every other byte is kept.
QStringList JudgeAddedBytes(const QByteArray& source, const QByteArray& copy);

// How a turned PNG departs from its source beyond what a turn changes: the same chunks in the same order (a
// run of image data chunks counted as one), each byte for byte but IHDR (its sides swapped by a quarter turn,
// written non-interlaced), the image data (new), an eXIf chunk (of the same length: its orientation, pixel
// sides and resolutions are written over) and, on a quarter turn, pHYs and sCAL with their two values
// swapped where they differ; every chunk's CRC holds. One line a difference; empty when every other byte is
// kept.
QStringList JudgeTurnedPng(const QByteArray& source, const QByteArray& turned, bool quarterTurn);

// Whether a tag is one of a pair that tells what the pixels measure across and down: XResolution and
// YResolution of JFIF and of the EXIF directories, a PNG's pHYs (PixelsPerUnitX, Y) and sCAL
// (SubjectPixelWidth, Height), a BMP's PixelsPerMeterX and Y.
bool IsResolutionTag(const QString& key);

// How those pairs of a turned photo depart from the photo before: a quarter turn swaps each pair that tells
// of the turned picture (all but the resolutions of a JPEG's or PNG's thumbnail, IFD1 and after; every page
// of a TIFF is turned), each tag taking the other's values; anything else keeps them. One line a difference.
QStringList ResolutionDepartures(const TTagListing& before, const TTagListing& after, bool quarterTurn);

// The tags of a turned photo that depart from those before: the resolutions as ResolutionDepartures judges
// them, every other tag as TagDepartures does, beside those allowed to.
QStringList TurnDepartures(const TTagListing& before, const TTagListing& after, bool quarterTurn,
                           const std::function<bool(const QString& key)>& allowed);

} // namespace ovtest
