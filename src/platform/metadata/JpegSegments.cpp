#include "platform/metadata/JpegSegments.h"

bool WalkJpegSegments(const unsigned char* p, quint64 n,
                      const std::function<bool(const TJpegSegment&)>& visit, bool lenient) {
    if (!p || n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    quint64 pos = 2;
    for (;;) {
        if (pos + 2 > n) return false;
        if (p[pos] != 0xFF) {
            if (!lenient) return false;
            ++pos; // bytes between segments, which decoders pass over
            continue;
        }
        while (pos + 2 <= n && p[pos + 1] == 0xFF) // fill bytes before a marker
            ++pos;
        if (pos + 2 > n) return false;
        TJpegSegment s;
        s.Marker = p[pos + 1];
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
        const quint64 length = quint64(p[pos + 2]) << 8 | p[pos + 3];
        if (length < 2 || pos + 2 + length > n) return false;
        s.Body = p + pos + 4;
        s.BodySize = length - 2;
        s.Size = 2 + length;
        if (!visit(s)) return false;
        // Once the tables begin, everything is the picture's: nothing more is passed over.
        if (s.Marker != 0xFE && (s.Marker < 0xE0 || s.Marker > 0xEF)) lenient = false;
        pos += 2 + length;
    }
}
