/*
 * Finds the ICC profile in three container formats by walking their structure and reading only the
 * parts needed. Each reader sets ok to false first and raises it once the structure has answered
 * the question, so an empty result with ok true means that no profile was obtained from a readable
 * file. Declared lengths are held to one limit before memory is taken for them.
 */
#include "platform/imaging/EmbeddedProfiles.h"

#include "platform/metadata/BoundedInflate.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/RiffChunks.h"

#include <QFile>
#include <QtEndian>

namespace {
// Larger than any profile a camera or an editor writes.
constexpr quint32 MaxProfileBytes = 16 * 1024 * 1024;
} // namespace

QByteArray ReadPngIccProfile(const QString& path, bool* ok) {
    if (ok) *ok = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return {};
    // Bounds the walk, so a file made of countless tiny chunks still ends.
    for (int guard = 0; guard < 100000; ++guard) {
        const QByteArray head = f.read(8);
        if (head.size() != 8) return {};
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND") {
            if (ok) *ok = true; // the profile must come before the picture data: there is none
            return {};
        }
        if (type == "iCCP") {
            if (length > MaxProfileBytes) return {};
            const QByteArray data = f.read(length);
            // The data is a name, a NUL, a method byte that must be 0 and the compressed profile:
            // with the NUL at 3, the method is at 4 and the stream starts at 5. The size test
            // catches a file that ends early.
            const int nul = data.indexOf('\0');
            if (data.size() != qsizetype(length) || nul < 1 || nul + 2 > data.size() || data[nul + 1] != 0)
                return {};
            // The limit applies again to the inflated size, which the chunk length says nothing
            // about.
            const QByteArray profile = InflateAtMost(data.mid(nul + 2), MaxProfileBytes);
            if (ok) *ok = !profile.isEmpty();
            return profile;
        }
        if (!f.seek(f.pos() + qint64(length) + 4)) // data and CRC
            return {};
    }
    return {};
}

// Looks only at the first directory, in the byte order the file's first two bytes name.
QByteArray ReadTiffIccProfile(const QString& path, bool* ok) {
    if (ok) *ok = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = f.read(8);
    if (head.size() != 8) return {};
    const bool le = head.startsWith("II");
    if (!le && !head.startsWith("MM")) return {};
    auto u16 = [le](const char* p) {
        return le ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    auto u32 = [le](const char* p) {
        return le ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    if (u16(head.constData() + 2) != 42 || !f.seek(u32(head.constData() + 4)))
        return {}; // BigTIFF and others: not ours to read
    const QByteArray countBytes = f.read(2);
    if (countBytes.size() != 2) return {};
    const int count = u16(countBytes.constData());
    // The count has 16 bits, so this is at most 65535 * 12 bytes, under 1 MB.
    const QByteArray entries = f.read(qint64(count) * 12);
    if (entries.size() != count * 12) return {};
    if (ok) *ok = true;
    for (int i = 0; i < count; ++i) {
        // An entry holds its tag at 0, its count at 4 and its value or offset at 8.
        const char* e = entries.constData() + i * 12;
        if (u16(e) != 34675) continue;
        const quint32 n = u32(e + 4);
        // Up to 4 bytes would stand in the entry itself and not at an offset, far too few for a
        // profile.
        if (n <= 4 || n > MaxProfileBytes || !f.seek(u32(e + 8))) return {};
        const QByteArray profile = f.read(n);
        return profile.size() == qsizetype(n) ? profile : QByteArray();
    }
    return {};
}

QByteArray ReadWebpIccProfile(const QString& path, bool* ok) {
    if (ok) *ok = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Built on f's handle, so f must stay open while source is used.
    const TFileByteSource source(f.handle());
    if (!source.Valid()) return {};
    const TRiffChunks riff = WalkWebpChunks(source);
    for (const TRiffChunk& chunk : riff.Chunks)
        if (chunk.Type == "ICCP") {
            if (chunk.Size > MaxProfileBytes) return {};
            const QByteArray profile = source.Bytes(chunk.Data, chunk.Size);
            if (ok) *ok = !profile.isEmpty();
            return profile;
        }
    // No profile chunk among chunks that are all there: none.
    if (ok) *ok = riff.Whole;
    return {};
}
