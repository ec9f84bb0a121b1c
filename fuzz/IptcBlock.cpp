// IPTC as our own reader finds its dates: the bytes as a Photoshop block split over two JPEG segments (its
// IPTC, its digest), and as the IPTC records of a TIFF's tag 33723; listed, planned and read again.
#include "FuzzDates.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"

#include <QTime>

namespace {
QByteArray Segment(const QByteArray& body) {
    QByteArray s("\xFF\xED", 2);
    s += char((body.size() + 2) >> 8);
    s += char((body.size() + 2) & 0xFF);
    return s + body;
}

// A little-endian TIFF whose IFD0 holds the bytes as its IPTC.
QByteArray TiffWithIptc(const QByteArray& iptc) {
    QByteArray t("II*\0\x08\0\0\0", 8);
    t += QByteArray("\x01\0\xBB\x83\x07\0", 6);
    const quint32 n = quint32(iptc.size()), at = 8 + 2 + 12 + 4;
    for (const quint32 v : {n, at})
        for (int i = 0; i < 4; ++i)
            t += char((v >> (8 * i)) & 0xFF);
    t += QByteArray(4, '\0');
    return t + iptc;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size).left(120000);
    const QByteArray header("Photoshop 3.0\0", 14);
    const qsizetype cut = bytes.size() / 2;
    const QByteArray jpeg = QByteArray("\xFF\xD8", 2) + Segment(header + bytes.left(cut).left(65000)) +
                            Segment(header + bytes.mid(cut).left(65000)) + QByteArray("\xFF\xD9", 2);
    for (const QByteArray& file : {jpeg, TiffWithIptc(bytes)}) {
        const TFileDateList list = ListFileDates(TMemoryByteSource(file));
        const TDatePlan plan = PlanDateWrites(list, "2001:02:03 04:05:06", -90061, QTime(23, 59));
        if (plan.Refusal != TDatePlanRefusal::None) continue;
        const QByteArray copy = ovfuzz::WithPlan(file, plan);
        OV_FUZZ_CHECK(CopyDatesAsPlanned(list, plan, ListFileDates(TMemoryByteSource(copy))));
    }
    return 0;
}
