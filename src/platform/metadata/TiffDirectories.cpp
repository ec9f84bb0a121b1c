#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <utility>

namespace {
// More than any camera writes (a RAW file has IFD0, two or three more in its chain, as many sub-IFDs and the
// EXIF, GPS and Interop directories); a file that claims more is damaged.
constexpr std::size_t MaxDirectories = 32;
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

bool TTiffWalk::Run(quint32 ifd0, bool strict) {
    Dirs.clear();
    Visited.clear();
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
            const bool pointer = e.Type == TiffTag::TypeLong || e.Type == TiffTag::TypeIfd;
            if (!pointer) continue;
            if ((e.Tag == TiffTag::ExifIfd || e.Tag == TiffTag::GpsIfd || e.Tag == TiffTag::InteropIfd) &&
                e.Count == 1)
                found.push_back({e.Tag == TiffTag::ExifIfd  ? TTiffDirKind::Exif
                                 : e.Tag == TiffTag::GpsIfd ? TTiffDirKind::Gps
                                                            : TTiffDirKind::Interop,
                                 e.Value});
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
    const auto fail = [this] {
        Complete = false;
        return false;
    };
    if (offset < 8 || quint64(offset) + 2 > R.Size()) return fail();
    // A loop, or one table read as two directories.
    if (std::find(Visited.begin(), Visited.end(), offset) != Visited.end()) return fail();
    if (Visited.size() >= MaxDirectories) return fail();
    Visited.push_back(offset);
    const quint16 count = R.U16(offset);
    const quint64 end = quint64(offset) + 2 + 12ull * count;
    if (end > R.Size()) return fail();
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
