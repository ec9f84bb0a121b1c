/*
 * Turns an uncompressed BMP by rebuilding its bytes around a new pixel block. TurnBmp checks the
 * header, sizes and profile position against the data before it writes anything, so turned is
 * untouched whenever it returns false. It then copies what lies before and after the pixels, lets
 * TurnPixels fill the block between, and patches the header fields that depend on the sides or the
 * length. Pixels move as whole values and are never converted, so palette indexes and bit fields
 * keep their meaning.
 */
#include "platform/imaging/BmpTurn.h"

#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageFiles.h"

#include <cstring>

namespace {
constexpr qint64 FileHeader = 14;
constexpr quint32 CoreHeader = 12; // OS/2 1.x: 16-bit sides, no compression
constexpr quint32 V5Header = 124;
constexpr quint32 ProfileEmbedded = 0x4D424544; // "MBED"
constexpr quint32 ProfileLinked = 0x4C494E4B;   // "LINK": the profile's file name stands where its data would

// Reads byte by byte, lowest first, so neither alignment nor the machine's byte order matters.
// There is no bounds check: the caller must know that at + 3 lies inside b.
quint32 U32(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 U16(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint16(p[0] | p[1] << 8);
}
// Stores the lowest bytes of value, low byte first; anything above them is dropped.
void Put(QByteArray& b, qint64 at, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xFF);
}

bool Refuse(TTurnRefusal refusal, const QByteArray& what = {}) {
    ql_SetLastTurnRefusal(refusal, what);
    return false;
}

// Code 4 depends on the header family, hence the windows argument.
QByteArray CodingName(quint32 compression, bool windows) {
    switch (compression) {
    case 1:
        return "RLE8";
    case 2:
        return "RLE4";
    case 3:
        return "Huffman 1D";
    case 4:
        return windows ? "JPEG" : "RLE24";
    case 5:
        return "PNG";
    case 11:
    case 12:
    case 13:
        return "CMYK";
    default:
        return "BMP compression " + QByteArray::number(compression);
    }
}

// One picture's rows as a BMP stores them: each padded to four bytes, the bottom row first unless top-down.
template <typename Byte> struct TRows {
    // Not owned: the array behind it must outlive the view and must not be reallocated meanwhile.
    Byte* Data;
    qint64 Width, Height, Stride;
    bool TopDown;
    Byte* Row(qint64 y) const { return Data + (TopDown ? y : Height - 1 - y) * Stride; } // y from the top
};

// Rounds the bits of a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31)
// / 32 = 4 words, 16 bytes.
qint64 StrideOf(qint64 width, int bits) {
    return (width * bits + 31) / 32 * 4;
}

// The source pixel each pixel of the turned picture takes, both counted from the top left.
void SourceOf(int operation, qint64 w, qint64 h, qint64 x, qint64 y, qint64& sx, qint64& sy) {
    // w and h are the source's sides, not the target's. Clockwise on a 3 x 2 picture, target (0,
    // 0) takes source (0, 1), the bottom left corner. The default branch is the vertical flip.
    switch (operation) {
    case QL_ROTATE_CW:
        sx = y, sy = h - 1 - x;
        break;
    case QL_ROTATE_CCW:
        sx = w - 1 - y, sy = x;
        break;
    case QL_ROTATE_180:
        sx = w - 1 - x, sy = h - 1 - y;
        break;
    case QL_FLIP_HORIZONTAL:
        sx = w - 1 - x, sy = y;
        break;
    default:
        sx = x, sy = h - 1 - y;
        break;
    }
}

// Walks the target, so each of its pixels is written once and the padding of its rows stays as it
// was. The target must arrive zeroed, since pixels below a byte are merged in with OR.
void TurnPixels(const TRows<const uchar>& from, const TRows<uchar>& to, int bits, int operation) {
    // 0 for depths of 1, 2 and 4 bits, which selects the bit path below.
    const int bytes = bits / 8;
    for (qint64 y = 0; y < to.Height; ++y) {
        uchar* out = to.Row(y);
        for (qint64 x = 0; x < to.Width; ++x) {
            qint64 sx = 0, sy = 0;
            SourceOf(operation, from.Width, from.Height, x, y, sx, sy);
            const uchar* in = from.Row(sy);
            if (bytes > 0) {
                std::memcpy(out + x * bytes, in + sx * bytes, size_t(bytes));
                continue;
            }
            // Below a byte a pixel, the leftmost in the high bits.
            const int mask = (1 << bits) - 1;
            // With 4 bits and sx = 3, inBit is 12: byte 1, shift 8 - 4 - 4 = 0, the low half of
            // that byte.
            const qint64 inBit = sx * bits, outBit = x * bits;
            const int value = in[inBit / 8] >> (8 - bits - inBit % 8) & mask;
            out[outBit / 8] = uchar(out[outBit / 8] | value << (8 - bits - outBit % 8));
        }
    }
}
} // namespace

bool TurnBmp(const QByteArray& bmp, int operation, QByteArray& turned) {
    const qint64 n = bmp.size();
    // 18 bytes reach just past the header's own size field at offset 14, which is read next.
    if (n < FileHeader + 4 || !bmp.startsWith("BM")) return Refuse(TTurnRefusal::Unreadable);
    const quint32 headerSize = U32(bmp, 14);
    const bool core = headerSize == CoreHeader;
    const bool windows = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
                         headerSize == V5Header;
    // OS/2 2.x headers are 16 to 64 bytes long, the fields they leave out zero.
    if (!core && !windows && (headerSize < 16 || headerSize > 64)) return Refuse(TTurnRefusal::Unreadable);
    // From here each field within headerSize can be read without a further bounds check; later
    // reads therefore only test headerSize.
    if (FileHeader + qint64(headerSize) > n) return Refuse(TTurnRefusal::Unreadable);
    // The short header has unsigned 16-bit sides, the others signed 32-bit ones. Kept in 64 bits,
    // even the lowest negative height can be negated.
    const qint64 width = core ? U16(bmp, 18) : qint32(U32(bmp, 18));
    const qint64 signedHeight = core ? U16(bmp, 20) : qint32(U32(bmp, 22));
    const int bits = core ? U16(bmp, 24) : U16(bmp, 28);
    const quint32 compression = !core && headerSize >= 20 ? U32(bmp, 30) : 0;
    // Bit fields are acceptable because a 16 or 32-bit pixel is copied whole, whatever its channel
    // masks are.
    const bool bitFields = windows && (compression == 3 || compression == 6) && (bits == 16 || bits == 32);
    if (compression != 0 && !bitFields) return Refuse(TTurnRefusal::Coding, CodingName(compression, windows));
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Refuse(TTurnRefusal::Coding, QByteArray::number(bits) + " bits a pixel");
    const bool topDown = signedHeight < 0;
    const qint64 height = topDown ? -signedHeight : signedHeight;
    if (width <= 0 || height <= 0) return Refuse(TTurnRefusal::Unreadable);
    // Too large a picture: the header check names it.
    if (!FitsPixelBudget(width, height)) return false;
    const qint64 pixelsAt = U32(bmp, 10);
    const qint64 stride = StrideOf(width, bits), size = stride * height;
    // The size is compared with what remains after pixelsAt, which the tests before it have shown
    // to be no negative number.
    if (pixelsAt < FileHeader + qint64(headerSize) || pixelsAt > n || size > n - pixelsAt)
        return Refuse(TTurnRefusal::Unreadable);
    const bool quarter = operation == QL_ROTATE_CW || operation == QL_ROTATE_CCW;
    const qint64 newWidth = quarter ? height : width, newHeight = quarter ? width : height;
    const qint64 newStride = StrideOf(newWidth, bits), newSize = newStride * newHeight;
    // Padding can change the length: 5 x 2 at 24 bits takes 2 rows of 16 bytes, turned a quarter 5
    // rows of 8, so moved is 8.
    const qint64 moved = newSize - size;
    // A profile after the pixels moves with what follows them; one before them stays; one on them or past
    // the end is not the file's.
    qint64 profileAt = -1;
    if (headerSize == V5Header) {
        const quint32 type = U32(bmp, FileHeader + 56);
        if (type == ProfileEmbedded || type == ProfileLinked) {
            // The header counts the profile's offset from its own start, not from the start of the
            // file.
            const qint64 at = FileHeader + qint64(U32(bmp, FileHeader + 112));
            const qint64 length = U32(bmp, FileHeader + 116);
            const bool after = at >= pixelsAt + size && length <= n - at;
            const bool before = at >= FileHeader + qint64(headerSize) && at + length <= pixelsAt;
            if (!after && !before) return Refuse(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_PROFILE");
            if (after) profileAt = at;
        }
    }
    if (n + moved > qint64(0x7FFFFFFF)) return false;

    // The zeros are needed by TurnPixels; the left part carries over the header, palette and
    // masks.
    turned = bmp.left(pixelsAt) + QByteArray(newSize, '\0') + bmp.mid(pixelsAt + size);
    const TRows<const uchar> from{reinterpret_cast<const uchar*>(bmp.constData()) + pixelsAt, width, height,
                                  stride, topDown};
    const TRows<uchar> to{reinterpret_cast<uchar*>(turned.data()) + pixelsAt, newWidth, newHeight, newStride,
                          topDown};
    TurnPixels(from, to, bits, operation);
    if (core) {
        Put(turned, 18, quint32(newWidth), 2);
        Put(turned, 20, quint32(newHeight), 2);
    } else {
        Put(turned, 18, quint32(newWidth), 4);
        // Keeping the sign keeps the row direction, which both row views share.
        Put(turned, 22, quint32(topDown ? -newHeight : newHeight), 4);
        // A zero here is valid for uncompressed pixels and is left alone.
        if (headerSize >= 24 && U32(bmp, 34) != 0) Put(turned, 34, quint32(newSize), 4);
        // Pixels per metre across and down change places with the sides.
        if (quarter && headerSize >= 32) {
            Put(turned, 38, U32(bmp, 42), 4);
            Put(turned, 42, U32(bmp, 38), 4);
        }
    }
    // Updated only where it matched the real length before; another value stays as found.
    if (U32(bmp, 2) == quint32(n)) Put(turned, 2, quint32(n + moved), 4);
    if (profileAt >= 0) Put(turned, FileHeader + 112, quint32(profileAt + moved - FileHeader), 4);
    return true;
}
