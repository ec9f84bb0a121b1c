#pragma once
// A BMP turned by the program itself, so that it keeps what Qt's writer would drop: its headers as they
// stand (a V4 or V5 colour space, an embedded or linked profile, bit fields, its palette), the sides, and for
// a quarter turn the resolutions, swapped, and the rows of pixels written anew in the source's own depth and
// direction. Whatever follows the pixels (a profile) follows them still, its offset moved with them.
#include <QByteArray>

// operation: a TQlRotateOp. False, with the reason set for ql_GetLastTurnRefusal, where the file is no BMP
// whose pixels stand uncompressed within it (RLE, JPEG or PNG inside are refused by their coding).
bool TurnBmp(const QByteArray& bmp, int operation, QByteArray& turned);
