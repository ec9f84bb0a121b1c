#pragma once
// A GPS position written into a photo's own EXIF, every other byte of the photo kept: the block
// FindExifPlace names (a JPEG's EXIF segment, a PNG's eXIf chunk wherever it stands or its text profile of
// EXIF, a TIFF's IFD0) or a JPEG 2000's EXIF box. It goes over the values of a GPS directory that holds the
// four tags already (latitude and longitude with their references, as rationals and two-byte texts); else
// the GPS directory is written again after the EXIF block's end with the four tags in it (and IFD0 again
// where it has no GPS pointer), or the photo gets an EXIF block of its own. A removal takes the four tags
// out of the GPS directory's own table and writes zeros over the values they leave that nothing else
// stands on. Other GPS tags (altitude, time stamp...) stay as they were. Nothing here calls the metadata
// library's writers.
#include <QByteArray>

enum class TGpsRefusal {
    None,
    Kind,    // content of no kind written here (JPEG, PNG, TIFF, JPEG 2000)
    Damaged, // where its EXIF stands, or its EXIF block, IFD0 or a data table in it, cannot be read whole
    GpsDirectory, // its GPS directory cannot be read whole: missing, an entry of a type no reader knows, a
                  // value past the block's end
    Pointer,      // its GPS pointer is no one offset of a pointer's type
    PictureIndex, // its EXIF stands after a multi-picture index, whose offsets a growth would leave short
    NoRoom,       // the block has no room and cannot grow where it stands (a JPEG segment's 64 KB, 4 GB, a
                  // full directory, a JPEG 2000 whose boxes are pointed at by offset)
    Range,        // no latitude and longitude
    Head,         // its only EXIF segment has a head the metadata library does not read, others do
    Several,      // another of its EXIF blocks (a further JPEG segment, PNG chunk or text profile) names a
                  // position, which readers taking that block would show
};

// Writes the position (degrees; south and west negative) into file, or removes it where !position; file
// is left as it was where nothing needs writing or the position cannot be written. why, where given, says
// what refused, for the log.
TGpsRefusal WriteGpsPosition(QByteArray& file, bool position, double latitude, double longitude,
                             QByteArray* why = nullptr);
