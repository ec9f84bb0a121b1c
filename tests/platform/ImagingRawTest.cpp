#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/Imaging.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct SessionDeleter {
    void operator()(ImageSession* s) const { ql_cDestroySession(s); }
};
using SessionPtr = std::unique_ptr<ImageSession, SessionDeleter>;

// A minimal little-endian TIFF writer: enough to make a DNG with an RGB preview and a Bayer raw image.
class TiffBuilder {
public:
    struct Entry {
        quint16 tag, type;
        quint32 count;
        QByteArray data; // the value bytes; stored inline when 4 bytes or fewer
    };
    static Entry Short(quint16 tag, QList<quint16> v) {
        QByteArray d;
        for (quint16 x : v)
            d.append(reinterpret_cast<const char*>(&x), 2);
        return {tag, 3, quint32(v.size()), d};
    }
    static Entry Long(quint16 tag, QList<quint32> v) {
        QByteArray d;
        for (quint32 x : v)
            d.append(reinterpret_cast<const char*>(&x), 4);
        return {tag, 4, quint32(v.size()), d};
    }
    static Entry Bytes(quint16 tag, QByteArray v) { return {tag, 1, quint32(v.size()), v}; }
    static Entry Ascii(quint16 tag, const char* s) {
        QByteArray d(s);
        d.append('\0');
        return {tag, 2, quint32(d.size()), d};
    }
    static Entry SRational(quint16 tag, QList<qint32> pairs) {
        QByteArray d;
        for (qint32 x : pairs)
            d.append(reinterpret_cast<const char*>(&x), 4);
        return {tag, 10, quint32(pairs.size() / 2), d};
    }

    // Lays out: header, IFD0, the sub-IFD, their out-of-line values, then the two strips.
    static QByteArray Build(QList<Entry> ifd0, const QByteArray& strip0, QList<Entry> ifd1,
                            const QByteArray& strip1) {
        ifd0.append(Long(330, {0})); // SubIFDs: the raw image
        auto byTag = [](const Entry& a, const Entry& b) { return a.tag < b.tag; };
        std::sort(ifd0.begin(), ifd0.end(), byTag);
        std::sort(ifd1.begin(), ifd1.end(), byTag);
        auto ifdSize = [](const QList<Entry>& e) { return quint32(2 + e.size() * 12 + 4); };
        auto outOfLine = [](const QList<Entry>& e) {
            quint32 n = 0;
            for (const Entry& x : e)
                if (x.data.size() > 4) n += (x.data.size() + 1) & ~1;
            return n;
        };
        const quint32 ifd0At = 8, ifd1At = ifd0At + ifdSize(ifd0);
        const quint32 valuesAt = ifd1At + ifdSize(ifd1);
        const quint32 strip0At = valuesAt + outOfLine(ifd0) + outOfLine(ifd1);
        const quint32 strip1At = strip0At + strip0.size();
        auto patch = [](QList<Entry>& e, quint16 tag, quint32 v) {
            for (Entry& x : e)
                if (x.tag == tag) x.data = Long(tag, {v}).data;
        };
        patch(ifd0, 330, ifd1At);
        patch(ifd0, 273, strip0At);
        patch(ifd1, 273, strip1At);
        QByteArray out("II*\0", 4), values;
        auto put32 = [](QByteArray& b, quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        put32(out, ifd0At);
        for (const QList<Entry>* entries : {&ifd0, &ifd1}) {
            const quint16 n = entries->size();
            out.append(reinterpret_cast<const char*>(&n), 2);
            for (const Entry& e : *entries) {
                out.append(reinterpret_cast<const char*>(&e.tag), 2);
                out.append(reinterpret_cast<const char*>(&e.type), 2);
                put32(out, e.count);
                if (e.data.size() <= 4) {
                    out.append(e.data.leftJustified(4, '\0'));
                } else {
                    put32(out, valuesAt + values.size());
                    values.append(e.data);
                    if (values.size() % 2) values.append('\0');
                }
            }
            put32(out, 0); // no next IFD
        }
        return out + values + strip0 + strip1;
    }
};

// A 64 x 48 DNG: a 32 x 24 RGB preview (left half red, right half blue) and a Bayer image whose red sites are
// bright and the others dark. A claimed size other than that goes into the raw image's header only.
QByteArray MakeDng(int orientation, QSize claimed = QSize(64, 48)) {
    using T = TiffBuilder;
    const int pw = 32, ph = 24, w = 64, h = 48;
    QByteArray preview;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            preview.append(x < pw / 2 ? QByteArray("\xE0\x20\x20", 3) : QByteArray("\x20\x20\xE0", 3));
    QByteArray raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const quint16 v = (y % 2 == 0 && x % 2 == 0) ? 3500 : 300;
            raw.append(reinterpret_cast<const char*>(&v), 2);
        }
    const QList<T::Entry> ifd0 = {
        T::Long(254, {1}),
        T::Long(256, {quint32(pw)}),
        T::Long(257, {quint32(ph)}),
        T::Short(258, {8, 8, 8}),
        T::Short(259, {1}),
        T::Short(262, {2}),
        T::Ascii(271, "Testmaker"),
        T::Ascii(272, "Bench DNG"),
        T::Long(273, {0}),
        T::Short(274, {quint16(orientation)}),
        T::Short(277, {3}),
        T::Long(278, {quint32(ph)}),
        T::Long(279, {quint32(preview.size())}),
        T::Bytes(50706, QByteArray("\x01\x04\x00\x00", 4)),
        T::Ascii(50708, "Bench DNG"),
        T::SRational(50721, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1}),
        T::Short(50778, {21}),
    };
    const QList<T::Entry> ifd1 = {
        T::Long(254, {0}),
        T::Long(256, {quint32(claimed.width())}),
        T::Long(257, {quint32(claimed.height())}),
        T::Short(258, {16}),
        T::Short(259, {1}),
        T::Short(262, {32803}),
        T::Long(273, {0}),
        T::Short(277, {1}),
        T::Long(278, {quint32(h)}),
        T::Long(279, {quint32(raw.size())}),
        T::Short(33421, {2, 2}),
        T::Bytes(33422, QByteArray("\x00\x01\x01\x02", 4)),
        T::Long(50717, {4095}),
    };
    return T::Build(ifd0, preview, ifd1, raw);
}

QString WriteDng(const char* name, int orientation, QSize claimed = QSize(64, 48)) {
    const QString path = ovtest::sandboxRoot() + "/raw/" + name;
    EXPECT_TRUE(ovtest::writeFile(path, MakeDng(orientation, claimed)));
    return path;
}

} // namespace

TEST(ImagingRaw, DngIsRecognisedAndDescribedWithoutDecoding) {
    const QString upright = WriteDng("upright.dng", 1);
    const QString turned = WriteDng("turned.dng", 6);
    int code = 0;
    ASSERT_TRUE(ql_cGetImageFileFormat(upright, code));
    EXPECT_EQ(code, 70);
    int w = 0, h = 0, bits = 0, ch = 0;
    ASSERT_TRUE(ql_cGetImageFileInfo_IL(upright, w, h, bits, ch));
    EXPECT_EQ(QList<int>({w, h, bits, ch}), QList<int>({64, 48, 16, 3}));
    ASSERT_TRUE(ql_cGetImageFileInfo_IL(turned, w, h, bits, ch));
    EXPECT_EQ(QSize(w, h), QSize(48, 64)); // as shown
    // Named like a TIFF, it is still the camera file.
    const QString renamed = ovtest::copyInto(upright, ovtest::sandboxRoot() + "/raw/", "renamed.tif");
    ASSERT_TRUE(ql_cGetImageFileFormat(renamed, code));
    EXPECT_EQ(code, 70);
}

TEST(ImagingRaw, ThumbnailIsTheEmbeddedPreviewTurnedUpright) {
    auto s = SessionPtr(ql_cNewSession());
    ql_cSetAutoRotate(s.get(), true);
    ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), WriteDng("p1.dng", 1), 300, 300, 3));
    QImage img = s->image();
    ASSERT_EQ(img.size(), QSize(32, 24));
    EXPECT_EQ(img.pixel(2, 12), qRgb(0xE0, 0x20, 0x20));
    EXPECT_EQ(img.pixel(29, 12), qRgb(0x20, 0x20, 0xE0));
    // Orientation 6: the picture's left (red) half ends up on top.
    ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), WriteDng("p6.dng", 6), 300, 300, 3));
    img = s->image();
    ASSERT_EQ(img.size(), QSize(24, 32));
    EXPECT_EQ(img.pixel(12, 2), qRgb(0xE0, 0x20, 0x20));
    EXPECT_EQ(img.pixel(12, 29), qRgb(0x20, 0x20, 0xE0));
    ql_cSetAutoRotate(s.get(), false);
    ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), WriteDng("p6b.dng", 6), 16, 16, 3));
    EXPECT_EQ(s->image().size(), QSize(16, 12));
}

TEST(ImagingRaw, FullDecodeRunsTheRawPipelineWithTheOptionBlock) {
    const QString file = WriteDng("full.dng", 1);
    auto s = SessionPtr(ql_cNewSession());
    QList<int> progress;
    ASSERT_TRUE(ql_cLoadImageW(s.get(), file, -1, [&](int p) { progress << p; }));
    QImage img = s->image();
    EXPECT_EQ(img.size(), QSize(64, 48)); // the sensor picture, not the preview
    const QRgb centre = img.pixel(32, 24);
    EXPECT_GT(qRed(centre), qGreen(centre) + 40); // the bright red sites show
    EXPECT_GT(qRed(centre), qBlue(centre) + 40);
    ASSERT_GE(progress.size(), 3);
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(img.colorSpace(), QColorSpace(QColorSpace::SRgb));

    // The option block: half size and another output space reach the next decode.
    IL_SetDCRAWOptions(1, 0, 0, 2, 1);
    ASSERT_TRUE(ql_cLoadImageW(s.get(), file, -1));
    EXPECT_EQ(s->image().size(), QSize(32, 24));
    EXPECT_EQ(s->image().colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    IL_SetDCRAWOptions(0, 0, 3, 1, 0);
    EXPECT_FALSE(ql_cLoadImageW(s.get(), file, 1)); // a RAW file has one picture
}

TEST(ImagingRaw, SensorDataTheFileCannotHoldIsNotDecoded) {
    // 12 megapixels claimed by a file of 9 KB: decoding would make and demosaic the whole picture out of
    // nothing (a 6 KB NEF claiming 140 megapixels took 13 s and 2.2 GB). The preview still shows.
    const QString file = WriteDng("claims.dng", 1, QSize(4000, 3000));
    ASSERT_LT(QFileInfo(file).size(), 4000 * 3000 / 64 / 8);
    auto s = SessionPtr(ql_cNewSession());
    EXPECT_FALSE(ql_cLoadImageW(s.get(), file, -1));
    EXPECT_EQ(ql_GetLastLoadError(), TQlLoadError::Damaged);
    ASSERT_TRUE(ql_cLoadThumbnailExW(s.get(), file, 300, 300, 3));
    EXPECT_EQ(s->image().size(), QSize(32, 24));
}

TEST(ImagingRaw, StrippedCameraFilesFailCleanly) {
    // The shared RAW samples carry their headers but no picture data: a clear answer, never a crash.
    auto s = SessionPtr(ql_cNewSession());
    for (const char* name :
         {"formats/CanonRaw.cr2", "formats/Nikon.nef", "formats/DNG.dng", "formats/Panasonic.rw2"}) {
        const QString file = ovtest::testFixture(name);
        const bool thumb = ql_cLoadThumbnailExW(s.get(), file, 64, 64, 3);
        EXPECT_EQ(thumb, !s->isEmpty()) << name;
    }
}
