// A GPS position written into a photo's own bytes: a second position goes over the first, a removal takes
// only the four tags out and clears their values, and what cannot be placed leaves the photo as it was.
#include "platform/metadata/GpsPatch.h"
#include "platform/metadata/BoundedInflate.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/DateReaders.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/TiffDirectories.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {
struct TRead {
    double Lat = 0, Lon = 0;
    QString Altitude;
};

TRead ReadBack(const QByteArray& bytes) {
    TRead r;
    TQlioHelper meta;
    if (!meta.LoadFromData(bytes) || !meta.BuildTagMap()) return r;
    r.Lat = meta.GetDoubleProp(qpGpsLatitude);
    r.Lon = meta.GetDoubleProp(qpGpsLongitude);
    r.Altitude = meta.GetMapTagString("Exif.GPSInfo.GPSAltitude");
    return r;
}

// exiftool's warnings about a file's structure, checksums among them; not its rules of which tags a
// complete EXIF block holds, which a block of the GPS tags alone does not meet.
QStringList Warnings(const QString& file) {
    const QByteArray out = ovtest::runTool("exiftool", {"-q", "-validate", "-warning", "-a", "-s3", file});
    QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty()) lines.removeFirst(); // "OK" or the count
    lines.removeIf([](const QString& l) { return l.startsWith("Missing required"); });
    return lines;
}

quint32 Be32(const QByteArray& b, qsizetype at) {
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 |
           uchar(b[at + 3]);
}

// The types of a PNG's chunks in order.
QStringList PngChunkTypes(const QByteArray& png) {
    QStringList types;
    for (qsizetype at = 8; at + 12 <= png.size(); at += 12 + qsizetype(Be32(png, at)))
        types << QString::fromLatin1(png.mid(at + 4, 4));
    return types;
}

// The TIFF block a reader takes a file's EXIF from: a JPEG 2000's EXIF box, the digits of a PNG's text
// profile decoded, else the block FindExifPlace names.
QByteArray ExifBlock(const QByteArray& file) {
    QByteArray block;
    if (const qsizetype uuid = file.indexOf("JpgTiffExif->JP2");
        uuid >= 8 && file.startsWith("\0\0\0\x0CjP")) {
        block = file.mid(uuid + 16, qsizetype(Be32(file, uuid - 8)) - 24);
    } else if (const qsizetype profile = file.indexOf(QByteArray("Raw profile type exif\0", 22));
               profile >= 0) {
        const qsizetype at = profile - 8;
        const QByteArray data = file.mid(profile, qsizetype(Be32(file, at)));
        const QByteArray text =
            file.mid(at + 4, 4) == "zTXt" ? InflateAtMost(data.mid(23), 1 << 24) : data.mid(22);
        block = PngProfileBytes(text);
    } else {
        const TMemoryByteSource source(file);
        TExifPlace place;
        if (FindExifPlace(source, place) == TExifFind::Found)
            block = file.mid(qsizetype(place.Base), qsizetype(place.Size));
    }
    if (block.startsWith(QByteArray("Exif\0\0", 6))) block.remove(0, 6);
    return block;
}

// The latitude's and longitude's values (24 bytes each) of the GPS directory of a file's EXIF.
std::vector<QByteArray> CoordinateValues(const QByteArray& file) {
    const QByteArray block = ExifBlock(file);
    const auto* data = reinterpret_cast<const unsigned char*>(block.constData());
    bool big = false;
    std::vector<QByteArray> values;
    if (!TTiffReader::ForBlock(data, quint64(block.size()), big)) return values;
    const TTiffReader r(data, quint64(block.size()), big);
    TTiffWalk walk(r);
    walk.SignedGpsPointer = true;
    walk.Run(r.U32(4), false);
    for (const TTiffDirectory& d : walk.Dirs)
        for (const TTiffEntry& e : d.Entries)
            if (d.Kind == TTiffDirKind::Gps && (e.Tag == 2 || e.Tag == 4) && e.Bytes == 24)
                values.push_back(block.mid(qsizetype(e.Value), 24));
    return values;
}

// Which of the values the bytes, or the EXIF block they hold, still hold.
QStringList ValuesLeft(const QByteArray& bytes, const std::vector<QByteArray>& values) {
    QStringList left;
    const QByteArray block = ExifBlock(bytes);
    for (const QByteArray& v : values)
        if (bytes.contains(v) || block.contains(v)) left << QString::fromLatin1(v.toHex());
    return left;
}
} // namespace

TEST(GpsPatch, ASecondPositionGoesOverTheFirstAndARemovalKeepsTheOtherGpsTags) {
    const QString folder = ovtest::sandboxRoot() + "/gps-patch";
    ASSERT_TRUE(QDir().mkpath(folder));
    // A PNG whose eXIf stands after its image data takes the position there: a second eXIf would hide it.
    // A JPEG 2000 without EXIF gets a box of its own; a GPS pointer typed SLONG is followed, as readers do.
    for (const char* fixture :
         {"formats/PNG.png", "wild/gimp-no-date.jpg", "formats/ExifTool.tif", "broken/67-0_length_string.jpg",
          "hostile/save-dates-three/late-exif.png", "cameras/Kodak_CX7530.jpg",
          "hostile/gps/kodak-gps-slong.jpg", "wild/relax.jp2"}) {
        SCOPED_TRACE(fixture);
        const QString photo = ovtest::copyInto(ovtest::testFixture(fixture), folder);
        const QByteArray source = ovtest::readFile(photo);
        const QStringList warned = Warnings(photo);
        const QString altitude = ReadBack(source).Altitude;
        QByteArray bytes = source;
        ASSERT_EQ(WriteGpsPosition(bytes, true, 48.8584, 2.2945), TGpsRefusal::None);
        EXPECT_NEAR(ReadBack(bytes).Lat, 48.8584, 1e-9);
        const qsizetype placed = bytes.size();
        ASSERT_EQ(WriteGpsPosition(bytes, true, -0.5, -179.25), TGpsRefusal::None);
        EXPECT_EQ(bytes.size(), placed);
        EXPECT_NEAR(ReadBack(bytes).Lat, -0.5, 1e-9);
        EXPECT_NEAR(ReadBack(bytes).Lon, -179.25, 1e-9);
        const std::vector<QByteArray> values = CoordinateValues(bytes);
        EXPECT_EQ(values.size(), 2u);
        ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TGpsRefusal::None);
        EXPECT_EQ(bytes.size(), placed);
        const TRead removed = ReadBack(bytes);
        EXPECT_EQ(removed.Lat, QlioNoGpsPosition);
        EXPECT_EQ(removed.Altitude, altitude);
        // Gone from the bytes too, not only from the directory's table.
        EXPECT_EQ(ValuesLeft(bytes, values).join(' ').toStdString(), "");
        if (source.startsWith("\x89PNG")) {
            EXPECT_LE(PngChunkTypes(bytes).count("eXIf"), 1);
        }
        ASSERT_TRUE(ovtest::writeFile(photo, bytes));
        EXPECT_EQ(Warnings(photo).join('\n').toStdString(), warned.join('\n').toStdString());
        // Nothing left to remove.
        const QByteArray once = bytes;
        ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TGpsRefusal::None);
        EXPECT_EQ(bytes, once);
    }
}

TEST(GpsPatch, ATextProfileTakesThePositionInItsOwnDigits) {
    // The EXIF of these PNGs stands only in a text chunk: an eXIf beside it would hide it from readers, so
    // the chunk is written again where it stands, its layout kept.
    const QString folder = ovtest::sandboxRoot() + "/gps-profile";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* fixture :
         {"hostile/gps/png_rawprofile_gps.png", "hostile/save-dates-three/exif-text-profile.png"}) {
        SCOPED_TRACE(fixture);
        const QString photo = ovtest::copyInto(ovtest::testFixture(fixture), folder);
        const QByteArray source = ovtest::readFile(photo);
        const QStringList chunks = PngChunkTypes(source), warned = Warnings(photo);
        QByteArray bytes = source;
        ASSERT_EQ(WriteGpsPosition(bytes, true, -33.8568, 151.2153), TGpsRefusal::None);
        EXPECT_NEAR(ReadBack(bytes).Lat, -33.8568, 1e-9);
        EXPECT_NEAR(ReadBack(bytes).Lon, 151.2153, 1e-9);
        EXPECT_EQ(PngChunkTypes(bytes), chunks);
        const std::vector<QByteArray> values = CoordinateValues(bytes);
        EXPECT_EQ(values.size(), 2u);
        ASSERT_TRUE(ovtest::writeFile(photo, bytes));
        EXPECT_EQ(Warnings(photo).join('\n').toStdString(), warned.join('\n').toStdString());
        int code = -1;
        EXPECT_EQ(ovtest::runTool("exiftool", {"-n", "-s3", "-GPSLatitude", photo}, &code).trimmed(),
                  "-33.8568");

        ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TGpsRefusal::None);
        EXPECT_EQ(ReadBack(bytes).Lat, QlioNoGpsPosition);
        EXPECT_EQ(PngChunkTypes(bytes), chunks);
        EXPECT_EQ(ValuesLeft(bytes, values).join(' ').toStdString(), "");
        ASSERT_TRUE(ovtest::writeFile(photo, bytes));
        EXPECT_EQ(Warnings(photo).join('\n').toStdString(), warned.join('\n').toStdString());
        EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-GPSLatitude", photo}, &code).trimmed(), "");
    }
}

namespace {
// The Kodak CX7530's EXIF with the 12-byte entry of its GPS directory's index-th entry changed by change.
QByteArray KodakGpsEntryChanged(int index, const std::function<void(QByteArray& entry, bool big)>& change) {
    QByteArray bytes = ovtest::readFile(ovtest::testFixture("cameras/Kodak_CX7530.jpg"));
    const TMemoryByteSource source(bytes);
    TExifPlace place;
    bool big = false;
    if (FindExifPlace(source, place) != TExifFind::Found ||
        !TTiffReader::ForSource(source, place.Base, place.Size, big))
        return {};
    const TTiffReader r(source, place.Base, place.Size, big);
    TTiffWalk walk(r);
    walk.Run(r.U32(4), false);
    for (const TTiffDirectory& d : walk.Dirs) {
        const bool gps = d.Kind == TTiffDirKind::Gps;
        if ((index < 0 && d.Place == 0 && d.Kind == TTiffDirKind::Chain) || (index >= 0 && gps)) {
            const TTiffEntry* e =
                index < 0 ? TTiffWalk::Find(d, TiffTag::GpsIfd) : &d.Entries[std::size_t(index)];
            QByteArray entry = bytes.mid(qsizetype(place.Base + e->At), 12);
            change(entry, big);
            bytes.replace(qsizetype(place.Base + e->At), 12, entry);
            return bytes;
        }
    }
    return {};
}
} // namespace

TEST(GpsPatch, WhatCannotBePlacedLeavesThePhotoAsItWas) {
    // A JPEG whose EXIF segment stands after its multi-picture index: bytes added to it would move the
    // pictures the index points at.
    QByteArray tiff("MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 14);
    QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray mpf = QByteArray("MPF\0", 4) + tiff;
    auto segment = [](char marker, const QByteArray& body) {
        const int n = int(body.size()) + 2;
        return QByteArray("\xFF", 1) + marker + char(n >> 8) + char(n & 0xFF) + body;
    };
    const QByteArray jpeg =
        QByteArray("\xFF\xD8", 2) + segment('\xE2', mpf) + segment('\xE1', exif) + "\xFF\xD9";
    const QByteArray kodak = ovtest::readFile(ovtest::testFixture("cameras/Kodak_CX7530.jpg"));
    // Its EXIF segment twice, and its only one under a head the metadata library does not read.
    const qsizetype app1 = kodak.indexOf("\xFF\xE1");
    const qsizetype app1Size = 2 + (qsizetype(uchar(kodak[app1 + 2])) << 8 | uchar(kodak[app1 + 3]));
    const QByteArray kodakTwice = QByteArray(kodak).insert(app1, kodak.mid(app1, app1Size));
    const QByteArray kodakVariant = QByteArray(kodak).replace(app1 + 4, 6, QByteArray("Exif\0\xFF", 6));
    // A PNG whose text profile of EXIF, with a position, stands twice.
    const QByteArray profile = ovtest::readFile(ovtest::testFixture("hostile/gps/png_rawprofile_gps.png"));
    const qsizetype ztxt = profile.indexOf("zTXt") - 4;
    const QByteArray profileTwice =
        QByteArray(profile).insert(ztxt, profile.mid(ztxt, 12 + qsizetype(Be32(profile, ztxt))));
    // Readers stop before the GPS pointer: at IFD0's first entry of an unknown type, and in a TIFF file at a
    // value past its end (here IFD0's first entry, the width, claims 61190 values).
    QByteArray firstUnknown = ovtest::readFile(ovtest::testFixture("cameras/Canon_40D.jpg"));
    const qsizetype make = firstUnknown.indexOf(QByteArray("\x0f\x01\x02\x00", 4));
    firstUnknown.replace(make + 2, 2, QByteArray("\x03\xff", 2));
    QByteArray widthPastEnd = ovtest::readFile(ovtest::testFixture("tiff-turns/rgb8-strips.tif"));
    const qsizetype width = 2 + qsizetype(uchar(widthPastEnd[4]) | uchar(widthPastEnd[5]) << 8);
    ASSERT_EQ(widthPastEnd.mid(width, 2), QByteArray("\x00\x01", 2));
    widthPastEnd.replace(width + 4, 4, NumberBytes(61190, 4, false));
    struct TCase {
        const char* name;
        QByteArray file;
        bool position;
        TGpsRefusal refusal;
    };
    const TCase cases[] = {
        {"index first", jpeg, true, TGpsRefusal::PictureIndex},
        {"no picture", QByteArray("GIF89a\0\0\0\0", 10), true, TGpsRefusal::Kind},
        {"EPS named as a JPEG", ovtest::readFile(ovtest::testFixture("hostile/gps/eps-named.jpg")), true,
         TGpsRefusal::Kind},
        // Readers take such a directory in part or not at all: what is written into it may not be read.
        {"GPS entry of an unknown type",
         ovtest::readFile(ovtest::testFixture("hostile/gps/kodak-gps-bad-type.jpg")), true,
         TGpsRefusal::GpsDirectory},
        {"... removed", ovtest::readFile(ovtest::testFixture("hostile/gps/kodak-gps-bad-type.jpg")), false,
         TGpsRefusal::GpsDirectory},
        {"GPS value past the block",
         ovtest::readFile(ovtest::testFixture("hostile/gps/kodak-gps-count-past-end.jpg")), false,
         TGpsRefusal::GpsDirectory},
        {"GPS pointer past the block",
         KodakGpsEntryChanged(
             -1, [](QByteArray& e, bool big) { e.replace(8, 4, NumberBytes(0x7FFFFFF0, 4, big)); }),
         true, TGpsRefusal::GpsDirectory},
        {"GPS pointer of two offsets",
         KodakGpsEntryChanged(-1, [](QByteArray& e, bool big) { e.replace(4, 4, NumberBytes(2, 4, big)); }),
         false, TGpsRefusal::Pointer},
        {"latitude past the pole", kodak, true, TGpsRefusal::Range},
        // Another block beside the one written: readers taking that one would show the old position.
        {"EXIF segment twice", kodakTwice, true, TGpsRefusal::Several},
        {"... removed", kodakTwice, false, TGpsRefusal::Several},
        {"text profile twice", profileTwice, false, TGpsRefusal::Several},
        // A block of the program's own beside it would be a second EXIF block.
        {"only EXIF segment of a variant head",
         ovtest::readFile(ovtest::testFixture("hostile/save-dates-two/only_exif_ff.jpg")), true,
         TGpsRefusal::Head},
        {"... with a position, removed", kodakVariant, false, TGpsRefusal::Head},
        {"EXIF segment headed Exif and a NUL and a byte",
         ovtest::readFile(ovtest::testFixture("hostile/save-dates-four/canon40d_exif_head_0001.jpg")), true,
         TGpsRefusal::Head},
        {"IFD0's first entry of an unknown type", firstUnknown, true, TGpsRefusal::Damaged},
        {"TIFF value past the file's end", widthPastEnd, true, TGpsRefusal::Damaged},
        // Bytes added at its end would complete the cut table's pointer to a next directory.
        {"table cut at the end",
         ovtest::readFile(ovtest::testFixture("hostile/fuzz-found/tiff-table-at-end.tif")), true,
         TGpsRefusal::Damaged},
        // A header whose IFD0 lies past the file's end, which was read from outside the block (found by fuzzing).
        {"IFD0 past the end",
         ovtest::readFile(ovtest::testFixture("hostile/fuzz-found/tiff-ifd0-past-end.tif")), true,
         TGpsRefusal::Damaged},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.isEmpty());
        QByteArray bytes = c.file;
        QByteArray why;
        EXPECT_EQ(WriteGpsPosition(bytes, c.position, c.refusal == TGpsRefusal::Range ? 90.5 : 10, 20, &why),
                  c.refusal);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(bytes, c.file);
    }
}

TEST(GpsPatch, ADirectoryWrittenAgainTakesTheOldPositionFromTheBytes) {
    // A latitude typed SRATIONAL, which readers read, is not written over: the directory is written again
    // after the block with the new position, and the old one's values are cleared where they stood.
    const QByteArray kodak = ovtest::readFile(ovtest::testFixture("cameras/Kodak_CX7530.jpg"));
    const std::vector<QByteArray> old = CoordinateValues(kodak);
    ASSERT_EQ(old.size(), 2u);
    QByteArray bytes =
        KodakGpsEntryChanged(2, [](QByteArray& e, bool big) { e.replace(2, 2, NumberBytes(10, 2, big)); });
    ASSERT_FALSE(bytes.isEmpty());
    const qsizetype before = bytes.size();
    ASSERT_EQ(WriteGpsPosition(bytes, true, 12.25, 34.5), TGpsRefusal::None);
    EXPECT_GT(bytes.size(), before);
    EXPECT_NEAR(ReadBack(bytes).Lat, 12.25, 1e-9);
    EXPECT_EQ(ValuesLeft(bytes, old).join(' ').toStdString(), "");
    const std::vector<QByteArray> placed = CoordinateValues(bytes);
    ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TGpsRefusal::None);
    EXPECT_EQ(ReadBack(bytes).Lat, QlioNoGpsPosition);
    EXPECT_EQ(ValuesLeft(bytes, old).join(' ').toStdString(), "");
    EXPECT_EQ(ValuesLeft(bytes, placed).join(' ').toStdString(), "");
}

TEST(GpsPatch, AValueAnotherEntrySharesIsNeitherWrittenOverNorCleared) {
    // The longitude's entry made to point at the latitude's value: writing both over it would give one
    // the other's value.
    const QByteArray kodak = ovtest::readFile(ovtest::testFixture("cameras/Kodak_CX7530.jpg"));
    const std::vector<QByteArray> values = CoordinateValues(kodak);
    ASSERT_EQ(values.size(), 2u);
    const qsizetype latAt = kodak.indexOf(values[0]) - kodak.indexOf(QByteArray("Exif\0\0", 6)) - 6;
    const auto pointAtLatitude = [latAt](QByteArray& e, bool big) {
        e.replace(8, 4, NumberBytes(quint64(latAt), 4, big));
    };
    QByteArray bytes = KodakGpsEntryChanged(4, pointAtLatitude);
    ASSERT_FALSE(bytes.isEmpty());
    const QByteArray shared = bytes;
    ASSERT_EQ(WriteGpsPosition(bytes, true, 12.25, 34.5), TGpsRefusal::None);
    EXPECT_GT(bytes.size(), shared.size());
    EXPECT_NEAR(ReadBack(bytes).Lat, 12.25, 1e-9);
    EXPECT_NEAR(ReadBack(bytes).Lon, 34.5, 1e-9);
    // Both removed from one value: it is cleared.
    bytes = shared;
    ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TGpsRefusal::None);
    EXPECT_EQ(ValuesLeft(bytes, {values[0]}).join(' ').toStdString(), "");

    // The version's entry made a destination latitude on the latitude's value: that value stays for it, and
    // the longitude's goes.
    bytes = KodakGpsEntryChanged(0, [&](QByteArray& e, bool big) {
        e = NumberBytes(0x0014, 2, big) + NumberBytes(5, 2, big) + NumberBytes(3, 4, big) + e.mid(8);
        pointAtLatitude(e, big);
    });
    ASSERT_FALSE(bytes.isEmpty());
    int code = -1;
    const QString photo = ovtest::sandboxRoot() + "/gps-shared.jpg";
    ASSERT_TRUE(ovtest::writeFile(photo, bytes));
    const QByteArray destination = ovtest::runTool("exiftool", {"-s3", "-GPSDestLatitude", photo}, &code);
    ASSERT_FALSE(destination.trimmed().isEmpty());
    ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TGpsRefusal::None);
    EXPECT_EQ(ReadBack(bytes).Lat, QlioNoGpsPosition);
    EXPECT_EQ(ValuesLeft(bytes, values).join(' ').toStdString(),
              QString::fromLatin1(values[0].toHex()).toStdString());
    ASSERT_TRUE(ovtest::writeFile(photo, bytes));
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-GPSDestLatitude", photo}, &code), destination);
}
