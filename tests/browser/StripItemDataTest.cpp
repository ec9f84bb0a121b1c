#include "browser/strip/StripItemData.h"
#include "common/CaptureTime.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "platform/metadata/ExifDatePatch.h"
#include "platform/metadata/QlioHelper.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

double Day(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTimeToDays(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
}

// A camera JPEG with only the given dates left; its file time is set to 2020-05-06 12:00:01.
QString DatedCopy(const QString& dir, const QString& name, const char* original, const char* image) {
    const QString path = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, name);
    TQlioHelper meta;
    EXPECT_TRUE(meta.LoadFromFile(path));
    meta.RemoveTag("Exif.Photo.DateTimeOriginal");
    meta.RemoveTag("Exif.Image.DateTime");
    // The digitized date comes before the image date: without it the fall-back shows.
    meta.RemoveTag("Exif.Photo.DateTimeDigitized");
    if (original) meta.SetTagString("Exif.Photo.DateTimeOriginal", original);
    if (image) meta.SetTagString("Exif.Image.DateTime", image);
    EXPECT_TRUE(meta.SaveToFile(path));
    meta.Unload();
    EXPECT_EQ(SetFileDateTime(path, Day(2020, 5, 6, 12, 0, 1)), 0);
    return path;
}

bool Near(double a, double b) {
    if (!HasDateTime(a) || !HasDateTime(b)) return HasDateTime(a) == HasDateTime(b);
    return std::abs(a - b) < 0.5 / 86400.0;
}

} // namespace

TEST(StripItemData, CaptureDateFallsBackFromOriginalToImageDateToFileTimeToTheSecond) {
    QTemporaryDir dir;
    const QString both = DatedCopy(dir.path(), "both.jpg", "2013:12:07 10:11:12", "2014:01:01 00:00:00");
    const QString imageOnly = DatedCopy(dir.path(), "image.jpg", nullptr, "2011:01:02 03:04:05");
    const QString none = DatedCopy(dir.path(), "none.jpg", nullptr, nullptr);
    const QString png = ovtest::copyInto(ovtest::testFixture("formats/PNG.png"), dir.path(), "p.png");
    ASSERT_EQ(SetFileDateTime(png, Day(2020, 5, 6, 12, 0, 1)), 0);
    const double fileTime = Day(2020, 5, 6, 12, 0, 1); // the odd second kept

    struct Case {
        QString path;
        bool datesNeeded, useExif;
        double expected;
    } cases[] = {
        {both, true, true, Day(2013, 12, 7, 10, 11, 12)},
        {both, true, false, fileTime},
        {both, false, true, NoDateTime},
        {imageOnly, true, true, Day(2011, 1, 2, 3, 4, 5)},
        {none, true, true, fileTime},
        {png, true, true, fileTime},
        {dir.path() + "/missing.jpg", true, true, NoDateTime},
        {dir.path() + "/", true, true, NoDateTime},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Near(GetItemDateTime(c.path, c.datesNeeded, c.useExif), c.expected))
            << c.path.toStdString() << " needed=" << c.datesNeeded << " exif=" << c.useExif;
}

namespace {
// The capture date as the metadata library gives it: the original date, else the image date, else XMP and
// IPTC.
double LibraryCaptureDate(const QString& path) {
    TQlioHelper meta;
    if (!meta.LoadFromFile(path) || !meta.BuildTagMap()) return NoDateTime;
    return MetadataCaptureTime(meta).Time;
}

// Writes the 20-byte value (text, NULs after it) at the spot.
void PutDate(QByteArray& bytes, qint64 at, const QByteArray& text) {
    QByteArray value = text.left(20);
    value.append(QByteArray(20 - value.size(), '\0'));
    bytes.replace(at, 20, value);
}
} // namespace

// Dates read straight from a JPEG's EXIF block must be what the library reads, for every kind of file and
// value: the fixtures as they are, and a camera file whose two date values are set to odd texts.
TEST(StripItemData, CaptureDateReadFromTheFileAgreesWithTheLibrary) {
    QStringList files;
    for (const char* group : {"cameras", "orientation", "broken", "formats", "hostile", "capture-dates"})
        for (QDirIterator it(ovtest::testFixture(group), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            // (Videos are no case: the library is never given one to read.)
            if (const QString f = it.next(); !f.endsWith(".md") && !f.endsWith(".mov") && !f.endsWith(".avi"))
                files << f;
    ASSERT_GT(files.size(), 40);

    QTemporaryDir dir;
    QFile source(ovtest::testFixture("cameras/Canon_40D.jpg"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray camera = source.readAll();
    TExifDateSpots spots;
    ASSERT_TRUE(FindJpegExifDateSpots(camera.constData(), camera.size(), spots));
    const struct {
        QByteArray original, image;
    } values[] = {
        {"2013:12:07 10:11:12", "2014:01:01 00:00:00"},
        {"0000:00:00 00:00:00", "2011:01:02 03:04:05"}, // no original date: the image date
        {"", "2011:01:02 03:04:05"},
        {"", ""},
        {"0000:00:00 00:00:00", ""},
        {"2013-12-07T10:11:12", "x"}, // read by position
        {"2013:12", "2011:01:02 03:04:05"},
        {"2013:02:30 10:11:12", "2011:13:02 03:04:05"}, // no such day or month
        {"    :  :     :  :  ", "2011:01:02 03:04:05"},
        {" 2013:12:07 10:11:12", "2011:01:02 03:04:05"},
        {"2013:12:07 10:11:1\xE9", "2011:01:02 03:04:05"}, // not ASCII: the library decodes it
        {QByteArray("2013:12:07\0 10:11:12", 20), "2011:01:02 03:04:05"},
        {"2013:12:07 10:11:12", "\x01\x02"},
    };
    int n = 0;
    for (const auto& v : values) {
        QByteArray bytes = camera;
        PutDate(bytes, spots.DateTimeOriginal, v.original);
        PutDate(bytes, spots.DateTime, v.image);
        const QString path = dir.filePath(QString("dated_%1.jpg").arg(n++));
        ASSERT_TRUE(ovtest::writeFile(path, bytes));
        files << path;
    }
    // Where the library reads no date our own date readers may: a CR3 it cannot open, a PNG it gives up on
    // at a chunk running past the end, a first XMP packet it cannot parse, an EXIF segment whose head it does
    // not take, a capture date in a second EXIF segment it does not read, an IPTC date in the trailers after
    // a JPEG's picture.
    const QStringList ownReaders = {"formats/AFCP.jpg",
                                    "hostile/save-dates-three/noexif_afcp_then_empty_afcp.jpg",
                                    "formats/CanonRaw.cr3",
                                    "hostile/png-length/01361_PNG_p_rawprofile+p_len.png",
                                    "hostile/save-dates/00040_landscape_6_j_two_exif.jpg",
                                    "hostile/save-dates-two/only_exif_ff.jpg",
                                    "hostile/save-dates-two/only_exif_lowercase.jpg",
                                    "hostile/xmp-unreadable/00197_image00971_j_xmp+j_process.jpg",
                                    "hostile/xmp-unreadable/00677_image00971_j_xmp.jpg"};
    // Where the library's date (a digitized one) comes after an original date it does not read, in a second
    // EXIF segment: that original date.
    const QString secondOriginal = "hostile/save-dates-three/digitized-plus-second-original.jpg";
    int dated = 0;
    for (const QString& f : files) {
        const double expected = LibraryCaptureDate(f);
        dated += HasDateTime(expected);
        const QString name = QDir(ovtest::testFixture("")).relativeFilePath(f);
        if (ownReaders.contains(name)) {
            EXPECT_FALSE(HasDateTime(expected)) << f.toStdString();
            EXPECT_TRUE(HasDateTime(GetExifCaptureDate(f))) << f.toStdString();
        } else if (name == secondOriginal) {
            EXPECT_TRUE(HasDateTime(expected));
            EXPECT_EQ(DaysToQDateTime(GetExifCaptureDate(f)), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
        } else {
            EXPECT_EQ(GetExifCaptureDate(f), expected) << f.toStdString();
        }
    }
    EXPECT_GT(dated, 20);
}

TEST(StripItemData, FileTimesOutsideTheDosRangeGiveNoDate) {
    QTemporaryDir dir;
    const QString old = dir.path() + "/old.png";
    ASSERT_TRUE(ovtest::writeFile(old, "x"));
    ASSERT_EQ(SetFileDateTime(old, Day(1975, 3, 1, 8, 0, 0)), 0);
    EXPECT_FALSE(HasDateTime(GetItemDateTime(old, true, true)));
    EXPECT_TRUE(HasDateTime(GetShellItemDate(old, false))); // the file's own date is still known
    EXPECT_TRUE(HasShellDate(old));
    EXPECT_FALSE(HasDateTime(GetShellItemDate(dir.path(), false)));
    EXPECT_FALSE(HasShellDate(dir.path() + "/nothing"));
}

TEST(StripItemData, AssignCopiesAllButTheBusyCountAndKeepsItsOwnPicture) {
    TStripItemDataObj target;
    target.BusyCount = 3;
    {
        TStripItemDataObj source;
        source.FullPath = "/p/a.jpg";
        source.ThumbKey = "ABC";
        source.PreviewKeys[2] = "K";
        source.DateTime = 41000.5;
        source.Opacity = 50;
        source.BusyCount = 9;
        source.ShellFlags.IsRemovable = 1;
        source.NoPicture = true;
        source.RenderBitmap = QImage(8, 8, QImage::Format_RGB32);
        source.RenderBitmap.fill(Qt::red);
        target.Assign(source);
        source.RenderBitmap.fill(Qt::blue);
        source.ReleaseRender();
        EXPECT_TRUE(source.RenderBitmap.isNull());
    }
    EXPECT_EQ(target.FullPath, "/p/a.jpg");
    EXPECT_EQ(target.ThumbKey, "ABC");
    EXPECT_EQ(target.PreviewKeys[2], "K");
    EXPECT_EQ(target.DateTime, 41000.5);
    EXPECT_EQ(target.Opacity, 50);
    EXPECT_EQ(target.ShellFlags.IsRemovable, 1);
    EXPECT_TRUE(target.NoPicture);
    EXPECT_EQ(target.BusyCount, 3);
    ASSERT_EQ(target.RenderBitmap.size(), QSize(8, 8));
    EXPECT_EQ(target.RenderBitmap.pixelColor(3, 3), QColor(Qt::red));

    const TStripItemDataObj copy(target);
    EXPECT_EQ(copy.BusyCount, 0);
    EXPECT_EQ(TStripItemDataObj().Opacity, 255);
    EXPECT_EQ(TStripItemDataObj().ShellFlags, (TStripShellFlags{0, 0, 0, 1, 0}));
}

TEST(StripItemData, LocalItemTruthTableAndFlagsOfALocalFile) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/f.jpg";
    ASSERT_TRUE(ovtest::writeFile(file, "x"));
    const QString folder = dir.path() + "/";
    const QString none = dir.path() + "/none.jpg";
    struct Case {
        TStripShellFlags flags;
        QString path;
        bool local;
    } cases[] = {
        {{1, 0, 0, 0, 0}, none, true},  {{0, 0, 0, 1, 0}, file, true},  {{0, 0, 0, 1, 0}, folder, true},
        {{0, 0, 0, 1, 0}, none, false}, {{0, 0, 0, 0, 0}, file, false}, {{1, 1, 0, 1, 0}, file, false},
        {{1, 0, 1, 1, 0}, file, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLocalFileItem(c.path, c.flags), c.local)
            << c.path.toStdString() << " fs=" << int(c.flags.IsFileSystem)
            << " rem=" << int(c.flags.IsRemovable) << " net=" << int(c.flags.IsNetwork)
            << " disk=" << int(c.flags.CheckOnDisk);

    EXPECT_EQ(GetShellFlags(file), (TStripShellFlags{1, 0, 0, 1, 0}));
    EXPECT_EQ(GetShellFlags(folder), TStripShellFlags());
    EXPECT_EQ(GetShellFlags(none), TStripShellFlags());
}

TEST(StripItemData, FileSizeIsSixtyFourBit) {
    QTemporaryDir dir;
    QFile sparse(dir.path() + "/big.raw");
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    const qint64 fiveGiB = 5LL * 1024 * 1024 * 1024;
    ASSERT_TRUE(sparse.resize(fiveGiB));
    sparse.close();
    EXPECT_EQ(GetShellFileSize(sparse.fileName()), fiveGiB);
    EXPECT_EQ(GetShellFileSize(dir.path()), 0);
    EXPECT_EQ(GetShellFileSize(QString()), 0);
}

TEST(StripItemData, ThumbKeyFollowsContentForLocalFilesAndPathElsewhere) {
    QTemporaryDir dir;
    const QString a = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir.path() + "/a");
    const QString b = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir.path() + "/b");
    QByteArray changed = ovtest::readFile(a);
    changed[changed.size() - 3] = char(changed[changed.size() - 3] ^ 0x55);
    const QString c = dir.path() + "/c/Nikon_D70.jpg";
    ASSERT_TRUE(ovtest::writeFile(c, changed));
    const double when = Day(2021, 7, 1, 9, 30, 0);
    for (const QString& p : {a, b, c})
        ASSERT_EQ(SetFileDateTime(p, when), 0);

    const TStripShellFlags local = GetShellFlags(a);
    const QString keyA = MakeThumbKey(a, local, NoDateTime);
    EXPECT_EQ(keyA.size(), 32);
    EXPECT_EQ(MakeThumbKey(b, local, NoDateTime), keyA);
    EXPECT_NE(MakeThumbKey(c, local, NoDateTime), keyA);

    // A removable item is keyed by its path and capture time.
    const TStripShellFlags removable{1, 1, 0, 1, 0};
    const QString keyR = MakeThumbKey(a, removable, when);
    EXPECT_EQ(keyR.size(), 32);
    EXPECT_NE(keyR, keyA);
    EXPECT_NE(MakeThumbKey(b, removable, when), keyR);
    EXPECT_NE(MakeThumbKey(a, removable, when + 1), keyR);
    EXPECT_EQ(MakeThumbKey(a, removable, NoDateTime),
              MakeThumbKey(a, removable, GetItemDateTime(a, true, true)));
    EXPECT_TRUE(MakeThumbKey(QString(), local, when).isEmpty());
    // Capture times in the hour that summer time skips key the item too.
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_NE(MakeThumbKey(a, removable, WallTimeToDays(QDate(2021, 3, 28), QTime(2, 10))),
              MakeThumbKey(a, removable, WallTimeToDays(QDate(2021, 3, 28), QTime(2, 20))));
}

TEST(StripItemData, DesktopMountsOfCamerasAndSharesAreNotLocal) {
    const struct {
        const char* path;
        bool removable, network;
    } cases[] = {
        {"/run/user/1000/gvfs/mtp:host=Canon_EOS/DCIM/IMG_1.JPG", true, false},
        {"/run/user/1000/gvfs/gphoto2:host=cam/x.jpg", true, false},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=photos/a.jpg", false, true},
        {"/run/user/1000/gvfs/sftp:host=box/a.jpg", false, true},
    };
    for (const auto& c : cases) {
        bool removable = false, network = false;
        GetVolumeFlags(c.path, removable, network);
        EXPECT_EQ(removable, c.removable) << c.path;
        EXPECT_EQ(network, c.network) << c.path;
    }
    bool removable = true, network = true;
    GetVolumeFlags(ovtest::sandboxRoot(), removable, network);
    EXPECT_FALSE(removable);
    EXPECT_FALSE(network);
}
