// The dates of a HEIF picture (HEIC, AVIF): its meta box lists the items (iinf) and where each stands
// (iloc). The Exif item is a 4-byte offset to its TIFF block, then that block; the XMP item is a packet of
// content type application/rdf+xml. Both are read where they stand in the file, in one extent or several.
#include "platform/metadata/BmffBoxes.h"
#include "platform/metadata/DateReaders.h"

#include <map>
#include <set>

namespace {
// Item tables larger than this are no picture's: they are not read.
constexpr quint64 MaxTableBytes = 4 * 1024 * 1024;
constexpr quint64 MaxItemInfoBytes = 64 * 1024;
constexpr quint64 MaxItems = 65536, MaxExtents = 65536;
// More Exif and XMP items than any picture holds.
constexpr std::size_t MaxDateItems = 64;
const char XmpContentType[] = "application/rdf+xml";

// Reads the numbers and texts of a box's data in order; once a read runs past the end every further one
// fails too.
class TCursor {
public:
    explicit TCursor(QByteArray bytes) : B(std::move(bytes)) {}
    bool Ok() const { return Good; }
    bool AtEnd() const { return Pos >= B.size(); }
    // A big-endian number of n bytes (0, 1, 2, 4 or 8; 0 reads 0).
    quint64 Number(int n) {
        quint64 v = 0;
        if (!Good || n < 0 || n > 8 || B.size() - Pos < n) {
            Good = false;
            return 0;
        }
        for (int i = 0; i < n; ++i)
            v = v << 8 | uchar(B[Pos++]);
        return v;
    }
    QByteArray Raw(qsizetype n) {
        if (!Good || B.size() - Pos < n) {
            Good = false;
            return QByteArray();
        }
        Pos += n;
        return B.mid(Pos - n, n);
    }
    // The text up to its NUL, which is passed.
    QByteArray Text() {
        const qsizetype nul = Good ? B.indexOf('\0', Pos) : -1;
        if (nul < 0) {
            Good = false;
            return QByteArray();
        }
        const QByteArray t = B.mid(Pos, nul - Pos);
        Pos = nul + 1;
        return t;
    }

private:
    QByteArray B;
    qsizetype Pos = 0;
    bool Good = true;
};

// The data of a box, read whole; empty (and false) when it is larger than max.
bool BoxData(const TByteSource& s, const TBmffBox& box, quint64 max, QByteArray& out) {
    const quint64 n = box.End - box.Data;
    out = n <= max ? s.Bytes(box.Data, n) : QByteArray();
    return n <= max && quint64(out.size()) == n;
}

enum class TItemKind { Exif, Xmp };
struct TItem {
    quint32 Id = 0;
    TItemKind Kind = TItemKind::Exif;
};

// The item of one infe box, when it holds dates. False for a version this reader does not know, or an
// entry cut short.
bool ReadItemInfo(const TByteSource& s, const TBmffBox& infe, std::vector<TItem>& items) {
    QByteArray data;
    if (!BoxData(s, infe, MaxItemInfoBytes, data)) return false;
    TCursor c(data);
    const int version = int(c.Number(1));
    c.Number(3);
    if (version > 3) return false;
    TItem item;
    item.Id = quint32(c.Number(version == 3 ? 4 : 2));
    c.Number(2); // protection
    QByteArray type, contentType, encoding;
    if (version >= 2) {
        type = c.Raw(4);
        c.Text(); // name
        if (type == "mime") contentType = c.Text();
    } else {
        c.Text(); // name
        contentType = c.Text();
    }
    // The content encoding may be left out.
    if ((version < 2 || type == "mime") && !c.AtEnd()) encoding = c.Text();
    if (!c.Ok()) return false;
    // A packet stored compressed is no text to read or write in place.
    if (contentType == XmpContentType && !encoding.isEmpty()) return false;
    if (type == "Exif") {
        item.Kind = TItemKind::Exif;
        items.push_back(item);
    } else if (contentType == XmpContentType) {
        item.Kind = TItemKind::Xmp;
        items.push_back(item);
    }
    return true;
}

// The items of an iinf box that hold dates; false when it could not be read whole.
bool ReadItemInfos(const TByteSource& s, const TBmffBox& iinf, std::vector<TItem>& items) {
    if (iinf.End - iinf.Data < 6) return false;
    const quint32 version = ReadBe32(s, iinf.Data) >> 24;
    if (version > 1) return false;
    const quint64 count = version == 0 ? ReadBe32(s, iinf.Data + 2) & 0xFFFF : ReadBe32(s, iinf.Data + 4);
    const quint64 first = iinf.Data + (version == 0 ? 6 : 8);
    std::vector<TBmffBox> boxes;
    bool whole = first <= iinf.End && ReadBmffBoxes(s, first, iinf.End, boxes);
    if (boxes.size() != count) whole = false;
    for (const TBmffBox& box : boxes)
        if (box.Type != "infe" || !ReadItemInfo(s, box, items)) whole = false;
    if (items.size() > MaxDateItems) {
        items.clear();
        return false;
    }
    return whole;
}

struct TLocation {
    std::vector<TFileSpan> Extents;
    bool Readable = true; // stored in this file (construction method 0), every extent within it
};

// Where the wanted items stand, by the iloc box; false when it could not be read whole.
bool ReadLocations(const TByteSource& s, const TBmffBox& iloc, const std::vector<TItem>& wanted,
                   std::map<quint32, TLocation>& where) {
    QByteArray data;
    if (!BoxData(s, iloc, MaxTableBytes, data)) return false;
    TCursor c(data);
    const int version = int(c.Number(1));
    c.Number(3);
    if (version > 2) return false;
    const int sizes = int(c.Number(1)), more = int(c.Number(1));
    const int offsetSize = sizes >> 4, lengthSize = sizes & 0xF, baseSize = more >> 4;
    const int indexSize = version >= 1 ? more & 0xF : 0;
    for (const int n : {offsetSize, lengthSize, baseSize, indexSize})
        if (n != 0 && n != 4 && n != 8) return false;
    const quint64 count = c.Number(version < 2 ? 2 : 4);
    if (count > MaxItems) return false;
    quint64 extents = 0;
    const quint64 size = s.Size();
    std::set<quint32> ids;
    for (const TItem& item : wanted)
        ids.insert(item.Id);
    for (quint64 i = 0; i < count && c.Ok(); ++i) {
        const quint32 id = quint32(c.Number(version < 2 ? 2 : 4));
        const quint64 method = version >= 1 ? c.Number(2) & 0xF : 0;
        const quint64 dataReference = c.Number(2);
        const quint64 base = c.Number(baseSize);
        const quint64 n = c.Number(2);
        extents += n;
        if (extents > MaxExtents) return false;
        const bool want = ids.count(id) != 0;
        TLocation loc;
        // Items made from other items or from the meta box's own data are no dates this reader writes.
        loc.Readable = method == 0 && dataReference == 0;
        for (quint64 k = 0; k < n; ++k) {
            c.Number(indexSize);
            const quint64 offset = c.Number(offsetSize);
            quint64 length = c.Number(lengthSize);
            if (!want) continue;
            if (base > size || offset > size - base) {
                loc.Readable = false;
                continue;
            }
            const quint64 at = base + offset;
            if (length == 0) length = size - at; // the rest of the file
            if (length == 0 || length > size - at)
                loc.Readable = false;
            else
                loc.Extents.push_back({at, length});
        }
        if (want && !where.emplace(id, std::move(loc)).second) return false; // one item placed twice
    }
    return c.Ok();
}

// An Exif item: the offset of its TIFF header after the first 4 bytes (past "Exif\0\0" where it has one),
// then the TIFF block. Its dates' spans are mapped from the item to the file.
void ReadExifItem(const TPiecedSource& item, const QByteArray& container, TTiffRole role,
                  TDateListBuilder& b) {
    const quint64 skip = ReadBe32(item, 0);
    if (item.Size() < 4 || skip > item.Size() - 4) {
        b.List.Complete = false;
        return;
    }
    const std::size_t before = b.List.Dates.size();
    ++b.Depth;
    ReadTiffDates(item, 4 + skip, item.Size() - 4 - skip, container, role, false, b);
    --b.Depth;
    for (std::size_t i = before; i < b.List.Dates.size(); ++i) {
        std::vector<TFileSpan> spans;
        for (const TFileSpan& span : b.List.Dates[i].Spans) {
            const std::vector<TFileSpan> mapped = item.Map(span.At, span.Size);
            if (mapped.empty()) {
                spans.clear();
                break;
            }
            spans.insert(spans.end(), mapped.begin(), mapped.end());
        }
        b.List.Dates[i].Spans = std::move(spans);
    }
}

void ReadMeta(const TByteSource& s, const TBmffBox& meta, const QByteArray& kind, TDateListBuilder& b) {
    std::vector<TBmffBox> boxes;
    // A full box: its version and flags come first.
    if (meta.End - meta.Data < 4 || !ReadBmffBoxes(s, meta.Data + 4, meta.End, boxes))
        b.List.Complete = false;
    const TBmffBox *iinf = nullptr, *iloc = nullptr;
    for (const TBmffBox& box : boxes) {
        const TBmffBox*& slot = box.Type == "iinf" ? iinf : iloc;
        if (box.Type != "iinf" && box.Type != "iloc") continue;
        if (slot)
            b.List.Complete = false; // a second table: which one holds is not known
        else
            slot = &box;
    }
    if (!iinf) return; // no items, no dates
    std::vector<TItem> items;
    if (!ReadItemInfos(s, *iinf, items)) b.List.Complete = false;
    if (items.empty()) return;
    std::map<quint32, TLocation> where;
    if (!iloc || !ReadLocations(s, *iloc, items, where)) b.List.Complete = false;
    int exifItems = 0;
    for (const TItem& item : items) {
        const auto found = where.find(item.Id);
        if (found == where.end() || !found->second.Readable) {
            b.List.Complete = false;
            continue;
        }
        const TPiecedSource data(s, found->second.Extents);
        if (item.Kind == TItemKind::Xmp) {
            ReadXmpDates(data, kind + " XMP", b);
        } else {
            // The first Exif item is the picture's, a further one's dates move by the shift.
            ReadExifItem(data, kind + " Exif", exifItems++ == 0 ? TTiffRole::Main : TTiffRole::Further, b);
        }
    }
}
} // namespace

bool ReadBmffBoxes(const TByteSource& s, quint64 begin, quint64 end, std::vector<TBmffBox>& out) {
    out.clear();
    for (quint64 pos = begin; pos + 8 <= end;) {
        if (out.size() >= MaxBmffBoxes) return false;
        TBmffBox box;
        box.At = pos;
        quint64 size = ReadBe32(s, pos);
        box.Type = s.Bytes(pos + 4, 4);
        box.Data = pos + 8;
        if (size == 1) {
            if (pos + 16 > end) return false;
            size = quint64(ReadBe32(s, pos + 8)) << 32 | ReadBe32(s, pos + 12);
            box.Data = pos + 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < box.Data - pos || size > end - pos) return false;
        box.End = pos + size;
        out.push_back(box);
        pos = box.End;
    }
    return true;
}

QByteArray BmffPictureKind(const QByteArray& head) {
    if (head.size() < 12 || head.mid(4, 4) != "ftyp") return QByteArray();
    static const struct {
        const char* Brand;
        const char* Kind;
    } brands[] = {{"heic", "HEIC"}, {"heix", "HEIC"}, {"heim", "HEIC"}, {"heis", "HEIC"}, {"hevc", "HEIC"},
                  {"hevx", "HEIC"}, {"hevm", "HEIC"}, {"hevs", "HEIC"}, {"mif1", "HEIF"}, {"mif2", "HEIF"},
                  {"msf1", "HEIF"}, {"miaf", "HEIF"}, {"avif", "AVIF"}, {"avis", "AVIF"}};
    const QByteArray major = head.mid(8, 4);
    for (const auto& b : brands)
        if (major == b.Brand) return b.Kind;
    return QByteArray();
}

void ReadBmffDates(const TByteSource& s, const QByteArray& kind, TDateListBuilder& b) {
    std::vector<TBmffBox> top;
    if (!ReadBmffBoxes(s, 0, s.Size(), top)) b.List.Complete = false;
    for (const TBmffBox& box : top)
        if (box.Type == "meta") ReadMeta(s, box, kind, b);
}
