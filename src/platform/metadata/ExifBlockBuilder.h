#pragma once
// Capture dates added to a file that holds none, every other byte of it kept. The two dates (IFD0's
// DateTime and an EXIF directory's DateTimeOriginal) go where the file's kind keeps its EXIF: a JPEG gets an
// EXIF segment of its own after its JFIF head, a PNG an eXIf chunk before its image data, a WebP an EXIF
// chunk (and the VP8X chunk that announces it); a TIFF, or an EXIF block the file has without those dates,
// gets its IFD0 written again after the block's end with the tags added, the one pointer to it changed and
// every other value left where it stands. The copy is told as inserts and overwrites of the source's
// bytes, so it is written straight from the source and listed before it exists.
#include "platform/metadata/ByteSource.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

// Bytes put into a copy before the source's byte At (an insert), or over the source's bytes from At on (an
// overwrite).
struct TFileEdit {
    quint64 At = 0;
    QByteArray Bytes;
};

struct TExifAddition {
    std::vector<TFileEdit> Inserts;    // by At, none empty
    std::vector<TFileEdit> Overwrites; // by At, none overlapping: lengths, pointers, flags, checksums
};

enum class TExifAddRefusal {
    None,
    Kind,       // the program cannot add dates to a file of this kind
    Unreadable, // the structure the dates would go into cannot be read whole
    NoRoom,     // the block would outgrow what its container can hold (a JPEG segment's 64 KB, 4 GB)
    Present,    // a tag to be added is there already (in a form the date readers do not take as a date)
};

// Plans the addition of date ("yyyy:MM:dd HH:mm:ss") as both dates to source, whose kind the date list gave
// as format ("JPEG", "PNG", "TIFF", "RW2", "ORF", "WEBP"). why, where given, says what refused.
TExifAddRefusal PlanExifAddition(const TByteSource& source, const QString& format, const QByteArray& date,
                                 TExifAddition& out, QByteArray* why = nullptr);

// A copy told as a source with an addition made: read as the copy will be, before it is written.
class TSplicedSource : public TByteSource {
public:
    // A run of the copy: Size bytes of the source from At, or bytes of its own (Own) put in before the
    // source's byte At or over the source's bytes from At.
    struct TPiece {
        quint64 At = 0, Size = 0;
        QByteArray Own;
        bool Inserted = false;
        bool Ours() const { return !Own.isEmpty(); }
    };
    TSplicedSource(const TByteSource& source, const TExifAddition& addition);
    quint64 Size() const override { return N; }
    bool Read(quint64 at, quint64 n, unsigned char* out) const override;
    // The copy's runs in order, to be written one after the other.
    const std::vector<TPiece>& Pieces() const { return Runs; }
    // Whether n bytes from at of the copy lie within the bytes the addition brought in.
    bool Added(quint64 at, quint64 n) const;

private:
    const TByteSource& Source;
    std::vector<TPiece> Runs;
    std::vector<quint64> Starts; // where each run starts in the copy
    quint64 N = 0;
};
