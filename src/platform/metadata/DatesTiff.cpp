// The dates of a TIFF block: EXIF dates in every directory the walk reaches, and in a TIFF-based file the
// XMP, IPTC and Photoshop blocks of IFD0 and the EXIF of its preview JPEGs.
#include "platform/metadata/DateReaders.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <optional>

namespace {
// More dates in one EXIF block than any camera writes (three in IFD0 and its EXIF directory, a few more
// in the thumbnail directory and the sub-IFDs of RAW files): such a block is damaged, or made to cost.
constexpr std::size_t MaxBlockDates = 64;
// An XMP packet or IPTC block in a TIFF tag larger than this is not read for dates.
constexpr quint64 MaxEmbeddedBlock = 16 * 1024 * 1024;

// A second copy of the IPTC stands in tag 0x8568 of some TIFF files.
constexpr quint16 XmpTag = 700, IptcTag = 33723, PhotoshopTag = 34377, SecondIptcTag = 0x8568;
// Where an RW2 keeps its full-size JPEG, EXIF and all, in IFD0.
constexpr quint16 Rw2JpegTag = 0x002E;

bool IsIfd0(const TTiffDirectory& d) {
    return d.Kind == TTiffDirKind::Chain && d.Place == 0;
}

bool TakesNewTime(const TTiffWalk& w, const TTiffDirectory& d, quint16 tag, TTiffRole role) {
    if (role == TTiffRole::Further) return false;
    if (role == TTiffRole::ExifFirst) return tag == TiffTag::DateTimeOriginal && IsIfd0(d);
    if (tag == TiffTag::DateTime) return IsIfd0(d);
    return tag == TiffTag::DateTimeOriginal && d.Kind == TTiffDirKind::Exif && d.Parent >= 0 &&
           IsIfd0(w.Dirs[std::size_t(d.Parent)]);
}

// The place of the index-th directory of a walk: its parents' places, then its kind and its number among
// the directories of that kind its parent points at. In a block that starts with its EXIF directory, the
// first one is "EXIF".
QByteArray DirectoryPlace(const TTiffWalk& w, std::size_t index, bool exifFirst) {
    const TTiffDirectory& d = w.Dirs[index];
    if (d.Kind == TTiffDirKind::Chain)
        return exifFirst && d.Place == 0 ? QByteArray("EXIF") : "IFD" + QByteArray::number(d.Place);
    int ordinal = 1;
    for (std::size_t i = 0; i < index; ++i)
        if (w.Dirs[i].Parent == d.Parent && w.Dirs[i].Kind == d.Kind) ++ordinal;
    QByteArray name = d.Kind == TTiffDirKind::Exif  ? "EXIF"
                      : d.Kind == TTiffDirKind::Gps ? "GPS"
                      : d.Kind == TTiffDirKind::Sub ? "SubIFD" + QByteArray::number(ordinal)
                                                    : "Interop";
    return DirectoryPlace(w, std::size_t(d.Parent), exifFirst) + '/' + name;
}

// Some cameras type a date BYTE, SBYTE or UNDEFINED; other readers take its bytes as the text all the same.
bool IsTextType(quint16 type) {
    return type == TiffTag::TypeAscii || type == TiffTag::TypeByte || type == TiffTag::TypeSByte ||
           type == TiffTag::TypeUndefined;
}

// The text of a value up to its NUL; empty when it lies outside the block.
QByteArray ValueText(const TTiffReader& r, const TTiffEntry& e) {
    const TByteRange v = e.ValueRange();
    if (!IsTextType(e.Type) || v.End > r.Size()) return QByteArray();
    const quint64 length = std::min<quint64>(v.End - v.Begin, 64);
    QByteArray text(qsizetype(length), '\0');
    if (!r.Bytes(v.Begin, length, reinterpret_cast<unsigned char*>(text.data()))) return QByteArray();
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    return text;
}

TDateKind KindOf(quint16 tag) {
    return tag == TiffTag::DateTime           ? TDateKind::Modify
           : tag == TiffTag::DateTimeOriginal ? TDateKind::Original
                                              : TDateKind::Digitized;
}

// The XMP, IPTC and Photoshop blocks IFD0 of a TIFF-based file points at; of an EXIF block inside another
// file (a JPEG's), its IPTC records alone.
void ReadEmbedded(const TByteSource& s, const TTiffReader& r, const TTiffDirectory& ifd0,
                  const QByteArray& container, bool iptcOnly, TDateListBuilder& b) {
    const auto blockOf = [&](const TTiffEntry& e, TFileSpan& block) {
        const TByteRange v = e.ValueRange();
        if (TiffTypeSize(e.Type) == 0 || v.End > r.Size() || v.End - v.Begin > MaxEmbeddedBlock) return false;
        block = {r.Start() + v.Begin, v.End - v.Begin};
        return true;
    };
    // The IPTC entry, which a Photoshop block's digest may describe.
    std::vector<TFileSpan> iptc;
    for (const TTiffEntry& e : ifd0.Entries)
        if (TFileSpan block; e.Tag == IptcTag && iptc.empty() && blockOf(e, block)) iptc.push_back(block);
    for (const TTiffEntry& e : ifd0.Entries) {
        const bool isIptc = e.Tag == IptcTag || e.Tag == SecondIptcTag;
        if (!isIptc && (iptcOnly || (e.Tag != XmpTag && e.Tag != PhotoshopTag))) continue;
        TFileSpan block;
        if (!blockOf(e, block)) {
            b.List.Complete = false;
            continue;
        }
        const TPiecedSource source(s, {block});
        if (e.Tag == XmpTag)
            ReadXmpDates(source, container + " XMP", b);
        else if (isIptc)
            ReadIptcDates(source, container + (e.Tag == IptcTag ? " IPTC" : " IPTC 8568"), b);
        else
            ReadPhotoshopDates(source, container + " Photoshop", b, iptc);
    }
}

// The JPEG previews of a RAW's directories, whose EXIF other programs read too. A preview's date may
// only be written where nothing of the outer block but the preview itself stands.
void ReadPreviews(const TByteSource& s, const TTiffReader& r, const TTiffWalk& walk,
                  const QByteArray& container, bool rawMagic, TDateListBuilder& b) {
    for (const TTiffDirectory& d : walk.Dirs) {
        std::vector<TByteRange> blocks;
        if (!walk.DataBlocks(d, TiffTag::ThumbnailOffset, TiffTag::ThumbnailLength, blocks)) continue;
        if (const TTiffEntry* e = TTiffWalk::Find(d, Rw2JpegTag); e && rawMagic && IsIfd0(d) && e->Outside())
            blocks.push_back(e->ValueRange());
        for (const TByteRange& j : blocks) {
            unsigned char soi[2];
            if (j.End > r.Size() || j.End - j.Begin < 4 || !r.Bytes(j.Begin, 2, soi) || soi[0] != 0xFF ||
                soi[1] != 0xD8)
                continue;
            const std::size_t first = b.List.Dates.size();
            ++b.Depth;
            ReadJpegDates(s, r.Start() + j.Begin, j.End - j.Begin, container + " preview", false, b);
            --b.Depth;
            if (first == b.List.Dates.size()) continue;
            TTiffUsedRanges outer;
            TTiffUsedRanges::TOptions options;
            options.Except = &j;
            const bool known = outer.Build(walk, options);
            for (std::size_t i = first; i < b.List.Dates.size(); ++i) {
                TFileDate& d = b.List.Dates[i];
                const bool alone =
                    known && std::all_of(d.Spans.begin(), d.Spans.end(), [&](const TFileSpan& span) {
                        return span.At >= r.Start() &&
                               outer.Alone({span.At - r.Start(), span.At - r.Start() + span.Size});
                    });
                if (!alone) d.Spans.clear();
            }
        }
    }
}
} // namespace

void ReadTiffDates(const TByteSource& s, quint64 base, quint64 size, const QByteArray& container,
                   TTiffRole role, bool rawMagic, TDateListBuilder& b) {
    bool big = false;
    if (!TTiffReader::ForSource(s, base, size, big, rawMagic)) {
        b.List.Complete = false;
        return;
    }
    const TTiffReader r(s, base, size, big);
    // A header that names no IFD0 (offset 0) leaves nothing to read: no reader finds a date in the block.
    if (r.U32(4) == 0) {
        b.NextBlock(TDateBlockKind::Exif);
        return;
    }
    TTiffWalk walk(r);
    walk.Run(r.U32(4), false);
    if (!walk.Complete) b.List.Complete = false;
    std::size_t count = 0;
    for (const TTiffDirectory& d : walk.Dirs)
        count += std::size_t(std::count_if(d.Entries.begin(), d.Entries.end(),
                                           [](const TTiffEntry& e) { return IsTiffDateTag(e.Tag); }));
    const int index = b.NextBlock(TDateBlockKind::Exif);
    if (count > MaxBlockDates) {
        b.List.TooMany = true;
        b.List.Complete = false;
        return;
    }
    TTiffUsedRanges used;
    const bool known = used.Build(walk);
    // Made only where a date is not alone: most files need none.
    std::optional<TTiffUsedRanges> withoutMakerNotes;
    const auto aloneButMakerNotes = [&](const TByteRange& v) {
        if (!withoutMakerNotes) {
            TTiffUsedRanges::TOptions options;
            options.MakerNotes = false;
            withoutMakerNotes.emplace();
            if (!withoutMakerNotes->Build(walk, options)) return false;
        }
        return withoutMakerNotes->Alone(v);
    };
    const bool exifFirst = role == TTiffRole::ExifFirst;
    for (std::size_t i = 0; i < walk.Dirs.size(); ++i) {
        const TTiffDirectory& d = walk.Dirs[i];
        for (const TTiffEntry& e : d.Entries) {
            if (!IsTiffDateTag(e.Tag)) continue;
            TFileDate date;
            date.Block = TDateBlockKind::Exif;
            date.BlockIndex = index;
            date.Container = container;
            date.Place = DirectoryPlace(walk, i, exifFirst) + ' ' + QByteArray::number(e.Tag, 16).toUpper();
            date.Kind = KindOf(e.Tag);
            date.Form = TDateForm::ExifText;
            date.TakesNewTime = TakesNewTime(walk, d, e.Tag, role);
            date.Text = ValueText(r, e);
            date.Length = e.Bytes;
            const TByteRange v = e.ValueRange();
            // A maker note may declare a size that covers a date: the date is still written where its
            // bytes are its own text, whole, and nothing else stands on them.
            const bool own = !ShiftExifDateText(date.Text, 0).isEmpty();
            if (known && IsTextType(e.Type) && e.Outside() && v.End <= size &&
                (used.Alone(v) || (own && aloneButMakerNotes(v))))
                date.Spans.push_back({base + v.Begin, e.Bytes});
            b.Add(std::move(date));
        }
    }
    // Only a file's own TIFF structure holds previews, XMP and Photoshop blocks; an EXIF block inside another
    // file (a JPEG's, as agency software writes it) may hold IPTC.
    if (!walk.Dirs.empty() && IsIfd0(walk.Dirs.front())) {
        ReadEmbedded(s, r, walk.Dirs.front(), container, b.Depth > 0, b);
        if (b.Depth == 0) ReadPreviews(s, r, walk, container, rawMagic, b);
    }
}
