#pragma once
// A look at the chunk layout of a PNG held in memory, for proving where a copy's EXIF stands, and the bytes
// of a chunk written anew.
#include <QByteArray>

#include <vector>

// True when the PNG's EXIF (an eXIf chunk, or a text chunk "Raw profile type exif"/"... APP1") stands before
// its first image data chunk, where every reader looks for it, or when it has none. False for EXIF after
// the image data, and for bytes that are no whole chunk list up to the image data.
bool PngExifBeforeImageData(const QByteArray& png);
// Whether a chunk holds the PNG's EXIF: an eXIf chunk, or a text chunk whose keyword is "Raw profile type
// exif" or "Raw profile type APP1" (type: its 4 bytes; data: its length bytes).
bool IsPngExifChunk(const char* type, const char* data, quint32 length);

struct TPngChunk {
    QByteArray Type, Data;
};
// The chunks of a PNG in memory, in order, up to IEND (at most maxChunks); each chunk's data shares the
// bytes of png, so the list is used while png stands. False for bytes that are no
// PNG or where a chunk runs past the end; ended tells whether the list reached IEND.
bool ListPngChunks(const QByteArray& png, std::vector<TPngChunk>& chunks, bool& ended,
                   std::size_t maxChunks = 100000);

// The CRC a chunk ends with, over its type and data (typeAndData: size bytes from its type on).
quint32 PngChunkCrc(const char* typeAndData, quint64 size);
// A whole chunk: its length, type, data and CRC.
QByteArray PngChunkBytes(const char* type, const QByteArray& data);
