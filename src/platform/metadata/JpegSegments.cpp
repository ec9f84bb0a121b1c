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

TTrailerRead ReadAfcpTrailer(const TByteSource& source, quint64 after, TAfcpTrailer& out) {
    constexpr quint64 Head = 12, Entry = 12, Foot = 12;
    out = TAfcpTrailer();
    const quint64 n = source.Size();
    if (n < Foot) return TTrailerRead::None;
    const QByteArray foot = source.Bytes(n - Foot, Foot);
    if (!foot.startsWith("AXS!") && !foot.startsWith("AXS*")) return TTrailerRead::None;
    if (foot.startsWith("AXS*")) return TTrailerRead::Unreadable; // the little-endian form: not met, not guessed
    const auto be32 = [](const QByteArray& b, int at) {
        return quint64(uchar(b[at])) << 24 | quint64(uchar(b[at + 1])) << 16 | quint64(uchar(b[at + 2])) << 8 |
               uchar(b[at + 3]);
    };
    const quint64 start = be32(foot, 4);
    if (start < after || start + Head + Foot > n) return TTrailerRead::Unreadable;
    const QByteArray head = source.Bytes(start, Head);
    if (head.size() != qsizetype(Head) || !head.startsWith("AXS!")) return TTrailerRead::Unreadable;
    // The count is 16 bits and every entry must lie within the file: the loop is bounded by both.
    const quint64 count = quint64(uchar(head[6])) << 8 | uchar(head[7]);
    const quint64 data = start + Head + Entry * count;
    if (data > n - Foot) return TTrailerRead::Unreadable;
    out.At = start;
    out.PointerAt = n - Foot + 4;
    out.Entries.reserve(count);
    for (quint64 i = 0; i < count; ++i) {
        const quint64 at = start + Head + Entry * i;
        const QByteArray e = source.Bytes(at, Entry);
        if (e.size() != qsizetype(Entry)) return TTrailerRead::Unreadable;
        const TAfcpEntry entry{e.left(4), at, be32(e, 8), be32(e, 4)};
        if (entry.At < data || entry.At > n - Foot || entry.Size > n - Foot - entry.At)
            return TTrailerRead::Unreadable;
        out.Entries.push_back(entry);
    }
    return TTrailerRead::Read;
}
