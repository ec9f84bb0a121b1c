/*
 * Checks what is read from an image file without a session: the information record, the upright
 * thumbnail and a JPEG held in memory. Expected sizes come from decoding the same file with QImage
 * or from the known size of a fixture. Junk bytes and missing files must give an empty result, not
 * remains of an earlier one.
 */
#include "common/PolyDib.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

TEST(PolyDib, FileInformationWithAndWithoutMetadata) {
    // One record serves all four loads on purpose: the junk file comes after a good one, so values
    // that were not cleared would show.
    TImgInfo info;
    const QString canon = ovtest::testFixture("cameras/Canon_40D.jpg");
    LoadImageInfo(canon, false, info);
    const QImage full(canon);
    EXPECT_EQ(info.FullWidth, full.width());
    EXPECT_EQ(info.FullHeight, full.height());
    EXPECT_EQ(info.Width, info.FullWidth);
    EXPECT_EQ(info.FormatCode, 4);
    EXPECT_EQ(info.BitsPerPixel, 24);
    EXPECT_GT(info.FileSize, 0);
    EXPECT_GT(info.FileDate, 0);
    EXPECT_EQ(info.Latitude, 0); // no metadata read: the position stays unset
    EXPECT_TRUE(info.Make.isEmpty());

    LoadImageInfo(canon, true, info);
    EXPECT_EQ(info.Make, "Canon");
    EXPECT_EQ(info.Model, "Canon EOS 40D");
    EXPECT_GT(info.DateTime, 0);
    EXPECT_GT(info.FNumber, 0);
    // 361 lies outside the range of real coordinates, so it cannot be taken for a place, as 0
    // could.
    EXPECT_EQ(info.Latitude, 361); // metadata without a position
    EXPECT_EQ(info.Longitude, 361);

    const QString junk = ovtest::sandboxRoot() + "/junk.jpg";
    ovtest::writeFile(junk, QByteArray(5000, 'j'));
    LoadImageInfo(junk, true, info);
    EXPECT_EQ(info.FullWidth, 0);
    EXPECT_TRUE(info.FileName.isEmpty()); // a file nothing can describe gives a cleared record
    LoadImageInfo(ovtest::sandboxRoot() + "/none.jpg", true, info);
    EXPECT_TRUE(info.FileName.isEmpty());
}

TEST(PolyDib, ThumbnailsAreTurnedUprightWithTheirFullSize) {
    TPolyDib dib;
    ASSERT_TRUE(dib.LoadThumbnail(ovtest::testFixture("orientation/landscape_6.jpg"), 100, true));
    EXPECT_EQ(dib.GetFullWidth(), 600); // stored 450 x 600, shown 600 x 450
    EXPECT_EQ(dib.GetFullHeight(), 450);
    // The limit applies to the longer side after turning: 600 becomes 100, and 450 * 100 / 600
    // gives the height 75.
    EXPECT_EQ(dib.GetWidth(), 100);
    EXPECT_EQ(dib.GetHeight(), 75);
    EXPECT_EQ(dib.Info.Orientation, 6);
    EXPECT_FALSE(dib.IsEmpty());

    QImage canvas(50, 40, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    dib.Draw(p, QRect(0, 0, 50, 40));
    p.end();
    // The canvas was filled with black, so another colour in the middle proves that Draw painted
    // there.
    EXPECT_NE(canvas.pixel(25, 20), QColor(Qt::black).rgb());

    TPolyDib bad;
    const QString junk = ovtest::sandboxRoot() + "/junk2.jpg";
    ovtest::writeFile(junk, QByteArray(5000, 'j'));
    EXPECT_FALSE(bad.LoadThumbnail(junk, 100, false));
    EXPECT_TRUE(bad.IsEmpty());
    EXPECT_FALSE(bad.LoadThumbnail(ovtest::sandboxRoot() + "/x.thm", 100, false));
}

TEST(PolyDib, JpegFromMemory) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    {
        // The buffer writes into bytes and is closed at the end of the block, before they are
        // decoded.
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPEG", 80);
    }
    TPolyDib dib;
    ASSERT_TRUE(dib.LoadJpegFromMemory(bytes));
    EXPECT_EQ(dib.GetFullWidth(), 40);
    EXPECT_EQ(dib.GetHeight(), 30);
    EXPECT_FALSE(TPolyDib().LoadJpegFromMemory("not a jpeg"));
}
