#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/ImageSniff.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>
#include <gtest/gtest.h>

namespace {

QString Dir(const char* name) {
    const QString d = ovtest::sandboxRoot() + "/imagefiles/" + name + "/";
    QDir().mkpath(d);
    return d;
}

QImage Pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, Qt::red);
    g.setColorAt(1, Qt::blue);
    p.fillRect(img.rect(), g);
    p.fillRect(2, 2, w / 3, h / 4, Qt::yellow);
    return img;
}

} // namespace

TEST(ImagingFiles, FileInfoComesFromTheHeader) {
    const QString d = Dir("info");
    const QImage rgb = Pattern(64, 40);
    rgb.save(d + "rgb.jpg", "JPEG");
    rgb.convertToFormat(QImage::Format_Grayscale8).save(d + "grey.jpg", "JPEG");
    rgb.convertToFormat(QImage::Format_ARGB32).save(d + "alpha.png", "PNG");
    rgb.convertToFormat(QImage::Format_Grayscale16).save(d + "grey16.png", "PNG");
    rgb.save(d + "rgb.tif", "TIFF");
    rgb.save(d + "rgb.bmp", "BMP");
    const struct {
        QString file;
        int w, h, bits, channels;
    } cases[] = {
        {d + "rgb.jpg", 64, 40, 8, 3},
        {d + "grey.jpg", 64, 40, 8, 1},
        {d + "alpha.png", 64, 40, 8, 4},
        {d + "grey16.png", 64, 40, 16, 1},
        {d + "rgb.tif", 64, 40, 8, 3},
        {d + "rgb.bmp", 64, 40, 8, 3},
        // stored 450 x 600 with orientation 6: the header size, not the shown one
        {ovtest::testFixture("orientation/landscape_6.jpg"), 450, 600, 8, 3},
        // picture data broken or cut off: the header alone answers
        {ovtest::testFixture("broken/corrupted.jpg"), 3648, 2736, 8, 3},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0, bits = 0, ch = 0;
        ASSERT_TRUE(ql_cGetImageFileInfo_IL(c.file, w, h, bits, ch)) << c.file.toStdString();
        EXPECT_EQ(QList<int>({w, h, bits, ch}), QList<int>({c.w, c.h, c.bits, c.channels}))
            << c.file.toStdString();
    }
    int w = 1, h = 1, bits = 1, ch = 1;
    ovtest::writeFile(d + "text.png", "hello");
    EXPECT_FALSE(ql_cGetImageFileInfo_IL(d + "text.png", w, h, bits, ch));
    EXPECT_EQ(w + h + bits + ch, 0);
    EXPECT_FALSE(ql_cGetImageFileInfo_IL(d + "missing.jpg", w, h, bits, ch));
}

TEST(ImagingFiles, FormatIsDetectedByContent) {
    const QString d = Dir("format");
    const QImage img = Pattern(16, 16);
    img.save(d + "really-png.jpg", "PNG");
    img.save(d + "really-jpeg.tif", "JPEG");
    img.save(d + "plain.tiff", "TIFF");
    img.save(d + "gif-source.png", "PNG");
    int rc = -1;
    ovtest::runTool("convert", {d + "gif-source.png", "gif:" + d + "noext"}, &rc);
    ASSERT_EQ(rc, 0);
    ovtest::writeFile(d + "text.jpg", "just text, no picture");
    const struct {
        QString file;
        int code;
    } cases[] = {{d + "really-png.jpg", 11},
                 {d + "really-jpeg.tif", 4},
                 {d + "plain.tiff", 18},
                 {d + "noext", 66},
                 {ovtest::testFixture("formats/BMP.bmp"), 0},
                 {ovtest::testFixture("formats/GIF.gif"), 66},
                 {ovtest::testFixture("formats/PNG.png"), 11},
                 {ovtest::testFixture("formats/ExifTool.tif"), 18},
                 {ovtest::testFixture("formats/CanonRaw.cr2"), 52},
                 {ovtest::testFixture("formats/Nikon.nef"), 47},
                 {ovtest::testFixture("formats/DNG.dng"), 70},
                 {ovtest::testFixture("formats/Panasonic.rw2"), 126},
                 {ovtest::testFixture("cameras/Canon_40D.jpg"), 4},
                 {ovtest::testFixture("formats/RIFF.avi"), 30},
                 {ovtest::testFixture("formats/QuickTime.mov"), 30},
                 {d + "text.jpg", 30},
                 {d + "missing.png", 30}};
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(ql_cGetImageFileFormat(c.file, code), c.code != 30) << c.file.toStdString();
        EXPECT_EQ(code, c.code) << c.file.toStdString();
    }
}

TEST(ImagingFiles, OnlyRawContainersReachTheRawDecoder) {
    // The RAW decoder's parsers of other containers recurse by what the file says: a RIFF of nested chunks
    // ran it out of stack, whatever the file's name.
    const struct {
        const char* name;
        QByteArray head;
        bool raw;
    } heads[] = {
        {"TIFF, little-endian (DNG, CR2, NEF, ARW, PEF)", QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16),
         true},
        {"TIFF, big-endian", QByteArray("MM\0*\0\0\0\x08\0\0\0\0\0\0\0\0", 16), true},
        {"Olympus", QByteArray("IIRO\x08\0\0\0\0\0\0\0\0\0\0\0", 16), true},
        {"Olympus, big-endian", QByteArray("MMOR\0\0\0\x08\0\0\0\0\0\0\0\0", 16), true},
        {"Panasonic", QByteArray("IIU\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16), true},
        {"Phase One", QByteArray("IIII\0\0\0\0\0\0\0\0\0\0\0\0", 16), true},
        {"Canon CIFF", QByteArray("II\x1A\0\0\0HEAPCCDR\0\0", 16), true},
        {"Fuji", QByteArray("FUJIFILMCCD-RAW ", 16), true},
        {"Minolta", QByteArray("\0MRM\0\0\0\0\0\0\0\0\0\0\0\0", 16), true},
        {"Sigma", QByteArray("FOVb\0\0\0\0\0\0\0\0\0\0\0\0", 16), true},
        {"AVI", QByteArray("RIFF\x10\0\0\0AVI LIST", 16), false},
        {"MP4",
         QByteArray("\0\0\0\x18"
                    "ftypmp42\0\0\0\0",
                    16),
         false},
        {"QuickTime", QByteArray("\0\0\0\x08moov\0\0\0\0\0\0\0\0", 16), false},
        {"Matroska", QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\0\0\0\0\0\0\0\0", 16), false},
        {"ASF", QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\0\0\0\0\0\0", 16), false},
        {"JPEG",
         QByteArray("\xFF\xD8\xFF\xE1\0\x10"
                    "Exif\0\0\0\0\0\0",
                    16),
         false},
        {"II without a known mark", QByteArray("II\x01\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), false},
        {"too short", QByteArray("II", 2), false},
    };
    for (const auto& h : heads)
        EXPECT_EQ(IsRawContainerHead(h.head), h.raw) << h.name;
    // A BigTIFF head with the mark a Canon RAW writes after its TIFF header is no RAW container either.
    EXPECT_NE(SniffImageFile(ovtest::testFixture("hostile/fuzz-found/bigtiff-canon-mark.tif")).kind,
              ImageKind::Raw);
}

TEST(ImagingFiles, AProfileDescriptionIsReadWithinItsTag) {
    // A profile whose one tag is a "desc" of the multi-language kind with the given record count and size;
    // its one real record is "enUS" with the text "AB".
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int k = 0; k < 4; ++k)
            b[k] = char(v >> (24 - 8 * k) & 0xFF);
        return b;
    };
    const auto profile = [&](quint32 records, quint32 recordSize) {
        QByteArray p(128, '\0');
        p += be32(1) + QByteArray("desc") + be32(144) + be32(32);
        p += QByteArray("mluc") + be32(0) + be32(records) + be32(recordSize);
        p += QByteArray("enUS") + be32(4) + be32(28) + QByteArray("\0A\0B", 4);
        return p;
    };
    EXPECT_EQ(IccProfileDescription(profile(1, 12)), "AB");
    // Counts whose product overflows 64 bits once passed the bound and sent the reader far outside.
    EXPECT_EQ(IccProfileDescription(profile(0xFFFFFFFF, 0xFFFFFFFF)), "");
    EXPECT_EQ(IccProfileDescription(profile(0x80000000, 12)), "");
}

TEST(ImagingFiles, SupportedIsDecidedByExtensionAlone) {
    const struct {
        const char* name;
        bool supported;
    } cases[] = {{"/a/b.jpg", true},  {"/a/b.JPEG", true}, {"/a/b.png", true},      {"/a/b.tif", true},
                 {"/a/b.gif", true},  {"/a/b.bmp", true},  {"/a/b.webp", true},     {"/a/b.CR2", true},
                 {"/a/b.nef", true},  {"/a/b.rw2", true},  {"/a/b.dng", true},      {"/a/b.mpo", true},
                 {"/a/b.txt", false}, {"/a/b.enc", false}, {"/a/b.mp4", false},     {"/a/b.db", false},
                 {"/a/noext", false}, {"/a/.png", false},  {"/a.jpg/noext", false}, {"/a/b.", false}};
    for (const auto& c : cases) // none of these files exists: the answer must not need them
        EXPECT_EQ(ql_cIsSupportedImageFileW(c.name), c.supported) << c.name;
}

namespace {

// The APPn segments of a JPEG file in order (marker byte + payload), up to the first scan.
QList<QByteArray> AppSegments(const QByteArray& jpeg) {
    QList<QByteArray> out;
    int i = 2;
    while (i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const uchar m = uchar(jpeg[i + 1]);
        if (m == 0xDA) break;
        const int len = uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3]);
        if (m >= 0xE1 && m <= 0xEF) // APP0 (JFIF) is written anew by every encoder
            out << jpeg.mid(i + 1, len + 1);
        i += 2 + len;
    }
    return out;
}

int MaxChannelDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(ImagingFiles, LosslessJpegTransformsMatchAReferenceTransform) {
    const QString d = Dir("rotate");
    // 64 x 48 is whole blocks for every sampling, so every transform is exact.
    const QString source = d + "source.jpg";
    ASSERT_TRUE(Pattern(64, 48).save(source, "JPEG", 92));
    const QImage original(source);
    const struct {
        int op;
        QTransform reference;
    } cases[] = {{QL_ROTATE_CW, QTransform().rotate(90)},
                 {QL_ROTATE_CCW, QTransform().rotate(-90)},
                 {QL_ROTATE_180, QTransform().rotate(180)},
                 {QL_FLIP_HORIZONTAL, QTransform().scale(-1, 1)},
                 {QL_FLIP_VERTICAL, QTransform().scale(1, -1)}};
    for (const auto& c : cases) {
        const QString target = d + QString("out%1.jpg").arg(c.op);
        ASSERT_TRUE(ql_cRotateImageFileW(source, target, c.op, false)) << c.op;
        const QImage turned(target);
        const QImage expected = original.transformed(c.reference);
        ASSERT_EQ(turned.size(), expected.size()) << c.op;
        // The blocks were moved, not re-encoded: only the decoder's rounding order differs.
        EXPECT_LE(MaxChannelDifference(turned, expected), 3) << c.op;
    }
    EXPECT_EQ(ovtest::readFile(source), ovtest::readFile(d + "source.jpg")); // the source stays as it was
}

TEST(ImagingFiles, LosslessRotationKeepsMarkersAndReplacesInPlaceSafely) {
    const QString d = Dir("rotate-markers");
    const QString file = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), d);
    const QByteArray before = ovtest::readFile(file);
    ASSERT_TRUE(ql_cRotateImageFileW(file, file, QL_ROTATE_CW, true));
    const QByteArray after = ovtest::readFile(file);
    EXPECT_NE(before, after);
    const QList<QByteArray> segments = AppSegments(before);
    ASSERT_GE(segments.size(), 2); // EXIF and the ICC profile at least
    EXPECT_EQ(AppSegments(after), segments);
    // An independent reader still sees the camera's tags.
    int rc = -1;
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-Model", file}, &rc).trimmed(), "Canon EOS 40D");
    // 100 x 68 turned with the partial blocks trimmed: 64 whole rows of 16, 100 columns.
    int w = 0, h = 0, bits = 0, ch = 0;
    ASSERT_TRUE(ql_cGetImageFileInfo_IL(file, w, h, bits, ch));
    EXPECT_EQ(QSize(w, h), QSize(64, 100));
    EXPECT_EQ(QDir(d).entryList(QDir::Files), QStringList{"Canon_40D.jpg"}); // no temporary file left

    // Without trimming the edge blocks stay: the size only swaps.
    const QString untrimmed = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), d, "u.jpg");
    ASSERT_TRUE(ql_cRotateImageFileW(untrimmed, untrimmed, QL_ROTATE_CCW, false));
    ASSERT_TRUE(ql_cGetImageFileInfo_IL(untrimmed, w, h, bits, ch));
    EXPECT_EQ(QSize(w, h), QSize(68, 100));

    // A new target takes the source's permissions, as the picture it holds is the same: a private file
    // stays private. In place, the file keeps its own.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const QFile::Permissions privateOnly = QFile::permissions(file);
    ASSERT_TRUE(ql_cRotateImageFileW(file, d + "turned.jpg", QL_ROTATE_CW, false));
    EXPECT_EQ(QFile::permissions(d + "turned.jpg"), privateOnly);
    ASSERT_TRUE(ql_cRotateImageFileW(file, file, QL_ROTATE_CW, false));
    EXPECT_EQ(QFile::permissions(file), privateOnly);
}

TEST(ImagingFiles, RotationFailuresLeaveTheFilesAlone) {
    const QString d = Dir("rotate-fail");
    const QString text = d + "text.jpg";
    ovtest::writeFile(text, "not a jpeg");
    EXPECT_FALSE(ql_cRotateImageFileW(text, d + "out.jpg", QL_ROTATE_CW, false));
    EXPECT_FALSE(QFile::exists(d + "out.jpg"));
    EXPECT_EQ(ovtest::readFile(text), "not a jpeg");
    const QString broken = ovtest::copyInto(ovtest::testFixture("broken/corrupted.jpg"), d);
    const QByteArray before = ovtest::readFile(broken);
    ql_cRotateImageFileW(broken, broken, QL_ROTATE_CW, false); // may or may not work on a damaged file
    if (ovtest::readFile(broken) != before) {
        int w = 0, h = 0, bits = 0, ch = 0;
        EXPECT_TRUE(ql_cGetImageFileInfo_IL(broken, w, h, bits, ch)); // a changed file is a whole JPEG
    }
    const QString good = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), d);
    EXPECT_FALSE(ql_cRotateImageFileW(good, good, 7, false));
    EXPECT_FALSE(ql_cRotateImageFileW(d + "missing.jpg", d + "m2.jpg", QL_ROTATE_CW, false));
    // A target that cannot be written: nothing is made, the source stays.
    EXPECT_FALSE(ql_cRotateImageFileW(good, d + "no-such-folder/out.jpg", QL_ROTATE_CW, false));
    EXPECT_EQ(ovtest::readFile(good), ovtest::readFile(ovtest::testFixture("cameras/Nikon_D70.jpg")));
}

TEST(ImagingFiles, ATiffIsTurnedEveryPageWithItsSamplesAsTheyWere) {
    // Qt's writer kept the first of several pages alone and gave CMYK back as RGB; the program's own turn
    // keeps every page and every sample.
    const QString d = Dir("rotate-tiff");
    ASSERT_TRUE(Pattern(30, 20).save(d + "a.png") && Pattern(20, 30).save(d + "b.png"));
    int rc = -1;
    ovtest::runTool("convert", {d + "a.png", d + "b.png", d + "pages.tif"}, &rc);
    ASSERT_EQ(rc, 0);
    ovtest::runTool("convert", {d + "a.png", "-colorspace", "CMYK", d + "cmyk.tif"}, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(ql_cRotateImageFileW(d + "pages.tif", d + "turned.tif", QL_ROTATE_CW, false));
    QImageReader pages(d + "turned.tif");
    ASSERT_EQ(pages.imageCount(), 2);
    const auto turned = [](int w, int h) {
        return Pattern(w, h).transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(pages.read().convertToFormat(QImage::Format_RGB32), turned(30, 20));
    ASSERT_TRUE(pages.jumpToNextImage());
    EXPECT_EQ(pages.read().convertToFormat(QImage::Format_RGB32), turned(20, 30));
    ASSERT_TRUE(ql_cRotateImageFileW(d + "cmyk.tif", d + "cmyk.tif", QL_ROTATE_CW, false));
    EXPECT_EQ(
        ovtest::runTool("exiftool", {"-s3", "-PhotometricInterpretation", "-ImageSize", d + "cmyk.tif"}),
        "CMYK\n20x30\n");
}

TEST(ImagingFiles, RotationIsRefusedByTheHeaderBeforeAnythingOfItsSizeIsMade) {
    // A photo whose frame header claims 10000 x 10000: within the budget, but its data could code only a
    // small part of that.
    const QString d = Dir("rotate-refused");
    QByteArray jpeg = ovtest::readFile(ovtest::testFixture("orientation/landscape_1.jpg"));
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    jpeg.replace(sof + 5, 4, QByteArray("\x27\x10\x27\x10", 4));
    ASSERT_TRUE(ovtest::writeFile(d + "claims_more.jpg", jpeg));
    int w = 0, h = 0, bits = 0, channels = 0;
    ASSERT_TRUE(ql_cGetImageFileInfo_IL(d + "claims_more.jpg", w, h, bits, channels));
    ASSERT_EQ(QSize(w, h), QSize(10000, 10000));
    ASSERT_TRUE(ovtest::writeFile(d + "text.jpg", "not a picture"));
    const auto hostile = [](const char* name) { return ovtest::testFixture(QString("hostile/") + name); };
    const struct {
        QString file;
        TQlLoadError refusal;
    } cases[] = {
        {hostile("rotate-huge/00291_Fujifilm_FinePix_E500_j_sof_dims+xt_date_mess.jpg"),
         TQlLoadError::TooLarge},
        {hostile("rotate-huge/00624_image01088_j_sof_dims.jpg"), TQlLoadError::TooLarge},
        {hostile("rotate-huge/00901_landscape_3_xt_count_huge+j_sof_dims.jpg"), TQlLoadError::TooLarge},
        {hostile("huge/png_gray_16000.png"), TQlLoadError::TooLarge},
        // Arithmetic coding, whatever the size: the turn would write it back with Huffman tables.
        {hostile("rotate-arith/arith_14000.jpg"), TQlLoadError::ArithmeticCoding},
        {hostile("rotate-arith/landscape_6_arith.jpg"), TQlLoadError::ArithmeticCoding},
        {hostile("huge/tiff_deflate_20000.tif"), TQlLoadError::TooLarge},
        {d + "claims_more.jpg", TQlLoadError::Damaged},
        {hostile("png-length/01521_PNG_p_len.png"), TQlLoadError::Damaged},
        {ovtest::testFixture("cameras/Canon_40D.jpg"), TQlLoadError::None},
        {ovtest::testFixture("formats/ExifTool.tif"), TQlLoadError::None},
        {d + "text.jpg", TQlLoadError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(int(ql_GetRotationRefusal(c.file)), int(c.refusal));
    }
    // Refused before the transform: the file as it was, nothing beside it.
    const QString file = d + "claims_more.jpg";
    EXPECT_FALSE(ql_cRotateImageFileW(file, file, QL_ROTATE_CW, false));
    EXPECT_EQ(ovtest::readFile(file), jpeg);
    EXPECT_EQ(QDir(d).entryList(QDir::Files | QDir::Hidden), QStringList({"claims_more.jpg", "text.jpg"}));
}

TEST(ImagingFiles, LosslessFormatsOtherThanJpegAreTurnedByRewriting) {
    const QString d = Dir("rotate-other");
    const QImage img = Pattern(30, 20);
    for (const char* format : {"png", "bmp", "tiff"}) {
        const QString file = d + "p." + format;
        ASSERT_TRUE(img.save(file, format));
        ASSERT_TRUE(ql_cRotateImageFileW(file, file, QL_ROTATE_CCW, false)) << format;
        const QImage turned(file);
        EXPECT_EQ(turned.convertToFormat(QImage::Format_RGB32),
                  img.transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_RGB32))
            << format;
    }
    // Camera tags and XMP survive the rewrite, as an independent reader sees them.
    for (const char* format : {"png", "tiff"}) {
        const QString file = d + "tagged." + format;
        ASSERT_TRUE(img.save(file, format));
        int rc = -1;
        ovtest::runTool(
            "exiftool",
            {"-q", "-overwrite_original", "-Make=Maker", "-Model=Model 7", "-XMP-dc:Creator=Someone", file},
            &rc);
        ASSERT_EQ(rc, 0);
        const QStringList args = {"-s3", "-Make", "-Model", "-XMP-dc:Creator"};
        const QByteArray before = ovtest::runTool("exiftool", args + QStringList{file});
        ASSERT_EQ(before.count('\n'), 3) << format;
        const QSize size = QImage(file).size();
        ASSERT_TRUE(ql_cRotateImageFileW(file, file, QL_ROTATE_CW, false)) << format;
        EXPECT_EQ(QImage(file).size(), size.transposed()) << format;
        EXPECT_EQ(ovtest::runTool("exiftool", args + QStringList{file}), before) << format;
    }
    EXPECT_EQ(QDir(d).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")).size(), 0);
    const QString gif = d + "g.gif";
    int rc = -1;
    ovtest::runTool("convert", {d + "p.png", gif}, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(
        ql_cRotateImageFileW(gif, gif, QL_ROTATE_CW, false)); // palette formats are not ours to rewrite
}
