#pragma once
// A GPS position written into a photo's own EXIF (the block FindExifPlace names: a JPEG's EXIF segment, a
// PNG's eXIf chunk wherever it stands, a TIFF's IFD0), every other byte of the photo kept. It goes over the
// values of a GPS directory that holds the four tags already (latitude and longitude with their references,
// as rationals and two-byte texts); else the GPS directory is written again after the EXIF block's end with
// the four tags in it (and IFD0 again where it has no GPS pointer), or the photo gets an EXIF block of its
// own. A removal takes the four tags out of the GPS directory's own table. Other GPS tags (altitude, time
// stamp...) stay as they were.
#include "platform/metadata/ExifBlockBuilder.h"

#include <QByteArray>

// Writes the position (degrees; south and west negative) into file, or removes it where !position; file
// is left as it was where nothing needs writing or the position cannot be written. why, where given, says
// what refused.
TExifAddRefusal WriteGpsPosition(QByteArray& file, bool position, double latitude, double longitude,
                                 QByteArray* why = nullptr);

// Whether a file the metadata library wrote (after) keeps every part of before but its EXIF byte for byte:
// for a JPEG 2000, each box but the one of EXIF. False for kinds whose parts are not told apart here.
bool KeepsAllButExif(const QByteArray& before, const QByteArray& after);
