#pragma once
// The fast road for giving a copy of a JPEG new capture dates: when its EXIF already holds
// "Exif.Image.DateTime" and "Exif.Photo.DateTimeOriginal" (and "Exif.Photo.DateTimeDigitized", where the file
// has one) as 19 characters and a NUL, the new dates can be written over those 20 bytes each and every other
// byte of the file stays as it is. Anything else (no EXIF, a tag missing or repeated, another length, a value
// inside the directory tables, capture dates in other directories, in further EXIF segments or in its XMP)
// is left to the metadata library. Beside it: the capture dates as an independent reader finds them in every
// EXIF block, to check a copy by, and the dates of the further EXIF segments the library does not write.
#include <QByteArray>
#include <QDate>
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

// Gives the dates of every EXIF segment of a JPEG after its first (which the metadata library writes) the
// same treatment: IFD0's DateTime and the EXIF directory's DateTimeOriginal take date, the other capture
// dates move by shiftSeconds. False, jpeg unchanged, when one of them cannot be written over in place,
// would leave the years 1 to 9999, or a segment cannot be walked whole.
bool PatchFurtherExifBlocks(QByteArray& jpeg, const QByteArray& date, qint64 shiftSeconds);
// Whether a JPEG holds capture dates in XMP the metadata library does not write: in a second main packet or
// in extended XMP.
bool JpegFurtherXmpHoldsDates(const char* data, qint64 size);

// Writes date (19 characters "yyyy:MM:dd HH:mm:ss") and its NUL over DateTime and DateTimeOriginal of head,
// the first bytes of the file, and moves DateTimeDigitized by shiftSeconds (a digitised date that is no date
// stays as it is). False, head unchanged, when the date is not 19 characters or a spot lies beyond head.
bool PatchExifDates(QByteArray& head, const TExifDateSpots& spots, const QByteArray& date,
                    qint64 shiftSeconds = 0);

// An EXIF date text ("yyyy:MM:dd HH:mm:ss") moved by whole seconds; empty when the text is no such date or
// the result leaves the years 1 to 9999 (then outOfRange, where given, is set).
QByteArray ShiftExifDateText(const QByteArray& text, qint64 seconds, bool* outOfRange = nullptr);
// The parts of an XMP date ("yyyy-MM-ddTHH:mm:ss" with optional fraction and zone; also with a blank and the
// EXIF separators), as written.
struct TXmpDateParts {
    QDate Date;
    QTime Time; // the wall time as written, its zone apart; invalid without a time of day
    bool HasTime = false;
    bool HasSeconds = false;
    QString DateSeparator, TimeSeparator, Fraction, Zone; // Fraction with its dot; Zone "Z", "+02:00"...
};
// False for a year or month alone and for any text that is no such date.
bool ParseXmpDate(const QString& text, TXmpDateParts& parts);
// An XMP date ("yyyy-MM-ddTHH:mm:ss" with optional fraction and zone; also with a blank and the EXIF
// separators) moved by whole seconds, keeping its form, fraction and zone. A date without a time of day is
// taken at timeOfDay (the capture's) and keeps its date-only form; a year or month alone, or a text that is
// no date, gives an empty result; so does a result outside the years 1 to 9999, which sets outOfRange.
QString ShiftXmpDateText(const QString& text, qint64 seconds, const QTime& timeOfDay,
                         bool* outOfRange = nullptr);
