// The progress bar: the drawn length and its change event, the colour routines (hue, lightness and
// saturation on the 0..240 scale, the cylinder shading, the gradient along the bar), and what it draws.
#include "controls/QProgBar.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {
// Columns of one row that hold the colour.
int ColumnsOf(const QImage& img, int y, const QColor& c) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) == c) ++n;
    return n;
}

// Pixels of the rectangle darker than 40 or lighter than 230 (grey level).
int DarkPixels(const QImage& img, const QRect& r, bool light) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const int g = qGray(img.pixel(x, y));
            if (light ? g > 230 : g < 40) ++n;
        }
    return n;
}

// A flat green bar of 160 x 16 without a frame, maximum 1000.
struct Bar {
    TQProgressBar bar;
    int Changes = 0;
    Bar() {
        bar.resize(160, 16);
        bar.setShaped(false);
        bar.setMaximum(1000);
        bar.OnChange = [this](TQProgressBar*) { ++Changes; };
    }
};
} // namespace

TEST(QProgBar, DrawnLengthFollowsThePosition) {
    Bar b;
    EXPECT_EQ(b.bar.Border(), 2);
    EXPECT_EQ(b.bar.BarLength(), 156);
    const struct {
        int position, drawn;
    } cases[] = {{0, 0}, {1, 1}, {500, 77}, {999, 154}, {1000, 154}, {2000, 154}, {-5, 0}};
    for (const auto& c : cases) {
        b.bar.setPosition(c.position);
        EXPECT_EQ(b.bar.DrawnLength(), c.drawn) << c.position;
        EXPECT_EQ(b.bar.position(), c.position); // stored as given
    }
    // A thin bar has a border of one pixel.
    TQProgressBar thin;
    thin.resize(100, 9);
    EXPECT_EQ(thin.Border(), 1);
    EXPECT_EQ(thin.BarLength(), 98);
}

TEST(QProgBar, ChangeEventOncePerNewLengthAndNothingWithoutAMaximum) {
    Bar b;
    b.bar.AutoHint = true;
    b.bar.ShowPosAsPct = true;
    b.bar.setPosition(500);
    EXPECT_EQ(b.Changes, 1);
    EXPECT_EQ(b.bar.toolTip(), "50 %");
    b.bar.setPosition(500); // the same again
    b.bar.setPosition(501); // the same length
    EXPECT_EQ(b.Changes, 1);
    b.bar.setPosition(0);
    EXPECT_EQ(b.Changes, 2);
    b.bar.setPosition(0);
    EXPECT_EQ(b.Changes, 2);

    b.bar.setPosition(300);
    const int drawn = b.bar.DrawnLength();
    const QString hint = b.bar.toolTip();
    b.bar.setMaximum(-3); // becomes 0
    EXPECT_EQ(b.bar.maximum(), 0);
    b.bar.setPosition(900);
    EXPECT_EQ(b.bar.DrawnLength(), drawn);
    EXPECT_EQ(b.bar.toolTip(), hint);
    EXPECT_EQ(b.bar.position(), 900);
}

TEST(QProgBar, HueLightnessSaturationOnTheDialogScale) {
    const struct {
        QColor rgb;
        THls hls;
        QColor back;
    } cases[] = {
        {QColor(255, 0, 0), {0, 120, 240}, QColor(255, 0, 0)},
        {QColor(0, 255, 0), {80, 120, 240}, QColor(0, 255, 0)},
        {QColor(0, 0, 255), {160, 120, 240}, QColor(0, 0, 255)},
        {QColor(0, 128, 255), {140, 120, 240}, QColor(0, 128, 255)},
        {QColor(192, 192, 192), {160, 181, 0}, QColor(192, 192, 192)},
        {QColor(128, 128, 128), {160, 120, 0}, QColor(127, 127, 127)}, // a grey's way back truncates
        {QColor(255, 255, 255), {160, 240, 0}, QColor(255, 255, 255)},
        {QColor(0, 0, 0), {160, 0, 0}, QColor(0, 0, 0)},
    };
    for (const auto& c : cases) {
        const THls hls = ColorRGBToHLS(c.rgb);
        EXPECT_EQ(hls, c.hls) << c.rgb.name().toStdString() << ": " << hls.H << "," << hls.L << "," << hls.S;
        EXPECT_EQ(ColorHLSToRGB(c.hls), c.back) << c.rgb.name().toStdString();
    }
}

TEST(QProgBar, CylinderShadingAcrossTheBar) {
    const struct {
        QColor colour;
        TQBarLook look;
        QColor first, middle, last;
    } cases[] = {
        {QColor(192, 192, 192), blGlass, QColor(175, 175, 175), QColor(190, 190, 190), QColor(187, 187, 187)},
        {QColor(255, 0, 0), blGlass, QColor(255, 96, 96), QColor(255, 125, 125), QColor(255, 119, 119)},
        {QColor(192, 192, 192), blMetal, QColor(141, 141, 141), QColor(157, 157, 157), QColor(154, 154, 154)},
        {QColor(255, 0, 0), blMetal, QColor(153, 0, 0), QColor(185, 0, 0), QColor(179, 0, 0)},
    };
    for (const auto& c : cases) {
        const TCLRArray column = ShadeColumn(c.colour, 13, bkCylinder, c.look);
        ASSERT_EQ(column.size(), 13u);
        EXPECT_EQ(column[0], c.first) << c.look;
        EXPECT_EQ(column[6], c.middle) << c.look;
        EXPECT_EQ(column[12], c.last) << c.look;
    }
    // Inverted, a lightness L becomes 240 - L; a flat bar keeps its colour; no room still gives one entry.
    const TCLRArray inverted = ShadeColumn(QColor(192, 192, 192), 13, bkCylinder, blGlass, true);
    EXPECT_EQ(inverted[0], ColorHLSToRGB({160, 240 - 165, 0}));
    EXPECT_EQ(ShadeColumn(QColor(1, 2, 3), 5, bkFlat, blGlass), TCLRArray(5, QColor(1, 2, 3)));
    EXPECT_EQ(ShadeColumn(QColor(1, 2, 3), -4, bkCylinder, blGlass).size(), 1u);
    EXPECT_NEAR(CylinderLightness(0), 164.6, 1e-9);
}

TEST(QProgBar, GradientAlongTheBarAndOtherSettings) {
    Bar b;
    b.bar.setStartColor(QColor(0, 0, 0));
    b.bar.setFinalColor(QColor(200, 100, 50));
    const struct {
        int i;
        QColor expected;
    } cases[] = {{0, QColor(0, 0, 0)},
                 {78, QColor(100, 50, 25)},
                 {1, QColor(1, 0, 0)}, // the whole part of 200 / 156
                 {156, QColor(200, 100, 50)},
                 {400, QColor(200, 100, 50)}};
    for (const auto& c : cases)
        EXPECT_EQ(b.bar.GradientColor(c.i), c.expected) << c.i;
    b.bar.setBarColor(QColor(9, 9, 9)); // one colour: start and final
    EXPECT_EQ(b.bar.GradientColor(100), QColor(9, 9, 9));
    b.bar.SetColorDisabled(QColor(7, 7, 7));
    b.bar.setEnabled(false);
    EXPECT_EQ(b.bar.GradientColor(100), QColor(7, 7, 7));

    const struct { double given, stored; } ratios[] = {{0.05, 0.1}, {1.5, 1.0}, {0.5, 0.5}};
    for (const auto& r : ratios) {
        b.bar.SetBarHeightRatio(r.given);
        EXPECT_DOUBLE_EQ(b.bar.BarHeightRatio(), r.stored) << r.given;
    }
    b.bar.SetText("  free text  ");
    EXPECT_EQ(b.bar.Text(), "free text");
    // Blocks start at pixel 2 and the last one is cut at the bar's end.
    b.bar.setBlockSize(50);
    b.bar.setSpaceSize(3);
    ASSERT_EQ(b.bar.Blocks().size(), 3u);
    EXPECT_EQ(b.bar.Blocks()[0], std::make_pair(2, 51));
    EXPECT_EQ(b.bar.Blocks()[2], std::make_pair(108, 155));
    b.bar.setBlockSize(-500); // longer than the bar: ignored
    EXPECT_EQ(b.bar.blockSize(), 50);
}

TEST(QProgBar, DrawsTheFilledPartTheRestTheMarkerAndTheCaption) {
    const QColor green(0, 255, 0), rest(128, 128, 128), marker(255, 0, 0);
    Bar b;
    b.bar.setPosition(500);
    const int row = 8;
    EXPECT_EQ(ColumnsOf(b.bar.Render(), row, green), 77);
    EXPECT_EQ(ColumnsOf(b.bar.Render(), 1, green), 0); // the border stays free

    // The inactive rest fills the bar to its end.
    b.bar.setShowInactivePos(true);
    EXPECT_EQ(ColumnsOf(b.bar.Render(), row, rest), 156 - 2 - 77);
    // The marker column takes the marker colour (only with the marker on).
    b.bar.SetColorDefaultPos(marker);
    b.bar.DefaultPosition = 10;
    EXPECT_EQ(b.bar.Render().pixelColor(2 + 9, row), green);
    b.bar.SetDrawDefaultPos(true);
    EXPECT_EQ(b.bar.Render().pixelColor(2 + 9, row), marker);

    // A caption: black text in a white halo, on the bar.
    b.bar.setCaption("50%");
    b.bar.setCaptionAlign(Qt::AlignHCenter);
    const QImage img = b.bar.Render();
    const QRect middle(50, 0, 60, 16);
    EXPECT_GT(DarkPixels(img, middle, false), 5);
    EXPECT_GT(DarkPixels(img, middle, true), 5);
    b.bar.setCaption(QString());
    EXPECT_EQ(DarkPixels(b.bar.Render(), middle, true), 0);

    // A cylinder is shaded from top to bottom; the frame is drawn in its colours.
    Bar c;
    c.bar.setBarKind(bkCylinder);
    c.bar.setShaped(true);
    c.bar.setBackgroundColor(QColor(40, 40, 40));
    c.bar.setShapeColor(QColor(90, 90, 90));
    c.bar.setPosition(1000);
    const QImage cyl = c.bar.Render();
    EXPECT_NE(cyl.pixelColor(50, 4), cyl.pixelColor(50, 11));
    EXPECT_EQ(cyl.pixelColor(80, 0), QColor(90, 90, 90));
    EXPECT_EQ(cyl.pixelColor(80, 1), QColor(40, 40, 40));
}

TEST(QProgBar, VerticalBarFillsFromTheBottom) {
    TQProgressBar bar;
    bar.resize(160, 16);
    bar.setShaped(false);
    bar.setOrientation(boVertical);
    EXPECT_EQ(bar.size(), QSize(16, 160)); // turned to fit its direction
    bar.setPosition(50);
    const QImage img = bar.Render();
    EXPECT_EQ(img.pixelColor(8, 150), QColor(0, 255, 0));
    EXPECT_NE(img.pixelColor(8, 20), QColor(0, 255, 0));
}

TEST(QProgBar, HidesItselfOnceTheEndIsReached) {
    Bar b;
    b.bar.hideOnTerminate = true;
    b.bar.show();
    b.bar.setPosition(999);
    QTest::qWait(150); // time for a hiding that must not come
    EXPECT_TRUE(b.bar.isVisible());
    b.bar.setPosition(1000);
    EXPECT_TRUE(b.bar.isVisible()); // not at once
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.bar.isHidden(); }, 5000));
}
