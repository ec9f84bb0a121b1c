// The dates of the RAW containers that are no TIFF: RAF (a JPEG with its EXIF inside), MRW (a TIFF block
// among its blocks), CRW (a CIFF heap whose record 0x180E holds the capture time; old compact cameras put one
// in a JPEG's APP0 too) and CR3 (an ISO base media file whose CMT1 and CMT2 boxes hold TIFF blocks, and whose
// XMP stands in a box of its own).
#include "platform/metadata/BmffBoxes.h"
#include "platform/metadata/DateReaders.h"

#include <cstring>

namespace {
constexpr std::size_t MaxBlocks = 4096;
constexpr int MaxHeapDepth = 8;

// A number of n bytes at at, in either order; 0 where it cannot be read.
quint32 Number(const TByteSource& s, quint64 at, int n, bool big) {
    unsigned char b[4] = {0, 0, 0, 0};
    s.Read(at, quint64(n), b);
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | b[big ? i : n - 1 - i];
    return v;
}
quint16 Le16(const TByteSource& s, quint64 at) {
    return quint16(Number(s, at, 2, false));
}

struct THeapRead {
    QByteArray Container;
    bool TakesNewTime = true;
    std::size_t Records = 0;
};

// One CIFF heap of size bytes at start: its table of records stands at its end.
void ReadHeap(const TByteSource& s, quint64 start, quint64 size, int depth, THeapRead& heap,
              TDateListBuilder& b) {
    if (depth > MaxHeapDepth || size < 6 || !s.Holds(start, size)) {
        b.List.Complete = false;
        return;
    }
    const quint64 table = ReadLe32(s, start + size - 4);
    if (table + 2 > size - 4) {
        b.List.Complete = false;
        return;
    }
    const quint64 count = Le16(s, start + table);
    if (table + 2 + 10 * count > size) {
        b.List.Complete = false;
        return;
    }
    // Where each record of the heap keeps its data, and the table: a capture time pointing into another's
    // bytes is no value of its own.
    std::vector<TFileSpan> taken{{start + table, size - table}};
    for (quint64 i = 0; i < count && i < MaxBlocks; ++i) {
        const quint64 entry = start + table + 2 + 10 * i;
        const quint64 length = ReadLe32(s, entry + 2), offset = ReadLe32(s, entry + 6);
        if ((Le16(s, entry) & 0xC000) != 0x4000 && offset <= size && length <= size - offset)
            taken.push_back({start + offset, length});
        else
            taken.push_back({});
    }
    for (quint64 i = 0; i < count; ++i) {
        if (++heap.Records > MaxBlocks) {
            b.List.Complete = false;
            return;
        }
        const quint64 entry = start + table + 2 + 10 * i;
        const quint16 tag = Le16(s, entry);
        const quint64 length = ReadLe32(s, entry + 2), offset = ReadLe32(s, entry + 6);
        const bool inEntry = (tag & 0xC000) == 0x4000;
        const quint16 type = tag & 0x3800;
        if (!inEntry && (type == 0x2800 || type == 0x3000)) {
            if (offset > size || length > size - offset) {
                b.List.Complete = false;
                continue;
            }
            ReadHeap(s, start + offset, length, depth + 1, heap, b);
            continue;
        }
        if ((tag & 0x3FFF) != 0x180E) continue;
        // Seconds since 1970 as the camera's wall time, then the zone.
        const quint64 at = inEntry ? entry + 2 : start + offset;
        if ((!inEntry && (offset > size || length > size - offset || length < 4)) || !s.Holds(at, 4)) {
            b.List.Complete = false;
            continue;
        }
        TFileDate d;
        d.Block = TDateBlockKind::Ciff;
        d.BlockIndex = b.NextBlock(TDateBlockKind::Ciff);
        d.Container = heap.Container;
        d.Place = "180E";
        d.Kind = TDateKind::Original;
        d.Form = TDateForm::CiffSeconds;
        d.Text = s.Bytes(at, 4);
        d.Length = 4;
        d.TakesNewTime = heap.TakesNewTime;
        bool alone = true;
        // A time kept in its own entry stands in the table, which is its place.
        for (std::size_t k = inEntry ? 1 : 0; k < taken.size(); ++k)
            if (k != i + 1 && taken[k].At < at + 4 && at < taken[k].At + taken[k].Size) alone = false;
        if (alone) d.Spans.push_back({at, 4});
        b.Add(std::move(d));
    }
}

const unsigned char CanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                     0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
const unsigned char XmpUuid[16] = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                                   0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

bool IsUuid(const TByteSource& s, const TBmffBox& box, const unsigned char* uuid) {
    return box.Type == "uuid" && box.End - box.Data >= 16 &&
           s.Bytes(box.Data, 16) == QByteArray(reinterpret_cast<const char*>(uuid), 16);
}
} // namespace

quint32 ReadBe32(const TByteSource& s, quint64 at) {
    return Number(s, at, 4, true);
}
quint32 ReadLe32(const TByteSource& s, quint64 at) {
    return Number(s, at, 4, false);
}

void ReadRafDates(const TByteSource& s, TDateListBuilder& b) {
    const quint64 at = ReadBe32(s, 84), length = ReadBe32(s, 88);
    if (!s.Holds(at, length) || length < 4) {
        b.List.Complete = false;
        return;
    }
    ReadJpegDates(s, at, length, "RAF JPEG", true, b);
}

void ReadMrwDates(const TByteSource& s, TDateListBuilder& b) {
    const quint64 end = 8 + quint64(ReadBe32(s, 4));
    if (!s.Holds(0, end)) {
        b.List.Complete = false;
        return;
    }
    bool found = false;
    std::size_t count = 0;
    for (quint64 pos = 8; pos + 8 <= end && count < MaxBlocks; ++count) {
        const QByteArray tag = s.Bytes(pos, 4);
        const quint64 length = ReadBe32(s, pos + 4);
        if (length > end - pos - 8) {
            b.List.Complete = false;
            return;
        }
        if (tag == QByteArray("\0TTW", 4)) {
            ReadTiffDates(s, pos + 8, length, "MRW TTW", TTiffRole::Main, false, b);
            found = true;
        }
        pos += 8 + length;
    }
    if (!found) b.List.Complete = false;
}

void ReadCiffDates(const TByteSource& s, quint64 base, quint64 size, const QByteArray& container,
                   bool takesNewTime, TDateListBuilder& b) {
    // Its header: the byte order ("II"; the big-endian form is not met, not guessed), its own size.
    const quint64 header = ReadLe32(s, base + 2);
    if (size < 14 || s.Bytes(base, 2) != "II" || header < 14 || header > size) {
        b.List.Complete = false;
        return;
    }
    THeapRead heap{container, takesNewTime};
    ReadHeap(s, base + header, size - header, 0, heap, b);
}

void ReadCrwDates(const TByteSource& s, TDateListBuilder& b) {
    ReadCiffDates(s, 0, s.Size(), "CRW CIFF", true, b);
}

void ReadCr3Dates(const TByteSource& s, TDateListBuilder& b) {
    std::vector<TBmffBox> top, inner, parts;
    if (!ReadBmffBoxes(s, 0, s.Size(), top)) b.List.Complete = false;
    bool found = false;
    for (const TBmffBox& box : top) {
        if (IsUuid(s, box, XmpUuid)) {
            ReadXmpDates(TPiecedSource(s, {{box.Data + 16, box.End - box.Data - 16}}), "CR3 XMP", b);
            continue;
        }
        if (box.Type != "moov") continue;
        if (!ReadBmffBoxes(s, box.Data, box.End, inner)) b.List.Complete = false;
        for (const TBmffBox& uuid : inner) {
            if (!IsUuid(s, uuid, CanonUuid)) continue;
            if (!ReadBmffBoxes(s, uuid.Data + 16, uuid.End, parts)) b.List.Complete = false;
            for (const TBmffBox& part : parts) {
                if (part.Type != "CMT1" && part.Type != "CMT2") continue;
                found = true;
                ReadTiffDates(s, part.Data, part.End - part.Data, "CR3 " + part.Type,
                              part.Type == "CMT1" ? TTiffRole::Main : TTiffRole::ExifFirst, false, b);
            }
        }
    }
    if (!found) b.List.Complete = false;
}
