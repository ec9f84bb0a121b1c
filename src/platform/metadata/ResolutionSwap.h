#pragma once
// A quarter turn swaps a picture's sides, and with them what its pixels measure across and down: the
// horizontal and vertical resolutions trade places where they stand, so the turned photo is not shown
// stretched, and no other byte changes.
#include "platform/metadata/ExifBlockBuilder.h"
#include "platform/metadata/TiffDirectories.h"

#include <QByteArray>

#include <vector>

// The edits (offsets in the walked block) that swap XResolution and YResolution of each of dirs (indexes
// into walk.Dirs): each value over the other's bytes; where those bytes are shared with anything else of
// the block, or the two differ in type or count, the two entries trade their type, count and value field
// instead. None for a directory that lacks one of them, holds one twice, or where their values are equal.
std::vector<TFileEdit> ResolutionSwapEdits(const TTiffWalk& walk, const std::vector<std::size_t>& dirs);

// IFD0's resolutions swapped in the EXIF block the orientation is written into (a JPEG's segment with the
// standard head, a PNG's eXIf chunk, whose CRC is made again); a file without one stays as it is.
void SwapExifResolutions(QByteArray& file);

// A JPEG's resolutions swapped: the densities of its JFIF segments and its EXIF IFD0's resolutions.
void SwapJpegResolutions(QByteArray& jpeg);
