// A quarter turn's swap of a JPEG's resolutions across and down: each value over the other's bytes, or,
// where another directory shares them or the two differ in form, the two entries trading theirs; the same
// value in two forms stays; swapped twice, the bytes are the photo's again. exiftool reads the result.
#include "platform/metadata/ResolutionSwap.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
// Where IFD0's and IFD1's XResolution and YResolution entries stand in the file, where the TIFF header their
// offsets count from stands, and its byte order.
struct TSpots {
    quint64 Entry[2][2] = {}; // [IFD][across, down]: where the 12-byte entry stands
    quint64 Base = 0;
    bool Big = false;
};

TSpots Spots(const QByteArray& jpeg) {
    TSpots s;
    const TMemoryByteSource source(jpeg);
    TExifPlace place;
    EXPECT_EQ(FindExifPlace(source, place), TExifFind::Found);
    EXPECT_TRUE(TTiffReader::ForSource(source, place.Base, place.Size, s.Big));
    s.Base = place.Base;
    const TTiffReader r(source, place.Base, place.Size, s.Big);
    TTiffWalk walk(r);
    EXPECT_TRUE(walk.Run(r.U32(4), true));
    for (const TTiffDirectory& d : walk.Dirs)
        if (d.Kind == TTiffDirKind::Chain && d.Place < 2)
            for (const TTiffEntry& e : d.Entries)
                if (e.Tag == 0x011A || e.Tag == 0x011B) s.Entry[d.Place][e.Tag - 0x011A] = place.Base + e.At;
    return s;
}

quint32 Number(const QByteArray& b, quint64 at, int n, bool big) {
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v |= quint32(uchar(b[qsizetype(at) + i])) << (8 * (big ? n - 1 - i : i));
    return v;
}

// Whether a and b, of one length, differ only within the ranges (start, length) given.
bool DiffersOnlyWithin(const QByteArray& a, const QByteArray& b,
                       const std::vector<std::pair<qsizetype, qsizetype>>& ranges) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const bool within = std::any_of(ranges.begin(), ranges.end(), [i](const auto& r) {
            return i >= r.first && i < r.first + r.second;
        });
        if (!within && a[i] != b[i]) return false;
    }
    return true;
}

// exiftool's XResolution and YResolution of IFD0, IFD1 and JFIF, in that order, apart by blanks.
QString Resolutions(const QString& folder, const QByteArray& jpeg) {
    const QString file = folder + "/read.jpg";
    EXPECT_TRUE(ovtest::writeFile(file, jpeg));
    const QByteArray out =
        ovtest::runTool("exiftool", {"-s3", "-IFD0:XResolution", "-IFD0:YResolution", "-IFD1:XResolution",
                                     "-IFD1:YResolution", "-JFIF:XResolution", "-JFIF:YResolution", file});
    return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts).join(' ');
}
} // namespace

TEST(ResolutionSwap, AJpegsResolutionsTradePlacesWhereTheyStand) {
    const QString folder = ovtest::sandboxRoot() + "/resolution-swap";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray canon = ovtest::readFile(ovtest::testFixture("cameras/Canon_40D.jpg"));
    const TSpots spots = Spots(canon);
    const bool big = spots.Big;
    // Where IFD0's value across (0) or down (1) stands.
    const auto value = [&](const QByteArray& b, int side) {
        return qsizetype(spots.Base + Number(b, spots.Entry[0][side] + 8, 4, big));
    };
    const auto entry = [&](int ifd, int side) { return qsizetype(spots.Entry[ifd][side]); };
    const auto rational = [&](quint32 num, quint32 den) {
        return NumberBytes(num, 4, big) + NumberBytes(den, 4, big);
    };
    // IFD0 72 x 36 over its own bytes.
    QByteArray tall = canon;
    tall.replace(value(tall, 1), 8, rational(36, 1));
    // IFD1 naming IFD0's two values.
    QByteArray shared = tall;
    shared.replace(entry(1, 0) + 8, 4, tall.mid(entry(0, 0) + 8, 4));
    shared.replace(entry(1, 1) + 8, 4, tall.mid(entry(0, 1) + 8, 4));
    // XResolution a SHORT of 72 in its entry.
    QByteArray forms = tall;
    forms.replace(entry(0, 0) + 2, 10,
                  NumberBytes(3, 2, big) + NumberBytes(1, 4, big) + NumberBytes(72, 2, big) +
                      QByteArray(2, '\0'));
    // 72 and 144/2: one value.
    QByteArray equal = canon;
    equal.replace(value(equal, 1), 8, rational(144, 2));
    // The JFIF densities 72 x 36 as well.
    QByteArray jfif = tall;
    const qsizetype density = jfif.indexOf(QByteArray("JFIF\0", 5)) + 8;
    jfif.replace(density, 4, QByteArray("\0\x48\0\x24", 4));

    enum TWhere { Nowhere, Values, Entries };
    const struct {
        const char* name;
        QByteArray bytes;
        const char *before, *after; // IFD0's, IFD1's and JFIF's across and down
        TWhere where;               // the bytes that change in the EXIF block
        bool densities = false;     // the JFIF densities change
    } cases[] = {
        {"values over each other", tall, "72 36 72 72 72 72", "36 72 72 72 72 72", Values},
        {"shared with the thumbnail", shared, "72 36 72 36 72 72", "36 72 72 36 72 72", Entries},
        {"of two forms", forms, "72 36 72 72 72 72", "36 72 72 72 72 72", Entries},
        {"one value in two forms", equal, "72 72 72 72 72 72", "72 72 72 72 72 72", Nowhere},
        {"with the JFIF densities", jfif, "72 36 72 72 72 36", "36 72 72 72 36 72", Values, true},
        {"square", canon, "72 72 72 72 72 72", "72 72 72 72 72 72", Nowhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Resolutions(folder, c.bytes), c.before);
        QByteArray swapped = c.bytes;
        SwapJpegResolutions(swapped);
        EXPECT_EQ(Resolutions(folder, swapped), c.after);
        std::vector<std::pair<qsizetype, qsizetype>> changes;
        if (c.where == Values) changes = {{value(c.bytes, 0), 8}, {value(c.bytes, 1), 8}};
        if (c.where == Entries) changes = {{entry(0, 0) + 2, 10}, {entry(0, 1) + 2, 10}};
        if (c.densities) changes.push_back({density, 4});
        EXPECT_TRUE(DiffersOnlyWithin(swapped, c.bytes, changes));
        if (c.where == Nowhere) {
            EXPECT_EQ(swapped, c.bytes);
        }
        QByteArray again = swapped;
        SwapJpegResolutions(again);
        EXPECT_EQ(again, c.bytes);
    }
}
