// The TIFF directory walk over any bytes, strict and lenient, with every entry's numbers and every
// directory's data blocks.
#include "FuzzSupport.h"

#include "platform/metadata/TiffDirectories.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool big = false;
    // ForBlock fills big, which the reader is built with, so it has to run first; bytes it turns
    // down end the run here.
    if (!TTiffReader::ForBlock(data, size, big)) return 0;
    const TTiffReader r(data, size, big);
    for (const bool strict : {true, false}) {
        TTiffWalk walk(r);
        // Bytes 4 to 7 of a TIFF header hold the offset of the first directory.
        const bool walked = walk.Run(r.U32(4), strict);
        if (strict && walked)
            OV_FUZZ_CHECK(!walk.Dirs.empty() && walk.Dirs.front().Kind == TTiffDirKind::Chain);
        if (!walked) continue;
        for (std::size_t i = 0; i < walk.Dirs.size(); ++i) {
            const TTiffDirectory& d = walk.Dirs[i];
            // A parent stands before its child in the list, so following parents upwards cannot
            // loop. The first directory passes only with a negative parent.
            OV_FUZZ_CHECK(d.Parent < int(i));
            OV_FUZZ_CHECK(d.Table.Begin < d.Table.End && d.Table.End <= size);
            for (const TTiffEntry& e : d.Entries) {
                OV_FUZZ_CHECK(e.At + 12 <= size);
                quint64 v = 0;
                // The count comes from the input and can run to billions, so only the first 64
                // items are read, then the last. A count of 0 wraps to the highest index there.
                for (quint32 k = 0; k < std::min<quint32>(e.Count, 64); ++k)
                    walk.Item(e, k, v);
                walk.Item(e, e.Count - 1, v);
            }
            std::vector<TByteRange> blocks;
            quint64 smallest = ~quint64(0);
            walk.DataBlocks(d, TiffTag::StripOffsets, TiffTag::StripByteCounts, blocks, &smallest);
            walk.DataBlocks(d, TiffTag::TileOffsets, TiffTag::TileByteCounts, blocks, &smallest);
            walk.DataBlocks(d, TiffTag::ThumbnailOffset, TiffTag::ThumbnailLength, blocks);
            // The three calls add to one list, so the cap is checked on their total.
            OV_FUZZ_CHECK(blocks.size() <= TTiffWalk::MaxDataBlocks);
            TTiffWalk::Find(d, TiffTag::ExifIfd, true);
        }
    }
    return 0;
}
