#include "platform/metadata/GpsPatch.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr quint16 VersionTag = 0, LatRefTag = 1, LatTag = 2, LonRefTag = 3, LonTag = 4;
constexpr quint16 TypeRational = 5;
constexpr quint64 MaxOffset = 0xFFFFFFFFu;

TExifAddRefusal Refuse(TExifAddRefusal why, QByteArray* out, const char* text) {
    if (out) *out = text;
    return why;
}

bool IsPositionTag(quint16 tag) {
    return tag >= LatRefTag && tag <= LonTag;
}

// The position as the library writes it: whole degrees, whole minutes and seconds as the closest fraction,
// so both roads give the same values.
struct TPosition {
    char LatRef = 'N', LonRef = 'E';
    QByteArray Lat, Lon; // three rationals each, 24 bytes in the block's byte order
};

bool Rationals(double value, bool big, QByteArray& out) {
    if (!std::isfinite(value)) return false;
    double d = 0, m = 0, s = 0;
    TQlioHelper::DegreesToDms(std::fabs(value), d, m, s);
    out.clear();
    for (const double v : {d, m, s}) {
        int64_t num = 0, den = 1;
        if (!DoubleToFraction(v, false, num, den)) return false;
        out += NumberBytes(quint64(num), 4, big) + NumberBytes(quint64(den), 4, big);
    }
    return true;
}

bool MakePosition(double latitude, double longitude, bool big, TPosition& p) {
    if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) return false;
    p.LatRef = latitude < 0 ? 'S' : 'N';
    p.LonRef = longitude < 0 ? 'W' : 'E';
    return Rationals(latitude, big, p.Lat) && Rationals(longitude, big, p.Lon);
}

// An entry whose value stands in its own four bytes.
TRawEntry InlineEntry(quint16 tag, quint16 type, quint32 count, const QByteArray& value, bool big) {
    QByteArray e = MakeTiffEntry(tag, type, count, 0, big);
    e.replace(8, value.size(), value);
    return {tag, e};
}

// The GPS directory written again after the block's end with the four tags (the others it holds kept), and
// where IFD0 has no GPS pointer, IFD0 again with one; the pointer that reaches it changed.
TExifAddRefusal GrowGps(const TTiffReader& r, quint64 end, double latitude, double longitude,
                        TTiffGrowth& out, QByteArray* why) {
    const bool big = r.BigEndian();
    TPosition p;
    if (!MakePosition(latitude, longitude, big, p))
        return Refuse(TExifAddRefusal::Unreadable, why, "the position is out of range");
    std::vector<TRawEntry> ifd0, gps;
    quint32 ifd0Next = 0, gpsNext = 0;
    qint64 pointerAt = -1; // the value field of IFD0's GPS pointer
    if (r.Size() > 0 && r.U32(4) != 0) {
        const quint32 ifd0At = r.U32(4);
        if (!ReadRawDirectory(r, ifd0At, ifd0, ifd0Next))
            return Refuse(TExifAddRefusal::Unreadable, why, "its IFD0 cannot be read whole");
        for (std::size_t i = 0; i < ifd0.size(); ++i) {
            if (ifd0[i].Tag != TiffTag::GpsIfd) continue;
            const quint64 entryAt = ifd0At + 2 + 12 * quint64(i);
            const quint16 type = r.U16(entryAt + 2);
            if (pointerAt >= 0 || r.U32(entryAt + 4) != 1 ||
                (type != TiffTag::TypeLong && type != TiffTag::TypeIfd))
                return Refuse(TExifAddRefusal::Unreadable, why, "its GPS pointer is no pointer of its own");
            if (!ReadRawDirectory(r, r.U32(entryAt + 8), gps, gpsNext))
                return Refuse(TExifAddRefusal::Unreadable, why, "its GPS directory cannot be read whole");
            pointerAt = qint64(entryAt + 8);
        }
    }
    gps.erase(std::remove_if(gps.begin(), gps.end(), [](const TRawEntry& e) { return IsPositionTag(e.Tag); }),
              gps.end());
    // A directory of its own gets the version its tags are written by.
    if (pointerAt < 0 && !HasRawEntry(gps, VersionTag))
        InsertRawEntry(gps, InlineEntry(VersionTag, TiffTag::TypeByte, 4, QByteArray("\2\2\0\0", 4), big));
    if (gps.size() + 4 > 0xFFFF || ifd0.size() + 1 > 0xFFFF)
        return Refuse(TExifAddRefusal::NoRoom, why, "a directory is full");
    const quint64 start = end + end % 2;
    const quint64 ifd0Size = pointerAt >= 0 ? 0 : 2 + 12 * (ifd0.size() + 1) + 4;
    const quint64 gpsAt = start + ifd0Size;
    const quint64 latAt = gpsAt + 2 + 12 * (gps.size() + 4) + 4;
    const quint64 lonAt = latAt + 24;
    if (lonAt + 24 > MaxOffset) return Refuse(TExifAddRefusal::NoRoom, why, "the block would outgrow 4 GB");
    InsertRawEntry(gps, InlineEntry(LatRefTag, TiffTag::TypeAscii, 2, QByteArray(1, p.LatRef), big));
    InsertRawEntry(gps, {LatTag, MakeTiffEntry(LatTag, TypeRational, 3, quint32(latAt), big)});
    InsertRawEntry(gps, InlineEntry(LonRefTag, TiffTag::TypeAscii, 2, QByteArray(1, p.LonRef), big));
    InsertRawEntry(gps, {LonTag, MakeTiffEntry(LonTag, TypeRational, 3, quint32(lonAt), big)});
    out.Bytes = QByteArray(qsizetype(start - end), '\0');
    if (pointerAt >= 0) {
        out.Overwrites = {TFileEdit{quint64(pointerAt), NumberBytes(gpsAt, 4, big)}};
    } else {
        InsertRawEntry(ifd0, {TiffTag::GpsIfd,
                              MakeTiffEntry(TiffTag::GpsIfd, TiffTag::TypeLong, 1, quint32(gpsAt), big)});
        out.Bytes += RawDirectoryTable(ifd0, ifd0Next, big);
        out.Overwrites = {TFileEdit{4, NumberBytes(start, 4, big)}};
    }
    out.Bytes += RawDirectoryTable(gps, gpsNext, big) + p.Lat + p.Lon;
    return TExifAddRefusal::None;
}

// Whether a value's bytes are read by nothing else of the block: only the value itself stands on them.
bool StandsAlone(const TTiffUsedRanges& used, const TByteRange& value) {
    const auto overlapping = std::count_if(used.Used.begin(), used.Used.end(),
                                           [&value](const TByteRange& u) { return u.Overlaps(value); });
    return overlapping == 1;
}

// The four tags of the GPS directory in the forms a position is written over: their entries' places.
bool FindPositionEntries(const TTiffDirectory& gps, const TTiffReader& r, const TTiffWalk& walk,
                         const TTiffEntry* (&entries)[4]) {
    for (quint16 tag = LatRefTag; tag <= LonTag; ++tag) {
        const TTiffEntry* e = TTiffWalk::Find(gps, tag, true);
        const bool text = tag == LatRefTag || tag == LonRefTag;
        if (!e || e->Count != (text ? 2u : 3u) || e->Type != (text ? TiffTag::TypeAscii : TypeRational))
            return false;
        if (!text && (quint64(e->Value) + 24 > r.Size())) return false;
        entries[tag - 1] = e;
    }
    TTiffUsedRanges used;
    return used.Build(walk) && StandsAlone(used, entries[1]->ValueRange()) &&
           StandsAlone(used, entries[3]->ValueRange());
}

// The GPS directory's table without the four tags, over its own bytes; the bytes it no longer takes cleared.
QByteArray TableWithoutPosition(const TTiffDirectory& gps, const TTiffReader& r) {
    const quint64 at = gps.Table.Begin;
    const quint64 count = r.U16(at);
    QByteArray table;
    quint64 kept = 0;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 entryAt = at + 2 + 12 * i;
        if (IsPositionTag(r.U16(entryAt))) continue;
        QByteArray e(12, '\0');
        r.Bytes(entryAt, 12, reinterpret_cast<unsigned char*>(e.data()));
        table += e;
        ++kept;
    }
    QByteArray next(4, '\0');
    const quint64 nextAt = at + 2 + 12 * count;
    if (nextAt + 4 <= gps.Table.End) r.Bytes(nextAt, 4, reinterpret_cast<unsigned char*>(next.data()));
    table = NumberBytes(kept, 2, r.BigEndian()) + table + next;
    table += QByteArray(qsizetype(gps.Table.End - at) - table.size(), '\0');
    return table;
}

} // namespace

TExifAddRefusal WriteGpsPosition(QByteArray& file, bool position, double latitude, double longitude,
                                 QByteArray* why) {
    const TMemoryByteSource source(file);
    TExifPlace place;
    const TExifFind found = FindExifPlace(source, place);
    // The kinds whose EXIF is placed here; the library writes the others.
    if (place.Format != QLatin1String("JPEG") && place.Format != QLatin1String("PNG") &&
        place.Format != QLatin1String("TIFF"))
        return Refuse(TExifAddRefusal::Kind, why, "the program cannot write EXIF into a file of its kind");
    // A text profile holds the EXIF readers see, and cannot be written in place: an eXIf beside it would
    // hide it from them.
    if (position && found == TExifFind::Found && place.In == TExifHolder::PngText)
        return Refuse(TExifAddRefusal::NoRoom, why,
                      "its EXIF stands in a text profile, which cannot be written in place");
    const bool own =
        found == TExifFind::Found && (place.In != TExifHolder::JpegSegment || place.StandardHead);
    bool big = false;
    if (own && TTiffReader::ForSource(source, place.Base, place.Size, big, false)) {
        const TTiffReader r(source, place.Base, place.Size, big);
        TTiffWalk walk(r);
        walk.Run(r.U32(4), false);
        const auto gps = std::find_if(walk.Dirs.begin(), walk.Dirs.end(), [](const TTiffDirectory& d) {
            return d.Kind == TTiffDirKind::Gps && d.Parent == 0;
        });
        if (!position) {
            // Nothing to take out where no directory holds one of the four.
            if (gps == walk.Dirs.end() ||
                std::none_of(gps->Entries.begin(), gps->Entries.end(),
                             [](const TTiffEntry& e) { return IsPositionTag(e.Tag); }))
                return TExifAddRefusal::None;
            const QByteArray table = TableWithoutPosition(*gps, r);
            file.replace(qsizetype(place.Base + gps->Table.Begin), table.size(), table);
            FixPngChecksum(file, place);
            return TExifAddRefusal::None;
        }
        const TTiffEntry* entries[4] = {};
        TPosition p;
        if (gps != walk.Dirs.end() && FindPositionEntries(*gps, r, walk, entries)) {
            if (!MakePosition(latitude, longitude, big, p))
                return Refuse(TExifAddRefusal::Unreadable, why, "the position is out of range");
            const auto put = [&](const TTiffEntry* e, const QByteArray& bytes) {
                file.replace(qsizetype(place.Base + (e->Outside() ? e->Value : e->At + 8)), bytes.size(),
                             bytes);
            };
            put(entries[0], QByteArray(1, p.LatRef) + '\0');
            put(entries[1], p.Lat);
            put(entries[2], QByteArray(1, p.LonRef) + '\0');
            put(entries[3], p.Lon);
            FixPngChecksum(file, place);
            return TExifAddRefusal::None;
        }
    } else if (!position) {
        return TExifAddRefusal::None; // no EXIF, so no position to take out
    }
    TExifAddition addition;
    const TExifAddRefusal refusal = PlanTiffGrowth(
        source,
        [latitude, longitude](const TTiffReader& r, quint64 end, TTiffGrowth& g, QByteArray* reason) {
            return GrowGps(r, end, latitude, longitude, g, reason);
        },
        addition, why);
    if (refusal != TExifAddRefusal::None) return refusal;
    const TSplicedSource grown(source, addition);
    QByteArray bytes(qsizetype(grown.Size()), '\0');
    if (!grown.Read(0, grown.Size(), reinterpret_cast<unsigned char*>(bytes.data())))
        return Refuse(TExifAddRefusal::Unreadable, why, "the grown file cannot be made");
    file = bytes;
    return TExifAddRefusal::None;
}

namespace {
// The top-level boxes of a JPEG 2000 file but its EXIF box, each whole; false where they cannot be walked.
bool Jp2BoxesButExif(const QByteArray& file, std::vector<QByteArray>& boxes) {
    static const QByteArray signature("\0\0\0\x0CjP  \r\n\x87\n", 12);
    static const QByteArray exifUuid("JpgTiffExif->JP2", 16);
    if (!file.startsWith(signature)) return false;
    const quint64 n = quint64(file.size());
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    const auto be = [p](quint64 at, int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | p[at + quint64(i)];
        return v;
    };
    for (quint64 pos = 0; pos < n;) {
        if (n - pos < 8 || boxes.size() >= 100000) return false;
        quint64 size = be(pos, 4);
        if (size == 1) {
            if (n - pos < 16) return false;
            size = be(pos + 8, 8);
        } else if (size == 0) {
            size = n - pos;
        }
        if (size < 8 || size > n - pos) return false;
        const QByteArray box = file.mid(qsizetype(pos), qsizetype(size));
        if (!(box.mid(4, 4) == "uuid" && box.mid(8, 16) == exifUuid)) boxes.push_back(box);
        pos += size;
    }
    return true;
}
} // namespace

bool KeepsAllButExif(const QByteArray& before, const QByteArray& after) {
    std::vector<QByteArray> a, b;
    return Jp2BoxesButExif(before, a) && Jp2BoxesButExif(after, b) && a == b;
}
