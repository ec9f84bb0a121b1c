// Where a file keeps its EXIF, and the two EXIF dates added to a file that holds none: the place found lies
// within the file, the planned copy keeps every source byte but the fields the addition overwrites, in
// order, with its own bytes between them, and the date list of that copy is read without fault.
#include "FuzzSupport.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifBlockBuilder.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/FileDates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = ovfuzz::Bytes(data, size);
    const TMemoryByteSource source(bytes);
    TExifPlace place;
    if (FindExifPlace(source, place) == TExifFind::Found) {
        OV_FUZZ_CHECK(place.In != TExifHolder::None && place.HolderAt <= quint64(size));
        OV_FUZZ_CHECK(source.Holds(place.Base, place.Size));
        OV_FUZZ_CHECK(place.In == TExifHolder::PngText || place.HolderAt <= place.Base);
    } else {
        OV_FUZZ_CHECK(place.In == TExifHolder::None && place.NewAt <= quint64(size));
    }
    TExifAddition a;
    QByteArray why;
    if (PlanExifAddition(source, "2001:02:03 04:05:06", a, &why) != TExifAddRefusal::None) {
        OV_FUZZ_CHECK(a.Inserts.empty() && a.Overwrites.empty());
        return 0;
    }
    quint64 added = 0, end = 0;
    for (const TFileEdit& e : a.Inserts) {
        OV_FUZZ_CHECK(e.At <= quint64(size) && !e.Bytes.isEmpty());
        added += quint64(e.Bytes.size());
    }
    for (const TFileEdit& e : a.Overwrites) {
        OV_FUZZ_CHECK(e.At >= end && e.At + quint64(e.Bytes.size()) <= quint64(size));
        end = e.At + quint64(e.Bytes.size());
    }
    const TSplicedSource copy(source, a);
    OV_FUZZ_CHECK(copy.Size() == quint64(size) + added);
    // The copy's runs of source bytes, put together with the overwritten fields as they were, are the source.
    QByteArray back;
    for (const TSplicedSource::TPiece& p : copy.Pieces()) {
        OV_FUZZ_CHECK(p.Ours() || p.At + p.Size <= quint64(size));
        if (p.Inserted) continue;
        OV_FUZZ_CHECK(p.At == quint64(back.size()));
        back += bytes.mid(qsizetype(p.At), qsizetype(p.Size));
    }
    OV_FUZZ_CHECK(back == bytes);
    const QByteArray whole = copy.Bytes(0, copy.Size());
    OV_FUZZ_CHECK(quint64(whole.size()) == copy.Size());
    ListFileDates(TMemoryByteSource(whole));
    return 0;
}
