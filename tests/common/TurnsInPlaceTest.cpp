// A turn changes a user's photo only where it means to: the picture, the orientation and, where the turn
// swaps them, the EXIF pixel dimensions and the resolutions across and down, and what counts on the
// picture's length. Judged by exiftool against the photo before; a photo that cannot be turned whole stays
// byte for byte as it was and says why.
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "main/browsing/BrowserOperations.h"
#include "platform/imaging/ImageFiles.h"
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

// The first value of IFD0's orientation as exiftool reads it, which is what readers take (0 for none); the
// decoder here knows only an orientation typed SHORT of one value.
int Orientation(const QString& file) {
    const QString out =
        QString::fromUtf8(ovtest::runTool("exiftool", {"-n", "-s3", "-IFD0:Orientation", file}));
    return out.simplified().section(' ', 0, 0).toInt();
}

// The picture as readers show it: stored, then turned and mirrored by its EXIF orientation.
QImage Shown(const QString& file) {
    const QImage stored = Read(file, false);
    switch (Orientation(file)) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.transformed(QTransform().rotate(180));
    case 4:
        return stored.mirrored(false, true);
    case 5:
        return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return stored.transformed(QTransform().rotate(90));
    case 7:
        return stored.transformed(QTransform().rotate(-90)).mirrored(true, false);
    case 8:
        return stored.transformed(QTransform().rotate(-90));
    default:
        return stored;
    }
}

// The further pictures of a multi-picture file, as exiftool extracts them.
QList<QByteArray> FurtherPictures(const QString& file) {
    QList<QByteArray> pictures;
    for (const char* tag : {"-MPImage2", "-MPImage3"})
        pictures << ovtest::runTool("exiftool", {"-b", tag, file});
    return pictures;
}

// How many bytes of two files of the same length differ; -1 for files of other lengths.
int DifferingBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return -1;
    int differing = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differing += a[i] != b[i];
    return differing;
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

// The tags that differ between two listings, beside those a turn may change: a quarter turn swaps the
// resolutions.
QStringList Departures(const ovtest::TTagListing& before, const ovtest::TTagListing& after, int operation,
                       bool quarterTurn) {
    // The picture trimmed to whole coding blocks; the EXIF dimensions swapped by a quarter turn.
    static const QSet<QString> picture = {"File:ImageWidth", "File:ImageHeight", "Composite:ImageSize",
                                          "Composite:Megapixels"};
    static const QSet<QString> swapped = {"ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"};
    // What counts on the first picture's length: its own length, and where the further pictures start.
    auto moved = [](const QString& k) {
        return k == "MPImage1:MPImageLength" || (k.startsWith("MPImage") && k.endsWith(":MPImageStart"));
    };
    auto allowed = [&](const QString& k) {
        return k.startsWith("System:") || k == "IFD0:Orientation" ||
               (operation != 0 && (picture.contains(k) || moved(k))) || (quarterTurn && swapped.contains(k));
    };
    return ovtest::TurnDepartures(before, after, quarterTurn, allowed);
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
        bool flips = false; // also flipped, as a turn's steps flip
    };
    const TCase cases[] = {
        {"cameras/Nikon_D70.jpg", true},       // a maker note full of the camera's settings
        {"wild/kodak-proback.jpg", true},      // a maker note the metadata library cannot write back
        {"orientation/landscape_6.jpg", true}, // shown turned by its tag: brought upright first
        {"cameras/Canon_40D.jpg", true},
        {"formats/AFCP.jpg", true}, // IPTC after the picture at offsets from the file's start
        // Bytes between its segments, which decoders pass over (a warning to the transform): kept there.
        {"wild/xmp-minutes-date.jpg", true},
        // Orientation 6 typed LONG, SSHORT, SHORT of two values: readers read 6, the turn writes its own
        // type.
        {"turns/orient6_long.jpg", true},
        {"turns/orient6_sshort.jpg", true},
        {"turns/orient6_short_count2.jpg", true},
        // Further pictures after the first, at offsets of an MP index that count from the index.
        {"dates/mpf.jpg", true},
        {"turns/mpf-three.jpg", true},
        // Pixels twice as wide as high: JFIF and IFD0 resolutions swapped by a quarter turn, the thumbnail's
        // kept; shown turned by its orientation, brought upright first.
        {"turns/not-square.jpg", true, true, true},
        {"turns/not-square6.jpg", true, true, true},
        // RAW kinds: their orientation is reset by its tag; the program turns no RAW picture.
        {"orientation/nikon-nef_6.nef", false, false},
        {"formats/DNG.dng", false, false},
    };
    for (const TCase& c : cases) {
        for (const int operation : {0, 1, 2, 3, 4, 5}) {
            // 4 and 5: the stored picture flipped left to right and upside down.
            const bool flip = operation > 3;
            if (flip && !c.flips) continue;
            SCOPED_TRACE(QString("%1 by %2").arg(c.fixture).arg(operation).toStdString());
            const QString photo = ovtest::copyInto(ovtest::testFixture(c.fixture), folder);
            const QByteArray bytes = ovtest::readFile(photo);
            const ovtest::TTagListing before = ovtest::ReadAllTags(photo);
            ASSERT_TRUE(before.Error.isEmpty()) << before.Error.toStdString();
            // The orientation reset and a flip take the stored pixels; a turn turns what the user sees.
            const bool asShown = operation != 0 && !flip;
            const QImage seen = asShown ? Shown(photo) : Read(photo, false);
            const QList<QByteArray> further = FurtherPictures(photo);
            const QSize storedBefore = QImageReader(photo).size();
            const bool turned =
                flip ? ql_cRotateImageFileW(photo, photo,
                                            operation == 4 ? QL_FLIP_HORIZONTAL : QL_FLIP_VERTICAL, true)
                     : RotateImageFileLossless(photo, operation, true);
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
                    EXPECT_LE(Orientation(photo), 1);
                }
                EXPECT_EQ(FurtherPictures(photo), further);
                if (!c.decodes) {
                    const int differing = DifferingBytes(ovtest::readFile(photo), bytes);
                    EXPECT_GE(differing, 0);
                    EXPECT_LE(differing, 2);
                    QFile::remove(photo);
                    continue;
                }
                // The picture the user sees, turned the way asked.
                const int degrees = operation == 1 ? 90 : operation == 2 ? -90 : operation == 3 ? 180 : 0;
                const QImage want = flip ? seen.mirrored(operation == 4, operation == 5)
                                         : seen.transformed(QTransform().rotate(degrees));
                EXPECT_LT(TrimmedDifference(asShown ? Shown(photo) : Read(photo, false), want), 3.0);
                // Huffman tables made for the turned picture: about the size it had.
                EXPECT_LT(std::abs(double(QFileInfo(photo).size()) - bytes.size()),
                          0.05 * bytes.size() + 200);
            }
            QFile::remove(photo);
        }
    }
}

// A PNG is turned by writing its picture again: the turn stands only where every other tag and chunk stands
// as before; else the photo is left byte for byte as it was. (A TIFF is turned by the program itself:
// TurnsInPlaceTiffTest.)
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
        {ovtest::testFixture("formats/PNG.png"), true}, // its background colour and text chunks kept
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
        EXPECT_EQ(ovtest::TurnDepartures(
                      before, after, true,
                      [](const QString& k) { return k.startsWith("System:") || stored.contains(k); }),
                  QStringList());
        EXPECT_EQ(Read(photo, true), seen.transformed(QTransform().rotate(90)));
    }
}

namespace {
// The pixels as a reader gives them: palette indices where it keeps the palette, else 16-bit RGBA.
struct TPixels {
    int Width = 0, Height = 0;
    std::vector<quint64> Values;
    quint64 At(int x, int y) const { return Values[std::size_t(y) * std::size_t(Width) + std::size_t(x)]; }
    bool operator==(const TPixels& o) const {
        return Width == o.Width && Height == o.Height && Values == o.Values;
    }
};

TPixels Stored(const QString& file) {
    QImageReader reader(file);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    const bool indexed = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
                         image.format() == QImage::Format_MonoLSB;
    if (!indexed) image.convertTo(QImage::Format_RGBA64);
    TPixels p{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            p.Values.push_back(indexed ? quint64(image.pixelIndex(x, y))
                                       : reinterpret_cast<const quint64*>(image.constScanLine(y))[x]);
    return p;
}

// The pixels turned by a step (TQlRotateOp), each from where the turn takes it.
TPixels Turned(const TPixels& p, int step) {
    const bool quarter = step == QL_ROTATE_CW || step == QL_ROTATE_CCW;
    TPixels out{quarter ? p.Height : p.Width, quarter ? p.Width : p.Height, {}};
    for (int y = 0; y < out.Height; ++y)
        for (int x = 0; x < out.Width; ++x) {
            const QPoint from = step == QL_ROTATE_CW         ? QPoint(y, p.Height - 1 - x)
                                : step == QL_ROTATE_CCW      ? QPoint(p.Width - 1 - y, x)
                                : step == QL_ROTATE_180      ? QPoint(p.Width - 1 - x, p.Height - 1 - y)
                                : step == QL_FLIP_HORIZONTAL ? QPoint(p.Width - 1 - x, y)
                                                             : QPoint(x, p.Height - 1 - y);
            out.Values.push_back(p.At(from.x(), from.y()));
        }
    return out;
}
} // namespace

// A PNG is turned by the program's own writer: every chunk kept in its order byte for byte, IHDR with its
// sides swapped, the picture data new and the pixels exactly the source's turned, in every layout PNG has.
// An interlaced picture comes back non-interlaced; a quarter turn swaps the two values of pHYs and sCAL.
// What cannot be turned so stays byte for byte as it was, and the notice says why.
TEST(TurnsInPlace, APngKeepsEveryChunkAndTurnsItsPixelsExactly) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    const QString folder = ovtest::sandboxRoot() + "/turns-png";
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto made = [](const char* name) { return ovtest::testFixture(QString("png-turns/") + name); };
    const struct {
        QString file;
        const char* refusal = nullptr; // the notice's reason where it is not turned
    } cases[] = {
        {made("grey1.png")},
        {made("grey2.png")},
        {made("grey4.png")},
        {made("grey8-trns.png")},
        {made("grey16.png")},
        {made("grey-alpha8.png")},
        {made("grey-alpha16.png")},
        {made("rgb8.png")},
        {made("rgb16.png")},
        {made("rgba8.png")},
        {made("rgba16.png")},
        {made("palette1.png")},
        {made("palette2.png")},
        {made("palette4-trns.png")},
        {made("palette8-trns.png")},
        {made("rgb8-interlaced.png")},
        {made("grey2-interlaced.png")},
        {made("palette4-interlaced.png")},
        {made("rgba16-interlaced.png")},
        {made("exif6.png")},                      // shown turned by its orientation: brought upright first
        {made("exif6-late.png")},                 // the same, its eXIf after the image data
        {ovtest::testFixture("formats/PNG.png")}, // a background colour and text chunks after the image data
        {made("late-exif.png")},                  // eXIf after the image data
        {made("idot.png"),
         "its picture is stored in a way the program cannot turn without changing it (iDOT)"},
        {made("critical.png"),
         "its picture is stored in a way the program cannot turn without changing it (CuSt)"},
        // Pixels twice as wide as high: pHYs, sCAL and the EXIF resolutions swapped by a quarter turn.
        {made("not-square.png")},
        {made("scal.png")},
        {made("exif6-not-square.png")},
        {made("scal-equal.png")}, // one value in two texts: kept as it is
        {made("cut.png"), "its picture could not be read"},
        {made("bad-crc.png"), "its picture could not be read"},
    };
    // The user's turns (the orientation reset among them), then the flips the turn takes its steps from.
    const int flips[] = {QL_FLIP_HORIZONTAL, QL_FLIP_VERTICAL};
    for (const auto& c : cases) {
        for (const int operation : {0, 1, 2, 3, 4, 5}) {
            SCOPED_TRACE(QString("%1 by %2").arg(c.file).arg(operation).toStdString());
            const QString photo = ovtest::copyInto(c.file, folder);
            const QByteArray bytes = ovtest::readFile(photo);
            const ovtest::TTagListing before = ovtest::ReadAllTags(photo);
            ASSERT_TRUE(before.Error.isEmpty()) << before.Error.toStdString();
            const bool upright = before.Values.value("IFD0:Orientation").value(0) == "Rotate 90 CW";
            const bool flip = operation > 3;
            const int step = flip             ? flips[operation - 4]
                             : operation == 1 ? QL_ROTATE_CW
                             : operation == 2 ? QL_ROTATE_CCW
                                              : QL_ROTATE_180;
            // The reset turns no pixels; a turn of a photo shown turned first brings it upright.
            const bool brought = upright && !flip && operation != 0;
            const bool quarter = operation != 0 && (step == QL_ROTATE_CW || step == QL_ROTATE_CCW) != brought;
            const bool turned = flip ? ql_cRotateImageFileW(photo, photo, step, false)
                                     : RotateImageFileLossless(photo, operation, true);
            const bool refused = c.refusal && operation != 0;
            EXPECT_EQ(turned, !refused);
            if (refused) {
                EXPECT_EQ(ovtest::readFile(photo), bytes);
                EXPECT_EQ(RotationFailureText(photo), c.refusal);
                QFile::remove(photo);
                continue;
            }
            // The reset of a photo that holds no orientation changes nothing.
            const QByteArray now = ovtest::readFile(photo);
            if (operation == 0 && !upright) {
                EXPECT_EQ(now, bytes);
                QFile::remove(photo);
                continue;
            }
            EXPECT_EQ(ovtest::JudgeTurnedPng(bytes, now, quarter), QStringList());
            const ovtest::TTagListing after = ovtest::ReadAllTags(photo);
            static const QSet<QString> layout = {"PNG:ImageWidth", "PNG:ImageHeight", "PNG:Interlace",
                                                 "Composite:ImageSize", "Composite:Megapixels"};
            EXPECT_EQ(ovtest::TurnDepartures(before, after, quarter,
                                             [&](const QString& k) {
                                                 return k.startsWith("System:") || layout.contains(k) ||
                                                        (!flip && k == "IFD0:Orientation") ||
                                                        (quarter && k.startsWith("ExifIFD:ExifImage"));
                                             }),
                      QStringList());
            if (operation != 0) {
                EXPECT_EQ(after.Values.value("PNG:Interlace"), QStringList{"Noninterlaced"});
            }
            // Upright, it says so; the pixel sides follow the stored picture.
            if (upright && !flip) {
                EXPECT_EQ(after.Values.value("IFD0:Orientation"), QStringList{"Horizontal (normal)"});
                EXPECT_EQ(
                    after.Values.value("ExifIFD:ExifImageWidth"),
                    before.Values.value(quarter ? "ExifIFD:ExifImageHeight" : "ExifIFD:ExifImageWidth"));
            }
            TPixels expected = Stored(c.file);
            ASSERT_GT(expected.Width, 0);
            if (brought) expected = Turned(expected, QL_ROTATE_CW);
            if (operation != 0) expected = Turned(expected, step);
            EXPECT_TRUE(Stored(photo) == expected);
            QFile::remove(photo);
        }
    }
}

// An orientation is written over its own bytes in its own type and count: the orientation reset changes the
// low byte of the one value readers read, and nothing else.
TEST(TurnsInPlace, AnOrientationIsWrittenInItsOwnTypeAndCount) {
    const QString folder = ovtest::sandboxRoot() + "/turns-orientation";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* fixture :
         {"turns/orient6_long.jpg", "turns/orient6_sshort.jpg", "turns/orient6_short_count2.jpg"}) {
        SCOPED_TRACE(fixture);
        const QString photo = ovtest::copyInto(ovtest::testFixture(fixture), folder);
        const QByteArray bytes = ovtest::readFile(photo);
        ASSERT_EQ(Orientation(photo), 6);
        ASSERT_TRUE(RotateImageFileLossless(photo, 0, true));
        EXPECT_EQ(Orientation(photo), 1);
        EXPECT_EQ(DifferingBytes(ovtest::readFile(photo), bytes), 1);
    }
}

// What cannot be turned whole is refused with the true reason: an MP index cut short or naming pictures the
// file no longer holds, a trailer whose offsets lead outside it, an orientation of a type the program does
// not write, a picture cut before its end, a BMP coded in runs or whose profile stands on its pixels.
TEST(TurnsInPlace, APhotoThatCannotBeTurnedWholeStaysAsItWasAndSaysWhy) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    const QString folder = ovtest::sandboxRoot() + "/turns-refused";
    ASSERT_TRUE(QDir().mkpath(folder));
    auto fixture = [](const char* name) { return ovtest::readFile(ovtest::testFixture(name)); };
    const QByteArray mpf = fixture("turns/mpf-three.jpg");
    QByteArray afcp = fixture("formats/AFCP.jpg");
    afcp.replace(afcp.size() - 8, 4, QByteArray("\xFF\xFF\xFF\x00", 4)); // the foot's offset of the head
    QByteArray floating = fixture("turns/orient6_long.jpg");
    const QByteArray longSix("\x12\x01\x04\x00\x01\x00\x00\x00\x06\x00\x00\x00", 12);
    ASSERT_GT(floating.indexOf(longSix), 0);
    floating.replace(floating.indexOf(longSix), 12,
                     QByteArray("\x12\x01\x0b\x00\x01\x00\x00\x00\x00\x00\xc0\x40", 12));
    QByteArray profileOnPixels = fixture("turns/v5-icc.bmp");
    profileOnPixels.replace(14 + 112, 4, QByteArray("\x7c\x00\x00\x00", 4)); // the header's end
    const QByteArray camera = fixture("cameras/Canon_40D.jpg");
    QByteArray badEnd = fixture("formats/PNG.png");
    badEnd[badEnd.size() - 1] = char(badEnd[badEnd.size() - 1] ^ 0x01);
    // Bytes between its segments that decoders take for a marker they do not know, and stop at.
    const QByteArray strayMarker =
        QByteArray(camera).insert(camera.indexOf("\xFF\xDB"), QByteArray("\x12\x34\xFF\x6D\x00\x00", 6));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"mpf-cut.jpg", fixture("turns/mpf-cut.jpg"),
         "its MPF index (the further pictures of the file) cannot be read whole"},
        {"mpf-short.jpg", mpf.left(mpf.size() - 1000),
         "its MPF index (the further pictures of the file) cannot be read whole"},
        {"afcp.jpg", afcp, "its AFCP trailer after the picture cannot be read whole"},
        {"float.jpg", floating, "turning it would lose its orientation"},
        {"cut.jpg", camera.left(camera.size() / 2), "its picture could not be read"},
        {"stray-marker.jpg", strayMarker, "its picture could not be read"},
        // A critical chunk whose checksum fails, which decoders give up on.
        {"bad-iend-crc.png", badEnd, "its picture could not be read"},
        {"rle8.bmp", fixture("turns/rle8.bmp"),
         "its picture is stored in a way the program cannot turn without changing it (RLE8)"},
        {"profile.bmp", profileOnPixels, "its colour profile cannot be read whole"},
    };
    for (const auto& c : cases) {
        for (const int operation : {1, 2, 3}) {
            SCOPED_TRACE(QString("%1 by %2").arg(c.name).arg(operation).toStdString());
            const QString photo = folder + "/" + c.name;
            ASSERT_TRUE(ovtest::writeFile(photo, c.bytes));
            EXPECT_FALSE(RotateImageFileLossless(photo, operation, true));
            EXPECT_EQ(ovtest::readFile(photo), c.bytes);
            EXPECT_EQ(RotationFailureText(photo), c.why);
        }
    }
}

// A BMP is turned by the program itself, pixel for pixel in its own depth and row order: its V4 or V5
// header, palette and embedded profile stay, the profile found again after pixels of another length, its
// pixels a metre across and down swapped by a quarter turn.
TEST(TurnsInPlace, ABmpKeepsItsHeadersAndProfile) {
    const QString folder = ovtest::sandboxRoot() + "/turns-bmp";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Sides whose rows pad differently once swapped, in the depths Qt writes: 1, 8, 24 and 32 bits a pixel.
    QImage colour(13, 7, QImage::Format_ARGB32);
    // Pixels twice as wide as high, which a quarter turn makes twice as high as wide.
    colour.setDotsPerMeterX(3780);
    colour.setDotsPerMeterY(1890);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixel(x, y, qRgba(x * 19, y * 36, (x * y * 7) % 256, 255 - x * 9));
    QStringList files = {ovtest::testFixture("turns/v5-icc.bmp"), ovtest::testFixture("turns/v4-4bit.bmp"),
                         ovtest::testFixture("formats/BMP.bmp")};
    const struct {
        const char* name;
        QImage image;
    } made[] = {
        {"mono.bmp", colour.convertToFormat(QImage::Format_Mono)},
        {"indexed.bmp", colour.convertToFormat(QImage::Format_Indexed8)},
        {"rgb.bmp", colour.convertToFormat(QImage::Format_RGB32)},
        {"argb.bmp", colour},
    };
    for (const auto& m : made) {
        ASSERT_TRUE(m.image.save(folder + "/" + m.name, "BMP"));
        files << folder + "/" + m.name;
    }
    auto pixels = [](const QString& file) {
        QImageReader r(file);
        return r.read().convertToFormat(QImage::Format_ARGB32);
    };
    for (const QString& file : files) {
        // 4 and 5: flipped left to right and upside down, as a turn's steps flip.
        for (const int operation : {0, 1, 2, 3, 4, 5}) {
            SCOPED_TRACE(QString("%1 by %2").arg(file).arg(operation).toStdString());
            const QString photo = ovtest::copyInto(file, folder, "turned.bmp");
            const ovtest::TTagListing before = ovtest::ReadAllTags(photo);
            ASSERT_TRUE(before.Error.isEmpty()) << before.Error.toStdString();
            const QImage seen = pixels(photo);
            ASSERT_FALSE(seen.isNull());
            const bool flip = operation > 3;
            ASSERT_TRUE(flip ? ql_cRotateImageFileW(
                                   photo, photo, operation == 4 ? QL_FLIP_HORIZONTAL : QL_FLIP_VERTICAL, true)
                             : RotateImageFileLossless(photo, operation, true));
            const int degrees = operation == 1 ? 90 : operation == 2 ? -90 : operation == 3 ? 180 : 0;
            EXPECT_EQ(pixels(photo), flip ? seen.mirrored(operation == 4, operation == 5)
                                          : seen.transformed(QTransform().rotate(degrees)));
            const bool quarter = operation == 1 || operation == 2;
            static const QSet<QString> layout = {"File:ImageWidth", "File:ImageHeight", "File:ImageLength",
                                                 "File:ProfileDataOffset", "Composite:ImageSize"};
            const ovtest::TTagListing after = ovtest::ReadAllTags(photo);
            // The pixels a metre across and down swapped by a quarter turn.
            EXPECT_EQ(ovtest::TurnDepartures(
                          before, after, quarter,
                          [&](const QString& k) { return k.startsWith("System:") || layout.contains(k); }),
                      QStringList());
            QFile::remove(photo);
        }
    }
}
