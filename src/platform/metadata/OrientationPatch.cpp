#include "platform/metadata/OrientationPatch.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/TiffDirectories.h"

#include <cstring>

namespace {
constexpr quint16 OrientationTag = 0x0112;
constexpr quint16 PixelXTag = 0xA002;
constexpr quint16 PixelYTag = 0xA003;

void Put(QByteArray& file, qint64 at, quint32 value, int bytes, bool big) {
    file.replace(at, bytes, NumberBytes(value, bytes, big));
}
} // namespace

bool FindOrientationSpots(const QByteArray& file, TOrientationSpots& spots) {
    spots = TOrientationSpots();
    const TMemoryByteSource source(file);
    TExifPlace place;
    // The library writes a WebP's orientation.
    if (FindExifPlace(source, place) != TExifFind::Found ||
        !(place.In == TExifHolder::Tiff || place.In == TExifHolder::PngChunk ||
          (place.In == TExifHolder::JpegSegment && place.StandardHead)))
        return false;
    const quint64 base = place.Base, size = place.Size;
    bool big = false;
    if (!TTiffReader::ForSource(source, base, size, big, true)) return false;
    const TTiffReader r(source, base, size, big);
    TTiffWalk walk(r);
    if (!walk.Run(r.U32(4), false) || walk.Dirs.empty()) return false;
    const TTiffDirectory& ifd0 = walk.Dirs[0];
    if (ifd0.Kind != TTiffDirKind::Chain || ifd0.Place != 0) return false;
    spots.Big = big;
    spots.Place = place;
    if (const TTiffEntry* e = TTiffWalk::Find(ifd0, OrientationTag, true);
        e && e->Type == TiffTag::TypeShort && e->Count == 1) {
        spots.Orientation = r.U16(e->At + 8);
        spots.OrientationAt = qint64(base + e->At + 8);
    }
    for (const TTiffDirectory& d : walk.Dirs) {
        if (d.Kind != TTiffDirKind::Exif || d.Parent != 0) continue;
        const TTiffEntry* x = TTiffWalk::Find(d, PixelXTag, true);
        const TTiffEntry* y = TTiffWalk::Find(d, PixelYTag, true);
        auto fits = [](const TTiffEntry* e) {
            return e && e->Count == 1 && (e->Type == TiffTag::TypeShort || e->Type == TiffTag::TypeLong);
        };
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

bool PatchOrientation(QByteArray& file, int orientation, bool swapDimensions) {
    TOrientationSpots spots;
    const bool found = FindOrientationSpots(file, spots);
    // No orientation reads as upright: where that is what is meant, nothing needs writing.
    const int now = spots.OrientationAt >= 0 ? spots.Orientation : 1;
    if (now != orientation && (!found || spots.OrientationAt < 0 || orientation < 1 || orientation > 0xFFFF))
        return false;
    if (swapDimensions && spots.PixelXAt >= 0) {
        // A dimension goes into the other's place only where its type holds it.
        const bool fits = (spots.PixelXType == TiffTag::TypeLong || spots.PixelY <= 0xFFFF) &&
                          (spots.PixelYType == TiffTag::TypeLong || spots.PixelX <= 0xFFFF);
        if (!fits) return false;
        Put(file, spots.PixelXAt, spots.PixelY, spots.PixelXType == TiffTag::TypeLong ? 4 : 2, spots.Big);
        Put(file, spots.PixelYAt, spots.PixelX, spots.PixelYType == TiffTag::TypeLong ? 4 : 2, spots.Big);
    }
    if (now != orientation) Put(file, spots.OrientationAt, quint32(orientation), 2, spots.Big);
    FixPngChecksum(file, spots.Place);
    return true;
}
