/*
 * Unpacks zlib streams held in memory while limiting how much output they can produce. One
 * function collects a whole stream up to a limit, the other stops once a known number of bytes has
 * come out. Both return an empty array on failure, never partial output.
 */
#include "platform/metadata/BoundedInflate.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

QByteArray InflateAtMost(const QByteArray& in, quint64 limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return QByteArray();
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    char buf[64 * 1024];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
        // Checked after each buffer, so the output passes the limit by at most 64 KiB before the
        // loop gives up.
        if (quint64(out.size()) > limit) {
            r = Z_DATA_ERROR;
            break;
        }
        // Input used up with room left in the buffer means a stream cut short. A full buffer may
        // hide pending output, so then the loop goes round again.
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? out : QByteArray();
}

QByteArray InflateFirst(const QByteArray& in, quint64 size) {
    if (size == 0 || size > quint64(std::numeric_limits<qsizetype>::max())) return QByteArray();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return QByteArray();
    // The output doubles as the stream fills it: a short stream that claims a large picture makes little.
    QByteArray out(qsizetype(std::min<quint64>(size, 1 << 20)), Qt::Uninitialized);
    quint64 given = 0, fed = 0;
    const quint64 inSize = quint64(in.size());
    int r = Z_OK;
    while (given < size) {
        // For 5 MiB the buffer goes 1, 2, 4, then 5 MiB, the last step capped at size.
        if (given == quint64(out.size())) out.resize(qsizetype(std::min(size, given * 2)));
        if (z.avail_in == 0) {
            // zlib counts in 32 bits: the input goes in pieces.
            const quint64 piece = std::min<quint64>(inSize - fed, 1u << 30);
            if (piece == 0) break;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData() + fed));
            z.avail_in = uInt(piece);
            fed += piece;
        }
        const quint64 room = std::min<quint64>(quint64(out.size()) - given, 1u << 30);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + given);
        z.avail_out = uInt(room);
        r = inflate(&z, Z_NO_FLUSH);
        given += room - z.avail_out;
        if (r != Z_OK) break; // the stream's end, or a fault, before all were given
    }
    inflateEnd(&z);
    // Judged by the count alone, so a stream that ends exactly at size succeeds.
    if (given < size) return QByteArray();
    return out;
}
