// The JPEG header facts the imaging layer reads without decoding (frame, orientation, ICC profile chunks,
// multi-picture index), the data-length bound and the colour profile's description.
#include "FuzzSupport.h"

#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/JpegMarkers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    const JpegHeaderFacts facts = ReadJpegHeaderFactsFromData(bytes);
    JpegDataTooShort(facts);
    OV_FUZZ_CHECK(facts.orientation >= 0 && facts.orientation <= 8);
    OV_FUZZ_CHECK(facts.mpOffsets.size() == facts.mpSizes.size());
    OV_FUZZ_CHECK(facts.scanStart < qint64(size));
    if (facts.valid) OV_FUZZ_CHECK(facts.mcuWidth >= 8 && facts.mcuHeight >= 8);
    IccProfileDescription(facts.iccProfile);
    // The bytes as an EXIF block and as a profile of their own.
    ExifOrientationFromTiff(bytes);
    IccProfileDescription(bytes);
    return 0;
}
