#include "platform/metadata/ResolutionSwap.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/JpegSegments.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

namespace {
constexpr quint16 XResolutionTag = 0x011A, YResolutionTag = 0x011B;

// A value of one number as a fraction in lowest terms, its denominator above 0.
struct TFraction {
    qint64 Num = 0, Den = 1;
    bool operator==(const TFraction& o) const { return Num == o.Num && Den == o.Den; }
};

std::optional<TFraction> FractionOf(const TTiffReader& r, const TTiffEntry& e) {
    const quint64 at = e.ValueRange().Begin;
    if (e.Count != 1) return std::nullopt;
    TFraction f;
    switch (e.Type) {
    case TiffTag::TypeShort:
        f.Num = r.U16(at);
        break;
    case TiffTag::TypeLong:
        f.Num = r.U32(at);
        break;
    case TiffTag::TypeRational:
        f = {qint64(r.U32(at)), qint64(r.U32(at + 4))};
        break;
    case TiffTag::TypeSRational:
        f = {qint64(qint32(r.U32(at))), qint64(qint32(r.U32(at + 4)))};
        break;
    default:
        return std::nullopt;
    }
    if (f.Den == 0) return std::nullopt;
    if (f.Den < 0) f = {-f.Num, -f.Den};
    const qint64 g = std::gcd(f.Num, f.Den);
    return TFraction{f.Num / g, f.Den / g};
}

QByteArray ReadBytes(const TTiffReader& r, quint64 at, quint64 n) {
    QByteArray b(qsizetype(n), '\0');
    r.Bytes(at, n, reinterpret_cast<unsigned char*>(b.data()));
    return b;
}

// Whether the two hold the same value: the same number, or the same bytes of the same type and count.
bool SameValue(const TTiffReader& r, const TTiffEntry& a, const TTiffEntry& b) {
    const std::optional<TFraction> fa = FractionOf(r, a), fb = FractionOf(r, b);
    if (fa && fb) return *fa == *fb;
    return a.Type == b.Type && a.Count == b.Count &&
           ReadBytes(r, a.ValueRange().Begin, a.Bytes) == ReadBytes(r, b.ValueRange().Begin, b.Bytes);
}

// Every range of the block something stands on (header, tables, values outside their entries, strips,
// tiles, thumbnails, the count of a directory too long to read), to tell how many of them share a value's
// bytes.
class TStandings {
public:
    explicit TStandings(const TTiffWalk& w) {
        std::vector<TByteRange> ranges = {{0, 8}};
        for (const quint64 at : w.Unread)
            ranges.push_back({at, at + 2});
        for (const TTiffDirectory& d : w.Dirs) {
            ranges.push_back(d.Table);
            for (const TTiffEntry& e : d.Entries)
                if (e.Outside()) ranges.push_back(e.ValueRange());
            Known = Known && w.DataBlocks(d, TiffTag::StripOffsets, TiffTag::StripByteCounts, ranges) &&
                    w.DataBlocks(d, TiffTag::TileOffsets, TiffTag::TileByteCounts, ranges) &&
                    w.DataBlocks(d, TiffTag::ThumbnailOffset, TiffTag::ThumbnailLength, ranges);
        }
        for (const TByteRange& r : ranges) {
            if (r.End <= r.Begin) continue;
            Begins.push_back(r.Begin);
            Ends.push_back(r.End);
        }
        std::sort(Begins.begin(), Begins.end());
        std::sort(Ends.begin(), Ends.end());
    }
    // Whether nothing but the range's own part stands on its bytes (for an entry, its table). Of the ranges
    // that begin before it ends, those that end before it begins do not reach it.
    bool Alone(const TByteRange& v) const {
        const auto begun = std::lower_bound(Begins.begin(), Begins.end(), v.End) - Begins.begin();
        const auto ended = std::upper_bound(Ends.begin(), Ends.end(), v.Begin) - Ends.begin();
        return begun - ended == 1;
    }
    bool Known = true; // false where the data blocks could not be told

private:
    std::vector<quint64> Begins, Ends;
};

void Apply(QByteArray& file, quint64 base, const std::vector<TFileEdit>& edits) {
    for (const TFileEdit& e : edits)
        file.replace(qsizetype(base + e.At), e.Bytes.size(), e.Bytes);
}
} // namespace

std::vector<TFileEdit> ResolutionSwapEdits(const TTiffWalk& walk, const std::vector<std::size_t>& dirs) {
    std::vector<TFileEdit> edits;
    const TTiffReader& r = walk.Reader();
    const TStandings standings(walk);
    for (const std::size_t i : dirs) {
        if (i >= walk.Dirs.size()) continue;
        const TTiffDirectory& d = walk.Dirs[i];
        const TTiffEntry* x = TTiffWalk::Find(d, XResolutionTag, true);
        const TTiffEntry* y = TTiffWalk::Find(d, YResolutionTag, true);
        if (!x || !y) continue;
        const TByteRange xv = x->ValueRange(), yv = y->ValueRange();
        if (xv.End > r.Size() || yv.End > r.Size() || SameValue(r, *x, *y)) continue;
        // An entry that is also another part's bytes (tables that overlap) is not written.
        if (!standings.Alone({x->At, x->At + 12}) || !standings.Alone({y->At, y->At + 12})) continue;
        const bool sameForm = x->Type == y->Type && x->Count == y->Count && x->Bytes > 0;
        const bool apart = standings.Known && standings.Alone(xv) && standings.Alone(yv);
        if (sameForm && (!x->Outside() || apart)) {
            edits.push_back({xv.Begin, ReadBytes(r, yv.Begin, y->Bytes)});
            edits.push_back({yv.Begin, ReadBytes(r, xv.Begin, x->Bytes)});
        } else {
            // Type, count and value field: each entry then names what the other did.
            edits.push_back({x->At + 2, ReadBytes(r, y->At + 2, 10)});
            edits.push_back({y->At + 2, ReadBytes(r, x->At + 2, 10)});
        }
    }
    return edits;
}

void SwapExifResolutions(QByteArray& file) {
    std::vector<TFileEdit> edits;
    TExifPlace place;
    {
        const TMemoryByteSource source(file);
        const bool written = FindExifPlace(source, place) == TExifFind::Found &&
                             (place.In == TExifHolder::PngChunk ||
                              (place.In == TExifHolder::JpegSegment && place.StandardHead));
        bool big = false;
        if (!written || !TTiffReader::ForSource(source, place.Base, place.Size, big, true)) return;
        const TTiffReader r(source, place.Base, place.Size, big);
        TTiffWalk walk(r);
        if (!walk.Run(r.U32(4), false) || walk.Dirs.empty()) return;
        if (walk.Dirs[0].Kind != TTiffDirKind::Chain || walk.Dirs[0].Place != 0) return;
        edits = ResolutionSwapEdits(walk, {0});
    }
    if (edits.empty()) return;
    Apply(file, place.Base, edits);
    FixPngChecksum(file, place);
}

void SwapJpegResolutions(QByteArray& jpeg) {
    // A JFIF segment: "JFIF\0", its version, the density unit, then the densities across and down.
    std::vector<TFileEdit> edits;
    WalkJpegSegments(reinterpret_cast<const unsigned char*>(jpeg.constData()), quint64(jpeg.size()),
                     [&](const TJpegSegment& s) {
                         if (s.Marker == 0xE0 && s.BodySize >= 14 && std::memcmp(s.Body, "JFIF\0", 5) == 0 &&
                             std::memcmp(s.Body + 8, s.Body + 10, 2) != 0) {
                             const QByteArray across(reinterpret_cast<const char*>(s.Body) + 8, 2);
                             const QByteArray down(reinterpret_cast<const char*>(s.Body) + 10, 2);
                             edits.push_back({s.BodyAt + 8, down + across});
                         }
                         return s.Marker != 0xDA;
                     });
    Apply(jpeg, 0, edits);
    SwapExifResolutions(jpeg);
}
