// An orientation written into any bytes: anything but a write leaves them as they were; a write keeps their
// size and, where they had an orientation of their own, it reads back as written.
#include "FuzzSupport.h"

#include "platform/metadata/OrientationPatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    TOrientationSpots before;
    const bool found = FindOrientationSpots(bytes, before);
    for (const int orientation : {1, 8, 102}) {
        for (const bool swap : {false, true}) {
            QByteArray patched = bytes;
            if (PatchOrientation(patched, orientation, swap) != TOrientationWrite::Written) {
                OV_FUZZ_CHECK(patched == bytes);
                continue;
            }
            OV_FUZZ_CHECK(patched.size() == bytes.size());
            if (!found || before.OrientationAt < 0) continue;
            TOrientationSpots after;
            OV_FUZZ_CHECK(FindOrientationSpots(patched, after) && after.Orientation == orientation);
        }
    }
    return 0;
}
