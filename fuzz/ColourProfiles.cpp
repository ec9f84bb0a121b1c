// The colour profiles read from PNG, TIFF and WebP headers, and the description read from a profile.
#include "FuzzSupport.h"

#include "platform/imaging/EmbeddedProfiles.h"
#include "platform/imaging/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString file = ovfuzz::AsFile(data, size);
    bool ok = false;
    IccProfileDescription(ReadPngIccProfile(file, &ok));
    IccProfileDescription(ReadTiffIccProfile(file, &ok));
    IccProfileDescription(ReadWebpIccProfile(file, &ok));
    IccProfileDescription(ovfuzz::Bytes(data, size));
    return 0;
}
