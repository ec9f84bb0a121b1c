#pragma once
// A bounded walk over the directories of a TIFF block: a TIFF-based file (TIFF, DNG and most camera RAW) or
// the EXIF block of a JPEG. It visits IFD0 and the chain after it, the EXIF, GPS and Interop directories and
// the sub-IFDs where RAW files keep their full-size pictures. Every count and offset is checked against the
// block's size, no directory is read twice and their number is capped, so a damaged file costs no more than
// a sound one.
#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <vector>

struct TByteRange {
    quint64 Begin = 0, End = 0;
    bool Overlaps(const TByteRange& o) const { return Begin < o.End && o.Begin < End; }
    bool operator==(const TByteRange& o) const { return Begin == o.Begin && End == o.End; }
};

class TByteSource;

// The low bytes of value, most significant first where big: how the writers put a block's numbers.
inline QByteArray NumberBytes(quint64 value, int bytes, bool big) {
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((value >> (8 * (big ? bytes - 1 - i : i))) & 0xFF);
    return b;
}

class TTiffReader {
public:
    TTiffReader(const unsigned char* p, quint64 n, bool big) : P(p), N(n), Big(big) {}
    // A TIFF block of n bytes at base of a source, read where asked.
    TTiffReader(const TByteSource& s, quint64 base, quint64 n, bool big)
        : S(&s), Base(base), N(n), Big(big) {}
    // A reader of a TIFF header's byte order ("II" or "MM"); false when data holds none.
    static bool ForBlock(const unsigned char* data, quint64 size, bool& big);
    // The same for a block of a source; besides 42, the magics camera makers gave their own TIFF files
    // (0x55 and "RO", "RS", "OR") where raw is asked.
    static bool ForSource(const TByteSource& s, quint64 base, quint64 size, bool& big, bool raw = false);
    // Every caller bounds its offsets by Size(); one that does not reads 0 rather than past the block (and
    // stops a build with assertions, as the fuzz build is).
    quint16 U16(quint64 at) const {
        unsigned char b[2];
        Get(at, 2, b);
        return Big ? quint16(b[0] << 8 | b[1]) : quint16(b[1] << 8 | b[0]);
    }
    quint32 U32(quint64 at) const {
        unsigned char b[4];
        Get(at, 4, b);
        return Big ? quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]
                   : quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0];
    }
    // n bytes of the block from at; false when they lie outside it or cannot be read.
    bool Bytes(quint64 at, quint64 n, unsigned char* out) const;
    quint64 Size() const { return N; }
    // Where the block starts in its source; 0 for one in memory.
    quint64 Start() const { return Base; }
    bool BigEndian() const { return Big; }
    const unsigned char* Data() const { return P; } // null for a block of a source

private:
    bool Fits(quint64 at, quint64 bytes) const {
        const bool fits = at <= N && bytes <= N - at;
        Q_ASSERT_X(fits, "TTiffReader", "read outside the block");
        return fits;
    }
    // Zeros outside the block, or where a source fails to read.
    void Get(quint64 at, quint64 n, unsigned char* out) const;

    const unsigned char* P = nullptr;
    const TByteSource* S = nullptr;
    quint64 Base = 0;
    quint64 N;
    bool Big;
};

namespace TiffTag {
constexpr quint16 StripOffsets = 0x0111;
constexpr quint16 StripByteCounts = 0x0117;
constexpr quint16 DateTime = 0x0132;
constexpr quint16 SubIfds = 0x014A;
constexpr quint16 TileOffsets = 0x0144;
constexpr quint16 TileByteCounts = 0x0145;
constexpr quint16 ThumbnailOffset = 0x0201;
constexpr quint16 ThumbnailLength = 0x0202;
constexpr quint16 ExifIfd = 0x8769;
constexpr quint16 GpsIfd = 0x8825;
constexpr quint16 DateTimeOriginal = 0x9003;
constexpr quint16 DateTimeDigitized = 0x9004;
constexpr quint16 InteropIfd = 0xA005;
constexpr quint16 MakerNote = 0x927C;
constexpr quint16 TypeByte = 1;
constexpr quint16 TypeAscii = 2;
constexpr quint16 TypeShort = 3;
constexpr quint16 TypeLong = 4;
constexpr quint16 TypeRational = 5;
constexpr quint16 TypeSByte = 6;
constexpr quint16 TypeUndefined = 7;
constexpr quint16 TypeSShort = 8;
constexpr quint16 TypeSLong = 9;
constexpr quint16 TypeSRational = 10;
constexpr quint16 TypeIfd = 13;
} // namespace TiffTag

// Bytes of one value of each TIFF type; 0 for a type we do not know.
quint64 TiffTypeSize(quint16 type);

struct TTiffEntry {
    quint64 At = 0; // where the 12-byte entry stands
    quint16 Tag = 0;
    quint16 Type = 0;
    quint32 Count = 0;
    quint32 Value = 0; // the value field: the value itself or its offset
    quint64 Bytes = 0; // size of the value; 0 for a type we do not know
    bool Outside() const { return Bytes > 4; }
    TByteRange ValueRange() const {
        return Outside() ? TByteRange{Value, quint64(Value) + Bytes} : TByteRange{At + 8, At + 12};
    }
};

enum class TTiffDirKind { Chain, Exif, Gps, Interop, Sub };

struct TTiffDirectory {
    TTiffDirKind Kind = TTiffDirKind::Chain;
    int Parent = -1; // index of the directory that points here; -1 for the chain
    int Place =
        0; // place in the chain (0 = IFD0); for the others, that of the chain directory they hang from
    TByteRange Table; // the entry count, the entries and, where it fits, the pointer to the next directory
    std::vector<TTiffEntry> Entries;
};

class TTiffWalk {
public:
    explicit TTiffWalk(const TTiffReader& r, std::size_t maxDirectories = DefaultMaxDirectories)
        : R(r), MaxDirectories(maxDirectories) {}
    // More than any camera writes (a RAW file has IFD0, two or three more in its chain, as many sub-IFDs and
    // the EXIF, GPS and Interop directories); a file that claims more is damaged. A reader of every page of
    // a document asks for more.
    static constexpr std::size_t DefaultMaxDirectories = 32;
    // Walks from IFD0 at ifd0. Strict: false when there is no IFD0 (ifd0 is 0) and at the first directory
    // that does not fit, is reached twice or holds a type that cannot be sized, so a strict walk that
    // succeeds holds IFD0 as Dirs[0]. Otherwise such a directory (or entry) is left out, the walk goes on
    // and Complete becomes false, unless what is left out can hold no date: a GPS or Interop directory, an
    // entry of an unknown type that is neither a date nor a pointer to a directory.
    bool Run(quint32 ifd0, bool strict);

    // The i-th number of a SHORT or LONG entry.
    bool Item(const TTiffEntry& e, quint32 i, quint64& v) const;
    // Adds the blocks a directory's offsets tag and lengths tag describe (strips, tiles, a thumbnail) to out,
    // in their order; a block that starts where the last one of out ends lengthens it. False when one of the
    // two is missing, they differ in count, a number lies outside the block, or out would hold more than
    // MaxDataBlocks ranges (their places are then not known). Nothing is added when the directory has
    // neither. smallest, where given, is lowered to the size of the smallest block.
    bool DataBlocks(const TTiffDirectory& d, quint16 offsetsTag, quint16 lengthsTag,
                    std::vector<TByteRange>& out, quint64* smallest = nullptr) const;
    // Far more separate picture blocks than a file of strips or tiles needs (one of 100 megapixels in
    // strips of one row has some 10,000): 16 bytes each, a few MB at most.
    static constexpr std::size_t MaxDataBlocks = 1 << 18;
    // The entry of a tag in a directory, or null; twice is null too when unique is asked.
    static const TTiffEntry* Find(const TTiffDirectory& d, quint16 tag, bool unique = false);

    const TTiffReader& Reader() const { return R; }

    std::vector<TTiffDirectory> Dirs;
    // Where a pointer of the walk names a directory it could not read, for its count inside the block:
    // those bytes decide whether readers find a directory there.
    std::vector<quint64> Unread;
    bool Complete = true;
    // IFD0's GPS pointer typed SLONG is followed too, as the metadata library and exiftool follow it.
    bool SignedGpsPointer = false;

private:
    bool Read(quint32 offset, TTiffDirKind kind, int parent, int place, quint32* next, bool strict);

    const TTiffReader& R;
    std::size_t MaxDirectories;
    std::vector<quint32> Visited;
};

// Whether a tag is one of the three EXIF dates: DateTime, DateTimeOriginal, DateTimeDigitized.
bool IsTiffDateTag(quint16 tag);
// Whether a tag names where a picture's strips or tiles lie or how long they are.
bool IsPictureTableTag(quint16 tag);

// Every byte range of a TIFF block that something other than a date stands on: the header, each directory
// table, each value stored outside its entry, and the data blocks that offset/length pairs point at. A
// date may only be written over where nothing but dates point (another date may share it exactly). A text
// value stands on its bytes up to its NUL: what a camera declares past it is read by nobody.
struct TTiffUsedRanges {
    std::vector<TByteRange> Used; // sorted by start
    std::vector<quint64> Reach;   // Reach[i]: the furthest end of Used[0..i]

    struct TOptions {
        bool MakerNotes = true; // without, the maker notes' values are left out
        // A data block or value left out: a preview JPEG whose own dates are checked against the rest.
        const TByteRange* Except = nullptr;
        // The directories (by index) whose strips or tiles and the two tables naming them are left out: a
        // picture written anew.
        std::function<bool(std::size_t dir)> PictureLeftOut;
    };
    // False when a directory's data tables do not match, or hold more blocks than are kept (the blocks
    // cannot be known).
    bool Build(const TTiffWalk& w, const TOptions& options);
    bool Build(const TTiffWalk& w) { return Build(w, TOptions()); }
    // Whether a date value stands where nothing but dates do: no range that starts before it ends reaches
    // into it.
    bool Alone(const TByteRange& value) const;
};
