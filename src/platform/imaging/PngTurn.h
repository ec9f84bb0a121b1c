#pragma once
// A PNG turned by the program itself: its chunks in their order, IHDR with its sides swapped where the turn
// swaps them, its picture data coded anew, every other chunk byte for byte but for a quarter turn's swap of
// what the pixels measure across and down (pHYs, sCAL, the EXIF resolutions). An interlaced picture is
// written non-interlaced, the one change of its layout. Bytes in, bytes out: no file is read or written here.
#include "platform/imaging/ImageFiles.h"

#include <QByteArray>

// The PNG in png turned by operation (a TQlRotateOp) into turned. False where it is not turned, with why
// naming the reason; a picture above the pixel budget leaves why at None, as its header already tells it
// (ql_GetRotationRefusal).
bool TurnPng(const QByteArray& png, int operation, QByteArray& turned, TTurnWhy& why);
