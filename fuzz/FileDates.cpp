// The date list of a whole file, of any kind the readers know: every span within the file, and the plan
// written over a copy gives a copy whose list reads as the plan meant it, its checksums and digests made.
#include "FuzzDates.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"

#include <QTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    const TFileDateList list = ListFileDates(TMemoryByteSource(bytes));
    for (const TFileDate& d : list.Dates) {
        OV_FUZZ_CHECK(d.Text.size() <= 64);
        for (const TFileSpan& s : d.Spans)
            OV_FUZZ_CHECK(s.At <= quint64(size) && s.Size <= quint64(size) - s.At);
    }
    // The first bytes choose the shift, so dates leave their years as often as they stay within them.
    const qint64 shift = size >= 2 ? (qint64(qint8(data[0])) << 24) + qint64(data[1]) * 37 : 3600;
    const TDatePlan plan = PlanDateWrites(list, "2001:02:03 04:05:06", shift, QTime(12, 0));
    if (plan.Refusal != TDatePlanRefusal::None) return 0;
    OV_FUZZ_CHECK(plan.Expected.size() == list.Dates.size());
    const QByteArray copy = ovfuzz::WithPlan(bytes, plan);
    QByteArray why;
    OV_FUZZ_CHECK(CopyDatesAsPlanned(list, plan, ListFileDates(TMemoryByteSource(copy)), &why));
    return 0;
}
