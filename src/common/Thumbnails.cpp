#include "common/Thumbnails.h"

#include "common/FileUtils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <array>
#include <cmath>

namespace {

constexpr int FingerprintBufferSize = 304;
constexpr int FingerprintHashedBytes = 303; // the last byte of the buffer is not hashed
constexpr int SampledBytes = 300;

QString Md5Hex(const std::array<char, FingerprintBufferSize>& buffer) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(buffer.data(), FingerprintHashedBytes),
                                                       QCryptographicHash::Md5);
    return BytesToHex(digest.constData(), int(digest.size()));
}

void PutLittleEndian32(std::array<char, FingerprintBufferSize>& buffer, int at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        buffer[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The bytes of [from, from + count) clipped to the file; a failed read leaves what it could not read empty.
QByteArray ReadRange(QFile& file, qint64 from, qint64 count, qint64 size) {
    if (from < 0 || from >= size) return {};
    count = std::min(count, size - from);
    if (!file.seek(from)) return {};
    return file.read(count);
}

} // namespace

QString BytesToHex(const char* bytes, int count) {
    if (!bytes || count <= 0) return QString();
    return QString::fromLatin1(QByteArray(bytes, count).toHex().toUpper());
}

QString GetFileFingerprint(const QString& fileName) {
    try {
        const QFileInfo info(fileName);
        if (!info.exists() || info.isDir()) return QString();
        std::array<char, FingerprintBufferSize> buffer{};
        qint64 size = 0;
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly)) {
            size = file.size();
            // Half the size rounded to even, as the keys were always made.
            const qint64 middle = qint64(std::nearbyint(double(size) / 2.0));
            const qint64 tail = size - 101;
            // The three samples, each read once; the byte loop below walks them as a stream read one byte at
            // a time, where a read at the end gives nothing and a seek before the start is refused.
            const QByteArray head = ReadRange(file, 0, 99, size);
            const QByteArray mid = ReadRange(file, middle, 100, size);
            const QByteArray end = ReadRange(file, tail, 101, size);
            qint64 pos = 0;
            const QByteArray* chunk = &head;
            qint64 chunkStart = 0;
            for (int i = 0; i < SampledBytes; ++i) {
                if (i == 99) {
                    pos = middle;
                    chunk = &mid;
                    chunkStart = middle;
                } else if (i == 199 && tail >= 0) {
                    pos = tail;
                    chunk = &end;
                    chunkStart = tail;
                }
                if (pos >= size) continue; // at the end: nothing read, the position stays
                const qint64 at = pos - chunkStart;
                // Before the seek to the tail the stream may run on past the middle sample.
                if (at >= 0 && at < chunk->size())
                    buffer[i] = chunk->at(at);
                else
                    buffer[i] = 0; // a failed read: a zero, as any read error leaves
                ++pos;
            }
        }
        const quint32 value = GetFileDosTime(fileName) + quint32(quint64(size) & 0xFFFFFFFFu);
        PutLittleEndian32(buffer, SampledBytes, value);
        return Md5Hex(buffer);
    } catch (const std::exception& e) {
        qWarning() << "File fingerprint failed:" << fileName << e.what();
    }
    return QString();
}

QString GetPathFingerprint(const QString& path) {
    std::array<char, FingerprintBufferSize> buffer{};
    int stored = 0;
    for (qsizetype i = path.size() - 1; i >= 0 && stored < SampledBytes; --i) {
        const QChar c = path.at(i);
        if (c == ' ' || c == '.' || c == '/' || c == ':' || c == '\\') continue;
        buffer[stored++] = char(c.unicode() & 0xFF);
    }
    PutLittleEndian32(buffer, SampledBytes, quint32(path.size()));
    return Md5Hex(buffer);
}
