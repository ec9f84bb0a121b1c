// An XMP packet as our own reader finds its dates: the bytes as a JPEG's XMP segment and as extended XMP of
// two parts the main packet names, listed, planned and read again.
#include "FuzzDates.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"

#include <QCryptographicHash>
#include <QTime>

namespace {
// An APP1 segment: the two length bytes, high byte first, count themselves but not the marker. A
// body of 60029 bytes gives 60031, written EA 7F. The body may hold at most 65533 bytes, or the
// length no longer fits.
QByteArray Segment(const QByteArray& body) {
    QByteArray s("\xFF\xE1", 2);
    s += char((body.size() + 2) >> 8);
    s += char((body.size() + 2) & 0xFF);
    return s + body;
}
// Four bytes, highest first: 60000 becomes 00 00 EA 60.
QByteArray Be32(quint32 v) {
    QByteArray b;
    for (int i = 3; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The cut keeps every segment within its two-byte length, with room for the 75 bytes that
    // precede the data of an extension part.
    const QByteArray packet = ovfuzz::Bytes(data, size).left(60000);
    // The main packet and both parts must carry the same 32 digits, or the parts do not belong to
    // it.
    const QByteArray guid = QCryptographicHash::hash(packet, QCryptographicHash::Md5).toHex().toUpper();
    const QByteArray main = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                            "xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmpNote:HasExtendedXMP='" +
                            guid + "'/></rdf:RDF></x:xmpmeta>";
    const qsizetype half = packet.size() / 2;
    // Each part states the full packet size and its own offset. The second asks for more than is
    // left and mid() clips it: of 5 bytes, the parts take 2 from offset 0 and 3 from offset 2.
    const auto part = [&](qsizetype from, qsizetype n) {
        return Segment(QByteArray("http://ns.adobe.com/xmp/extension/\0", 35) + guid +
                       Be32(quint32(packet.size())) + Be32(quint32(from)) + packet.mid(from, n));
    };
    for (const QByteArray& segments : {Segment(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet),
                                       Segment(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + main) +
                                           part(0, half) + part(half, packet.size())}) {
        const QByteArray jpeg = QByteArray("\xFF\xD8", 2) + segments + QByteArray("\xFF\xD9", 2);
        const TFileDateList list = ListFileDates(TMemoryByteSource(jpeg));
        const TDatePlan plan = PlanDateWrites(list, "2001:02:03 04:05:06", 90061, QTime(12, 0));
        // A refusal of one form must not keep the other from being tried.
        if (plan.Refusal != TDatePlanRefusal::None) continue;
        const QByteArray copy = ovfuzz::WithPlan(jpeg, plan);
        OV_FUZZ_CHECK(CopyDatesAsPlanned(list, plan, ListFileDates(TMemoryByteSource(copy))));
    }
    return 0;
}
