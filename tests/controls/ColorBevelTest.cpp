/*
 * Draws the bevel and the flat label into an in-memory image and compares single pixels with
 * colours worked out by the same helpers, after checking that arithmetic by itself. The fill
 * colour of the image doubles as a marker for pixels the widget left alone.
 */
#include "controls/ColorBevel.h"
#include "controls/FlatLabel.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
QImage Render(QWidget& w) {
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(QColor(1, 2, 3));
    // Without DrawWindowBackground a widget that does not fill its own background leaves the 1, 2,
    // 3 fill showing, which the spacer and box checks rely on.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}
QRgb Rgb(quint32 bgr) {
    return ColorFromBgr(bgr).rgb();
}
} // namespace

TEST(ColorBevel, BlendAndShade) {
    EXPECT_EQ(ColorFromBgr(0x332211), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(ShadeColorBy(ColorFromBgr(0x333333), 0), ColorFromBgr(0x333333));
    // 0x33 is 51; 51 * 0.8 = 40.8 rounds to 41, which is 0x29.
    EXPECT_EQ(ShadeColorBy(ColorFromBgr(0x333333), -0.2), ColorFromBgr(0x292929));
    EXPECT_EQ(ShadeColorBy(QColor(0, 0, 0), 0.5), QColor(128, 128, 128)); // 127.5 rounds to even
    // As a float, 0.1 is slightly more than a tenth, so the result falls just below 229.5 and
    // gives 229.
    EXPECT_EQ(ShadeColorBy(QColor(255, 255, 255), -0.1f), QColor(229, 229, 229));
    // The fraction weighs the first colour: red 200 * 0.25 = 50, green 200 * 0.75 = 150.
    EXPECT_EQ(BlendColors(QColor(200, 0, 100), QColor(0, 200, 100), 0.25), QColor(50, 150, 100));
}

TEST(ColorBevel, ShapesDrawTheirLines) {
    TColorBevel bevel;
    bevel.resize(20, 10);
    bevel.SetBgColor(ColorFromBgr(0x333333));
    bevel.SetShape(TColorBevel::bsTopLine);
    QImage img = Render(bevel);
    EXPECT_EQ(img.pixel(5, 0), Rgb(0x292929)); // lowered: dark first
    EXPECT_EQ(img.pixel(5, 1), Rgb(0x333333));
    EXPECT_EQ(img.pixel(19, 1), Rgb(0x333333));

    bevel.SetShape(TColorBevel::bsRightLine);
    img = Render(bevel);
    EXPECT_EQ(img.pixel(18, 5), Rgb(0x292929));
    EXPECT_EQ(img.pixel(19, 5), Rgb(0x333333));

    bevel.SetShape(TColorBevel::bsBottomLine);
    bevel.SetStyle(TColorBevel::bsRaised);
    img = Render(bevel);
    // Raised swaps the pair: the plain background colour comes first, the dark line on the
    // outermost row.
    EXPECT_EQ(img.pixel(5, 8), Rgb(0x333333));
    EXPECT_EQ(img.pixel(5, 9), Rgb(0x292929));

    // Raised box without a background colour: top and left in the palette's light colour.
    TColorBevel box;
    box.resize(12, 12);
    box.SetStyle(TColorBevel::bsRaised);
    img = Render(box);
    const QRgb light = box.palette().color(QPalette::Light).rgb();
    const QRgb dark = box.palette().color(QPalette::Dark).rgb();
    EXPECT_EQ(img.pixel(0, 5), light);
    EXPECT_EQ(img.pixel(5, 0), light);
    EXPECT_EQ(img.pixel(11, 5), dark);
    EXPECT_EQ(img.pixel(5, 11), dark);
    EXPECT_EQ(img.pixel(5, 5), QColor(1, 2, 3).rgb()); // inside untouched

    TColorBevel spacer;
    spacer.resize(8, 8);
    spacer.SetShape(TColorBevel::bsSpacer);
    img = Render(spacer);
    EXPECT_EQ(img.pixel(0, 0), QColor(1, 2, 3).rgb());
}

TEST(FlatLabel, DisabledTextIsOneGreyCopy) {
    TFlatLabel label("WWWW");
    QFont f = label.font();
    f.setPixelSize(20);
    label.setFont(f);
    label.resize(120, 40);
    label.setEnabled(false);
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, Qt::black);
    label.setPalette(pal);
    // Unfilled pixels would keep 1, 2, 3 and fail the equal-channels check.
    label.setAutoFillBackground(true);
    const QImage img = Render(label);
    int grey = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
            EXPECT_LE(c.red(), 0x80) << "no light shadow copy at " << x << "," << y;
            if (c.red() == 0x80) ++grey;
        }
    // An all-black image would pass the loop, so some full-strength text pixels must exist.
    EXPECT_GT(grey, 10);
}
