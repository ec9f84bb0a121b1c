// The check that a copy keeps its source's picture, over a file against itself and against its first
// half either way (a copy cut short, a source longer than its copy).
#include "FuzzSupport.h"

#include "platform/metadata/PictureData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray whole = ovfuzz::Bytes(data, size);
    const QByteArray half = whole.left(whole.size() / 2);
    KeepsPictureData(whole, whole);
    KeepsPictureData(whole, half);
    KeepsPictureData(half, whole);
    return 0;
}
