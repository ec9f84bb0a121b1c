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

namespace {
// The segments of a JPEG other than its EXIF ones, each with its marker, then its image data and what
// follows; false when they cannot be walked to the image data.
bool JpegOtherSegments(const QByteArray& file, std::vector<QByteArray>& out) {
    return WalkJpegSegments(Bytes(file), quint64(file.size()), [&](const TJpegSegment& s) {
        const QByteArray whole = file.mid(qsizetype(s.At), qsizetype(s.Size));
        if (!(s.Marker == 0xE1 && s.BodySize >= 6 && std::memcmp(s.Body, "Exif\0\0", 6) == 0))
            out.push_back(whole);
        return true;
    });
}

// The chunks of a PNG other than those holding its EXIF, whole; false when they are no whole chunk list.
bool PngOtherChunks(const QByteArray& file, std::vector<QByteArray>& out) {
    const quint64 n = quint64(file.size());
    const unsigned char* p = Bytes(file);
    for (quint64 at = 8; at + 12 <= n;) {
        const quint64 length =
            quint64(p[at]) << 24 | quint64(p[at + 1]) << 16 | quint64(p[at + 2]) << 8 | quint64(p[at + 3]);
        if (at + 12 + length > n) return false;
        const QByteArray type = file.mid(qsizetype(at + 4), 4);
        if (!IsPngExifChunk(file.constData() + at + 4, file.constData() + at + 8, quint32(length)))
            out.push_back(file.mid(qsizetype(at), qsizetype(length + 12)));
        if (type == "IEND") return true;
        at += 12 + length;
    }
    return false;
}

bool IsPointerTag(quint16 tag) {
    switch (tag) {
    case TiffTag::StripOffsets:
    case TiffTag::TileOffsets:
    case TiffTag::ThumbnailOffset:
    case TiffTag::ExifIfd:
    case TiffTag::GpsIfd:
    case TiffTag::InteropIfd:
    case TiffTag::SubIfds:
        return true;
    default:
        return false;
    }
}

// Every entry of every directory of a TIFF-based file but its dates and the pointers a rewrite moves: place,
// tag, type, count and value bytes.
bool TiffEntries(const QByteArray& file, std::vector<QByteArray>& out) {
    bool big = false;
    if (!TTiffReader::ForBlock(Bytes(file), quint64(file.size()), big)) return false;
    const TTiffReader r(Bytes(file), quint64(file.size()), big);
    TTiffWalk walk(r);
    if (!walk.Run(r.U32(4), true)) return false;
    for (const TTiffDirectory& d : walk.Dirs)
        for (const TTiffEntry& e : d.Entries) {
            if (IsTiffDateTag(e.Tag) || IsPointerTag(e.Tag)) continue;
            const TByteRange v = e.ValueRange();
            if (v.End > r.Size()) return false;
            QByteArray row = QByteArray::number(int(d.Kind)) + ' ' + QByteArray::number(d.Place) + ' ' +
                             QByteArray::number(e.Tag) + ' ' + QByteArray::number(e.Type) + ' ' +
                             QByteArray::number(e.Count) + ' ';
            row += file.mid(qsizetype(v.Begin), qsizetype(v.End - v.Begin));
            out.push_back(row);
        }
    std::sort(out.begin(), out.end());
    return true;
}
} // namespace

bool KeepsAllButExif(const QByteArray& source, const QByteArray& copy, QByteArray* why) {
    std::vector<QByteArray> a, b;
    const char* what = nullptr;
    bool big = false;
    if (TTiffReader::ForBlock(Bytes(source), quint64(source.size()), big)) {
        if (!TiffEntries(source, a) || !TiffEntries(copy, b)) return false;
        what = "a TIFF tag";
    } else if (source.startsWith("\xFF\xD8")) {
        if (!JpegOtherSegments(source, a) || !JpegOtherSegments(copy, b)) return false;
        // The library puts its metadata segments first; the order of the others' tables and image data is
        // held by the picture check.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        what = "a JPEG segment";
    } else if (source.startsWith("\x89PNG\r\n\x1A\n")) {
        if (!PngOtherChunks(source, a) || !PngOtherChunks(copy, b)) return false;
        // The library puts its text chunks before the image data; where a chunk stands is no change of it
        // (the picture check holds the image data to its order).
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        what = "a PNG chunk";
    } else {
        return true; // kinds whose parts we do not read are left to the picture check
    }
    if (a == b) return true;
    if (why) {
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        *why = QByteArray(what) +
               " differs or is gone: " + (i < a.size() ? a[i].left(24).toHex(' ') : "(added)");
    }
    return false;
}
