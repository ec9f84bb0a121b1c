/*
 * Draws small synthetic pictures through the imaging calls into QImage canvases and compares
 * single pixels, so a wrong offset, scale or colour shows as a wrong value. The window tests
 * mostly put a picture in a session, create a window on it and draw through a QPainter; the window
 * looks at the session again at each draw, so later changes show up. The other tests call the
 * session draws, the histogram, the gradient line and the margin search directly. Painters are
 * ended or go out of scope before their canvas is read.
 */
#include "platform/imaging/Imaging.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>

namespace {

// Sessions and windows go back through the library's own calls, not delete. unique_ptr skips the
// deleter for a null pointer, so a failed creation needs no check here.
struct SessionDeleter {
    void operator()(ImageSession* s) const { ql_cDestroySession(s); }
};
struct WindowDeleter {
    void operator()(QliwWindow* w) const { QLIW_Delete(w); }
};
using SessionPtr = std::unique_ptr<ImageSession, SessionDeleter>;
using WindowPtr = std::unique_ptr<QliwWindow, WindowDeleter>;

// Every pixel its own colour: red = 4 x column, green = 4 x row.
QImage Coordinates(int w, int h) {
    // The colours are unique only up to 64 columns and rows: column 63 gives red 252, and column
    // 64 would wrap to 0. The constant blue of 100 keeps every pixel apart from a black canvas and
    // from the pure blue background.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 4, 100));
    return img;
}

QImage Canvas(int w, int h, QColor fill = Qt::black) {
    QImage c(w, h, QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so the fill gives pixels that no draw touches a
    // known colour.
    c.fill(fill);
    return c;
}

// Sums the three channel differences: 0 for equal colours, 765 for black against white. Alpha does
// not count.
int ColourDistanceForTest(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

SessionPtr SessionWith(const QImage& img) {
    SessionPtr s(ql_cNewSession());
    s->setImage(img);
    return s;
}

} // namespace

TEST(ImagingDisplayWindow, FitCentresTheWholePictureAndFillsTheRest) {
    auto s = SessionWith(Coordinates(40, 20));
    // Declared after the session, so it is destroyed first, while the session it draws from still
    // exists.
    WindowPtr w(QLIW_CreateFromPolyImage(s.get()));
    QImage canvas = Canvas(100, 100);
    {
        QPainter p(&canvas);
        // Zoom 0 means fit: the smaller of 100 / 40 and 100 / 20 is 2.5, which makes the picture
        // 100 x 50. Centred, it covers rows 25 to 74 and leaves 25 rows of background above and
        // below.
        ASSERT_TRUE(QLIW_Draw(w.get(), p, QRect(0, 0, 100, 100), 7, 7, 0, Qt::blue, 0, 0));
    }
    EXPECT_EQ(canvas.pixel(50, 10), qRgb(0, 0, 255)); // above the picture
    EXPECT_EQ(canvas.pixel(50, 90), qRgb(0, 0, 255)); // below
    EXPECT_EQ(canvas.pixel(0, 25), qRgb(0, 0, 100));  // picture's top-left pixel (x, y ignored when fitting)
    EXPECT_EQ(canvas.pixel(99, 74), qRgb(156, 76, 100)); // bottom-right pixel (39, 19)
    // flag bit 0 leaves the background alone.
    QImage untouched = Canvas(100, 100, Qt::yellow);
    {
        QPainter p(&untouched);
        ASSERT_TRUE(QLIW_Draw(w.get(), p, QRect(0, 0, 100, 100), 0, 0, 0, Qt::blue, 1, 0));
    }
    EXPECT_EQ(untouched.pixel(50, 10), QColor(Qt::yellow).rgb());
}

TEST(ImagingDisplayWindow, FixedZoomMapsImagePixelsToDevicePixels) {
    auto s = SessionWith(Coordinates(40, 20));
    WindowPtr w(QLIW_CreateFromPolyImage(s.get()));
    const struct {
        double x, y, zoom;
        QPoint device;
        // (-2, -2) stands for anything but background, because a reduced picture blends pixels and
        // has no single source pixel to compare with.
        QPoint imagePixel; // (-1, -1): background
    } cases[] = {
        {10, 5, 2, {0, 0}, {10, 5}},    {10, 5, 2, {1, 1}, {10, 5}},    {10, 5, 2, {2, 0}, {11, 5}},
        {10, 5, 2, {59, 29}, {39, 19}}, {10, 5, 2, {60, 10}, {-1, -1}}, {0, 0, 1, {39, 19}, {39, 19}},
        {0, 0, 1, {40, 0}, {-1, -1}},   {-5, 0, 1, {4, 0}, {-1, -1}},   {-5, 0, 1, {5, 0}, {0, 0}},
        {0, 0, 0.5, {19, 9}, {-2, -2}}, {0, 0, 0.5, {20, 9}, {-1, -1}}};
    // A device pixel shows the image pixel at floor(offset + device / zoom). With offset 10 and
    // zoom 2, device column 59 gives 39.5, the last column 39, while 60 gives 40, which is past
    // the picture. With offset -5 and zoom 1, device column 4 gives -1, still background. At zoom
    // 0.5 the picture is 20 x 10, so column 19 is inside and column 20 is not.
    for (const auto& c : cases) {
        QImage canvas = Canvas(80, 60);
        {
            QPainter p(&canvas);
            ASSERT_TRUE(
                QLIW_Draw(w.get(), p, QRect(0, 0, 80, 60), c.x, c.y, c.zoom, Qt::blue, 0, c.zoom < 1));
        }
        const QRgb got = canvas.pixel(c.device);
        if (c.imagePixel.x() == -1)
            EXPECT_EQ(got, qRgb(0, 0, 255)) << c.zoom << " " << c.device.x() << "," << c.device.y();
        else if (c.imagePixel.x() == -2)
            EXPECT_NE(got, qRgb(0, 0, 255)); // inside the reduced picture
        else
            EXPECT_EQ(got, Coordinates(40, 20).pixel(c.imagePixel))
                << c.zoom << " " << c.device.x() << "," << c.device.y();
    }
    // Only the destination rectangle is touched.
    QImage canvas = Canvas(80, 60, Qt::yellow);
    {
        QPainter p(&canvas);
        // At zoom 4 the picture is 160 x 80, far larger than this rectangle of columns and rows 10
        // to 29, so only clipping keeps (30, 30) yellow.
        QLIW_Draw(w.get(), p, QRect(10, 10, 20, 20), 0, 0, 4, Qt::blue, 0, 0);
    }
    EXPECT_EQ(canvas.pixel(9, 9), QColor(Qt::yellow).rgb());
    EXPECT_EQ(canvas.pixel(30, 30), QColor(Qt::yellow).rgb());
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(0, 0, 100));
}

TEST(ImagingDisplayWindow, FollowsTheSessionAndShowsTransparency) {
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    auto s = SessionWith(clear);
    WindowPtr w(QLIW_CreateFromPolyImage(s.get()));
    auto draw = [&](QColor bg) {
        QImage canvas = Canvas(20, 20);
        QPainter p(&canvas);
        QLIW_Draw(w.get(), p, canvas.rect(), 0, 0, 1, bg, 0, 0);
        // Ended by hand because the local painter would otherwise still be active on the canvas
        // while the return value is made.
        p.end();
        return canvas;
    };
    EXPECT_EQ(draw(Qt::red).pixel(3, 3), qRgb(255, 0, 0)); // mode 0: the background under the clear pixels
    // Mode 1 ignores the red background and puts a grey checkerboard under the clear pixels.
    // Columns 3 and 11 fall in squares of different shades.
    QLIW_SetTransparency(w.get(), 1);
    const QImage checker = draw(Qt::red);
    EXPECT_EQ(checker.pixel(3, 3), qRgb(204, 204, 204));
    EXPECT_EQ(checker.pixel(11, 3), qRgb(153, 153, 153));
    // A new picture in the session shows at the next draw.
    s->setImage(Canvas(20, 20, Qt::green));
    EXPECT_EQ(draw(Qt::red).pixel(3, 3), qRgb(0, 255, 0));
    // A smooth reduction is kept between draws, but only for the same picture.
    auto reduced = [&] {
        QImage canvas = Canvas(20, 20);
        QPainter p(&canvas);
        // Half of 20 x 20 is 10 x 10, so the pixel read at (4, 4) lies inside the reduced picture
        // and not on the black background.
        QLIW_Draw(w.get(), p, canvas.rect(), 0, 0, 0.5, Qt::black, 0, 3);
        p.end();
        return canvas.pixel(4, 4);
    };
    EXPECT_EQ(reduced(), qRgb(0, 255, 0));
    s->setImage(Canvas(20, 20, Qt::red));
    // Zoom and rectangle are the same as in the call before, so a kept reduction that was not tied
    // to its picture would still give green.
    EXPECT_EQ(reduced(), qRgb(255, 0, 0));
    ql_cUnload(s.get());
    QImage canvas = Canvas(20, 20);
    QPainter p(&canvas);
    // The window outlives the picture: with nothing loaded in its session, the draw returns false.
    EXPECT_FALSE(QLIW_Draw(w.get(), p, canvas.rect(), 0, 0, 1, Qt::red, 0, 0));
    EXPECT_EQ(QLIW_CreateFromPolyImage(nullptr), nullptr);
}

TEST(ImagingDisplayWindow, PixelGridOnlyWhenZoomedFarIn) {
    // One flat colour, so a second colour in the sampled row can only come from the grid.
    QImage flat = Canvas(10, 10, QColor(250, 250, 250));
    auto s = SessionWith(flat);
    WindowPtr w(QLIW_CreateFromPolyImage(s.get()));
    auto distinctColours = [&](double zoom) {
        QImage canvas = Canvas(80, 80);
        QPainter p(&canvas);
        QLIW_Draw(w.get(), p, QRect(0, 0, 80, 80), 0, 0, zoom, Qt::black, 0, 0);
        p.end();
        QSet<QRgb> colours;
        // Stops at column 39, where the picture ends at zoom 4; further right the black background
        // would count as a second colour. At zoom 10, row 5 runs through the middle of the first
        // image row, so it crosses the vertical grid lines.
        for (int x = 0; x < 40; ++x)
            colours << canvas.pixel(x, 5);
        return colours.size();
    };
    // The switch is set on the session, and the existing window follows it at the next draw.
    ql_DisplayPixelBorders(s.get(), true);
    EXPECT_EQ(distinctColours(4), 1);
    EXPECT_GT(distinctColours(10), 1);
    ql_DisplayPixelBorders(s.get(), false);
    EXPECT_EQ(distinctColours(10), 1);
}

TEST(ImagingDisplayWindow, MonitorProfileConvertsTheDisplayedColours) {
    const QString dir = ovtest::sandboxRoot() + "/profiles/";
    QDir().mkpath(dir);
    ovtest::writeFile(dir + "wide.icc", QColorSpace(QColorSpace::ProPhotoRgb).iccProfile());
    ovtest::writeFile(dir + "srgb.icc", QColorSpace(QColorSpace::SRgb).iccProfile());
    ovtest::writeFile(dir + "broken.icc", "no profile");
    auto s = SessionWith(Canvas(8, 8, QColor(200, 40, 40)));
    WindowPtr w(QLIW_CreateFromPolyImage(s.get()));
    auto shown = [&] {
        QImage canvas = Canvas(8, 8);
        QPainter p(&canvas);
        QLIW_Draw(w.get(), p, canvas.rect(), 0, 0, 1, Qt::black, 0, 0);
        p.end();
        return canvas.pixel(2, 2);
    };
    EXPECT_EQ(shown(), qRgb(200, 40, 40));
    ASSERT_TRUE(QLIW_SetMonitorColorProfileName(dir + "wide.icc"));
    const QRgb wide = shown();
    EXPECT_GT(ColourDistanceForTest(wide, qRgb(200, 40, 40)), 30); // a wide-gamut monitor needs other values
    EXPECT_FALSE(QLIW_SetMonitorColorProfileName(dir + "broken.icc"));
    EXPECT_EQ(shown(), wide); // unchanged
    // With the same profile for the picture and the monitor, the conversion has to give the
    // original numbers back.
    ASSERT_TRUE(QLIW_SetsRGBColorProfileName(dir + "srgb.icc"));
    ASSERT_TRUE(QLIW_SetMonitorColorProfileName(dir + "srgb.icc"));
    EXPECT_EQ(shown(), qRgb(200, 40, 40));
    ASSERT_TRUE(QLIW_SetMonitorColorProfileName(dir + "wide.icc"));
    // The profile belongs to no single window, so without this reset it would stay on for tests
    // that run later in the same process.
    ASSERT_TRUE(QLIW_SetMonitorColorProfileName(QString()));
    EXPECT_EQ(shown(), qRgb(200, 40, 40));
}

TEST(ImagingDisplayWindow, DrawExScalesOneBitmapIntoAnother) {
    QImage source = Canvas(100, 50, Qt::red);
    QPainter(&source).fillRect(50, 0, 50, 50, Qt::green);
    QImage target = Canvas(60, 40, Qt::blue);
    // The windows work on these images through pointers, so the images are declared first and
    // outlive them.
    WindowPtr ws(QLIW_CreateFromBitmap(&source)), wt(QLIW_CreateFromBitmap(&target));
    // The source is drawn at half size from (5, 5), so its red-green edge at column 50 lands on
    // target column 5 + 25 = 30. Columns 10 and 50 are well away from that edge, where filtering
    // may blend the two colours.
    ASSERT_TRUE(QLIW_DrawEx(wt.get(), ws.get(), QRect(5, 5, 50, 25), 3));
    EXPECT_EQ(target.pixel(2, 2), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(10, 15), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(50, 15), qRgb(0, 255, 0));
    EXPECT_EQ(target.pixel(30, 35), qRgb(0, 0, 255));
    // The source bitmap changed: the window sees it.
    source.fill(Qt::white);
    ASSERT_TRUE(QLIW_DrawEx(wt.get(), ws.get(), QRect(5, 5, 50, 25), 0));
    EXPECT_EQ(target.pixel(10, 15), qRgb(255, 255, 255));
}

TEST(ImagingDraw, SessionDrawsCoverTheRectangle) {
    auto s = SessionWith(Coordinates(40, 20));
    // The image object's draw: zoom = the larger of (rect + 1) / size, so the rectangle is covered.
    const QRect rect(0, 0, 20, 10);
    // 21 / 40 = 0.525 and 11 / 20 = 0.55, so the zoom is 0.55 and the picture becomes 22 x 11,
    // slightly more than the 20 x 10 rectangle.
    const double zoom = std::max((rect.width() + 1) / 40.0, (rect.height() + 1) / 20.0);
    QImage canvas = Canvas(30, 20, Qt::blue);
    {
        QPainter p(&canvas);
        ASSERT_TRUE(ql_cDrawImageEx(s.get(), p, rect, zoom, 255, 3));
    }
    for (const QPoint pt : {QPoint(0, 0), QPoint(19, 0), QPoint(0, 9), QPoint(19, 9)})
        EXPECT_NE(canvas.pixel(pt), qRgb(0, 0, 255)) << pt.x() << "," << pt.y();
    EXPECT_EQ(canvas.pixel(20, 10), qRgb(0, 0, 255)); // clipped to the rectangle
    // The plain draw stretches the whole picture.
    QImage plain = Canvas(80, 40);
    {
        QPainter p(&plain);
        ASSERT_TRUE(ql_cDrawImage(s.get(), p, plain.rect(), 0));
    }
    // The canvas is twice the picture's size, so its last pixel shows image pixel (39, 19).
    EXPECT_EQ(plain.pixel(79, 39), qRgb(156, 76, 100));
    // The sRGB variant converts a picture with another profile; the plain one does not.
    QImage adobe = Canvas(4, 4, QColor(40, 160, 40));
    // This only tags the picture; the stored numbers stay (40, 160, 40).
    adobe.setColorSpace(QColorSpace::AdobeRgb);
    s->setImage(adobe);
    QImage a = Canvas(4, 4), b = Canvas(4, 4);
    {
        QPainter pa(&a), pb(&b);
        ql_cDrawImageEx(s.get(), pa, a.rect(), 1, 255, 0);
        ql_cDrawImageEx_sRGB(s.get(), pb, b.rect(), 1, 255, 0);
    }
    EXPECT_EQ(a.pixel(1, 1), qRgb(40, 160, 40));
    EXPECT_NE(b.pixel(1, 1), qRgb(40, 160, 40));
    ql_cUnload(s.get());
    QPainter p(&canvas);
    EXPECT_FALSE(ql_cDrawImageEx(s.get(), p, rect, 1, 255, 0));
}

TEST(ImagingDraw, HistogramCountsAndBars) {
    QImage img = Canvas(40, 10, QColor(100, 100, 100));
    QPainter(&img).fillRect(30, 0, 10, 10, QColor(200, 200, 200));
    // Channel 1 is brightness, which for a grey pixel equals its common channel value. Of the 400
    // pixels, 100 were repainted, which leaves 300 in bin 100; the sum shows that no other bin
    // holds anything.
    const QList<qint64> luma = HistogramCounts(img, 1);
    EXPECT_EQ(luma[100], 300);
    EXPECT_EQ(luma[200], 100);
    EXPECT_EQ(std::accumulate(luma.begin(), luma.end(), qint64(0)), 400);
    // 256 columns give each bin a column of its own. Bars scale to the fullest bin, so bin 200
    // gets 90 x 100 / 300 = 30 rows, from row 60 down.
    QImage canvas = Canvas(256, 90);
    {
        QPainter p(&canvas);
        ASSERT_TRUE(DrawHistogram(img, p, canvas.rect(), 100, 1, 1));
    }
    EXPECT_NE(canvas.pixel(100, 0), qRgb(0, 0, 0));  // the fullest bin reaches the top
    EXPECT_EQ(canvas.pixel(200, 59), qRgb(0, 0, 0)); // a third of the height for a third of the count
    EXPECT_NE(canvas.pixel(200, 61), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(150, 89), qRgb(0, 0, 0)); // empty bin

    // Colour mode: a pure red picture puts red at 255 and green and blue at 0.
    QImage red = Canvas(10, 10, Qt::red);
    EXPECT_EQ(HistogramCounts(red, 2)[255], 100);
    EXPECT_EQ(HistogramCounts(red, 3)[0], 100);
    QImage colour = Canvas(256, 50);
    {
        QPainter p(&colour);
        ASSERT_TRUE(DrawHistogram(red, p, colour.rect(), 100, 0, 2));
    }
    EXPECT_GT(qRed(colour.pixel(255, 25)), 100);
    EXPECT_EQ(qGreen(colour.pixel(255, 25)), 0);
    // Green and blue both have their full count in bin 0, and both must show in the same column:
    // one bar may not hide the other.
    EXPECT_GT(qGreen(colour.pixel(0, 25)), 100);
    EXPECT_GT(qBlue(colour.pixel(0, 25)), 100);
    QPainter p(&colour);
    EXPECT_FALSE(DrawHistogram(QImage(), p, colour.rect(), 100, 1, 1));
    EXPECT_FALSE(DrawHistogram(red, p, colour.rect(), 100, 1, 7));
}

TEST(ImagingDraw, GradientLineRunsFromColourToColour) {
    QImage canvas = Canvas(100, 11);
    {
        QPainter p(&canvas);
        DrawGradientLine(p, QPoint(0, 5), QPoint(100, 5), 3, Qt::red, Qt::white, 100, 100, 1.0);
    }
    // Pixel centres lie just inside the line's ends, so the end colours are not quite pure. One
    // column changes green and blue by about 2.5 each, roughly 5 in this distance, which the limit
    // of 12 allows.
    EXPECT_LE(ColourDistanceForTest(canvas.pixel(0, 5), qRgb(255, 0, 0)), 12);
    EXPECT_LE(ColourDistanceForTest(canvas.pixel(99, 5), qRgb(255, 255, 255)), 12);
    EXPECT_NEAR(qGreen(canvas.pixel(50, 5)), 128, 12);
    EXPECT_EQ(canvas.pixel(50, 2), qRgb(0, 0, 0)); // 3 pixels wide: rows 4 to 6
    EXPECT_NE(canvas.pixel(50, 4), qRgb(0, 0, 0));
    EXPECT_NE(canvas.pixel(50, 6), qRgb(0, 0, 0));
    // Fading opacity: the far end lets the background through.
    QImage faded = Canvas(100, 11);
    {
        QPainter p(&faded);
        DrawGradientLine(p, QPoint(0, 5), QPoint(100, 5), 3, Qt::white, Qt::white, 100, 20, 1.0);
    }
    // White over black shows the opacity directly: near the start it is almost 255, and at 20
    // percent it is 51. Column 98 is slightly before the end, so it comes out a little higher,
    // still under 70.
    EXPECT_GT(qRed(faded.pixel(1, 5)), 240);
    EXPECT_LT(qRed(faded.pixel(98, 5)), 70);
}

TEST(ImagingDraw, BlackMarginsAreFound) {
    QImage framed = Canvas(100, 50);
    QPainter(&framed).fillRect(10, 5, 80, 40, QColor(120, 130, 140));
    QRect content;
    ASSERT_TRUE(ql_DetectBlackMargins(framed, framed.rect(), content));
    EXPECT_EQ(content, QRect(10, 5, 80, 40));
    // If this corner pixel counted as content, the result would start at (0, 0) and not at (10,
    // 5).
    framed.setPixel(0, 0, qRgb(20, 20, 20)); // dark enough to count as frame
    ASSERT_TRUE(ql_DetectBlackMargins(framed, framed.rect(), content));
    EXPECT_EQ(content, QRect(10, 5, 80, 40));
    // A picture that is dark all over has no content to enclose, so the search returns false, as
    // it does for an empty image.
    EXPECT_FALSE(ql_DetectBlackMargins(Canvas(10, 10), QRect(0, 0, 10, 10), content));
    EXPECT_FALSE(ql_DetectBlackMargins(QImage(), QRect(0, 0, 10, 10), content));
}
