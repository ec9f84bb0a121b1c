// The items of a HEIF picture (HEIC, AVIF): an input that is no ISO base media file of a picture kind gets an
// ftyp box first, so the reader walks its meta box, item tables and extents. Every span within the file, and
// the plan written over a copy gives a copy whose list reads as the plan meant it.
#include "FuzzDates.h"

#include <QTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QByteArray ftyp("\0\0\0\x18"
                                 "ftypheic\0\0\0\0mif1heic",
                                 24);
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    const QByteArray file = bytes.mid(4, 4) == "ftyp" ? bytes : ftyp + bytes;
    const TFileDateList list = ListFileDates(TMemoryByteSource(file));
    for (const TFileDate& d : list.Dates)
        for (const TFileSpan& s : d.Spans)
            OV_FUZZ_CHECK(s.At <= quint64(file.size()) && s.Size <= quint64(file.size()) - s.At);
    const TDatePlan plan = PlanDateWrites(list, "2001:02:03 04:05:06", 3723, QTime(12, 0));
    if (plan.Refusal != TDatePlanRefusal::None) return 0;
    QByteArray why;
    OV_FUZZ_CHECK(
        CopyDatesAsPlanned(list, plan, ListFileDates(TMemoryByteSource(ovfuzz::WithPlan(file, plan))), &why));
    return 0;
}
