/*
 * Loads pictures through ImageSession objects and checks what comes out: pixels, sizes, bit depth,
 * metadata source, colour profile and the reported error. The input is painted by small helpers,
 * assembled byte by byte for cases an ordinary image writer does not produce, or taken from stored
 * fixtures. Files go into sandbox folders, a ql_c function loads them, and the result is read back
 * from the session with image(). A test usually keeps one session for its whole run, so each load
 * must also replace or clear what the previous one left. The load error is held outside the
 * session and is read straight after the load it belongs to.
 */
#include "platform/imaging/ImagingSession.h"
#include "platform/imaging/EmbeddedProfiles.h"
#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/JpegMarkers.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Lets unique_ptr end a session through ql_cDestroySession, the counterpart of ql_cNewSession, so
// that a test left early by a failing ASSERT still releases it.
struct SessionDeleter {
    void operator()(ImageSession* s) const { ql_cDestroySession(s); }
};
using SessionPtr = std::unique_ptr<ImageSession, SessionDeleter>;
SessionPtr NewSession() {
    return SessionPtr(ql_cNewSession());
}

// The returned path ends in a slash, so callers append a bare file name. A folder that already
// exists is no error for mkpath, and two tests do share "profiles"; their file names must
// therefore stay different.
QString Dir(const char* name) {
    const QString d = ovtest::sandboxRoot() + "/imaging/" + name + "/";
    QDir().mkpath(d);
    return d;
}

// Four coloured quadrants, so that any turn or mirror of the picture shows.
QImage Quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    // The right and lower parts take the remainder rather than another half, so odd sizes are
    // covered too: a width of 5 splits into 2 and 3, and no column keeps uninitialised pixels.
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 240, 240));
    return img;
}

QImage Canvas(QColor colour) {
    QImage img(32, 16, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Sums the absolute differences of the three channels, so the result runs from 0 to 765. Alpha is
// ignored. The tolerances in the tests are on this scale: 40 may be spread over the channels or
// sit in one of them.
int ColourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Mean per-pixel distance of two pictures of the same size.
double MeanDistance(const QImage& a, const QImage& b) {
    // Both sides go to one format first, so a grey or 16-bit picture can be compared with an 8-bit
    // RGB one. The loops follow the size of the first picture, so callers check the sizes before
    // they call.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i)
            sum += ColourDistance(x.pixel(i, j), y.pixel(i, j));
    // A picture without pixels would divide zero by zero and give NaN, which fails every less-than
    // check.
    return sum / (x.width() * x.height());
}

// Uses EXPECT because the ASSERT macros return without a value and so only compile in void
// functions. The path comes back even when saving failed, and the test then goes on to its own
// load.
QString Save(const QImage& img, const QString& path, const char* format, int quality = 95) {
    EXPECT_TRUE(img.save(path, format, quality)) << path.toStdString();
    return path;
}

} // namespace

TEST(ImagingSession, LoadsEveryCommonFormatWithItsPixels) {
    const QString d = Dir("formats");
    const QImage src = Quadrants(40, 30);
    // The tolerance is 0 for the formats that store these pixels without loss. JPEG gets room for
    // its lossy coding and GIF for its palette. A null format marks a file that is already on disk
    // and must not be saved by the loop.
    const struct {
        const char* name;
        const char* format;
        int tolerance;
    } cases[] = {{"a.jpg", "JPEG", 40},  {"a.png", "PNG", 0},
                 {"a.bmp", "BMP", 0},    {"a.tif", "TIFF", 0},
                 {"a.gif", nullptr, 30}, {"png-named.jpg", "PNG", 0}}; // the content decides, not the name
    // Qt writes no GIF: the outside converter makes one from the PNG.
    Save(src, d + "for-gif.png", "PNG");
    // Starts at a failure value, so a zero afterwards can only have been written by runTool.
    int rc = -1;
    ovtest::runTool("convert", {d + "for-gif.png", d + "a.gif"}, &rc);
    ASSERT_EQ(rc, 0);
    auto s = NewSession();
    for (const auto& c : cases) {
        const QString file = c.format ? Save(src, d + c.name, c.format) : d + c.name;
        ASSERT_TRUE(ql_cLoadImageW(s.get(), file, -1)) << c.name;
        int w = 0, h = 0;
        ASSERT_TRUE(ql_cGetDimentions(s.get(), w, h));
        EXPECT_EQ(QSize(w, h), QSize(40, 30)) << c.name;
        const QImage got = s->image();
        // One point in each quadrant, well away from the borders at x = 20 and y = 15, where JPEG
        // coding blurs neighbouring colours into each other.
        for (const QPoint pt : {QPoint(5, 5), QPoint(35, 5), QPoint(5, 25), QPoint(35, 25)})
            EXPECT_LE(ColourDistance(got.pixel(pt), src.pixel(pt)), c.tolerance) << c.name;
        EXPECT_EQ(s->sourceFile(), file);
    }
    const QString text = d + "notes.jpg";
    ovtest::writeFile(text, "not a picture at all");
    EXPECT_FALSE(ql_cLoadImageW(s.get(), text, -1));
    EXPECT_TRUE(s->isEmpty()); // a failed load leaves no old picture behind
    EXPECT_FALSE(ql_cLoadImageW(s.get(), d + "missing.png", -1));
    // A null session is answered with false even though the file named here exists and loaded a
    // moment ago.
    EXPECT_FALSE(ql_cLoadImageW(nullptr, d + "a.png", -1));
}

TEST(ImagingSession, DepthAlphaAndColourModelFollowThePicture) {
    auto s = NewSession();
    // The expected depth counts the channels that carry picture data, not the storage. RGB32 takes
    // 32 bits in memory but counts as 3 x 8 = 24, and RGBX64 counts as 3 x 16 = 48. Only the
    // formats with real alpha reach 32 and 64.
    const struct {
        QImage::Format format;
        int bpp;
        bool alpha;
        int model;
    } cases[] = {{QImage::Format_Mono, 1, false, QL_CM_GRAY},
                 {QImage::Format_Grayscale8, 8, false, QL_CM_GRAY},
                 {QImage::Format_Grayscale16, 16, false, QL_CM_GRAY},
                 {QImage::Format_RGB888, 24, false, QL_CM_RGB},
                 {QImage::Format_RGB32, 24, false, QL_CM_RGB},
                 {QImage::Format_ARGB32, 32, true, QL_CM_RGB},
                 {QImage::Format_RGBX64, 48, false, QL_CM_RGB},
                 {QImage::Format_RGBA64, 64, true, QL_CM_RGB}};
    for (const auto& c : cases) {
        QImage img(8, 6, c.format);
        img.fill(0);
        s->setImage(img);
        EXPECT_EQ(ql_cGetImageBPP(s.get()), c.bpp) << c.format;
        EXPECT_EQ(ql_cImageHasAlpha(s.get()), c.alpha) << c.format;
        TQlImageInfo info;
        ASSERT_TRUE(ql_cGetImageInfo(s.get(), info));
        EXPECT_EQ(info.colorModel, c.model) << c.format;
        EXPECT_EQ(info.bitsPerPixel, c.bpp);
    }
    // The depth change used before display: 48-bit RGB down to 24, pixels kept.
    QImage deep(4, 4, QImage::Format_RGBX64);
    deep.fill(QColor(10, 100, 200));
    s->setImage(deep, "/x/deep.tif");
    // Redirected before the depth change to show that replacing the pixels keeps the metadata
    // source. If the change went through a fresh load state, the name would fall back to the .tif
    // given to setImage.
    ql_OpenMetaDataFromFile(s.get(), "/x/deep.cr2");
    ASSERT_TRUE(ql_cOpChangeBitsPerPixel(s.get(), 24));
    EXPECT_EQ(ql_cGetImageBPP(s.get()), 24);
    EXPECT_EQ(s->image().pixel(1, 1), qRgb(10, 100, 200));
    EXPECT_EQ(ql_GetMetaDataSourceFile(s.get()), "/x/deep.cr2");
    EXPECT_FALSE(ql_cOpChangeBitsPerPixel(s.get(), 12));
    ql_cUnload(s.get());
    EXPECT_EQ(ql_cGetImageBPP(s.get()), 0);
    // Both start at 1, so the zero sum shows that the failing call clears its outputs instead of
    // leaving them untouched.
    int w = 1, h = 1;
    EXPECT_FALSE(ql_cGetDimentions(s.get(), w, h));
    EXPECT_EQ(w + h, 0);
}

TEST(ImagingSession, MetadataSourceIsTheLoadedFileUnlessRedirected) {
    const QString d = Dir("metasource");
    const QString file = Save(Quadrants(16, 16), d + "m.png", "PNG");
    auto s = NewSession();
    ASSERT_TRUE(ql_cLoadImageW(s.get(), file, -1));
    EXPECT_EQ(ql_GetMetaDataSourceFile(s.get()), file);
    // The redirection has to come after the load, because a load sets the source to its own file.
    // The second load below relies on the same rule to undo it.
    ql_OpenMetaDataFromFile(s.get(), "/photos/original.nef");
    EXPECT_EQ(ql_GetMetaDataSourceFile(s.get()), "/photos/original.nef");
    ASSERT_TRUE(ql_cLoadImageW(s.get(), file, -1)); // a new picture brings its own metadata
    EXPECT_EQ(ql_GetMetaDataSourceFile(s.get()), file);
}

TEST(ImagingThumbnail, FitsTheBoxAtTheDecodedScaleAndNeverEnlarges) {
    const QString d = Dir("thumbs");
    const QImage big = Quadrants(1600, 1200);
    const QString jpg = Save(big, d + "big.jpg", "JPEG");
    const QString png = Save(big, d + "big.png", "PNG");
    const QString small = Save(Quadrants(200, 100), d + "small.jpg", "JPEG");
    const QString tall = Save(Quadrants(10, 500), d + "tall.jpg", "JPEG");
    // The smaller of the two side ratios decides, and a side of 0 sets no limit. For 1600 x 1200
    // in 300 x 300 the factor is 300 / 1600, which gives 300 x 225. In 1000 x 90 the height
    // decides: 90 / 1200 gives 120 x 90. The 10 x 500 strip shrinks by 300 / 500 to 6 x 300, and
    // 200 x 100 already fits, so it stays as it is.
    const struct {
        QString file;
        int w, h;
        QSize expected;
    } cases[] = {{jpg, 300, 300, {300, 225}}, {png, 300, 300, {300, 225}},   {jpg, 100, 0, {100, 75}},
                 {jpg, 0, 0, {1600, 1200}},   {small, 300, 300, {200, 100}}, {tall, 300, 300, {6, 300}},
                 {jpg, 1000, 90, {120, 90}}};
    auto s = NewSession();
    for (const auto& c : cases) {
        ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), c.file, c.w, c.h, 6)) << c.file.toStdString();
        EXPECT_EQ(s->image().size(), c.expected) << c.file.toStdString() << " " << c.w << "x" << c.h;
    }
    // The scaled decode shows the same picture as a full decode scaled down.
    ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), jpg, 300, 300, 3));
    // Ignoring the aspect ratio distorts nothing here, since 300 x 225 has the same 4:3 shape as
    // the source. The reference comes from the painted picture, so the allowed mean of 6 also
    // covers the JPEG loss.
    const QImage reference = big.scaled(300, 225, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(MeanDistance(s->image(), reference), 6.0);
}

TEST(ImagingThumbnail, OrientationTagTurnsThePictureUpright) {
    // landscape_N is a picture stored for EXIF orientation N; Qt's own reader turning it upright is the
    // reference.
    auto s = NewSession();
    // The setting belongs to the session and outlasts each load, so setting it once covers the
    // thumbnails and the full loads of the whole loop.
    ql_cSetAutoRotate(s.get(), true);
    for (int n = 1; n <= 8; ++n) {
        const QString file = ovtest::testFixture(QString("orientation/landscape_%1.jpg").arg(n));
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QImage upright = reader.read().scaled(120, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), file, 120, 120, 6)) << n;
        // Must stop the test on a mismatch: MeanDistance would otherwise read pixels outside the
        // smaller picture.
        ASSERT_EQ(s->image().size(), QSize(120, 90)) << n;
        // Scaled decodes differ a little from a scaled full decode; a wrong turn or mirror differs far more.
        const double right = MeanDistance(s->image(), upright);
        EXPECT_LT(right, 20.0) << "orientation " << n;
        // The limit is relative to the distance of the correct turn. If that is 8, each mirrored
        // reference must be more than 16 away, so a picture that fits both ways equally well does
        // not pass.
        EXPECT_GT(MeanDistance(s->image(), upright.mirrored(true, false)), 2 * right) << n;
        EXPECT_GT(MeanDistance(s->image(), upright.mirrored(false, true)), 2 * right) << n;
        // The full load turns the same way.
        ASSERT_TRUE(ql_cLoadImageW(s.get(), file, -1));
        EXPECT_EQ(s->image().size(), QSize(600, 450)) << n;
    }
    ql_cSetAutoRotate(s.get(), false);
    ASSERT_TRUE(
        ql_cLoadThumbnailExW(s.get(), ovtest::testFixture("orientation/landscape_6.jpg"), 120, 120, 6));
    // With turning off, the 600 x 450 view is still stored on its side as 450 x 600, and fitting
    // that into 120 x 120 gives 90 x 120.
    EXPECT_EQ(s->image().size(), QSize(90, 120)); // as stored
}

TEST(ImagingThumbnail, CameraFilesAndBrokenFilesGiveAClearResult) {
    auto s = NewSession();
    // The folder is listed at run time, so a file added to the fixtures is tested without a change
    // here, and each one must then give a thumbnail.
    for (const QString& name : QDir(ovtest::testFixture("cameras")).entryList(QDir::Files)) {
        EXPECT_TRUE(ql_cLoadThumbnailExW(s.get(), ovtest::testFixture("cameras/" + name), 64, 64, 6))
            << name.toStdString();
        EXPECT_LE(std::max(s->image().width(), s->image().height()), 64);
    }
    // Broken files: whatever each gives, it is a consistent answer, never a crash or a hang.
    for (const QString& name : QDir(ovtest::testFixture("broken")).entryList(QDir::Files)) {
        const QString file = ovtest::testFixture("broken/" + name);
        const bool thumb = ql_cLoadThumbnailExW(s.get(), file, 64, 64, 6);
        // Success and a filled session must go together. Because the session is reused, this also
        // catches a failing load that leaves the picture of the file before it.
        EXPECT_EQ(thumb, !s->isEmpty()) << name.toStdString();
        const bool full = ql_cLoadImageW(s.get(), file, -1);
        EXPECT_EQ(full, !s->isEmpty()) << name.toStdString();
    }
    EXPECT_FALSE(ql_cLoadThumbnailExW(s.get(), ovtest::testFixture("formats/RIFF.avi"), 64, 64, 6));
    EXPECT_FALSE(ql_cLoadThumbnailExW(s.get(), "/nonexistent/x.jpg", 64, 64, 6));
}

TEST(ImagingThumbnail, ACutShortPhotoShowsWhatItHasButAClaimItCannotHoldIsDamaged) {
    // A copy broken off still shows its upper part, as other viewers show it; a frame header that claims far
    // more than the data could ever hold is a damaged file, not a grey picture of that size.
    const QByteArray photo = ovtest::readFile(ovtest::testFixture("orientation/landscape_1.jpg"));
    const JpegHeaderFacts facts = ReadJpegHeaderFactsFromData(photo);
    ASSERT_TRUE(facts.valid);
    QByteArray claims = photo;
    // Finds the baseline frame header. After the two marker bytes come two bytes of length and one
    // of precision, so the height sits at +5 and +6 and the width at +7 and +8, high byte first:
    // 0x7530 is 30000. Only these four bytes change; the data stays as long as before.
    const qsizetype sof = claims.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    claims[sof + 5] = char(0x75); // 30000 x 30000
    claims[sof + 6] = char(0x30);
    claims[sof + 7] = char(0x75);
    claims[sof + 8] = char(0x30);
    const struct {
        const char* name;
        QByteArray bytes;
        bool shown;
    } cases[] = {
        {"whole", photo, true},
        {"cut to 40 %", photo.left(photo.size() * 4 / 10), true},
        {"header claims 900 megapixels", claims, false},
    };
    const QString d = Dir("claims");
    auto s = NewSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so a result remembered by path alone would show up
        // as a wrong answer for the next case.
        const QString file = d + "photo.jpg";
        ASSERT_TRUE(ovtest::writeFile(file, c.bytes));
        EXPECT_EQ(JpegDataTooShort(ReadJpegHeaderFactsFromData(c.bytes)), !c.shown);
        EXPECT_EQ(ql_cLoadThumbnailExW(s.get(), file, 64, 64, 6), c.shown);
        EXPECT_EQ(ql_GetLastLoadError(), c.shown ? TQlLoadError::None : TQlLoadError::Damaged);
        EXPECT_EQ(ql_cLoadImageW(s.get(), file, -1), c.shown);
        EXPECT_EQ(ql_GetLastLoadError(), c.shown ? TQlLoadError::None : TQlLoadError::Damaged);
        if (c.shown) {
            // The facts come from the whole photo. The cut copy must reach the same full size,
            // since its header is intact and only the later picture data is gone.
            EXPECT_EQ(s->image().size(), QSize(facts.width, facts.height));
        }
        EXPECT_EQ(ql_cLoadJpegFromMemory(s.get(), c.bytes), c.shown);
    }
}

TEST(ImagingThumbnail, APngChunkRunningPastTheEndIsDamaged) {
    // The PNG reader skips a chunk by reading through the length it claims, so a damaged length of 2 GB
    // once cost half a minute and as many bytes. A last chunk without its checksum is forgiven, as the
    // reader forgives it.
    QByteArray png;
    {
        // The inner block destroys the buffer before the bytes are examined and cut up.
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(Quadrants(40, 30).save(&buffer, "PNG"));
    }
    ASSERT_TRUE(png.endsWith(QByteArray("IEND\xAE\x42\x60\x82", 8)));
    // The closing IEND chunk has no data and takes 12 bytes: 4 of length, 4 of type and 4 of
    // checksum. The position is therefore where that chunk begins, and new chunks can be inserted
    // there.
    const qsizetype end = png.size() - 12;
    // The length 0x000186A0 comes first, then the type and only 7 bytes of text. Placed before
    // IEND, the chunk has 7 + 12 = 19 bytes left in the file after its type, against the 100000 it
    // claims.
    QByteArray text("\0\x01\x86\xA0tEXtcomment", 15); // 100000 bytes claimed
    const struct {
        const char* name;
        QByteArray bytes;
        bool shown;
    } cases[] = {
        {"whole", png, true},
        {"the last checksum missing", png.chopped(4), true},
        {"a text chunk longer than the file", png.left(end) + text + png.mid(end), false},
        {"cut inside its picture data", png.left(end - 20), false},
    };
    const QString d = Dir("png-chunks");
    auto s = NewSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = d + "picture.png";
        ASSERT_TRUE(ovtest::writeFile(file, c.bytes));
        EXPECT_EQ(ql_cLoadThumbnailExW(s.get(), file, 64, 64, 6), c.shown);
        EXPECT_EQ(ql_cLoadImageW(s.get(), file, -1), c.shown);
        // Reads the error of the full load, the latest call; the thumbnail before it is judged by
        // its return value alone.
        EXPECT_EQ(ql_GetLastLoadError(), c.shown ? TQlLoadError::None : TQlLoadError::Damaged);
        if (c.shown) {
            EXPECT_EQ(s->image().size(), QSize(40, 30));
        }
    }
}

TEST(ImagingThumbnail, SessionsWorkInParallelOnWorkerThreads) {
    const QString d = Dir("threads");
    QStringList files;
    // Widths run from 400 to 470, so the thumbnails differ in height and a result that ended up
    // with the wrong file can be noticed.
    for (int i = 0; i < 8; ++i)
        files << Save(Quadrants(400 + i * 10, 300), d + QString("t%1.jpg").arg(i), "JPEG");
    // Each task makes and destroys its own session, so no session is shared between threads. A
    // failed load returns an empty size instead of asserting on the worker, and blockingMapped
    // keeps the order of the files, which the index-based check below needs.
    const QList<QSize> sizes = QtConcurrent::blockingMapped(files, [](const QString& f) {
        SessionPtr s(ql_cNewSession());
        return ql_cLoadThumbnailExW(s.get(), f, 100, 100, 3) ? s->image().size() : QSize();
    });
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(sizes[i], QSize(100, qRound(300.0 * 100 / (400 + i * 10)))) << i;
}

TEST(ImagingSession, JpegFromMemoryAndBinaryHash) {
    const QImage src = Quadrants(64, 48);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buf, "JPEG", 90));
    auto s = NewSession();
    ASSERT_TRUE(ql_cLoadJpegFromMemory(s.get(), jpeg));
    EXPECT_EQ(s->image().size(), QSize(64, 48));
    QByteArray h1, h2, h3;
    ASSERT_TRUE(GetBinaryHash(s.get(), h1));
    EXPECT_EQ(h1.size(), 256);
    s->setImage(src);
    ASSERT_TRUE(GetBinaryHash(s.get(), h2));
    int diff = 0;
    // Takes the largest difference of any single hash byte, so one outlier cannot hide in an
    // average. The cast through uchar matters where char is signed: 127 and 128 would otherwise
    // look 255 apart.
    for (int i = 0; i < 256; ++i)
        diff = std::max(diff, std::abs(int(uchar(h1[i])) - int(uchar(h2[i]))));
    EXPECT_LT(diff, 16); // the same picture through JPEG and without
    s->setImage(src.mirrored(true, false));
    ASSERT_TRUE(GetBinaryHash(s.get(), h3));
    EXPECT_NE(h2, h3);
    EXPECT_FALSE(ql_cLoadJpegFromMemory(s.get(), "garbage"));
    // The failed load just before has emptied the session, so there is nothing to hash. h3 still
    // holds the mirrored picture's hash at this point, which makes the empty check below
    // meaningful.
    EXPECT_FALSE(GetBinaryHash(s.get(), h3));
    EXPECT_TRUE(h3.isEmpty());
}

TEST(ImagingSession, ColourProfiles) {
    auto s = NewSession();
    ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), ovtest::testFixture("cameras/Canon_40D.jpg"), 50, 50, 6));
    EXPECT_TRUE(ql_cImageHasICCProfile(s.get()));
    QString description;
    QByteArray profile;
    ASSERT_TRUE(
        ql_cGetImageICCProfile_InfoW(ovtest::testFixture("cameras/Canon_40D.jpg"), description, &profile));
    EXPECT_EQ(description, "sRGB IEC61966-2.1");
    EXPECT_FALSE(ql_cGetImageICCProfile_InfoW(ovtest::testFixture("cameras/Kodak_CX7530.jpg"), description));
    // The variable still held the name from the file before, so a missing profile must clear it
    // and not merely return false.
    EXPECT_TRUE(description.isEmpty());
    ASSERT_TRUE(
        ql_cGetImageICCProfile_InfoW(ovtest::testFixture("orientation/landscape_2.jpg"), description));
    EXPECT_EQ(description, "Generic RGB Profile");
    ASSERT_TRUE(ql_cGetImageICCProfile_InfoW(ovtest::testFixture("formats/ExifTool.tif"), description));
    EXPECT_EQ(description, "sRGB IEC61966-2.1");

    // PNG, TIFF and WebP profiles come from the file's header: each written by Qt, read back by name.
    const QString d = Dir("profiles");
    QImage tagged = Quadrants(20, 20);
    tagged.setColorSpace(QColorSpace::AdobeRgb);
    const QString adobeName = QColorSpace(QColorSpace::AdobeRgb).description();
    for (const char* format : {"png", "tiff", "webp"}) {
        const QString file = d + "tagged." + format;
        ASSERT_TRUE(tagged.save(file, format));
        ASSERT_TRUE(ql_cGetImageICCProfile_InfoW(file, description, &profile)) << format;
        EXPECT_EQ(description, adobeName) << format;
        // Compared as colour spaces and not as bytes, because writing and reading a profile need
        // not preserve its exact encoding.
        EXPECT_EQ(QColorSpace::fromIccProfile(profile), QColorSpace(QColorSpace::AdobeRgb)) << format;
        bool parsed = false;
        // Calls the header reader for the format directly. Its bytes must equal those of the
        // general query, and parsed starts as false so that the reader itself has to report
        // success.
        const QByteArray fromHeader = QByteArray(format) == "png"    ? ReadPngIccProfile(file, &parsed)
                                      : QByteArray(format) == "tiff" ? ReadTiffIccProfile(file, &parsed)
                                                                     : ReadWebpIccProfile(file, &parsed);
        EXPECT_TRUE(parsed && fromHeader == profile) << format; // no decode was needed
        const QString plain = d + "plain." + format;
        ASSERT_TRUE(Quadrants(20, 20).save(plain, format));
        EXPECT_FALSE(ql_cGetImageICCProfile_InfoW(plain, description)) << format;
    }
    // The file's size and its profile from one look at it name the profile the same way.
    for (const QString& file :
         {ovtest::testFixture("cameras/Canon_40D.jpg"), ovtest::testFixture("cameras/Kodak_CX7530.jpg"),
          ovtest::testFixture("orientation/landscape_2.jpg"), ovtest::testFixture("formats/ExifTool.tif"),
          d + "tagged.png", d + "plain.png"}) {
        SCOPED_TRACE(file.toStdString());
        // The return value is ignored on purpose: two of these files have no profile, and then the
        // empty description is what the other call must match.
        ql_cGetImageICCProfile_InfoW(file, description);
        int w = 0, h = 0, bits = 0, channels = 0;
        // Starts with a text that is no profile name, so a call that leaves it alone for a file
        // without a profile fails the comparison.
        QString named = "before";
        ASSERT_TRUE(ql_cGetImageFileInfo_IL(file, w, h, bits, channels, &named));
        EXPECT_EQ(named, description);
    }

    ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), ovtest::testFixture("cameras/Kodak_CX7530.jpg"), 50, 50, 6));
    EXPECT_FALSE(ql_cImageHasICCProfile(s.get()));
    const QRgb before = s->image().pixel(10, 10);
    // Bytes that are no profile are refused. The valid one after it must still be accepted, so the
    // refusal may not spoil the loaded picture.
    EXPECT_FALSE(ql_cLoadICCProfile(s.get(), "no profile"));
    ASSERT_TRUE(ql_cLoadICCProfile(s.get(), QColorSpace(QColorSpace::AdobeRgb).iccProfile()));
    EXPECT_TRUE(ql_cImageHasICCProfile(s.get()));
    EXPECT_EQ(s->image().pixel(10, 10), before); // a re-tag, not a conversion
}

namespace {
// Computes the checksum PNG puts after each chunk, taken over the type and the data but not the
// length. For the four bytes "IEND" it gives 0xAE426082, the ending checked in the chunk test
// above.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}
} // namespace

TEST(ImagingSession, APackedProfileIsNeverUnpackedWithoutLimit) {
    // A small PNG whose profile chunk unpacks to 80 MB of zeros, no profile at all: a chunk a hundred times
    // bigger would unpack to gigabytes. The file holds no usable profile, and the question answers so.
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(Quadrants(4, 4).save(&buf, "PNG"));
    }
    // qCompress puts four bytes with the unpacked length in front of its stream. PNG has no such
    // field, so they are dropped.
    QByteArray packed = qCompress(QByteArray(80 * 1024 * 1024, '\0'), 9).mid(4); // the zlib stream alone
    ASSERT_GT(packed.size(), 64 * 1024);
    // The chunk type is followed by the profile name, its closing zero and a zero for the
    // compression method. The type is part of the body because the checksum covers it.
    const QByteArray body = QByteArray("iCCP") + QByteArray("bomb\0\0", 6) + packed;
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    // The length counts the data without the four type bytes. QDataStream writes high byte first
    // by default, as PNG requires, and the body goes out raw because the stream operator would add
    // a length of its own.
    out << quint32(body.size() - 4);
    out.writeRawData(body.constData(), int(body.size()));
    out << Crc32(body);
    const QString file = Dir("profiles") + "packed.png";
    ASSERT_TRUE(
        ovtest::writeFile(file, png.left(33) + chunk + png.mid(33))); // after the 8 + 25 bytes of IHDR

    QString description;
    EXPECT_FALSE(ql_cGetImageICCProfile_InfoW(file, description));
    // Starts as true, so the later false must have been written by the reader.
    bool parsed = true;
    EXPECT_TRUE(ReadPngIccProfile(file, &parsed).isEmpty());
    EXPECT_FALSE(parsed); // unpacked only up to the bound
    auto s = NewSession();
    EXPECT_TRUE(ql_cLoadImageW(s.get(), file, -1)); // the picture itself is fine
}

namespace {

QByteArray JpegBytes(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 95);
    return bytes;
}

// A stereo multi-picture file: the first JPEG carries the APP2 "MPF" index naming both pictures.
QByteArray MakeStereoMpo(const QByteArray& left, const QByteArray& right) {
    // Bytes are written one at a time, low byte first, so the index matches its "II" header on a
    // host of either byte order.
    auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& b, quint32 v) {
        le16(b, v & 0xFFFF);
        le16(b, v >> 16);
    };
    // Adds up to 88. The length field counts itself but not the two marker bytes, which is why
    // firstSize adds 2 more.
    const int segmentLength = 2 + 4 + 8 + 2 + 3 * 12 + 4 + 32; // length field, "MPF\0", TIFF, IFD, entries
    // Where the index's TIFF header starts in the finished file: start marker, segment marker,
    // length field and "MPF\0" make 10 bytes. Picture offsets in the index count from here and not
    // from the start of the file.
    const quint32 tiffStart = 2 + 2 + 2 + 4;
    // The first picture's size includes the inserted segment. A left picture of 1000 bytes becomes
    // 1000 + 2 + 88 = 1090, which is also where the right one begins.
    const quint32 firstSize = quint32(left.size() + 2 + segmentLength);
    QByteArray tiff("II*\0", 4);
    le32(tiff, 8);
    le16(tiff, 3);
    le16(tiff, 0xB000);
    le16(tiff, 7);
    le32(tiff, 4);
    tiff.append("0100");
    le16(tiff, 0xB001);
    le16(tiff, 4);
    le32(tiff, 1);
    le32(tiff, 2);
    le16(tiff, 0xB002);
    le16(tiff, 7);
    le32(tiff, 32);
    // The 32 bytes of picture entries do not fit into the directory's four-byte value field, so it
    // holds their offset: 8 + 2 + 36 + 4 = 50, just behind the directory and its closing zero.
    le32(tiff, 8 + 2 + 3 * 12 + 4);
    le32(tiff, 0);
    // Each picture entry takes 16 bytes: attributes, size, offset and two unused 16-bit links. The
    // first picture's offset is 0 by the format's rule, as it starts the file.
    le32(tiff, 0x20020002);
    le32(tiff, firstSize);
    le32(tiff, 0);
    le32(tiff, 0);
    le32(tiff, 0x00020002);
    le32(tiff, quint32(right.size()));
    // Counted from the TIFF header: in the example with 1000 bytes, 1090 - 10 = 1080.
    le32(tiff, firstSize - tiffStart);
    le32(tiff, 0);
    QByteArray segment("\xFF\xE2", 2);
    segment.append(char(segmentLength >> 8)).append(char(segmentLength & 0xFF));
    segment.append("MPF\0", 4).append(tiff);
    // The segment goes right behind the two-byte start marker, the position tiffStart assumes. The
    // second JPEG follows whole, with its own start marker.
    return left.left(2) + segment + left.mid(2) + right;
}

} // namespace

TEST(ImagingSession, StereoFileGivesEachOfItsPictures) {
    const QString d = Dir("mpo");
    const QString mpo = d + "pair.mpo";
    ASSERT_TRUE(
        ovtest::writeFile(mpo, MakeStereoMpo(JpegBytes(Canvas(Qt::red)), JpegBytes(Canvas(Qt::blue)))));
    auto s = NewSession();
    // Zero can stand for failure because qRgb sets alpha to 255, so no real colour equals it.
    // Frame -1 must give the same picture as frame 0, and frame 2 lies past the last of the two.
    const struct {
        int frame;
        QRgb colour; // 0: the load fails
    } cases[] = {{-1, qRgb(254, 0, 0)}, {0, qRgb(254, 0, 0)}, {1, qRgb(0, 0, 254)}, {2, 0}};
    for (const auto& c : cases) {
        const bool ok = ql_cLoadImageW(s.get(), mpo, c.frame);
        ASSERT_EQ(ok, c.colour != 0) << c.frame;
        if (ok) {
            EXPECT_LE(ColourDistance(s->image().pixel(8, 8), c.colour), 6) << c.frame;
        }
    }
    int code = 0;
    ASSERT_TRUE(ql_cGetImageFileFormat(mpo, code));
    EXPECT_EQ(code, 129);
    // A plain JPEG has one picture only.
    const QString single = Save(Canvas(Qt::red), d + "single.jpg", "JPEG");
    EXPECT_TRUE(ql_cLoadImageW(s.get(), single, 0));
    EXPECT_FALSE(ql_cLoadImageW(s.get(), single, 1));
}
