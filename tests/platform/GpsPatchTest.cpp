// A GPS position written into a photo's own bytes: a second position goes over the first, a removal takes
// only the four tags out, and what cannot be placed leaves the photo as it was.
#include "platform/metadata/GpsPatch.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/TiffDirectories.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>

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
} // namespace

TEST(GpsPatch, ASecondPositionGoesOverTheFirstAndARemovalKeepsTheOtherGpsTags) {
    const QString folder = ovtest::sandboxRoot() + "/gps-patch";
    ASSERT_TRUE(QDir().mkpath(folder));
    // A PNG whose eXIf stands after its image data takes the position there: a second eXIf would hide it.
    for (const char* fixture : {"formats/PNG.png", "wild/gimp-no-date.jpg", "formats/ExifTool.tif",
                                "broken/67-0_length_string.jpg", "hostile/save-dates-three/late-exif.png"}) {
        SCOPED_TRACE(fixture);
        const QString photo = ovtest::copyInto(ovtest::testFixture(fixture), folder);
        const QByteArray source = ovtest::readFile(photo);
        const QStringList warned = Warnings(photo);
        const QString altitude = ReadBack(source).Altitude;
        QByteArray bytes = source;
        ASSERT_EQ(WriteGpsPosition(bytes, true, 48.8584, 2.2945), TExifAddRefusal::None);
        EXPECT_NEAR(ReadBack(bytes).Lat, 48.8584, 1e-9);
        const qsizetype placed = bytes.size();
        ASSERT_EQ(WriteGpsPosition(bytes, true, -0.5, -179.25), TExifAddRefusal::None);
        EXPECT_EQ(bytes.size(), placed);
        EXPECT_NEAR(ReadBack(bytes).Lat, -0.5, 1e-9);
        EXPECT_NEAR(ReadBack(bytes).Lon, -179.25, 1e-9);
        ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TExifAddRefusal::None);
        EXPECT_EQ(bytes.size(), placed);
        const TRead removed = ReadBack(bytes);
        EXPECT_EQ(removed.Lat, QlioNoGpsPosition);
        EXPECT_EQ(removed.Altitude, altitude);
        ASSERT_TRUE(ovtest::writeFile(photo, bytes));
        EXPECT_EQ(Warnings(photo).join('\n').toStdString(), warned.join('\n').toStdString());
        // Nothing left to remove.
        const QByteArray once = bytes;
        ASSERT_EQ(WriteGpsPosition(bytes, false, 0, 0), TExifAddRefusal::None);
        EXPECT_EQ(bytes, once);
    }
}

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
    struct TCase {
        const char* name;
        QByteArray file;
        TExifAddRefusal refusal;
    };
    const TCase cases[] = {
        {"index first", jpeg, TExifAddRefusal::Unreadable},
        {"no picture", QByteArray("GIF89a\0\0\0\0", 10), TExifAddRefusal::Kind},
        {"EXIF in a PNG text profile",
         ovtest::readFile(ovtest::testFixture("hostile/save-dates-three/exif-text-profile.png")),
         TExifAddRefusal::NoRoom},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.file;
        QByteArray why;
        EXPECT_EQ(WriteGpsPosition(bytes, true, 10, 20, &why), c.refusal);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(bytes, c.file);
    }
}

TEST(GpsPatch, AValueTheLongitudeSharesWithTheLatitudeIsNotWrittenOver) {
    // The longitude's entry made to point at the latitude's value: writing both over it would give one
    // the other's value.
    QByteArray bytes = ovtest::readFile(ovtest::testFixture("cameras/Kodak_CX7530.jpg"));
    const TMemoryByteSource source(bytes);
    TExifPlace place;
    ASSERT_EQ(FindExifPlace(source, place), TExifFind::Found);
    bool big = false;
    ASSERT_TRUE(TTiffReader::ForSource(source, place.Base, place.Size, big));
    const TTiffReader r(source, place.Base, place.Size, big);
    TTiffWalk walk(r);
    ASSERT_TRUE(walk.Run(r.U32(4), false));
    const auto gps = std::find_if(walk.Dirs.begin(), walk.Dirs.end(),
                                  [](const TTiffDirectory& d) { return d.Kind == TTiffDirKind::Gps; });
    ASSERT_NE(gps, walk.Dirs.end());
    const TTiffEntry* lat = TTiffWalk::Find(*gps, 2);
    const TTiffEntry* lon = TTiffWalk::Find(*gps, 4);
    ASSERT_TRUE(lat && lon);
    bytes.replace(qsizetype(place.Base + lon->At + 8), 4, bytes.mid(qsizetype(place.Base + lat->At + 8), 4));
    const QByteArray shared = bytes;
    ASSERT_EQ(WriteGpsPosition(bytes, true, 12.25, 34.5), TExifAddRefusal::None);
    EXPECT_GT(bytes.size(), shared.size());
    EXPECT_NEAR(ReadBack(bytes).Lat, 12.25, 1e-9);
    EXPECT_NEAR(ReadBack(bytes).Lon, 34.5, 1e-9);
}
