// A GPS position written into any bytes: a refusal leaves them as they were, and so does a refusal of a
// second position over the first; a removal never changes their size (but where a compressed text profile is
// written again) and leaves nothing to remove after it.
#include "FuzzSupport.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/GpsPatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    QByteArray removed = bytes;
    if (WriteGpsPosition(removed, false, 0, 0) != TGpsRefusal::None) {
        OV_FUZZ_CHECK(removed == bytes);
    } else {
        const TMemoryByteSource source(bytes);
        TExifPlace place;
        FindExifPlace(source, place);
        OV_FUZZ_CHECK(removed.size() == bytes.size() || place.In == TExifHolder::PngText);
        QByteArray again = removed;
        OV_FUZZ_CHECK(WriteGpsPosition(again, false, 0, 0) == TGpsRefusal::None && again == removed);
    }
    QByteArray placed = bytes;
    if (WriteGpsPosition(placed, true, -12.5, 45.25) != TGpsRefusal::None) {
        OV_FUZZ_CHECK(placed == bytes);
        return 0;
    }
    QByteArray twice = placed;
    if (WriteGpsPosition(twice, true, 33.75, -100.5) != TGpsRefusal::None) OV_FUZZ_CHECK(twice == placed);
    return 0;
}
