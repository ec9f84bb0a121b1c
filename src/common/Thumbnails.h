#pragma once
// Thumbnails of images and videos for the browser and the time line, and the two keys under which the
// catalogue stores them. Everything here works on QImage and byte buffers only, so the strip's loader threads
// may call it in parallel; no routine keeps state between calls.
#include <QByteArray>
#include <QString>

// ---- Catalogue keys ----

// Two upper-case hexadecimal digits per byte.
QString BytesToHex(const char* bytes, int count);
// The content key: MD5 over 300 sampled bytes (start, middle, end) and the last-write DOS time plus the size,
// as 32 upper-case hexadecimal digits. Empty when the file does not exist. The byte layout is fixed: stored
// catalogue keys must keep matching.
QString GetFileFingerprint(const QString& fileName);
// The path key: MD5 over the low bytes of the path's last 300 characters that are no blank, '.', '/', ':' or
// '\', taken from the end, and the path's length.
QString GetPathFingerprint(const QString& path);
