// A turn changes a user's photo only where it means to: the picture, the orientation and, where the turn
// swaps them, the EXIF pixel dimensions. Judged by exiftool against the photo before.
#include "common/SessionHelpers.h"
#include "support/CopyJudge.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <gtest/gtest.h>

namespace {
QImage Read(const QString& file, bool shown) {
    QImageReader r(file);
    r.setAutoTransform(shown);
    return r.read().convertToFormat(QImage::Format_RGB32);
}

// Mean absolute grey difference of two pictures of the same size.
double Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (double(a.width()) * a.height());
}

// The difference of a turn trimmed to whole coding blocks from the whole picture turned: the trimmed edges
// are those of one of the corners.
double TrimmedDifference(const QImage& trimmed, const QImage& whole) {
    const int dx = whole.width() - trimmed.width(), dy = whole.height() - trimmed.height();
    if (dx < 0 || dy < 0 || dx >= 16 || dy >= 16) return 1e9;
    double best = 1e9;
    for (const QPoint& at : {QPoint(0, 0), QPoint(dx, 0), QPoint(0, dy), QPoint(dx, dy)})
        best = std::min(best, Difference(trimmed, whole.copy(QRect(at, trimmed.size()))));
    return best;
}

// The tags that differ between two listings, beside those a turn may change.
QStringList Departures(const ovtest::TTagListing& before, const ovtest::TTagListing& after, int operation,
                       bool quarterTurn) {
    // The picture trimmed to whole coding blocks; the EXIF dimensions swapped by a quarter turn.
    static const QSet<QString> picture = {"File:ImageWidth", "File:ImageHeight", "Composite:ImageSize",
                                          "Composite:Megapixels"};
    static const QSet<QString> swapped = {"ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"};
    auto allowed = [&](const QString& k) {
        return k.startsWith("System:") || k == "IFD0:Orientation" ||
               (operation != 0 && picture.contains(k)) || (quarterTurn && swapped.contains(k));
    };
    return ovtest::TagDepartures(before, after, allowed);
}
} // namespace

TEST(TurnsInPlace, ATurnChangesOnlyThePictureAndItsOrientation) {
    const QString folder = ovtest::sandboxRoot() + "/turns";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct TCase {
        const char* fixture;
        bool turns; // false: refused, the photo byte for byte as it was
        // false: a RAW whose picture no reader here decodes; the reset's only change is then its
        // orientation's two bytes
        bool decodes = true;
    };
    const TCase cases[] = {
        {"cameras/Nikon_D70.jpg", true},       // a maker note full of the camera's settings
        {"wild/kodak-proback.jpg", true},      // a maker note the metadata library cannot write back
        {"orientation/landscape_6.jpg", true}, // shown turned by its tag: brought upright first
        {"cameras/Canon_40D.jpg", true},
        {"formats/AFCP.jpg", false}, // IPTC after the picture at offsets from the file's start
        // RAW kinds: their orientation is reset by its tag; the program turns no RAW picture.
        {"orientation/nikon-nef_6.nef", false, false},
        {"formats/DNG.dng", false, false},
    };
    for (const TCase& c : cases) {
        for (const int operation : {0, 1, 2, 3}) {
            SCOPED_TRACE(QString("%1 by %2").arg(c.fixture).arg(operation).toStdString());
            const QString photo = ovtest::copyInto(ovtest::testFixture(c.fixture), folder);
            const QByteArray bytes = ovtest::readFile(photo);
            const ovtest::TTagListing before = ovtest::ReadAllTags(photo);
            ASSERT_TRUE(before.Error.isEmpty()) << before.Error.toStdString();
            // The orientation reset leaves the stored pixels; a turn turns what the user sees.
            const QImage seen = Read(photo, operation != 0);
            const QSize storedBefore = QImageReader(photo).size();
            const bool turned = RotateImageFileLossless(photo, operation, true);
            const bool expected = c.turns || operation == 0;
            EXPECT_EQ(turned, expected);
            if (!turned) {
                EXPECT_EQ(ovtest::readFile(photo), bytes);
            } else {
                const ovtest::TTagListing after = ovtest::ReadAllTags(photo);
                // A quarter turn of the stored picture swaps its EXIF dimensions, each over the other.
                const QSize stored = QImageReader(photo).size();
                const bool quarterTurn =
                    (storedBefore.width() > storedBefore.height()) != (stored.width() > stored.height());
                EXPECT_EQ(Departures(before, after, operation, quarterTurn), QStringList());
                if (quarterTurn) {
                    EXPECT_EQ(after.Values.value("ExifIFD:ExifImageWidth"),
                              before.Values.value("ExifIFD:ExifImageHeight"));
                }
                // The reset: shown as stored.
                if (operation == 0) {
                    EXPECT_EQ(after.Values.value("IFD0:Orientation").value(0, "Horizontal (normal)"),
                              QString("Horizontal (normal)"));
                }
                if (!c.decodes) {
                    const QByteArray now = ovtest::readFile(photo);
                    ASSERT_EQ(now.size(), bytes.size());
                    int differing = 0;
                    for (qsizetype i = 0; i < now.size(); ++i)
                        differing += now[i] != bytes[i];
                    EXPECT_LE(differing, 2);
                    QFile::remove(photo);
                    continue;
                }
                // The picture the user sees, turned the way asked.
                const int degrees = operation == 1 ? 90 : operation == 2 ? -90 : operation == 3 ? 180 : 0;
                EXPECT_LT(TrimmedDifference(Read(photo, operation != 0),
                                            seen.transformed(QTransform().rotate(degrees))),
                          3.0);
                // Huffman tables made for the turned picture: about the size it had.
                EXPECT_LT(std::abs(double(QFileInfo(photo).size()) - bytes.size()),
                          0.05 * bytes.size() + 200);
            }
            QFile::remove(photo);
        }
    }
}

// A PNG or TIFF is turned by writing its picture again, which keeps only what the encoder and the metadata
// library know: the turn stands only where every other tag and chunk stands as before; else the photo is
// left byte for byte as it was.
TEST(TurnsInPlace, APictureWrittenAgainKeepsAllElseOrThePhotoStaysAsItWas) {
    const QString folder = ovtest::sandboxRoot() + "/turns-rewritten";
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage plain(40, 30, QImage::Format_RGB32);
    plain.fill(Qt::darkCyan);
    plain.setPixel(3, 2, qRgb(250, 10, 10));
    ASSERT_TRUE(plain.save(folder + "/plain.png"));
    const struct {
        QString file;
        bool turns;
    } cases[] = {
        {ovtest::testFixture("formats/ExifTool.tif"), false}, // its colour profile and subfile type
        {ovtest::testFixture("formats/PNG.png"), false},      // its background colour chunk
        {ovtest::testFixture("hostile/rotate-orientation/before.tif"), false}, // page number, primaries
        {ovtest::testFixture("hostile/rotate-orientation/after_rotate_cw.tif"), true},
        {folder + "/plain.png", true},
    };
    // How the picture is stored, and the orientation the turn writes (into an EXIF block of a PNG's own).
    static const QSet<QString> stored = {"File:ImageWidth",
                                         "File:ImageHeight",
                                         "Composite:ImageSize",
                                         "Composite:Megapixels",
                                         "PNG:ImageWidth",
                                         "PNG:ImageHeight",
                                         "IFD0:ImageWidth",
                                         "IFD0:ImageHeight",
                                         "IFD0:Compression",
                                         "IFD0:StripOffsets",
                                         "IFD0:RowsPerStrip",
                                         "IFD0:StripByteCounts",
                                         "IFD0:PlanarConfiguration",
                                         "IFD0:Predictor",
                                         "IFD0:BitsPerSample",
                                         "IFD0:SamplesPerPixel",
                                         "IFD0:PhotometricInterpretation",
                                         "IFD0:Orientation",
                                         "File:ExifByteOrder",
                                         "ExifIFD:ExifImageWidth",
                                         "ExifIFD:ExifImageHeight"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString photo = c.file.startsWith(folder) ? c.file : ovtest::copyInto(c.file, folder);
        const QByteArray bytes = ovtest::readFile(photo);
        const ovtest::TTagListing before = ovtest::ReadAllTags(photo);
        ASSERT_TRUE(before.Error.isEmpty()) << before.Error.toStdString();
        const QImage seen = Read(photo, true);
        EXPECT_EQ(RotateImageFileLossless(photo, 1, true), c.turns);
        if (!c.turns) {
            EXPECT_EQ(ovtest::readFile(photo), bytes);
            continue;
        }
        const ovtest::TTagListing after = ovtest::ReadAllTags(photo);
        EXPECT_EQ(ovtest::TagDepartures(
                      before, after,
                      [](const QString& k) { return k.startsWith("System:") || stored.contains(k); }),
                  QStringList());
        EXPECT_EQ(Read(photo, true), seen.transformed(QTransform().rotate(90)));
    }
}
