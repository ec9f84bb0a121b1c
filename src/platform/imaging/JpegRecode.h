#pragma once
// A JPEG's coefficients written again with Huffman tables made for them, without a loss: a turn's output
// is then about the size of its source.
#include <QByteArray>

// The picture part of the result: the tables, the frame, the scans and the end of image, without a start of
// image or any application segment. Progressive where asked. False where the data cannot be read.
bool RecodeJpegOptimized(const QByteArray& jpeg, bool progressive, QByteArray& picture);
