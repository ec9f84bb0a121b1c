#pragma once
// The fast road for giving a copy of a JPEG new capture dates: when its EXIF already holds
// "Exif.Image.DateTime" and "Exif.Photo.DateTimeOriginal" (and "Exif.Photo.DateTimeDigitized", where the file
// has one) as 19 characters and a NUL, the new dates can be written over those 20 bytes each and every other
// byte of the file stays as it is. Anything else (no EXIF, a tag missing or repeated, another length, a value
// inside the directory tables, capture dates in its XMP) is left to the metadata library.
#include <QByteArray>
#include <QString>
#include <QTime>
#include <QtGlobal>

// Offsets from the start of the file of the 20-byte date values; DateTimeDigitized is -1 when the file has
// none.
struct TExifDateSpots {
    qint64 DateTime = -1;
    qint64 DateTimeOriginal = -1;
    qint64 DateTimeDigitized = -1;
};

// Bytes of a JPEG's start that always hold its EXIF segment when the segment can be patched: the EXIF block
// of a JPEG is at most 64 KB and stands among the first segments.
constexpr qint64 ExifPatchHeadSize = 256 * 1024;

// data/size: the start of a JPEG file (the whole file or at least its segments up to the image data). True
// with the offsets when the dates can be patched in place.
bool FindJpegExifDateSpots(const char* data, qint64 size, TExifDateSpots& spots);

// Writes date (19 characters "yyyy:MM:dd HH:mm:ss") and its NUL over DateTime and DateTimeOriginal of head,
// the first bytes of the file, and moves DateTimeDigitized by shiftSeconds (a digitised date that is no date
// stays as it is). False, head unchanged, when the date is not 19 characters or a spot lies beyond head.
bool PatchExifDates(QByteArray& head, const TExifDateSpots& spots, const QByteArray& date,
                    qint64 shiftSeconds = 0);

// An EXIF date text ("yyyy:MM:dd HH:mm:ss") moved by whole seconds; empty when the text is no such date or
// the result leaves the years 1 to 9999.
QByteArray ShiftExifDateText(const QByteArray& text, qint64 seconds);
// An XMP date ("yyyy-MM-ddTHH:mm:ss" with optional fraction and zone; also with a blank and the EXIF
// separators) moved by whole seconds, keeping its form, fraction and zone. A date without a time of day is
// taken at timeOfDay (the capture's) and keeps its date-only form; a year or month alone, or a text that is
// no date, gives an empty result.
QString ShiftXmpDateText(const QString& text, qint64 seconds, const QTime& timeOfDay);
