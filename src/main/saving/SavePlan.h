#pragma once
// One file of a save as the run takes it up, worked out before the first copy, and why a file of the run
// has no copy: what the copy's own steps need of the save.
#include "common/CaptureTime.h"

#include <QString>
#include <QtGlobal>

struct TSavePlanItem {
    QString Source;
    QString Folder;      // destination folder, '/' at the end
    QString Name;        // wanted name; " (n)" is added on a clash
    double NewTime = 0;  // whole seconds
    double FileTime = 0; // what the copy's file date becomes
    bool WriteExif = false;
    // New EXIF dates were asked for, but the kind holds none (a video): name and file date only, and the
    // summary says so. A picture of such a kind (GIF, BMP) is found when its copy is written.
    bool ExifLeftOut = false;
    qint64 ShiftSeconds = 0; // new time minus the capture time: what the other capture dates move by
    // Where the capture time came from (the time line's answer). A later source than an EXIF capture date
    // the file holds keeps that date from being written over. An item made without a time line counts its
    // time as the file's first capture date.
    TCaptureSource CaptureSource = TCaptureSource::ExifOriginal;
};

// Why a file of the run has no copy.
enum class TSaveFailure {
    NoDestination,      // the options give no destination folder for it
    FolderNotMade,      // its destination folder cannot be made (Error)
    SourceUnreadable,   // (Error)
    NotWritten,         // the copy cannot be written: no rights, no room... (Error)
    MetadataUnreadable, // new EXIF dates asked, and the file's metadata cannot be read
    DatesNotVerified,   // the copy, read back, does not hold the new dates
    DateOutOfRange,     // its new time, or a capture date moved by the shift, would leave the years 1 to 9999
    DatesInOtherBlocks, // capture dates in further EXIF segments or XMP packets that cannot all be moved
    DatesNotWritable,   // one of its dates cannot take its new value where and as it is written
    NoPlaceForDates,    // it holds no capture date, and where new EXIF dates would go cannot be read whole
    NoRoomForDates,     // it holds no capture date, and its EXIF block has no room for new ones
    ExifDateUnread,     // its EXIF capture date was unreadable, so its time is another date: kept as it is
    CopyUnreadable,     // the copy's metadata cannot be read back
    CopyDiffers,        // the metadata library reads in the copy what its source did not hold
    NoFreeName,         // every numbered name is taken
    NotPlaced,          // the copy could not be given its name (Error)
    TempReplaced,       // its temporary copy was replaced by another file meanwhile
    FolderBusy,         // another save kept clearing its destination folder of temporary copies
    Cancelled,
    Stopped, // an unexpected error ended the run
};
