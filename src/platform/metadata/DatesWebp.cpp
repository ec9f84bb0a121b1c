// The dates of a WebP: its EXIF chunk (a TIFF block, with or without an "Exif\0\0" head) and its XMP chunk.
#include "platform/metadata/DateReaders.h"
#include "platform/metadata/RiffChunks.h"

bool IsWebpHead(const QByteArray& head) {
    return head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

TRiffChunks WalkWebpChunks(const TByteSource& s) {
    TRiffChunks walk;
    const quint64 size = s.Size();
    if (!IsWebpHead(s.Bytes(0, 12))) return walk;
    const quint64 riffEnd = 8 + quint64(ReadLe32(s, 4));
    const quint64 end = std::min(riffEnd, size);
    walk.Whole = riffEnd == size;
    quint64 pos = 12;
    while (pos + 8 <= end) {
        if (walk.Chunks.size() >= MaxRiffChunks) {
            walk.Whole = false;
            return walk;
        }
        TRiffChunk c{s.Bytes(pos, 4), pos, pos + 8, ReadLe32(s, pos + 4)};
        if (c.Size > end - c.Data) {
            walk.Whole = false; // cut short
            return walk;
        }
        walk.Chunks.push_back(c);
        pos = c.Data + c.Size + (c.Size & 1);
    }
    // What is left is no chunk; the pad byte of the last one alone may be missing.
    const bool padOnly = pos == end + 1 && !walk.Chunks.empty() && (walk.Chunks.back().Size & 1);
    if (pos != end && !padOnly) walk.Whole = false;
    return walk;
}

void ReadWebpDates(const TByteSource& s, TDateListBuilder& b) {
    const TRiffChunks walk = WalkWebpChunks(s);
    if (!walk.Whole) b.List.Complete = false;
    int exifChunks = 0;
    for (const TRiffChunk& c : walk.Chunks) {
        if (c.Type == "EXIF") {
            const quint64 head = c.Size >= 6 && s.Bytes(c.Data, 6) == QByteArray("Exif\0\0", 6) ? 6 : 0;
            // The first EXIF chunk is the picture's, as the first EXIF segment of a JPEG.
            ++b.Depth;
            ReadTiffDates(s, c.Data + head, c.Size - head, "WEBP EXIF",
                          exifChunks++ == 0 ? TTiffRole::Main : TTiffRole::Further, false, b);
            --b.Depth;
        } else if (c.Type == "XMP ") {
            ReadXmpDates(TPiecedSource(s, {{c.Data, c.Size}}), "WEBP XMP", b);
        }
    }
}
