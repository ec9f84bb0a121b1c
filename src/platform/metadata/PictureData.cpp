#include "platform/metadata/PictureData.h"

#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/PngChunks.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {
const unsigned char* Bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// The strips, tiles and embedded JPEGs of every directory, in the order of the walk; blocks that follow each
// other on disk make one range. A source's strip or tile of no more than a byte is a damaged table that
// readers estimate around.
bool TiffPictureBlocks(const QByteArray& file, bool source, std::vector<TByteRange>& blocks) {
    bool big = false;
    const quint64 size = quint64(file.size());
    if (!TTiffReader::ForBlock(Bytes(file), size, big)) return false;
    const TTiffReader r(Bytes(file), size, big);
    TTiffWalk walk(r);
    if (!walk.Run(r.U32(4), true)) return false;
    for (const TTiffDirectory& d : walk.Dirs) {
        quint64 smallest = std::numeric_limits<quint64>::max();
        if (!walk.DataBlocks(d, TiffTag::StripOffsets, TiffTag::StripByteCounts, blocks, &smallest) ||
            !walk.DataBlocks(d, TiffTag::TileOffsets, TiffTag::TileByteCounts, blocks, &smallest) ||
            (source && smallest < 2) ||
            !walk.DataBlocks(d, TiffTag::ThumbnailOffset, TiffTag::ThumbnailLength, blocks))
            return false;
    }
    quint64 total = 0;
    for (const TByteRange& b : blocks) {
        if (b.End > size) return false;
        total += b.End - b.Begin;
    }
    // Blocks that overlap over and over would make the comparison cost far more than the file.
    return total <= 2 * size;
}

// The bytes of the source's blocks, one after the other, against those of the copy's: a copy may place its
// blocks apart where the source has them together.
bool SameTiffPicture(const QByteArray& source, const QByteArray& copy) {
    std::vector<TByteRange> a, b;
    if (!TiffPictureBlocks(source, true, a) || !TiffPictureBlocks(copy, false, b)) return false;
    std::size_t i = 0, j = 0;
    quint64 at = 0, bt = 0; // how far into a[i] and b[j]
    for (;;) {
        while (i < a.size() && a[i].Begin + at == a[i].End) {
            ++i;
            at = 0;
        }
        while (j < b.size() && b[j].Begin + bt == b[j].End) {
            ++j;
            bt = 0;
        }
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        const quint64 n = std::min(a[i].End - a[i].Begin - at, b[j].End - b[j].Begin - bt);
        if (std::memcmp(Bytes(source) + a[i].Begin + at, Bytes(copy) + b[j].Begin + bt, std::size_t(n)) != 0)
            return false;
        at += n;
        bt += n;
    }
}

// Everything of a JPEG but its APPn and comment segments and the stray bytes between segments (which the
// library drops): the tables, the frame header and the image data to the end of the file (a second picture
// after it included).
bool JpegPicture(const QByteArray& file, QByteArray& picture) {
    picture.clear();
    return WalkJpegSegments(
        Bytes(file), quint64(file.size()),
        [&](const TJpegSegment& s) {
            const bool application = s.Marker >= 0xE0 && s.Marker <= 0xEF;
            if (!application && s.Marker != 0xFE) picture.append(file.constData() + s.At, qsizetype(s.Size));
            return true;
        },
        true);
}

bool SameJpegPicture(const QByteArray& source, const QByteArray& copy) {
    QByteArray a, b;
    return JpegPicture(source, a) && JpegPicture(copy, b) && a == b;
}

// A PNG's header, palette and image data chunks, in order.
bool PngPicture(const QByteArray& file, QByteArray& picture) {
    picture.clear();
    const unsigned char* p = Bytes(file);
    const quint64 n = quint64(file.size());
    for (quint64 at = 8; at + 12 <= n;) {
        const quint64 length =
            quint64(p[at]) << 24 | quint64(p[at + 1]) << 16 | quint64(p[at + 2]) << 8 | quint64(p[at + 3]);
        if (at + 12 + length > n) return false;
        const QByteArray type = file.mid(qsizetype(at + 4), 4);
        if (type == "IHDR" || type == "PLTE" || type == "IDAT")
            picture.append(file.constData() + at + 4, qsizetype(length + 4));
        if (type == "IEND") break;
        at += 12 + length;
    }
    return picture.startsWith("IHDR");
}

bool SamePngPicture(const QByteArray& source, const QByteArray& copy) {
    QByteArray a, b;
    return PngPicture(source, a) && PngPicture(copy, b) && a == b;
}
} // namespace

bool KeepsPictureData(const QByteArray& source, const QByteArray& copy) {
    bool big = false;
    if (TTiffReader::ForBlock(Bytes(source), quint64(source.size()), big))
        return SameTiffPicture(source, copy);
    if (source.startsWith("\xFF\xD8")) return SameJpegPicture(source, copy);
    if (source.startsWith("\x89PNG\r\n\x1A\n")) return SamePngPicture(source, copy);
    // Elsewhere only dates and a few tags change, so the picture, and with it most of the file, stays. (A
    // JPEG's copy may well be smaller: the library writes its XMP without the padding.)
    return copy.size() >= source.size() - source.size() / 8;
}
