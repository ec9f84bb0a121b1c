#include "platform/imaging/EmbeddedProfiles.h"

#include <QFile>
#include <QtEndian>

QByteArray ReadPngIccProfile(const QString& path, bool* ok) {
    if (ok) *ok = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return {};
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
            // Deflate packs up to about a thousand to one, and qUncompress grows without limit: a bigger
            // chunk could unpack to gigabytes here, so it is left to the decoder, which limits what it
            // unpacks.
            if (length > 64 * 1024) return {};
            const QByteArray data = f.read(length);
            const int nul = data.indexOf('\0');
            if (data.size() != qsizetype(length) || nul < 1 || nul + 2 > data.size() || data[nul + 1] != 0)
                return {};
            // qUncompress wants the expected size in front; a guess is enough, it grows the buffer.
            QByteArray packed(4, '\0');
            qToBigEndian<quint32>(1 << 16, packed.data());
            packed += data.mid(nul + 2);
            const QByteArray profile = qUncompress(packed);
            if (ok) *ok = !profile.isEmpty();
            return profile;
        }
        if (!f.seek(f.pos() + qint64(length) + 4)) // data and CRC
            return {};
    }
    return {};
}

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
    const QByteArray entries = f.read(qint64(count) * 12);
    if (entries.size() != count * 12) return {};
    if (ok) *ok = true;
    for (int i = 0; i < count; ++i) {
        const char* e = entries.constData() + i * 12;
        if (u16(e) != 34675) continue;
        const quint32 n = u32(e + 4);
        if (n <= 4 || n > 64 * 1024 * 1024 || !f.seek(u32(e + 8))) return {};
        const QByteArray profile = f.read(n);
        return profile.size() == qsizetype(n) ? profile : QByteArray();
    }
    return {};
}
