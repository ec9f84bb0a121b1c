#pragma once
// The ICC profiles that PNG, TIFF and WebP files carry, read from their headers without decoding the picture.
#include <QByteArray>
#include <QString>

// The profile bytes; empty when the file has none. ok (when given) is false when the file could not be read
// as the format.
QByteArray ReadPngIccProfile(const QString& path, bool* ok = nullptr);
QByteArray ReadTiffIccProfile(const QString& path, bool* ok = nullptr);
QByteArray ReadWebpIccProfile(const QString& path, bool* ok = nullptr);
