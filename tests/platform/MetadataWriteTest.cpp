// Writing metadata into copies of real files; exiftool confirms what was written.
#include "platform/MetadataTestUtil.h"
#include "platform/metadata/QlioHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Changes metadata through TQlioHelper, saves it and reads it back with the helper and with
// exiftool, so that an error made alike in writing and reading would still show. The fixture class
// gives its tests a temporary folder, and Copy puts pictures there so that the shared originals
// stay as they are. The setters work on the loaded data; a save has to follow before a file
// changes. Where a save must be refused, the bytes or the hash of the file are compared with those
// from before. In many tests an inner block ends the life of the writing helper before the file is
// examined.
class MetadataWrite : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Copy(const QString& fixture, const QString& name = QString()) {
        return ovtest::copyInto(ovtest::testFixture(fixture), FDir.path(), name);
    }
    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // folder, which is deleted with its content afterwards.
    QTemporaryDir FDir;
};

} // namespace

TEST_F(MetadataWrite, DateIsWrittenToBothKeysAndReadByExiftool) {
    const QString file = Copy("cameras/Canon_40D.jpg");
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        // One property stands for two keys here. exiftool calls Exif.Image.DateTime ModifyDate, so
        // the two reads after the save check both of them.
        ASSERT_TRUE(md.SetStringProp(qpDateTime, "2014:02:03 04:05:06"));
        ASSERT_TRUE(md.SaveToFile(file));
    }
    EXPECT_EQ(mdtest::Exiftool(file, "DateTimeOriginal"), "2014:02:03 04:05:06");
    EXPECT_EQ(mdtest::Exiftool(file, "ModifyDate"), "2014:02:03 04:05:06");
    // Untouched: the digitised date, the other tags, the picture.
    EXPECT_EQ(mdtest::Exiftool(file, "CreateDate"), "2008:05:30 15:56:01");
    EXPECT_EQ(mdtest::Exiftool(file, "Software"), "GIMP 2.4.5");
    QImage before(ovtest::testFixture("cameras/Canon_40D.jpg")), after(file);
    ASSERT_FALSE(after.isNull());
    // The decoded pictures are compared rather than the files, whose bytes have to differ after
    // the new date.
    EXPECT_EQ(before, after);

    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    EXPECT_EQ(md.GetMapTagString("Exif.Photo.DateTimeOriginal"), "2014:02:03 04:05:06");
}

TEST(MetadataSetBoth, SucceedsOnlyWhenEveryKeyWasSetAndTriesEveryKey) {
    const struct {
        const char* failing; // the key whose write fails, or none
        bool expected;
    } cases[] = {{"", true}, {"Exif.Image.DateTime", false}, {"Exif.Photo.DateTimeOriginal", false}};
    for (const auto& c : cases) {
        QStringList tried;
        EXPECT_EQ(TQlioHelper::SetBoth({"Exif.Image.DateTime", "Exif.Photo.DateTimeOriginal"},
                                       [&](const QString& key) {
                                           // The key is noted before the answer is given. If
                                           // SetBoth stopped at the first failure, a failing
                                           // Exif.Image.DateTime would leave one entry in the list
                                           // instead of two.
                                           tried << key;
                                           return key != QLatin1String(c.failing);
                                       }),
                  c.expected)
            << c.failing;
        EXPECT_EQ(tried.size(), 2) << c.failing;
    }
}

TEST_F(MetadataWrite, DatePropertyFallsBackToTheOriginalDate) {
    const QString file = Copy("cameras/Nikon_D70.jpg");
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        // The date property prefers the modification date, so this tag has to go before the
        // original date can be seen through it.
        ASSERT_TRUE(md.RemoveTag("Exif.Image.DateTime"));
        ASSERT_TRUE(md.SaveToFile(file));
    }
    // The group name limits the question to the main directory. If the tag were still there, the
    // read below would not test the fallback.
    ASSERT_TRUE(mdtest::Exiftool(file, "IFD0:ModifyDate").isEmpty());
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    EXPECT_EQ(md.GetStringProp(qpDateTime), "2008:03:15 09:52:01");
}

TEST_F(MetadataWrite, EveryWritablePropertyRoundTrips) {
    // A file without any metadata, so every value is created here rather than found.
    const QString file = mdtest::PlainJpeg(FDir.path());
    ASSERT_FALSE(file.isEmpty());
    // Each row joins a property id, the value to write and the name under which exiftool must find
    // that value.
    struct TText {
        int id;
        QString value;
        const char* exiftoolTag;
    } texts[] = {
        {qpLensModel, "EF 50mm f/1.8", "LensModel"},
        {qpArtist, QString::fromUtf8("Zoë Ångström"), "Artist"},
        {qpCopyright, "(c) 2014 someone", "Copyright"},
        {qpDescription, "A day out", "ImageDescription"},
        {qpMake, "Maker", "Make"},
        {qpModel, "Model X", "Model"},
        {qpDateTime, "2013:12:07 10:11:12", "DateTimeOriginal"},
    };
    struct TInt {
        int id;
        int value;
        const char* exiftoolTag; // numeric
    } ints[] = {
        {qpRating, 4, "IFD0:Rating#"},
        {qpRatingPercent, 75, "RatingPercent#"},
        {qpIsoSpeed, 800, "ExifIFD:ISO#"},
        {qpExposureProgram, 3, "ExifIFD:ExposureProgram#"},
        {qpFlash, 16, "ExifIFD:Flash#"},
        {qpExposureMode, 1, "ExposureMode#"},
        {qpSceneType, 1, "SceneType#"},
        {qpWhiteBalance, 1, "WhiteBalance#"},
        {qpLightSource, 4, "ExifIFD:LightSource#"},
        {qpOrientation, 6, "Orientation#"},
    };
    struct TDouble {
        int id;
        double value;
        const char* exiftoolTag; // numeric
    } doubles[] = {
        {qpFocalLength, 35.5, "FocalLength#"},
        {qpExposureTime, 1.0 / 160, "ExifIFD:ExposureTime#"},
        {qpFNumber, 5.6, "ExifIFD:FNumber#"},
        {qpExposureBias, -0.7, "ExifIFD:ExposureCompensation#"},
        {qpFocalLength35, 50, "FocalLengthIn35mmFormat#"},
    };
    {
        // All values go into a single save, so a write that disturbed another property would show
        // when everything is read back.
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        for (const auto& t : texts)
            EXPECT_TRUE(md.SetStringProp(t.id, t.value)) << t.id;
        for (const auto& t : ints)
            EXPECT_TRUE(md.SetIntProp(t.id, t.value)) << t.id;
        for (const auto& t : doubles)
            EXPECT_TRUE(md.SetDoubleProp(t.id, t.value)) << t.id;
        // qpLibProp5 accepts a value and returns true, while qpLibProp0 below is refused.
        EXPECT_TRUE(md.SetStringProp(qpLibProp5, "ignored"));
        // Wrong type, reserved and unknown ids are refused.
        EXPECT_FALSE(md.SetIntProp(qpMake, 1));
        EXPECT_FALSE(md.SetStringProp(qpOrientation, "1"));
        EXPECT_FALSE(md.SetStringProp(qpLibProp0, "x"));
        EXPECT_FALSE(md.SetIntProp(6, 1));
        EXPECT_FALSE(md.SetDoubleProp(27, 1));
        ASSERT_TRUE(md.SaveToFile(file));
    }
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    for (const auto& t : texts) {
        EXPECT_EQ(md.GetStringProp(t.id), t.value) << t.id;
        EXPECT_EQ(mdtest::Exiftool(file, t.exiftoolTag), t.value) << t.exiftoolTag;
    }
    for (const auto& t : ints) {
        EXPECT_EQ(md.GetIntProp(t.id), t.value) << t.id;
        EXPECT_EQ(mdtest::Exiftool(file, t.exiftoolTag).toInt(), t.value) << t.exiftoolTag;
    }
    for (const auto& t : doubles) {
        // EXIF stores values such as 5.6 and -0.7 as fractions, so they are compared with a
        // tolerance. The limit for exiftool is wider because its number has passed through printed
        // digits.
        EXPECT_NEAR(md.GetDoubleProp(t.id), t.value, 1e-9) << t.id;
        EXPECT_NEAR(mdtest::Exiftool(file, t.exiftoolTag).toDouble(), t.value, 1e-6) << t.exiftoolTag;
    }
    // The double writes reach both groups.
    EXPECT_EQ(md.GetMapTagString("Exif.Image.DateTime"), "2013:12:07 10:11:12");
    // Above, exiftool read ISO and the F-number from the ExifIFD group; these reads by key look
    // for the same values in Exif.Image.
    EXPECT_EQ(md.GetMapTagInt("Exif.Image.ISOSpeedRatings"), 800);
    EXPECT_EQ(md.GetMapTagString("Exif.Photo.ExposureTime"), "1/160 s");
    EXPECT_NEAR(md.GetMapTagDouble("Exif.Image.FNumber"), 5.6, 1e-9);
}

TEST_F(MetadataWrite, ReadFallbacks) {
    const QString file = mdtest::PlainJpeg(FDir.path());
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        // "charset=Ascii" is how Exiv2 marks the character set of a user comment, and it must not
        // appear in the description. No image description is written, so the property has to fall
        // back on this comment.
        ASSERT_TRUE(md.SetTagString("Exif.Photo.UserComment", "charset=Ascii Written by hand"));
        ASSERT_TRUE(md.SetTagDouble("Exif.Photo.MaxApertureValue", 3.0)); // APEX 3 = f/2.83
        // Setting the property would fill the Exif.Image key too. With the Photo key alone, a
        // reader that looked only in Exif.Image would find nothing.
        ASSERT_TRUE(md.SetTagInt("Exif.Photo.ISOSpeedRatings", 200));
        ASSERT_TRUE(md.SetTagString("Xmp.xmp.Rating", "-1"));
        ASSERT_TRUE(md.SaveToFile(file));
    }
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    EXPECT_EQ(md.GetStringProp(qpDescription), "Written by hand");
    // An APEX aperture A converts to an F-number as 2^(A/2), so 3 gives 2^1.5, about 2.83. The
    // file has no FNumber of its own, so the value can only come from the maximum aperture.
    EXPECT_NEAR(md.GetDoubleProp(qpFNumber), std::pow(2.0, 1.5), 1e-9);
    EXPECT_EQ(md.GetIntProp(qpIsoSpeed), 200);
    // A rejected picture in XMP (-1) is not a 255-star one.
    EXPECT_EQ(md.GetIntProp(qpRating), 0);
}

TEST_F(MetadataWrite, KeysTheProgramUsesAreValid) {
    const QString file = mdtest::PlainJpeg(FDir.path());
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    EXPECT_TRUE(md.SetTagInt("Exif.Photo.PixelXDimension", 32));
    EXPECT_TRUE(md.SetTagInt("Exif.Photo.PixelYDimension", 24));
    EXPECT_TRUE(md.SetIptcTagString("Iptc.Application2.BylineTitle", "Photographer"));
    EXPECT_TRUE(md.SetIptcTagString("Iptc.Application2.ImageOrientation", "L"));
    // The same text was accepted one line above, so this refusal is about the key: the full Exiv2
    // name with its group is required.
    EXPECT_FALSE(md.SetIptcTagString("IPTC.ImageOrientation", "L"));
    // Text of blanks counts as no value. This and the other refused calls must not spoil the save
    // that follows.
    EXPECT_FALSE(md.SetIptcTagString("Iptc.Application2.BylineTitle", "  "));
    EXPECT_FALSE(md.SetIptcTagString(" ", "x"));
    EXPECT_FALSE(md.SetIptcTagString("Exif.Image.Artist", "x"));
    ASSERT_TRUE(md.SaveToFile(file));
    EXPECT_EQ(mdtest::Exiftool(file, "ExifImageWidth"), "32");
    // exiftool has its own names for the IPTC fields, hence By-lineTitle for BylineTitle.
    EXPECT_EQ(mdtest::Exiftool(file, "By-lineTitle"), "Photographer");
    EXPECT_EQ(mdtest::Exiftool(file, "ImageOrientation#"), "L");
    // Asks the helper that did the saving, so a save must leave its loaded data in place.
    EXPECT_EQ(md.GetIptcTagString("Iptc.Application2.BylineTitle"), "Photographer");
}

TEST_F(MetadataWrite, IptcTextInUtf8IsMarkedAsSuch) {
    const QString file = mdtest::PlainJpeg(FDir.path());
    const QString title = QString::fromUtf8("Fotografin Jürgens");
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        ASSERT_TRUE(md.SetIptcTagString("Iptc.Application2.BylineTitle", title));
        ASSERT_TRUE(md.SaveToFile(file));
    }
    // IPTC text carries no encoding of its own. Unless the file declares UTF-8, exiftool takes the
    // two bytes of "ü" for two characters of another set and the title would not match.
    EXPECT_EQ(mdtest::Exiftool(file, "By-lineTitle"), title);
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    EXPECT_EQ(md.GetIptcTagString("Iptc.Application2.BylineTitle"), title);
}

TEST_F(MetadataWrite, SaveIntoAnotherFileCopiesTheMetadataOnly) {
    const QString source = Copy("cameras/Canon_40D.jpg");
    const QString target = mdtest::PlainJpeg(FDir.path(), "target.jpg");
    // Decoded before the save, as the reference for the check that only metadata was added.
    const QImage targetPixels(target);
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(source));
        ASSERT_TRUE(md.SetStringProp(qpDateTime, "2001:02:03 04:05:06"));
        // The data was loaded from the source but goes into the target, together with the changed
        // date that has not been saved anywhere yet.
        ASSERT_TRUE(md.SaveToFile(target));
        // A save needs an existing picture to put the metadata into. It does not create a file,
        // and none may be left behind by the attempt.
        EXPECT_FALSE(md.SaveToFile(FDir.filePath("does-not-exist.jpg")));
    }
    EXPECT_FALSE(QFile::exists(FDir.filePath("does-not-exist.jpg")));
    EXPECT_EQ(mdtest::Exiftool(target, "Make"), "Canon");
    EXPECT_EQ(mdtest::Exiftool(target, "DateTimeOriginal"), "2001:02:03 04:05:06");
    EXPECT_EQ(QImage(target), targetPixels);
    // The source file itself was not written.
    EXPECT_EQ(mdtest::Exiftool(source, "DateTimeOriginal"), "2008:05:30 15:56:01");
}

TEST_F(MetadataWrite, RemoveTagsAndKeywords) {
    const QString file = Copy("formats/ExifTool.tif");
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        ASSERT_EQ(md.GetIptcKeywords().size(), 3);
        // The three keywords are three entries under one key. A single call has to remove them
        // all, since exiftool must find none afterwards.
        EXPECT_TRUE(md.RemoveTag("Iptc.Application2.Keywords"));
        EXPECT_TRUE(md.RemoveTag("Exif.Image.Model"));
        EXPECT_TRUE(md.RemoveTag("Exif.Image.Model")); // absent now: nothing left to do
        ASSERT_TRUE(md.SaveToFile(file));
    }
    EXPECT_TRUE(mdtest::Exiftool(file, "Keywords").isEmpty());
    EXPECT_TRUE(mdtest::Exiftool(file, "Model").isEmpty());
    // A tag beside the removed ones has to survive.
    EXPECT_EQ(mdtest::Exiftool(file, "Make"), "Canon");
}

TEST_F(MetadataWrite, RefusedWriteLeavesTheFileAsItWas) {
    // Read-only file.
    const QString readOnly = Copy("cameras/Pentax_K10D.jpg");
    const QByteArray hash = mdtest::FileHash(readOnly);
    // The folder stays writable, so on a POSIX system the file could still be replaced by renaming
    // another one over it. The save therefore has to respect the permissions of the file itself.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(readOnly));
        ASSERT_TRUE(md.SetStringProp(qpDateTime, "2020:01:01 00:00:00"));
        EXPECT_FALSE(md.SaveToFile(readOnly));
    }
    EXPECT_EQ(mdtest::FileHash(readOnly), hash);
    // Qt works out the User bits for whoever runs the program. They come on top of the owner and
    // group bits set above and are masked out before the comparison.
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(readOnly) & ~userBits, QFileDevice::ReadOwner | QFileDevice::ReadGroup);

    // The file vanishes between reading and writing: it must not come back.
    const QString vanishing = Copy("cameras/Sony_HDR-HC3.jpg");
    {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(vanishing));
        // Removed after the load, so the helper holds complete metadata but has no file left to
        // put it into. The setter below still works, because it changes only the loaded data.
        ASSERT_TRUE(QFile::remove(vanishing));
        ASSERT_TRUE(md.SetStringProp(qpDateTime, "2020:01:01 00:00:00"));
        EXPECT_FALSE(md.SaveToFile(vanishing));
    }
    EXPECT_FALSE(QFile::exists(vanishing));

    // Formats that are read but cannot take metadata.
    for (const char* fixture : {"formats/GIF.gif", "formats/QuickTime.mov", "formats/RIFF.avi"}) {
        SCOPED_TRACE(fixture);
        const QString file = Copy(fixture);
        const QByteArray before = mdtest::FileHash(file);
        TQlioHelper md;
        // It is left open whether these formats load at all. If one does, an EXIF and an XMP value
        // are set, and the save must fail for both kinds together.
        if (md.LoadFromFile(file)) {
            md.SetStringProp(qpArtist, "x");
            md.SetTagString("Xmp.dc.title", "x");
            EXPECT_FALSE(md.SaveToFile(file));
        }
        EXPECT_EQ(mdtest::FileHash(file), before);
    }
    // One read-only copy and three format copies make 4; the vanished file must not count. Hidden
    // files are listed too, so a temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4)
        << "a temporary file was left";
}

TEST_F(MetadataWrite, FormatWithoutExifRefusesEveryWriteThatChangedExif) {
    // EPS takes XMP but no EXIF: the EXIF values set would silently stay unwritten.
    const QByteArray eps("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%%EndComments\n"
                         "newpath 0 0 moveto 1 1 lineto stroke\nshowpage\n%%EOF\n");
    const QString file = FDir.path() + "/a.eps";
    ASSERT_TRUE(ovtest::writeFile(file, eps));
    const struct {
        const char* what;
        // Returns whether the helper accepted the change. That is true in every case, even where
        // the save is refused afterwards.
        std::function<bool(TQlioHelper&)> change;
        // The expected answer of both SaveToData and SaveToFile.
        bool saved;
    } cases[] = {
        {"EXIF dates", [](TQlioHelper& md) { return md.SetStringProp(qpDateTime, "2020:01:01 00:00:00"); },
         false},
        {"an EXIF tag removed", [](TQlioHelper& md) { return md.RemoveTag("Exif.Image.Artist"); },
         true}, // nothing was there, nothing is lost
        {"an EXIF tag set then removed",
         [](TQlioHelper& md) {
             // No EXIF value is left at the end, yet the setting counts as a change and the save
             // is refused. In the row above the tag was absent from the start, so nothing changed
             // and the save goes through.
             return md.SetTagString("Exif.Image.Artist", "x") && md.RemoveTag("Exif.Image.Artist");
         },
         false},
        {"XMP only", [](TQlioHelper& md) { return md.SetTagString("Xmp.dc.title", "x"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because a successful save changes the file and the next case
        // has to start without metadata.
        ASSERT_TRUE(ovtest::writeFile(file, eps));
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(file));
        ASSERT_TRUE(c.change(md));
        QByteArray result;
        // Works on the bytes passed in and not on the file, so the same change can then be tried
        // with SaveToFile on the same helper.
        EXPECT_EQ(md.SaveToData(eps, result), c.saved);
        // A refused save must hand back no bytes, not even the unchanged input.
        EXPECT_EQ(result.isEmpty(), !c.saved);
        EXPECT_EQ(md.SaveToFile(file), c.saved);
        if (!c.saved) {
            EXPECT_EQ(ovtest::readFile(file), eps);
        }
    }
    // A format that holds EXIF takes the same change.
    const QString jpeg = Copy("cameras/Canon_40D.jpg");
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(jpeg));
    ASSERT_TRUE(md.SetStringProp(qpDateTime, "2020:01:01 00:00:00"));
    EXPECT_TRUE(md.SaveToFile(jpeg));
}

TEST_F(MetadataWrite, SavingKeepsPermissions) {
    const QString file = Copy("cameras/Olympus_C8080WZ.jpg");
    // Others may read but the group may not, a mix that the usual defaults for new files do not
    // give. A save that created a new file without copying the permissions would be noticed.
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(file, perms));
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    ASSERT_TRUE(md.SetIntProp(qpOrientation, 8));
    ASSERT_TRUE(md.SaveToFile(file));
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    EXPECT_EQ(QFile::permissions(file) & ~userBits, perms);
    EXPECT_EQ(mdtest::Exiftool(file, "Orientation#"), "8");
}

TEST_F(MetadataWrite, SavingThroughALinkWritesTheLinkedFile) {
    const QString file = Copy("cameras/Panasonic_DMC-FZ30.jpg");
    const QString link = FDir.filePath("link.jpg");
    ASSERT_TRUE(QFile::link(file, link));
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(link));
    ASSERT_TRUE(md.SetStringProp(qpArtist, "Linked"));
    ASSERT_TRUE(md.SaveToFile(link));
    // A save that replaced the path it was given would turn the link into an ordinary file and
    // leave the picture behind it without the artist. This check and the next one look at both
    // sides.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(mdtest::Exiftool(file, "Artist"), "Linked");
}

TEST_F(MetadataWrite, BrokenFilesWriteOrFailCleanly) {
    const QDir dir(ovtest::testFixture("broken"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const QString file = Copy("broken/" + name);
        const QByteArray before = mdtest::FileHash(file);
        TQlioHelper md;
        // A file that cannot be loaded has nothing to save, so the test goes on to the next one.
        if (!md.LoadFromFile(file)) continue;
        md.SetStringProp(qpDateTime, "2019:09:09 09:09:09");
        // Two outcomes are allowed: the save reports success and exiftool finds the new date, or
        // it reports failure and the file is byte for byte the same. A reported success without
        // the date, or a failure that left changes, fails the test.
        if (md.SaveToFile(file))
            EXPECT_EQ(mdtest::Exiftool(file, "DateTimeOriginal"), "2019:09:09 09:09:09");
        else
            EXPECT_EQ(mdtest::FileHash(file), before);
    }
}
