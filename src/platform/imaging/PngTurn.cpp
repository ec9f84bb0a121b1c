#include "platform/imaging/PngTurn.h"

#include "platform/imaging/ImageBudget.h"
#include "platform/metadata/BoundedInflate.h"
#include "platform/metadata/PngChunks.h"
#include "platform/metadata/ResolutionSwap.h"

#include <QtDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {
constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
// Every chunk takes at least 12 bytes of the file: the bound keeps the list of a file of tiny chunks small.
constexpr std::size_t MaxChunks = 1 << 20;
constexpr quint32 MaxChunkLength = 0x7FFFFFFF;
// The new picture data goes into chunks of this size.
constexpr qsizetype IdatPiece = 1 << 20;

quint32 Be32(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

QByteArray Be32Bytes(quint32 v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

struct TChunk {
    quint64 At = 0; // where its length stands
    quint32 Length = 0;
    char Type[5] = {};
    quint64 DataAt() const { return At + 8; }
    quint64 End() const { return At + 12 + Length; }
    bool Is(const char* type) const { return std::memcmp(Type, type, 4) == 0; }
};

bool Refuse(TTurnWhy& why, TTurnRefusal refusal, const QByteArray& what = {}) {
    why = TTurnWhy{refusal, what};
    return false;
}

// The chunks up to IEND; false where one runs past the end of the bytes or they end before IEND.
bool ListChunks(const QByteArray& png, std::vector<TChunk>& chunks) {
    const auto* p = reinterpret_cast<const uchar*>(png.constData());
    const quint64 n = quint64(png.size());
    if (n < 8 || std::memcmp(p, Signature, 8) != 0) return false;
    for (quint64 at = 8;;) {
        if (chunks.size() >= MaxChunks || n - at < 12) return false;
        TChunk c;
        c.At = at;
        c.Length = Be32(p + at);
        if (c.Length > MaxChunkLength || c.Length > n - at - 12) return false;
        std::memcpy(c.Type, p + at + 4, 4);
        chunks.push_back(c);
        at = c.End();
        if (c.Is("IEND")) return true;
    }
}

bool CrcHolds(const QByteArray& png, const TChunk& c) {
    const auto* p = reinterpret_cast<const uchar*>(png.constData());
    return PngChunkCrc(png.constData() + c.At + 4, quint64(c.Length) + 4) == Be32(p + c.DataAt() + c.Length);
}

bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool IsLetter(char c) {
    return IsUpper(c) || (c >= 'a' && c <= 'z');
}

// Ancillary chunks marked unsafe to copy into an edited picture whose meaning does not depend on where the
// pixels stand (colours, a time, how often each palette entry is used): kept as they are. Any other chunk so
// marked would tell something wrong of the turned picture (where its image data is split, a stereo pair's
// sides, an animation's frames, a signature over the old bytes).
bool KeptUnsafeChunk(const TChunk& c) {
    static const char* const kept[] = {"bKGD", "cHRM", "cICP", "cLLI", "gAMA", "hIST", "iCCP",
                                       "mDCV", "pCAL", "sBIT", "sCAL", "sRGB", "tIME", "tRNS"};
    return std::any_of(std::begin(kept), std::end(kept), [&](const char* t) { return c.Is(t); });
}

// A quarter turn swaps what the pixels measure across and down: the pixels a unit of pHYs (two 4-byte
// numbers), the sides of a pixel of sCAL (two texts after its unit, apart by a NUL). The chunk's new bytes
// (its length the same), or empty where it stays as it is: equal values, or no form a reader takes.
QByteArray SwappedMeasures(const QByteArray& png, const TChunk& c) {
    if (!(c.Is("pHYs") && c.Length == 9) && !(c.Is("sCAL") && c.Length >= 4)) return {};
    const QByteArray data = png.mid(qsizetype(c.DataAt()), qsizetype(c.Length));
    if (c.Is("pHYs")) {
        if (data.left(4) == data.mid(4, 4)) return {};
        return PngChunkBytes("pHYs", data.mid(4, 4) + data.left(4) + data.mid(8));
    }
    const qsizetype nul = data.indexOf('\0', 1);
    if (nul < 2 || nul == data.size() - 1 || data.indexOf('\0', nul + 1) >= 0) return {};
    const QByteArray across = data.mid(1, nul - 1), down = data.mid(nul + 1);
    bool a = false, d = false;
    const double x = across.toDouble(&a), y = down.toDouble(&d);
    if (across == down || (a && d && x == y)) return {};
    return PngChunkBytes("sCAL", data.left(1) + down + '\0' + across);
}

struct THeader {
    quint64 Width = 0, Height = 0;
    int Depth = 0, ColourType = 0, Interlace = 0;
    int Bits = 0; // per pixel
};

bool ReadHeader(const QByteArray& png, const TChunk& c, THeader& h) {
    if (!c.Is("IHDR") || c.Length != 13) return false;
    const auto* d = reinterpret_cast<const uchar*>(png.constData()) + c.DataAt();
    h.Width = Be32(d);
    h.Height = Be32(d + 4);
    h.Depth = d[8];
    h.ColourType = d[9];
    h.Interlace = d[12];
    int channels = 0;
    bool depthFits = false;
    switch (h.ColourType) {
    case 0:
        channels = 1;
        depthFits = h.Depth == 1 || h.Depth == 2 || h.Depth == 4 || h.Depth == 8 || h.Depth == 16;
        break;
    case 3:
        channels = 1;
        depthFits = h.Depth == 1 || h.Depth == 2 || h.Depth == 4 || h.Depth == 8;
        break;
    case 2:
    case 4:
    case 6:
        channels = h.ColourType == 2 ? 3 : h.ColourType == 4 ? 2 : 4;
        depthFits = h.Depth == 8 || h.Depth == 16;
        break;
    default:
        break;
    }
    h.Bits = channels * h.Depth;
    return depthFits && h.Width > 0 && h.Height > 0 && h.Width <= MaxChunkLength &&
           h.Height <= MaxChunkLength && d[10] == 0 && d[11] == 0 && h.Interlace <= 1;
}

quint64 RowBytes(quint64 width, int bits) {
    return (width * quint64(bits) + 7) / 8;
}

struct TPass {
    int X0, Y0, DX, DY;
};
constexpr TPass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

quint64 PassSide(quint64 side, int start, int step) {
    return side > quint64(start) ? (side - quint64(start) + quint64(step) - 1) / quint64(step) : 0;
}

// The bytes the picture's rows take inflated, each row led by its filter type.
quint64 FilteredSize(const THeader& h) {
    if (h.Interlace == 0) return h.Height * (1 + RowBytes(h.Width, h.Bits));
    quint64 size = 0;
    for (const TPass& p : Adam7) {
        const quint64 w = PassSide(h.Width, p.X0, p.DX), rows = PassSide(h.Height, p.Y0, p.DY);
        if (w > 0) size += rows * (1 + RowBytes(w, h.Bits));
    }
    return size;
}

int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filters of rows of 1 + rowBytes bytes in place. False for a filter type PNG does not have.
bool Unfilter(uchar* data, quint64 rows, quint64 rowBytes, quint64 pixelBytes) {
    const uchar* prev = nullptr;
    for (quint64 y = 0; y < rows; ++y) {
        uchar* const row = data + y * (rowBytes + 1);
        uchar* const x = row + 1;
        const auto left = [&](quint64 i) { return i >= pixelBytes ? int(x[i - pixelBytes]) : 0; };
        const auto up = [&](quint64 i) { return prev ? int(prev[i]) : 0; };
        const auto upLeft = [&](quint64 i) {
            return prev && i >= pixelBytes ? int(prev[i - pixelBytes]) : 0;
        };
        switch (row[0]) {
        case 0:
            break;
        case 1:
            for (quint64 i = pixelBytes; i < rowBytes; ++i)
                x[i] = uchar(x[i] + x[i - pixelBytes]);
            break;
        case 2:
            for (quint64 i = 0; prev && i < rowBytes; ++i)
                x[i] = uchar(x[i] + prev[i]);
            break;
        case 3:
            for (quint64 i = 0; i < rowBytes; ++i)
                x[i] = uchar(x[i] + ((left(i) + up(i)) >> 1));
            break;
        case 4:
            for (quint64 i = 0; i < rowBytes; ++i)
                x[i] = uchar(x[i] + Paeth(left(i), up(i), upLeft(i)));
            break;
        default:
            return false;
        }
        prev = x;
    }
    return true;
}

// Rows of a picture, one after the other stride bytes apart.
struct TRows {
    const uchar* Base = nullptr;
    quint64 Stride = 0;
    const uchar* Row(quint64 y) const { return Base + y * Stride; }
};

// Pixel x of one row to pixel tx of another, which is zero where a pixel of less than a byte goes.
template <int Bits> void CopyPixel(const uchar* from, quint64 x, uchar* to, quint64 tx) {
    if constexpr (Bits < 8) {
        const quint64 f = x * Bits, t = tx * Bits;
        const unsigned v = (from[f >> 3] >> (8 - Bits - (f & 7))) & ((1u << Bits) - 1);
        to[t >> 3] = uchar(to[t >> 3] | (v << (8 - Bits - (t & 7))));
    } else {
        std::memcpy(to + tx * (Bits / 8), from + x * (Bits / 8), Bits / 8);
    }
}

// The pixels of the interlaced passes, filters undone, put where they stand in the whole picture.
template <int Bits> void Deinterlace(const uchar* passes, const THeader& h, uchar* picture, quint64 stride) {
    for (const TPass& p : Adam7) {
        const quint64 w = PassSide(h.Width, p.X0, p.DX), rows = PassSide(h.Height, p.Y0, p.DY);
        if (w == 0 || rows == 0) continue;
        const quint64 rowBytes = RowBytes(w, Bits);
        for (quint64 y = 0; y < rows; ++y) {
            const uchar* in = passes + y * (rowBytes + 1) + 1;
            uchar* out = picture + (quint64(p.Y0) + y * quint64(p.DY)) * stride;
            for (quint64 x = 0; x < w; ++x)
                CopyPixel<Bits>(in, x, out, quint64(p.X0) + x * quint64(p.DX));
        }
        passes += rows * (rowBytes + 1);
    }
}

// Rows first..first + count of the turned picture into band (zeroed, stride bytes a row). Read along the
// source's rows, a band of a quarter turn takes a run of pixels from each.
template <int Bits>
void TurnBand(const TRows& in, quint64 width, quint64 height, int operation, quint64 first, quint64 count,
              uchar* band, quint64 stride) {
    switch (operation) {
    case QL_ROTATE_CW: // out(x, y) = in(y, height - 1 - x)
        for (quint64 x = 0; x < height; ++x) {
            const uchar* row = in.Row(height - 1 - x);
            for (quint64 r = 0; r < count; ++r)
                CopyPixel<Bits>(row, first + r, band + r * stride, x);
        }
        break;
    case QL_ROTATE_CCW: // out(x, y) = in(width - 1 - y, x)
        for (quint64 x = 0; x < height; ++x) {
            const uchar* row = in.Row(x);
            for (quint64 r = 0; r < count; ++r)
                CopyPixel<Bits>(row, width - 1 - (first + r), band + r * stride, x);
        }
        break;
    case QL_ROTATE_180:
    case QL_FLIP_HORIZONTAL:
        for (quint64 r = 0; r < count; ++r) {
            const quint64 y = first + r;
            const uchar* row = in.Row(operation == QL_ROTATE_180 ? height - 1 - y : y);
            for (quint64 x = 0; x < width; ++x)
                CopyPixel<Bits>(row, width - 1 - x, band + r * stride, x);
        }
        break;
    default: // a vertical flip
        for (quint64 r = 0; r < count; ++r)
            std::memcpy(band + r * stride, in.Row(height - 1 - (first + r)), stride);
        break;
    }
}

using TBandTurner = void (*)(const TRows&, quint64, quint64, int, quint64, quint64, uchar*, quint64);
using TDeinterlacer = void (*)(const uchar*, const THeader&, uchar*, quint64);

template <int Bits> constexpr std::pair<TBandTurner, TDeinterlacer> ForBits() {
    return {&TurnBand<Bits>, &Deinterlace<Bits>};
}

std::pair<TBandTurner, TDeinterlacer> RoutinesFor(int bits) {
    switch (bits) {
    case 1:
        return ForBits<1>();
    case 2:
        return ForBits<2>();
    case 4:
        return ForBits<4>();
    case 8:
        return ForBits<8>();
    case 16:
        return ForBits<16>();
    case 24:
        return ForBits<24>();
    case 32:
        return ForBits<32>();
    case 48:
        return ForBits<48>();
    default:
        return ForBits<64>();
    }
}

// The picture data of the turned rows: each filtered (the filter that leaves the smallest sum of its bytes
// taken as signed, where filters help at all) and deflated as one zlib stream.
class TPictureCoder {
public:
    TPictureCoder(quint64 rowBytes, quint64 pixelBytes, bool filtered)
        : RowBytes(rowBytes), PixelBytes(pixelBytes), Filtered(filtered), Prev(rowBytes, 0),
          Candidates(filtered ? 5 : 1, std::vector<uchar>(rowBytes + 1)) {
        Ready = deflateInit2(&Z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                             filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~TPictureCoder() {
        if (Ready) deflateEnd(&Z);
    }
    TPictureCoder(const TPictureCoder&) = delete;
    TPictureCoder& operator=(const TPictureCoder&) = delete;

    bool AddRow(const uchar* row) {
        const std::vector<uchar>& chosen = Filter(row);
        std::memcpy(Prev.data(), row, RowBytes);
        return Deflate(chosen.data(), chosen.size(), Z_NO_FLUSH);
    }
    bool Finish() { return Deflate(nullptr, 0, Z_FINISH); }
    const QByteArray& Data() const { return Out; }

private:
    const std::vector<uchar>& Filter(const uchar* x) {
        if (!Filtered) {
            Candidates[0][0] = 0;
            std::memcpy(Candidates[0].data() + 1, x, RowBytes);
            return Candidates[0];
        }
        const uchar* up = Prev.data();
        const quint64 n = RowBytes, pb = PixelBytes;
        // Each filter's prediction of byte i from the byte to its left (a), above (b) and above left (c).
        const auto fill = [&](uchar* out, auto predict) {
            quint64 sum = 0;
            for (quint64 i = 0; i < n; ++i) {
                const int a = i >= pb ? x[i - pb] : 0, b = up[i], c = i >= pb ? up[i - pb] : 0;
                const uchar v = uchar(x[i] - predict(a, b, c));
                out[i] = v;
                sum += quint64(std::abs(int(static_cast<signed char>(v))));
            }
            return sum;
        };
        quint64 sums[5];
        sums[0] = fill(Candidates[0].data() + 1, [](int, int, int) { return 0; });
        sums[1] = fill(Candidates[1].data() + 1, [](int a, int, int) { return a; });
        sums[2] = fill(Candidates[2].data() + 1, [](int, int b, int) { return b; });
        sums[3] = fill(Candidates[3].data() + 1, [](int a, int b, int) { return (a + b) >> 1; });
        sums[4] = fill(Candidates[4].data() + 1, [](int a, int b, int c) { return Paeth(a, b, c); });
        const std::size_t best = std::size_t(std::min_element(sums, sums + 5) - sums);
        Candidates[best][0] = uchar(best);
        return Candidates[best];
    }

    bool Deflate(const uchar* data, quint64 size, int flush) {
        if (!Ready) return false;
        Z.next_in = const_cast<Bytef*>(data);
        Z.avail_in = uInt(size); // a row of the budget is far below 4 GB
        int r = Z_OK;
        do {
            Z.next_out = Buffer.data();
            Z.avail_out = uInt(Buffer.size());
            r = deflate(&Z, flush);
            if (r == Z_STREAM_ERROR) return false;
            Out.append(reinterpret_cast<const char*>(Buffer.data()), qsizetype(Buffer.size() - Z.avail_out));
        } while (Z.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
        return true;
    }

    const quint64 RowBytes, PixelBytes;
    const bool Filtered;
    std::vector<uchar> Prev;
    std::vector<std::vector<uchar>> Candidates;
    std::vector<uchar> Buffer = std::vector<uchar>(256 * 1024);
    z_stream Z{};
    bool Ready = false;
    QByteArray Out;
};
} // namespace

bool TurnPng(const QByteArray& png, int operation, QByteArray& turned, TTurnWhy& why) {
    turned.clear();
    why = TTurnWhy();
    if (operation < QL_ROTATE_CW || operation > QL_FLIP_VERTICAL) return false;
    std::vector<TChunk> chunks;
    THeader h;
    if (!ListChunks(png, chunks) || !ReadHeader(png, chunks.front(), h) || !CrcHolds(png, chunks.front()))
        return Refuse(why, TTurnRefusal::Unreadable);
    // Before anything of the picture's size is made.
    if (!FitsPixelBudget(qint64(h.Width), qint64(h.Height))) return false;
    const bool quarter = operation == QL_ROTATE_CW || operation == QL_ROTATE_CCW;
    std::size_t firstData = 0, dataEnd = 0;
    bool palette = false;
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        const TChunk& c = chunks[i];
        if (!std::all_of(c.Type, c.Type + 4, IsLetter) || c.Is("IHDR"))
            return Refuse(why, TTurnRefusal::Unreadable);
        if (c.Is("IDAT")) {
            // One run of image data chunks: a decoder stops at the first other chunk after them.
            if (dataEnd != 0 && dataEnd != i) return Refuse(why, TTurnRefusal::Unreadable);
            if (firstData == 0) firstData = i;
            dataEnd = i + 1;
            if (!CrcHolds(png, c)) return Refuse(why, TTurnRefusal::Unreadable);
        } else if (c.Is("PLTE")) {
            if (firstData != 0 || !CrcHolds(png, c)) return Refuse(why, TTurnRefusal::Unreadable);
            palette = true;
        } else if (c.Is("IEND")) {
            // A critical chunk whose checksum fails: decoders give up on the whole picture.
            if (!CrcHolds(png, c)) return Refuse(why, TTurnRefusal::Unreadable);
        } else if (IsUpper(c.Type[0]) || (IsUpper(c.Type[3]) && !KeptUnsafeChunk(c))) {
            // A critical chunk no decoder here knows, or one that would be wrong kept as it is.
            return Refuse(why, TTurnRefusal::Coding, QByteArray(c.Type, 4));
        }
    }
    if (firstData == 0 || (h.ColourType == 3 && !palette)) return Refuse(why, TTurnRefusal::Unreadable);

    QByteArray data;
    quint64 dataSize = 0;
    for (std::size_t i = firstData; i < dataEnd; ++i)
        dataSize += chunks[i].Length;
    data.reserve(qsizetype(dataSize));
    for (std::size_t i = firstData; i < dataEnd; ++i)
        data.append(png.constData() + chunks[i].DataAt(), qsizetype(chunks[i].Length));
    // The rows grow with what the data gives: a short stream that claims a large picture makes little.
    QByteArray rows = InflateFirst(data, FilteredSize(h));
    data = QByteArray();
    if (rows.isEmpty()) return Refuse(why, TTurnRefusal::Unreadable);

    const quint64 rowBytes = RowBytes(h.Width, h.Bits);
    const quint64 pixelBytes = std::max(1, h.Bits / 8);
    const auto [turnBand, deinterlace] = RoutinesFor(h.Bits);
    auto* raw = reinterpret_cast<uchar*>(rows.data());
    QByteArray whole; // an interlaced picture's pixels, put together
    TRows in{raw + 1, rowBytes + 1};
    if (h.Interlace == 0) {
        if (!Unfilter(raw, h.Height, rowBytes, pixelBytes)) return Refuse(why, TTurnRefusal::Unreadable);
    } else {
        uchar* pass = raw;
        for (const TPass& p : Adam7) {
            const quint64 w = PassSide(h.Width, p.X0, p.DX), passRows = PassSide(h.Height, p.Y0, p.DY);
            if (w == 0) continue;
            if (!Unfilter(pass, passRows, RowBytes(w, h.Bits), pixelBytes))
                return Refuse(why, TTurnRefusal::Unreadable);
            pass += passRows * (RowBytes(w, h.Bits) + 1);
        }
        whole = QByteArray(qsizetype(h.Height * rowBytes), '\0');
        deinterlace(raw, h, reinterpret_cast<uchar*>(whole.data()), rowBytes);
        rows = QByteArray();
        in = TRows{reinterpret_cast<const uchar*>(whole.constData()), rowBytes};
    }

    const quint64 outWidth = quarter ? h.Height : h.Width, outHeight = quarter ? h.Width : h.Height;
    const quint64 outRowBytes = RowBytes(outWidth, h.Bits);
    // Filters do little for pixels of less than a byte and for palette indices.
    TPictureCoder coder(outRowBytes, pixelBytes, h.ColourType != 3 && h.Depth >= 8);
    const quint64 bandRows = std::clamp<quint64>((quint64(16) << 20) / outRowBytes, 1, 64);
    std::vector<uchar> band(bandRows * outRowBytes);
    for (quint64 first = 0; first < outHeight; first += bandRows) {
        const quint64 count = std::min(bandRows, outHeight - first);
        std::fill(band.begin(), band.end(), uchar(0));
        turnBand(in, h.Width, h.Height, operation, first, count, band.data(), outRowBytes);
        for (quint64 r = 0; r < count; ++r)
            if (!coder.AddRow(band.data() + r * outRowBytes)) return Refuse(why, TTurnRefusal::Unreadable);
    }
    if (!coder.Finish()) return Refuse(why, TTurnRefusal::Unreadable);
    rows = QByteArray();
    whole = QByteArray();

    QByteArray header = png.mid(qsizetype(chunks.front().DataAt()), 13);
    header.replace(0, 8, Be32Bytes(quint32(outWidth)) + Be32Bytes(quint32(outHeight)));
    header[12] = '\0'; // written non-interlaced
    const QByteArray& picture = coder.Data();
    turned.reserve(png.size() + picture.size());
    turned.append(Signature, 8);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const TChunk& c = chunks[i];
        if (i == 0) {
            turned += PngChunkBytes("IHDR", header);
        } else if (i == firstData) {
            for (qsizetype at = 0; at < picture.size(); at += IdatPiece)
                turned += PngChunkBytes("IDAT", picture.mid(at, IdatPiece));
        } else if (i >= dataEnd || i < firstData) {
            const QByteArray swapped = quarter ? SwappedMeasures(png, c) : QByteArray();
            if (!swapped.isEmpty())
                turned += swapped;
            else
                turned.append(png.constData() + c.At, qsizetype(c.End() - c.At));
        }
    }
    // What follows IEND stays as it was too.
    turned.append(png.constData() + chunks.back().End(), png.size() - qsizetype(chunks.back().End()));
    if (quarter) SwapExifResolutions(turned);
    return true;
}
