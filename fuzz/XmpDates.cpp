// The XMP dates of the save: a packet read by the metadata library as the save reads a JPEG's, each capture
// date the save moves taken through the date shift, and the bytes as one date text of their own; and the
// capture time the time line takes from that packet.
#include "FuzzSupport.h"

#include "common/CaptureTime.h"
#include "platform/metadata/ExifDatePatch.h"
#include "platform/metadata/QlioHelper.h"

#include <QTime>

namespace {
// A JPEG holding the packet as its XMP segment, then the end of the picture.
QByteArray JpegWithXmp(const QByteArray& packet) {
    static const QByteArray signature("http://ns.adobe.com/xap/1.0/\0", 29);
    const QByteArray body = signature + packet.left(0xFFFF - 2 - signature.size());
    const int length = int(body.size()) + 2;
    QByteArray jpeg("\xFF\xD8\xFF\xE1", 4);
    jpeg += char(length >> 8);
    jpeg += char(length & 0xFF);
    return jpeg + body + QByteArray("\xFF\xD9", 2);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    const QTime noon(12, 0);
    // The first bytes choose the shift, so a date is moved out of its years as often as within them.
    const qint64 shift = size >= 2 ? (qint64(qint8(data[0])) << 24) + qint64(data[1]) * 37 : 3600;
    ShiftXmpDateText(QString::fromUtf8(bytes), shift, noon);
    ShiftExifDateText(bytes, shift);
    TXmpDateParts parts;
    ParseXmpDate(QString::fromUtf8(bytes), parts);

    TQlioHelper meta;
    if (!meta.LoadFromData(JpegWithXmp(bytes)) || !meta.BuildTagMap()) return 0;
    MetadataCaptureTime(meta);
    for (const char* key : {"Xmp.xmp.CreateDate", "Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated"}) {
        const QStringList values = meta.GetMapTagStrings(QLatin1String(key));
        for (const QString& value : values) {
            bool outOfRange = false;
            const QString moved = ShiftXmpDateText(value, shift, noon, &outOfRange);
            OV_FUZZ_CHECK(!(outOfRange && !moved.isEmpty()));
        }
    }
    return 0;
}
