// The capture dates of a JPEG's EXIF segments or a TIFF-based file: the list an independent check reads, the
// spots the fast road writes over, the further segments' dates and the XMP packets the library does not
// write.
#include "FuzzSupport.h"

#include "platform/metadata/ExifDatePatch.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    const qint64 n = qint64(size);
    const QByteArray date("2001:02:03 04:05:06");

    std::vector<TExifDate> dates;
    bool tooMany = false;
    ListExifDates(p, n, dates, &tooMany);
    for (const TExifDate& d : dates) {
        OV_FUZZ_CHECK(d.At < 0 || d.At + 20 <= n);
        OV_FUZZ_CHECK(d.Text.size() <= 64);
        ShiftExifDateText(d.Text, -3600);
    }

    TExifDateSpots spots;
    if (FindJpegExifDateSpots(p, n, spots)) {
        for (const qint64 at : {spots.DateTime, spots.DateTimeOriginal})
            OV_FUZZ_CHECK(at >= 0 && at + 20 <= n);
        OV_FUZZ_CHECK(spots.DateTimeDigitized == -1 ||
                      (spots.DateTimeDigitized >= 0 && spots.DateTimeDigitized + 20 <= n));
        QByteArray head = ovfuzz::Bytes(data, size);
        OV_FUZZ_CHECK(PatchExifDates(head, spots, date, 90061));
        OV_FUZZ_CHECK(head.size() == n);
    }

    QByteArray jpeg = ovfuzz::Bytes(data, size);
    if (!PatchFurtherExifBlocks(jpeg, date, -90061)) OV_FUZZ_CHECK(jpeg == ovfuzz::Bytes(data, size));
    OV_FUZZ_CHECK(jpeg.size() == n);

    JpegFurtherXmpHoldsDates(p, n);
    return 0;
}
