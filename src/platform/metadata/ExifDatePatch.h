#pragma once
// Where a JPEG's two capture dates stand, read straight from its first bytes: when its EXIF holds
// "Exif.Image.DateTime" and "Exif.Photo.DateTimeOriginal" (and "Exif.Photo.DateTimeDigitized", where the file
// has one) once each, as 19 characters and a NUL, the time line's quick reader takes them from there without
// parsing anything else (any other form is read by the metadata library). Beside it: the EXIF capture dates
// of a file's blocks as the tests look at them, and new dates written over the spots in memory. Corrected
// copies take none of this: their dates are planned by the file date list (FileDates.h).
#include "platform/metadata/FileDates.h"

#include <QByteArray>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <vector>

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

// One capture date of a file's EXIF: the DateTime (0x0132), DateTimeOriginal (0x9003) or
// DateTimeDigitized (0x9004) of one of its directories (IFD0 and its chain, the EXIF directories, the
// sub-IFDs of RAW files).
struct TExifDate {
    int Block = 0; // which EXIF block: a JPEG's EXIF segments in order; 0 in a TIFF-based file
    // Which directory of its block, by where the walk finds it, so the same one in a copy whose tables moved:
    // "IFD0", "IFD1", "IFD0/EXIF", "IFD0/SubIFD1", "IFD0/SubIFD1/EXIF".
    QByteArray Directory;
    quint16 Tag = 0;
    bool TakesNewTime = false; // IFD0's DateTime or its EXIF directory's DateTimeOriginal
    QByteArray Text;           // the value up to its NUL
    qint64 At = -1; // offset in the file of its 20 bytes where they can be written over alone, else -1
};
// Every capture date the EXIF blocks of a JPEG (all its EXIF segments) or a TIFF-based file hold, as far as
// their directories can be walked. False when data is neither, or not all of it could be walked (dates
// beyond a damaged directory are not listed), or a block holds more capture dates than any camera writes
// (64): none of that block's are listed, and tooMany, where given, is set.
bool ListExifDates(const char* data, qint64 size, std::vector<TExifDate>& dates, bool* tooMany = nullptr);

// Writes date (19 characters "yyyy:MM:dd HH:mm:ss") and its NUL over DateTime and DateTimeOriginal of head,
// the first bytes of the file, and moves DateTimeDigitized by shiftSeconds (a digitised date that is no date
// stays as it is). False, head unchanged, when the date is not 19 characters or a spot lies beyond head.
bool PatchExifDates(QByteArray& head, const TExifDateSpots& spots, const QByteArray& date,
                    qint64 shiftSeconds = 0);
