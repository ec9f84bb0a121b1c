// What the pixels measure across and down swapped in any bytes: never a crash, the same length, and swapped
// again the bytes they were (a PNG's eXIf with its CRC made anew on the first swap).
#include "FuzzSupport.h"

#include "platform/metadata/ResolutionSwap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    QByteArray once = bytes;
    SwapJpegResolutions(once);
    OV_FUZZ_CHECK(once.size() == bytes.size());
    QByteArray twice = once;
    SwapJpegResolutions(twice);
    if (bytes.startsWith("\xFF\xD8")) OV_FUZZ_CHECK(twice == bytes);
    QByteArray thrice = twice;
    SwapJpegResolutions(thrice);
    OV_FUZZ_CHECK(thrice == once);
    return 0;
}
