// The two EXIF dates added to files that hold none: an outside reader finds them in the copy the addition
// describes, every other byte of the source stands in it, and what cannot take them is refused with its
// reason.
#include "platform/metadata/ExifBlockBuilder.h"
#include "platform/MetadataTestUtil.h"
#include "platform/metadata/ByteSource.h"
#include "support/CopyJudge.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QByteArray Date = "2020:01:02 03:04:05";

QByteArray Spliced(const QByteArray& source, const TExifAddition& a) {
    const TMemoryByteSource s(source);
    const TSplicedSource copy(s, a);
    return copy.Bytes(0, copy.Size());
}

// A JPEG with a JFIF head and nothing else of metadata.
QByteArray JfifJpeg(const QString& dir) {
    const QByteArray plain = ovtest::readFile(mdtest::PlainJpeg(dir));
    return plain;
}
} // namespace

TEST(ExifBlockBuilder, EveryKindGetsBothDatesWhereItsReadersLookAndKeepsEveryOtherByte) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray jfif = JfifJpeg(dir.path());
    ASSERT_TRUE(jfif.mid(6, 5) == QByteArray("JFIF\0", 5)) << "the plain JPEG has no JFIF head";
    const struct {
        const char* What;
        QByteArray Bytes;
    } cases[] = {
        {"JPEG with a JFIF head", jfif},
        {"JPEG whose EXIF lacks the dates, with an AFCP trailer",
         ovtest::readFile(ovtest::testFixture("no-date/exif-trailer.jpg"))},
        {"JPEG with a COM segment", ovtest::readFile(ovtest::testFixture("wild/no-date-comment.jpg"))},
        {"PNG", ovtest::readFile(ovtest::testFixture("formats/PNG.png"))},
        {"PNG whose eXIf lacks the dates", ovtest::readFile(ovtest::testFixture("no-date/exif.png"))},
        {"PNG whose eXIf stands after its image data",
         ovtest::readFile(ovtest::testFixture("hostile/save-dates-three/late-exif.png"))},
        {"TIFF whose EXIF directory lacks the original date",
         ovtest::readFile(ovtest::testFixture("no-date/exif.tif"))},
        {"TIFF with an empty IFD0",
         ovtest::readFile(ovtest::testFixture("hostile/save-dates-two/tif_exiftool_ifd0_empty.tif"))},
        {"simple WebP", ovtest::readFile(ovtest::testFixture("no-date/simple.webp"))},
        {"WebP with VP8X and XMP", ovtest::readFile(ovtest::testFixture("no-date/xmp.webp"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_FALSE(c.Bytes.isEmpty());
        TExifAddition a;
        QByteArray why;
        ASSERT_EQ(PlanExifAddition(TMemoryByteSource(c.Bytes), Date, a, &why), TExifAddRefusal::None)
            << why.constData();
        const QByteArray copy = Spliced(c.Bytes, a);
        EXPECT_EQ(ovtest::JudgeAddedBytes(c.Bytes, copy), QStringList());
        const QString file = dir.path() + "/copy", original = dir.path() + "/source";
        ASSERT_TRUE(ovtest::writeFile(file, copy));
        ASSERT_TRUE(ovtest::writeFile(original, c.Bytes));
        EXPECT_EQ(mdtest::Exiftool(file, "ExifIFD:DateTimeOriginal"), "2020:01:02 03:04:05");
        EXPECT_EQ(mdtest::Exiftool(file, "IFD0:ModifyDate"), "2020:01:02 03:04:05");
        // No warning the source does not give (a PNG's text after its image data gives one).
        EXPECT_EQ(mdtest::Exiftool(file, "Warning"), mdtest::Exiftool(original, "Warning"));
        EXPECT_EQ(mdtest::Exiftool(file, "Error"), QString());
    }
}

TEST(ExifBlockBuilder, WhatCannotTakeTheDatesIsRefusedWithItsReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray jfif = JfifJpeg(dir.path());
    // An EXIF segment a few bytes short of 64 KB: the grown block would not fit.
    QByteArray full = QByteArray("Exif\0\0MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 20);
    full += QByteArray(0xFFFF - 2 - full.size() - 10, '\0');
    const QByteArray big = jfif.left(2) + mdtest::Segment(0xE1, full) + jfif.mid(2);
    // A TIFF whose IFD0 pointer leads past its end.
    QByteArray lost = ovtest::readFile(ovtest::testFixture("no-date/exif.tif"));
    lost.replace(4, 4, QByteArray("\x7F\0\0\0", 4));
    // An EXIF directory holding an original date typed UNDEFINED, which no reader here takes for a date.
    QByteArray typed = QByteArray("Exif\0\0MM\0\x2A\0\0\0\x08", 14);
    typed += QByteArray("\0\x01\x87\x69\0\x04\0\0\0\x01\0\0\0\x1A\0\0\0\0", 18);
    typed += QByteArray("\0\x01\x90\x03\0\x07\0\0\0\x04\x31\x39\x39\x39\0\0\0\0", 18);
    const QByteArray present = jfif.left(2) + mdtest::Segment(0xE1, typed) + jfif.mid(2);
    QByteArray cutPng = ovtest::readFile(ovtest::testFixture("formats/PNG.png"));
    cutPng.truncate(40);
    // An AFCP trailer whose foot names a head past the file: its offsets cannot be moved.
    QByteArray trailer = ovtest::readFile(ovtest::testFixture("no-date/exif-trailer.jpg"));
    trailer.replace(trailer.size() - 8, 4, QByteArray("\x7F\0\0\0", 4));
    const struct {
        const char* What;
        QByteArray Bytes;
        TExifAddRefusal Want;
    } cases[] = {
        {"segment near 64 KB", big, TExifAddRefusal::NoRoom},
        {"IFD0 past the end", lost, TExifAddRefusal::Unreadable},
        {"original date of another type", present, TExifAddRefusal::Present},
        {"PNG cut before its image data", cutPng, TExifAddRefusal::Unreadable},
        {"AFCP trailer's head past the file", trailer, TExifAddRefusal::Unreadable},
        {"Photoshop", ovtest::readFile(ovtest::testFixture("wild/photoshop-xmp.psd")), TExifAddRefusal::Kind},
        // An eXIf beside it would hide the EXIF readers take from the text.
        {"PNG whose EXIF is a text profile",
         ovtest::readFile(ovtest::testFixture("hostile/save-dates-three/exif-text-profile.png")),
         TExifAddRefusal::NoRoom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TExifAddition a;
        QByteArray why;
        EXPECT_EQ(PlanExifAddition(TMemoryByteSource(c.Bytes), Date, a, &why), c.Want);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(a.Inserts.empty() && a.Overwrites.empty());
    }
}
