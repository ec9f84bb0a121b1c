#include "platform/metadata/JpegSegments.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <cstring>

namespace {
// Where the first byte from from on, before end, that is 0xFF (ff) or that is not (!ff) stands; end when none
// is or the source cannot be read.
quint64 FindInRun(const TByteSource& source, quint64 from, quint64 end, bool ff) {
    unsigned char block[4096];
    while (from < end) {
        const quint64 n = std::min<quint64>(sizeof block, end - from);
        if (!source.Read(from, n, block)) return end;
        const unsigned char* hit =
            ff ? static_cast<const unsigned char*>(std::memchr(block, 0xFF, std::size_t(n)))
               : std::find_if(block, block + n, [](unsigned char b) { return b != 0xFF; });
        if (hit && hit != block + n) return from + quint64(hit - block);
        from += n;
    }
    return end;
}
} // namespace

bool PassJpegBytes(const TByteSource& source, quint64& at, quint64 end, bool ff, quint64& passed) {
    end = std::min(end, source.Size());
    unsigned char first = 0;
    if (at >= end || !source.Read(at, 1, &first)) return false;
    if ((first == 0xFF) == ff) return true; // mostly: nothing to pass over
    // No further than the budget lets: one byte past it shows it would be passed too.
    const quint64 left = passed < MaxJpegStrayBytes ? MaxJpegStrayBytes - passed : 0;
    const quint64 found = FindInRun(source, at + 1, end - at > left + 1 ? at + left + 1 : end, ff);
    if (found >= end || found - at > left) return false;
    passed += found - at;
    at = found;
    return true;
}

bool WalkJpegSegments(const TByteSource& source, quint64 base, quint64 size,
                      const std::function<bool(const TJpegSegment&)>& visit, bool lenient) {
    if (!source.Holds(base, size)) return false;
    const quint64 n = base + size;
    const auto byte = [&](quint64 at) {
        unsigned char b = 0;
        source.Read(at, 1, &b);
        return b;
    };
    unsigned char soi[2];
    if (size < 4 || !source.Read(base, 2, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    quint64 pos = base + 2;
    quint64 passed = 0; // bytes passed over between segments
    int segments = 0;
    for (;;) {
        if (pos + 2 > n) return false;
        if (byte(pos) != 0xFF) {
            if (!lenient) return false;
            // Bytes between segments, which decoders pass over, up to the next 0xFF.
            if (!PassJpegBytes(source, pos, n, true, passed)) return false;
            continue;
        }
        // Fill bytes before a marker: pos becomes the last 0xFF before it.
        quint64 marker = pos + 1;
        if (!PassJpegBytes(source, marker, n, false, passed)) return false;
        pos = marker - 1;
        TJpegSegment s;
        s.Marker = byte(pos + 1);
        s.At = pos;
        if (lenient && s.Marker != 0x01 && s.Marker < 0xC0) { // no marker: more bytes to pass over
            if (MaxJpegStrayBytes - passed < 2) return false;
            passed += 2;
            pos += 2;
            continue;
        }
        if (++segments > MaxJpegHeaderMarkers) return false;
        if (s.Marker == 0xD9) { // end of image: no image data
            s.Size = 2;
            return visit(s);
        }
        if (s.Marker == 0xDA) { // the image data: everything from here on
            s.Size = n - pos;
            return visit(s);
        }
        if (s.Marker == 0x01 || (s.Marker >= 0xD0 && s.Marker <= 0xD7)) { // markers without a length
            s.Size = 2;
            if (!visit(s)) return false;
            lenient = false;
            pos += 2;
            continue;
        }
        if (pos + 4 > n) return false;
        const quint64 length = quint64(byte(pos + 2)) << 8 | byte(pos + 3);
        if (length < 2 || pos + 2 + length > n) return false;
        s.BodyAt = pos + 4;
        s.BodySize = length - 2;
        s.Size = 2 + length;
        if (!visit(s)) return false;
        // Once the tables begin, everything is the picture's: nothing more is passed over.
        if (s.Marker != 0xFE && (s.Marker < 0xE0 || s.Marker > 0xEF)) lenient = false;
        pos += 2 + length;
    }
}

bool WalkJpegSegments(const unsigned char* p, quint64 n,
                      const std::function<bool(const TJpegSegment&)>& visit, bool lenient) {
    if (!p) return false;
    const TMemoryByteSource source(reinterpret_cast<const char*>(p), qint64(n));
    return WalkJpegSegments(
        source, 0, n,
        [&](const TJpegSegment& s) {
            TJpegSegment t = s;
            if (t.BodyAt) t.Body = p + t.BodyAt; // segments with a length
            return visit(t);
        },
        lenient);
}

namespace {
constexpr quint64 TrailerHead = 12, TrailerEntry = 12, TrailerFoot = 12;
// More trailers than any writer chains: past them the chain is not read.
constexpr std::size_t MaxTrailers = 64;
// More pictures than a multi-picture file of any camera holds (a stereo pair, a few previews, gain maps).
constexpr quint32 MaxMpfPictures = 64;
constexpr quint16 MpEntryTag = 0xB002;
constexpr quint64 MpEntrySize = 16;

quint64 Be32At(const QByteArray& b, int at) {
    return quint64(uchar(b[at])) << 24 | quint64(uchar(b[at + 1])) << 16 | quint64(uchar(b[at + 2])) << 8 |
           uchar(b[at + 3]);
}

bool IsTrailerFoot(const QByteArray& foot) {
    return foot.startsWith("AXS!") || foot.startsWith("AXS*");
}

// The trailer whose foot ends at end, standing whole between after and end.
TTrailerRead ReadTrailer(const TByteSource& source, quint64 after, quint64 end, TAfcpTrailer& out) {
    out = TAfcpTrailer();
    const QByteArray foot = source.Bytes(end - TrailerFoot, TrailerFoot);
    if (foot.startsWith("AXS*"))
        return TTrailerRead::Unreadable; // the little-endian form: not met, not guessed
    const quint64 start = Be32At(foot, 4);
    if (start < after || start > end || end - start < TrailerHead + TrailerFoot)
        return TTrailerRead::Unreadable;
    const QByteArray head = source.Bytes(start, TrailerHead);
    if (head.size() != qsizetype(TrailerHead) || !head.startsWith("AXS!")) return TTrailerRead::Unreadable;
    // The count is 16 bits and every entry must lie within the trailer: the loop is bounded by both.
    const quint64 count = quint64(uchar(head[6])) << 8 | uchar(head[7]);
    const quint64 data = start + TrailerHead + TrailerEntry * count;
    const quint64 dataEnd = end - TrailerFoot;
    if (data > dataEnd) return TTrailerRead::Unreadable;
    out.At = start;
    out.PointerAt = dataEnd + 4;
    out.Entries.reserve(count);
    for (quint64 i = 0; i < count; ++i) {
        const quint64 at = start + TrailerHead + TrailerEntry * i;
        const QByteArray e = source.Bytes(at, TrailerEntry);
        if (e.size() != qsizetype(TrailerEntry)) return TTrailerRead::Unreadable;
        const TAfcpEntry entry{e.left(4), at, Be32At(e, 8), Be32At(e, 4)};
        if (entry.At < data || entry.At > dataEnd || entry.Size > dataEnd - entry.At)
            return TTrailerRead::Unreadable;
        out.Entries.push_back(entry);
    }
    return TTrailerRead::Read;
}
} // namespace

TTrailerRead ReadAfcpTrailers(const TByteSource& source, quint64 after, std::vector<TAfcpTrailer>& out) {
    out.clear();
    const quint64 n = source.Size();
    if (n < TrailerFoot || !IsTrailerFoot(source.Bytes(n - TrailerFoot, TrailerFoot)))
        return TTrailerRead::None;
    // Each trailer read ends the one before it at its head: the chain is walked back from the file's end.
    for (quint64 end = n;;) {
        if (out.size() >= MaxTrailers) return TTrailerRead::Unreadable;
        TAfcpTrailer trailer;
        if (ReadTrailer(source, after, end, trailer) != TTrailerRead::Read) return TTrailerRead::Unreadable;
        end = trailer.At;
        out.push_back(std::move(trailer));
        if (end - after < TrailerFoot || !IsTrailerFoot(source.Bytes(end - TrailerFoot, TrailerFoot)))
            return TTrailerRead::Read;
    }
}

bool ReadMpfIndex(const TByteSource& s, quint64 header, quint64 size, quint64 fileBase, quint64 fileSize,
                  TMpfIndex& out) {
    out = TMpfIndex();
    bool big = false;
    if (!TTiffReader::ForSource(s, header, size, big)) return false;
    const TTiffReader r(s, header, size, big);
    const quint32 ifd = r.U32(4);
    if (ifd < 8 || quint64(ifd) + 2 > size) return false;
    const quint16 count = r.U16(ifd);
    if (quint64(ifd) + 2 + 12ull * count > size) return false;
    TTiffEntry e;
    bool found = false;
    for (quint16 i = 0; i < count && !found; ++i) {
        e.At = quint64(ifd) + 2 + 12ull * i;
        e.Tag = r.U16(e.At);
        e.Type = r.U16(e.At + 2);
        e.Count = r.U32(e.At + 4);
        e.Value = r.U32(e.At + 8);
        e.Bytes = TiffTypeSize(e.Type) * e.Count;
        found = e.Tag == MpEntryTag;
    }
    if (!found) return false;
    const quint64 pictures = e.Bytes / MpEntrySize;
    if (e.Type != TiffTag::TypeUndefined || e.Bytes % MpEntrySize != 0 || pictures == 0 ||
        pictures > MaxMpfPictures || e.ValueRange().End > size)
        return false;
    out.Big = big;
    out.FirstEntryAt = header + e.ValueRange().Begin;
    out.FirstSize = r.U32(e.ValueRange().Begin + 4);
    const quint64 fileEnd = fileBase + fileSize;
    quint64 end = fileBase + out.FirstSize; // the first picture is the file's own
    for (quint64 i = 1; i < pictures; ++i) {
        const quint64 at = e.ValueRange().Begin + MpEntrySize * i;
        const quint64 length = r.U32(at + 4), offset = r.U32(at + 8);
        if (length == 0 && offset == 0) continue; // named, not held
        const quint64 begin = header + offset;
        if (offset == 0 || begin < end || begin >= fileEnd || length < 4 || length > fileEnd - begin)
            return false;
        out.Pictures.push_back({begin, length, header + at});
        end = begin + length;
    }
    return true;
}
