#pragma once
// The fast road for giving a copy of a JPEG new capture dates: when its EXIF already holds both
// "Exif.Image.DateTime" and "Exif.Photo.DateTimeOriginal" as 19 characters and a NUL, the new dates can be
// written over those 20 bytes each and every other byte of the file stays as it is. Anything else (no EXIF,
// a tag missing or repeated, another length, a value inside the directory tables) is left to the metadata
// library.
#include <QByteArray>
#include <QtGlobal>

// Offsets from the start of the file of the two 20-byte date values.
struct TExifDateSpots {
    qint64 DateTime = -1;
    qint64 DateTimeOriginal = -1;
};

// Bytes of a JPEG's start that always hold its EXIF segment when the segment can be patched: the EXIF block
// of a JPEG is at most 64 KB and stands among the first segments.
constexpr qint64 ExifPatchHeadSize = 256 * 1024;

// data/size: the start of a JPEG file (the whole file or at least its segments up to and including the first
// EXIF segment). True with both offsets when the dates can be patched in place.
bool FindJpegExifDateSpots(const char* data, qint64 size, TExifDateSpots& spots);

// Writes date (19 characters "yyyy:MM:dd HH:mm:ss") and its NUL at both spots of head, the first bytes of
// the file. False, head unchanged, when the date is not 19 characters or a spot lies beyond head.
bool PatchExifDates(QByteArray& head, const TExifDateSpots& spots, const QByteArray& date);
