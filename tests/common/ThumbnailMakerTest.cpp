/*
 * Runs pictures through MakeSafeThumb and decodes the JPEG bytes it returns, so that size,
 * orientation and colour are judged from the finished thumbnail. The sources are drawn by
 * Quarters, filled with one colour or taken from the fixtures, and the helpers above the tests
 * decode and compare the results. Colours are compared within a tolerance because JPEG is lossy;
 * only the parallel test demands identical bytes. The other tests call the fitting rule, the
 * stream conversions and the frame list directly. Each test makes its own inputs, so their order
 * does not matter.
 */
#include "common/Ffmpeg.h"
#include "common/PolyDib.h"
#include "common/Thumbnails.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Bytes that cannot be decoded leave a null image, so a bad thumbnail shows up as an empty size in
// the caller's check.
QImage DecodeJpeg(const QByteArray& bytes) {
    QImage img;
    img.loadFromData(bytes, "JPEG");
    return img;
}

// Checks only the FF D8 start marker, so the callers still decode the bytes to test the rest. The
// size test comes first to keep the indexing in range, and the casts are needed because a signed
// char holding FF would compare as -1.
bool IsJpeg(const QByteArray& bytes) {
    return bytes.size() > 2 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8;
}

// The mean absolute difference per channel of two pictures of the same size.
double MeanDifference(const QImage& a, const QImage& b) {
    // One common 32-bit format lets the rows be read as QRgb whatever the sources were; alpha
    // takes no part in the result.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    // A real mean cannot exceed 255, so 1e9 fails every limit used here. Two null pictures have
    // equal sizes, hence the separate null test, which also prevents a division by zero below.
    if (x.size() != y.size() || x.isNull()) return 1e9;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Averages over channels as well as pixels: a difference of 30 in red alone gives 10.
    return sum / (3.0 * x.width() * x.height());
}

// Four coloured quarters, so a turn or a mirror shows.
QImage Quarters(int w, int h) {
    // The image starts uninitialised, so the four rectangles must cover every pixel. The right and
    // lower ones take the remainder of an odd side: with a width of 1 the left half is 0 wide and
    // the right half 1.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 240, 240));
    return img;
}

} // namespace

// The longest side comes down to 300 and smaller pictures are not enlarged. A very thin picture
// keeps 2 pixels: 1 x 500 would scale to a width of 0.6, yet 2 x 300 is expected.
TEST(ThumbnailMaker, SizesFollowTheLongestSideRule) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        int w, h;
        const char* ext;
        QSize expected;
    } cases[] = {
        {4000, 3000, "jpg", {300, 225}}, {3000, 4000, "jpg", {225, 300}}, {200, 100, "png", {200, 100}},
        {300, 300, "jpg", {300, 300}},   {1, 500, "png", {2, 300}},       {500, 1, "jpg", {300, 2}},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString("img_%1x%2.%3").arg(c.w).arg(c.h).arg(c.ext));
        // With no format given, Qt picks the writer from the file's suffix, so ext decides what is
        // really stored.
        ASSERT_TRUE(Quarters(c.w, c.h).save(path, nullptr, 95)) << path.toStdString();
        QByteArray out;
        TImgInfo info;
        QImage raw;
        MakeSafeThumb(path, out, info, &raw);
        ASSERT_TRUE(IsJpeg(out)) << path.toStdString();
        const QImage thumb = DecodeJpeg(out);
        EXPECT_EQ(thumb.size(), c.expected) << path.toStdString();
        // For still pictures the optional image has the thumbnail's size; the source's size is
        // reported only through info.
        EXPECT_EQ(raw.size(), c.expected) << path.toStdString();
        EXPECT_EQ(info.FullWidth, c.w) << path.toStdString();
        EXPECT_EQ(info.FullHeight, c.h) << path.toStdString();
        EXPECT_EQ(info.FileName, path);
        // A side of 1 pixel has no two halves to sample, so the thin cases are checked by size
        // alone.
        if (c.w >= 4 && c.h >= 4) {
            // The quarters keep their places: top left red, bottom right light.
            const QRgb tl = thumb.pixel(thumb.width() / 4, thumb.height() / 4);
            // Both samples sit in the middle of a quarter, away from blended edges: in a 300 x 225
            // thumbnail they are (75, 56) and (225, 168), while the borders lie near 150 and 112.
            const QRgb br = thumb.pixel(3 * thumb.width() / 4, 3 * thumb.height() / 4);
            EXPECT_GT(qRed(tl), 180);
            EXPECT_LT(qGreen(tl), 80);
            EXPECT_GT(qBlue(br), 200);
        }
    }
}

// The same scene stored with each of the eight orientation tags gives the same upright thumbnail.
TEST(ThumbnailMaker, OrientationTagsAreApplied) {
    QByteArray reference;
    TImgInfo info;
    MakeSafeThumb(ovtest::testFixture("orientation/landscape_1.jpg"), reference, info);
    const QImage upright = DecodeJpeg(reference);
    ASSERT_EQ(upright.size(), QSize(300, 225));
    // Starts at 2 because the file with tag 1 supplied the reference.
    for (int o = 2; o <= 8; ++o) {
        const QString path = ovtest::testFixture(QString("orientation/landscape_%1.jpg").arg(o));
        QByteArray out;
        MakeSafeThumb(path, out, info);
        const QImage thumb = DecodeJpeg(out);
        ASSERT_EQ(thumb.size(), QSize(300, 225)) << o;
        // The full size is the upright one. Tags 5 to 8 mean a quarter turn, so their stored width
        // and height must be swapped before they are reported.
        EXPECT_EQ(info.FullWidth, 600) << o;
        EXPECT_EQ(info.FullHeight, 450) << o;
        // Mirrors and half turns keep the size, so only this comparison of pixels can catch a
        // missed tag 2, 3 or 4.
        EXPECT_LT(MeanDifference(thumb, upright), 6.0) << o;
    }
}

// Every fixture that holds a picture gives a thumbnail of its shape; the ones whose picture data was stripped
// and the damaged ones give a clean result.
TEST(ThumbnailMaker, FixtureFormatsAndDamagedFiles) {
    const char* pictures[] = {"cameras/Canon_40D.jpg",
                              "cameras/Canon_PowerShot_S40.jpg",
                              "cameras/Fujifilm_FinePix_E500.jpg",
                              "cameras/Kodak_CX7530.jpg",
                              "cameras/Nikon_D70.jpg",
                              "cameras/Olympus_C8080WZ.jpg",
                              "cameras/PaintTool_sample.jpg",
                              "cameras/Panasonic_DMC-FZ30.jpg",
                              "cameras/Pentax_K10D.jpg",
                              "cameras/Sony_HDR-HC3.jpg",
                              "formats/BMP.bmp",
                              "formats/GIF.gif",
                              "formats/PNG.png",
                              "formats/ExifTool.tif"};
    for (const char* name : pictures) {
        const QString path = ovtest::testFixture(name);
        QImageReader reader(path);
        // Must be set before read(), so that full is already upright and its sides can be compared
        // with the thumbnail's.
        reader.setAutoTransform(true);
        const QImage full = reader.read();
        ASSERT_FALSE(full.isNull()) << name;
        QByteArray out;
        TImgInfo info;
        MakeSafeThumb(path, out, info);
        ASSERT_TRUE(IsJpeg(out)) << name;
        const QImage thumb = DecodeJpeg(out);
        const int longest = std::max(full.width(), full.height());
        // The shorter side is truncated, not rounded: 640 x 427 gives 427 * 300 / 640 = 200. A
        // square takes the wide branch.
        const QSize expected = longest <= 300 ? full.size()
                               : full.width() >= full.height()
                                   ? QSize(300, full.height() * 300 / full.width())
                                   : QSize(full.width() * 300 / full.height(), 300);
        EXPECT_EQ(thumb.size(), expected) << name;
        // Ignoring the aspect ratio forces exactly the expected size; one pixel less would make
        // MeanDifference return 1e9.
        const QImage reference = full.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(MeanDifference(thumb, reference), 8.0) << name;
    }
    const char* noPicture[] = {"formats/CanonRaw.cr2",  "formats/Nikon.nef",     "formats/DNG.dng",
                               "formats/Panasonic.rw2", "formats/QuickTime.mov", "formats/RIFF.avi"};
    const char* damaged[] = {"broken/35-empty.jpg",   "broken/67-0_length_string.jpg",
                             "broken/87_OSError.jpg", "broken/corrupted.jpg",
                             "broken/image00971.jpg", "broken/image01088.jpg"};
    std::vector<const char*> others(std::begin(noPicture), std::end(noPicture));
    others.insert(others.end(), std::begin(damaged), std::end(damaged));
    for (const char* name : others) {
        QByteArray out;
        TImgInfo info;
        MakeSafeThumb(ovtest::testFixture(name), out, info);
        // No thumbnail is an accepted outcome for these files; whatever is returned must decode
        // and keep within 300 pixels.
        if (out.isEmpty()) continue;
        const QImage thumb = DecodeJpeg(out);
        ASSERT_FALSE(thumb.isNull()) << name;
        EXPECT_LE(std::max(thumb.width(), thumb.height()), 300) << name;
    }
    QByteArray out;
    TImgInfo info;
    MakeSafeThumb(QDir::temp().filePath("no such file.jpg"), out, info);
    EXPECT_TRUE(out.isEmpty());
}

// A truncated JPEG shows what it holds; half of a file still gives a thumbnail of the whole size.
TEST(ThumbnailMaker, TruncatedJpegGivesAPartialThumbnail) {
    QTemporaryDir dir;
    const QString full = dir.filePath("full.jpg");
    ASSERT_TRUE(Quarters(1200, 900).save(full, "JPEG", 90));
    const QByteArray bytes = ovtest::readFile(full);
    const QString cut = dir.filePath("cut.jpg");
    // The header at the front survives the cut, so the size is still known: 1200 x 900 gives 300 x
    // 225.
    ASSERT_TRUE(ovtest::writeFile(cut, bytes.left(bytes.size() / 2)));
    QByteArray out;
    TImgInfo info;
    MakeSafeThumb(cut, out, info);
    ASSERT_TRUE(IsJpeg(out));
    const QImage thumb = DecodeJpeg(out);
    EXPECT_EQ(thumb.size(), QSize(300, 225));
    EXPECT_GT(qRed(thumb.pixel(20, 20)), 180); // the top half was there
}

// A picture with another colour profile is converted: the thumbnail holds sRGB values.
TEST(ThumbnailMaker, ColourProfilesAreConvertedToSrgb) {
    QTemporaryDir dir;
    const QColor stored(60, 180, 90);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(stored);
    // This only labels the pixels and does not convert them: the file keeps 60, 180, 90, now to be
    // read as ProPhoto values.
    img.setColorSpace(QColorSpace(QColorSpace::ProPhotoRgb));
    const QString path = dir.filePath("prophoto.png");
    ASSERT_TRUE(img.save(path));
    const QColor expected =
        QColorSpace(QColorSpace::ProPhotoRgb).transformationToColorSpace(QColorSpace::SRgb).map(stored);
    // Guards the test itself. A sum above 30 means red or green moves by more than 15, so an
    // unconverted thumbnail could not pass the tolerance of 6 below.
    ASSERT_GT(std::abs(expected.green() - stored.green()) + std::abs(expected.red() - stored.red()), 30);

    QByteArray out;
    TImgInfo info;
    MakeSafeThumb(path, out, info);
    const QImage thumb = DecodeJpeg(out);
    ASSERT_EQ(thumb.size(), QSize(300, 225));
    const QColor got = thumb.pixelColor(150, 110);
    EXPECT_NEAR(got.red(), expected.red(), 6);
    EXPECT_NEAR(got.green(), expected.green(), 6);
    EXPECT_NEAR(got.blue(), expected.blue(), 6);
    // An embedded profile is optional, but it may only be sRGB; another one would make a viewer
    // convert the colours a second time.
    EXPECT_FALSE(DecodeJpeg(out).colorSpace().isValid() &&
                 DecodeJpeg(out).colorSpace() != QColorSpace(QColorSpace::SRgb));
}

TEST(ThumbnailMaker, FitRectProportionalCases) {
    // The expected values fit the picture to the whole box first and take the margin off
    // afterwards. For 200 x 100 in a 100 x 100 box with margin 5, the fit is 100 x 50 and the
    // inset leaves 90 x 40, not the 90 x 45 of a fit into the reduced box.
    const struct {
        int w, h;
        QRect box;
        int margin;
        bool centre;
        QRect expected;
    } cases[] = {
        {4000, 3000, QRect(0, 0, 300, 300), 0, false, QRect(0, 0, 300, 225)},
        {3000, 4000, QRect(0, 0, 300, 300), 0, false, QRect(0, 0, 225, 300)},
        {1, 500, QRect(0, 0, 300, 300), 0, false, QRect(0, 0, 1, 300)}, // at least one pixel
        {200, 100, QRect(0, 0, 300, 300), 0, true, QRect(0, 75, 300, 150)},
        {100, 200, QRect(10, 20, 100, 100), 0, true, QRect(35, 20, 50, 100)},
        // The margin insets every side; not centred starts at (margin, margin) whatever the box's corner.
        {200, 100, QRect(10, 10, 100, 100), 5, true, QRect(15, 40, 90, 40)},
        {200, 100, QRect(10, 10, 100, 100), 5, false, QRect(5, 5, 90, 40)},
        // An odd free width: the offset is truncated, the picture gets the odd pixel.
        {100, 100, QRect(0, 0, 101, 50), 0, true, QRect(25, 0, 51, 50)},
        // A zero side: the box shrunk by the margin.
        {0, 300, QRect(0, 0, 100, 50), 5, true, QRect(5, 5, 90, 40)},
        {300, 200, QRect(0, 0, 0, 50), 2, false, QRect(0, 0, 0, 50)},
        {300, 200, QRect(0, 0, 100, 0), 0, false, QRect(0, 0, 100, 0)},
        // An empty result is grown back by the margin.
        {1, 1000, QRect(0, 0, 100, 100), 3, true, QRect(49, 0, 2, 100)},
        {10, 10, QRect(0, 0, 4, 4), 3, false, QRect(0, 0, 4, 4)},
    };
    for (const auto& c : cases) {
        QRect out;
        FitRectProportional(c.w, c.h, c.box, c.margin, c.centre, out);
        EXPECT_EQ(out, c.expected) << c.w << "x" << c.h << " margin " << c.margin << " centre " << c.centre;
    }
}

TEST(ThumbnailMaker, StreamConversionsAndFrameLists) {
    const QImage picture = Quarters(640, 480);
    const QByteArray jpeg = BitmapToJpegStream(picture, 70);
    ASSERT_TRUE(IsJpeg(jpeg));

    // The conversions replace the array's contents in place, so they work on a copy.
    QByteArray stream = jpeg;
    ASSERT_TRUE(JpegStreamToBmp(stream));
    EXPECT_TRUE(stream.startsWith("BM"));
    QImage bmp;
    ASSERT_TRUE(bmp.loadFromData(stream, "BMP"));
    EXPECT_EQ(bmp.size(), QSize(640, 480));
    ASSERT_TRUE(BmpStreamToJpeg(stream, 70));
    EXPECT_TRUE(IsJpeg(stream));

    QByteArray garbage("not a picture at all");
    EXPECT_FALSE(BmpStreamToJpeg(garbage, 70));
    // A failed conversion empties the array, so old bytes cannot pass for a result; the text is
    // therefore assigned again before the next call.
    EXPECT_TRUE(garbage.isEmpty());
    garbage = "not a picture at all";
    EXPECT_FALSE(JpegStreamToBmp(garbage));
    EXPECT_TRUE(garbage.isEmpty());
    // Starts from a valid picture, so the null image afterwards shows that a failed load clears
    // it.
    QImage loaded = picture;
    LoadBitmapFromJpegStream("not a picture at all", loaded);
    EXPECT_TRUE(loaded.isNull());
    EXPECT_TRUE(BitmapToJpegStream(QImage(), 70).isEmpty());

    // A transparent picture lies on black, never on whatever the transparent pixels hold.
    QImage clear(64, 64, QImage::Format_ARGB32);
    // White with zero alpha tells the cases apart: merely dropping the alpha would give 255, black
    // gives nearly 0.
    clear.fill(QColor(255, 255, 255, 0));
    QByteArray out;
    ASSERT_TRUE(BitmapToThumbStream(clear, 300, ThumbModeJpeg, out));
    EXPECT_LT(qRed(DecodeJpeg(out).pixel(32, 32)), 10);
    ASSERT_TRUE(BitmapToThumbStream(picture, 300, ThumbModeBmp, out));
    ASSERT_TRUE(bmp.loadFromData(out, "BMP"));
    EXPECT_EQ(bmp.size(), QSize(300, 225));

    TBitmapStreamList frames;
    EXPECT_EQ(frames.Mode, 1);
    // The limit replaces the usual 300 for this list: 640 x 480 becomes 160 x 120, and 100 x 300
    // becomes 53 x 160, cut down from 53.3.
    frames.MaxSide = 160;
    frames.Add(picture);
    // The mode applies when a frame is added, 1 storing JPEG and 0 storing BMP, so one list can
    // hold both. It is set back to each frame's own kind before that frame is read below.
    frames.Mode = 0;
    frames.Add(Quarters(100, 300));
    ASSERT_EQ(frames.Count(), 2);
    EXPECT_TRUE(IsJpeg(frames.Streams[0]));
    EXPECT_TRUE(frames.Streams[1].startsWith("BM"));
    frames.Mode = 1;
    EXPECT_EQ(frames.GetBitmap(0).size(), QSize(160, 120));
    frames.Mode = 0;
    EXPECT_EQ(frames.GetBitmap(1).size(), QSize(53, 160));
    EXPECT_TRUE(frames.GetBitmap(2).isNull());
    EXPECT_TRUE(frames.GetBitmap(-1).isNull());
    frames.Clear();
    EXPECT_EQ(frames.Count(), 0);
}

// The strip's loaders make thumbnails on several threads at once: each gets what it would get alone.
TEST(ThumbnailMaker, ParallelCallsGiveTheSameThumbnails) {
    QStringList files;
    for (int o = 1; o <= 8; ++o)
        files << ovtest::testFixture(QString("orientation/landscape_%1.jpg").arg(o));
    files << ovtest::testFixture("cameras/Canon_PowerShot_S40.jpg")
          << ovtest::testFixture("formats/PNG.png") << ovtest::testFixture("broken/corrupted.jpg");
    // These single-threaded results are the standard; the damaged file belongs to it too, whatever
    // it yields.
    std::vector<QByteArray> alone(files.size());
    for (int i = 0; i < files.size(); ++i) {
        TImgInfo info;
        MakeSafeThumb(files[i], alone[i], info);
    }
    constexpr int Threads = 4;
    // All slots exist before the threads start and each thread writes only to its own row, so no
    // lock is needed.
    std::vector<std::vector<QByteArray>> results(Threads, std::vector<QByteArray>(files.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            // Later rounds overwrite the same slots, so the final comparison sees the last round.
            for (int round = 0; round < 3; ++round)
                for (int k = 0; k < files.size(); ++k) {
                    // With 11 files the four threads start at 0, 3, 6 and 9 and wrap round: k = 10
                    // in thread 3 gives 19 % 11 = 8.
                    const int i = (k + t * 3) % int(files.size()); // different files at the same moment
                    TImgInfo info;
                    MakeSafeThumb(files[i], results[t][i], info);
                }
        });
    // Joining must come before the comparison, which reads what the threads wrote, and a
    // std::thread destroyed while still joinable ends the program.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < files.size(); ++i)
            EXPECT_EQ(results[t][i], alone[i]) << t << " " << files[i].toStdString();
}
