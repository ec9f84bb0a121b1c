#include "DatabaseTestSupport.h"

#include "browser/database/DataBaseHelper.h"
#include "browser/database/GpsUtils.h"
#include "common/LanguageTexts.h"
#include "support/CopyJudge.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <memory>

using namespace dbtest;

namespace {
// Latitude and longitude as an outside reader sees them in the file, "" when it has none.
QString ExifToolPosition(const QString& file) {
    int code = -1;
    const QByteArray out =
        ovtest::runTool("exiftool", {"-n", "-s3", "-GPSLatitude", "-GPSLongitude", file}, &code).trimmed();
    return QString::fromUtf8(out).replace('\n', ' ');
}

// Catalogues the folder photos with the rows given ("(7, 1, 'a.jpg'), ..."), folder id 1.
bool Catalogue(SqliteDb& db, const QString& photos, const QString& rows) {
    return db.Exec(QString("INSERT INTO FOLDERS (NAME, UPPERNAME) VALUES ('%1', '%2');"
                           "INSERT INTO ARCHIV (ID, FOLDER_ID, FILENAME) VALUES %3;")
                       .arg(photos, CatalogueUpperName(photos), rows));
}
} // namespace

TEST(GpsCoordinates, WrittenToCatalogueAndFileAndReadBack) {
    const QString folder = CommonFolder("gps");
    TpvDatabaseConnection connection(nullptr, folder);
    ASSERT_TRUE(connection.Connected());
    SqliteDb& db = *connection.Database();
    const QString photos = folder + "photos/";
    const QString jpeg = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), photos, "a.jpg");
    const QString bmp = ovtest::copyInto(ovtest::testFixture("formats/BMP.bmp"), photos, "b.bmp");
    ASSERT_TRUE(Catalogue(db, photos, "(7, 1, 'a.jpg'), (8, 1, 'b.bmp')"));
    double lat = 0, lon = 0;

    // By file name (-1): the row is found, the EXIF written.
    EXPECT_TRUE(WriteGpsCoordinates(&db, jpeg, -1, 12.5, -122.4194));
    EXPECT_EQ(ExifToolPosition(jpeg), "12.5 -122.4194");
    EXPECT_TRUE(connection.ReadCoordinates(7, &lat, &lon));
    EXPECT_EQ(lat, 12.5);
    EXPECT_EQ(lon, -122.4194);

    // The row wins when it holds a position; a 0 in it sends the read to the file.
    ASSERT_TRUE(connection.WriteCoordinates(7, 1.0, 2.0));
    EXPECT_TRUE(ReadGpsCoordinates(&db, jpeg, 7, &lat, &lon));
    EXPECT_EQ(lat, 1.0);
    ASSERT_TRUE(connection.WriteCoordinates(7, 0.0, 2.0));
    EXPECT_TRUE(ReadGpsCoordinates(&db, jpeg, -1, &lat, &lon));
    EXPECT_NEAR(lat, 12.5, 1e-6);
    EXPECT_NEAR(lon, -122.4194, 1e-6);
    EXPECT_TRUE(ReadGpsCoordinates(nullptr, jpeg, -1, &lat, &lon));
    EXPECT_NEAR(lat, 12.5, 1e-6);

    // 361 removes the position from the file and stores 361 in the row.
    EXPECT_TRUE(WriteGpsCoordinates(&db, jpeg, 7, NoGpsCoordinate, NoGpsCoordinate));
    EXPECT_EQ(ExifToolPosition(jpeg), "");
    EXPECT_FALSE(ReadGpsCoordinates(&db, jpeg, 7, &lat, &lon));
    EXPECT_EQ(lat, NoGpsCoordinate);
    EXPECT_EQ(lon, NoGpsCoordinate);

    // A type the program does not write: only the row changes, and the answer is false.
    const QByteArray bmpBytes = ovtest::readFile(bmp);
    QString reason;
    EXPECT_FALSE(WriteGpsCoordinates(&db, bmp, -1, 45.0, 9.0, &reason));
    EXPECT_EQ(reason, GetLanguageText("ALS_GPS_WHY_KIND"));
    EXPECT_TRUE(connection.ReadCoordinates(8, &lat, &lon));
    EXPECT_EQ(lat, 45.0);
    EXPECT_EQ(ovtest::readFile(bmp), bmpBytes);

    // A file outside the catalogue still gets its EXIF.
    const QString loose = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), folder + "loose/");
    EXPECT_TRUE(WriteGpsCoordinates(&db, loose, -1, -33.5, 151.25));
    EXPECT_EQ(ExifToolPosition(loose), "-33.5 151.25");
}

TEST(GpsCoordinates, AFailedCatalogueWriteIsAFailure) {
    // The file takes the new position but its row cannot: the two would disagree, so the answer is false.
    const QString folder = CommonFolder("gps-failing");
    TpvDatabaseConnection connection(nullptr, folder);
    ASSERT_TRUE(connection.Connected());
    const QString photos = folder + "photos/";
    const QString jpeg = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), photos, "a.jpg");
    ASSERT_TRUE(Catalogue(*connection.Database(), photos, "(7, 1, 'a.jpg')"));
    const QString path = connection.Database()->FileName();
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only catalogue" : "catalogue held by another writer");
        SqliteDb db;
        ASSERT_TRUE(db.Open(path, false, readOnly));
        db.SetBusyTimeout(20);
        SqliteDb other;
        ASSERT_TRUE(other.Open(path));
        std::unique_ptr<SqliteTxn> hold;
        if (!readOnly) {
            hold = std::make_unique<SqliteTxn>(other, SqliteTxn::Immediate);
            ASSERT_TRUE(hold->Active());
        }
        QString reason;
        EXPECT_FALSE(WriteGpsCoordinates(&db, jpeg, -1, 48.5, 2.25, &reason));
        EXPECT_EQ(reason, GetLanguageText("ALS_GPS_WHY_CATALOGUE"));
        EXPECT_EQ(ExifToolPosition(jpeg), "48.5 2.25");
        hold.reset();
        double lat = 0, lon = 0;
        EXPECT_TRUE(connection.ReadCoordinates(7, &lat, &lon));
        EXPECT_NE(lat, 48.5);
    }
    // A file with no row is no catalogue failure.
    EXPECT_TRUE(WriteGpsCoordinates(
        connection.Database(),
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), photos, "b.jpg"), -1, 1.0, 2.0));
}

TEST(GpsCoordinates, ARefusedPhotoKeepsItsCatalogueRow) {
    const QString folder = CommonFolder("gps-refused");
    TpvDatabaseConnection connection(nullptr, folder);
    ASSERT_TRUE(connection.Connected());
    const QString photos = folder + "photos/";
    // EPS under a JPEG name: no writer of the metadata library is asked (its EPS writer crashes).
    const QString eps = ovtest::copyInto(ovtest::testFixture("hostile/gps/eps-named.jpg"), photos, "a.jpg");
    const QString bad =
        ovtest::copyInto(ovtest::testFixture("hostile/gps/kodak-gps-bad-type.jpg"), photos, "b.jpg");
    ASSERT_TRUE(Catalogue(*connection.Database(), photos, "(7, 1, 'a.jpg'), (8, 1, 'b.jpg')"));
    const struct {
        QString file;
        qint64 id;
        const char* reason;
    } cases[] = {{eps, 7, "ALS_GPS_WHY_CONTENT"}, {bad, 8, "ALS_GPS_WHY_DIRECTORY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(connection.WriteCoordinates(c.id, 1.5, 2.5));
        const QByteArray bytes = ovtest::readFile(c.file);
        for (const double value : {45.0, NoGpsCoordinate}) {
            QString reason;
            EXPECT_FALSE(WriteGpsCoordinates(connection.Database(), c.file, -1, value, value, &reason));
            EXPECT_EQ(reason, GetLanguageText(c.reason));
            EXPECT_EQ(ovtest::readFile(c.file), bytes);
            double lat = 0, lon = 0;
            EXPECT_TRUE(connection.ReadCoordinates(c.id, &lat, &lon));
            EXPECT_EQ(lat, 1.5);
            EXPECT_EQ(lon, 2.5);
        }
    }
}

TEST(GpsCoordinates, WritableExtensionsMatchWhole) {
    const struct {
        const char* name;
        bool writable;
    } cases[] = {{"/p/a.JPG", true}, {"/p/a.jpeg", true}, {"/p/a.jp2", true},  {"/p/a.TIFF", true},
                 {"/p/a.png", true}, {"/p/a.jpe", true},  {"/p/a.JFIF", true}, {"/p/a.jp", false},
                 {"/p/a.g", false},  {"/p/a.if", false},  {"/p/a.bmp", false}, {"/p/jpg", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsGpsWritableExtension(c.name), c.writable) << c.name;
}

TEST(FormatGpsCoordinate, DegreesMinutesSeconds) {
    const struct {
        double value;
        bool longitude;
        const char* text;
    } cases[] = {
        {12.5, false, "12\xC2\xB0 30' 0'' N"},
        {-122.4194, true, "122\xC2\xB0 25' 10'' W"},
        {0.0, false, "0\xC2\xB0 0' 0'' S"},
        {0.0, true, "0\xC2\xB0 0' 0'' W"},
        {8.25, true, "8\xC2\xB0 15' 0'' E"},
        // Seconds that round up to 60 carry into the minutes and degrees.
        {-0.999999, false, "1\xC2\xB0 0' 0'' S"},
        // Halves go to the even neighbour: 112.5'' and 337.5'' (exact in binary).
        {1.0 / 32, false, "0\xC2\xB0 1' 52'' N"},
        {3.0 / 32, false, "0\xC2\xB0 5' 38'' N"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGpsCoordinate(c.value, c.longitude), QString::fromUtf8(c.text)) << c.value;
}

namespace {
// The tags that differ between two listings, beside the position's own: its four tags, and where the photo
// had none, the GPS directory's version and, for an EXIF block the photo gets, its byte order.
QStringList GpsDepartures(const ovtest::TTagListing& before, const ovtest::TTagListing& after) {
    static const QSet<QString> position = {"GPS:GPSLatitudeRef", "GPS:GPSLatitude", "GPS:GPSLongitudeRef",
                                           "GPS:GPSLongitude"};
    // A sub-directory whose pointer led past the EXIF block's end before now leads into what was added
    // there: it is as unreadable as it was, only told in other words.
    auto sameBadDirectories = [](const QStringList& a, const QStringList& b) {
        static const QRegularExpression bad("^\\[minor\\] Bad (\\w+)");
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QRegularExpressionMatch x = bad.match(a[i]), y = bad.match(b[i]);
            if (a[i] != b[i] && !(x.hasMatch() && y.hasMatch() && x.captured(1) == y.captured(1)))
                return false;
        }
        return true;
    };
    auto allowed = [&](const QString& k) {
        if (k.startsWith("System:") || k.startsWith("Composite:GPS") || position.contains(k)) return true;
        if (k == "ExifTool:Warning") return sameBadDirectories(before.Values.value(k), after.Values.value(k));
        return !before.Values.contains(k) && (k == "GPS:GPSVersionID" || k == "File:ExifByteOrder");
    };
    return ovtest::TagDepartures(before, after, allowed);
}
} // namespace

namespace {
// How many eXIf chunks a PNG holds.
int PngExifChunks(const QByteArray& png) {
    int n = 0;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = quint32(uchar(png[at])) << 24 | quint32(uchar(png[at + 1])) << 16 |
                               quint32(uchar(png[at + 2])) << 8 | uchar(png[at + 3]);
        if (png.mid(at + 4, 4) == "eXIf") ++n;
        at += 12 + qsizetype(length);
    }
    return n;
}
} // namespace

TEST(GpsCoordinates, APositionChangesOnlyThePhotosGpsTags) {
    const QString folder = ovtest::sandboxRoot() + "/gps";
    ASSERT_TRUE(QDir().mkpath(folder));
    enum TOutcome {
        InPlace,   // over the bytes of the four tags: the size stays
        Grown,     // the GPS directory (and IFD0, or a whole EXIF block) added
        Rewritten, // a PNG text profile written again where it stands: its size goes either way
        Unchanged, // nothing to remove: byte for byte as it was
        Refused,   // byte for byte as it was, and the user told why
    };
    struct TCase {
        const char* fixture;
        bool position; // false: the position removed
        TOutcome outcome;
        const char* reason = ""; // of a refusal
    };
    const TCase cases[] = {
        {"cameras/Kodak_CX7530.jpg", true, InPlace}, // a GPS directory with the four tags
        {"cameras/Kodak_CX7530.jpg", false, InPlace},
        {"broken/67-0_length_string.jpg", false, InPlace}, // altitude, direction... stay
        {"cameras/Canon_40D.jpg", true, Grown},            // a GPS directory with the version alone
        // Its Interop pointer leads to IFD0, so IFD0 written again elsewhere would read otherwise.
        {"wild/kodak-proback.jpg", true, Refused, "ALS_GPS_WHY_OTHER_DATA"},
        {"wild/nikon-d1x.jpg", true, Grown},    // a maker note full of the camera's settings
        {"formats/AFCP.jpg", true, Grown},      // IPTC after the picture at offsets from the start
        {"wild/gimp-no-date.jpg", true, Grown}, // no EXIF at all
        {"formats/ExifTool.tif", true, Grown},
        {"formats/PNG.png", true, Grown},
        {"hostile/save-dates-three/late-exif.png", true, Grown}, // its eXIf after the image data
        // EXIF in a text profile only, with a position and without.
        {"hostile/gps/png_rawprofile_gps.png", true, Rewritten},
        {"hostile/gps/png_rawprofile_gps.png", false, Rewritten},
        {"hostile/save-dates-three/exif-text-profile.png", true, Rewritten},
        {"hostile/gps/kodak-gps-slong.jpg", false, InPlace}, // readers follow its SLONG pointer
        {"wild/relax.jp2", true, Grown},                     // a box of its own, every other box kept
        {"hostile/gps/kodak-gps-bad-type.jpg", true, Refused, "ALS_GPS_WHY_DIRECTORY"},
        {"hostile/gps/kodak-gps-count-past-end.jpg", false, Refused, "ALS_GPS_WHY_DIRECTORY"},
        {"hostile/gps/eps-named.jpg", true, Refused, "ALS_GPS_WHY_CONTENT"},
        {"wild/nikon-d1x.jpg", false, Unchanged},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(
            QString("%1 %2").arg(c.fixture, c.position ? "given a position" : "without").toStdString());
        const QString photo = ovtest::copyInto(ovtest::testFixture(c.fixture), folder);
        const QByteArray bytes = ovtest::readFile(photo);
        const ovtest::TTagListing before = ovtest::ReadAllTags(photo);
        ASSERT_TRUE(before.Error.isEmpty()) << before.Error.toStdString();
        const double lat = c.position ? -33.8568 : NoGpsCoordinate,
                     lon = c.position ? 151.2153 : NoGpsCoordinate;
        QString reason;
        const bool written = WriteGpsCoordinates(nullptr, photo, -1, lat, lon, &reason);
        const QByteArray now = ovtest::readFile(photo);
        if (c.outcome == Refused) {
            EXPECT_FALSE(written);
            EXPECT_EQ(reason, GetLanguageText(c.reason));
            EXPECT_EQ(now, bytes);
            continue;
        }
        EXPECT_TRUE(written);
        EXPECT_EQ(reason.toStdString(), "");
        const ovtest::TTagListing after = ovtest::ReadAllTags(photo);
        EXPECT_EQ(GpsDepartures(before, after).join('\n').toStdString(), "");
        EXPECT_EQ(ExifToolPosition(photo), c.position ? "-33.8568 151.2153" : "");
        // Never a second EXIF block beside the one readers take.
        if (now.startsWith("\x89PNG")) {
            const int had = PngExifChunks(bytes);
            EXPECT_EQ(PngExifChunks(now), had + (had == 0 && c.outcome == Grown ? 1 : 0));
        }
        if (c.outcome == Unchanged) {
            EXPECT_EQ(now, bytes);
        } else if (c.outcome == InPlace) {
            EXPECT_EQ(now.size(), bytes.size());
        } else if (c.outcome == Grown) {
            EXPECT_GT(now.size(), bytes.size());
        } else {
            EXPECT_NE(now, bytes);
        }
        QFile::remove(photo);
    }
}
