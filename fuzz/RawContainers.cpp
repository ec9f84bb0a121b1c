// The RAW containers that are no TIFF (RAF, MRW, CRW, CR3): the first byte chooses whose header the rest
// follows, so each reader gets inputs it reads past its magic; every span within the file.
#include "FuzzSupport.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const QByteArray heads[] = {QByteArray("FUJIFILMCCD-RAW "), QByteArray("\0MRM", 4),
                                       QByteArray("II\x1A\0\0\0HEAPCCDR", 14),
                                       QByteArray("\0\0\0\x18"
                                                  "ftypcrx ",
                                                  12)};
    const QByteArray& head = heads[data[0] % 4];
    const QByteArray bytes = ovfuzz::Bytes(data + 1, size - 1);
    // Where the input already starts with a header it is taken as it is.
    const QByteArray file = bytes.startsWith(head) ? bytes : head + bytes;
    const TFileDateList list = ListFileDates(TMemoryByteSource(file));
    for (const TFileDate& d : list.Dates)
        for (const TFileSpan& s : d.Spans)
            OV_FUZZ_CHECK(s.At <= quint64(file.size()) && s.Size <= quint64(file.size()) - s.At);
    return 0;
}
