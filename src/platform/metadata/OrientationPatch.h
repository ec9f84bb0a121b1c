#pragma once
// The EXIF orientation of a photo, and the EXIF pixel dimensions beside it, found where they stand in the
// file (in the EXIF block FindExifPlace names: a JPEG's EXIF segment, a PNG's eXIf chunk wherever it stands,
// or the IFD0 of a TIFF-based file), so a turn writes them over their own bytes (and a chunk's CRC) and
// leaves every other byte of the photo as it was.
#include "platform/metadata/ExifPlace.h"

#include <QByteArray>
#include <QtGlobal>

struct TOrientationSpots {
    // The first value of IFD0's orientation, which readers take, in the entry's own type (BYTE, SHORT, LONG
    // or a signed one, with any count whose values stand in the entry); 0 where there is none of those.
    int Orientation = 0;
    qint64 OrientationAt = -1; // file offset of that value
    quint16 OrientationType = 0;
    // IFD0 holds an orientation that is not written over: of another type (RATIONAL, ASCII...), its values
    // outside the entry, or twice.
    bool OrientationUnwritable = false;
    quint32 PixelX = 0, PixelY = 0;
    qint64 PixelXAt = -1, PixelYAt = -1; // file offsets of the dimensions' values; -1 where there are none
    quint16 PixelXType = 0, PixelYType = 0;
    bool Big = false;
    TExifPlace Place; // the block's
    // The file has an EXIF block where the program writes, walked or not, or one whose place cannot be told.
    bool BlockFound = false;
};

// False when the file holds no EXIF block we can walk, or only one the program does not write into: a JPEG
// segment with a variant head, a PNG text profile, a WebP chunk.
bool FindOrientationSpots(const QByteArray& file, TOrientationSpots& spots);

enum class TOrientationWrite {
    Written,      // or nothing needed writing
    NoPlace,      // the orientation must change, and the file holds no block or no entry of its own for it
    Unwritable,   // its entry is of a form not written over, or its type cannot hold the value
    SizesDontFit, // a pixel dimension would not fit the other's type
};
// Writes orientation over its own bytes, in its entry's type, and, where swapDimensions, the two pixel
// dimensions swapped. Anything but Written leaves file unchanged.
TOrientationWrite PatchOrientation(QByteArray& file, int orientation, bool swapDimensions);
