// The PNG chunk-list check of a copy's EXIF place.
#include "FuzzSupport.h"

#include "platform/metadata/PngChunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PngExifBeforeImageData(ovfuzz::Bytes(data, size));
    return 0;
}
