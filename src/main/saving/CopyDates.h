#pragma once
// How a corrected copy gets its new dates: planned from the date list of its source, written over the
// copy's bytes where they stand, and proved by reading the copy back. A file that holds no capture date gets
// the two EXIF dates added where its kind keeps them, every other byte kept; a kind the program cannot write
// is copied as it is.
#include "main/saving/SavePlan.h"
#include "platform/metadata/ExifBlockBuilder.h"
#include "platform/metadata/FileDates.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>
#include <vector>

// Why a copy's dates failed: the reason, and errno where the system gave one.
struct TDatesFailure {
    TSaveFailure Why = TSaveFailure::NotWritten;
    int Error = 0;
    bool Fail(TSaveFailure why, int error = 0) {
        Why = why;
        Error = error;
        return false;
    }
};

// InPlace: the file's dates are written over where they stand (and, where it held no capture date, the two
// EXIF dates added first). Plain: it holds none the program can write (a GIF, a BMP: HoldsNoExif; a kind
// whose dates the program cannot write: KindNotWritten; one that holds no capture date, of a kind the
// program adds none to: NoneAdded) and is copied as it is.
struct TCopyDates {
    enum { Plain, InPlace } Kind = Plain;
    // The dates as they stand in the copy before the plan's writes: the source's, and any added.
    TFileDateList Source;
    TDatePlan Plan;
    // Where dates are added: the copy's runs in order (the source's bytes and the added ones) and its size.
    TExifAddition Added;
    std::vector<TSplicedSource::TPiece> Pieces;
    qint64 CopySize = -1;
    bool HoldsNoExif = false;
    bool KindNotWritten = false;
    bool NoneAdded = false;
    QByteArray NewDate;
};

// Decides how the copy of the open source gets its dates, and plans them. False, with the reason, when it
// cannot get them.
bool PlanCopyDates(const TSavePlanItem& item, int in, TCopyDates& dates, TDatesFailure& failure);
// Writes a plan's values over the copy, then its digests and checksums, each worked out from the copy as it
// then stands.
bool WriteCopyDates(int fd, const TDatePlan& plan);
// Reads the copy back from its name, only while the name leads to that file: the written values, and its
// dates listed again as the plan meant them.
bool VerifyCopyDates(const QString& path, dev_t device, ino_t inode, const TCopyDates& dates,
                     TDatesFailure& failure);
