#pragma once
// The readers of each container the file date list is made of; each adds what it finds to the list. Every
// offset given is one of the file, so the spans of the dates found are where they stand in it.
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"

#include <vector>

// A source made of pieces of another, read as one: IPTC spread over several segments, for one. Offsets
// of the pieces are the parent's.
class TPiecedSource : public TByteSource {
public:
    TPiecedSource(const TByteSource& parent, std::vector<TFileSpan> pieces);
    quint64 Size() const override { return N; }
    bool Read(quint64 at, quint64 n, unsigned char* out) const override;
    // Where n bytes from at stand in the parent; empty when they lie outside.
    std::vector<TFileSpan> Map(quint64 at, quint64 n) const;
    const TByteSource& File() const { return Parent; }

private:
    const TByteSource& Parent;
    std::vector<TFileSpan> Pieces;
    quint64 N = 0;
};

// What a TIFF block is to its file: the main one (IFD0's DateTime and its EXIF directory's original date
// take the new time), one whose first directory is an EXIF directory (a CR3's CMT2), or a further one.
enum class TTiffRole { Main, ExifFirst, Further };

struct TDateListBuilder {
    TFileDateList& List;
    int Blocks[4] = {0, 0, 0, 0}; // blocks of each kind so far
    int Depth = 0;                // containers within containers: a preview JPEG in a RAW, no deeper
    int NextBlock(TDateBlockKind kind) { return Blocks[int(kind)]++; }
    void Add(TFileDate d);
};

// Each reads size bytes from base of the source (the file).
void ReadTiffDates(const TByteSource& s, quint64 base, quint64 size, const QByteArray& container,
                   TTiffRole role, bool rawMagic, TDateListBuilder& b);
void ReadJpegDates(const TByteSource& s, quint64 base, quint64 size, const QByteArray& container, bool main,
                   TDateListBuilder& b);
// An XMP packet (extended XMP put together from its parts too).
void ReadXmpDates(const TPiecedSource& s, const QByteArray& container, TDateListBuilder& b);
// IPTC records (a stream of datasets) in a source of pieces of the file.
void ReadIptcDates(const TPiecedSource& s, const QByteArray& container, TDateListBuilder& b);
// A Photoshop block of image resources (in JPEG APP13 segments, or TIFF tag 34377): its IPTC and the
// digest that describes it: the IPTC given as described (a TIFF's IPTC entry) where it is that one's MD5,
// else its own first IPTC resource.
void ReadPhotoshopDates(const TPiecedSource& s, const QByteArray& container, TDateListBuilder& b,
                        const std::vector<TFileSpan>& described = {});
void ReadPngDates(const TByteSource& s, TDateListBuilder& b);
// The bytes of a PNG text profile ("\nexif\n   1234\n" then hex digits). A text whose digits are not all
// hex is no profile any reader decodes (valid, where given, tells).
QByteArray PngProfileBytes(const QByteArray& text, bool* valid = nullptr);
void ReadRafDates(const TByteSource& s, TDateListBuilder& b);
void ReadMrwDates(const TByteSource& s, TDateListBuilder& b);
void ReadCrwDates(const TByteSource& s, TDateListBuilder& b);
// A CIFF block (a CRW file, a JPEG's APP0 "HEAPJPGM" body) of size bytes at base: its header, then its heap.
// A capture time that does not take the new time moves by the shift.
void ReadCiffDates(const TByteSource& s, quint64 base, quint64 size, const QByteArray& container,
                   bool takesNewTime, TDateListBuilder& b);
void ReadCr3Dates(const TByteSource& s, TDateListBuilder& b);
void ReadWebpDates(const TByteSource& s, TDateListBuilder& b);
// A HEIF picture of the kind BmffPictureKind names ("HEIC", "AVIF", ...).
void ReadBmffDates(const TByteSource& s, const QByteArray& kind, TDateListBuilder& b);

// A big-endian number of 4 bytes, and a little-endian one; 0 where it cannot be read.
quint32 ReadBe32(const TByteSource& s, quint64 at);
quint32 ReadLe32(const TByteSource& s, quint64 at);
