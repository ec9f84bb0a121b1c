// A TIFF turned by the program itself: no input crashes it or makes it allocate past the pixel budget; the
// directories' refusal is the turn's; a turned file holds a TIFF the turn takes again, and turned back it
// is turned once more the same way.
#include "FuzzSupport.h"

#include "platform/imaging/TiffTurn.h"
#include "platform/metadata/ByteSource.h"

namespace {
int Inverse(int operation) {
    return operation == QL_ROTATE_CW ? QL_ROTATE_CCW : operation == QL_ROTATE_CCW ? QL_ROTATE_CW : operation;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    const int operation = size > 8 ? data[8] % 5 : QL_ROTATE_CW;
    const TTiffTurnWhy header = TiffTurnRefusal(TMemoryByteSource(bytes));
    QByteArray turned;
    TTiffTurnWhy why;
    const bool ok = TurnTiff(bytes, operation, turned, why);
    if (header.Refused()) {
        OV_FUZZ_CHECK(!ok && why.Turn == header.Turn && why.What == header.What && why.Load == header.Load);
        return 0;
    }
    if (!ok) {
        OV_FUZZ_CHECK(turned.isEmpty());
        return 0;
    }
    OV_FUZZ_CHECK(turned.left(8) == bytes.left(8));
    OV_FUZZ_CHECK(!TiffTurnRefusal(TMemoryByteSource(turned)).Refused());
    QByteArray back, again;
    OV_FUZZ_CHECK(TurnTiff(turned, Inverse(operation), back, why));
    OV_FUZZ_CHECK(TurnTiff(back, operation, again, why));
    return 0;
}
