/*
 * Plans the addition of EXIF data, above all dates, to a JPEG, PNG, WebP or TIFF-based file as a
 * list of inserts and overwrites, without touching the file itself. PlanExifAddition wraps
 * GrowTiff as a grower and hands it to PlanTiffGrowth, which finds the place for the EXIF and lets
 * the code for that container run the grower and mend the lengths, checksums and offsets around
 * it. Edit positions are offsets in the source as it stands, not in the result. TSplicedSource
 * then reads as the edited copy would, and AddedDatesAsPlanned compares the dates found in that
 * copy with those of the source.
 */
#include "platform/metadata/ExifBlockBuilder.h"

#include "platform/metadata/DateReaders.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/FileDates.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/PngChunks.h"
#include "platform/metadata/RiffChunks.h"
#include "platform/metadata/TiffDirectories.h"

#include <QtEndian>

#include <algorithm>
#include <map>

namespace {
constexpr quint16 TypeAscii = 2, TypeShort = 3, TypeLong = 4, TypeIfd = 13;
constexpr quint16 DateTimeTag = 0x0132, ExifTag = 0x8769, OriginalTag = 0x9003;
constexpr quint64 DateBytes = 20; // "yyyy:MM:dd HH:mm:ss" and its NUL
constexpr quint64 MaxOffset = 0xFFFFFFFFu;
// An eXIf chunk larger than this is not read whole to make its CRC again: EXIF is 64 KB in a JPEG.
constexpr quint64 MaxExifChunk = 16 * 1024 * 1024;

// Hands back the reason it is given, so a caller can set the text and return in one statement. A
// null out drops the text.
TExifAddRefusal Refuse(TExifAddRefusal why, QByteArray* out, const char* text) {
    if (out) *out = text;
    return why;
}

// What a TIFF block gets appended at its end (block offset end) for the dates: IFD0 again with DateTime and
// the EXIF pointer added where it lacks them, the EXIF directory (again, or new) with DateTimeOriginal, and
// their values, and the header's pointer to IFD0 changed.
TExifAddRefusal GrowTiff(const TTiffReader& r, quint64 end, const QByteArray& date, TTiffGrowth& out,
                         QByteArray* why) {
    const bool big = r.BigEndian();
    std::vector<TRawEntry> ifd0, exif;
    quint32 ifd0Next = 0, exifNext = 0;
    bool exifFound = false;
    // A block whose header names no IFD0 (offset 0) gets one of its own.
    if (r.Size() > 0 && r.U32(4) != 0) {
        if (!ReadRawDirectory(r, r.U32(4), ifd0, ifd0Next))
            return Refuse(TExifAddRefusal::Unreadable, why, "its IFD0 cannot be read whole");
        // Up to two entries join IFD0 and its count field has 16 bits, so a table of 65533 entries
        // is the largest that passes.
        if (ifd0.size() + 2 > 0xFFFF) return Refuse(TExifAddRefusal::NoRoom, why, "IFD0 is full");
        const auto pointer =
            std::find_if(ifd0.begin(), ifd0.end(), [](const TRawEntry& e) { return e.Tag == ExifTag; });
        if (pointer != ifd0.end()) {
            // ReadRawDirectory keeps file order, so the position in the vector gives the entry's
            // offset: with IFD0 at 8, index 3 stands at 8 + 2 + 36 = 46. This holds only until
            // InsertRawEntry shifts the table.
            const quint64 entryAt = r.U32(4) + 2 + 12 * quint64(pointer - ifd0.begin());
            const quint16 type = r.U16(entryAt + 2);
            const quint32 count = r.U32(entryAt + 4);
            if (count != 1 || (type != TypeLong && type != TypeIfd && type != TypeShort))
                return Refuse(TExifAddRefusal::Unreadable, why, "its EXIF pointer is no pointer");
            // A SHORT fills only the first two bytes of the value field. Read as four bytes in a
            // big-endian block, 0x0100 would come out as 0x01000000.
            const quint32 exifAt = type == TypeShort ? r.U16(entryAt + 8) : r.U32(entryAt + 8);
            if (!ReadRawDirectory(r, exifAt, exif, exifNext))
                return Refuse(TExifAddRefusal::Unreadable, why, "its EXIF directory cannot be read whole");
            if (HasRawEntry(exif, OriginalTag))
                return Refuse(TExifAddRefusal::Present, why, "its EXIF directory holds an original date");
            if (exif.size() + 1 > 0xFFFF)
                return Refuse(TExifAddRefusal::NoRoom, why, "the EXIF directory is full");
            exifFound = true;
        }
    }
    // Also true for a block without IFD0, as the table is then empty.
    const bool addDateTime = !HasRawEntry(ifd0, DateTimeTag);
    // Word alignment: the directories start on an even offset of the block.
    const quint64 start = end + end % 2;
    // A table is a 2-byte count, 12 bytes an entry and a 4-byte link. For a new block with end 8,
    // IFD0 takes 2 + 24 + 4 = 30 bytes at 8, the EXIF directory 18 at 38, and the two dates stand
    // at 56 and 76, so the block ends at 96. Table sizes are even, which keeps the second
    // directory aligned too.
    const quint64 ifd0Size = 2 + 12 * (ifd0.size() + (addDateTime ? 1 : 0) + (exifFound ? 0 : 1)) + 4;
    const quint64 exifAt = start + ifd0Size;
    const quint64 exifSize = 2 + 12 * (exif.size() + 1) + 4;
    const quint64 dateTimeAt = exifAt + exifSize;
    const quint64 originalAt = dateTimeAt + (addDateTime ? DateBytes : 0);
    // originalAt is the largest offset written, so this one check covers the quint32 casts below.
    if (originalAt + DateBytes > MaxOffset)
        return Refuse(TExifAddRefusal::NoRoom, why, "the block would outgrow 4 GB");
    // Twenty bytes do not fit an entry's 4-byte value field, so the entry holds the offset of the
    // text.
    if (addDateTime)
        InsertRawEntry(
            ifd0, {DateTimeTag, MakeTiffEntry(DateTimeTag, TypeAscii, DateBytes, quint32(dateTimeAt), big)});
    const TRawEntry pointer{ExifTag, MakeTiffEntry(ExifTag, TypeLong, 1, quint32(exifAt), big)};
    // Replaces every entry with this tag, so duplicates do not go on naming the old directory. The
    // entry becomes a LONG even if it was a SHORT, as the new offset may need 32 bits.
    if (exifFound)
        std::replace_if(
            ifd0.begin(), ifd0.end(), [](const TRawEntry& e) { return e.Tag == ExifTag; }, pointer);
    else
        InsertRawEntry(ifd0, pointer);
    InsertRawEntry(exif,
                   {OriginalTag, MakeTiffEntry(OriginalTag, TypeAscii, DateBytes, quint32(originalAt), big)});
    QByteArray value = date.left(19);
    value += '\0';
    // The bytes must follow the order the offsets above were worked out in: padding, IFD0, EXIF
    // directory, DateTime if added, DateTimeOriginal.
    out.Bytes = QByteArray(qsizetype(start - end), '\0') + RawDirectoryTable(ifd0, ifd0Next, big) +
                RawDirectoryTable(exif, exifNext, big);
    if (addDateTime) out.Bytes += value;
    out.Bytes += value;
    // Bytes 4 to 7 of a TIFF header point to IFD0. The old directories stay where they are, no
    // longer pointed to, and since nothing in the block moves, the offsets in the copied entries
    // still hold.
    out.Overwrites = {TFileEdit{4, NumberBytes(start, 4, big)}};
    return TExifAddRefusal::None;
}

// A TIFF block of its own (big-endian) holding what grow adds to one without IFD0.
QByteArray NewExifBlock(const TTiffGrower& grow) {
    // The length is given because the literal has a NUL inside. The zero IFD0 offset that follows
    // is filled by the grower's overwrite.
    QByteArray block("MM\0\x2A", 4);
    block += NumberBytes(0, 4, true);
    TTiffGrowth g;
    // A reader of size 0 tells the grower that there is no IFD0 to copy; the 8 passed as end makes
    // it count offsets from behind the header.
    const TTiffReader empty(nullptr, 0, true);
    if (grow(empty, 8, g, nullptr) != TExifAddRefusal::None) return {};
    for (const TFileEdit& e : g.Overwrites)
        if (e.At + quint64(e.Bytes.size()) <= 8) block.replace(qsizetype(e.At), e.Bytes.size(), e.Bytes);
    return block + g.Bytes;
}

// The growth of the TIFF block of base and size in source, appended at its end: the insert and the
// overwrites within the block (the new pointers). end alignment counts from the block's start.
TExifAddRefusal GrowBlock(const TByteSource& s, quint64 base, quint64 size, const TTiffGrower& grow, bool raw,
                          TExifAddition& out, QByteArray* why) {
    // ForSource sets big to the block's byte order, which the reader below needs.
    bool big = false;
    if (!TTiffReader::ForSource(s, base, size, big, raw))
        return Refuse(TExifAddRefusal::Unreadable, why, "its EXIF block has no TIFF header");
    const TTiffReader r(s, base, size, big);
    TTiffGrowth g;
    const TExifAddRefusal refusal = grow(r, size, g, why);
    if (refusal != TExifAddRefusal::None) return refusal;
    if (g.Bytes.isEmpty()) return Refuse(TExifAddRefusal::Unreadable, why, "nothing to add");
    // Goes in before the overwrites are checked, so a refusal can leave out half filled;
    // PlanTiffGrowth clears it. The container code relies on this insert being the last in the
    // list.
    out.Inserts.push_back({base + size, g.Bytes});
    for (const TFileEdit& e : g.Overwrites) {
        // The grower counts from the block's start. An overwrite must lie within the old block,
        // and adding base turns it into a file offset.
        if (e.At + quint64(e.Bytes.size()) > size)
            return Refuse(TExifAddRefusal::Unreadable, why, "a pointer to change lies outside the block");
        out.Overwrites.push_back({base + e.At, e.Bytes});
    }
    return TExifAddRefusal::None;
}

} // namespace

// Adds moved to the file offsets that AFCP trailers store about themselves and their entries,
// which would otherwise point to the wrong bytes after an insert. With 96 bytes inserted, a
// trailer at 5000 gets the pointer 5096. True with nothing added means there is no trailer. After
// false, out may hold some of the edits and must not be used.
bool MoveAfcpTrailer(const TByteSource& s, quint64 insertAt, qint64 moved, std::vector<TFileEdit>& out) {
    std::vector<TAfcpTrailer> trailers;
    switch (ReadAfcpTrailers(s, insertAt, trailers)) {
    case TTrailerRead::None:
        return true;
    case TTrailerRead::Unreadable:
        return false;
    case TTrailerRead::Read:
        break;
    }
    // Every offset lies at or after the last trailer's head, which stands after insertAt: none moves below 0.
    if (qint64(s.Size()) + moved > qint64(MaxOffset)) return false;
    for (const TAfcpTrailer& trailer : trailers) {
        if (qint64(trailer.At) + moved < 0) return false;
        out.push_back({trailer.PointerAt, NumberBytes(quint32(qint64(trailer.At) + moved), 4, true)});
        // An entry's offset is the big-endian number 8 bytes into it. EntryAt is where the entry
        // stands now, so it is not shifted.
        for (const TAfcpEntry& e : trailer.Entries)
            out.push_back({e.EntryAt + 8, NumberBytes(quint32(qint64(e.At) + moved), 4, true)});
    }
    return true;
}

namespace {
TExifAddRefusal AddToJpeg(const TByteSource& s, const TExifPlace& place, const TTiffGrower& grow,
                          TExifAddition& out, QByteArray* why) {
    // A block with a head the metadata library does not read gets one of its own beside it, as other
    // readers take both.
    if (place.In == TExifHolder::JpegSegment && place.StandardHead) {
        // A multi-picture index gives its pictures' places relative to itself. Growth behind the
        // index would push the later pictures away from those places, while growth before it moves
        // index and pictures together.
        if (place.AfterPictureIndex)
            return Refuse(TExifAddRefusal::Unreadable, why,
                          "its EXIF segment stands after its multi-picture index");
        // The EXIF the file has, without the two dates: its TIFF block grows within its segment.
        const TExifAddRefusal r = GrowBlock(s, place.Base, place.Size, grow, false, out, why);
        if (r != TExifAddRefusal::None) return r;
        // A segment's length counts its own 2 bytes and the 6 of the Exif head, but not the
        // marker. A block of 100 bytes growing by 96 gives 204.
        const quint64 length = 2 + 6 + place.Size + quint64(out.Inserts.back().Bytes.size());
        if (length > 0xFFFF) return Refuse(TExifAddRefusal::NoRoom, why, "the EXIF segment would pass 64 KB");
        // The length field follows the 2-byte marker at HolderAt.
        out.Overwrites.insert(out.Overwrites.begin(), {place.HolderAt + 2, NumberBytes(length, 2, true)});
    } else {
        const QByteArray block = QByteArray("Exif\0\0", 6) + NewExifBlock(grow);
        // The block here already includes the 6-byte head. The 96-byte block of two dates gives 2
        // + 102 = 104, written high byte first as 00 68.
        const quint64 length = 2 + quint64(block.size());
        out.Inserts.push_back(
            {place.NewAt, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + block});
    }
    std::vector<TFileEdit> trailer;
    // Either branch leaves its one insert last in the list, and its place and size say how far the
    // trailer moves.
    if (!MoveAfcpTrailer(s, out.Inserts.back().At, qint64(out.Inserts.back().Bytes.size()), trailer))
        return Refuse(TExifAddRefusal::Unreadable, why, "its trailer cannot be read");
    out.Overwrites.insert(out.Overwrites.end(), trailer.begin(), trailer.end());
    return TExifAddRefusal::None;
}

TExifAddRefusal AddToPng(const TByteSource& s, const TExifPlace& place, const TTiffGrower& grow,
                         TExifAddition& out, QByteArray* why) {
    if (place.In == TExifHolder::PngText)
        return Refuse(TExifAddRefusal::NoRoom, why,
                      "its EXIF stands in a text profile, which cannot grow in place");
    if (place.In != TExifHolder::PngChunk) {
        out.Inserts.push_back({place.NewAt, PngChunkBytes("eXIf", NewExifBlock(grow))});
        return TExifAddRefusal::None;
    }
    // The eXIf the file has grows where it stands, before or after the image data.
    const quint64 pos = place.HolderAt, length = place.Size;
    if (length > MaxExifChunk) return Refuse(TExifAddRefusal::NoRoom, why, "its eXIf chunk is too large");
    // Marks where GrowBlock's overwrites begin, so the loop below applies just those to the body.
    const std::size_t before = out.Overwrites.size();
    const TExifAddRefusal r = GrowBlock(s, place.Base, length, grow, false, out, why);
    if (r != TExifAddRefusal::None) return r;
    // A reference into out.Inserts: another insert pushed before its last use would leave it
    // dangling.
    const QByteArray& added = out.Inserts.back().Bytes;
    // Its CRC over the chunk as it will be, the new pointers in it.
    QByteArray body = s.Bytes(pos + 4, 4 + length);
    for (std::size_t i = before; i < out.Overwrites.size(); ++i)
        body.replace(qsizetype(out.Overwrites[i].At - pos - 4), out.Overwrites[i].Bytes.size(),
                     out.Overwrites[i].Bytes);
    body += added;
    const quint32 crc = PngChunkCrc(body.constData(), quint64(body.size()));
    // Has to come after the loop above: the length field lies before the body, and its offset
    // would come out there as -4.
    out.Overwrites.insert(out.Overwrites.begin(),
                          {pos, NumberBytes(quint32(length + quint64(added.size())), 4, true)});
    // The CRC field stands at the source byte where the growth goes in. TSplicedSource puts an
    // insert before an overwrite at the same byte, so the new CRC ends up behind the growth.
    out.Overwrites.push_back({pos + 8 + length, NumberBytes(quint32(crc), 4, true)});
    return TExifAddRefusal::None;
}

// The canvas of a WebP's one picture, from its bitstream's header: width and height less one.
bool WebpCanvas(const QByteArray& type, const QByteArray& data, quint32& w, quint32& h, bool& alpha) {
    alpha = false;
    if (type == "VP8 " && data.size() >= 10 && data.mid(3, 3) == "\x9D\x01\x2A") {
        // The low 14 bits are the width and the top two a scaling hint, which the mask drops.
        // Bytes 80 02 give 640, returned as 639.
        w = (quint32(uchar(data[6])) | quint32(uchar(data[7])) << 8) & 0x3FFF;
        h = (quint32(uchar(data[8])) | quint32(uchar(data[9])) << 8) & 0x3FFF;
        if (w == 0 || h == 0) return false;
        --w;
        --h;
        return true;
    }
    if (type == "VP8L" && data.size() >= 5 && uchar(data[0]) == 0x2F) {
        // A lossless header packs width and height in 14 bits each, already less one, then the
        // alpha bit, so nothing is subtracted here.
        const quint32 bits = qFromLittleEndian<quint32>(data.constData() + 1);
        w = bits & 0x3FFF;
        h = (bits >> 14) & 0x3FFF;
        alpha = (bits >> 28) & 1;
        return true;
    }
    return false;
}

TExifAddRefusal AddToWebp(const TByteSource& s, const TExifPlace& place, const TTiffGrower& grow,
                          TExifAddition& out, QByteArray* why) {
    const TRiffChunks walk = WalkWebpChunks(s);
    // The RIFF size leaves out the 8 bytes of its own header, so end is the offset just behind the
    // last chunk.
    const quint64 end = 8 + quint64(ReadLe32(s, 4));
    if (!walk.Whole || end % 2 != 0 || walk.Chunks.empty())
        return Refuse(TExifAddRefusal::Unreadable, why, "its chunks do not fill its RIFF size");
    const std::vector<TRiffChunk>& chunks = walk.Chunks;
    const auto find = [&](const char* type) {
        return std::find_if(chunks.begin(), chunks.end(),
                            [type](const TRiffChunk& c) { return c.Type == type; });
    };
    quint64 added = 0;
    if (place.In == TExifHolder::WebpChunk) {
        const TExifAddRefusal r = GrowBlock(s, place.Base, place.Size, grow, false, out, why);
        if (r != TExifAddRefusal::None) return r;
        // The chunk keeps its padding: an odd growth takes a byte more.
        if (out.Inserts.back().Bytes.size() % 2 != 0) out.Inserts.back().Bytes += '\0';
        // An even growth keeps the parity of the chunk's size, so a pad byte already there still
        // fits. Size 101 with a growth of 97 becomes 199, odd as before; 198 would leave a stray
        // pad byte.
        added = quint64(out.Inserts.back().Bytes.size());
        // The chunk's data may start before the TIFF header, so its size is measured from behind
        // the 8-byte chunk header: with Base 14 past HolderAt and a block of 100, it is 106.
        const quint64 size = place.Base + place.Size - (place.HolderAt + 8);
        out.Overwrites.insert(out.Overwrites.begin(),
                              {place.HolderAt + 4, NumberBytes(quint32(size + added), 4, false)});
    } else {
        const QByteArray block = NewExifBlock(grow);
        const QByteArray chunk = "EXIF" + NumberBytes(quint32(block.size()), 4, false) + block;
        const auto vp8x = find("VP8X");
        if (vp8x != chunks.end()) {
            if (vp8x->Size < 10) return Refuse(TExifAddRefusal::Unreadable, why, "its VP8X chunk is short");
            const QByteArray flags = s.Bytes(vp8x->At + 8, 1);
            // The EXIF flag is set by OR to keep the other features: 0x10, alpha, becomes 0x18.
            out.Overwrites.push_back({vp8x->At + 8, QByteArray(1, char(uchar(flags[0]) | 0x08))});
        } else {
            // A simple WebP: the extended form's VP8X chunk comes first, its canvas that of the picture.
            const auto picture = std::find_if(chunks.begin(), chunks.end(), [](const TRiffChunk& c) {
                return c.Type == "VP8 " || c.Type == "VP8L";
            });
            // Without a VP8X chunk the file is in the simple form, which holds one picture chunk
            // and nothing else.
            if (picture == chunks.end() || chunks.size() != 1)
                return Refuse(TExifAddRefusal::Unreadable, why, "its picture chunk is not the only one");
            quint32 w = 0, h = 0;
            bool alpha = false;
            if (picture->Size < 10 || !WebpCanvas(picture->Type, s.Bytes(picture->At + 8, 10), w, h, alpha))
                return Refuse(TExifAddRefusal::Unreadable, why, "its picture's size cannot be read");
            // Ten bytes of data: one of flags, three reserved, three each for width and height
            // less one. With its header the chunk takes 18.
            QByteArray vp8x = "VP8X" + NumberBytes(10, 4, false);
            vp8x += char(0x08 | (alpha ? 0x10 : 0));
            vp8x += QByteArray(3, '\0');
            for (const quint32 v : {w, h})
                vp8x += NumberBytes(v, 3, false); // 24 bits each
            // Offset 12 is just behind "RIFF", the size and "WEBP", where the first chunk stands.
            out.Inserts.push_back({12, vp8x});
            added += quint64(vp8x.size());
        }
        // After the picture, before any XMP, as the extended form orders them.
        out.Inserts.push_back({place.NewAt, chunk});
        added += quint64(chunk.size());
    }
    if (end - 8 + added > MaxOffset) return Refuse(TExifAddRefusal::NoRoom, why, "the file would pass 4 GB");
    // For a simple file with RIFF size 1000, the 18 bytes of VP8X and the 104 of an EXIF chunk
    // with two dates make 1122.
    out.Overwrites.insert(out.Overwrites.begin(), {4, NumberBytes(quint32(end - 8 + added), 4, false)});
    return TExifAddRefusal::None;
}
} // namespace

// Only the length of date is checked, not its form. The lambda holds date by reference, which is
// enough as the grower is run within this call.
TExifAddRefusal PlanExifAddition(const TByteSource& source, const QByteArray& date, TExifAddition& out,
                                 QByteArray* why) {
    out = TExifAddition();
    if (date.size() != 19) return Refuse(TExifAddRefusal::Unreadable, why, "no date to add");
    return PlanTiffGrowth(
        source,
        [&date](const TTiffReader& r, quint64 end, TTiffGrowth& g, QByteArray* reason) {
            return GrowTiff(r, end, date, g, reason);
        },
        out, why);
}

// Works with any grower that keeps to the contract GrowTiff shows: offsets counted from the
// block's start, growth appended at end, overwrites inside the old block. On a refusal out is left
// empty.
TExifAddRefusal PlanTiffGrowth(const TByteSource& source, const TTiffGrower& grow, TExifAddition& out,
                               QByteArray* why) {
    out = TExifAddition();
    TExifPlace place;
    TExifAddRefusal r = TExifAddRefusal::None;
    switch (FindExifPlace(source, place)) {
    case TExifFind::Kind:
        return Refuse(TExifAddRefusal::Kind, why, "the program cannot add EXIF to a file of its kind");
    case TExifFind::Unreadable:
        return Refuse(TExifAddRefusal::Unreadable, why,
                      "where its EXIF stands cannot be told: its parts are cut short");
    // A file without EXIF goes on as well: place then says where new EXIF belongs.
    case TExifFind::Found:
    case TExifFind::None:
        break;
    }
    // The whole file is the TIFF block, so the growth goes at the end of the file. The last branch
    // takes whatever is neither TIFF-based, JPEG nor PNG as WebP, so a further container needs a
    // branch before it.
    if (place.In == TExifHolder::Tiff)
        r = GrowBlock(source, 0, source.Size(), grow, place.Format != QLatin1String("TIFF"), out, why);
    else if (place.Format == QLatin1String("JPEG"))
        r = AddToJpeg(source, place, grow, out, why);
    else if (place.Format == QLatin1String("PNG"))
        r = AddToPng(source, place, grow, out, why);
    else
        r = AddToWebp(source, place, grow, out, why);
    // Drops the edits collected before the refusal, so that no caller can apply half a plan.
    if (r != TExifAddRefusal::None) {
        out = TExifAddition();
        return r;
    }
    const auto byAt = [](const TFileEdit& a, const TFileEdit& b) { return a.At < b.At; };
    // Stable, so inserts at one offset keep the order in which they were planned.
    std::stable_sort(out.Inserts.begin(), out.Inserts.end(), byAt);
    std::stable_sort(out.Overwrites.begin(), out.Overwrites.end(), byAt);
    return TExifAddRefusal::None;
}

// Cuts the copy into runs, each from the source or from an edit, with Starts holding the offset in
// the copy of the run at the same index. A source of 100 bytes with 4 overwritten at 4 and 10
// inserted at 40 gives Starts 0, 4, 8, 40, 50 and a size of 110. Edits that do not fit the source
// are passed over.
TSplicedSource::TSplicedSource(const TByteSource& source, const TExifAddition& addition) : Source(source) {
    const quint64 n = source.Size();
    // Every place where the copy departs from the source, in order: an insert before an overwrite at the
    // same byte.
    std::map<quint64, std::vector<const TFileEdit*>> inserts;
    // An insert may stand at n, which appends; an overwrite has to lie wholly inside the source.
    // Of several overwrites at one offset the last wins, while inserts there are all kept.
    for (const TFileEdit& e : addition.Inserts)
        if (e.At <= n && !e.Bytes.isEmpty()) inserts[e.At].push_back(&e);
    std::map<quint64, const TFileEdit*> overwrites;
    for (const TFileEdit& e : addition.Overwrites)
        if (e.At < n && quint64(e.Bytes.size()) <= n - e.At && !e.Bytes.isEmpty()) overwrites[e.At] = &e;
    quint64 pos = 0;
    const auto run = [this](TPiece p) {
        // Without empty runs Starts rises strictly, which the search in Read needs.
        if (p.Size == 0) return;
        Starts.push_back(N);
        N += p.Size;
        Runs.push_back(std::move(p));
    };
    // Here pos counts source bytes. A copied stretch or an overwrite moves it on; an insert does
    // not, as it uses up no source.
    const auto copyTo = [&](quint64 to) {
        while (pos < to) {
            const auto ins = inserts.lower_bound(pos);
            const auto ovr = overwrites.lower_bound(pos);
            quint64 next = to;
            if (ins != inserts.end() && ins->first < next) next = ins->first;
            if (ovr != overwrites.end() && ovr->first < next) next = ovr->first;
            if (next > pos) {
                run({pos, next - pos, {}, false});
                pos = next;
                continue;
            }
            if (ins != inserts.end() && ins->first == pos) {
                for (const TFileEdit* e : ins->second)
                    run({pos, quint64(e->Bytes.size()), e->Bytes, true});
                // Taken out so that the next pass, still at the same pos, comes to an overwrite
                // there or to the source.
                inserts.erase(ins);
                continue;
            }
            // An overwrite here; one that reaches into an insert's place is cut there.
            const TFileEdit* e = ovr->second;
            overwrites.erase(ovr);
            quint64 size = quint64(e->Bytes.size());
            const auto later = inserts.upper_bound(pos);
            // Four bytes overwriting at 10 with an insert at 12 write only two; after the insert
            // the source goes on from 12.
            if (later != inserts.end() && later->first < pos + size) size = later->first - pos;
            run({pos, size, e->Bytes.left(qsizetype(size)), false});
            pos += size;
        }
    };
    copyTo(n);
    // The loop ends once pos reaches n, so inserts at the very end are still to be added.
    if (const auto ins = inserts.find(n); ins != inserts.end())
        for (const TFileEdit* e : ins->second)
            run({n, quint64(e->Bytes.size()), e->Bytes, true});
}

// Reads across as many runs as the range touches. If the source fails midway, out may already be
// partly written.
bool TSplicedSource::Read(quint64 at, quint64 n, unsigned char* out) const {
    if (!Holds(at, n)) return false;
    // The first start beyond at, so the run holding at is the one before it. With starts 0, 4, 8,
    // 40, 50, offset 45 gives index 4, and Runs[3] is read from its byte 5.
    auto i = std::size_t(std::upper_bound(Starts.begin(), Starts.end(), at) - Starts.begin());
    while (n > 0) {
        if (i == 0 || i > Runs.size()) return false;
        const TPiece& p = Runs[i - 1];
        const quint64 within = at - Starts[i - 1];
        const quint64 part = std::min(n, p.Size - within);
        if (p.Ours())
            std::copy_n(p.Own.constData() + within, part, out);
        else if (!Source.Read(p.At + within, part, out))
            return false;
        out += part;
        at += part;
        n -= part;
        ++i;
    }
    return true;
}

// True only if the range lies within a single inserted run: overwritten bytes do not count, nor
// does a range across two inserts. The remaining length is compared by subtraction so that at + n
// cannot overflow.
bool TSplicedSource::Added(quint64 at, quint64 n) const {
    for (std::size_t i = 0; i < Runs.size(); ++i)
        if (Runs[i].Inserted && at >= Starts[i] && at <= Starts[i] + Runs[i].Size &&
            n <= Starts[i] + Runs[i].Size - at)
            return true;
    return false;
}

// The value is written as a 4-byte number, which suits a LONG or an offset. A SHORT passed this
// way in a big-endian block would land in the wrong half of the field.
QByteArray MakeTiffEntry(quint16 tag, quint16 type, quint32 count, quint32 value, bool big) {
    QByteArray e;
    e += NumberBytes(tag, 2, big);
    e += NumberBytes(type, 2, big);
    e += NumberBytes(count, 4, big);
    e += NumberBytes(value, 4, big);
    return e;
}

// Keeps each entry's 12 bytes as they stand, in file order and the block's byte order, so they can
// be written back unread. Entries are appended without clearing the vector, and a failure may
// leave some in it.
bool ReadRawDirectory(const TTiffReader& r, quint64 at, std::vector<TRawEntry>& entries, quint32& next) {
    // Offsets below 8 lie in the TIFF header; this also turns away a zero pointer.
    if (at < 8 || at % 2 != 0 || at + 2 > r.Size()) return false;
    const quint64 count = r.U16(at);
    // The table must fit whole, link included: three entries at offset 8 need a block of at least
    // 8 + 2 + 36 + 4 = 50 bytes.
    if (at + 2 + 12 * count + 4 > r.Size()) return false;
    for (quint64 i = 0; i < count; ++i) {
        QByteArray e(12, '\0');
        if (!r.Bytes(at + 2 + 12 * i, 12, reinterpret_cast<unsigned char*>(e.data()))) return false;
        entries.push_back({r.U16(at + 2 + 12 * i), e});
    }
    next = r.U32(at + 2 + 12 * count);
    return true;
}

bool HasRawEntry(const std::vector<TRawEntry>& entries, quint16 tag) {
    return std::any_of(entries.begin(), entries.end(), [tag](const TRawEntry& e) { return e.Tag == tag; });
}

// Does not look for an entry with the same tag; one would stay, with the new entry behind it.
// Callers check first.
void InsertRawEntry(std::vector<TRawEntry>& entries, TRawEntry e) {
    // In tag order, as readers expect; a tag of a damaged table that is out of order stays where it stood.
    const auto at =
        std::find_if(entries.begin(), entries.end(), [&e](const TRawEntry& o) { return o.Tag > e.Tag; });
    entries.insert(at, std::move(e));
}

// The entries' bytes are copied as they are, so they must already be in the order big names. The
// count is cut to 16 bits, which is why GrowTiff limits the table sizes.
QByteArray RawDirectoryTable(const std::vector<TRawEntry>& entries, quint32 next, bool big) {
    QByteArray t;
    t += NumberBytes(quint16(entries.size()), 2, big);
    for (const TRawEntry& e : entries)
        t += e.Bytes;
    t += NumberBytes(next, 4, big);
    return t;
}

// Splits the copy's dates into those lying wholly in inserted bytes and the rest. The first must
// be the planned EXIF dates, the rest must match the source's list one for one. why is set only
// when the result is false.
bool AddedDatesAsPlanned(const TFileDateList& source, const TFileDateList& copy,
                         const TSplicedSource& spliced, const QByteArray& date, QByteArray& why) {
    std::vector<const TFileDate*> kept;
    int added = 0;
    for (const TFileDate& d : copy.Dates) {
        // all_of is true for an empty list, so a date without spans has to be ruled out first and
        // counts as kept.
        const bool inAdded =
            !d.Spans.empty() && std::all_of(d.Spans.begin(), d.Spans.end(),
                                            [&](const TFileSpan& s) { return spliced.Added(s.At, s.Size); });
        if (!inAdded) {
            kept.push_back(&d);
            continue;
        }
        if (d.Block != TDateBlockKind::Exif || d.Text != date || !d.TakesNewTime) {
            why = d.Container + ' ' + d.Place + " came in with '" + d.Text + "'";
            return false;
        }
        ++added;
    }
    // A TIFF's IFD0 that had its DateTime keeps it: only the original date is new there.
    const bool hadImageDate = std::any_of(source.Dates.begin(), source.Dates.end(), [](const TFileDate& d) {
        return d.Block == TDateBlockKind::Exif && d.BlockIndex == 0 && d.TakesNewTime;
    });
    // Two new dates are due, or one if IFD0 already had its own. An incomplete list is refused, as
    // a date could be missing from it unnoticed.
    if (added != (hadImageDate ? 1 : 2) || !copy.Complete || kept.size() != source.Dates.size()) {
        why = "the copy's list does not hold the new dates beside its source's";
        return false;
    }
    // Compared by index, so the order must be the same too. Offsets are left out, since inserts
    // shift them.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const TFileDate& s = source.Dates[i];
        const TFileDate& c = *kept[i];
        if (c.Block != s.Block || c.Place != s.Place || c.Container != s.Container || c.Text != s.Text) {
            why = s.Container + ' ' + s.Place + " is not where it stood";
            return false;
        }
    }
    return true;
}
