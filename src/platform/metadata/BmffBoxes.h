#pragma once
// The boxes of an ISO base media file (CR3, HEIF, AVIF): a size, a type, then the data, boxes within boxes.
#include "platform/metadata/ByteSource.h"

#include <QByteArray>
#include <vector>

struct TBmffBox {
    QByteArray Type;
    quint64 At = 0, Data = 0, End = 0; // where the box starts, its data starts, it ends
};
// More boxes side by side than any file holds.
constexpr std::size_t MaxBmffBoxes = 4096;
// The boxes between begin and end, in order; false when one does not fit or there are more than
// MaxBmffBoxes (out then holds those before it). A size of 0 runs to end.
bool ReadBmffBoxes(const TByteSource& s, quint64 begin, quint64 end, std::vector<TBmffBox>& out);

// The kind of picture an ISO base media file holds, by the major brand of its ftyp box (head: its first 12
// bytes or more): "HEIC", "HEIF" or "AVIF". Empty for any other file: a video, a CR3.
QByteArray BmffPictureKind(const QByteArray& head);
