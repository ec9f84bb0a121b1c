#pragma once
// What kind a file is, and where it keeps its EXIF: the one answer the date list and every writer of EXIF
// (a copy's dates, a turn's orientation, a GPS position) take, so that each writes into the block the
// readers read, where it stands, and none writes a second one beside it.
#include "platform/metadata/ByteSource.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct TJpegSegment;

// The kind of the file by its content, whatever its name says: "JPEG", "PNG", "WEBP", "TIFF" (also CR2,
// NEF, DNG and the other RAW kinds built as a TIFF), "RW2", "ORF", "RAF", "MRW", "CRW", "CR3", "HEIC", "HEIF"
// or "AVIF". Empty for any other (GIF, BMP, PSD, JPEG 2000, videos, a TIFF header naming no TIFF).
QString FileFormat(const TByteSource& source);

enum class TExifHolder {
    None,        // the file holds no EXIF block
    JpegSegment, // an APP1 segment whose body is an EXIF head ("Exif\0\0") and the block
    PngChunk,    // an eXIf chunk, before or after the image data: the block is its data
    PngText,     // a hex text profile ("Raw profile type exif" or "... APP1" in a tEXt or zTXt chunk) that
                 // decodes: readers read it, but no writer can write into it in place
    WebpChunk,   // an EXIF chunk: the block is its data, after an "Exif\0\0" head where it has one
    Tiff,        // the file itself is the block (TIFF, RW2, ORF)
};

struct TExifPlace {
    QString Format; // FileFormat of the file
    TExifHolder In = TExifHolder::None;
    // The TIFF block, from its byte order mark to the end of its holder's data (0 and 0 for PngText). Its
    // header is not checked here: a writer that reads it finds out.
    quint64 Base = 0, Size = 0;
    // Where its segment (the marker) or chunk (the length) starts. The data of a PNG chunk ends at Base +
    // Size, its CRC after it.
    quint64 HolderAt = 0;
    // A JPEG segment's head is "Exif\0\0". Else it is a variant other readers take ("exif\0\0",
    // "Exif\0\xff"), which the metadata library does not read; such a segment is the block only where none
    // has the standard head.
    bool StandardHead = true;
    // EXIF blocks the file holds beside this one (a JPEG's further EXIF segments, a PNG's or WebP's further
    // chunks), which readers take as further blocks.
    int Further = 0;
    // A JPEG's multi-picture index stands before the block: its offsets count from where it stands, so bytes
    // added to the block would leave them short.
    bool AfterPictureIndex = false;
    // Where a block of its own goes in a file that holds none: in a JPEG after its start and the JFIF and
    // JFXX segments that stand first (given for every JPEG: one whose block has a variant head may get one
    // beside it), in a PNG before its first IDAT chunk, in a WebP before its XMP chunk (else at the end of
    // its RIFF data). 0 where a PNG or WebP holds one.
    quint64 NewAt = 0;
    // The holder's structure was walked whole: a JPEG's segments up to its picture, a PNG's chunks up to IEND
    // (and those after it), a WebP's chunks filling its RIFF size, which is the file's.
    bool Whole = false;
};

enum class TExifFind {
    Found,      // place names the block (a PngText among them)
    None,       // the file holds none: place.NewAt says where one goes
    Unreadable, // where the block stands, or that there is none, cannot be told: the structure is cut short
    Kind, // a kind whose EXIF none of the writers here places (RAF, MRW, CRW, CR3, HEIF...), or no known one
};
// What each kind gives:
// - JPEG: the first APP1 segment with the standard head among those before the picture (bytes between
//   segments passed over as decoders do), else the first with a variant head; None where it has neither.
//   Unreadable where its segments cannot be walked up to the picture and none with the standard head
//   stood before the fault.
// - PNG: its first eXIf chunk, before or after the image data; without one, a text profile that decodes
//   (PngText); else None, NewAt before the first IDAT. Unreadable where no eXIf was met before a chunk cut
//   short, or no IDAT stands before the chunks end.
// - WebP: its first EXIF chunk; else None. Unreadable where no EXIF chunk was met before a chunk cut short.
// - TIFF, RW2, ORF: the file, always Found.
// Every offset lies within the source; nothing is read whole but a text profile's chunk (at most 16 MB).
TExifFind FindExifPlace(const TByteSource& source, TExifPlace& place);

// What a PNG text chunk (type "tEXt" or "zTXt", data its bytes) holds as a text profile of EXIF ("Raw profile
// type exif" or "... APP1"): the bytes its digits give (a zTXt inflated to at most 16 MB), valid where they
// are all digits; empty for any other chunk.
QByteArray PngExifProfileBytes(const QByteArray& type, const QByteArray& data, bool* valid = nullptr);

// The CRC of the eXIf chunk that holds the block made again after bytes of the block were written over in
// file; nothing for other holders.
void FixPngChecksum(QByteArray& file, const TExifPlace& place);

// The JPEG rule of FindExifPlace for a walk of a JPEG's segments that reads them for more than its EXIF
// (the date list's): it is shown each segment in order and tells which is the file's EXIF block.
class TJpegExifPick {
public:
    // Whether seg (an APP1 segment of source) has an EXIF head; standard, where given, tells which head.
    static bool IsExifSegment(const TByteSource& source, const TJpegSegment& seg, bool* standard = nullptr);
    // Whether seg is an APP1 segment headed "Exif" and a NUL (in any case, after up to four bytes of
    // garbage): other readers read its EXIF, whether or not it is one IsExifSegment takes. headAt, where
    // given, is where "Exif" stands in its body.
    static bool LooksLikeExif(const TByteSource& source, const TJpegSegment& seg, quint64* headAt = nullptr);
    void See(const TByteSource& source, const TJpegSegment& seg);
    bool Found() const { return Have; }
    // The chosen segment: where it starts, its body, and what else FindExifPlace tells of it.
    quint64 At = 0, BodyAt = 0, BodySize = 0;
    bool StandardHead = false;
    int Further = 0;
    bool AfterPictureIndex = false;

private:
    bool Have = false;
    bool PictureIndex = false; // an MPF index met so far
};
