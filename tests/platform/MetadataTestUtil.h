#pragma once
// Helpers for the metadata tests: an independent reader (exiftool) and small files.
#include "support/TestSupport.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <QString>

namespace mdtest {

// One tag as exiftool prints it (-s3: the value only), or its numeric value with "#" appended to the tag.
inline QString Exiftool(const QString& file, const QString& tag) {
    return QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", "-" + tag, file})).trimmed();
}

inline QByteArray FileHash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256);
}

// A JPEG segment: marker, length and body.
inline QByteArray Segment(unsigned char marker, const QByteArray& body) {
    QByteArray s;
    s += char(0xFF);
    s += char(marker);
    const int length = int(body.size()) + 2;
    s += char(length >> 8);
    s += char(length & 0xFF);
    return s + body;
}

// A small JPEG without any metadata.
inline QString PlainJpeg(const QString& dir, const QString& name = "plain.jpg") {
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString path = dir + "/" + name;
    return img.save(path, "JPEG") ? path : QString();
}

// The numbers of a TIFF block as they are written, in either byte order.
class TTiffWriter {
public:
    explicit TTiffWriter(bool big) : Big(big) {}
    void U16(quint16 v) {
        if (Big) {
            Bytes += char(v >> 8);
            Bytes += char(v & 0xFF);
        } else {
            Bytes += char(v & 0xFF);
            Bytes += char(v >> 8);
        }
    }
    void U32(quint32 v) {
        if (Big) {
            U16(quint16(v >> 16));
            U16(quint16(v & 0xFFFF));
        } else {
            U16(quint16(v & 0xFFFF));
            U16(quint16(v >> 16));
        }
    }
    void Entry(quint16 tag, quint16 type, quint32 count, quint32 value) {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    QByteArray Bytes;
    bool Big;
};

// A TIFF (Intel order) of chained directories of entriesPerDir entries each. The first dates entries are
// capture dates with 20-byte values of their own; every other entry is a Make of 8 bytes outside the tables,
// all on one value.
inline QByteArray ManyEntriesTiff(int dirs, int entriesPerDir, int dates) {
    TTiffWriter w(false);
    const quint32 table = 2 + 12 * quint32(entriesPerDir) + 4;
    const quint32 make = 8 + table * quint32(dirs);
    const quint32 firstDate = make + 8;
    w.Bytes += "II";
    w.U16(42);
    w.U32(8);
    const quint16 tags[] = {0x0132, 0x9003, 0x9004};
    int date = 0;
    for (int d = 0; d < dirs; ++d) {
        w.U16(quint16(entriesPerDir));
        for (int e = 0; e < entriesPerDir; ++e, ++date) {
            if (date < dates)
                w.Entry(tags[date % 3], 2, 20, firstDate + 20 * quint32(date));
            else
                w.Entry(0x010F, 2, 8, make);
        }
        w.U32(d + 1 < dirs ? 8 + table * quint32(d + 1) : 0);
    }
    w.Bytes += QByteArray("Maker\0\0\0", 8);
    for (int i = 0; i < dates; ++i)
        w.Bytes += QByteArray("2008:05:30 15:56:01\0", 20);
    return w.Bytes;
}

} // namespace mdtest
