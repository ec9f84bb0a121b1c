#pragma once
// Capture dates added to a file that holds none, every other byte of it kept. The two dates (IFD0's
// DateTime and an EXIF directory's DateTimeOriginal) go into the EXIF block FindExifPlace names, grown where
// it stands: a JPEG's first EXIF segment, a PNG's eXIf chunk (before or after its image data), a WebP's EXIF
// chunk, a TIFF at its end, each with its IFD0 written again after the block's end with the tags added, the
// one pointer to it changed and every other value left where it stands. A file without one gets one of its
// own where FindExifPlace says it goes: a JPEG an EXIF segment after its JFIF head, a PNG an eXIf chunk
// before its image data, a WebP an EXIF chunk (and the VP8X chunk that announces it). The copy is told as
// inserts and overwrites of the source's bytes, so it is written straight from the source and listed before
// it exists.
#include "platform/metadata/ByteSource.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <vector>

class TTiffReader;
struct TFileDateList;

// Bytes put into a copy before the source's byte At (an insert), or over the source's bytes from At on (an
// overwrite).
struct TFileEdit {
    quint64 At = 0;
    QByteArray Bytes;
};

struct TExifAddition {
    std::vector<TFileEdit> Inserts;    // by At, none empty
    std::vector<TFileEdit> Overwrites; // by At, none overlapping: lengths, pointers, flags, checksums
};

enum class TExifAddRefusal {
    None,
    Kind,       // the program cannot add dates to a file of this kind
    Unreadable, // the structure the dates would go into cannot be read whole
    NoRoom,     // the block would outgrow what its container can hold (a JPEG segment's 64 KB, 4 GB, a PNG
                // text profile, which cannot grow in place)
    Present,    // a tag to be added is there already (in a form the date readers do not take as a date)
};

// Plans the addition of date ("yyyy:MM:dd HH:mm:ss") as both dates to source, of the kind its content is
// (FileFormat). why, where given, says what refused.
TExifAddRefusal PlanExifAddition(const TByteSource& source, const QByteArray& date, TExifAddition& out,
                                 QByteArray* why = nullptr);

// What a TIFF block of a file gets appended at its end, and the pointers within the block changed to reach it
// (At counts from the block's start).
struct TTiffGrowth {
    QByteArray Bytes;
    std::vector<TFileEdit> Overwrites;
};
// Plans the growth of the TIFF block r reads, whose appended bytes start at block offset end (an empty
// reader: a block of only a header, to which IFD0 must be added). why, where given, says what refused.
using TTiffGrower =
    std::function<TExifAddRefusal(const TTiffReader& r, quint64 end, TTiffGrowth& out, QByteArray* why)>;
// Plans what grow adds to the EXIF of source where FindExifPlace finds it: a JPEG's EXIF segment grows (or
// one of its own is made from a block without IFD0, after its JFIF head, where it has none with the
// standard head), a PNG's eXIf chunk wherever it stands (or a new one before its image data; one whose
// EXIF is a text profile is refused), a WebP's EXIF chunk (or a new one, with the VP8X chunk that announces
// it), a TIFF block at its end; the lengths, sizes, checksums and an AFCP trailer's offsets that the growth
// changes are among the overwrites. Kind for a file of no kind it writes (JPEG, PNG, WebP, TIFF, RW2, ORF).
TExifAddRefusal PlanTiffGrowth(const TByteSource& source, const TTiffGrower& grow, TExifAddition& out,
                               QByteArray* why = nullptr);

// The AFCP trailers after the picture: their offsets count from the file's start, so bytes added (or taken
// out, moved below 0) at insertAt move them, in every trailer of a chain. Adds their overwrites to out, at
// the source's offsets; false when the file ends in a chain that cannot be read.
bool MoveAfcpTrailer(const TByteSource& source, quint64 insertAt, qint64 moved, std::vector<TFileEdit>& out);

// Pieces of a TIFF directory as a writer of one again needs them: an entry as it stands (12 bytes) by its
// tag, in the block's byte order.
struct TRawEntry {
    quint16 Tag = 0;
    QByteArray Bytes;
};
QByteArray MakeTiffEntry(quint16 tag, quint16 type, quint32 count, quint32 value, bool big);
// A directory's entries as the block holds them, and its pointer to the next; false when the table does not
// lie within the block.
bool ReadRawDirectory(const TTiffReader& r, quint64 at, std::vector<TRawEntry>& entries, quint32& next);
bool HasRawEntry(const std::vector<TRawEntry>& entries, quint16 tag);
// In tag order, as readers expect.
void InsertRawEntry(std::vector<TRawEntry>& entries, TRawEntry e);
// The table of a directory: its count, its entries and the pointer to the next.
QByteArray RawDirectoryTable(const std::vector<TRawEntry>& entries, quint32 next, bool big);

// A copy told as a source with an addition made: read as the copy will be, before it is written.
class TSplicedSource : public TByteSource {
public:
    // A run of the copy: Size bytes of the source from At, or bytes of its own (Own) put in before the
    // source's byte At or over the source's bytes from At.
    struct TPiece {
        quint64 At = 0, Size = 0;
        QByteArray Own;
        bool Inserted = false;
        bool Ours() const { return !Own.isEmpty(); }
    };
    TSplicedSource(const TByteSource& source, const TExifAddition& addition);
    quint64 Size() const override { return N; }
    bool Read(quint64 at, quint64 n, unsigned char* out) const override;
    // The copy's runs in order, to be written one after the other.
    const std::vector<TPiece>& Pieces() const { return Runs; }
    // Whether n bytes from at of the copy lie within the bytes the addition brought in.
    bool Added(quint64 at, quint64 n) const;

private:
    const TByteSource& Source;
    std::vector<TPiece> Runs;
    std::vector<quint64> Starts; // where each run starts in the copy
    quint64 N = 0;
};

// Whether the copy's date list, listed over the spliced source, is the source's with exactly the two new
// dates besides (one, where IFD0 kept its DateTime), both in the bytes the addition brought in. why says
// what differs.
bool AddedDatesAsPlanned(const TFileDateList& source, const TFileDateList& copy,
                         const TSplicedSource& spliced, const QByteArray& date, QByteArray& why);
