// The dates of a JPEG's metadata segments: its EXIF segments, its XMP packet and extended XMP, the CIFF heap
// of an APP0 segment, and the IPTC of its Photoshop segments, which may spread over several of them; and
// those of the further pictures a multi-picture file holds after its own; and the IPTC of the AFCP trailers
// after the picture.
#include "platform/metadata/DateReaders.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {
const char XmpMain[] = "http://ns.adobe.com/xap/1.0/";
const char XmpExtension[] = "http://ns.adobe.com/xmp/extension/";
const char Photoshop[] = "Photoshop 3.0";
constexpr quint64 GuidSize = 32;

// Extended XMP of more than this is not put together.
constexpr quint64 MaxExtendedXmp = 16 * 1024 * 1024;
constexpr std::size_t MaxExtendedParts = 1024;

// Whether the body of a segment starts with sig and its NUL.
bool Starts(const TByteSource& s, const TJpegSegment& seg, const char* sig) {
    const quint64 n = std::strlen(sig) + 1;
    if (seg.BodySize < n) return false;
    const QByteArray head = s.Bytes(seg.BodyAt, n);
    return head.size() == qsizetype(n) && std::memcmp(head.constData(), sig, n) == 0;
}

// Where the packet of an XMP segment starts: after its namespace and NUL, or where a writer left the NUL
// out, right after the namespace. 0 for no XMP segment.
quint64 XmpPacketStart(const TByteSource& s, const TJpegSegment& seg) {
    if (Starts(s, seg, XmpMain)) return sizeof(XmpMain);
    const quint64 n = sizeof(XmpMain) - 1;
    if (seg.BodySize <= n) return 0;
    return s.Bytes(seg.BodyAt, n) == QByteArray(XmpMain) ? n : 0;
}

// Whether an APP1 segment of another head holds an XMP packet with dates all the same: readers that look for
// the packet itself read them, ours do not know where such a packet begins.
bool HoldsXmpDates(const TByteSource& s, const TJpegSegment& seg) {
    const QByteArray body = s.Bytes(seg.BodyAt, seg.BodySize);
    qsizetype at = body.indexOf("<?xpacket begin");
    if (at < 0) at = body.indexOf("<x:xmpmeta");
    if (at < 0) return false;
    TFileDateList dates;
    TDateListBuilder found{dates};
    ReadXmpDates(TPiecedSource(s, {{seg.BodyAt + quint64(at), seg.BodySize - quint64(at)}}), QByteArray(),
                 found);
    return !dates.Dates.empty() || !dates.Complete;
}

struct TExtendedPart {
    quint64 Offset = 0; // within the extended packet
    TFileSpan Data;
    quint64 GuidAt = 0;
};
struct TExtended {
    quint64 Length = 0;
    std::vector<TExtendedPart> Parts;
};

// Where the main packet names its extension's GUID: the value of xmpNote:HasExtendedXMP.
bool FindGuidInPacket(const TByteSource& s, const TFileSpan& packet, const QByteArray& guid, quint64& at) {
    const QByteArray text = s.Bytes(packet.At, packet.Size);
    const qsizetype name = text.indexOf("HasExtendedXMP");
    if (name < 0) return false;
    const qsizetype found = text.indexOf(guid, name);
    if (found < 0 || found - name > 64) return false;
    at = packet.At + quint64(found);
    return true;
}
} // namespace

void ReadJpegDates(const TByteSource& s, quint64 base, quint64 size, const QByteArray& container, bool main,
                   TDateListBuilder& b) {
    std::vector<TFileSpan> photoshop;
    std::vector<TFileSpan> packets;
    std::map<QByteArray, TExtended> extended;
    std::vector<TJpegSegment> exif;
    std::vector<TFileSpan> ciff;       // the camera data of old compact cameras: a CIFF heap in APP0
    std::vector<TMpfPicture> pictures; // those of every index
    TJpegExifPick pick;                // which EXIF segment is the file's own
    quint64 last = base; // where the walk's last segment stands: the picture, or the end of the image
    const bool walked = WalkJpegSegments(
        s, base, size,
        [&](const TJpegSegment& seg) {
            last = seg.At;
            pick.See(s, seg);
            if (seg.BodySize >= 14 && TJpegExifPick::IsExifSegment(s, seg)) {
                exif.push_back(seg);
            } else if (seg.Marker == 0xE2 && b.Depth == 0 && Starts(s, seg, "MPF")) {
                // A picture inside a picture is read no deeper.
                TMpfIndex index;
                if (!ReadMpfIndex(s, seg.BodyAt + 4, seg.BodySize - 4, base, size, index))
                    b.List.Complete = false;
                pictures.insert(pictures.end(), index.Pictures.begin(), index.Pictures.end());
            } else if (seg.Marker == 0xE1 && seg.BodySize >= 14) {
                if (const quint64 skip = XmpPacketStart(s, seg); skip > 0) {
                    packets.push_back({seg.BodyAt + skip, seg.BodySize - skip});
                } else if (Starts(s, seg, XmpExtension)) {
                    const quint64 skip = sizeof(XmpExtension);
                    if (seg.BodySize < skip + GuidSize + 8) return true;
                    const QByteArray guid = s.Bytes(seg.BodyAt + skip, GuidSize);
                    TExtended& e = extended[guid];
                    if (e.Parts.size() >= MaxExtendedParts) return true;
                    e.Length = ReadBe32(s, seg.BodyAt + skip + GuidSize);
                    e.Parts.push_back({ReadBe32(s, seg.BodyAt + skip + GuidSize + 4),
                                       {seg.BodyAt + skip + GuidSize + 8, seg.BodySize - skip - GuidSize - 8},
                                       seg.BodyAt + skip});
                } else if (HoldsXmpDates(s, seg) || TJpegExifPick::LooksLikeExif(s, seg)) {
                    b.List.Complete = false;
                }
            } else if (seg.Marker == 0xE0 && seg.BodySize >= 14 && s.Bytes(seg.BodyAt + 6, 8) == "HEAPJPGM") {
                ciff.push_back({seg.BodyAt, seg.BodySize});
            } else if (seg.Marker == 0xED && Starts(s, seg, Photoshop)) {
                const quint64 skip = sizeof(Photoshop);
                photoshop.push_back({seg.BodyAt + skip, seg.BodySize - skip});
            }
            return true;
        },
        true);
    if (!walked) b.List.Complete = false;
    // The main block's IFD0 DateTime and original date are the ones the time line reads; a further block's
    // dates, its ModifyDate too, move by the shift. Listed in the order the file holds them.
    const quint64 mainAt = pick.Found() ? pick.At : 0;
    for (const TJpegSegment& seg : exif) {
        ++b.Depth;
        ReadTiffDates(s, seg.BodyAt + 6, seg.BodySize - 6, container + " APP1",
                      main && seg.At == mainAt ? TTiffRole::Main : TTiffRole::Further, false, b);
        --b.Depth;
    }
    for (const TMpfPicture& p : pictures) {
        if (s.Bytes(p.At, 2) != "\xFF\xD8") {
            b.List.Complete = false;
            continue;
        }
        ++b.Depth;
        ReadJpegDates(s, p.At, p.Size, container + " MPF picture", false, b);
        --b.Depth;
    }
    for (const TFileSpan& p : packets)
        ReadXmpDates(TPiecedSource(s, {p}), container + " XMP", b);
    // After the EXIF and XMP dates, which come first where a program added them; its capture time moves by
    // the shift like a further EXIF block's.
    for (const TFileSpan& c : ciff)
        ReadCiffDates(s, c.At, c.Size, container + " APP0 CIFF", false, b);
    if (!photoshop.empty()) ReadPhotoshopDates(TPiecedSource(s, photoshop), container + " APP13", b);
    // Trailers stand at the end of the file, after the picture: a JPEG within another ends in none. Their
    // IPTC is listed in the order the file holds them.
    std::vector<TAfcpTrailer> trailers;
    const bool whole = b.Depth == 0 && base == 0 && size == s.Size();
    switch (whole && walked ? ReadAfcpTrailers(s, last, trailers) : TTrailerRead::None) {
    case TTrailerRead::None:
        break;
    case TTrailerRead::Unreadable:
        b.List.Complete = false;
        break;
    case TTrailerRead::Read:
        for (auto t = trailers.rbegin(); t != trailers.rend(); ++t)
            for (const TAfcpEntry& e : t->Entries)
                if (e.Tag == "IPTC")
                    ReadIptcDates(TPiecedSource(s, {{e.At, e.Size}}), container + " AFCP IPTC", b);
        break;
    }
    // In the order the file holds them, as their block indices say: the GUID a packet gets in the copy
    // must not move it before another.
    std::vector<std::pair<const QByteArray*, TExtended*>> inFileOrder;
    for (auto& [guid, e] : extended)
        inFileOrder.push_back({&guid, &e});
    std::sort(inFileOrder.begin(), inFileOrder.end(), [](const auto& x, const auto& y) {
        return x.second->Parts.front().GuidAt < y.second->Parts.front().GuidAt;
    });
    for (const auto& [name, packet] : inFileOrder) {
        const QByteArray& guid = *name;
        TExtended& e = *packet;
        std::stable_sort(e.Parts.begin(), e.Parts.end(),
                         [](const TExtendedPart& x, const TExtendedPart& y) { return x.Offset < y.Offset; });
        // The parts must make the packet whole, each starting where the one before ends. A packet whose
        // parts all stand more than once is there as often: each copy is read, as readers take the last.
        std::vector<std::vector<TFileSpan>> copies;
        quint64 next = 0;
        bool whole = e.Length <= MaxExtendedXmp;
        for (std::size_t i = 0; whole && i < e.Parts.size();) {
            std::size_t same = i;
            while (same < e.Parts.size() && e.Parts[same].Offset == e.Parts[i].Offset)
                ++same;
            if (copies.empty()) copies.resize(same - i);
            whole = e.Parts[i].Offset == next && copies.size() == same - i;
            for (std::size_t k = i; whole && k < same; ++k) {
                whole = e.Parts[k].Data.Size == e.Parts[i].Data.Size &&
                        (k == i || s.Bytes(e.Parts[k].Data.At, e.Parts[k].Data.Size) ==
                                       s.Bytes(e.Parts[i].Data.At, e.Parts[i].Data.Size));
                copies[k - i].push_back(e.Parts[k].Data);
            }
            next += e.Parts[i].Data.Size;
            i = same;
        }
        if (!whole || next != e.Length) {
            // Parts that do not make a packet may hold dates that cannot be read, nor moved.
            b.List.DatesOutOfReach = true;
            continue;
        }
        const std::size_t before = b.List.Dates.size();
        for (const std::vector<TFileSpan>& pieces : copies)
            ReadXmpDates(TPiecedSource(s, pieces), container + " extended XMP", b);
        if (b.List.Dates.size() == before) continue;
        // Its dates change the packet, and with it the GUID that is its MD5, in the main packet and in
        // every part.
        TDateFixup guidFix;
        guidFix.Kind = TDateFixup::TKind::Md5Hex;
        guidFix.Covers = copies.back();
        quint64 at = 0;
        bool named = false;
        for (const TFileSpan& p : packets)
            if (!named && FindGuidInPacket(s, p, guid, at)) named = true;
        if (!named) {
            b.List.DatesOutOfReach = true;
            continue;
        }
        guidFix.At.push_back(at);
        for (const TExtendedPart& p : e.Parts)
            guidFix.At.push_back(p.GuidAt);
        b.List.Fixups.push_back(std::move(guidFix));
    }
}
