// The dates of a PNG's chunks: EXIF in eXIf, XMP in an iTXt chunk, and the text profiles other programs
// keep EXIF, IPTC or XMP in. Only uncompressed chunks can take new dates in place (their CRC then made
// again); dates in a compressed chunk or a hex text profile are listed without a place to write them.
#include "platform/metadata/BoundedInflate.h"
#include "platform/metadata/DateReaders.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr quint64 MaxChunk = 16 * 1024 * 1024;
constexpr std::size_t MaxChunks = 100000;
const char XmpKeyword[] = "XML:com.adobe.xmp";

} // namespace

QByteArray PngProfileBytes(const QByteArray& text, bool* valid) {
    const QList<QByteArray> lines = text.trimmed().split('\n');
    if (valid) *valid = lines.size() >= 3;
    if (lines.size() < 3) return QByteArray();
    QByteArray hex;
    for (qsizetype i = 2; i < lines.size(); ++i)
        hex += lines[i].trimmed();
    if (valid)
        *valid = std::all_of(hex.begin(), hex.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    return QByteArray::fromHex(hex);
}

namespace {

// Dates found where they cannot be written in place: listed for the copy's check, without spans.
void ReadOutOfReach(const QByteArray& keyword, const QByteArray& text, TDateListBuilder& b) {
    const std::size_t before = b.List.Dates.size(), fixups = b.List.Fixups.size(),
                      rooms = b.List.XmpRooms.size();
    if (keyword == XmpKeyword || keyword == "Raw profile type xmp") {
        const QByteArray packet = keyword == XmpKeyword ? text : PngProfileBytes(text);
        const TMemoryByteSource m(packet);
        ReadXmpDates(TPiecedSource(m, {{0, quint64(packet.size())}}), "PNG text XMP", b);
    } else {
        bool valid = false;
        QByteArray bytes = PngProfileBytes(text, &valid);
        // Damaged digits (no reader decodes them) hold no date anyone can read: the text stays as it is.
        if (!valid) return;
        if (bytes.startsWith(QByteArray("Exif\0\0", 6))) bytes.remove(0, 6);
        const TMemoryByteSource m(bytes);
        if (keyword == "Raw profile type iptc")
            ReadPhotoshopDates(TPiecedSource(m, {{0, quint64(bytes.size())}}), "PNG text", b);
        else
            ReadTiffDates(m, 0, quint64(bytes.size()), "PNG text EXIF", TTiffRole::Main, false, b);
    }
    for (std::size_t i = before; i < b.List.Dates.size(); ++i)
        b.List.Dates[i].Spans.clear();
    b.List.Fixups.resize(fixups); // they would stand in the decoded bytes, not in the file
    b.List.XmpRooms.resize(rooms);
    if (b.List.Dates.size() > before) b.List.DatesOutOfReach = true;
}

bool IsProfile(const QByteArray& keyword) {
    return keyword == "Raw profile type exif" || keyword == "Raw profile type APP1" ||
           keyword == "Raw profile type iptc" || keyword == "Raw profile type xmp";
}
} // namespace

void ReadPngDates(const TByteSource& s, TDateListBuilder& b) {
    quint64 pos = 8;
    const quint64 n = s.Size();
    bool ended = false; // past IEND: chunks some writers put there, then maybe other bytes
    int exifChunks = 0;
    for (std::size_t count = 0; pos + 12 <= n && count < MaxChunks; ++count) {
        const quint64 length = ReadBe32(s, pos);
        const QByteArray type = s.Bytes(pos + 4, 4);
        const quint64 data = pos + 8;
        const bool fits = s.Holds(data, length) && s.Holds(data + length, 4);
        // Bytes there that are no chunk are left; a chunk cut short is not.
        if (ended && !std::all_of(type.begin(), type.end(),
                                  [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
            return;
        if (!fits) {
            b.List.Complete = false;
            return;
        }
        const TDateFixup crc{TDateFixup::TKind::Crc32, {{pos + 4, 4 + length}}, {data + length}, {}};
        const std::size_t before = b.List.Dates.size();
        if (type == "eXIf") {
            // The first is the picture's, as FindExifPlace tells; a PNG should hold no other.
            ReadTiffDates(s, data, length, "PNG eXIf",
                          exifChunks++ == 0 ? TTiffRole::Main : TTiffRole::Further, false, b);
        } else if ((type == "iTXt" || type == "zTXt" || type == "tEXt") && length <= MaxChunk) {
            const QByteArray body = s.Bytes(data, length);
            const qsizetype nul = body.indexOf('\0');
            const QByteArray keyword = nul > 0 ? body.left(nul) : QByteArray();
            if (type == "iTXt" && keyword == XmpKeyword && nul + 2 < body.size()) {
                const bool compressed = body[nul + 1] != 0;
                const qsizetype language = body.indexOf('\0', nul + 3);
                const qsizetype translated = language < 0 ? -1 : body.indexOf('\0', language + 1);
                if (translated < 0) {
                    b.List.Complete = false;
                } else if (!compressed) {
                    const quint64 at = data + quint64(translated) + 1;
                    ReadXmpDates(TPiecedSource(s, {{at, data + length - at}}), "PNG iTXt XMP", b);
                } else {
                    ReadOutOfReach(keyword, InflateAtMost(body.mid(translated + 1), MaxChunk), b);
                }
            } else if (type == "zTXt" && IsProfile(keyword) && nul + 1 < body.size()) {
                ReadOutOfReach(keyword, InflateAtMost(body.mid(nul + 2), MaxChunk), b);
            } else if (type == "tEXt" && IsProfile(keyword)) {
                ReadOutOfReach(keyword, body.mid(nul + 1), b);
            }
        } else if (type == "iTXt" || type == "zTXt" || type == "tEXt") {
            b.List.Complete = false;
        }
        if (b.List.Dates.size() > before) b.List.Fixups.push_back(crc);
        if (type == "IEND") ended = true;
        pos = data + length + 4;
    }
    if (pos + 12 <= n) b.List.Complete = false; // more chunks than any PNG holds
}
