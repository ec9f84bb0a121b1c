// How a file is told by its content: the video and RAW container heads, and the whole sniff of a file
// (image readers' format, the RAW decoder's identification, the PNG chunk bound) on the bytes as a file.
#include "FuzzSupport.h"

#include "platform/imaging/ImageSniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    const QByteArray head = bytes.left(16);
    const bool video = IsVideoContainerHead(head);
    const bool raw = IsRawContainerHead(head);
    const QString file = ovfuzz::AsFile(data, size);
    const ImageSniff sniff = SniffImageFile(file);
    // Nothing but a RAW container reaches the RAW decoder, so nothing else is taken for a RAW file.
    if (sniff.kind == ImageKind::Raw) OV_FUZZ_CHECK(raw && !video);
    IsVideoContainerFile(file);
    return 0;
}
