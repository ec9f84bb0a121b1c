#include "platform/metadata/ExifDatePatch.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {
constexpr quint16 TagDateTime = 0x0132;
constexpr quint16 TagExifIfd = 0x8769;
constexpr quint16 TagGpsIfd = 0x8825;
constexpr quint16 TagInteropIfd = 0xA005;
constexpr quint16 TagDateTimeOriginal = 0x9003;
constexpr quint16 TagThumbnailOffset = 0x0201;
constexpr quint16 TagThumbnailLength = 0x0202;
constexpr quint16 TagStripOffsets = 0x0111;
constexpr quint16 TagStripByteCounts = 0x0117;
constexpr quint16 TypeAscii = 2;
constexpr quint16 TypeShort = 3;
constexpr quint16 TypeLong = 4;
constexpr quint16 TypeIfd = 13;
constexpr quint32 DateBytes = 20; // "yyyy:MM:dd HH:mm:ss" and its NUL
constexpr int MaxDirectories = 16;

struct TRange {
    quint64 Begin = 0, End = 0;
    bool Overlaps(const TRange& o) const { return Begin < o.End && o.Begin < End; }
    bool operator==(const TRange& o) const { return Begin == o.Begin && End == o.End; }
};

// Bytes of one value of each TIFF type; 0 for a type we do not know.
quint64 TypeSize(quint16 type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1; // BYTE ASCII SBYTE UNDEFINED
    case 3:
    case 8:
        return 2; // SHORT SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
        return 4; // LONG SLONG FLOAT IFD
    case 5:
    case 10:
    case 12:
        return 8; // RATIONAL SRATIONAL DOUBLE
    default:
        return 0;
    }
}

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
    quint64 Size() const { return N; }

private:
    const unsigned char* P;
    quint64 N;
    bool Big;
};

struct TEntry {
    quint64 At = 0; // where the 12-byte entry stands
    quint16 Tag = 0;
    quint16 Type = 0;
    quint32 Count = 0;
    quint32 Value = 0; // the value field: the value itself or its offset
    quint64 Bytes = 0; // size of the value
    bool Outside() const { return Bytes > 4; }
    TRange ValueRange() const {
        return Outside() ? TRange{Value, quint64(Value) + Bytes} : TRange{At + 8, At + 12};
    }
};

// Every byte range of the TIFF block that something stands on: the header, each directory table, each
// value stored outside its entry, and the data blocks that offset/length pairs point at. A date may only
// be patched where nothing but its own entry points.
class TTiffMap {
public:
    explicit TTiffMap(const TTiffReader& r) : R(r) { Used.push_back({{0, 8}, nullptr}); }

    // Walks IFD0, the chain after it (IFD1, the thumbnail directory) and the EXIF, GPS and Interop
    // directories. False when a directory does not fit, is reached twice, or holds a type we cannot size.
    bool Walk(quint32 ifd0) {
        quint32 next = ifd0;
        for (int chain = 0; next != 0; ++chain) {
            if (!ReadIfd(next, chain == 0 ? &Ifd0 : nullptr, &next)) return false;
        }
        for (std::size_t i = 0; i < Pending.size(); ++i) {
            const auto [offset, list] = Pending[i];
            if (!ReadIfd(offset, list, nullptr)) return false;
        }
        return true;
    }

    std::vector<TEntry> Ifd0, Exif;
    // A range and the entry it is the value of (null: a table or a data block).
    std::vector<std::pair<TRange, const TEntry*>> Used;

private:
    bool ReadIfd(quint32 offset, std::vector<TEntry>* keep, quint32* next) {
        if (offset < 8 || quint64(offset) + 2 > R.Size()) return false;
        for (const quint32 seen : Visited)
            if (seen == offset) return false; // a loop, or one table read as two directories
        if (Visited.size() >= MaxDirectories) return false;
        Visited.push_back(offset);
        const quint16 count = R.U16(offset);
        const quint64 end = quint64(offset) + 2 + 12ull * count;
        if (end > R.Size()) return false;
        // The pointer to the next directory belongs to the table where it fits.
        const bool hasNext = end + 4 <= R.Size();
        Tables.push_back({offset, hasNext ? end + 4 : end});
        if (next) *next = hasNext ? R.U32(end) : 0;
        std::vector<TEntry> entries;
        for (quint16 i = 0; i < count; ++i) {
            TEntry e;
            e.At = quint64(offset) + 2 + 12ull * i;
            e.Tag = R.U16(e.At);
            e.Type = R.U16(e.At + 2);
            e.Count = R.U32(e.At + 4);
            e.Value = R.U32(e.At + 8);
            const quint64 size = TypeSize(e.Type);
            if (size == 0) return false;
            e.Bytes = size * e.Count;
            entries.push_back(e);
        }
        for (const TEntry& e : entries) {
            if ((e.Tag == TagExifIfd || e.Tag == TagGpsIfd || e.Tag == TagInteropIfd) && e.Count == 1 &&
                (e.Type == TypeLong || e.Type == TypeIfd))
                Pending.push_back({e.Value, e.Tag == TagExifIfd && keep == &Ifd0 ? &Exif : nullptr});
        }
        if (!AddDataBlocks(entries, TagThumbnailOffset, TagThumbnailLength) ||
            !AddDataBlocks(entries, TagStripOffsets, TagStripByteCounts))
            return false;
        std::vector<TEntry>& stored = keep ? *keep : Other.emplace_back();
        stored = std::move(entries);
        return true;
    }

    // The blocks an offsets tag and its lengths tag describe (thumbnail, strips).
    bool AddDataBlocks(const std::vector<TEntry>& entries, quint16 offsetsTag, quint16 lengthsTag) {
        const TEntry *offsets = nullptr, *lengths = nullptr;
        for (const TEntry& e : entries) {
            if (e.Tag == offsetsTag) offsets = &e;
            if (e.Tag == lengthsTag) lengths = &e;
        }
        if (!offsets && !lengths) return true;
        if (!offsets || !lengths || offsets->Count != lengths->Count) return false;
        for (quint32 i = 0; i < offsets->Count; ++i) {
            quint64 begin = 0, size = 0;
            if (!Item(*offsets, i, begin) || !Item(*lengths, i, size)) return false;
            Blocks.push_back({begin, begin + size});
        }
        return true;
    }

    // The i-th number of a SHORT or LONG entry.
    bool Item(const TEntry& e, quint32 i, quint64& v) const {
        if (e.Type != TypeShort && e.Type != TypeLong) return false;
        const quint64 size = TypeSize(e.Type);
        const quint64 at = (e.Outside() ? quint64(e.Value) : e.At + 8) + size * i;
        if (at + size > R.Size()) return false;
        v = size == 2 ? R.U16(at) : R.U32(at);
        return true;
    }

public:
    void Collect() {
        for (const TRange& t : Tables)
            Used.push_back({t, nullptr});
        for (const TRange& b : Blocks)
            Used.push_back({b, nullptr});
        for (const std::vector<TEntry>* list : {&Ifd0, &Exif})
            for (const TEntry& e : *list)
                if (e.Outside()) Used.push_back({e.ValueRange(), &e});
        for (const std::vector<TEntry>& list : Other)
            for (const TEntry& e : list)
                if (e.Outside()) Used.push_back({e.ValueRange(), &e});
    }

private:
    const TTiffReader& R;
    std::vector<quint32> Visited;
    std::vector<std::pair<quint32, std::vector<TEntry>*>> Pending;
    std::vector<TRange> Tables, Blocks;
    std::deque<std::vector<TEntry>> Other;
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

    TTiffMap map(r);
    if (!map.Walk(r.U32(4))) return false;
    map.Collect();
    const auto only = [](const std::vector<TEntry>& list, quint16 tag) -> const TEntry* {
        const TEntry* found = nullptr;
        for (const TEntry& e : list)
            if (e.Tag == tag) {
                if (found) return nullptr; // the tag twice: the library decides which counts
                found = &e;
            }
        return found;
    };
    const TEntry* exifPointer = only(map.Ifd0, TagExifIfd);
    if (!exifPointer || exifPointer->Count != 1 ||
        (exifPointer->Type != TypeLong && exifPointer->Type != TypeIfd))
        return false;
    const TEntry* targets[] = {only(map.Ifd0, TagDateTime), only(map.Exif, TagDateTimeOriginal)};
    TRange values[2];
    for (int i = 0; i < 2; ++i) {
        const TEntry* e = targets[i];
        if (!e || e->Type != TypeAscii || e->Count != DateBytes) return false;
        values[i] = e->ValueRange();
        if (values[i].End > n) return false;
    }
    // Both tags may share one value, which then takes the one new date; a partial overlap would garble both.
    if (values[0].Overlaps(values[1]) && !(values[0] == values[1])) return false;
    // Nothing else may stand on a date's bytes: no table, no data block, no other tag's value.
    for (const auto& [range, owner] : map.Used) {
        if (owner == targets[0] || owner == targets[1]) continue;
        if (range.Overlaps(values[0]) || range.Overlaps(values[1])) return false;
    }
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
