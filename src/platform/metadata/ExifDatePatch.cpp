#include "platform/metadata/ExifDatePatch.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace {
constexpr quint16 TagDateTime = 0x0132;
constexpr quint16 TagExifIfd = 0x8769;
constexpr quint16 TagGpsIfd = 0x8825;
constexpr quint16 TagInteropIfd = 0xA005;
constexpr quint16 TagDateTimeOriginal = 0x9003;
constexpr quint16 TagDateTimeDigitized = 0x9004;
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

// Whether an APP1 segment is XMP that may hold capture dates, which would then need moving too: a main
// packet naming one of them, or any extended packet (its parts are not read here).
bool XmpHoldsDates(const unsigned char* body, quint64 length) {
    static const char main[] = "http://ns.adobe.com/xap/1.0/";
    static const char extension[] = "http://ns.adobe.com/xmp/extension/";
    const auto startsWith = [&](const char* sig, quint64 n) {
        return length >= n + 1 && std::memcmp(body, sig, n) == 0 && body[n] == 0;
    };
    if (startsWith(extension, sizeof(extension) - 1)) return true;
    if (!startsWith(main, sizeof(main) - 1)) return false;
    const QByteArray packet = QByteArray::fromRawData(reinterpret_cast<const char*>(body), int(length));
    for (const char* name : {"CreateDate", "DateTimeOriginal", "DateCreated"})
        if (packet.contains(name)) return true;
    return false;
}

// The TIFF block of the first EXIF segment, checked to be the only one before the image data and not to
// stand beside XMP capture dates.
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
        } else if (marker == 0xE1 && XmpHoldsDates(p + pos + 4, length - 2)) {
            return false;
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
    // The digitised date is optional, but once there it moves too, so it must be patchable as well.
    const bool digitized = std::any_of(map.Exif.begin(), map.Exif.end(),
                                       [](const TEntry& e) { return e.Tag == TagDateTimeDigitized; });
    const TEntry* targets[] = {only(map.Ifd0, TagDateTime), only(map.Exif, TagDateTimeOriginal),
                               digitized ? only(map.Exif, TagDateTimeDigitized) : nullptr};
    const int count = digitized ? 3 : 2;
    TRange values[3];
    for (int i = 0; i < count; ++i) {
        const TEntry* e = targets[i];
        if (!e || e->Type != TypeAscii || e->Count != DateBytes) return false;
        values[i] = e->ValueRange();
        if (values[i].End > n) return false;
    }
    // DateTime and DateTimeOriginal may share one value, which then takes the one new date; the digitised
    // date keeps a value of its own; a partial overlap would garble both.
    if (values[0].Overlaps(values[1]) && !(values[0] == values[1])) return false;
    if (digitized && (values[2].Overlaps(values[0]) || values[2].Overlaps(values[1]))) return false;
    // Nothing else may stand on a date's bytes: no table, no data block, no other tag's value.
    for (const auto& [range, owner] : map.Used) {
        if (std::find(std::begin(targets), std::end(targets), owner) != std::end(targets) && owner) continue;
        for (int i = 0; i < count; ++i)
            if (range.Overlaps(values[i])) return false;
    }
    spots.DateTime = qint64(tiff + values[0].Begin);
    spots.DateTimeOriginal = qint64(tiff + values[1].Begin);
    spots.DateTimeDigitized = digitized ? qint64(tiff + values[2].Begin) : -1;
    return true;
}

bool PatchExifDates(QByteArray& head, const TExifDateSpots& spots, const QByteArray& date,
                    qint64 shiftSeconds) {
    if (date.size() != int(DateBytes) - 1) return false;
    const auto fits = [&head](qint64 at) { return at >= 0 && at + qint64(DateBytes) <= qint64(head.size()); };
    if (!fits(spots.DateTime) || !fits(spots.DateTimeOriginal) ||
        (spots.DateTimeDigitized >= 0 && !fits(spots.DateTimeDigitized)))
        return false;
    const auto write = [&head](qint64 at, const QByteArray& text) {
        std::memcpy(head.data() + at, text.constData(), DateBytes - 1);
        head[at + DateBytes - 1] = '\0';
    };
    if (spots.DateTimeDigitized >= 0) {
        // Its own value moved by the same shift: a file digitised later keeps its own difference.
        const QByteArray moved =
            ShiftExifDateText(head.mid(int(spots.DateTimeDigitized), int(DateBytes) - 1), shiftSeconds);
        if (moved.size() == int(DateBytes) - 1) write(spots.DateTimeDigitized, moved);
    }
    write(spots.DateTime, date);
    write(spots.DateTimeOriginal, date);
    return true;
}

namespace {
// Whole-second calendar arithmetic on a wall-clock time, free of any time zone.
bool MoveWallTime(QDate& date, QTime& time, qint64 seconds) {
    const QDateTime moved = QDateTime(date, time, Qt::UTC).addSecs(seconds);
    if (!moved.isValid() || moved.date().year() < 1 || moved.date().year() > 9999) return false;
    date = moved.date();
    time = moved.time();
    return true;
}
} // namespace

QByteArray ShiftExifDateText(const QByteArray& text, qint64 seconds) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text));
    if (!m.hasMatch()) return QByteArray();
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid() || !MoveWallTime(date, time, seconds)) return QByteArray();
    return (date.toString(QStringLiteral("yyyy:MM:dd")) + QLatin1Char(' ') +
            time.toString(QStringLiteral("HH:mm:ss")))
        .toLatin1();
}

QString ShiftXmpDateText(const QString& text, qint64 seconds, const QTime& timeOfDay) {
    // Date, then optionally the time (minutes or seconds, a fraction), then optionally the zone.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})([-:])(\\d{2})\\2(\\d{2})") +
        QStringLiteral("(?:([T ])(\\d{2}):(\\d{2})(?::(\\d{2}))?(\\.\\d+)?)?") +
        QStringLiteral("(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QString t = text.trimmed();
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch()) return QString();
    QDate date(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    const bool hasTime = m.capturedLength(6) > 0;
    const bool hasSeconds = m.capturedLength(8) > 0;
    QTime time =
        hasTime ? QTime(m.captured(6).toInt(), m.captured(7).toInt(), hasSeconds ? m.captured(8).toInt() : 0)
                : timeOfDay;
    if (!date.isValid() || !time.isValid() || !MoveWallTime(date, time, seconds)) return QString();
    const QString sep = m.captured(2);
    QString out =
        date.toString(QStringLiteral("yyyy") + sep + QStringLiteral("MM") + sep + QStringLiteral("dd"));
    if (hasTime) {
        out +=
            m.captured(5) + time.toString(hasSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        out += m.captured(9);
    }
    return out + m.captured(10);
}
