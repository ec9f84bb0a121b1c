#pragma once
// The chunks of a WebP file: "RIFF", the size of what follows, "WEBP", then chunks of a type, a
// little-endian size and the data, each padded to an even size.
#include "platform/metadata/ByteSource.h"

#include <QByteArray>
#include <vector>

struct TRiffChunk {
    QByteArray Type;
    quint64 At = 0;   // where its header starts
    quint64 Data = 0; // where its data starts
    quint64 Size = 0; // of its data, without the pad byte
};
struct TRiffChunks {
    std::vector<TRiffChunk> Chunks;
    // The RIFF size is the file's, every chunk ends within it and no more than MaxRiffChunks stand there.
    bool Whole = false;
};
// More chunks than any WebP holds (an animation has one a frame).
constexpr std::size_t MaxRiffChunks = 100000;
bool IsWebpHead(const QByteArray& head);
// The chunks of a WebP, in order, up to the first that does not fit.
TRiffChunks WalkWebpChunks(const TByteSource& s);
