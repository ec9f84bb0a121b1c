#pragma once
// Helpers for the metadata tests: an independent reader (exiftool) and small files.
#include "support/TestSupport.h"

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

// A small JPEG without any metadata.
inline QString PlainJpeg(const QString& dir, const QString& name = "plain.jpg") {
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    const QString path = dir + "/" + name;
    return img.save(path, "JPEG") ? path : QString();
}

} // namespace mdtest
