#pragma once
// A TIFF turned by the program itself, bytes to bytes. Every page's picture is written anew turned, in its
// own coding (none, LZW, Deflate, PackBits, with its predictor); each turned page's directory is written
// again in its own place with only its layout entries new (sides, rows per strip, where the strips or tiles
// lie and how long they are), and a quarter turn swaps its resolutions across and down where they stand;
// every other entry and every other byte a reader sees stays where and as it was. The new picture data takes
// the place of the old where it fits, and follows the file's end where not; old picture bytes nothing takes
// any more are cleared, and cut off where they ended the file.
#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageFiles.h"

#include <QByteArray>

class TByteSource;

struct TTiffTurnWhy {
    // What the turn itself found, for the notice.
    TTurnRefusal Turn = TTurnRefusal::None;
    QByteArray What;
    // What the header alone tells (TooLarge, Damaged): the notice takes it from ql_GetRotationRefusal.
    TQlLoadError Load = TQlLoadError::None;
    bool Refused() const { return Turn != TTurnRefusal::None || Load != TQlLoadError::None; }
};

// Why the file's directories rule out the turn before any picture is read; nothing refused where the turn
// may go on (its pictures may still fail to decode).
TTiffTurnWhy TiffTurnRefusal(const TByteSource& file);

// file turned by operation (a TQlRotateOp) into out; false, out empty and why set where it is refused
// (why may stay empty where the turned file did not read back as planned).
bool TurnTiff(const QByteArray& file, int operation, QByteArray& out, TTiffTurnWhy& why);
