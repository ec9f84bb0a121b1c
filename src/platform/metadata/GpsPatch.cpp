#include "platform/metadata/GpsPatch.h"

#include "platform/metadata/BoundedInflate.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/DateReaders.h"
#include "platform/metadata/ExifBlockBuilder.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/PngChunks.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <cmath>

#include <zlib.h>

namespace {
constexpr quint16 VersionTag = 0, LatRefTag = 1, LatTag = 2, LonRefTag = 3, LonTag = 4;
constexpr quint64 MaxOffset = 0xFFFFFFFFu;
// A text profile is not inflated past this (as FindExifPlace decodes it).
constexpr quint64 MaxProfile = 16 * 1024 * 1024;
// More top-level boxes than any JPEG 2000 holds, more chunks than any PNG.
constexpr std::size_t MaxJp2Boxes = 100000;
constexpr std::size_t MaxPngChunks = 100000;

TGpsRefusal Refuse(TGpsRefusal why, QByteArray* out, const char* text) {
    if (out) *out = text;
    return why;
}

bool IsPositionTag(quint16 tag) {
    return tag >= LatRefTag && tag <= LonTag;
}

// The pointer types the walk follows to a GPS directory, and readers too.
bool IsPointerType(quint16 type) {
    return type == TiffTag::TypeShort || type == TiffTag::TypeLong || type == TiffTag::TypeIfd ||
           type == TiffTag::TypeSLong;
}

// The position as the library writes it: whole degrees, whole minutes and seconds as the closest fraction,
// so both roads give the same values.
struct TPosition {
    char LatRef = 'N', LonRef = 'E';
    QByteArray Lat, Lon; // three rationals each, 24 bytes in the block's byte order
};

bool Rationals(double value, bool big, QByteArray& out) {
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

bool InRange(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180;
}

bool MakePosition(double latitude, double longitude, bool big, TPosition& p) {
    if (!InRange(latitude, longitude)) return false;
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
// where IFD0 has no GPS pointer, IFD0 again with one; the pointer that reaches it changed. gps says why
// where it refuses.
TExifAddRefusal GrowGps(const TTiffReader& r, quint64 end, const TPosition& p, TTiffGrowth& out,
                        TGpsRefusal& gps, QByteArray* why) {
    const bool big = r.BigEndian();
    const auto refuse = [&gps, why](TGpsRefusal g, const char* text) {
        gps = Refuse(g, why, text);
        return TExifAddRefusal::Unreadable;
    };
    std::vector<TRawEntry> ifd0, dir;
    quint32 ifd0Next = 0, dirNext = 0;
    qint64 pointerAt = -1; // the value field of IFD0's GPS pointer
    if (r.Size() > 0 && r.U32(4) != 0) {
        const quint32 ifd0At = r.U32(4);
        if (!ReadRawDirectory(r, ifd0At, ifd0, ifd0Next))
            return refuse(TGpsRefusal::Damaged, "its IFD0 cannot be read whole");
        for (std::size_t i = 0; i < ifd0.size(); ++i) {
            if (ifd0[i].Tag != TiffTag::GpsIfd) continue;
            const quint64 entryAt = ifd0At + 2 + 12 * quint64(i);
            const quint16 type = r.U16(entryAt + 2);
            // A SHORT pointer cannot reach the block's end.
            if (pointerAt >= 0 || r.U32(entryAt + 4) != 1 || type == TiffTag::TypeShort ||
                !IsPointerType(type))
                return refuse(TGpsRefusal::Pointer, "its GPS pointer is no pointer of its own");
            if (!ReadRawDirectory(r, r.U32(entryAt + 8), dir, dirNext))
                return refuse(TGpsRefusal::GpsDirectory, "its GPS directory cannot be read whole");
            pointerAt = qint64(entryAt + 8);
        }
    }
    dir.erase(std::remove_if(dir.begin(), dir.end(), [](const TRawEntry& e) { return IsPositionTag(e.Tag); }),
              dir.end());
    // A directory of its own gets the version its tags are written by.
    if (pointerAt < 0 && !HasRawEntry(dir, VersionTag))
        InsertRawEntry(dir, InlineEntry(VersionTag, TiffTag::TypeByte, 4, QByteArray("\2\2\0\0", 4), big));
    if (dir.size() + 4 > 0xFFFF || ifd0.size() + 1 > 0xFFFF)
        return refuse(TGpsRefusal::NoRoom, "a directory is full");
    const quint64 start = end + end % 2;
    const quint64 ifd0Size = pointerAt >= 0 ? 0 : 2 + 12 * (ifd0.size() + 1) + 4;
    const quint64 gpsAt = start + ifd0Size;
    const quint64 latAt = gpsAt + 2 + 12 * (dir.size() + 4) + 4;
    const quint64 lonAt = latAt + 24;
    if (lonAt + 24 > MaxOffset) return refuse(TGpsRefusal::NoRoom, "the block would outgrow 4 GB");
    InsertRawEntry(dir, InlineEntry(LatRefTag, TiffTag::TypeAscii, 2, QByteArray(1, p.LatRef), big));
    InsertRawEntry(dir, {LatTag, MakeTiffEntry(LatTag, TiffTag::TypeRational, 3, quint32(latAt), big)});
    InsertRawEntry(dir, InlineEntry(LonRefTag, TiffTag::TypeAscii, 2, QByteArray(1, p.LonRef), big));
    InsertRawEntry(dir, {LonTag, MakeTiffEntry(LonTag, TiffTag::TypeRational, 3, quint32(lonAt), big)});
    out.Bytes = QByteArray(qsizetype(start - end), '\0');
    if (pointerAt >= 0) {
        out.Overwrites = {TFileEdit{quint64(pointerAt), NumberBytes(gpsAt, 4, big)}};
    } else {
        InsertRawEntry(ifd0, {TiffTag::GpsIfd,
                              MakeTiffEntry(TiffTag::GpsIfd, TiffTag::TypeLong, 1, quint32(gpsAt), big)});
        out.Bytes += RawDirectoryTable(ifd0, ifd0Next, big);
        out.Overwrites = {TFileEdit{4, NumberBytes(start, 4, big)}};
    }
    out.Bytes += RawDirectoryTable(dir, dirNext, big) + p.Lat + p.Lon;
    return TExifAddRefusal::None;
}

// Whether a value's bytes are read by nothing else of the block: only the value itself stands on them.
bool StandsAlone(const TTiffUsedRanges& used, const TByteRange& value) {
    const auto overlapping = std::count_if(used.Used.begin(), used.Used.end(),
                                           [&value](const TByteRange& u) { return u.Overlaps(value); });
    return overlapping == 1;
}

// The four tags of the GPS directory in the forms a position is written over: their entries' places.
bool FindPositionEntries(const TTiffDirectory& gps, const TTiffWalk& walk, const TTiffEntry* (&entries)[4]) {
    for (quint16 tag = LatRefTag; tag <= LonTag; ++tag) {
        const TTiffEntry* e = TTiffWalk::Find(gps, tag, true);
        const bool text = tag == LatRefTag || tag == LonRefTag;
        if (!e || e->Count != (text ? 2u : 3u) ||
            e->Type != (text ? TiffTag::TypeAscii : TiffTag::TypeRational))
            return false;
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

// Whether readers reach the GPS pointer of IFD0 at at (where it stands, or where one written in tag order
// would): they take a table whose first entry has a type they do not know for no directory, and a TIFF
// file's reader stops at a value that lies past the file's end.
bool ReachesGpsPointer(const TTiffReader& r, quint64 at, bool file) {
    // An IFD0 outside the block holds no entry to stop at; the walk finds no IFD0 there.
    if (at > r.Size() || r.Size() - at < 2) return true;
    const quint64 count = r.U16(at);
    if (at + 2 + 12 * count > r.Size()) return false;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 entryAt = at + 2 + 12 * i;
        if (r.U16(entryAt) >= TiffTag::GpsIfd) break;
        const quint16 type = r.U16(entryAt + 2);
        const quint64 n = r.U32(entryAt + 4), size = TiffTypeSize(type);
        if (i == 0 && size == 0 && !(type == 0 && n == 0)) return false;
        if (file && size > 0 &&
            (n > MaxOffset / size || (size * n > 4 && r.U32(entryAt + 8) + size * n > r.Size())))
            return false;
    }
    return true;
}

// Zeros over the position's values in the GPS directory dirs[gps] where nothing else of the block stands on
// them, as edits. False where what else stands on them cannot be told.
bool ClearPositionValues(const TTiffWalk& walk, std::size_t gps, std::vector<TFileEdit>& edits) {
    TTiffWalk without = walk;
    std::vector<TTiffEntry>& left = without.Dirs[gps].Entries;
    left.erase(
        std::remove_if(left.begin(), left.end(), [](const TTiffEntry& e) { return IsPositionTag(e.Tag); }),
        left.end());
    TTiffUsedRanges used;
    if (!used.Build(without)) return false;
    std::vector<TByteRange> cleared;
    for (const TTiffEntry& e : walk.Dirs[gps].Entries) {
        const TByteRange v = e.ValueRange();
        if (!IsPositionTag(e.Tag) || !e.Outside() || !used.Alone(v) ||
            std::any_of(cleared.begin(), cleared.end(), [&v](const TByteRange& c) { return c.Overlaps(v); }))
            continue;
        cleared.push_back(v);
        edits.push_back({v.Begin, QByteArray(qsizetype(v.End - v.Begin), '\0')});
    }
    return true;
}

// What the position (or its removal) changes over the block's own bytes, as edits at block offsets; grow
// where it needs the GPS directory written again instead.
TGpsRefusal PlanInPlace(const TTiffReader& r, bool file, bool position, const TPosition& p,
                        std::vector<TFileEdit>& edits, bool& grow, QByteArray* why) {
    grow = false;
    // A position behind a GPS pointer that readers do not reach is read by some alone.
    if (position && r.U32(4) != 0 && !ReachesGpsPointer(r, r.U32(4), file))
        return Refuse(TGpsRefusal::Damaged, why, "its IFD0 holds an entry readers stop at");
    TTiffWalk walk(r);
    walk.SignedGpsPointer = true;
    walk.Run(r.U32(4), false);
    if (!walk.Dirs.empty() && walk.Dirs[0].Kind == TTiffDirKind::Chain && walk.Dirs[0].Place == 0) {
        const TTiffEntry* pointer = TTiffWalk::Find(walk.Dirs[0], TiffTag::GpsIfd);
        if (pointer && (!TTiffWalk::Find(walk.Dirs[0], TiffTag::GpsIfd, true) || pointer->Count != 1 ||
                        !IsPointerType(pointer->Type)))
            return Refuse(TGpsRefusal::Pointer, why, "its GPS pointer is no pointer of its own");
        // A directory readers may take in part or not at all: what is written into it may not be read.
        const auto gps = std::find_if(walk.Dirs.begin(), walk.Dirs.end(), [](const TTiffDirectory& d) {
            return d.Kind == TTiffDirKind::Gps && d.Parent == 0;
        });
        if (pointer && gps == walk.Dirs.end())
            return Refuse(TGpsRefusal::GpsDirectory, why, "its GPS directory does not lie within the block");
        if (gps != walk.Dirs.end() &&
            std::any_of(gps->Entries.begin(), gps->Entries.end(), [&r](const TTiffEntry& e) {
                // An entry of zeros pads a table (as some cameras write), and readers pass it by.
                const bool padding = e.Type == 0 && e.Count == 0;
                return (TiffTypeSize(e.Type) == 0 && !padding) || e.ValueRange().End > r.Size();
            }))
            return Refuse(TGpsRefusal::GpsDirectory, why,
                          "its GPS directory holds an entry of an unknown type or past the block's end");
        if (gps != walk.Dirs.end() && !position) {
            if (std::none_of(gps->Entries.begin(), gps->Entries.end(),
                             [](const TTiffEntry& e) { return IsPositionTag(e.Tag); }))
                return TGpsRefusal::None;
            edits.push_back({gps->Table.Begin, TableWithoutPosition(*gps, r)});
            if (!ClearPositionValues(walk, std::size_t(gps - walk.Dirs.begin()), edits))
                return Refuse(TGpsRefusal::Damaged, why, "what else stands on its values cannot be told");
            return TGpsRefusal::None;
        }
        const TTiffEntry* entries[4] = {};
        if (gps != walk.Dirs.end() && position && FindPositionEntries(*gps, walk, entries)) {
            const auto put = [&edits](const TTiffEntry* e, const QByteArray& bytes) {
                edits.push_back({e->Outside() ? e->Value : e->At + 8, bytes});
            };
            put(entries[0], QByteArray(1, p.LatRef) + '\0');
            put(entries[1], p.Lat);
            put(entries[2], QByteArray(1, p.LonRef) + '\0');
            put(entries[3], p.Lon);
            return TGpsRefusal::None;
        }
        // The directory is written again after the block: the position it held goes from its bytes, as a
        // removal's does.
        if (gps != walk.Dirs.end() && position &&
            !ClearPositionValues(walk, std::size_t(gps - walk.Dirs.begin()), edits))
            return Refuse(TGpsRefusal::Damaged, why, "what else stands on its values cannot be told");
    }
    // Bytes added after the block would complete a table cut off before its pointer to the next directory:
    // readers would follow that pointer to a directory that was never there.
    if (position && std::any_of(walk.Dirs.begin(), walk.Dirs.end(), [&r](const TTiffDirectory& d) {
            return d.Kind == TTiffDirKind::Chain &&
                   d.Table.End - d.Table.Begin == 2 + 12 * quint64(r.U16(d.Table.Begin));
        }))
        return Refuse(TGpsRefusal::Damaged, why, "a directory's table is cut off at the block's end");
    grow = position;
    return TGpsRefusal::None;
}

// Whether a TIFF block names a position (any of its four tags) in a GPS directory it leads to.
bool BlockNamesPosition(const QByteArray& block) {
    const TMemoryByteSource s(block);
    bool big = false;
    if (!TTiffReader::ForSource(s, 0, s.Size(), big, false)) return false;
    const TTiffReader r(s, 0, s.Size(), big);
    TTiffWalk walk(r);
    walk.SignedGpsPointer = true;
    walk.Run(r.U32(4), false);
    return std::any_of(walk.Dirs.begin(), walk.Dirs.end(), [](const TTiffDirectory& d) {
        return d.Kind == TTiffDirKind::Gps &&
               std::any_of(d.Entries.begin(), d.Entries.end(),
                           [](const TTiffEntry& e) { return IsPositionTag(e.Tag); });
    });
}

// The EXIF block of a PNG text profile chunk ("Raw profile type exif" or "... APP1" in a tEXt or zTXt), after
// its head where it has one; empty where the chunk is none.
QByteArray ProfileBlock(const QByteArray& type, const QByteArray& data) {
    const QByteArray bytes = PngExifProfileBytes(type, data);
    return bytes.startsWith(QByteArray("Exif\0\0", 6)) ? bytes.mid(6) : bytes;
}

// Whether an EXIF block of the file other than the one at holder (a JPEG's further EXIF segment of either
// head, a PNG's further eXIf chunk or text profile of EXIF) names a position: readers taking that one would
// show it, whatever is written into the other.
bool OtherBlockNamesPosition(const QByteArray& file, const TExifPlace& place, quint64 holder) {
    const TMemoryByteSource s(file);
    bool named = false;
    if (place.Format == QLatin1String("JPEG")) {
        WalkJpegSegments(
            s, 0, s.Size(),
            [&](const TJpegSegment& seg) {
                if (seg.At != holder && TJpegExifPick::IsExifSegment(s, seg))
                    named = named || BlockNamesPosition(s.Bytes(seg.BodyAt + 6, seg.BodySize - 6));
                return !named;
            },
            true);
    } else if (place.Format == QLatin1String("PNG")) {
        std::size_t count = 0;
        for (quint64 pos = 8; pos + 12 <= s.Size() && count < MaxPngChunks && !named; ++count) {
            const quint64 length = ReadBe32(s, pos);
            if (!s.Holds(pos + 8, length)) break;
            const QByteArray type = s.Bytes(pos + 4, 4);
            if (pos != holder && type == "eXIf") named = BlockNamesPosition(s.Bytes(pos + 8, length));
            if (pos != holder && (type == "tEXt" || type == "zTXt") && length <= MaxProfile)
                named = BlockNamesPosition(ProfileBlock(type, s.Bytes(pos + 8, length)));
            pos += 12 + length;
        }
    }
    return named;
}

// Whether a JPEG holds an APP1 segment headed as EXIF in a form the program does not take (other readers
// read it) that stands in the way: any for a position written beside it, one that names a position for a
// removal.
bool OddExifSegmentInTheWay(const QByteArray& file, bool position) {
    const TMemoryByteSource s(file);
    bool inTheWay = false;
    WalkJpegSegments(
        s, 0, s.Size(),
        [&](const TJpegSegment& seg) {
            quint64 head = 0;
            if (!TJpegExifPick::IsExifSegment(s, seg) && TJpegExifPick::LooksLikeExif(s, seg, &head))
                inTheWay =
                    position || (seg.BodySize > head + 6 &&
                                 BlockNamesPosition(s.Bytes(seg.BodyAt + head + 6, seg.BodySize - head - 6)));
            return !inTheWay;
        },
        true);
    return inTheWay;
}

// The position written into the block FindExifPlace found (a JPEG segment, a PNG eXIf chunk, a TIFF), or
// into one of the file's own where it has none.
TGpsRefusal WriteIntoPlace(const QByteArray& file, const TByteSource& source, TExifFind found,
                           const TExifPlace& place, bool position, double latitude, double longitude,
                           QByteArray& out, QByteArray* why) {
    out = file;
    // The block the readers read; a JPEG segment of a variant head is one the metadata library does not,
    // which other readers read: a block of the program's own beside it would be a second one.
    if (found == TExifFind::Found && place.In == TExifHolder::JpegSegment && !place.StandardHead &&
        (position || BlockNamesPosition(source.Bytes(place.Base, place.Size))))
        return Refuse(TGpsRefusal::Head, why, "its only EXIF segment has a head the library does not read");
    const bool own = found == TExifFind::Found;
    bool big = false;
    if (own && TTiffReader::ForSource(source, place.Base, place.Size, big, false)) {
        const TTiffReader r(source, place.Base, place.Size, big);
        TPosition p;
        if (position && !MakePosition(latitude, longitude, big, p))
            return Refuse(TGpsRefusal::Range, why, "the position is out of range");
        std::vector<TFileEdit> edits;
        bool grow = false;
        const TGpsRefusal refusal =
            PlanInPlace(r, place.In == TExifHolder::Tiff, position, p, edits, grow, why);
        if (refusal != TGpsRefusal::None) return refusal;
        for (const TFileEdit& e : edits)
            out.replace(qsizetype(place.Base + e.At), e.Bytes.size(), e.Bytes);
        if (!edits.empty()) FixPngChecksum(out, place);
        if (!grow) return TGpsRefusal::None;
    } else if (!position) {
        return TGpsRefusal::None; // no EXIF the readers take, so no position to take out
    }
    if (place.In == TExifHolder::JpegSegment && place.StandardHead && place.AfterPictureIndex)
        return Refuse(TGpsRefusal::PictureIndex, why,
                      "its EXIF segment stands after its multi-picture index");
    // The growth over the bytes with the old position's values cleared.
    const QByteArray cleared = out;
    const TMemoryByteSource clearedSource(cleared);
    TGpsRefusal gps = TGpsRefusal::None;
    TExifAddition addition;
    const TExifAddRefusal refusal = PlanTiffGrowth(
        clearedSource,
        [&](const TTiffReader& r, quint64 end, TTiffGrowth& g, QByteArray* reason) {
            TPosition p;
            if (!MakePosition(latitude, longitude, r.BigEndian(), p)) {
                gps = Refuse(TGpsRefusal::Range, reason, "the position is out of range");
                return TExifAddRefusal::Unreadable;
            }
            return GrowGps(r, end, p, g, gps, reason);
        },
        addition, why);
    if (gps != TGpsRefusal::None) return gps;
    switch (refusal) {
    case TExifAddRefusal::None:
        break;
    case TExifAddRefusal::Kind:
        return TGpsRefusal::Kind;
    case TExifAddRefusal::NoRoom:
        return TGpsRefusal::NoRoom;
    default:
        if (why && why->isEmpty()) *why = "its EXIF block cannot be read whole where it stands";
        return TGpsRefusal::Damaged;
    }
    const TSplicedSource grown(clearedSource, addition);
    out = QByteArray(qsizetype(grown.Size()), '\0');
    if (!grown.Read(0, grown.Size(), reinterpret_cast<unsigned char*>(out.data())))
        return Refuse(TGpsRefusal::Damaged, why, "the grown file cannot be made");
    return TGpsRefusal::None;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A text profile ("\n<type>\n<length>\n" and the digits in lines) holding bytes, laid out as text was: its
// lines before the digits (the length made new in the field the old one took), the digits' line width and
// case, and what follows them. Where the size stays, the new digits go over the old ones, every line break
// kept. Empty where text has no such layout.
QByteArray ProfileText(const QByteArray& text, const QByteArray& bytes) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == '\n' || text[i] == '\r' || text[i] == ' ' || text[i] == '\t'))
        ++i;
    const qsizetype typeEnd = text.indexOf('\n', i);
    const qsizetype lengthEnd = typeEnd < 0 ? -1 : text.indexOf('\n', typeEnd + 1);
    if (lengthEnd < 0) return {};
    qsizetype first = lengthEnd + 1, last = text.size() - 1;
    while (first < text.size() && !IsHexDigit(text[first]))
        ++first;
    while (last >= first && !IsHexDigit(text[last]))
        --last;
    if (first > last) return {};
    QByteArray digits = text.mid(first, last + 1 - first);
    const auto has = [&digits](char from, char to) {
        return std::any_of(digits.begin(), digits.end(), [from, to](char c) { return c >= from && c <= to; });
    };
    const QByteArray hex = has('A', 'F') && !has('a', 'f') ? bytes.toHex().toUpper() : bytes.toHex();
    const auto count = std::count_if(digits.begin(), digits.end(), IsHexDigit);
    if (count == hex.size()) {
        qsizetype k = 0;
        for (char& c : digits)
            if (IsHexDigit(c)) c = hex[k++];
    } else {
        const QByteArray line = digits.left(digits.indexOf('\n'));
        const qsizetype width = std::count_if(line.begin(), line.end(), IsHexDigit);
        if (width == 0) return {};
        digits.clear();
        for (qsizetype k = 0; k < hex.size(); k += width)
            digits += (k > 0 ? "\n" : "") + hex.mid(k, width);
    }
    QByteArray length = text.mid(typeEnd + 1, lengthEnd - typeEnd - 1);
    qsizetype from = 0;
    while (from < length.size() && length[from] == ' ')
        ++from;
    qsizetype to = from;
    while (to < length.size() && length[to] >= '0' && length[to] <= '9')
        ++to;
    if (to == from) return {};
    const QByteArray number = QByteArray::number(bytes.size());
    length = QByteArray(std::max<qsizetype>(0, to - number.size()), ' ') + number + length.mid(to);
    return text.left(typeEnd + 1) + length + text.mid(lengthEnd, first - lengthEnd) + digits +
           text.mid(last + 1);
}

QByteArray Deflate(const QByteArray& in) {
    uLongf size = compressBound(uLong(in.size()));
    QByteArray out(qsizetype(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.constData()),
                  uLong(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.truncate(qsizetype(size));
    return out;
}

// The EXIF of a PNG's text profile: the block its digits hold written as a TIFF is, and the chunk written
// again where it stands with the new block's digits (compressed again in a zTXt).
TGpsRefusal WriteIntoProfile(const QByteArray& file, const TExifPlace& place, bool position, double latitude,
                             double longitude, QByteArray& out, QByteArray* why) {
    out = file;
    const TMemoryByteSource s(file);
    const quint64 at = place.HolderAt, length = ReadBe32(s, at);
    const QByteArray type = s.Bytes(at + 4, 4), data = s.Bytes(at + 8, length);
    const qsizetype nul = data.indexOf('\0');
    const bool compressed = type == "zTXt";
    if (nul <= 0 || (compressed && (nul + 1 >= data.size() || data[nul + 1] != '\0')))
        return Refuse(TGpsRefusal::Damaged, why, "its text profile cannot be read");
    const qsizetype textAt = nul + (compressed ? 2 : 1);
    const QByteArray text = compressed ? InflateAtMost(data.mid(textAt), MaxProfile) : data.mid(textAt);
    bool valid = false;
    const QByteArray bytes = PngProfileBytes(text, &valid);
    const qsizetype head = bytes.startsWith(QByteArray("Exif\0\0", 6)) ? 6 : 0;
    QByteArray block = bytes.mid(head);
    if (!valid || FileFormat(TMemoryByteSource(block)) != QLatin1String("TIFF"))
        return Refuse(TGpsRefusal::Damaged, why, "its text profile holds no TIFF block");
    const QByteArray was = block;
    const TGpsRefusal refusal = WriteGpsPosition(block, position, latitude, longitude, why);
    if (refusal != TGpsRefusal::None) return refusal;
    if (block == was) return TGpsRefusal::None;
    const QByteArray written = bytes.left(head) + block;
    const QByteArray newText = ProfileText(text, written);
    bool ok = false;
    if (newText.isEmpty() || PngProfileBytes(newText, &ok) != written || !ok)
        return Refuse(TGpsRefusal::Damaged, why, "its text profile's layout cannot be kept");
    const QByteArray packed = compressed ? Deflate(newText) : newText;
    if (packed.isEmpty() || quint64(textAt + packed.size()) > MaxOffset)
        return Refuse(TGpsRefusal::NoRoom, why, "its text profile cannot be written again");
    out.replace(qsizetype(at), qsizetype(12 + length),
                PngChunkBytes(type.constData(), data.left(textAt) + packed));
    return TGpsRefusal::None;
}

const QByteArray Jp2Signature("\0\0\0\x0CjP  \r\n\x87\n", 12);
const QByteArray Jp2ExifUuid("JpgTiffExif->JP2", 16);

struct TJp2Box {
    quint64 At = 0, Size = 0, Head = 8;
    bool ToEnd = false; // its size field is 0: it runs to the file's end
    QByteArray Type;
};

// The top-level boxes of a JPEG 2000 file, each whole; false where they cannot be walked.
bool Jp2Boxes(const QByteArray& file, std::vector<TJp2Box>& boxes) {
    if (!file.startsWith(Jp2Signature)) return false;
    const TMemoryByteSource s(file);
    const quint64 n = s.Size();
    for (quint64 pos = 0; pos < n;) {
        if (n - pos < 8 || boxes.size() >= MaxJp2Boxes) return false;
        TJp2Box box;
        box.At = pos;
        box.Size = ReadBe32(s, pos);
        box.Type = s.Bytes(pos + 4, 4);
        if (box.Size == 1) {
            if (n - pos < 16) return false;
            box.Head = 16;
            box.Size = quint64(ReadBe32(s, pos + 8)) << 32 | ReadBe32(s, pos + 12);
        } else if (box.Size == 0) {
            box.ToEnd = true;
            box.Size = n - pos;
        }
        if (box.Size < box.Head || box.Size > n - pos) return false;
        pos += box.Size;
        boxes.push_back(box);
    }
    return true;
}

// The EXIF of a JPEG 2000: the TIFF block of its EXIF box written as a TIFF is, the box's size made new
// where it grows; a file without one gets one of its own after its header box.
TGpsRefusal WriteIntoJp2(const QByteArray& file, bool position, double latitude, double longitude,
                         QByteArray& out, QByteArray* why) {
    out = file;
    std::vector<TJp2Box> boxes;
    if (!Jp2Boxes(file, boxes)) return Refuse(TGpsRefusal::Damaged, why, "its boxes cannot be walked");
    // A fragment table names places in the file: a box that grows or comes in would move what it names.
    const bool placed =
        std::any_of(boxes.begin(), boxes.end(), [](const TJp2Box& b) { return b.Type == "ftbl"; });
    const auto exif = std::find_if(boxes.begin(), boxes.end(), [&file](const TJp2Box& b) {
        return b.Type == "uuid" && b.Size >= b.Head + 16 &&
               file.mid(qsizetype(b.At + b.Head), 16) == Jp2ExifUuid;
    });
    if (exif == boxes.end()) {
        if (!position) return TGpsRefusal::None;
        const auto header =
            std::find_if(boxes.begin(), boxes.end(), [](const TJp2Box& b) { return b.Type == "jp2h"; });
        if (header == boxes.end() || header->ToEnd)
            return Refuse(TGpsRefusal::Damaged, why, "it has no header box to put its EXIF after");
        if (placed) return Refuse(TGpsRefusal::NoRoom, why, "a fragment table names places in the file");
        // A header naming no IFD0: the position gets one of its own.
        QByteArray block("MM\0\x2A\0\0\0\0", 8);
        const TGpsRefusal refusal = WriteGpsPosition(block, position, latitude, longitude, why);
        if (refusal != TGpsRefusal::None) return refusal;
        const QByteArray box =
            NumberBytes(quint64(8 + 16 + block.size()), 4, true) + "uuid" + Jp2ExifUuid + block;
        out.insert(qsizetype(header->At + header->Size), box);
        return TGpsRefusal::None;
    }
    const quint64 dataAt = exif->At + exif->Head + 16;
    const QByteArray data = file.mid(qsizetype(dataAt), qsizetype(exif->At + exif->Size - dataAt));
    const qsizetype head = data.startsWith(QByteArray("Exif\0\0", 6)) ? 6 : 0;
    QByteArray block = data.mid(head);
    if (FileFormat(TMemoryByteSource(block)) != QLatin1String("TIFF"))
        return Refuse(TGpsRefusal::Damaged, why, "its EXIF box holds no TIFF block");
    const qsizetype was = block.size();
    const TGpsRefusal refusal = WriteGpsPosition(block, position, latitude, longitude, why);
    if (refusal != TGpsRefusal::None) return refusal;
    if (block.size() == was) {
        out.replace(qsizetype(dataAt) + head, block.size(), block);
        return TGpsRefusal::None;
    }
    if (placed) return Refuse(TGpsRefusal::NoRoom, why, "a fragment table names places in the file");
    const quint64 size = exif->Size + quint64(block.size() - was);
    QByteArray boxHead = file.mid(qsizetype(exif->At), qsizetype(exif->Head));
    if (exif->Head == 16) {
        boxHead.replace(8, 8, NumberBytes(size, 8, true));
    } else if (!exif->ToEnd) {
        if (size > MaxOffset) return Refuse(TGpsRefusal::NoRoom, why, "its EXIF box would pass 4 GB");
        boxHead.replace(0, 4, NumberBytes(size, 4, true));
    }
    out.replace(qsizetype(exif->At), qsizetype(exif->Size), boxHead + Jp2ExifUuid + data.left(head) + block);
    return TGpsRefusal::None;
}
} // namespace

TGpsRefusal WriteGpsPosition(QByteArray& file, bool position, double latitude, double longitude,
                             QByteArray* why) {
    if (position && !InRange(latitude, longitude))
        return Refuse(TGpsRefusal::Range, why, "the position is out of range");
    const TMemoryByteSource source(file);
    TExifPlace place;
    const TExifFind found = FindExifPlace(source, place);
    QByteArray out;
    TGpsRefusal refusal = TGpsRefusal::None;
    if (found == TExifFind::Kind && file.startsWith(Jp2Signature)) {
        refusal = WriteIntoJp2(file, position, latitude, longitude, out, why);
    } else if (place.Format != QLatin1String("JPEG") && place.Format != QLatin1String("PNG") &&
               place.Format != QLatin1String("TIFF")) {
        return Refuse(TGpsRefusal::Kind, why, "the program cannot write EXIF into a file of its kind");
    } else if (found == TExifFind::Unreadable) {
        return Refuse(TGpsRefusal::Damaged, why,
                      "where its EXIF stands cannot be told: its parts are cut short");
    } else if (place.Format == QLatin1String("JPEG") && OddExifSegmentInTheWay(file, position)) {
        return Refuse(TGpsRefusal::Head, why, "an EXIF segment has a head the library does not read");
    } else if (OtherBlockNamesPosition(file, place, found == TExifFind::Found ? place.HolderAt : 0)) {
        return Refuse(TGpsRefusal::Several, why, "another of its EXIF blocks names a position");
    } else if (found == TExifFind::Found && place.In == TExifHolder::PngText) {
        refusal = WriteIntoProfile(file, place, position, latitude, longitude, out, why);
    } else {
        refusal = WriteIntoPlace(file, source, found, place, position, latitude, longitude, out, why);
    }
    if (refusal == TGpsRefusal::None) file = out;
    return refusal;
}
