/*
 * Finds the orientation and the pixel dimensions inside a photo's EXIF block and writes new values
 * over the same bytes, so the file keeps its length. FindOrientationSpots walks the TIFF
 * directories and records each value with its file offset, type and byte order; PatchOrientation
 * decides from those spots whether the change can be made and makes it in a copy. Offsets of -1
 * mean there is nothing to write at, and are tested before any write.
 */
#include "platform/metadata/OrientationPatch.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>

namespace {
constexpr quint16 OrientationTag = 0x0112;
constexpr quint16 PixelXTag = 0xA002;
constexpr quint16 PixelYTag = 0xA003;

// The replaced range and the new bytes are equally long, so the offsets found earlier stay right
// after each call.
void Put(QByteArray& file, qint64 at, quint32 value, int bytes, bool big) {
    file.replace(at, bytes, NumberBytes(value, bytes, big));
}

bool SignedType(quint16 type) {
    return type == TiffTag::TypeSByte || type == TiffTag::TypeSShort || type == TiffTag::TypeSLong;
}

// An orientation readers take the first value of, whose values stand in the entry itself.
bool IntegerOrientation(const TTiffEntry& e) {
    const bool integer = e.Type == TiffTag::TypeByte || e.Type == TiffTag::TypeShort ||
                         e.Type == TiffTag::TypeLong || SignedType(e.Type);
    return integer && e.Count >= 1 && !e.Outside();
}

// An entry is tag, type and count in 8 bytes, then its 4 value bytes, so the first value stands at
// e.At + 8. Values shorter than 4 bytes are read from the front of that field in either byte
// order.
int FirstValue(const TTiffReader& r, const TTiffEntry& e) {
    unsigned char b = 0;
    switch (TiffTypeSize(e.Type)) {
    case 1:
        r.Bytes(e.At + 8, 1, &b);
        return e.Type == TiffTag::TypeSByte ? int(qint8(b)) : int(b);
    case 2:
        return e.Type == TiffTag::TypeSShort ? int(qint16(r.U16(e.At + 8))) : int(r.U16(e.At + 8));
    default:
        // Orientations are small: a LONG above the int range reads as no orientation readers know.
        return e.Type == TiffTag::TypeSLong ? int(qint32(r.U32(e.At + 8)))
                                            : int(std::min<quint32>(r.U32(e.At + 8), 0x7FFFFFFF));
    }
}

// The largest value follows from the width: 255 for a BYTE, 127 for a signed one. Zero and
// negative values are refused for every type.
bool Holds(quint16 type, int value) {
    const quint64 size = TiffTypeSize(type);
    const qint64 most = SignedType(type) ? (qint64(1) << (8 * size - 1)) - 1 : (qint64(1) << (8 * size)) - 1;
    return value >= 1 && value <= most;
}
} // namespace

bool FindOrientationSpots(const QByteArray& file, TOrientationSpots& spots) {
    spots = TOrientationSpots();
    const TMemoryByteSource source(file);
    TExifPlace place;
    const TExifFind found = FindExifPlace(source, place);
    // A variant head the library does not read, a text profile or a WebP chunk: none is written here.
    const bool written =
        found == TExifFind::Found && (place.In == TExifHolder::Tiff || place.In == TExifHolder::PngChunk ||
                                      (place.In == TExifHolder::JpegSegment && place.StandardHead));
    spots.BlockFound = written || found == TExifFind::Unreadable;
    if (!written) return false;
    // The reader counts offsets from the start of the block, so base is added wherever a spot is
    // recorded as a file offset.
    const quint64 base = place.Base, size = place.Size;
    bool big = false;
    if (!TTiffReader::ForSource(source, base, size, big, true)) return false;
    const TTiffReader r(source, base, size, big);
    TTiffWalk walk(r);
    // The header's bytes 4 to 7 give the offset of the first directory. The check below makes sure
    // the walk's first entry really is IFD0.
    if (!walk.Run(r.U32(4), false) || walk.Dirs.empty()) return false;
    const TTiffDirectory& ifd0 = walk.Dirs[0];
    if (ifd0.Kind != TTiffDirKind::Chain || ifd0.Place != 0) return false;
    spots.Big = big;
    spots.Place = place;
    if (const TTiffEntry* e = TTiffWalk::Find(ifd0, OrientationTag, true); e && IntegerOrientation(*e)) {
        spots.OrientationType = e->Type;
        spots.Orientation = FirstValue(r, *e);
        spots.OrientationAt = qint64(base + e->At + 8);
    } else {
        // Set when an entry was found in a form not written over, or when only the search without
        // the flag finds one. With neither, IFD0 has no orientation and this stays false.
        spots.OrientationUnwritable = e || TTiffWalk::Find(ifd0, OrientationTag);
    }
    for (const TTiffDirectory& d : walk.Dirs) {
        if (d.Kind != TTiffDirKind::Exif || d.Parent != 0) continue;
        const TTiffEntry* x = TTiffWalk::Find(d, PixelXTag, true);
        const TTiffEntry* y = TTiffWalk::Find(d, PixelYTag, true);
        auto fits = [](const TTiffEntry* e) {
            return e && e->Count == 1 && (e->Type == TiffTag::TypeShort || e->Type == TiffTag::TypeLong);
        };
        // Both dimensions are recorded or neither is: a swap needs the two. The function still
        // succeeds, as the orientation can be written without them.
        if (!fits(x) || !fits(y)) break;
        auto value = [&r](const TTiffEntry* e) {
            return e->Type == TiffTag::TypeShort ? quint32(r.U16(e->At + 8)) : r.U32(e->At + 8);
        };
        spots.PixelX = value(x);
        spots.PixelY = value(y);
        spots.PixelXAt = qint64(base + x->At + 8);
        spots.PixelYAt = qint64(base + y->At + 8);
        spots.PixelXType = x->Type;
        spots.PixelYType = y->Type;
        break;
    }
    return true;
}

TOrientationWrite PatchOrientation(QByteArray& file, int orientation, bool swapDimensions) {
    TOrientationSpots spots;
    const bool found = FindOrientationSpots(file, spots);
    // No orientation reads as upright: where that is what is meant, nothing needs writing.
    const int now = spots.OrientationAt >= 0 ? spots.Orientation : 1;
    if (now != orientation) {
        // Tested before the missing offset, because an unwritable entry leaves OrientationAt at -1
        // too and would otherwise be reported as NoPlace.
        if (spots.OrientationUnwritable) return TOrientationWrite::Unwritable;
        if (!found || spots.OrientationAt < 0) return TOrientationWrite::NoPlace;
        if (!Holds(spots.OrientationType, orientation)) return TOrientationWrite::Unwritable;
    }
    // Work goes on in a copy, so the returns below leave file as it was.
    QByteArray out = file;
    if (swapDimensions && spots.PixelXAt >= 0) {
        // A dimension goes into the other's place only where its type holds it.
        const bool fits = (spots.PixelXType == TiffTag::TypeLong || spots.PixelY <= 0xFFFF) &&
                          (spots.PixelYType == TiffTag::TypeLong || spots.PixelX <= 0xFFFF);
        // For a LONG width of 70000 and a SHORT height of 3000, the width's place could take 3000,
        // but the height's cannot hold 70000, so nothing is swapped.
        if (!fits) return TOrientationWrite::SizesDontFit;
        Put(out, spots.PixelXAt, spots.PixelY, spots.PixelXType == TiffTag::TypeLong ? 4 : 2, spots.Big);
        Put(out, spots.PixelYAt, spots.PixelX, spots.PixelYType == TiffTag::TypeLong ? 4 : 2, spots.Big);
    }
    if (now != orientation)
        Put(out, spots.OrientationAt, quint32(orientation), int(TiffTypeSize(spots.OrientationType)),
            spots.Big);
    // A chunk's CRC is made again only over bytes written: one that was wrong stays the reader's to see.
    if (out != file) FixPngChecksum(out, spots.Place);
    file = out;
    return TOrientationWrite::Written;
}
