// The program's own turn of a PNG: any bytes, never a crash, a hang or an allocation its header alone
// claims. A picture it turns turns back and again to the very same bytes.
#include "FuzzSupport.h"

#include "platform/imaging/PngTurn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray png = ovfuzz::Bytes(data, size);
    // One operation an input, told by its size: every input stays one turn's work.
    static const int back[] = {QL_ROTATE_CCW, QL_ROTATE_CW, QL_ROTATE_180, QL_FLIP_HORIZONTAL,
                               QL_FLIP_VERTICAL};
    const int operation = int(size % 5);
    QByteArray turned, again, twice;
    TTurnWhy why;
    if (!TurnPng(png, operation, turned, why)) {
        OV_FUZZ_CHECK(turned.isEmpty());
        return 0;
    }
    OV_FUZZ_CHECK(why.Refusal == TTurnRefusal::None);
    OV_FUZZ_CHECK(TurnPng(turned, back[operation], again, why));
    OV_FUZZ_CHECK(TurnPng(again, operation, twice, why));
    OV_FUZZ_CHECK(twice == turned);
    return 0;
}
