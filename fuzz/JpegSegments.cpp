// The walk over a JPEG's segments, strict and lenient: every segment it gives lies within the bytes, after
// the one before; the MP index of an APP2 "MPF" segment, its entries within the segment and its pictures
// within the bytes, each after the one before; and the chain of AFCP trailers the bytes end in, each within
// its place, its entries' data within it.
#include "FuzzSupport.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/JpegSegments.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    volatile unsigned char touched = 0;
    for (const bool lenient : {false, true}) {
        quint64 next = 2;
        WalkJpegSegments(
            data, size,
            [&](const TJpegSegment& s) {
                OV_FUZZ_CHECK(s.At >= next && s.Size >= 2 && s.At + s.Size <= size);
                if (s.Body) {
                    OV_FUZZ_CHECK(s.Body == data + s.At + 4 && s.BodySize + 4 == s.Size);
                    // Its first and last bytes, read: a body outside the input is seen at once.
                    if (s.BodySize > 0) touched = touched ^ s.Body[0] ^ s.Body[s.BodySize - 1];
                }
                next = s.At + s.Size;
                if (s.Marker == 0xE2 && s.BodySize >= 4 && std::memcmp(s.Body, "MPF", 4) == 0) {
                    TMpfIndex index;
                    const TMemoryByteSource source(reinterpret_cast<const char*>(data), qint64(size));
                    if (ReadMpfIndex(source, s.BodyAt + 4, s.BodySize - 4, 0, size, index)) {
                        OV_FUZZ_CHECK(index.FirstEntryAt >= s.BodyAt && index.FirstEntryAt + 16 <= next);
                        quint64 end = index.FirstSize;
                        for (const TMpfPicture& p : index.Pictures) {
                            OV_FUZZ_CHECK(p.At >= end && p.Size <= size - p.At);
                            OV_FUZZ_CHECK(p.EntryAt > index.FirstEntryAt && p.EntryAt + 16 <= next);
                            end = p.At + p.Size;
                        }
                    }
                }
                return true;
            },
            lenient);
    }
    std::vector<TAfcpTrailer> trailers;
    if (ReadAfcpTrailers(TMemoryByteSource(reinterpret_cast<const char*>(data), qint64(size)), 2, trailers) ==
        TTrailerRead::Read) {
        // The last first, each standing whole before the one after it.
        quint64 end = size;
        for (const TAfcpTrailer& trailer : trailers) {
            OV_FUZZ_CHECK(trailer.At >= 2 && trailer.PointerAt + 8 == end && trailer.At < trailer.PointerAt);
            for (const TAfcpEntry& e : trailer.Entries)
                OV_FUZZ_CHECK(e.At > trailer.At && e.At + e.Size <= trailer.PointerAt && e.EntryAt < e.At);
            end = trailer.At;
        }
    }
    return 0;
}
