// Where each kind of file keeps its EXIF, as every writer of it finds the block: the one a JPEG's readers
// take, a PNG's eXIf wherever it stands, a WebP's EXIF chunk, a TIFF itself; and where a block of its own
// would go in a file without one.
#include "platform/metadata/ExifPlace.h"
#include "platform/MetadataTestUtil.h"
#include "platform/metadata/ByteSource.h"
#include "support/TestSupport.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// Reads a whole fixture into memory, so the table can both hand its bytes to the finder and
// compute expected offsets from the same bytes.
QByteArray Fixture(const char* name) {
    return ovtest::readFile(ovtest::testFixture(name));
}

// A JPEG of the given segments, then the end of the image.
QByteArray Jpeg(const QByteArray& segments) {
    // The explicit length 2 counts just the marker bytes. Since the start marker takes two bytes,
    // the first segment begins at offset 2.
    return QByteArray("\xFF\xD8", 2) + segments + QByteArray("\xFF\xD9", 2);
}

// The smallest big-endian TIFF block: an 8-byte header pointing at offset 8, then a directory with
// zero entries and no successor. The length is given because the bytes contain NULs, at which a
// plain C string would end.
const QByteArray Tiff("MM\0\x2A\0\0\0\x08\0\0\0\0\0\0", 14);
// With its marker and length field this segment takes 4 + 14 = 18 bytes, so whatever follows it in
// a JPEG starts at 2 + 18 = 20.
const QByteArray Jfif = mdtest::Segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));

// Builds length, type, data and checksum in PNG order. The checksum stays four zero bytes and is
// not computed, so a chunk made here serves only where the checksum is not verified.
QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray length(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    return length + QByteArray(type, 4) + data + QByteArray(4, '\0');
}

// The offset in bytes of the first match of what; -1 where it is not there.
qint64 Where(const QByteArray& bytes, const QByteArray& what) {
    return qint64(bytes.indexOf(what));
}
} // namespace

TEST(ExifPlace, EachKindNamesTheBlockItsReadersTakeAndWhereANewOneGoes) {
    // The TIFF block starts 10 bytes into the segment: 4 for marker and length, 6 for the head. A
    // segment at 20 therefore has its base at 30.
    const QByteArray standard = mdtest::Segment(0xE1, QByteArray("Exif\0\0", 6) + Tiff);
    const QByteArray lower = mdtest::Segment(0xE1, QByteArray("exif\0\0", 6) + Tiff);
    const QByteArray index = mdtest::Segment(0xE2, QByteArray("MPF\0", 4) + Tiff);
    // The variant comes first, yet the standard head must win. The variant segment is 4 + 6 + 14 =
    // 24 bytes, which puts the expected holder at 44 and the base at 54.
    const QByteArray variantFirst = Jpeg(Jfif + lower + standard);
    const QByteArray lateExif = Fixture("hostile/save-dates-three/late-exif.png");
    const QByteArray earlyExif = Fixture("no-date/exif.png");
    // Splices a second eXIf in front of IEND. A chunk starts with its length, 4 bytes before its
    // type, hence the - 4. The insertion lies behind the original eXIf, so offsets taken from
    // lateExif still hold for this file.
    const QByteArray twoExif = lateExif.left(Where(lateExif, "IEND") - 4) + PngChunk("eXIf", Tiff) +
                               lateExif.mid(Where(lateExif, "IEND") - 4);
    const QByteArray png = Fixture("formats/PNG.png");
    const QByteArray webp = Fixture("no-date/xmp.webp");
    const QByteArray headless = Fixture("wild/nikon-p7000-xmp.webp");
    const QByteArray tiff = Fixture("formats/ExifTool.tif");
    const QByteArray headed = Fixture("dates/webp-exif-head.webp");
    const QByteArray damaged = Fixture("hostile/save-dates-two/png_raw_profile_damaged.png");
    const struct {
        const char* What;
        QByteArray Bytes;
        TExifFind Find;
        TExifHolder In;
        qint64 HolderAt; // where its segment or chunk starts; for None where a new one goes
        qint64 Base;     // the TIFF block
        // The defaults of these last three fields fit a single block with nothing unusual, so a
        // row spells them out only where it differs or needs to reach a later one.
        bool Standard = true;
        // EXIF blocks found besides the chosen one.
        int Further = 0;
        // True where the chosen EXIF segment stands behind the MPF segment.
        bool AfterIndex = false;
    } cases[] = {
        {"JPEG after its JFIF head", Jpeg(Jfif + standard), TExifFind::Found, TExifHolder::JpegSegment, 20,
         30},
        {"JPEG without EXIF: after its JFIF head", Jpeg(Jfif + index), TExifFind::None, TExifHolder::None, 20,
         0},
        {"JPEG whose first EXIF head is a variant", variantFirst, TExifFind::Found, TExifHolder::JpegSegment,
         20 + lower.size(), 30 + lower.size(), true, 1},
        {"JPEG with a variant head only", Jpeg(Jfif + lower), TExifFind::Found, TExifHolder::JpegSegment, 20,
         30, false},
        {"JPEG whose EXIF follows its picture index", Jpeg(index + standard), TExifFind::Found,
         TExifHolder::JpegSegment, 2 + index.size(), 12 + index.size(), true, 0, true},
        {"JPEG cut short before any EXIF", Jpeg(Jfif).left(10), TExifFind::Unreadable, TExifHolder::None, 0,
         0},
        {"PNG with eXIf before IDAT", earlyExif, TExifFind::Found, TExifHolder::PngChunk,
         Where(earlyExif, "eXIf") - 4, Where(earlyExif, "eXIf") + 4},
        {"PNG with eXIf after IDAT", lateExif, TExifFind::Found, TExifHolder::PngChunk,
         Where(lateExif, "eXIf") - 4, Where(lateExif, "eXIf") + 4},
        {"PNG with a second eXIf", twoExif, TExifFind::Found, TExifHolder::PngChunk,
         Where(lateExif, "eXIf") - 4, Where(lateExif, "eXIf") + 4, true, 1},
        {"PNG whose EXIF is a text profile", Fixture("hostile/save-dates-three/exif-text-profile.png"),
         TExifFind::Found, TExifHolder::PngText, 33, 0},
        {"PNG whose text profile is damaged: before IDAT", damaged, TExifFind::None, TExifHolder::None,
         Where(damaged, "IDAT") - 4, 0},
        {"PNG without EXIF: before IDAT", png, TExifFind::None, TExifHolder::None, Where(png, "IDAT") - 4, 0},
        {"PNG cut short", png.left(40), TExifFind::Unreadable, TExifHolder::None, 0, 0},
        {"WebP without EXIF: before its XMP", webp, TExifFind::None, TExifHolder::None, Where(webp, "XMP "),
         0},
        {"WebP whose EXIF chunk has no head", headless, TExifFind::Found, TExifHolder::WebpChunk,
         Where(headless, "EXIF"), Where(headless, "EXIF") + 8},
        {"WebP with the head", headed, TExifFind::Found, TExifHolder::WebpChunk, Where(headed, "EXIF"),
         Where(headed, "EXIF") + 14},
        {"TIFF", tiff, TExifFind::Found, TExifHolder::Tiff, 0, 0},
        {"RW2", Fixture("formats/Panasonic.rw2"), TExifFind::Found, TExifHolder::Tiff, 0, 0},
        {"RAF", Fixture("formats/FujiFilm.raf"), TExifFind::Kind, TExifHolder::None, 0, 0},
        {"HEIC", Fixture("wild/phone-exif-at-end.heic"), TExifFind::Kind, TExifHolder::None, 0, 0},
        {"GIF", Fixture("formats/GIF.gif"), TExifFind::Kind, TExifHolder::None, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Stops the whole test on an empty fixture, before its row could be judged on no bytes at
        // all.
        ASSERT_FALSE(c.Bytes.isEmpty());
        const TMemoryByteSource source(c.Bytes);
        TExifPlace place;
        ASSERT_EQ(FindExifPlace(source, place), c.Find);
        EXPECT_EQ(place.In, c.In);
        // Without EXIF only the insertion point means anything, so the table's HolderAt is
        // compared with NewAt here.
        if (c.Find == TExifFind::None) {
            EXPECT_EQ(place.NewAt, quint64(c.HolderAt));
            continue;
        }
        // Unreadable and Kind rows end here; the zeros in their offset columns are placeholders
        // and are never compared.
        if (c.Find != TExifFind::Found) continue;
        EXPECT_EQ(place.HolderAt, quint64(c.HolderAt));
        EXPECT_EQ(place.Base, quint64(c.Base));
        EXPECT_EQ(place.StandardHead, c.Standard);
        EXPECT_EQ(place.Further, c.Further);
        EXPECT_EQ(place.AfterPictureIndex, c.AfterIndex);
        EXPECT_TRUE(source.Holds(place.Base, place.Size));
        // A TIFF file is its own block, so it spans the file from offset 0.
        if (c.In == TExifHolder::Tiff) {
            EXPECT_EQ(place.Size, quint64(c.Bytes.size()));
        }
        // The block is a TIFF block, its header where the readers look.
        if (c.In != TExifHolder::Tiff && c.In != TExifHolder::PngText) {
            // A text profile is left out because its row expects base 0, which is no position of a
            // TIFF header in the PNG.
            const QByteArray order = c.Bytes.mid(qsizetype(place.Base), 2);
            EXPECT_TRUE(order == "MM" || order == "II");
        }
    }
}

// Only bytes reach FileFormat, so no file name can influence the answer. A CR2 counts as plain
// TIFF, while an RW2 keeps its own name here although the test above expects its EXIF in a TIFF
// holder.
TEST(ExifPlace, AFileIsTheKindItsContentSaysWhateverItsName) {
    const struct {
        const char* File;
        const char* Format;
    } cases[] = {
        {"cameras/Canon_40D.jpg", "JPEG"},
        {"formats/PNG.png", "PNG"},
        {"no-date/simple.webp", "WEBP"},
        {"formats/ExifTool.tif", "TIFF"},
        {"formats/CanonRaw.cr2", "TIFF"},
        {"formats/Panasonic.rw2", "RW2"},
        {"formats/FujiFilm.raf", "RAF"},
        {"formats/Minolta.mrw", "MRW"},
        {"formats/CanonRaw.crw", "CRW"},
        {"formats/CanonRaw.cr3", "CR3"},
        {"wild/phone-exif-at-end.heic", "HEIC"},
        {"wild/photo.avif", "AVIF"},
        {"formats/GIF.gif", ""},
        {"wild/photoshop-xmp.psd", ""},
        {"wild/relax.jp2", ""},
        {"formats/QuickTime.mov", ""},
    };
    // A mismatch does not end the loop, and the streamed file name tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(FileFormat(TMemoryByteSource(Fixture(c.File))), QString::fromLatin1(c.Format)) << c.File;
    // A TIFF header whose magic names no kind the readers know.
    EXPECT_EQ(FileFormat(TMemoryByteSource(QByteArray("MM\0\x2B\0\0\0\x08", 8))), QString());
}
