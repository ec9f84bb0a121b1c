#pragma once
// Whether a copy the metadata library wrote still holds its source's picture. Where the library cannot parse
// a file (a directory claiming more entries than the file holds, strip tables that say nothing, segment
// lengths that run wild) it rewrites it from what it did parse, and the picture is gone; such a copy must not
// count as saved.
#include <QByteArray>

// True when copy holds source's picture data byte for byte: the strips, tiles and embedded JPEGs of a
// TIFF-based file; a JPEG's tables and everything from its image data on; a PNG's header, palette and image
// data. False too when the source's own tables cannot be walked, or claim strips of no size (readers then
// work around them, the library does not). For other kinds, true when the copy is not far smaller.
bool KeepsPictureData(const QByteArray& source, const QByteArray& copy);

