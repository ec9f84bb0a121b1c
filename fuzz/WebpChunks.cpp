// The chunks of a WebP: an input that is no RIFF WebP gets its head, with a RIFF size that is the file's
// where the first byte is even, so the walk reaches its EXIF and XMP chunks as often as it meets a size that
// does not fit. Every chunk within the file, every span too, and the plan written over a copy gives a copy
// whose list reads as the plan meant it.
#include "FuzzDates.h"

#include "platform/metadata/RiffChunks.h"

#include <QTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray file = ovfuzz::Bytes(data, size);
    if (!IsWebpHead(file.left(12))) {
        const quint32 riff = quint32(file.size() + 4) + (size > 0 && data[0] % 2 ? 2 : 0);
        QByteArray head("RIFF\0\0\0\0WEBP", 12);
        for (int i = 0; i < 4; ++i)
            head[4 + i] = char((riff >> (8 * i)) & 0xFF);
        file.prepend(head);
    }
    const TMemoryByteSource source(file);
    const quint64 n = quint64(file.size());
    const TRiffChunks walk = WalkWebpChunks(source);
    for (const TRiffChunk& c : walk.Chunks)
        OV_FUZZ_CHECK(c.Data <= n && c.Size <= n - c.Data && c.At + 8 == c.Data);
    const TFileDateList list = ListFileDates(source);
    OV_FUZZ_CHECK(walk.Whole || !list.Complete);
    for (const TFileDate& d : list.Dates)
        for (const TFileSpan& s : d.Spans)
            OV_FUZZ_CHECK(s.At <= n && s.Size <= n - s.At);
    const TDatePlan plan = PlanDateWrites(list, "2001:02:03 04:05:06", -3723, QTime(12, 0));
    if (plan.Refusal != TDatePlanRefusal::None) return 0;
    QByteArray why;
    OV_FUZZ_CHECK(
        CopyDatesAsPlanned(list, plan, ListFileDates(TMemoryByteSource(ovfuzz::WithPlan(file, plan))), &why));
    return 0;
}
