#include "platform/metadata/BoundedInflate.h"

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
        if (quint64(out.size()) > limit) {
            r = Z_DATA_ERROR;
            break;
        }
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? out : QByteArray();
}
