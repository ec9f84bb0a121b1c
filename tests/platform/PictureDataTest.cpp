#include "platform/metadata/PictureData.h"
#include "MetadataTestUtil.h"
#include "platform/metadata/TiffDirectories.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {
QByteArray Fixture(const QString& name) {
    return ovtest::readFile(ovtest::testFixture(name));
}

QByteArray Changed(QByteArray bytes, qsizetype at) {
    bytes[at] = char(bytes[at] ^ 0x5A);
    return bytes;
}

QByteArray QtPng() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// A copy keeps its picture when every byte of it is the source's: what the metadata around it does is free.
TEST(PictureData, ACopyKeepsItsPictureOnlyWithEveryByteOfIt) {
    const QByteArray jpeg = Fixture("cameras/Canon_40D.jpg");
    const qsizetype exif = jpeg.indexOf("Exif");
    const qsizetype scan = jpeg.lastIndexOf("\xFF\xDA");
    const qsizetype table = jpeg.lastIndexOf("\xFF\xDB", scan);
    const QByteArray dng = Fixture("formats/DNG.dng");
    const QByteArray png = QtPng();
    const qsizetype idat = png.indexOf("IDAT");
    const QByteArray gif = Fixture("formats/GIF.gif");
    const struct {
        const char* What;
        QByteArray Source, Copy;
        bool Kept;
    } cases[] = {
        {"a JPEG as it is", jpeg, jpeg, true},
        {"a JPEG with other EXIF", jpeg, Changed(jpeg, exif + 40), true},
        {"a JPEG with a new segment before its tables", jpeg,
         jpeg.left(2) + QByteArray("\xFF\xE9\x00\x04\x01\x02", 6) + jpeg.mid(2), true},
        {"a JPEG without the stray bytes among its metadata", jpeg.left(2) + "\x12\x34\x56" + jpeg.mid(2),
         jpeg, true},
        {"a JPEG with a changed table", jpeg, Changed(jpeg, table + 10), false},
        {"a JPEG with a changed byte of image data", jpeg, Changed(jpeg, jpeg.size() - 100), false},
        {"a JPEG cut short", jpeg, jpeg.left(jpeg.size() - 2), false},
        {"a JPEG whose table runs into its image data", Changed(jpeg, table + 2), jpeg, false},
        {"a DNG as it is", dng, dng, true},
        {"a DNG with a longer tail", dng, dng + QByteArray(64, '\0'), true},
        {"a DNG with a changed tile", dng, Changed(dng, 12494 + 5), false},
        {"a DNG with a changed preview", dng, Changed(dng, 12780 + 1), false},
        {"a DNG rewritten from nothing", dng, dng.left(96), false},
        {"a DNG whose strip claims one byte", Fixture("hostile/save-picture/02072_DNG_t_strip_huge.dng"),
         Fixture("hostile/save-picture/02072_DNG_t_strip_huge.dng"), false},
        {"a TIFF with a directory past its end",
         Fixture("hostile/save-picture/01121_ExifTool_t_entries_huge.tif"),
         Fixture("hostile/save-picture/01121_ExifTool_t_entries_huge.tif"), false},
        {"a PNG as it is", png, png, true},
        {"a PNG with a changed byte of image data", png, Changed(png, idat + 6), false},
        {"a PNG without its header", png.left(8) + png.mid(33), png.left(8) + png.mid(33), false},
        {"a GIF as it is", gif, gif, true},
        {"a GIF that lost most of itself", gif, gif.left(gif.size() / 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(KeepsPictureData(c.Source, c.Copy), c.Kept);
    }
}

namespace {
// A TIFF of one directory whose strip tables (LONG) claim count strips of two bytes each, gap bytes apart.
// claimed, where not 0, is the count the tables' entries state.
QByteArray StripsTiff(quint32 count, quint32 gap, quint32 claimed = 0) {
    mdtest::TTiffWriter w(false);
    const quint32 offsets = 40, lengths = offsets + 4 * count, data = lengths + 4 * count;
    w.Bytes += "II";
    w.U16(42);
    w.U32(8);
    w.U16(2);
    w.Entry(0x0111, 4, claimed ? claimed : count, offsets);
    w.Entry(0x0117, 4, claimed ? claimed : count, lengths);
    w.U32(0);
    w.Bytes += QByteArray(2, '\0');
    for (quint32 i = 0; i < count; ++i)
        w.U32(data + i * (2 + gap));
    for (quint32 i = 0; i < count; ++i)
        w.U32(2);
    for (quint32 i = 0; i < count; ++i)
        w.Bytes += QByteArray(2, char('a' + i % 26)) + QByteArray(int(gap), '\0');
    return w.Bytes;
}
} // namespace

// A strip table is outside input: what it claims costs no more than the file, and strips one after the other
// are kept as one range. A table of more separate strips than any picture needs is not gone through; its
// copy does not count as keeping the picture.
TEST(PictureData, StripTablesCostNoMoreThanTheFileHoldingThem) {
    const struct {
        const char* What;
        QByteArray Tiff;
        bool Known;
        std::size_t Ranges;
    } cases[] = {
        {"300,000 strips one after the other", StripsTiff(300000, 0), true, 1},
        {"10,000 strips apart", StripsTiff(10000, 1), true, 10000},
        {"300,000 strips apart", StripsTiff(300000, 1), false, TTiffWalk::MaxDataBlocks},
        {"tables claiming more strips than the file holds", StripsTiff(1000, 0, 0x40000000), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const auto* p = reinterpret_cast<const unsigned char*>(c.Tiff.constData());
        const TTiffReader r(p, quint64(c.Tiff.size()), false);
        TTiffWalk walk(r);
        ASSERT_TRUE(walk.Run(8, true));
        std::vector<TByteRange> blocks;
        EXPECT_EQ(walk.DataBlocks(walk.Dirs.front(), 0x0111, 0x0117, blocks), c.Known);
        EXPECT_EQ(blocks.size(), c.Ranges);
        EXPECT_EQ(KeepsPictureData(c.Tiff, c.Tiff), c.Known);
    }
    // The copy's strips may stand apart where the source's follow each other: the same picture.
    const QByteArray together = StripsTiff(1000, 0), apart = StripsTiff(1000, 1);
    EXPECT_TRUE(KeepsPictureData(together, apart));
    EXPECT_FALSE(KeepsPictureData(together, StripsTiff(999, 1)));
    QByteArray changed = apart;
    changed[changed.size() - 2] = 'z';
    EXPECT_FALSE(KeepsPictureData(together, changed));
}
