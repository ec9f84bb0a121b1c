#include "platform/imaging/JpegMarkers.h"

#include "platform/imaging/ImageBudget.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/JpegSegments.h"

#include <QFile>
#include <QMap>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

quint16 Get16(const uchar* p, bool le) {
    return le ? quint16(p[0] | p[1] << 8) : quint16(p[0] << 8 | p[1]);
}
quint32 Get32(const uchar* p, bool le) {
    return le ? quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24
              : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// Looks up one SHORT or LONG tag of the first IFD of a TIFF structure; returns false when absent.
bool FindIfd0Entry(const QByteArray& tiff, quint16 wanted, quint16* type, quint32* count,
                   quint32* valueOffset, bool* littleEndian) {
    const auto* d = reinterpret_cast<const uchar*>(tiff.constData());
    const qint64 n = tiff.size();
    if (n < 8) return false;
    bool le;
    if (d[0] == 'I' && d[1] == 'I')
        le = true;
    else if (d[0] == 'M' && d[1] == 'M')
        le = false;
    else
        return false;
    if (Get16(d + 2, le) != 42) return false;
    const quint32 ifd = Get32(d + 4, le);
    if (ifd < 8 || qint64(ifd) + 2 > n) return false;
    const int entries = Get16(d + ifd, le);
    for (int i = 0; i < entries; ++i) {
        const qint64 e = qint64(ifd) + 2 + qint64(i) * 12;
        if (e + 12 > n) return false;
        if (Get16(d + e, le) != wanted) continue;
        *type = Get16(d + e + 2, le);
        *count = Get32(d + e + 4, le);
        *valueOffset = quint32(e + 8); // position of the value field inside tiff
        *littleEndian = le;
        return true;
    }
    return false;
}

void ParseMpIndex(const QByteArray& tiff, qint64 tiffStart, JpegHeaderFacts& facts) {
    quint16 type = 0;
    quint32 count = 0, at = 0;
    bool le = false;
    if (!FindIfd0Entry(tiff, 0xB002, &type, &count, &at, &le) || type != 7 || count < 16) return;
    const auto* d = reinterpret_cast<const uchar*>(tiff.constData());
    const quint32 data = Get32(d + at, le);
    const quint32 entries = count / 16;
    if (qint64(data) + qint64(entries) * 16 > tiff.size()) return;
    for (quint32 i = 0; i < entries; ++i) {
        const uchar* e = d + data + i * 16;
        const quint32 attr = Get32(e, le);
        const quint32 size = Get32(e + 4, le);
        const quint32 offset = Get32(e + 8, le);
        const quint32 kind = attr & 0x00FFFFFF;
        if (kind == 0x020002 || kind == 0x020003) facts.mpStereo = true;
        if (i == 0 || offset == 0) continue; // the first picture is the file itself
        facts.mpOffsets.append(tiffStart + offset);
        facts.mpSizes.append(size);
    }
}

JpegHeaderFacts ReadFacts(const TByteSource& source) {
    JpegHeaderFacts facts;
    const quint64 n = source.Size();
    facts.streamSize = qint64(n);
    uchar soi[2];
    if (!source.Read(0, 2, soi) || soi[0] != 0xFF || soi[1] != 0xD8) return facts;
    QMap<int, QByteArray> iccChunks;
    int iccCount = 0;
    bool haveExif = false;
    quint64 pos = 2;
    quint64 passed = 0; // stray and fill bytes passed over
    // Markers are counted, and the bytes passed over between them: a run of garbage that holds no marker is
    // looked through in blocks, up to the budget.
    for (int markers = 0; markers < MaxJpegHeaderMarkers; ++markers) {
        if (pos >= n) break;
        // Stray bytes between segments: resynchronise on the next 0xFF, as the decoder does; then the fill
        // bytes before the marker.
        if (!PassJpegBytes(source, pos, n, true, passed)) return facts;
        quint64 at = pos + 1;
        if (!PassJpegBytes(source, at, n, false, passed)) return facts;
        uchar m = 0;
        source.Read(at, 1, &m);
        pos = at + 1;
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
        if (m == 0xDA) facts.scanStart = qint64(pos) - 2;
        if (m == 0xD9 || m == 0xDA) break;
        uchar lenBytes[2];
        if (!source.Read(pos, 2, lenBytes)) break;
        const int len = lenBytes[0] << 8 | lenBytes[1];
        const quint64 payloadPos = pos + 2;
        // A length below 2 skips nothing: the decoder reads on right after it.
        const int payloadLen = std::max(0, len - 2);
        const bool isSof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (isSof || m == 0xE1 || m == 0xE2) {
            const QByteArray p = source.Bytes(payloadPos, quint64(payloadLen));
            if (p.size() != payloadLen) break;
            const auto* u = reinterpret_cast<const uchar*>(p.constData());
            if (isSof && !facts.valid && payloadLen >= 6) {
                facts.precision = u[0];
                facts.height = u[1] << 8 | u[2];
                facts.width = u[3] << 8 | u[4];
                facts.components = u[5];
                facts.frameMarker = m;
                facts.valid = facts.width > 0 && facts.height > 0 && facts.components > 0;
                // One component is coded in plain 8 x 8 blocks whatever its factors say.
                int maxH = 1, maxV = 1;
                if (facts.components > 1)
                    for (int i = 0; i < facts.components && i < 4 && 6 + 3 * i + 1 < payloadLen; ++i) {
                        const int sampling = u[6 + 3 * i + 1];
                        maxH = std::max(maxH, std::clamp(sampling >> 4, 1, 4));
                        maxV = std::max(maxV, std::clamp(sampling & 0x0F, 1, 4));
                    }
                facts.mcuWidth = 8 * maxH;
                facts.mcuHeight = 8 * maxV;
            } else if (m == 0xE1 && !haveExif && p.startsWith(QByteArray("Exif\0\0", 6))) {
                haveExif = true;
                facts.orientation = ExifOrientationFromTiff(p.mid(6));
            } else if (m == 0xE2 && p.startsWith(QByteArray("ICC_PROFILE\0", 12)) && payloadLen > 14) {
                iccCount = u[13];
                iccChunks.insert(u[12], p.mid(14));
            } else if (m == 0xE2 && p.startsWith(QByteArray("MPF\0", 4)) && facts.mpOffsets.isEmpty()) {
                ParseMpIndex(p.mid(4), qint64(payloadPos) + 4, facts);
            }
        }
        pos = payloadPos + quint64(payloadLen);
    }
    // A profile counts only when every chunk from 1 to the announced count is there.
    if (iccCount > 0 && iccChunks.size() == iccCount && iccChunks.firstKey() == 1 &&
        iccChunks.lastKey() == iccCount)
        for (const QByteArray& chunk : std::as_const(iccChunks))
            facts.iccProfile += chunk;
    return facts;
}

} // namespace

bool IsJpegSignature(const QByteArray& head) {
    // The start of image alone, as the decoder takes it: what follows may be garbage it skips to the next
    // marker.
    return head.size() >= 2 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8;
}

bool JpegArithmeticCoded(const JpegHeaderFacts& facts) {
    // SOF12 is no frame: 0xCC defines the arithmetic conditioning.
    return facts.valid && facts.frameMarker >= 0xC9 && facts.frameMarker <= 0xCF && facts.frameMarker != 0xCC;
}

bool JpegDataTooShort(const JpegHeaderFacts& facts) {
    if (!facts.valid) return false;
    // Arithmetic coding can spend less than a bit on a block.
    if (JpegArithmeticCoded(facts)) return false;
    const qint64 data = facts.scanStart >= 0 ? facts.streamSize - facts.scanStart : facts.streamSize;
    return CodedDataTooShort(data, facts.width, facts.height);
}

int ExifOrientationFromTiff(const QByteArray& tiff) {
    quint16 type = 0;
    quint32 count = 0, at = 0;
    bool le = false;
    if (!FindIfd0Entry(tiff, 0x0112, &type, &count, &at, &le) || type != 3 || count < 1) return 0;
    const int v = Get16(reinterpret_cast<const uchar*>(tiff.constData()) + at, le);
    return v >= 1 && v <= 8 ? v : 0;
}

JpegHeaderFacts ReadJpegHeaderFacts(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    const TFileByteSource source(fd);
    const JpegHeaderFacts facts = source.Valid() ? ReadFacts(source) : JpegHeaderFacts();
    ::close(fd);
    return facts;
}

JpegHeaderFacts ReadJpegHeaderFactsFromData(const QByteArray& data) {
    return ReadFacts(TMemoryByteSource(data));
}
