#include "platform/metadata/ExifDatePatch.h"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {
constexpr quint16 TagDateTime = 0x0132;
constexpr quint16 TagExifIfd = 0x8769;
constexpr quint16 TagDateTimeOriginal = 0x9003;
constexpr quint16 TypeAscii = 2;
constexpr quint16 TypeLong = 4;
constexpr quint16 TypeIfd = 13;
constexpr quint32 DateBytes = 20; // "yyyy:MM:dd HH:mm:ss" and its NUL

struct TRange {
    quint64 Begin = 0, End = 0;
    bool Overlaps(const TRange& o) const { return Begin < o.End && o.Begin < End; }
};

class TTiffReader {
public:
    TTiffReader(const unsigned char* p, quint64 n, bool big) : P(p), N(n), Big(big) {}
    quint16 U16(quint64 at) const {
        return Big ? quint16(P[at] << 8 | P[at + 1]) : quint16(P[at + 1] << 8 | P[at]);
    }
    quint32 U32(quint64 at) const {
        return Big ? quint32(P[at]) << 24 | quint32(P[at + 1]) << 16 | quint32(P[at + 2]) << 8 | P[at + 3]
                   : quint32(P[at + 3]) << 24 | quint32(P[at + 2]) << 16 | quint32(P[at + 1]) << 8 | P[at];
    }

    struct TEntry {
        quint16 Type = 0;
        quint32 Count = 0;
        quint32 Value = 0; // the value field: the value itself or its offset
        int Seen = 0;
    };
    // Reads one directory: its table goes into tables; wanted tags get their entry. False when the table
    // does not fit.
    bool ReadIfd(quint32 offset, std::vector<TRange>& tables,
                 std::initializer_list<std::pair<quint16, TEntry*>> wanted) const {
        if (offset < 8 || quint64(offset) + 2 > N) return false;
        const quint16 count = U16(offset);
        const quint64 end = quint64(offset) + 2 + 12ull * count;
        if (end > N) return false;
        // The pointer to the next directory belongs to the table where it fits.
        tables.push_back({offset, end + 4 <= N ? end + 4 : end});
        for (quint16 i = 0; i < count; ++i) {
            const quint64 e = quint64(offset) + 2 + 12ull * i;
            const quint16 tag = U16(e);
            for (const auto& [wantedTag, entry] : wanted)
                if (tag == wantedTag) {
                    entry->Type = U16(e + 2);
                    entry->Count = U32(e + 4);
                    entry->Value = U32(e + 8);
                    ++entry->Seen;
                }
        }
        return true;
    }

private:
    const unsigned char* P;
    quint64 N;
    bool Big;
};

// The TIFF block of the first EXIF segment, checked to be the only one before the image data.
bool FindExifTiff(const unsigned char* p, quint64 n, quint64& tiff, quint64& tiffSize) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    bool found = false;
    quint64 pos = 2;
    for (;;) {
        if (pos + 2 > n || p[pos] != 0xFF) return false;
        while (pos + 2 <= n && p[pos + 1] == 0xFF) // fill bytes before a marker
            ++pos;
        if (pos + 2 > n) return false;
        const unsigned char marker = p[pos + 1];
        if (marker == 0xDA || marker == 0xD9) return found; // image data or end: no more metadata segments
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2; // markers without a length
            continue;
        }
        if (pos + 4 > n) return false;
        const quint64 length = quint64(p[pos + 2]) << 8 | p[pos + 3];
        if (length < 2 || pos + 2 + length > n) return false;
        if (marker == 0xE1 && length >= 8 && std::memcmp(p + pos + 4, "Exif\0\0", 6) == 0) {
            if (found) return false; // two EXIF segments: the library decides what that means
            found = true;
            tiff = pos + 10;
            tiffSize = length - 8;
        }
        pos += 2 + length;
    }
}
} // namespace

bool FindJpegExifDateSpots(const char* data, qint64 size, TExifDateSpots& spots) {
    spots = {};
    if (!data || size <= 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    quint64 tiff = 0, n = 0;
    if (!FindExifTiff(p, quint64(size), tiff, n) || n < 8) return false;
    const unsigned char* t = p + tiff;
    bool big = false;
    if (t[0] == 'M' && t[1] == 'M')
        big = true;
    else if (!(t[0] == 'I' && t[1] == 'I'))
        return false;
    const TTiffReader r(t, n, big);
    if (r.U16(2) != 42) return false;

    std::vector<TRange> tables{{0, 8}};
    TTiffReader::TEntry dateTime, exifIfd, original;
    if (!r.ReadIfd(r.U32(4), tables, {{TagDateTime, &dateTime}, {TagExifIfd, &exifIfd}})) return false;
    if (exifIfd.Seen != 1 || exifIfd.Count != 1 || (exifIfd.Type != TypeLong && exifIfd.Type != TypeIfd))
        return false;
    if (!r.ReadIfd(exifIfd.Value, tables, {{TagDateTimeOriginal, &original}})) return false;

    std::vector<TRange> values;
    for (const TTiffReader::TEntry* e : {&dateTime, &original}) {
        if (e->Seen != 1 || e->Type != TypeAscii || e->Count != DateBytes) return false;
        const TRange v{e->Value, quint64(e->Value) + DateBytes};
        if (v.End > n) return false;
        for (const TRange& table : tables)
            if (v.Overlaps(table)) return false;
        values.push_back(v);
    }
    // One value shared by both tags takes the same text; a partial overlap would garble both.
    if (values[0].Overlaps(values[1]) && values[0].Begin != values[1].Begin) return false;
    spots.DateTime = qint64(tiff + values[0].Begin);
    spots.DateTimeOriginal = qint64(tiff + values[1].Begin);
    return true;
}

bool PatchExifDates(QByteArray& head, const TExifDateSpots& spots, const QByteArray& date) {
    if (date.size() != int(DateBytes) - 1) return false;
    for (const qint64 at : {spots.DateTime, spots.DateTimeOriginal})
        if (at < 0 || at + qint64(DateBytes) > qint64(head.size())) return false;
    for (const qint64 at : {spots.DateTime, spots.DateTimeOriginal}) {
        std::memcpy(head.data() + at, date.constData(), DateBytes - 1);
        head[at + DateBytes - 1] = '\0';
    }
    return true;
}
