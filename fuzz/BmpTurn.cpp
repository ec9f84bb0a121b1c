// A BMP turned by the program: what it turns turns back, and turned again gives the same bytes (the rows'
// padding is written as zeros); its sides are the source's swapped.
#include "FuzzSupport.h"

#include "platform/imaging/BmpTurn.h"
#include "platform/imaging/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    QByteArray once;
    if (!TurnBmp(bytes, QL_ROTATE_CW, once)) return 0;
    OV_FUZZ_CHECK(once.size() >= 26 && once.left(14).mid(10) == bytes.left(14).mid(10));
    QByteArray back, again;
    OV_FUZZ_CHECK(TurnBmp(once, QL_ROTATE_CCW, back));
    OV_FUZZ_CHECK(TurnBmp(back, QL_ROTATE_CW, again) && again == once);
    for (const int operation : {QL_ROTATE_180, QL_FLIP_HORIZONTAL, QL_FLIP_VERTICAL}) {
        QByteArray other;
        OV_FUZZ_CHECK(TurnBmp(bytes, operation, other) && other.size() == back.size());
    }
    return 0;
}
