/*
 * Splits a PNG held in memory into its chunks, tells which of them carry EXIF, and builds whole
 * chunks. ListPngChunks steps from one chunk to the next by the stored lengths without checking
 * CRCs, and PngExifBeforeImageData judges the order of the list it gives. PngChunkBytes lays a new
 * chunk out and takes its checksum from PngChunkCrc.
 */
#include "platform/metadata/PngChunks.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace {
// Read as unsigned bytes: a plain char may be signed, and 0xFF would then spread into the higher
// bits.
quint32 U32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

} // namespace

bool IsPngExifChunk(const char* type, const char* data, quint32 length) {
    if (std::memcmp(type, "eXIf", 4) == 0) return true;
    if (std::memcmp(type, "zTXt", 4) != 0 && std::memcmp(type, "tEXt", 4) != 0 &&
        std::memcmp(type, "iTXt", 4) != 0)
        return false;
    for (const char* keyword : {"Raw profile type exif", "Raw profile type APP1"}) {
        const quint32 n = quint32(std::strlen(keyword));
        // length > n keeps data[n] inside the chunk, and the NUL there ends the keyword, so a
        // longer keyword with the same start does not match.
        if (length > n && std::memcmp(data, keyword, n) == 0 && data[n] == '\0') return true;
    }
    return false;
}

bool ListPngChunks(const QByteArray& png, std::vector<TPngChunk>& chunks, bool& ended,
                   std::size_t maxChunks) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    chunks.clear();
    ended = false;
    if (png.size() < 8 || std::memcmp(png.constData(), signature, 8) != 0) return false;
    const char* p = png.constData();
    const qint64 size = png.size();
    for (qint64 at = 8; at + 12 <= size && !ended;) {
        // A list over the limit is a failure, not a shortened list.
        if (chunks.size() >= maxChunks) return false;
        const quint32 length = U32(p + at);
        // The 12 bytes are length, type and CRC. The loop condition keeps the right side from
        // going negative, and 64-bit arithmetic keeps a huge length from wrapping.
        if (qint64(length) > size - at - 12) return false; // a chunk past the end
        chunks.push_back({QByteArray(p + at + 4, 4), QByteArray::fromRawData(p + at + 8, qsizetype(length))});
        ended = chunks.back().Type == "IEND";
        at += 12 + qint64(length);
    }
    return true;
}

bool PngExifBeforeImageData(const QByteArray& png) {
    std::vector<TPngChunk> chunks;
    bool ended = false;
    if (!ListPngChunks(png, chunks, ended)) return false;
    bool imageData = false;
    for (const TPngChunk& c : chunks) {
        if (c.Type == "IDAT") imageData = true;
        if (IsPngExifChunk(c.Type.constData(), c.Data.constData(), quint32(c.Data.size())) && imageData)
            return false;
    }
    return ended || imageData; // a list that ends without IEND is whole only when the image data was reached
}

quint32 PngChunkCrc(const char* typeAndData, quint64 size) {
    uLong crc = crc32(0, nullptr, 0);
    // zlib counts in 32 bits: a chunk's data may hold up to 2^31 - 1 bytes, its type beside them.
    for (quint64 done = 0; done < size;) {
        const quint64 piece = std::min<quint64>(size - done, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(typeAndData + done), uInt(piece));
        done += piece;
    }
    return quint32(crc);
}

QByteArray PngChunkBytes(const char* type, const QByteArray& data) {
    const quint32 n = quint32(data.size());
    QByteArray chunk;
    chunk.reserve(data.size() + 12);
    chunk.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    chunk.append(type, 4).append(data);
    // The CRC covers type and data but not the length, hence the start at byte 4 and the 4 bytes
    // added to the size.
    const quint32 crc = PngChunkCrc(chunk.constData() + 4, quint64(data.size()) + 4);
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}
