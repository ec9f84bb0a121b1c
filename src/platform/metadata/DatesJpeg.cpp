// The dates of a JPEG's metadata segments: its EXIF segments, its XMP packet and extended XMP, and the
// IPTC of its Photoshop segments, which may spread over several of them.
#include "platform/metadata/DateReaders.h"
#include "platform/metadata/JpegSegments.h"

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
    int exifSegments = 0;
    const bool walked = WalkJpegSegments(
        s, base, size,
        [&](const TJpegSegment& seg) {
            if (seg.Marker == 0xE1 && seg.BodySize >= 14) {
                const QByteArray head = s.Bytes(seg.BodyAt, 6);
                if (head == QByteArray("Exif\0\0", 6)) {
                    // The first EXIF segment is the one the time line reads; a further one's dates, its
                    // ModifyDate too, move by the shift.
                    ++b.Depth;
                    ReadTiffDates(s, seg.BodyAt + 6, seg.BodySize - 6, container + " APP1",
                                  main && exifSegments == 0 ? TTiffRole::Main : TTiffRole::Further, false, b);
                    --b.Depth;
                    ++exifSegments;
                } else if (Starts(s, seg, XmpMain)) {
                    const quint64 skip = sizeof(XmpMain);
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
                }
            } else if (seg.Marker == 0xED && Starts(s, seg, Photoshop)) {
                const quint64 skip = sizeof(Photoshop);
                photoshop.push_back({seg.BodyAt + skip, seg.BodySize - skip});
            }
            return true;
        },
        true);
    if (!walked) b.List.Complete = false;
    for (const TFileSpan& p : packets)
        ReadXmpDates(TPiecedSource(s, {p}), container + " XMP", b);
    if (!photoshop.empty()) ReadPhotoshopDates(TPiecedSource(s, photoshop), container + " APP13", b);
    for (auto& [guid, e] : extended) {
        std::sort(e.Parts.begin(), e.Parts.end(),
                  [](const TExtendedPart& x, const TExtendedPart& y) { return x.Offset < y.Offset; });
        // The parts must make the packet whole, each starting where the one before ends.
        quint64 next = 0;
        std::vector<TFileSpan> pieces;
        for (const TExtendedPart& p : e.Parts) {
            if (p.Offset != next) break;
            pieces.push_back(p.Data);
            next += p.Data.Size;
        }
        if (next != e.Length || e.Length > MaxExtendedXmp) {
            // Parts that do not make a packet may hold dates that cannot be read, nor moved.
            b.List.DatesOutOfReach = true;
            continue;
        }
        const std::size_t before = b.List.Dates.size();
        const TPiecedSource packet(s, pieces);
        ReadXmpDates(packet, container + " extended XMP", b);
        if (b.List.Dates.size() == before) continue;
        // Its dates change the packet, and with it the GUID that is its MD5, in the main packet and in
        // every part.
        TDateFixup guidFix;
        guidFix.Kind = TDateFixup::TKind::Md5Hex;
        guidFix.Covers = pieces;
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
