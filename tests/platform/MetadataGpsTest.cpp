// GPS positions as signed degrees: written as reference + degrees/minutes/seconds, read back in both
// spellings.
#include "platform/MetadataTestUtil.h"
#include "platform/metadata/QlioHelper.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MetadataGps, DmsSplitAndJoin) {
    // The fraction of a degree times 60 gives minutes, and what is left times 60 gives seconds.
    // For 179.999, 0.999*60 = 59.94 gives 59 minutes, and 0.94*60 gives 56.4 seconds.
    struct {
        double value, d, m, s;
    } cases[] = {{33.5, 33, 30, 0}, {0, 0, 0, 0}, {179.999, 179, 59, 56.4}, {0.371300, 0, 22, 16.68}};
    for (const auto& c : cases) {
        // Starting at -1 makes an output that was left unset fail, even in the case where all
        // three should be 0.
        double d = -1, m = -1, s = -1;
        TQlioHelper::DegreesToDms(c.value, d, m, s);
        EXPECT_EQ(d, c.d) << c.value;
        EXPECT_EQ(m, c.m) << c.value;
        EXPECT_NEAR(s, c.s, 1e-6) << c.value;
        EXPECT_GE(s, 0.0);
        EXPECT_NEAR(TQlioHelper::DmsToDegrees(d, m, s), c.value, 1e-12);
    }
    // Binary fractions may split as 5' 59.99..." instead of 6' 0"; the angle is still the same.
    double d = 0, m = 0, s = 0;
    TQlioHelper::DegreesToDms(10.1, d, m, s);
    EXPECT_NEAR(TQlioHelper::DmsToDegrees(d, m, s), 10.1, 1e-12);
    // Whichever way the split falls, seconds must not reach 60, so 5' 60" is not an accepted form.
    EXPECT_LT(s, 60.0);
}

TEST(MetadataGps, WriteAndReadPositions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The sign picks the reference: negative latitude is S, negative longitude is W. The two real
    // positions use opposite signs, so swapped axes or a lost sign would show. Empty strings mark
    // the zero case.
    struct {
        double lat, lon;
        const char* latRef; // as stored
        const char* lonRef;
        const char* exiftoolLat; // numeric, signed
        const char* exiftoolLon;
    } cases[] = {
        {-33.5, 151.25, "S", "E", "-33.5", "151.25"},
        {48.858222, -2.294500, "N", "W", "48.858222", "-2.2945"},
        {0.0, 0.0, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lat);
        const QString file = mdtest::PlainJpeg(dir.path());
        {
            // The writing object ends with this block, so the checks below read what reached the
            // file rather than what was set in memory.
            TQlioHelper md;
            ASSERT_TRUE(md.LoadFromFile(file));
            ASSERT_TRUE(md.SetDoubleProp(qpGpsLatitude, c.lat));
            ASSERT_TRUE(md.SetDoubleProp(qpGpsLongitude, c.lon));
            ASSERT_TRUE(md.SaveToFile(file));
        }
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        EXPECT_EQ(md.GetMapTagString("Exif.GPSInfo.GPSLatitudeRef").isEmpty(), QString(c.latRef).isEmpty());
        if (*c.latRef) {
            EXPECT_NEAR(md.GetDoubleProp(qpGpsLatitude), c.lat, 1e-9);
            EXPECT_NEAR(md.GetDoubleProp(qpGpsLongitude), c.lon, 1e-9);
            // Exiftool serves as a second, independent reader. The # suffix asks it for the plain
            // signed number instead of formatted degrees.
            EXPECT_NEAR(mdtest::Exiftool(file, "Composite:GPSLatitude#").toDouble(),
                        QString(c.exiftoolLat).toDouble(), 1e-6);
            EXPECT_NEAR(mdtest::Exiftool(file, "Composite:GPSLongitude#").toDouble(),
                        QString(c.exiftoolLon).toDouble(), 1e-6);
        } else {
            // Zero is written with an empty reference, which reads as "no position".
            EXPECT_EQ(md.GetDoubleProp(qpGpsLatitude), QlioNoGpsPosition);
            EXPECT_EQ(md.GetDoubleProp(qpGpsLongitude), QlioNoGpsPosition);
            // The three zeros are stored all the same, so it is the empty reference, not absent
            // coordinates, that makes the position read as none.
            EXPECT_EQ(md.TagListValuesDouble("Exif.GPSInfo.GPSLatitude", 3), QList<double>({0, 0, 0}));
        }
        EXPECT_EQ(md.TagCountValues("Exif.GPSInfo.GPSLatitude"), 3);
    }
}

TEST(MetadataGps, ReadsACameraPositionAndBothReferenceSpellings) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A real camera file at 0° 22' 16.68" S.
    const QString kodak = ovtest::testFixture("cameras/Kodak_CX7530.jpg");
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(kodak));
        // The position works out as 22/60 + 16.68/3600 = 0.3713 degrees, negative because it lies
        // south.
        EXPECT_NEAR(md.GetDoubleProp(qpGpsLatitude),
                    mdtest::Exiftool(kodak, "Composite:GPSLatitude#").toDouble(), 1e-6);
        EXPECT_LT(md.GetDoubleProp(qpGpsLatitude), 0);
    }
    const QString file = mdtest::PlainJpeg(dir.path());
    struct {
        const char* latRef;
        const char* lonRef;
        double latSign, lonSign;
    } cases[] = {{"North", "East", 1, 1}, {"N", "E", 1, 1}, {"S", "W", -1, -1}, {"South", "West", -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latRef);
        TQlioHelper md;
        // Nothing is saved in this loop, so each case starts again from the same file without the
        // tags of the one before.
        ASSERT_TRUE(md.LoadFromFile(file));
        // The stored parts are positive and the sign comes from the reference alone. 12° 30' is
        // 12.5, and 45° 15' 36" is 45 + 0.25 + 0.01 = 45.26.
        ASSERT_TRUE(md.SetTagListDouble("Exif.GPSInfo.GPSLatitude", {12, 30, 0}));
        ASSERT_TRUE(md.SetTagListDouble("Exif.GPSInfo.GPSLongitude", {45, 15, 36}));
        ASSERT_TRUE(md.SetTagString("Exif.GPSInfo.GPSLatitudeRef", c.latRef));
        ASSERT_TRUE(md.SetTagString("Exif.GPSInfo.GPSLongitudeRef", c.lonRef));
        EXPECT_DOUBLE_EQ(md.GetDoubleProp(qpGpsLatitude), c.latSign * 12.5);
        EXPECT_DOUBLE_EQ(md.GetDoubleProp(qpGpsLongitude), c.lonSign * 45.26);
    }
}

TEST(MetadataGps, MissingReferenceAndRemoval) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = mdtest::PlainJpeg(dir.path());
    {
        // Coordinates without a latitude reference.
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        ASSERT_TRUE(md.SetDoubleProp(qpGpsLatitude, 51.025));
        ASSERT_TRUE(md.SetDoubleProp(qpGpsLongitude, 7.5));
        ASSERT_TRUE(md.RemoveTag("Exif.GPSInfo.GPSLatitudeRef"));
        // Each axis depends on its own reference: latitude now reads as no position, while
        // longitude still gives its value.
        EXPECT_EQ(md.GetDoubleProp(qpGpsLatitude), QlioNoGpsPosition);
        EXPECT_DOUBLE_EQ(md.GetDoubleProp(qpGpsLongitude), 7.5);
        ASSERT_TRUE(md.SaveToFile(file));
    }
    // Makes sure the latitude really is in the saved file. Without this, the check that it is gone
    // after the removal would prove nothing.
    ASSERT_FALSE(mdtest::Exiftool(file, "GPS:GPSLatitude").isEmpty());
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        EXPECT_TRUE(md.RemoveGps());
        ASSERT_TRUE(md.SaveToFile(file));
    }
    // The coordinates went too, although one reference was missing.
    EXPECT_TRUE(mdtest::Exiftool(file, "GPS:GPSLatitude").isEmpty());
    EXPECT_TRUE(mdtest::Exiftool(file, "GPS:GPSLongitude").isEmpty());
    // The longitude still had its reference, so that tag has to be removed along with the
    // coordinates.
    EXPECT_TRUE(mdtest::Exiftool(file, "GPS:GPSLongitudeRef").isEmpty());
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    EXPECT_EQ(md.GetDoubleProp(qpGpsLongitude), QlioNoGpsPosition);
    // A value that is not a number has no degrees to split and is refused.
    EXPECT_FALSE(md.SetDoubleProp(qpGpsLatitude, std::nan("")));
}
