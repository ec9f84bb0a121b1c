#pragma once
// Every date a file holds where a corrected copy must move it, found by our own readers of each container
// (JPEG segments, TIFF structures with their EXIF, XMP and IPTC, the RAW containers, PNG and WebP chunks,
// the items of HEIF pictures), each with the bytes it stands on; and the plan that writes new values over
// exactly those bytes, same length, same form, with the checksums and digests those writes call for. A copy
// made by the plan is its source with the dates moved and nothing else changed; listing the copy again proves
// it.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <vector>

class TByteSource;

enum class TDateBlockKind { Exif, Xmp, Iptc, Ciff };
enum class TDateKind { Original, Digitized, Modify };
enum class TDateForm {
    ExifText,    // "yyyy:MM:dd HH:mm:ss", maybe followed by more, in a value of fixed length
    XmpText,     // ISO 8601 as XMP writes it: date only, with time, fraction, zone; year or month alone
    IptcDate,    // "CCYYMMDD"
    IptcTime,    // "HHMMSS", maybe with a fraction ".054" and a zone "+HHMM"
    CiffSeconds, // seconds since 1970 as wall time, 4 bytes
};

// A run of bytes of the file; a value split between two segments has two.
struct TFileSpan {
    quint64 At = 0, Size = 0;
};

struct TFileDate {
    TDateBlockKind Block = TDateBlockKind::Exif;
    int BlockIndex = 0;   // which block of its kind, in the order the file holds them
    QByteArray Container; // the part of the file it stands in: "JPEG APP1", "RAF JPEG APP1", "CR3 CMT2", ...
    // Where in its block: "IFD0/EXIF 9003" (directory and tag), "exif:DateTimeOriginal" (property and how
    // it is written), "2:55" (record and dataset), "180E" (CIFF record).
    QByteArray Place;
    TDateKind Kind = TDateKind::Original;
    TDateForm Form = TDateForm::ExifText;
    QByteArray Text; // the value as stored (an EXIF text up to its NUL; if not Verbatim, its first 64 bytes)
    // Its bytes are its value as readers take it, and no longer than a date: not so for an XMP value with a
    // character reference or markup in it, or one of more text than any date. Such a value cannot take a new
    // one in place.
    bool Verbatim = true;
    // Where its bytes stand; empty when they cannot be written over alone (they share bytes with something
    // else, or the value is not whole).
    std::vector<TFileSpan> Spans;
    quint64 Length = 0;  // bytes of the value (for EXIF the whole count, NUL included)
    quint64 BlockAt = 0; // where the value starts in its block (XMP: in its packet)
    // IFD0's DateTime and the original date of the main EXIF directory: what the time line reads, and what
    // takes the new time. Every other date moves by the shift (XMP and IPTC modify dates take the new time
    // too).
    bool TakesNewTime = false;
    bool Writable() const { return !Spans.empty(); }
};

// A checksum or digest that must be made again once the dates are written: the bytes it covers (in the
// order it reads them) and where it stands.
struct TDateFixup {
    enum class TKind { Crc32, Md5, Md5Hex } Kind = TKind::Crc32;
    std::vector<TFileSpan> Covers;
    std::vector<quint64> At;       // each place it is written (4 bytes big-endian, 16 bytes, 32 hex digits)
    std::vector<TFileSpan> Pieces; // one more place, cut in pieces by a segment border
};

// The padding before an XMP packet's "<?xpacket end=", which its values may grow into: a value that
// grows pushes the bytes after it, up to the padding, to the right, and the packet keeps its length.
struct TXmpRoom {
    int BlockIndex = 0;
    quint64 From = 0;             // in the packet: where its first date's value starts
    QByteArray Tail;              // the packet's bytes from From to the padding's end
    quint64 Padding = 0;          // blanks
    std::vector<TFileSpan> Spans; // where From up to the padding's end stands in the file
};

struct TFileDateList {
    QString Format; // the program's name for the kind found: "JPEG", "TIFF", "RAF", "CR3", "PNG", "WEBP",
                    // "HEIC", ...
    std::vector<TFileDate> Dates;
    std::vector<TDateFixup> Fixups;
    std::vector<TXmpRoom> XmpRooms; // of the XMP packets that hold dates and padding
    // All of the file that can hold dates was read: no block cut short, no directory left out.
    bool Complete = true;
    bool TooMany = false; // a block held more dates than any camera writes: none of them is listed
    // Dates stand where they cannot be written in place (a compressed chunk, a text profile).
    bool DatesOutOfReach = false;
    // Whether the file is of a kind whose dates the readers know at all.
    bool Known() const { return !Format.isEmpty(); }
    bool HoldsCaptureDate() const;
};

// The capture dates a file may state, in the order a file's capture time takes them: the first that gives a
// time is the file's capture time (a date-only XMP capture date takes the IPTC time of the same day).
enum class TCaptureDate {
    ExifOriginal,  // EXIF DateTimeOriginal, of any EXIF block (a CRW's CIFF capture time among them)
    XmpOriginal,   // XMP exif:DateTimeOriginal
    XmpCreated,    // XMP photoshop:DateCreated
    IptcCreated,   // IPTC DateCreated, with the TimeCreated beside it
    ExifDigitized, // EXIF DateTimeDigitized
    XmpCreate,     // XMP xmp:CreateDate
    ExifModify,    // IFD0's DateTime
};
inline constexpr TCaptureDate CaptureDateOrder[] = {
    TCaptureDate::ExifOriginal,  TCaptureDate::XmpOriginal, TCaptureDate::XmpCreated, TCaptureDate::IptcCreated,
    TCaptureDate::ExifDigitized, TCaptureDate::XmpCreate,   TCaptureDate::ExifModify};
// Which capture date a listed date is; false for a date that is none (a modify date but IFD0's, an IPTC time,
// which goes with its date).
bool CaptureDateOf(const TFileDate& d, TCaptureDate& which);
// The keys the metadata library gives each under, in the order they count ("Exif.Photo.DateTimeOriginal",
// then a NEF's "Exif.Image.DateTimeOriginal"); for IPTC its DateCreated, with "Iptc.Application2.TimeCreated".
std::vector<const char*> CaptureDateKeys(TCaptureDate which);

// Lists every date of the file in source. Bounded by the source's size: no claim of the file sizes an
// allocation or a loop without a cap.
TFileDateList ListFileDates(const TByteSource& source);

struct TDateWrite {
    quint64 At = 0;
    QByteArray Bytes;
};
// Why the dates of a file cannot be moved in place.
enum class TDatePlanRefusal {
    None,
    NotWritable, // a date stands where it cannot be written alone, or cannot take the new date in its form
    OutOfRange,  // a moved date would leave the years the form holds
    SharedValue, // two dates that move apart share one value
    OutOfReach,  // dates stand where they cannot be written in place (a compressed chunk, a broken part)
    Unreadable,  // the list is not complete, or a block held too many dates
};
struct TDatePlan {
    std::vector<TDateWrite> Writes;
    std::vector<TDateFixup> Fixups;
    std::vector<QByteArray> Expected; // each date's text as it must read in the copy, in the list's order
    TDatePlanRefusal Refusal = TDatePlanRefusal::None;
    QByteArray Why; // which date refused, for the log
};
// The new values of a list's dates: those that take the new time get newDate ("yyyy:MM:dd HH:mm:ss"),
// the others move by shiftSeconds; each keeps its form and length. captured is the capture time's time of
// day, which a date without a time takes before it moves.
TDatePlan PlanDateWrites(const TFileDateList& list, const QByteArray& newDate, qint64 shiftSeconds,
                         const QTime& captured);
// A plan's fixups in the order they are made: digests first, then the checksums that may cover them (a PNG
// chunk's CRC over an XMP GUID). Each pass is worked out from the file as the passes before left it.
std::vector<std::vector<TDateFixup>> FixupPasses(const std::vector<TDateFixup>& fixups);
// The new bytes of each fixup of a plan, worked out from the file with the plan's writes in place. False
// when the covered bytes cannot be read.
bool PlanFixupWrites(const TByteSource& written, const std::vector<TDateFixup>& fixups,
                     std::vector<TDateWrite>& out);
// Whether a copy's list holds what the plan meant: the same dates at the same places, each reading its
// expected text. why, where given, names the first that does not.
bool CopyDatesAsPlanned(const TFileDateList& source, const TDatePlan& plan, const TFileDateList& copy,
                        QByteArray* why = nullptr);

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
// False for a year or month alone, for the EXIF separators with a "T", and for any text that is no such date.
bool ParseXmpDate(const QString& text, TXmpDateParts& parts);
// An XMP date ("yyyy-MM-ddTHH:mm:ss" with optional fraction and zone; also with a blank and the EXIF
// separators) moved by whole seconds, keeping its form, fraction and zone. A date without a time of day is
// taken at timeOfDay (the capture's) and keeps its date-only form; a year or month alone, or a text that is
// no date, gives an empty result; so does a result outside the years 1 to 9999, which sets outOfRange.
QString ShiftXmpDateText(const QString& text, qint64 seconds, const QTime& timeOfDay,
                         bool* outOfRange = nullptr);
