/*
 * Checks the helpers for dates, sizes, paths, names and files against fixed tables and real files.
 * Dates travel as doubles counting days from 1899-12-30, with the time of day as the fraction, so
 * tests compare either the raw number or what DaysToQDateTime makes of it. Some tests change
 * process-wide state, the time zone or the default QLocale, which has to be put back before the
 * next test runs. The folder test works on real files below the sandbox root, and its later steps
 * reuse the files made earlier.
 */
#include "common/FileUtils.h"
#include "common/FileRoutines.h"
#include "common/MediaNames.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TEST(FileUtils, ExifDateTexts) {
    const QDateTime base(QDate(2013, 12, 7), QTime(10, 11, 12));
    // A text without a day falls to the first of the month at midnight. A month 13 voids the whole
    // text, even though its time part is fine.
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {{"2013:12:07 10:11:12", base},
                 {"2013-12-07T10:11:12", base},
                 {" 2013:12:07 10:11:12 ", base},
                 {"2013:12", QDateTime(QDate(2013, 12, 1), QTime(0, 0))},
                 {"", QDateTime()},
                 {"0000:00:00 00:00:00", QDateTime()},
                 {"garbage text", QDateTime()},
                 {"2013:13:45 10:11:12", QDateTime()}};
    for (const auto& c : cases) {
        const double v = ExifDateToDateTime(c.text);
        // An invalid QDateTime in the table stands for "no date", which the double reports through
        // HasDateTime.
        if (!c.expected.isValid())
            EXPECT_FALSE(HasDateTime(v)) << c.text;
        else
            EXPECT_EQ(DaysToQDateTime(v), c.expected) << c.text;
    }
}

// Texts of the camera form are read without the date parser: they must give what the parser gives, for
// every day, month, hour, minute and second there is and is not.
TEST(FileUtils, ExifDatesOfTheCameraFormReadAsTheParserReadsThem) {
    // QDateTime(date, time) means local time. UTC skips no hour, so each valid pair below really
    // exists and can be compared.
    const ovtest::ScopedTimeZone utc("UTC");
    // Edges that random texts would seldom hit: year 0, the last second of year 9999, 29 February
    // in and out of a leap year, each field one past its end, and day zero of the count.
    QStringList texts{"0000:01:01 00:00:00", "0001:01:01 00:00:00", "9999:12:31 23:59:59",
                      "2024:02:29 12:00:00", "2023:02:29 12:00:00", "2013:12:07 24:00:00",
                      "2013:12:07 23:60:00", "2013:12:07 23:59:60", "2013:00:07 10:11:12",
                      "2013:12:00 10:11:12", "2013:12:32 10:11:12", "1899:12:30 00:00:00"};
    // A fixed seed, so a failing text turns up again on the next run.
    QRandomGenerator rng(7);
    // bounded() excludes its limit: two(15) gives "00" to "14". Each limit lies a little above the
    // legal range, so valid and invalid fields both occur.
    const auto two = [&rng](int below) { return QString("%1").arg(rng.bounded(below), 2, 10, QChar('0')); };
    for (int i = 0; i < 3000; ++i)
        texts << QString("%1:%2:%3 %4:%5:%6")
                     .arg(rng.bounded(10000), 4, 10, QChar('0'))
                     .arg(two(15), two(34), two(26), two(62), two(62));
    for (const QString& t : texts) {
        // Characters 0 to 9 are the date, 10 is the blank, and the time starts at 11.
        const QDate date = QDate::fromString(t.left(10), "yyyy:MM:dd");
        const QTime time = QTime::fromString(t.mid(11), "HH:mm:ss");
        const double v = ExifDateToDateTime(t);
        if (date.isValid() && time.isValid() && t != "0000:00:00 00:00:00")
            EXPECT_EQ(DaysToQDateTime(v), QDateTime(date, time)) << t.toStdString();
        else
            EXPECT_FALSE(HasDateTime(v)) << t.toStdString();
    }
}

// A camera's clock knows no summer time: the hour a zone skips in spring is still a capture time.
TEST(FileUtils, ExifDatesInTheHourSummerTimeSkips) {
    // A null value means TZ was unset, which differs from set but empty; the end of the test
    // relies on this to restore the right state.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps the zone it has read, so it must be told after each change of TZ.
    tzset();
    const double day = double(QDate(1899, 12, 30).daysTo(QDate(2026, 3, 29)));
    const struct {
        const char* text;
        double hours;
    } cases[] = {{"2026:03:29 01:59:59", 1 + 59 / 60.0 + 59 / 3600.0},
                 {"2026:03:29 02:30:00", 2.5},
                 {"2026:03:29 03:00:00", 3}};
    // Taking off the whole days leaves the wall clock in hours: 02:30 must give 2.5, where a shift
    // by the skipped hour would give 3.5 or 1.5. The tolerance is about 4 ms.
    for (const auto& c : cases)
        EXPECT_NEAR((ExifDateToDateTime(c.text) - day) * 24, c.hours, 1e-6) << c.text;
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST(FileUtils, WallTimesKeepTheirValueWhereDaylightSavingRepeatsOrSkipsThem) {
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    const double spring = QDate(1899, 12, 30).daysTo(QDate(2021, 3, 28));
    const double autumn = QDate(1899, 12, 30).daysTo(QDate(2021, 10, 31));
    // The hour the clock repeats in autumn, and an ISO text in the hour it skips in spring.
    EXPECT_NEAR(ExifDateToDateTime("2021:10:31 02:30:00"), autumn + 2.5 / 24, 1e-9);
    EXPECT_NEAR(ExifDateToDateTime("2021-03-28T02:00:00"), spring + 2.0 / 24, 1e-9);
    // A file time is read as stored (UTC), also at an hour the local clock skips.
    EXPECT_NEAR(FileTimeToDateTime(QDateTime(QDate(2021, 3, 28), QTime(2, 30), Qt::UTC)), spring + 2.5 / 24,
                1e-9);
}

TEST(FileUtils, ByteSizeTextsAndDriveRoots) {
    QLocale::setDefault(QLocale::c());
    // Units step by 1000, and the unit is chosen before rounding: 999999 is still Kb, and 999.999
    // then prints as 1000.0. Mb goes on past 1000.
    const struct {
        qint64 size;
        const char* text;
    } sizes[] = {{0, "0b"},          {999, "999b"},
                 {1000, "1.0Kb"},    {999999, "1000.0Kb"},
                 {1000000, "1.0Mb"}, {5368709120LL, "5368.7Mb"}};
    for (const auto& s : sizes)
        EXPECT_EQ(FormatByteSize(s.size), s.text);
    // The decimal sign follows the default locale, which is global; it goes back to C afterwards
    // so that later tests see a point.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(FormatByteSize(1000), "1,0Kb");
    QLocale::setDefault(QLocale::c());

    for (const char* yes : {"C:\\", "c:", "/"})
        EXPECT_TRUE(IsDriveRootPath(yes)) << yes;
    for (const char* no : {"C:\\x", "1:", "", "/home", "C"})
        EXPECT_FALSE(IsDriveRootPath(no)) << no;
}

// A folder's range fixes the leading bytes and lets the rest run from 00 to FF, so the hash of
// anything below it lands inside. Bounds are compared unsigned, as bit patterns.
TEST(FileUtils, FolderHashRangeHoldsEverySubfolder) {
    qint64 lo = 0, hi = 0;
    ASSERT_TRUE(GetFolderHashRange("/A", lo, hi));
    // Level 1 is the root ('/' = 47 -> 48), level 2 "A" (65 -> 66).
    EXPECT_EQ(quint64(lo), 0x3042000000000000ULL);
    EXPECT_EQ(quint64(hi), 0x3042FFFFFFFFFFFFULL);
    qint64 lo2 = 0, hi2 = 0;
    ASSERT_TRUE(GetFolderHashRange("/A/", lo2, hi2));
    EXPECT_EQ(lo2, lo);
    EXPECT_EQ(hi2, hi);
    ASSERT_TRUE(GetFolderHashRange("/a", lo2, hi2)); // upper-cased: same key, the exact path decides later
    EXPECT_EQ(lo2, lo);
    // The last path has ten levels counting the root, more than a 64-bit value has bytes; it must
    // still fall into the range of "/A".
    for (const char* sub : {"/A/b", "/A/photos/2024/day 1", "/A/x/y/z/w/v/u/t/s"}) {
        qint64 l = 0, h = 0;
        ASSERT_TRUE(GetFolderHashRange(sub, l, h));
        EXPECT_GE(quint64(l), quint64(lo)) << sub;
        EXPECT_LE(quint64(l), quint64(hi)) << sub;
    }
    qint64 other = 0, otherHi = 0;
    ASSERT_TRUE(GetFolderHashRange("/B", other, otherHi));
    // Sibling ranges must not overlap; which one comes first does not matter.
    EXPECT_TRUE(quint64(other) > quint64(hi) || quint64(otherHi) < quint64(lo));
    EXPECT_FALSE(GetFolderHashRange("", lo2, hi2));
    EXPECT_FALSE(GetFolderHashRange("relative/x", lo2, hi2));
}

TEST(FileUtils, BrowsableAndMediaNames) {
    // checkTmp only decides about names ending like ".tmp.jpg"; a plain ".tmp" is refused even
    // with the flag off.
    const struct {
        const char* name;
        bool checkTmp, browsable;
    } names[] = {{"IMG_1.jpg", true, true},
                 {".", false, false},
                 {"..", false, false},
                 {"Thumbs.DB", false, false},
                 {"x.db", false, false},
                 {"x.THB", false, false},
                 {"x.tmp", false, false},
                 {"IMG_1.jpg.tmp.jpg", true, false},
                 {"IMG_1.jpg.tmp.jpg", false, true}};
    for (const auto& n : names)
        EXPECT_EQ(IsBrowsableFileName(n.name, n.checkTmp), n.browsable) << n.name;

    EXPECT_TRUE(IsSupportedMediaFile("a.JPG", true, true));
    EXPECT_TRUE(IsSupportedMediaFile("a.nef", true, true));
    EXPECT_TRUE(IsSupportedMediaFile("a.mpo", true, true));
    // The third argument decides about ".enc": true refuses it, false lets it through.
    EXPECT_FALSE(IsSupportedMediaFile("a.enc", true, true));
    EXPECT_TRUE(IsSupportedMediaFile("a.enc", true, false));
    EXPECT_FALSE(IsSupportedMediaFile("a.mov", true, false)); // videos are not media here
    EXPECT_FALSE(IsSupportedMediaFile("a.jpg.tmp.jpg", true, false));

    EXPECT_TRUE(IsVideoFileName("clip.MTS"));
    EXPECT_TRUE(IsVideoFileName(".mov"));
    EXPECT_FALSE(IsVideoFileName("a.jpg"));
    EXPECT_TRUE(IsStereoFileExt("a.JPS"));
    EXPECT_TRUE(IsRawFileName("a.CR2"));
    EXPECT_TRUE(IsRawFileName("a.tif")); // the Canon and Kodak rows name it
    EXPECT_FALSE(IsRawFileName("a.jpg"));
}

TEST(FileUtils, FolderScanTempNamesLocksAndTimes) {
    const QString root = ovtest::sandboxRoot() + "/scan";
    QDir().mkpath(root + "/empty");
    QDir().mkpath(root + "/sub/inner");
    ovtest::writeFile(root + "/sub/notes.txt", "x");
    ovtest::writeFile(root + "/media/a.mov", "x");
    ovtest::writeFile(root + "/media/b.jpg.tmp.jpg", "x");
    // Both start as true, so the empty folder passes only if the scan clears them itself.
    bool folders = true, files = true;
    ScanFolderContent(root + "/empty", folders, files, true);
    EXPECT_FALSE(folders);
    EXPECT_FALSE(files);
    ScanFolderContent(root + "/sub", folders, files, true);
    EXPECT_TRUE(folders);
    EXPECT_FALSE(files);
    // The folder holds a video and a temporary picture name. Neither counts while the last
    // argument is false; the same folder gives true once it is set.
    ScanFolderContent(root + "/media", folders, files, false);
    EXPECT_FALSE(files);
    ScanFolderContent(root + "/media", folders, files, true);
    EXPECT_TRUE(files);
    // files is still true from the call before, so a missing folder has to reset it.
    ScanFolderContent(root + "/missing", folders, files, true);
    EXPECT_FALSE(folders || files);

    const QString t1 = MakeTempFileName(), t2 = MakeTempFileName(".bmp");
    ASSERT_FALSE(t1.isEmpty());
    EXPECT_NE(t1, t2);
    EXPECT_TRUE(QFileInfo::exists(t1)); // made exclusively, so nobody else can take the name meanwhile
    EXPECT_TRUE(t2.endsWith(".bmp"));
    EXPECT_TRUE(DeleteFileSilently(t1));
    EXPECT_FALSE(QFileInfo::exists(t1));

    const QString f = root + "/locked.jpg";
    ovtest::writeFile(f, "data");
    EXPECT_FALSE(IsFileLocked(f));
    // A missing file counts as locked, but an empty path does not.
    EXPECT_TRUE(IsFileLocked(root + "/nothing.jpg"));
    EXPECT_FALSE(IsFileLocked(""));
    const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // flock() locks belong to the open file description, so a second open conflicts even within
    // this process. Closing fd releases the lock.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(IsFileLocked(f));
    ::close(fd);

    // 2021-03-04 05:06:07 UTC as a DOS time: odd seconds fall to the even one below.
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC),
                                 QFileDevice::FileModificationTime));
    file.close();
    const quint32 dos = GetFileDosTime(f);
    // The date sits in the high word: year since 1980 from bit 9, month from bit 5, then the day.
    // Here 41, 3 and 4 give 0x5264.
    EXPECT_EQ(dos >> 16, quint32(((2021 - 1980) << 9) | (3 << 5) | 4));
    // The low word holds the hour from bit 11, minutes from bit 5 and seconds halved: 7 / 2 is 3,
    // which reads back as 6.
    EXPECT_EQ(dos & 0xFFFF, quint32((5 << 11) | (6 << 5) | 3));
    EXPECT_EQ(GetFileDosTime(root + "/nothing"), 0xFFFFFFFFu);
    double c = 0, a = 0, w = 0;
    ASSERT_TRUE(GetFileTimes(f, c, a, w));
    // The UTC digits come back unshifted. Only the modification time was set above, so c and a
    // have no fixed value to compare.
    EXPECT_EQ(DaysToQDateTime(w), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(RemoveNullChars(QString("a") + QChar(0) + "b"), "ab");
}
