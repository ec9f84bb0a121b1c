#include "platform/metadata/PngChunks.h"

#include <cstring>

namespace {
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
        if (length > n && std::memcmp(data, keyword, n) == 0 && data[n] == '\0') return true;
    }
    return false;
}

bool PngExifBeforeImageData(const QByteArray& png) {
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 8 || std::memcmp(png.constData(), signature, 8) != 0) return false;
    const char* p = png.constData();
    const qint64 size = png.size();
    bool imageData = false;
    for (qint64 at = 8; at + 12 <= size;) {
        const quint32 length = U32(p + at);
        if (qint64(length) > size - at - 12) return false; // a chunk past the end
        const char* type = p + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0) imageData = true;
        if (IsPngExifChunk(type, p + at + 8, length) && imageData) return false;
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        at += 12 + qint64(length);
    }
    return imageData; // the list ended without IEND: whole only when the image data was reached
}
