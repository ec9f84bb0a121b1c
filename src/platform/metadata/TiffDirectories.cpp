#include "platform/metadata/TiffDirectories.h"

#include "platform/metadata/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
constexpr quint32 MaxSubIfds = 16;
} // namespace

quint64 TiffTypeSize(quint16 type) {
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

bool TTiffReader::ForBlock(const unsigned char* data, quint64 size, bool& big) {
    if (!data || size < 8) return false;
    if (data[0] == 'M' && data[1] == 'M')
        big = true;
    else if (data[0] == 'I' && data[1] == 'I')
        big = false;
    else
        return false;
    return TTiffReader(data, size, big).U16(2) == 42;
}

bool TTiffReader::ForSource(const TByteSource& s, quint64 base, quint64 size, bool& big, bool raw) {
    unsigned char h[4];
    if (size < 8 || !s.Holds(base, size) || !s.Read(base, 4, h)) return false;
    if (h[0] == 'M' && h[1] == 'M')
        big = true;
    else if (h[0] == 'I' && h[1] == 'I')
        big = false;
    else
        return false;
    const quint16 magic = big ? quint16(h[2] << 8 | h[3]) : quint16(h[3] << 8 | h[2]);
    if (magic == 42) return true;
    // RW2's 0x55; ORF's "RO" and "RS" (read in either order).
    return raw && (magic == 0x55 || magic == 0x4F52 || magic == 0x5352 || magic == 0x524F || magic == 0x5253);
}

void TTiffReader::Get(quint64 at, quint64 n, unsigned char* out) const {
    if (!Fits(at, n)) {
        std::memset(out, 0, n);
    } else if (P) {
        std::memcpy(out, P + at, n);
    } else if (!S->Read(Base + at, n, out)) {
        std::memset(out, 0, n);
    }
}

bool TTiffReader::Bytes(quint64 at, quint64 n, unsigned char* out) const {
    if (at > N || n > N - at) return false;
    if (P) {
        if (n) std::memcpy(out, P + at, n);
        return true;
    }
    return S->Read(Base + at, n, out);
}

bool TTiffWalk::Run(quint32 ifd0, bool strict) {
    Dirs.clear();
    Visited.clear();
    Unread.clear();
    Complete = true;
    quint32 next = ifd0;
    for (int place = 0; next != 0; ++place) {
        if (!Read(next, TTiffDirKind::Chain, -1, place, &next, strict)) {
            if (strict) return false;
            break;
        }
    }
    // No IFD0 (an offset of 0 or one that does not fit): nothing else of the block can be found either.
    if (Dirs.empty()) {
        Complete = false;
        if (strict) return false;
    }
    // The directories the chain points at, and those they point at in turn, in the order they are found.
    for (std::size_t i = 0; i < Dirs.size(); ++i) {
        std::vector<std::pair<TTiffDirKind, quint32>> found;
        for (const TTiffEntry& e : Dirs[i].Entries) {
            if (SignedGpsPointer && Dirs[i].Kind == TTiffDirKind::Chain && Dirs[i].Place == 0 &&
                e.Tag == TiffTag::GpsIfd && e.Type == TiffTag::TypeSLong && e.Count == 1)
                found.push_back({TTiffDirKind::Gps, e.Value});
            // Some writers type a directory pointer SHORT; other readers follow it, and so do we.
            const bool pointer =
                e.Type == TiffTag::TypeShort || e.Type == TiffTag::TypeLong || e.Type == TiffTag::TypeIfd;
            if (!pointer) continue;
            quint64 at = 0;
            if ((e.Tag == TiffTag::ExifIfd || e.Tag == TiffTag::GpsIfd || e.Tag == TiffTag::InteropIfd) &&
                e.Count == 1 && Item(e, 0, at))
                found.push_back({e.Tag == TiffTag::ExifIfd  ? TTiffDirKind::Exif
                                 : e.Tag == TiffTag::GpsIfd ? TTiffDirKind::Gps
                                                            : TTiffDirKind::Interop,
                                 quint32(at)});
            if (e.Tag == TiffTag::SubIfds) {
                if (e.Count > MaxSubIfds) {
                    if (strict) return false;
                    Complete = false;
                }
                for (quint32 k = 0; k < std::min(e.Count, MaxSubIfds); ++k) {
                    quint64 v = 0;
                    if (!Item(e, k, v)) {
                        if (strict) return false;
                        Complete = false;
                        break;
                    }
                    found.push_back({TTiffDirKind::Sub, quint32(v)});
                }
            }
        }
        const int place = Dirs[i].Place;
        for (const auto& [kind, offset] : found)
            if (!Read(offset, kind, int(i), place, nullptr, strict) && strict) return false;
    }
    return true;
}

bool TTiffWalk::Read(quint32 offset, TTiffDirKind kind, int parent, int place, quint32* next, bool strict) {
    // GPS and Interop directories hold no dates: one that cannot be read leaves the dates whole.
    const bool holdsDates = kind != TTiffDirKind::Gps && kind != TTiffDirKind::Interop;
    const auto fail = [this, holdsDates] {
        if (holdsDates) Complete = false;
        return false;
    };
    if (offset < 8 || quint64(offset) + 2 > R.Size()) return fail();
    // A loop, or one table read as two directories.
    if (std::find(Visited.begin(), Visited.end(), offset) != Visited.end()) return fail();
    if (Visited.size() >= MaxDirectories) return fail();
    Visited.push_back(offset);
    const quint16 count = R.U16(offset);
    const quint64 end = quint64(offset) + 2 + 12ull * count;
    if (end > R.Size()) {
        Unread.push_back(offset);
        return fail();
    }
    TTiffDirectory d;
    d.Kind = kind;
    d.Parent = parent;
    d.Place = place;
    // The pointer to the next directory belongs to the table where it fits.
    const bool hasNext = end + 4 <= R.Size();
    d.Table = {offset, hasNext ? end + 4 : end};
    if (next) *next = hasNext ? R.U32(end) : 0;
    d.Entries.reserve(count);
    for (quint16 i = 0; i < count; ++i) {
        TTiffEntry e;
        e.At = quint64(offset) + 2 + 12ull * i;
        e.Tag = R.U16(e.At);
        e.Type = R.U16(e.At + 2);
        e.Count = R.U32(e.At + 4);
        e.Value = R.U32(e.At + 8);
        const quint64 size = TiffTypeSize(e.Type);
        if (size == 0) {
            if (strict) return fail();
            // An entry of a type nobody knows is left alone; only where it is a date or leads to one is
            // something missed.
            if (holdsDates &&
                (IsTiffDateTag(e.Tag) || e.Tag == TiffTag::ExifIfd || e.Tag == TiffTag::SubIfds))
                Complete = false;
        }
        e.Bytes = size * e.Count;
        d.Entries.push_back(e);
    }
    Dirs.push_back(std::move(d));
    return true;
}

bool TTiffWalk::Item(const TTiffEntry& e, quint32 i, quint64& v) const {
    if (e.Type != TiffTag::TypeShort && e.Type != TiffTag::TypeLong && e.Type != TiffTag::TypeIfd)
        return false;
    if (i >= e.Count) return false;
    const quint64 size = TiffTypeSize(e.Type);
    const quint64 at = (e.Outside() ? quint64(e.Value) : e.At + 8) + size * i;
    if (at + size > R.Size()) return false;
    v = size == 2 ? R.U16(at) : R.U32(at);
    return true;
}

bool TTiffWalk::DataBlocks(const TTiffDirectory& d, quint16 offsetsTag, quint16 lengthsTag,
                           std::vector<TByteRange>& out, quint64* smallest) const {
    const TTiffEntry* offsets = Find(d, offsetsTag);
    const TTiffEntry* lengths = Find(d, lengthsTag);
    if (!offsets && !lengths) return true;
    if (!offsets || !lengths || offsets->Count != lengths->Count) return false;
    // Both tables must stand in the block whole before a count they claim is gone through.
    if (offsets->ValueRange().End > R.Size() || lengths->ValueRange().End > R.Size()) return false;
    for (quint32 i = 0; i < offsets->Count; ++i) {
        quint64 begin = 0, size = 0;
        if (!Item(*offsets, i, begin) || !Item(*lengths, i, size)) return false;
        if (smallest) *smallest = std::min(*smallest, size);
        // Strips written one after the other (as most files have them) make one range.
        if (!out.empty() && out.back().End == begin) {
            out.back().End = begin + size;
            continue;
        }
        if (out.size() >= MaxDataBlocks) return false;
        out.push_back({begin, begin + size});
    }
    return true;
}

const TTiffEntry* TTiffWalk::Find(const TTiffDirectory& d, quint16 tag, bool unique) {
    const TTiffEntry* found = nullptr;
    for (const TTiffEntry& e : d.Entries)
        if (e.Tag == tag) {
            if (found && unique) return nullptr;
            if (!found) found = &e;
        }
    return found;
}

bool IsPictureTableTag(quint16 tag) {
    return tag == TiffTag::StripOffsets || tag == TiffTag::StripByteCounts || tag == TiffTag::TileOffsets ||
           tag == TiffTag::TileByteCounts;
}

bool IsTiffDateTag(quint16 tag) {
    return tag == TiffTag::DateTime || tag == TiffTag::DateTimeOriginal || tag == TiffTag::DateTimeDigitized;
}

namespace {
// Bytes read to find a text's NUL: per value, and for the whole block. A text whose NUL lies further, or
// past what the block allows, stands on all of its declared bytes.
constexpr quint64 TextScan = 256;
constexpr quint64 TextScanBudget = 1 << 20;

// The bytes a text value stands on: up to its NUL and that included.
TByteRange TextRange(const TTiffReader& r, const TTiffEntry& e, quint64& budget) {
    const TByteRange v = e.ValueRange();
    const quint64 n = std::min<quint64>(v.End - v.Begin, TextScan);
    if (v.End > r.Size() || n > budget) return v;
    budget -= n;
    unsigned char text[TextScan];
    if (!r.Bytes(v.Begin, n, text)) return v;
    const auto* nul = static_cast<const unsigned char*>(std::memchr(text, 0, std::size_t(n)));
    return nul ? TByteRange{v.Begin, v.Begin + quint64(nul - text) + 1} : v;
}
} // namespace

bool TTiffUsedRanges::Build(const TTiffWalk& w, const TOptions& o) {
    Used.clear();
    Reach.clear();
    Used.push_back({0, 8});
    const auto leftOut = [&o](std::size_t dir) { return o.PictureLeftOut && o.PictureLeftOut(dir); };
    for (std::size_t i = 0; i < w.Dirs.size(); ++i) {
        const TTiffDirectory& d = w.Dirs[i];
        if (!w.DataBlocks(d, TiffTag::ThumbnailOffset, TiffTag::ThumbnailLength, Used)) return false;
        if (leftOut(i)) continue;
        if (!w.DataBlocks(d, TiffTag::StripOffsets, TiffTag::StripByteCounts, Used) ||
            !w.DataBlocks(d, TiffTag::TileOffsets, TiffTag::TileByteCounts, Used))
            return false;
    }
    if (o.Except) {
        // Blocks that follow each other were joined: the part left out is cut from the one holding it.
        const TByteRange x = *o.Except;
        std::vector<TByteRange> kept;
        kept.reserve(Used.size() + 1);
        for (const TByteRange& r : Used) {
            if (r.Begin > x.Begin || r.End < x.End) {
                kept.push_back(r);
                continue;
            }
            if (r.Begin < x.Begin) kept.push_back({r.Begin, x.Begin});
            if (x.End < r.End) kept.push_back({x.End, r.End});
        }
        Used.swap(kept);
    }
    quint64 budget = TextScanBudget;
    for (std::size_t i = 0; i < w.Dirs.size(); ++i) {
        const TTiffDirectory& d = w.Dirs[i];
        Used.push_back(d.Table);
        for (const TTiffEntry& e : d.Entries) {
            if (!e.Outside() || IsTiffDateTag(e.Tag)) continue;
            if (leftOut(i) && IsPictureTableTag(e.Tag)) continue;
            if (!o.MakerNotes && e.Tag == TiffTag::MakerNote) continue;
            if (o.Except && e.ValueRange() == *o.Except) continue;
            Used.push_back(e.Type == TiffTag::TypeAscii ? TextRange(w.Reader(), e, budget) : e.ValueRange());
        }
    }
    std::sort(Used.begin(), Used.end(),
              [](const TByteRange& a, const TByteRange& b) { return a.Begin < b.Begin; });
    Reach.reserve(Used.size());
    for (const TByteRange& r : Used)
        Reach.push_back(Reach.empty() ? r.End : std::max(Reach.back(), r.End));
    return true;
}

bool TTiffUsedRanges::Alone(const TByteRange& value) const {
    const auto before = std::lower_bound(Used.begin(), Used.end(), value.End,
                                         [](const TByteRange& r, quint64 end) { return r.Begin < end; });
    return before == Used.begin() || Reach[std::size_t(before - Used.begin()) - 1] <= value.Begin;
}
