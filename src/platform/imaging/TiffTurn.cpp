#include "platform/imaging/TiffTurn.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifBlockBuilder.h"
#include "platform/metadata/ResolutionSwap.h"
#include "platform/metadata/TiffDirectories.h"

#include <QtDebug>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {
namespace Tag {
constexpr quint16 Width = 256, Length = 257, Bits = 258, Compression = 259, Photometric = 262,
                  FillOrder = 266, Samples = 277, RowsPerStrip = 278, Planar = 284, Predictor = 317,
                  TileWidth = 322, TileLength = 323, SampleFormat = 339, YCbCrSubSampling = 530,
                  LayerData = 37724;
} // namespace Tag
constexpr quint32 CodingNone = 1, CodingLzw = 5, CodingDeflate = 8, CodingOldDeflate = 32946,
                  CodingPackBits = 32773;
// The pages of a long document beside their EXIF, GPS and Interop directories.
constexpr std::size_t MaxDirectories = 1024;
// More samples than any picture holds (a multispectral scan has a dozen).
constexpr quint64 MaxSamples = 256;
constexpr quint64 MaxOffset = 0xFFFFFFFFu;
constexpr quint32 NoRowsPerStrip = 0xFFFFFFFFu;

TTiffTurnWhy Refuse(TTurnRefusal turn, const QByteArray& what = {}) {
    TTiffTurnWhy w;
    w.Turn = turn;
    w.What = what;
    return w;
}

TTiffTurnWhy Refuse(TQlLoadError load) {
    TTiffTurnWhy w;
    w.Load = load;
    return w;
}

QByteArray CodingName(quint64 coding) {
    switch (coding) {
    case 2:
    case 3:
    case 4:
    case 32771:
        return "CCITT fax";
    case 6:
    case 7:
    case 34892:
        return "JPEG";
    case 9:
    case 10:
    case 34661:
        return "JBIG";
    case 34712:
        return "JPEG 2000";
    case 34925:
        return "LZMA";
    case 34887:
        return "LERC";
    case 34676:
    case 34677:
        return "LogLuv";
    case 50000:
        return "Zstandard";
    case 50001:
        return "WebP";
    case 50002:
        return "JPEG XL";
    default:
        return "ALS_ROTATE_WHAT_UNKNOWN_CODING";
    }
}

bool CodedByLibrary(quint64 coding) {
    return coding == CodingLzw || coding == CodingDeflate || coding == CodingOldDeflate ||
           coding == CodingPackBits;
}

// The most bytes one coded byte gives back: a PackBits run codes 128 in 2, zlib's Deflate at most 1032 in
// 1, LZW a string of the whole table in a 12-bit code. A block that claims more holds less than its picture.
quint64 MostExpansion(quint32 coding) {
    return coding == CodingPackBits ? 64 : coding == CodingLzw ? 4096 : 1100;
}

bool Quarter(int operation) {
    return operation == QL_ROTATE_CW || operation == QL_ROTATE_CCW;
}

// One picture as its directory stores it, or as it is to be stored turned.
struct TPage {
    std::size_t Dir = 0;
    quint32 Width = 0, Height = 0;
    quint32 Bits = 1, Samples = 1;
    bool Planar = false;
    quint32 Coding = CodingNone, Predictor = 1, FillOrder = 1, SampleFormat = 1;
    bool Tiled = false;
    quint32 TileWidth = 0, TileLength = 0;
    quint32 RowsPerStrip = NoRowsPerStrip;
    // The strips or tiles readers take, in their order: plane after plane.
    std::vector<quint64> Offsets, Counts;

    quint32 Planes() const { return Planar ? Samples : 1; }
    quint64 CellBits() const { return quint64(Planar ? 1 : Samples) * Bits; }
    quint64 RowBytes(quint64 cells) const { return (cells * CellBits() + 7) / 8; }
    quint64 PlaneBytes() const { return RowBytes(Width) * Height; }
    quint64 Across() const { return (quint64(Width) + TileWidth - 1) / TileWidth; }
    quint64 Down() const { return (quint64(Height) + TileLength - 1) / TileLength; }
    quint64 StripsPerPlane() const {
        return RowsPerStrip >= Height ? 1 : (quint64(Height) + RowsPerStrip - 1) / RowsPerStrip;
    }
    quint64 PerPlane() const { return Tiled ? Across() * Down() : StripsPerPlane(); }
    quint64 BlockCount() const { return PerPlane() * Planes(); }
    quint32 StripRows(quint64 k) const {
        return quint32(std::min<quint64>(RowsPerStrip, Height - k * std::min(RowsPerStrip, Height)));
    }
    // The bytes block i (of all planes) holds decoded.
    quint64 BlockBytes(quint64 i) const {
        return Tiled ? RowBytes(TileWidth) * TileLength : RowBytes(Width) * StripRows(i % PerPlane());
    }
};

// A tag's one number (SHORT or LONG), fallback where the directory has none; false where it is there
// otherwise (twice, of another type, several values).
bool Number(const TTiffWalk& w, const TTiffDirectory& d, quint16 tag, quint64 fallback, quint64& v) {
    v = fallback;
    const TTiffEntry* e = TTiffWalk::Find(d, tag);
    return !e || (TTiffWalk::Find(d, tag, true) && e->Count == 1 && w.Item(*e, 0, v));
}

// A number given for every sample (or once for all), the same for each, as libtiff takes it.
bool PerSample(const TTiffWalk& w, const TTiffDirectory& d, quint16 tag, quint64 samples, quint64 fallback,
               quint64& v) {
    v = fallback;
    const TTiffEntry* e = TTiffWalk::Find(d, tag);
    if (!e) return true;
    if (!TTiffWalk::Find(d, tag, true) || (e->Count != 1 && e->Count != samples)) return false;
    for (quint32 i = 0; i < e->Count; ++i) {
        quint64 x = 0;
        if (!w.Item(*e, i, x) || (i > 0 && x != v)) return false;
        v = x;
    }
    return true;
}

// The page a directory describes, every count and offset checked against the file.
TTiffTurnWhy ReadPage(const TTiffWalk& w, std::size_t index, TPage& p) {
    const TTiffDirectory& d = w.Dirs[index];
    const TTiffTurnWhy unreadable = Refuse(TTurnRefusal::Unreadable);
    p = TPage();
    p.Dir = index;
    quint64 coding = 0;
    if (!Number(w, d, Tag::Compression, CodingNone, coding)) return unreadable;
    if (coding != CodingNone && !CodedByLibrary(coding))
        return Refuse(TTurnRefusal::Coding, CodingName(coding));
    // Layers kept beside the picture for the program that made them would show it unturned there.
    if (TTiffWalk::Find(d, Tag::LayerData)) return Refuse(TTurnRefusal::Coding, "ALS_ROTATE_WHAT_LAYERS");
    quint64 photometric = 0, width = 0, height = 0, samples = 0, bits = 0, planar = 0, predictor = 0,
            fill = 0, format = 0, rows = 0;
    if (!Number(w, d, Tag::Photometric, 0, photometric) || !Number(w, d, Tag::Width, 0, width) ||
        !Number(w, d, Tag::Length, 0, height) || !Number(w, d, Tag::Samples, 1, samples) ||
        !Number(w, d, Tag::Planar, 1, planar) || !Number(w, d, Tag::Predictor, 1, predictor) ||
        !Number(w, d, Tag::FillOrder, 1, fill) || !Number(w, d, Tag::RowsPerStrip, NoRowsPerStrip, rows))
        return unreadable;
    // Colours shared by blocks of pixels: their blocks would have to be made anew the other way round.
    if (photometric == 6) {
        const TTiffEntry* e = TTiffWalk::Find(d, Tag::YCbCrSubSampling);
        quint64 h = 2, v = 2;
        if (e && (e->Count != 2 || !w.Item(*e, 0, h) || !w.Item(*e, 1, v))) return unreadable;
        if (h != 1 || v != 1) return Refuse(TTurnRefusal::Coding, "ALS_ROTATE_WHAT_SUBSAMPLED");
    }
    if (samples == 0 || samples > MaxSamples || !PerSample(w, d, Tag::Bits, samples, 1, bits) || bits == 0 ||
        bits > 64 || !PerSample(w, d, Tag::SampleFormat, samples, 1, format) ||
        (planar != 1 && planar != 2) || (fill != 1 && fill != 2) || width == 0 || height == 0)
        return unreadable;
    if (CodedByLibrary(coding) && coding != CodingPackBits && (predictor < 1 || predictor > 3))
        return unreadable;
    p.Width = quint32(width);
    p.Height = quint32(height);
    p.Samples = quint32(samples);
    p.Bits = quint32(bits);
    p.Planar = planar == 2;
    p.Coding = quint32(coding);
    p.Predictor =
        coding == CodingLzw || coding == CodingDeflate || coding == CodingOldDeflate ? quint32(predictor) : 1;
    p.FillOrder = quint32(fill);
    p.SampleFormat = quint32(format);
    // The sides first: nothing below is sized by them before they are within the budget.
    if (!FitsPixelBudget(width, height)) return Refuse(TQlLoadError::TooLarge);
    // Turned, a row of few pixels is padded to a byte: both ways must stay within what a decode may take.
    const quint64 turnedBytes = p.RowBytes(height) * width;
    if (p.PlaneBytes() > quint64(MaxDecodeBytes) / p.Planes() ||
        turnedBytes > quint64(MaxDecodeBytes) / p.Planes())
        return Refuse(TQlLoadError::TooLarge);
    const TTiffEntry* stripOffsets = TTiffWalk::Find(d, TiffTag::StripOffsets);
    const TTiffEntry* tileOffsets = TTiffWalk::Find(d, TiffTag::TileOffsets);
    if (stripOffsets && tileOffsets) return unreadable;
    p.Tiled = tileOffsets != nullptr;
    const quint16 offsetsTag = p.Tiled ? TiffTag::TileOffsets : TiffTag::StripOffsets;
    const quint16 countsTag = p.Tiled ? TiffTag::TileByteCounts : TiffTag::StripByteCounts;
    const TTiffEntry* offsets = TTiffWalk::Find(d, offsetsTag, true);
    const TTiffEntry* counts = TTiffWalk::Find(d, countsTag, true);
    if (!offsets || !counts) return unreadable;
    if (p.Tiled) {
        quint64 tw = 0, tl = 0;
        if (!Number(w, d, Tag::TileWidth, 0, tw) || !Number(w, d, Tag::TileLength, 0, tl) || tw == 0 ||
            tl == 0)
            return unreadable;
        if (!FitsPixelBudget(tw, tl)) return Refuse(TQlLoadError::TooLarge);
        p.TileWidth = quint32(tw);
        p.TileLength = quint32(tl);
        if (p.RowBytes(tw) * tl > quint64(MaxDecodeBytes)) return Refuse(TQlLoadError::TooLarge);
    } else {
        if (rows == 0) return unreadable;
        p.RowsPerStrip = quint32(rows);
    }
    const quint64 blocks = p.BlockCount();
    if (blocks > TTiffWalk::MaxDataBlocks) return unreadable;
    // Tables shorter than the picture, or blocks past the file's end: its header claims more than it holds.
    const quint64 size = w.Reader().Size();
    if (offsets->Count < blocks || counts->Count < blocks || offsets->ValueRange().End > size ||
        counts->ValueRange().End > size)
        return Refuse(TQlLoadError::Damaged);
    p.Offsets.resize(blocks);
    p.Counts.resize(blocks);
    for (quint64 i = 0; i < blocks; ++i) {
        if (!w.Item(*offsets, quint32(i), p.Offsets[i]) || !w.Item(*counts, quint32(i), p.Counts[i]))
            return unreadable;
        if (p.Offsets[i] > size || p.Counts[i] > size - p.Offsets[i]) return Refuse(TQlLoadError::Damaged);
        const quint64 holds = p.Coding == CodingNone ? p.Counts[i] : p.Counts[i] * MostExpansion(p.Coding);
        if (holds < p.BlockBytes(i)) return Refuse(TQlLoadError::Damaged);
    }
    return {};
}

// Every directory of the chain and its sub-IFDs that holds a picture.
TTiffTurnWhy ReadPages(const TTiffWalk& w, std::vector<TPage>& pages) {
    pages.clear();
    for (std::size_t i = 0; i < w.Dirs.size(); ++i) {
        const TTiffDirectory& d = w.Dirs[i];
        if (d.Kind != TTiffDirKind::Chain && d.Kind != TTiffDirKind::Sub) continue;
        if (!TTiffWalk::Find(d, TiffTag::StripOffsets) && !TTiffWalk::Find(d, TiffTag::TileOffsets)) continue;
        TPage p;
        const TTiffTurnWhy why = ReadPage(w, i, p);
        if (why.Refused()) return why;
        pages.push_back(std::move(p));
    }
    if (pages.empty()) return Refuse(TTurnRefusal::Unreadable);
    return {};
}

TTiffTurnWhy WalkFile(const TByteSource& s, std::unique_ptr<TTiffReader>& reader,
                      std::unique_ptr<TTiffWalk>& walk) {
    bool big = false;
    if (!TTiffReader::ForSource(s, 0, s.Size(), big)) {
        const QByteArray head = s.Bytes(0, 4);
        if (head == QByteArray("II\x2B\0", 4) || head == QByteArray("MM\0\x2B", 4))
            return Refuse(TTurnRefusal::Coding, "BigTIFF");
        return Refuse(TTurnRefusal::Unreadable);
    }
    reader = std::make_unique<TTiffReader>(s, 0, s.Size(), big);
    walk = std::make_unique<TTiffWalk>(*reader, MaxDirectories);
    const TTiffTurnWhy notWhole = Refuse(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_TIFF_DIRECTORIES");
    if (!walk->Run(reader->U32(4), true)) return notWhole;
    // A table cut off before its pointer to the next one: bytes put after the file's end would become it.
    for (const TTiffDirectory& d : walk->Dirs)
        if (d.Table.End - d.Table.Begin < 2 + 12 * quint64(d.Entries.size()) + 4) return notWhole;
    return {};
}

// ---- libtiff over bytes in memory: it codes and decodes the blocks of one plane at a time, each block
// the one strip of an image of its own size (a tile is coded as a strip of its sides).

struct TMemoryTiff {
    QByteArray Data;
    quint64 Pos = 0;
    QByteArray Error; // libtiff's first error, for the log
};

tmsize_t MemoryRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* m = static_cast<TMemoryTiff*>(h);
    const quint64 size = quint64(m->Data.size());
    if (n <= 0 || m->Pos >= size) return 0;
    const quint64 k = std::min<quint64>(quint64(n), size - m->Pos);
    std::memcpy(buffer, m->Data.constData() + m->Pos, k);
    m->Pos += k;
    return tmsize_t(k);
}

tmsize_t MemoryWrite(thandle_t h, void* buffer, tmsize_t n) {
    auto* m = static_cast<TMemoryTiff*>(h);
    if (n < 0 || m->Pos + quint64(n) > MaxOffset) return -1;
    const quint64 end = m->Pos + quint64(n);
    if (end > quint64(m->Data.size()))
        m->Data.append(QByteArray(qsizetype(end - quint64(m->Data.size())), '\0'));
    std::memcpy(m->Data.data() + m->Pos, buffer, std::size_t(n));
    m->Pos = end;
    return n;
}

toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<TMemoryTiff*>(h);
    const quint64 base = whence == SEEK_CUR ? m->Pos : whence == SEEK_END ? quint64(m->Data.size()) : 0;
    // A step back comes as a large unsigned number: the sum wraps to the place meant.
    const quint64 to = base + offset;
    if (to > MaxOffset) return toff_t(-1);
    m->Pos = to;
    return to;
}

int MemoryClose(thandle_t) {
    return 0;
}

toff_t MemorySize(thandle_t h) {
    return toff_t(static_cast<TMemoryTiff*>(h)->Data.size());
}

int MemoryMap(thandle_t, void**, toff_t*) {
    return 0;
}

void MemoryUnmap(thandle_t, void*, toff_t) {}

int KeepError(TIFF*, void* user, const char* module, const char* format, va_list ap) {
    auto* m = static_cast<TMemoryTiff*>(user);
    if (m->Error.isEmpty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, ap);
        m->Error = QByteArray(module ? module : "libtiff") + ": " + text;
    }
    return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TTiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffClose>;

TTiffHandle OpenMemory(TMemoryTiff& m, const char* mode) {
    m.Pos = 0;
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    if (!o) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, MaxDecodeBytes);
    TIFFOpenOptionsSetErrorHandlerExtR(o, KeepError, &m);
    TIFFOpenOptionsSetWarningHandlerExtR(o, DropWarning, nullptr);
    TIFF* t = TIFFClientOpenExt("turn", mode, &m, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                                MemorySize, MemoryMap, MemoryUnmap, o);
    TIFFOpenOptionsFree(o);
    return TTiffHandle(t);
}

// The image libtiff is given for one plane's blocks: each block one strip.
struct TPlaneImage {
    quint32 Width = 0, Height = 0, RowsPerStrip = 0, Samples = 1;
};

TPlaneImage PlaneImageOf(const TPage& p) {
    TPlaneImage i;
    i.Samples = p.Planar ? 1 : p.Samples;
    if (p.Tiled) {
        i.Width = p.TileWidth;
        i.RowsPerStrip = p.TileLength;
        i.Height = quint32(quint64(p.TileLength) * p.PerPlane());
    } else {
        i.Width = p.Width;
        i.Height = p.Height;
        i.RowsPerStrip = std::min(p.RowsPerStrip, p.Height);
    }
    return i;
}

// Whether libtiff can be given the plane as one image (its height is a 32-bit number).
bool FitsPlaneImage(const TPage& p) {
    return !p.Tiled || quint64(p.TileLength) * p.PerPlane() <= MaxOffset;
}

bool SetFields(TIFF* t, const TPage& p) {
    const TPlaneImage i = PlaneImageOf(p);
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, i.Width) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, i.Height) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, int(p.Bits)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, int(i.Samples)) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, int(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                           int(i.Samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, int(p.Coding)) &&
              TIFFSetField(t, TIFFTAG_FILLORDER, int(p.FillOrder)) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, i.RowsPerStrip);
    if (ok && p.SampleFormat != 1) ok = TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, int(p.SampleFormat));
    if (ok && p.Predictor != 1) ok = TIFFSetField(t, TIFFTAG_PREDICTOR, int(p.Predictor));
    return ok;
}

// n bits from bit from of src to bit to of dst, the most significant bit of a byte first.
void CopyBits(const uchar* src, quint64 from, uchar* dst, quint64 to, quint64 n) {
    if (from % 8 == 0 && to % 8 == 0) {
        std::memcpy(dst + to / 8, src + from / 8, std::size_t(n / 8));
        from += n / 8 * 8;
        to += n / 8 * 8;
        n %= 8;
    }
    for (quint64 i = 0; i < n; ++i) {
        const bool bit = (src[(from + i) >> 3] >> (7 - ((from + i) & 7))) & 1;
        uchar& d = dst[(to + i) >> 3];
        const uchar mask = uchar(0x80 >> ((to + i) & 7));
        d = bit ? uchar(d | mask) : uchar(d & ~mask);
    }
}

void ReverseBits(uchar* data, quint64 n) {
    for (quint64 i = 0; i < n; ++i) {
        uchar b = data[i];
        b = uchar((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = uchar((b & 0xCC) >> 2 | (b & 0x33) << 2);
        data[i] = uchar((b & 0xAA) >> 1 | (b & 0x55) << 1);
    }
}

// Tile k of a plane, rows of its own width, put into the plane where it lies, or taken from it (the
// padding past the picture's edge left as it is).
void TileRows(const TPage& p, quint64 k, uchar* plane, uchar* tile, bool intoPlane) {
    const quint64 tx = k % p.Across(), ty = k / p.Across();
    const quint64 x0 = tx * p.TileWidth, cells = std::min<quint64>(p.TileWidth, p.Width - x0);
    for (quint64 r = 0; r < p.TileLength && ty * p.TileLength + r < p.Height; ++r) {
        uchar* row = plane + (ty * p.TileLength + r) * p.RowBytes(p.Width);
        uchar* tileRow = tile + r * p.RowBytes(p.TileWidth);
        if (intoPlane)
            CopyBits(tileRow, 0, row, x0 * p.CellBits(), cells * p.CellBits());
        else
            CopyBits(row, x0 * p.CellBits(), tileRow, 0, cells * p.CellBits());
    }
}

// The planes of a page decoded (as readers take them: bits most significant first, samples of more than a
// byte as libtiff gives them), plane after plane, rows padded to a byte.
bool DecodePage(const QByteArray& file, const TPage& p, bool big, std::vector<uchar>& out,
                QByteArray& error) {
    const quint64 planeBytes = p.PlaneBytes();
    out.assign(planeBytes * p.Planes(), 0);
    const quint64 perPlane = p.PerPlane();
    std::vector<uchar> tile(p.Tiled ? p.BlockBytes(0) : 0);
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    for (quint32 plane = 0; plane < p.Planes(); ++plane) {
        uchar* base = out.data() + plane * planeBytes;
        const auto into = [&](quint64 k) {
            return p.Tiled ? tile.data()
                           : base + k * std::min(p.RowsPerStrip, p.Height) * p.RowBytes(p.Width);
        };
        if (p.Coding == CodingNone) {
            for (quint64 k = 0; k < perPlane; ++k) {
                const quint64 i = plane * perPlane + k;
                std::memcpy(into(k), data + p.Offsets[i], std::size_t(p.BlockBytes(i)));
                if (p.Tiled) TileRows(p, k, base, tile.data(), true);
            }
            continue;
        }
        if (!FitsPlaneImage(p)) return false;
        // The blocks as they stand, in an image of their own that libtiff then decodes.
        TMemoryTiff scratch;
        {
            TTiffHandle t = OpenMemory(scratch, big ? "wb" : "wl");
            if (!t || !SetFields(t.get(), p)) return false;
            for (quint64 k = 0; k < perPlane; ++k) {
                const quint64 i = plane * perPlane + k;
                if (TIFFWriteRawStrip(t.get(), quint32(k), const_cast<uchar*>(data + p.Offsets[i]),
                                      tmsize_t(p.Counts[i])) < 0)
                    return false;
            }
            if (!TIFFWriteDirectory(t.get())) return false;
        }
        TTiffHandle t = OpenMemory(scratch, "r");
        for (quint64 k = 0; t && k < perPlane; ++k) {
            const tmsize_t want = tmsize_t(p.BlockBytes(plane * perPlane + k));
            if (TIFFReadEncodedStrip(t.get(), quint32(k), into(k), want) != want) {
                error = scratch.Error;
                return false;
            }
            if (p.Tiled) TileRows(p, k, base, tile.data(), true);
        }
        if (!t) return false;
    }
    // Bits stored the least significant first: read so here and back when written, as libtiff does.
    if (p.Coding == CodingNone && p.FillOrder == 2 && p.CellBits() % 8 != 0)
        ReverseBits(out.data(), out.size());
    return true;
}

// The source cell a turned cell takes, as a step along the turned row and a step to the next turned row
// from the cell that becomes the turned picture's first.
struct TWalkSteps {
    qint64 Origin = 0, AlongRow = 0, NextRow = 0;
};

TWalkSteps StepsOf(int operation, quint64 width, quint64 height, qint64 cell, qint64 row) {
    const qint64 lastX = qint64(width) - 1, lastY = qint64(height) - 1;
    switch (operation) {
    case QL_ROTATE_CW: // turned (x, y) is source (y, height - 1 - x)
        return {lastY * row, -row, cell};
    case QL_ROTATE_CCW: // source (width - 1 - y, x)
        return {lastX * cell, row, -cell};
    case QL_ROTATE_180:
        return {lastY * row + lastX * cell, -cell, -row};
    case QL_FLIP_HORIZONTAL:
        return {lastX * cell, -cell, row};
    default: // QL_FLIP_VERTICAL
        return {lastY * row, cell, -row};
    }
}

template <int Cell>
void TurnBytes(const uchar* src, uchar* dst, quint64 dstWidth, quint64 dstHeight, quint64 dstRow,
               const TWalkSteps& s, int cell) {
    // In squares, so a quarter turn reads the source's rows a few at a time.
    constexpr quint64 Square = 64;
    for (quint64 y0 = 0; y0 < dstHeight; y0 += Square)
        for (quint64 x0 = 0; x0 < dstWidth; x0 += Square)
            for (quint64 y = y0; y < std::min(dstHeight, y0 + Square); ++y) {
                uchar* d = dst + y * dstRow + x0 * quint64(cell);
                const uchar* from = src + s.Origin + qint64(y) * s.NextRow + qint64(x0) * s.AlongRow;
                for (quint64 x = x0; x < std::min(dstWidth, x0 + Square); ++x) {
                    std::memcpy(d, from, std::size_t(Cell > 0 ? Cell : cell));
                    d += cell;
                    from += s.AlongRow;
                }
            }
}

// One plane turned: width and height are the source's.
void TurnPlane(const TPage& p, const uchar* src, uchar* dst, int operation) {
    const bool quarter = Quarter(operation);
    const quint64 dstWidth = quarter ? p.Height : p.Width, dstHeight = quarter ? p.Width : p.Height;
    const quint64 srcRow = p.RowBytes(p.Width), dstRow = p.RowBytes(dstWidth);
    const quint64 bits = p.CellBits();
    if (bits % 8 == 0) {
        const int cell = int(bits / 8);
        const TWalkSteps s = StepsOf(operation, p.Width, p.Height, cell, qint64(srcRow));
        using TTurnBytes = void (*)(const uchar*, uchar*, quint64, quint64, quint64, const TWalkSteps&, int);
        // Cells of the common sizes copied as fixed-size moves.
        static constexpr TTurnBytes bySize[] = {nullptr,      TurnBytes<1>, TurnBytes<2>,
                                                TurnBytes<3>, TurnBytes<4>, nullptr,
                                                TurnBytes<6>, nullptr,      TurnBytes<8>};
        const TTurnBytes turn = cell <= 8 && bySize[cell] ? bySize[cell] : TurnBytes<0>;
        return turn(src, dst, dstWidth, dstHeight, dstRow, s, cell);
    }
    // Cells of a few bits, or of bits that do not fill bytes: bit by bit.
    const TWalkSteps s = StepsOf(operation, p.Width, p.Height, qint64(bits), qint64(srcRow * 8));
    for (quint64 y = 0; y < dstHeight; ++y) {
        qint64 from = s.Origin + qint64(y) * s.NextRow;
        for (quint64 x = 0; x < dstWidth; ++x, from += s.AlongRow)
            CopyBits(src, quint64(from), dst + y * dstRow, x * bits, bits);
    }
}

// The decoded bytes a coded strip of the turned picture holds at most. Coded again, a strip takes another
// length than before: one of the whole picture that grew by a byte would leave the old picture's room
// empty and follow the file's end whole; strips of this size fill that room but for the last few.
constexpr quint64 CodedStripBytes = 64 * 1024;

// The turned page's layout: its sides, and its strips as near the source's in bytes as rows allow (coded
// ones no larger than the above); tiles keep their sides, and a page without rows per strip its one strip.
TPage TurnedLayout(const TPage& p, int operation, bool hadRowsPerStrip) {
    TPage q = p;
    q.Offsets.clear();
    q.Counts.clear();
    if (Quarter(operation)) {
        q.Width = p.Height;
        q.Height = p.Width;
    }
    if (p.Tiled) return q;
    const bool coded = p.Coding != CodingNone;
    const bool oneStrip = p.RowsPerStrip >= p.Height;
    if (!hadRowsPerStrip || (oneStrip && !coded)) {
        if (hadRowsPerStrip) q.RowsPerStrip = std::max(p.RowsPerStrip, q.Height);
        return q;
    }
    quint64 stripBytes = quint64(std::min(p.RowsPerStrip, p.Height)) * p.RowBytes(p.Width);
    if (coded) stripBytes = std::min(stripBytes, CodedStripBytes);
    quint64 rows = std::clamp<quint64>(stripBytes / q.RowBytes(q.Width), 1, q.Height);
    while (((q.Height + rows - 1) / rows) * q.Planes() > TTiffWalk::MaxDataBlocks)
        rows *= 2;
    // One strip keeps the value it had where that covers it.
    if (rows >= q.Height) rows = oneStrip ? std::max(p.RowsPerStrip, q.Height) : q.Height;
    q.RowsPerStrip = quint32(std::min<quint64>(rows, 0xFFFFFFFFu));
    return q;
}

// The room new bytes go into: the old pictures' bytes nothing else stands on, in order, then past the
// file's end.
class TPlacer {
public:
    TPlacer(std::vector<TByteRange> rooms, quint64 end) : Rooms(std::move(rooms)), End(end) {}
    bool Place(quint64 size, bool even, quint64& at) {
        for (; Next < Rooms.size(); ++Next) {
            quint64 s = std::max(Pos, Rooms[Next].Begin);
            if (even) s += s & 1;
            if (s + size <= Rooms[Next].End) {
                at = s;
                Pos = s + size;
                return true;
            }
        }
        quint64 s = std::max(Pos, End);
        if (even) s += s & 1;
        if (s + size > MaxOffset) return false;
        at = s;
        Pos = s + size;
        return true;
    }
    // Where the file ends with what was placed past its end.
    quint64 FileEnd() const { return std::max(Pos, End); }

private:
    std::vector<TByteRange> Rooms;
    quint64 End;
    std::size_t Next = 0;
    quint64 Pos = 0;
};

void SortAndJoin(std::vector<TByteRange>& ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const TByteRange& a, const TByteRange& b) { return a.Begin < b.Begin; });
    std::vector<TByteRange> joined;
    for (const TByteRange& r : ranges) {
        if (r.End <= r.Begin) continue;
        if (!joined.empty() && r.Begin <= joined.back().End)
            joined.back().End = std::max(joined.back().End, r.End);
        else
            joined.push_back(r);
    }
    ranges.swap(joined);
}

// a without what b covers; both sorted and joined.
std::vector<TByteRange> Without(const std::vector<TByteRange>& a, const std::vector<TByteRange>& b) {
    std::vector<TByteRange> out;
    std::size_t j = 0;
    for (TByteRange r : a) {
        while (j < b.size() && b[j].End <= r.Begin)
            ++j;
        for (std::size_t k = j; k < b.size() && b[k].Begin < r.End; ++k) {
            if (b[k].Begin > r.Begin) out.push_back({r.Begin, b[k].Begin});
            r.Begin = std::max(r.Begin, b[k].End);
        }
        if (r.Begin < r.End) out.push_back(r);
    }
    return out;
}

bool IsLayoutTag(quint16 tag) {
    return tag == Tag::Width || tag == Tag::Length || tag == Tag::RowsPerStrip || IsPictureTableTag(tag);
}

// A layout tag's new values as its entry holds them: SHORT where it was and they fit, else LONG.
struct TLayoutValues {
    quint16 Type = TiffTag::TypeLong;
    QByteArray Bytes;
};

TLayoutValues LayoutValues(quint16 oldType, const std::vector<quint64>& values, bool big) {
    TLayoutValues v;
    if (oldType == TiffTag::TypeShort &&
        std::all_of(values.begin(), values.end(), [](quint64 x) { return x <= 0xFFFF; }))
        v.Type = TiffTag::TypeShort;
    for (const quint64 x : values)
        v.Bytes += NumberBytes(x, v.Type == TiffTag::TypeShort ? 2 : 4, big);
    return v;
}

// The turn, once the source is read and its pages are known.
class TTurn {
public:
    TTurn(const QByteArray& file, const TTiffWalk& walk, const std::vector<TPage>& pages, int operation)
        : File(file), Walk(walk), Pages(pages), Operation(operation), Big(walk.Reader().BigEndian()) {}

    bool Run(QByteArray& out) {
        if (!Plan()) return false;
        Out = File.left(qsizetype(KeptEnd));
        for (const TByteRange& r : Freed)
            std::memset(Out.data() + r.Begin, 0, std::size_t(r.End - r.Begin));
        if (!SwapResolutions()) return false;
        for (const TPage& p : Pages)
            if (!TurnPage(p)) return false;
        Out.resize(qsizetype(Placer->FileEnd()));
        if (!ReadsBackAsPlanned()) return false;
        out = Out;
        return true;
    }
    QByteArray Error; // what went wrong, for the log
    TTiffTurnWhy Why; // where the file, not the program, is why it was not turned

private:
    // What stays where it stands, what the old pictures leave free, and where the file's end is.
    bool Plan() {
        std::vector<bool> turned(Walk.Dirs.size(), false);
        std::vector<TByteRange> old;
        for (const TPage& p : Pages) {
            turned[p.Dir] = true;
            for (std::size_t i = 0; i < p.Offsets.size(); ++i)
                old.push_back({p.Offsets[i], p.Offsets[i] + p.Counts[i]});
            for (const TTiffEntry& e : Walk.Dirs[p.Dir].Entries)
                if (IsPictureTableTag(e.Tag) && e.Outside()) old.push_back(e.ValueRange());
        }
        TTiffUsedRanges used;
        TTiffUsedRanges::TOptions options;
        options.PictureLeftOut = [&turned](std::size_t dir) { return turned[dir]; };
        if (!used.Build(Walk, options)) {
            Error = "the blocks of a directory cannot be told";
            Why = Refuse(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_TIFF_DIRECTORIES");
            return false;
        }
        // A value that runs past the file's end would read the bytes put after it.
        const quint64 n = quint64(File.size());
        for (const TByteRange& r : used.Used) {
            if (r.End > n) {
                Error = "a value runs past the file's end";
                Why = Refuse(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_TIFF_DIRECTORIES");
                return false;
            }
            Kept.push_back(r);
        }
        SortAndJoin(Kept);
        SortAndJoin(old);
        // Blocks or a picture table named past the file's end: readers cannot read the page whole, and the
        // room they name there is none of the file's.
        if (!old.empty() && old.back().End > n) {
            Error = "a picture block or table runs past the file's end";
            Why = Refuse(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_TIFF_DIRECTORIES");
            return false;
        }
        Freed = Without(old, Kept);
        KeptEnd = n;
        if (!Freed.empty() && Freed.back().End >= n) {
            KeptEnd = Freed.back().Begin;
            Freed.pop_back();
        }
        Placer = std::make_unique<TPlacer>(Freed, KeptEnd);
        Turned = std::move(turned);
        return true;
    }

    // A quarter turn swaps each turned page's resolutions across and down where they stand; the file read
    // back is held against the source with them swapped.
    bool SwapResolutions() {
        Reference = File;
        if (!Quarter(Operation)) return true;
        std::vector<std::size_t> dirs;
        for (const TPage& p : Pages)
            dirs.push_back(p.Dir);
        for (const TFileEdit& e : ResolutionSwapEdits(Walk, dirs)) {
            if (e.At + quint64(e.Bytes.size()) > quint64(Out.size())) {
                Error = "a resolution stands past what the file keeps";
                return false;
            }
            Out.replace(qsizetype(e.At), e.Bytes.size(), e.Bytes);
            Reference.replace(qsizetype(e.At), e.Bytes.size(), e.Bytes);
        }
        return true;
    }

    bool Place(const uchar* data, quint64 size, bool even, quint64& at) {
        if (!Placer->Place(size, even, at)) {
            Error = "the file would pass 4 GB";
            return false;
        }
        if (at + size > quint64(Out.size()))
            Out.append(QByteArray(qsizetype(at + size - quint64(Out.size())), '\0'));
        std::memcpy(Out.data() + at, data, std::size_t(size));
        Placed.push_back({at, at + size});
        return true;
    }

    bool TurnPage(const TPage& p) {
        const bool hadRowsPerStrip = TTiffWalk::Find(Walk.Dirs[p.Dir], Tag::RowsPerStrip) != nullptr;
        TPage q = TurnedLayout(p, Operation, hadRowsPerStrip);
        if (q.BlockCount() > TTiffWalk::MaxDataBlocks || !FitsPlaneImage(q)) {
            Error = "the turned picture needs too many blocks";
            return false;
        }
        std::vector<uchar> turned;
        {
            std::vector<uchar> source;
            if (!DecodePage(File, p, Big, source, Error)) {
                if (Error.isEmpty()) Error = "its picture cannot be decoded";
                Why = Refuse(TTurnRefusal::Unreadable);
                return false;
            }
            turned.assign(q.PlaneBytes() * q.Planes(), 0);
            for (quint32 plane = 0; plane < p.Planes(); ++plane)
                TurnPlane(p, source.data() + plane * p.PlaneBytes(), turned.data() + plane * q.PlaneBytes(),
                          Operation);
        }
        if (!WriteBlocks(q, turned)) return false;
        if (q.Coding != CodingNone) {
            // libtiff's coding read back: the picture the file now holds is the one turned.
            std::vector<uchar> back;
            if (!DecodePage(Out, q, Big, back, Error) || back != turned) {
                Error = "the turned picture does not read back: " + Error;
                return false;
            }
        }
        return WriteDirectory(p, q);
    }

    // The turned page's blocks, coded as its source's, into their room; q gets where they lie.
    bool WriteBlocks(TPage& q, std::vector<uchar>& turned) {
        if (q.Coding == CodingNone && q.FillOrder == 2 && q.CellBits() % 8 != 0)
            ReverseBits(turned.data(), turned.size());
        const quint64 perPlane = q.PerPlane();
        std::vector<uchar> block(q.Tiled ? q.BlockBytes(0) : 0);
        const auto blockOf = [&](quint32 plane, quint64 k) -> const uchar* {
            uchar* base = turned.data() + plane * q.PlaneBytes();
            if (!q.Tiled) return base + k * std::min(q.RowsPerStrip, q.Height) * q.RowBytes(q.Width);
            std::fill(block.begin(), block.end(), 0);
            TileRows(q, k, base, block.data(), false);
            return block.data();
        };
        for (quint32 plane = 0; plane < q.Planes(); ++plane) {
            if (q.Coding == CodingNone) {
                for (quint64 k = 0; k < perPlane; ++k) {
                    const quint64 size = q.BlockBytes(plane * perPlane + k);
                    quint64 at = 0;
                    if (!Place(blockOf(plane, k), size, false, at)) return false;
                    q.Offsets.push_back(at);
                    q.Counts.push_back(size);
                }
                continue;
            }
            TMemoryTiff scratch;
            std::vector<std::pair<quint64, quint64>> coded;
            {
                TTiffHandle t = OpenMemory(scratch, Big ? "wb" : "wl");
                if (!t || !SetFields(t.get(), q)) return false;
                std::vector<uchar> copy;
                for (quint64 k = 0; k < perPlane; ++k) {
                    const quint64 size = q.BlockBytes(plane * perPlane + k);
                    const uchar* data = blockOf(plane, k);
                    // libtiff may change what it is given (byte order, predictor).
                    copy.assign(data, data + size);
                    if (TIFFWriteEncodedStrip(t.get(), quint32(k), copy.data(), tmsize_t(size)) < 0) {
                        Error = scratch.Error;
                        return false;
                    }
                }
                for (quint64 k = 0; k < perPlane; ++k) {
                    const quint64 at = TIFFGetStrileOffset(t.get(), quint32(k));
                    const quint64 size = TIFFGetStrileByteCount(t.get(), quint32(k));
                    if (at > quint64(scratch.Data.size()) || size > quint64(scratch.Data.size()) - at)
                        return false;
                    coded.push_back({at, size});
                }
            }
            for (const auto& [from, size] : coded) {
                quint64 at = 0;
                if (!Place(reinterpret_cast<const uchar*>(scratch.Data.constData()) + from, size, false, at))
                    return false;
                q.Offsets.push_back(at);
                q.Counts.push_back(size);
            }
        }
        return true;
    }

    // The directory in its own place, only its layout entries new.
    bool WriteDirectory(const TPage& p, const TPage& q) {
        for (const TTiffEntry& e : Walk.Dirs[p.Dir].Entries) {
            std::vector<quint64> values;
            switch (e.Tag) {
            case Tag::Width:
                if (q.Width == p.Width) continue;
                values = {q.Width};
                break;
            case Tag::Length:
                if (q.Height == p.Height) continue;
                values = {q.Height};
                break;
            case Tag::RowsPerStrip:
                if (q.Tiled || q.RowsPerStrip == p.RowsPerStrip) continue;
                values = {q.RowsPerStrip};
                break;
            // Strip tables of a tiled page, or the other way round, were refused when the page was read.
            case TiffTag::StripOffsets:
            case TiffTag::TileOffsets:
                values = q.Offsets;
                break;
            case TiffTag::StripByteCounts:
            case TiffTag::TileByteCounts:
                values = q.Counts;
                break;
            default:
                continue;
            }
            const TLayoutValues v = LayoutValues(e.Type, values, Big);
            QByteArray entry = MakeTiffEntry(e.Tag, v.Type, quint32(values.size()), 0, Big);
            if (v.Bytes.size() <= 4) {
                entry.replace(8, v.Bytes.size(), v.Bytes);
            } else {
                quint64 at = 0;
                if (!Place(reinterpret_cast<const uchar*>(v.Bytes.constData()), quint64(v.Bytes.size()), true,
                           at))
                    return false;
                entry.replace(8, 4, NumberBytes(at, 4, Big));
            }
            Out.replace(qsizetype(e.At), entry.size(), entry);
        }
        Planned.push_back(q);
        return true;
    }

    // The turned file walked again: the same directories in the same places, every entry but the layout
    // ones of a turned page as it was, every byte that stays as it was, each turned page where it was
    // written, and none of what was written over another.
    bool ReadsBackAsPlanned() {
        Error = "the turned file does not read back as planned";
        const TMemoryByteSource s(Out);
        std::unique_ptr<TTiffReader> reader;
        std::unique_ptr<TTiffWalk> walk;
        if (WalkFile(s, reader, walk).Refused() || walk->Dirs.size() != Walk.Dirs.size()) return false;
        for (std::size_t i = 0; i < Walk.Dirs.size(); ++i) {
            const TTiffDirectory &a = Walk.Dirs[i], &b = walk->Dirs[i];
            if (!(a.Table == b.Table) || a.Entries.size() != b.Entries.size()) return false;
            for (std::size_t k = 0; k < a.Entries.size(); ++k) {
                if (a.Entries[k].Tag != b.Entries[k].Tag) return false;
                if (Turned[i] && IsLayoutTag(a.Entries[k].Tag)) continue;
                if (std::memcmp(Reference.constData() + a.Entries[k].At, Out.constData() + a.Entries[k].At,
                                12) != 0)
                    return false;
            }
        }
        // The layout entries stand within their tables, which stay.
        std::vector<TByteRange> rewritten;
        for (std::size_t i = 0; i < Walk.Dirs.size(); ++i)
            for (const TTiffEntry& e : Walk.Dirs[i].Entries)
                if (Turned[i] && IsLayoutTag(e.Tag)) rewritten.push_back({e.At, e.At + 12});
        SortAndJoin(rewritten);
        for (const TByteRange& r : Without(Kept, rewritten))
            if (r.End > quint64(Out.size()) ||
                std::memcmp(Reference.constData() + r.Begin, Out.constData() + r.Begin,
                            std::size_t(r.End - r.Begin)) != 0)
                return false;
        for (const TPage& q : Planned) {
            TPage read;
            if (ReadPage(*walk, q.Dir, read).Refused() || read.Width != q.Width || read.Height != q.Height ||
                read.Offsets != q.Offsets || read.Counts != q.Counts ||
                (!q.Tiled && read.StripsPerPlane() != q.StripsPerPlane()))
                return false;
        }
        // What was written lies apart, and on nothing that stays.
        std::vector<TByteRange> placed = Placed;
        std::sort(placed.begin(), placed.end(),
                  [](const TByteRange& a, const TByteRange& b) { return a.Begin < b.Begin; });
        for (std::size_t i = 1; i < placed.size(); ++i)
            if (placed[i].Begin < placed[i - 1].End) return false;
        SortAndJoin(placed);
        if (Without(placed, Kept) != placed) return false;
        Error.clear();
        return true;
    }

    const QByteArray& File;
    QByteArray Reference; // the source with what the turn writes over beside the layout: its resolutions
    const TTiffWalk& Walk;
    const std::vector<TPage>& Pages;
    const int Operation;
    const bool Big;
    QByteArray Out;
    std::vector<TByteRange> Kept, Freed, Placed;
    std::vector<bool> Turned;
    std::vector<TPage> Planned;
    quint64 KeptEnd = 0;
    std::unique_ptr<TPlacer> Placer;
};

} // namespace

TTiffTurnWhy TiffTurnRefusal(const TByteSource& file) {
    std::unique_ptr<TTiffReader> reader;
    std::unique_ptr<TTiffWalk> walk;
    TTiffTurnWhy why = WalkFile(file, reader, walk);
    if (why.Refused()) return why;
    std::vector<TPage> pages;
    return ReadPages(*walk, pages);
}

bool TurnTiff(const QByteArray& file, int operation, QByteArray& out, TTiffTurnWhy& why) {
    out.clear();
    why = TTiffTurnWhy();
    if (operation < QL_ROTATE_CW || operation > QL_FLIP_VERTICAL) return false;
    try {
        const TMemoryByteSource source(file);
        std::unique_ptr<TTiffReader> reader;
        std::unique_ptr<TTiffWalk> walk;
        why = WalkFile(source, reader, walk);
        std::vector<TPage> pages;
        if (!why.Refused()) why = ReadPages(*walk, pages);
        if (why.Refused()) return false;
        TTurn turn(file, *walk, pages, operation);
        if (turn.Run(out)) return true;
        why = turn.Why;
        qWarning("The TIFF was not turned: %s", turn.Error.constData());
    } catch (const std::exception& e) {
        qWarning("The TIFF was not turned: %s", e.what());
    }
    out.clear();
    return false;
}
