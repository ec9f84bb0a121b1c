// A TIFF is turned by the program itself: every page's pixels turned exactly, in their own coding, its layout
// entries new and every other byte a reader sees as it was. libtiff decodes the pixels apart from the
// program's own reader, exiftool and tiffinfo judge the tags.
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "main/browsing/BrowserOperations.h"
#include "platform/imaging/ImageFiles.h"
#include "support/CopyJudge.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace {

bool Bit(const uchar* p, quint64 i) {
    return (p[i >> 3] >> (7 - (i & 7))) & 1;
}

void CopyCell(const uchar* src, quint64 from, uchar* dst, quint64 to, quint64 bits) {
    for (quint64 i = 0; i < bits; ++i) {
        const uchar mask = uchar(0x80 >> ((to + i) & 7));
        uchar& d = dst[(to + i) >> 3];
        d = Bit(src, from + i) ? uchar(d | mask) : uchar(d & ~mask);
    }
}

// One page as libtiff decodes it: each plane's rows padded to a byte, plane after plane.
struct TPagePixels {
    quint32 Width = 0, Height = 0;
    quint64 CellBits = 0;
    int Planes = 1;
    QByteArray Bytes;
    bool operator==(const TPagePixels& o) const {
        return Width == o.Width && Height == o.Height && CellBits == o.CellBits && Planes == o.Planes &&
               Bytes == o.Bytes;
    }
    quint64 RowBytes() const { return (quint64(Width) * CellBits + 7) / 8; }
    quint64 PlaneBytes() const { return RowBytes() * Height; }
};

void PrintTo(const TPagePixels& p, std::ostream* os) {
    *os << p.Width << " x " << p.Height << ", " << p.CellBits << " bits a cell, " << p.Planes << " planes";
}

std::vector<TPagePixels> DecodePages(const QString& file) {
    std::vector<TPagePixels> pages;
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!t) return pages;
    do {
        uint32_t w = 0, h = 0;
        uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        TPagePixels p;
        p.Width = w;
        p.Height = h;
        p.Planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
        p.CellBits = quint64(bits) * (p.Planes == 1 ? samples : 1);
        p.Bytes = QByteArray(qsizetype(p.PlaneBytes() * p.Planes), '\0');
        auto* out = reinterpret_cast<uchar*>(p.Bytes.data());
        bool read = true;
        if (TIFFIsTiled(t)) {
            uint32_t tw = 0, tl = 0;
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
            std::vector<uchar> tile(std::size_t(TIFFTileSize(t)));
            const quint64 tileRow = (quint64(tw) * p.CellBits + 7) / 8;
            for (int plane = 0; plane < p.Planes; ++plane)
                for (uint32_t y = 0; y < h; y += tl)
                    for (uint32_t x = 0; x < w; x += tw) {
                        read = read && TIFFReadTile(t, tile.data(), x, y, 0, uint16_t(plane)) >= 0;
                        for (uint32_t r = 0; r < tl && y + r < h; ++r)
                            CopyCell(tile.data() + r * tileRow, 0,
                                     out + plane * p.PlaneBytes() + (y + r) * p.RowBytes(), x * p.CellBits,
                                     std::min(tw, w - x) * p.CellBits);
                    }
        } else {
            for (int plane = 0; plane < p.Planes; ++plane)
                for (uint32_t y = 0; y < h; ++y)
                    read = read && TIFFReadScanline(t, out + plane * p.PlaneBytes() + y * p.RowBytes(), y,
                                                    uint16_t(plane)) >= 0;
        }
        if (!read) {
            TIFFClose(t);
            return {};
        }
        pages.push_back(p);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// The page turned the way the program is asked to, cell by cell.
TPagePixels Turned(const TPagePixels& p, int operation) {
    const bool quarter = operation == QL_ROTATE_CW || operation == QL_ROTATE_CCW;
    TPagePixels q = p;
    if (quarter) std::swap(q.Width, q.Height);
    q.Bytes = QByteArray(qsizetype(q.PlaneBytes() * q.Planes), '\0');
    const auto* src = reinterpret_cast<const uchar*>(p.Bytes.constData());
    auto* dst = reinterpret_cast<uchar*>(q.Bytes.data());
    for (int plane = 0; plane < p.Planes; ++plane)
        for (quint32 y2 = 0; y2 < q.Height; ++y2)
            for (quint32 x2 = 0; x2 < q.Width; ++x2) {
                quint32 x = x2, y = y2;
                switch (operation) {
                case QL_ROTATE_CW: // the left column becomes the top row
                    x = y2;
                    y = p.Height - 1 - x2;
                    break;
                case QL_ROTATE_CCW:
                    x = p.Width - 1 - y2;
                    y = x2;
                    break;
                case QL_ROTATE_180:
                    x = p.Width - 1 - x2;
                    y = p.Height - 1 - y2;
                    break;
                case QL_FLIP_HORIZONTAL:
                    x = p.Width - 1 - x2;
                    break;
                default:
                    y = p.Height - 1 - y2;
                    break;
                }
                CopyCell(src + plane * p.PlaneBytes() + y * p.RowBytes(), x * p.CellBits,
                         dst + plane * q.PlaneBytes() + y2 * q.RowBytes(), x2 * p.CellBits, p.CellBits);
            }
    return q;
}

std::vector<TPagePixels> Turned(std::vector<TPagePixels> pages, const std::vector<int>& steps) {
    for (const int step : steps)
        for (TPagePixels& p : pages)
            p = Turned(p, step);
    return pages;
}

// What tiffinfo warns of or complains about, offsets of directories aside.
QSet<QString> TiffinfoComplaints(const QString& file) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("tiffinfo", {file});
    if (!p.waitForFinished(60000)) return {"tiffinfo did not end"};
    QSet<QString> out;
    for (const QString& line : QString::fromUtf8(p.readAll()).split('\n'))
        if (line.contains("Warning") || line.contains("Error")) out.insert(line.trimmed());
    return out;
}

// A page's XResolution and YResolution entries, where it has both once.
struct TResolutions {
    quint64 Across = 0, Down = 0;           // where the entries stand
    quint64 AcrossValue = 0, DownValue = 0; // where their values stand
    quint64 AcrossBytes = 0, DownBytes = 0; // how long they are
};

// The byte ranges of a TIFF a turn may change: every page's picture data, its layout entries and their
// values, and where asked the orientation and the EXIF pixel dimensions; read here by a walk of its own,
// which also gives each page's resolutions.
std::vector<std::pair<quint64, quint64>> TurnableRanges(const QByteArray& f, bool orientation,
                                                        bool dimensions,
                                                        std::vector<TResolutions>* resolutions = nullptr) {
    std::vector<std::pair<quint64, quint64>> out;
    const bool big = f.startsWith("MM");
    const auto n = quint64(f.size());
    const auto u = [&](quint64 at, int bytes) -> quint64 {
        quint64 v = 0;
        for (int i = 0; i < bytes && at + quint64(i) < n; ++i)
            v |= quint64(uchar(f[qsizetype(at) + i])) << (8 * (big ? bytes - 1 - i : i));
        return v;
    };
    const auto typeSize = [](quint64 type) -> quint64 {
        return type == 3 ? 2 : type == 4 ? 4 : type == 5 || type == 10 ? 8 : 0;
    };
    QSet<quint64> seen;
    std::vector<quint64> dirs = {u(4, 4)};
    QSet<quint64> exifDirs;
    for (std::size_t d = 0; d < dirs.size() && d < 64; ++d) {
        const quint64 at = dirs[d];
        if (at == 0 || at + 2 > n || seen.contains(at)) continue;
        seen.insert(at);
        const quint64 count = u(at, 2);
        std::vector<quint64> offsets, counts;
        TResolutions page;
        int found = 0;
        for (quint64 k = 0; k < count && at + 2 + 12 * k + 12 <= n; ++k) {
            const quint64 e = at + 2 + 12 * k;
            const quint64 tag = u(e, 2), type = u(e + 2, 2), values = u(e + 4, 4);
            const quint64 size = typeSize(type) * values;
            const quint64 where = size > 4 ? u(e + 8, 4) : e + 8;
            const auto list = [&] {
                std::vector<quint64> v;
                for (quint64 i = 0; i < values && where + typeSize(type) * i < n; ++i)
                    v.push_back(u(where + typeSize(type) * i, int(typeSize(type))));
                return v;
            };
            const bool layout = tag == 256 || tag == 257 || tag == 273 || tag == 278 || tag == 279 ||
                                tag == 324 || tag == 325 || (orientation && tag == 274) ||
                                (dimensions && (tag == 0xA002 || tag == 0xA003));
            if (layout) {
                out.push_back({e, e + 12});
                if (size > 4) out.push_back({where, where + size});
            }
            if (tag == 273 || tag == 324) offsets = list();
            if (tag == 279 || tag == 325) counts = list();
            if (tag == 0x8769) {
                dirs.push_back(u(e + 8, 4));
                exifDirs.insert(u(e + 8, 4));
            }
            if (tag == 282 || tag == 283) {
                ++found;
                (tag == 282 ? page.Across : page.Down) = e;
                (tag == 282 ? page.AcrossValue : page.DownValue) = where;
                (tag == 282 ? page.AcrossBytes : page.DownBytes) = size;
            }
        }
        if (resolutions && found == 2 && page.Across && page.Down && !exifDirs.contains(at))
            resolutions->push_back(page);
        for (std::size_t i = 0; i < std::min(offsets.size(), counts.size()); ++i)
            out.push_back({offsets[i], offsets[i] + counts[i]});
        const quint64 next = u(at + 2 + 12 * count, 4);
        if (next) dirs.push_back(next);
    }
    return out;
}

// The photo before with each page's resolutions swapped as a quarter turn may swap them, where the turned
// photo holds them so: the values over each other's bytes, or the two entries trading their type, count and
// value field. Where it holds neither, as before.
QByteArray ResolutionsSwapped(const QByteArray& before, const QByteArray& after,
                              const std::vector<TResolutions>& pages) {
    QByteArray expected = before;
    const auto fits = [&](quint64 at, quint64 n) { return at + n <= quint64(before.size()); };
    for (const TResolutions& r : pages) {
        if (!fits(r.AcrossValue, r.AcrossBytes) || !fits(r.DownValue, r.DownBytes)) continue;
        const auto bytes = [&](quint64 at, quint64 n) { return before.mid(qsizetype(at), qsizetype(n)); };
        QByteArray values = expected, entries = expected;
        if (r.AcrossBytes == r.DownBytes) {
            values.replace(qsizetype(r.AcrossValue), qsizetype(r.DownBytes), bytes(r.DownValue, r.DownBytes));
            values.replace(qsizetype(r.DownValue), qsizetype(r.AcrossBytes),
                           bytes(r.AcrossValue, r.AcrossBytes));
        }
        entries.replace(qsizetype(r.Across + 2), 10, bytes(r.Down + 2, 10));
        entries.replace(qsizetype(r.Down + 2), 10, bytes(r.Across + 2, 10));
        const auto holds = [&](const QByteArray& x) {
            const std::pair<quint64, quint64> places[] = {
                {r.Across, 12}, {r.Down, 12}, {r.AcrossValue, r.AcrossBytes}, {r.DownValue, r.DownBytes}};
            for (const auto& [at, n] : places)
                if (after.mid(qsizetype(at), qsizetype(n)) != x.mid(qsizetype(at), qsizetype(n)))
                    return false;
            return true;
        };
        if (holds(values))
            expected = values;
        else if (holds(entries))
            expected = entries;
    }
    return expected;
}

// The first byte of the photo before, outside what a turn may change, that the turned photo does not keep
// (cut off past its new end only where it was the old pictures'); -1 when it keeps them all. A quarter turn
// swaps each page's resolutions.
qint64 FirstChangedByte(const QByteArray& before, const QByteArray& after, bool orientation, bool quarter) {
    std::vector<bool> free(std::size_t(before.size()), false);
    std::vector<TResolutions> pages;
    for (const auto& [from, to] : TurnableRanges(before, orientation, quarter, &pages))
        for (quint64 i = from; i < to && i < quint64(before.size()); ++i)
            free[std::size_t(i)] = true;
    const QByteArray expected = quarter ? ResolutionsSwapped(before, after, pages) : before;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (!free[std::size_t(i)] && (i >= after.size() || after[i] != expected[i])) return i;
    return -1;
}

// The tags of the turned photo that differ from those before, beside the layout ones of any page, the
// orientation where it is reset, and the EXIF pixel dimensions and each page's resolutions where a quarter
// turn swaps them.
QStringList Departures(const ovtest::TTagListing& before, const ovtest::TTagListing& after, bool orientation,
                       bool quarter) {
    static const QRegularExpression page(QStringLiteral("^(IFD\\d+|SubIFD\\d*):(.*)$"));
    static const QSet<QString> layout = {"ImageWidth",   "ImageHeight", "StripOffsets",  "StripByteCounts",
                                         "RowsPerStrip", "TileOffsets", "TileByteCounts"};
    return ovtest::TurnDepartures(before, after, quarter, [&](const QString& k) {
        const QRegularExpressionMatch m = page.match(k);
        return k.startsWith("System:") || k.startsWith("File:") || k.startsWith("Composite:") ||
               (m.hasMatch() && layout.contains(m.captured(2))) || (orientation && k == "IFD0:Orientation") ||
               (quarter && (k == "ExifIFD:ExifImageWidth" || k == "ExifIFD:ExifImageHeight"));
    });
}

QImage Seen(const QString& file, bool oriented) {
    QImageReader r(file);
    r.setAutoTransform(oriented);
    QImage image = r.read().convertToFormat(QImage::Format_RGB32);
    // The pixels alone: QImage::transformed drops the colour space a profile gave.
    image.setColorSpace(QColorSpace());
    return image;
}

struct TOperation {
    const char* Name;
    int Rotate; // the operation of RotateImageFileLossless; 0: the step alone, as a turn takes it
    int Step;
};
const TOperation Operations[] = {{"clockwise", 1, QL_ROTATE_CW},
                                 {"counter-clockwise", 2, QL_ROTATE_CCW},
                                 {"half turn", 3, QL_ROTATE_180},
                                 {"flip left to right", 0, QL_FLIP_HORIZONTAL},
                                 {"flip upside down", 0, QL_FLIP_VERTICAL}};

} // namespace

TEST(TurnsInPlace, ATiffIsTurnedWithItsCodingAndKeepsAllButItsLayout) {
    const QString folder = ovtest::sandboxRoot() + "/turns-tiff";
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char* fixture;
        std::vector<int> upright = {}; // how the stored pixels are brought upright before a turn
    } cases[] = {
        {"tiff-turns/rgb8-strips.tif"},   // a scan: 8-bit RGB in strips
        {"tiff-turns/grey16-be.tif"},     // 16-bit grey, big-endian
        {"tiff-turns/tiled-be.tif"},      // tiles with edges past the picture, big-endian
        {"tiff-turns/planar.tif"},        // one plane a colour
        {"tiff-turns/two-pages.tif"},     // pages of other sides, page numbers and subfile types
        {"tiff-turns/bilevel-lsb.tif"},   // one bit a pixel, bits the least significant first
        {"tiff-turns/lzw.tif"},           // LZW with its predictor
        {"tiff-turns/deflate16.tif"},     // Deflate, 16-bit samples with the predictor
        {"tiff-turns/old-deflate16.tif"}, // the old Deflate code
        {"tiff-turns/packbits-tiled-be.tif"},
        {"tiff-turns/meta.tif"}, // ICC, XMP, IPTC, EXIF with GPS, a Photoshop block
        {"tiff-turns/orient6-lzw.tif", {QL_ROTATE_CW}},
        {"formats/ExifTool.tif"},   // colour profile and subfile type
        {"formats/four-pages.tif"}, // 16-bit RGB, four pages
        {"dates/tiff-iptc-photoshop.tif"},
        {"hostile/rotate-orientation/before.tif"},          // a camera's EXIF, a page number and primaries
        {"hostile/rotate-orientation/after_rotate_cw.tif"}, // the orientation 101 an older turn wrote
        {"tiff-turns/not-square-pages.tif"},                // each page's own resolutions across and down
        {"tiff-turns/not-square6-be.tif", {QL_ROTATE_CW}},
    };
    for (const auto& c : cases) {
        for (const TOperation& op : Operations) {
            SCOPED_TRACE(QString("%1, %2").arg(c.fixture, op.Name).toStdString());
            const QString photo = ovtest::copyInto(ovtest::testFixture(c.fixture), folder);
            const QByteArray bytes = ovtest::readFile(photo);
            const ovtest::TTagListing before = ovtest::ReadAllTags(photo);
            ASSERT_TRUE(before.Error.isEmpty()) << before.Error.toStdString();
            const std::vector<TPagePixels> pages = DecodePages(photo);
            ASSERT_FALSE(pages.empty());
            const QSet<QString> complaints = TiffinfoComplaints(photo);
            const QImage seen = Seen(photo, op.Rotate != 0);
            const bool reset = op.Rotate != 0;
            const bool turned = reset ? RotateImageFileLossless(photo, op.Rotate, false)
                                      : ql_cRotateImageFileW(photo, photo, op.Step, false);
            ASSERT_TRUE(turned);
            std::vector<int> steps = reset ? c.upright : std::vector<int>();
            steps.push_back(op.Step);
            bool quarter = false;
            for (const int s : steps)
                quarter ^= s == QL_ROTATE_CW || s == QL_ROTATE_CCW;
            EXPECT_EQ(DecodePages(photo), Turned(pages, steps));
            const ovtest::TTagListing after = ovtest::ReadAllTags(photo);
            EXPECT_EQ(Departures(before, after, reset, quarter), QStringList());
            if (reset && before.Values.contains("IFD0:Orientation")) {
                EXPECT_EQ(after.Values.value("IFD0:Orientation"), QStringList{"Horizontal (normal)"});
            }
            EXPECT_EQ(FirstChangedByte(bytes, ovtest::readFile(photo), reset, quarter), -1);
            EXPECT_TRUE(TiffinfoComplaints(photo).subtract(complaints).isEmpty());
            // Qt's reader, where it reads the photo, sees it turned the same way.
            if (!seen.isNull()) {
                QImage expected = seen;
                switch (op.Step) {
                case QL_FLIP_HORIZONTAL:
                    expected = seen.mirrored(true, false);
                    break;
                case QL_FLIP_VERTICAL:
                    expected = seen.mirrored(false, true);
                    break;
                default:
                    expected = seen.transformed(QTransform().rotate(op.Rotate == 1   ? 90
                                                                    : op.Rotate == 2 ? -90
                                                                                     : 180));
                    break;
                }
                EXPECT_EQ(Seen(photo, reset), expected);
            }
            QFile::remove(photo);
        }
    }
}

TEST(TurnsInPlace, ATiffTurnedRoundIsItsPicturesAgainAndDoesNotGrow) {
    // The new pictures go where the old ones stood: four quarter turns give the pixels back, every byte
    // outside the pictures as it was, the file about its size.
    const QString folder = ovtest::sandboxRoot() + "/turns-tiff-round";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* fixture :
         {"tiff-turns/rgb8-strips.tif", "tiff-turns/lzw.tif", "tiff-turns/packbits-tiled-be.tif",
          "formats/four-pages.tif", "tiff-turns/not-square-pages.tif"}) {
        SCOPED_TRACE(fixture);
        const QString photo = ovtest::copyInto(ovtest::testFixture(fixture), folder);
        const QByteArray bytes = ovtest::readFile(photo);
        const std::vector<TPagePixels> pages = DecodePages(photo);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(ql_cRotateImageFileW(photo, photo, QL_ROTATE_CW, false));
        EXPECT_EQ(DecodePages(photo), pages);
        const QByteArray now = ovtest::readFile(photo);
        EXPECT_EQ(FirstChangedByte(bytes, now, false, false), -1);
        EXPECT_LE(now.size(), bytes.size() + 2048);
    }
}

TEST(TurnsInPlace, ATiffThatCannotBeTurnedStaysAsItWasWithTheReason) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    const QString folder = ovtest::sandboxRoot() + "/turns-tiff-refused";
    ASSERT_TRUE(QDir().mkpath(folder));
    // A last strip that runs past the file's end.
    const QByteArray meta = ovtest::readFile(ovtest::testFixture("tiff-turns/meta.tif"));
    ASSERT_TRUE(ovtest::writeFile(folder + "/cut.tif", meta.left(meta.size() - 100)));
    const auto copy = [&](const char* name) { return ovtest::copyInto(ovtest::testFixture(name), folder); };
    const struct {
        QString file;
        TTurnRefusal refusal;
        QByteArray what;
        const char* notice;
    } cases[] = {
        {copy("tiff-turns/refused-jpeg.tif"), TTurnRefusal::Coding, "JPEG",
         "its picture is stored in a way the program cannot turn without changing it (JPEG)"},
        {copy("tiff-turns/refused-ccitt.tif"), TTurnRefusal::Coding, "CCITT fax",
         "its picture is stored in a way the program cannot turn without changing it (CCITT fax)"},
        // Layers kept for the program that made them, which would show them unturned.
        {copy("tiff-turns/refused-layers.tif"), TTurnRefusal::Coding, "ALS_ROTATE_WHAT_LAYERS",
         "its picture is stored in a way the program cannot turn without changing it (layers kept beside the "
         "picture)"},
        // The header tells it: the notice asks the header.
        {folder + "/cut.tif",
         TTurnRefusal::None,
         {},
         "the file is damaged: its header claims a larger picture than its data holds"},
        // A directory cut off by the file's end (found by fuzzing).
        {copy("hostile/fuzz-found/tiff-table-at-end.tif"), TTurnRefusal::NotWhole,
         "ALS_ROTATE_WHAT_TIFF_DIRECTORIES", "its TIFF directories cannot be read whole"},
        // A table of the other layout whose values lie past the file's end: readers give up on the page, and
        // the new blocks were once placed where it pointed, 900 MB out (found by fuzzing).
        {copy("hostile/fuzz-found/tiff-table-past-end.tif"), TTurnRefusal::NotWhole,
         "ALS_ROTATE_WHAT_TIFF_DIRECTORIES", "its TIFF directories cannot be read whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QByteArray bytes = ovtest::readFile(c.file);
        for (const TOperation& op : Operations) {
            SCOPED_TRACE(op.Name);
            EXPECT_FALSE(op.Rotate ? RotateImageFileLossless(c.file, op.Rotate, false)
                                   : ql_cRotateImageFileW(c.file, c.file, op.Step, false));
            EXPECT_EQ(ovtest::readFile(c.file), bytes);
            EXPECT_EQ(ql_GetLastTurnRefusal().Refusal, c.refusal);
            EXPECT_EQ(ql_GetLastTurnRefusal().What, c.what);
            EXPECT_EQ(RotationFailureText(c.file), c.notice);
        }
    }
}
