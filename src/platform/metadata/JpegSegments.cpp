#include "platform/metadata/JpegSegments.h"

#include "platform/metadata/ByteSource.h"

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
    for (;;) {
        if (pos + 2 > n) return false;
        if (byte(pos) != 0xFF) {
            if (!lenient) return false;
            ++pos; // bytes between segments, which decoders pass over
            continue;
        }
        while (pos + 2 <= n && byte(pos + 1) == 0xFF) // fill bytes before a marker
            ++pos;
        if (pos + 2 > n) return false;
        TJpegSegment s;
        s.Marker = byte(pos + 1);
        s.At = pos;
        if (lenient && s.Marker != 0x01 && s.Marker < 0xC0) { // no marker: more bytes to pass over
            pos += 2;
            continue;
        }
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
