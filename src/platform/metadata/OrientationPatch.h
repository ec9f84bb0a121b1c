#pragma once
// The EXIF orientation of a photo, and the EXIF pixel dimensions beside it, found where they stand in the
// file (in the EXIF block FindExifPlace names: a JPEG's EXIF segment, a PNG's eXIf chunk, or the IFD0 of a
// TIFF-based file), so a turn writes them over their own bytes and leaves every other byte of the photo as
// it was.
#include "platform/metadata/ExifPlace.h"

#include <QByteArray>
#include <QtGlobal>

struct TOrientationSpots {
    int Orientation = 0;       // the value found; 0 where IFD0 holds no SHORT orientation of one value
    qint64 OrientationAt = -1; // file offset of its two bytes
    quint32 PixelX = 0, PixelY = 0;
    qint64 PixelXAt = -1, PixelYAt = -1; // file offsets of the dimensions' values; -1 where there are none
    quint16 PixelXType = 0, PixelYType = 0;
    bool Big = false;
    TExifPlace Place; // the block's
};

// False when the file holds no EXIF block we can walk, or one in a WebP chunk (the library writes those).
bool FindOrientationSpots(const QByteArray& file, TOrientationSpots& spots);

// Writes orientation over its own bytes and, where swapDimensions, the two pixel dimensions swapped. False,
// with file unchanged, where the orientation must change but the file has no place of its own for it.
bool PatchOrientation(QByteArray& file, int orientation, bool swapDimensions);
