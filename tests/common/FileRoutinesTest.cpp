/*
 * Exercises the file layer against real temporary folders: existence checks, folder creation,
 * dates, side files in _ProcessData, moves that must not replace, the trash, folder emptying, ini
 * and registry values, text output, child processes, listings and mount probes. The fixture gives
 * each of its tests a folder of its own, Make fills it, and the results are read back from disk
 * rather than taken from return values alone. Several tests switch process-wide state, such as the
 * replace handler, the rename fallback, the date read-back hook or the current folder, and put it
 * back before they end, because later tests run in the same process.
 */
#include "common/FileRoutines.h"
#include "common/ImageLoading.h"

#include "platform/registry/RegistryStore.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Ten digits, a dot and ten digits. With the dot before it, that puts 22 characters between the
// file name and the extension, the length the matcher cases below miss by one on either side.
const QString Sep = QStringLiteral("1234567890.0987654321");

// Builds the name a side file must have: Side("a.jpg", ".qps") gives
// "_a.jpg.1234567890.0987654321.qps". The extension has to bring its own dot.
QString Side(const QString& fileName, const QString& ext) {
    return "_" + fileName + "." + Sep + ext;
}

// Hidden files are listed too, so a temporary copy left under a dot name would break the exact
// comparisons made with this list. Folders are left out, the order is by name, and a folder that
// does not exist gives an empty list.
QStringList Names(const QString& dir) {
    QStringList n = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return n;
}

// GoogleTest builds a new fixture for each test, so files never carry over from one test to the
// next, and QTemporaryDir removes the folder with all it holds when the fixture goes.
class FileRoutinesTest : public ::testing::Test {
protected:
    // Without a valid folder tmp.path() is empty and Path("a") would be "/a" at the root of the
    // disk, so a failure here has to keep the test body from running.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString Path(const QString& rel) const { return tmp.path() + "/" + rel; }
    // Missing parent folders are created along the way, which the tests count on. The ASSERT
    // leaves only this helper: the test is marked failed, but its body goes on.
    void Make(const QString& rel, const QByteArray& bytes = "x") {
        ASSERT_TRUE(ovtest::writeFile(Path(rel), bytes));
    }
    QTemporaryDir tmp;
};

} // namespace

// Paths that are empty, relative or written with a drive letter must be refused outright, since on
// Linux all of them would otherwise be resolved against the current folder.
TEST_F(FileRoutinesTest, ExistenceAndFolderCreation) {
    Make("a/file.jpg");
    struct Case {
        QString path;
        bool file, dir;
    } cases[] = {
        {"", false, false},
        {"a/file.jpg", false, false}, // relative: never resolved against the
                                      // current folder
        {"C:\\Photos", false, false},
        {Path("a/file.jpg"), true, false},
        {Path("a"), false, true},
        {Path("a/"), false, true},
        {Path("missing"), false, false},
    };
    // Both questions are put to each path, because a folder must not pass as a file nor a file as
    // a folder. A trailing slash does not change the answer for a folder.
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileExists(c.path), c.file) << c.path.toStdString();
        EXPECT_EQ(SafeDirectoryExists(c.path), c.dir) << c.path.toStdString();
    }

    EXPECT_FALSE(SafeForceDirectories(""));
    const QString cwdProbe = QStringLiteral("ov-relative-probe/x");
    EXPECT_FALSE(SafeForceDirectories(cwdProbe));
    // The refusal alone is not enough: a relative path that was created first and reported as
    // failed would leave its first folder here.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/ov-relative-probe"));
    EXPECT_FALSE(SafeForceDirectories("C:\\Photos\\2024"));

    EXPECT_TRUE(SafeForceDirectories(Path("n1/n2/n3/")));
    EXPECT_TRUE(QFileInfo(Path("n1/n2/n3")).isDir());
    // Adding or removing an entry changes a folder's modification time, so an equal stamp
    // afterwards shows that asking for an existing folder succeeds without touching it.
    const QDateTime before = QFileInfo(Path("a")).lastModified();
    EXPECT_TRUE(SafeForceDirectories(Path("a")));
    EXPECT_EQ(QFileInfo(Path("a")).lastModified(), before);
    EXPECT_EQ(Names(Path("a")), QStringList{"file.jpg"});
    // A file in the way is not a folder.
    EXPECT_FALSE(SafeForceDirectories(Path("a/file.jpg/sub")));
    // "/." keeps its meaning on Linux: a hidden folder at that absolute place, not a relative one.
    EXPECT_TRUE(SafeForceDirectories(Path(".hidden/x")));
    EXPECT_TRUE(QFileInfo(Path(".hidden/x")).isDir());

    Make(".dotfile");
    EXPECT_TRUE(IsHiddenFile(Path(".dotfile")));
    EXPECT_FALSE(IsHiddenFile(Path("a/file.jpg")));
    EXPECT_TRUE(IsLocalDrivePath(Path("a")));
    // The trailing slash is part of the contract, so that a file name can be appended directly.
    // The folder exists once the call returns, and it must lie in the sandbox, or the tests would
    // write into the real user's data.
    EXPECT_TRUE(GetCommonFolder().endsWith("/Quenvar/Common/"));
    EXPECT_TRUE(QFileInfo(GetCommonFolder()).isDir());
    EXPECT_TRUE(GetCommonFolder().startsWith(ovtest::sandboxRoot()));
}

TEST_F(FileRoutinesTest, SizesAreSixtyFourBit) {
    Make("small.bin", QByteArray(1234, 'a'));
    EXPECT_EQ(GetFileSizeByName(Path("small.bin")), 1234);
    EXPECT_EQ(GetFileSizeByName(Path("none.bin")), -1);
    // A folder has a size for the file system, but here it counts as no file and gives -1, like a
    // missing one. Zero stays free to mean an empty file.
    EXPECT_EQ(GetFileSizeByName(tmp.path()), -1);
    // A sparse 3 GiB file costs no disk space and would wrap a 32-bit size.
    QFile big(Path("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // That is 3,221,225,472 bytes, above the signed 32-bit limit of 2,147,483,647, where a narrow
    // size would turn negative. The LL suffix makes the multiplication itself run in 64 bits.
    ASSERT_TRUE(big.resize(3LL * 1024 * 1024 * 1024));
    big.close();
    EXPECT_EQ(GetFileSizeByName(Path("big.bin")), 3LL * 1024 * 1024 * 1024);
}

TEST_F(FileRoutinesTest, FileTimesKeepOddSeconds) {
    Make("t.jpg");
    // The second is odd on purpose: DOS stamps count in steps of two seconds, so a detour through
    // one would give 36 or 38.
    const QDateTime when(QDate(2019, 7, 13), QTime(14, 25, 37), Qt::LocalTime);
    ASSERT_EQ(SetFileDateTime(Path("t.jpg"), QDateTimeToDays(when)), 0);
    EXPECT_EQ(QFileInfo(Path("t.jpg")).lastModified(), when);
    // Setting the date writes the access time as well as the modification time.
    EXPECT_EQ(QFileInfo(Path("t.jpg")).lastRead(), when);
    // A billionth of a day is about 86 microseconds, room for the rounding of a double but far
    // less than a second.
    EXPECT_NEAR(GetFileDateTime(Path("t.jpg")), QDateTimeToDays(when), 1e-9);

    // Times before the DOS range work too (camera clocks left at their factory date).
    const QDateTime old(QDate(1975, 1, 1), QTime(0, 0, 1), Qt::LocalTime);
    ASSERT_EQ(SetFileDateTime(Path("t.jpg"), QDateTimeToDays(old)), 0);
    EXPECT_EQ(QFileInfo(Path("t.jpg")).lastModified(), old);

    // DOS stamp 2008-05-30 15:07:42.
    const quint32 dos = (quint32((2008 - 1980) << 9 | 5 << 5 | 30) << 16) | (15 << 11 | 7 << 5 | 21);
    // The date word holds years since 1980, month and day; the time word holds hour, minute and
    // half the seconds. Here 28, 5, 30 and 15, 7, 21 are packed, and 21 comes back as second 42.
    ASSERT_EQ(SetFileDosDateTime(Path("t.jpg"), dos), 0);
    EXPECT_EQ(QFileInfo(Path("t.jpg")).lastModified(),
              QDateTime(QDate(2008, 5, 30), QTime(15, 7, 42), Qt::LocalTime));

    EXPECT_NE(SetFileDateTime(Path("none.jpg"), QDateTimeToDays(when)), 0);
    // A missing file yields a day count that HasDateTime rejects, so callers must ask it before
    // they use the number as a date.
    EXPECT_FALSE(HasDateTime(GetFileDateTime(Path("none.jpg"))));
}

namespace {
// Stands for a file system that keeps the years 1970 to 2099 only (as ext4 keeps 1901 to 2446).
qint64 KeptFrom1970To2099(qint64 kept) {
    // The value is in seconds since 1970. A date in 1965 is negative and becomes 0; one in 2150
    // becomes 4102444799, the last second of 2099 in UTC.
    return std::clamp<qint64>(kept, 0,
                              QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 1);
}
// Holds the read-back hook for one scope. The hook is global, so the destructor must clear it even
// when an ASSERT leaves the test early, or later date tests would see clamped values.
struct TClampingFileSystem {
    TClampingFileSystem() { SetFileDateReadBackForTest(&KeptFrom1970To2099); }
    ~TClampingFileSystem() { SetFileDateReadBackForTest(nullptr); }
};
} // namespace

// A date set on an open file counts as set only when the file system kept it; ext4, for one, clamps what lies
// past 2446 or before 1901, others elsewhere or not at all.
TEST_F(FileRoutinesTest, ADateSetOnAnOpenFileCountsOnlyWhenTheFileSystemKeptIt) {
    Make("t.jpg");
    // A read-only handle is enough to set the times: the system asks for ownership of the file,
    // not for a handle that can write.
    QFile f(Path("t.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TClampingFileSystem clamping;
    const struct {
        QDateTime When;
        // Zero when the date was kept, otherwise an errno value.
        int Result;
    } cases[] = {{QDateTime(QDate(2019, 7, 13), QTime(14, 25, 37)), 0},
                 {QDateTime(QDate(2099, 6, 1), QTime(0, 0, 1)), 0},
                 {QDateTime(QDate(2150, 1, 2), QTime(3, 4, 5)), ERANGE},
                 {QDateTime(QDate(3000, 1, 2), QTime(3, 4, 5)), ERANGE},
                 {QDateTime(QDate(1965, 5, 6), QTime(7, 8, 9)), ERANGE},
                 {QDateTime(QDate(1800, 5, 6), QTime(7, 8, 9)), ERANGE}};
    // All cases use the same open file, so a refused date must not spoil the next one. For 2150
    // the hook reports the end of 2099, which differs from what was asked, hence ERANGE;
    // 2099-06-01 lies far enough inside the range that the local time zone cannot push it out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.When.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(SetOpenFileDateTime(f.handle(), QDateTimeToDays(c.When)), c.Result);
    }
}

// The same against the file system the test's folder is on, where that clamps at all (tmpfs, ext4,
// overlayfs and btrfs each keep other years).
TEST_F(FileRoutinesTest, ADateTheFileSystemClampsIsReportedAsNotSet) {
    Make("t.jpg");
    QFile f(Path("t.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QDateTime now(QDate(2019, 7, 13), QTime(14, 25, 37));
    // An ordinary date has to work first; otherwise an ERANGE below could come from a setter that
    // fails for everything.
    ASSERT_EQ(SetOpenFileDateTime(f.handle(), QDateTimeToDays(now)), 0);
    EXPECT_EQ(QFileInfo(Path("t.jpg")).lastModified(), now);
    int clamped = 0;
    for (const QDateTime& when :
         {QDateTime(QDate(3000, 1, 2), QTime(3, 4, 5)), QDateTime(QDate(1800, 5, 6), QTime(7, 8, 9))}) {
        SCOPED_TRACE(when.toString(Qt::ISODate).toStdString());
        const int result = SetOpenFileDateTime(f.handle(), QDateTimeToDays(when));
        // The expected result is not fixed in advance but read from the file: if the date came
        // back unchanged the call must have said 0, if it came back altered ERANGE. That keeps the
        // test valid on file systems with different limits.
        const bool kept = QFileInfo(Path("t.jpg")).lastModified() == when;
        EXPECT_EQ(result, kept ? 0 : ERANGE);
        clamped += kept ? 0 : 1;
    }
    // Skipped only when both dates were kept. The checks in the loop have run by then, so a wrong
    // result still fails the test.
    if (clamped == 0)
        GTEST_SKIP() << "the file system of " << qPrintable(tmp.path())
                     << " keeps the years 1800 and 3000: it clamps nothing to report";
}

// Day counts are wall times: where summer time starts, a wall time the clock skips still gives a file date
// (as the clock set forward shows it), so a copy's corrected date is not lost.
TEST_F(FileRoutinesTest, FileTimesAtTheChangesOfSummerTime) {
    // The zone is fixed so that the skipped hour exists on every machine. In Berlin the clock
    // jumps from 02:00 to 03:00 on 2021-03-28, at 01:00 UTC.
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    Make("t.jpg");
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    // A skipped time is read with the winter offset of one hour: 02:30:15 becomes 01:30:15 UTC,
    // which the summer clock shows as 03:30:15. Rounding to whole seconds comes before the zone:
    // 02:59:59.600 turns into 03:00:00, a real wall time at 01:00 UTC, whereas converting first
    // would land an hour later at 02:00 UTC.
    const struct {
        QDate date;
        QTime time;
        QDateTime expected;
    } cases[] = {
        {QDate(2021, 3, 28), QTime(1, 59, 59), utc(2021, 3, 28, 0, 59, 59)},
        {QDate(2021, 3, 28), QTime(2, 0, 0), utc(2021, 3, 28, 1, 0, 0)},
        {QDate(2021, 3, 28), QTime(2, 30, 15), utc(2021, 3, 28, 1, 30, 15)},
        {QDate(2021, 3, 28), QTime(2, 59, 59, 600), utc(2021, 3, 28, 1, 0, 0)},
        {QDate(2021, 3, 28), QTime(3, 0, 0), utc(2021, 3, 28, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        // Date and time are passed separately because a local QDateTime cannot hold a wall time
        // that the clock skips.
        const double days = WallTimeToDays(c.date, c.time);
        ASSERT_EQ(SetFileDateTime(Path("t.jpg"), days), 0) << c.time.toString().toStdString();
        // Compared in UTC, where no hour is missing or doubled, so a difference of one hour cannot
        // hide behind the local display.
        EXPECT_EQ(QFileInfo(Path("t.jpg")).lastModified().toUTC().toString(Qt::ISODate),
                  c.expected.toString(Qt::ISODate))
            << c.time.toString().toStdString();
        QFile f(Path("t.jpg"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The variant for an open handle must apply the same rule for the skipped hour as the one
        // that takes a path.
        ASSERT_EQ(SetOpenFileDateTime(f.handle(), days), 0) << c.time.toString().toStdString();
        EXPECT_EQ(QFileInfo(Path("t.jpg")).lastModified().toUTC().toString(Qt::ISODate),
                  c.expected.toString(Qt::ISODate))
            << c.time.toString().toStdString();
    }
    // A DOS stamp in that hour: 2021-03-28 02:30:10.
    const quint32 dos = (quint32((2021 - 1980) << 9 | 3 << 5 | 28) << 16) | (2 << 11 | 30 << 5 | 5);
    // The same rule holds for DOS stamps: the 5 in the seconds field means second 10, and 02:30:10
    // is stored as 01:30:10 UTC.
    ASSERT_EQ(SetFileDosDateTime(Path("t.jpg"), dos), 0);
    EXPECT_EQ(QFileInfo(Path("t.jpg")).lastModified().toUTC().toString(Qt::ISODate),
              utc(2021, 3, 28, 1, 30, 10).toString(Qt::ISODate));
}

// Day zero is 1899-12-30. The whole part counts days and the fraction is always the time forward
// from midnight, also below zero: -1.25 is 06:00 on the 29th, not 18:00 on the 28th. Negative
// values therefore do not run in order, as -1.25 is later than -1.0.
TEST(FileRoutinesDays, DayCountsMatchTheClassicEpoch) {
    struct Case {
        QDateTime dt;
        double days;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(12, 0), Qt::LocalTime), 2.5},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::LocalTime), -1.25},
        {QDateTime(QDate(2024, 2, 29), QTime(18, 0), Qt::LocalTime), 45351.75},
    };
    for (const Case& c : cases) {
        // The fractions used are exact in binary, so the conversion can be checked both ways
        // without any tolerance for the dates.
        EXPECT_DOUBLE_EQ(QDateTimeToDays(c.dt), c.days) << c.dt.toString().toStdString();
        EXPECT_EQ(DaysToQDateTime(c.days), c.dt) << c.days;
    }
    // A hair before midnight is the next day's midnight, on either side of day zero.
    EXPECT_EQ(DaysToQDateTime(-1.9999999999), QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime));
    // The missing 1e-10 of a day is about 9 microseconds, less than the millisecond QDateTime can
    // hold. The time rounds up to 24:00 and has to carry into the date; for the negative value the
    // carry goes forward from the 29th to the 30th, not away from zero.
    EXPECT_EQ(DaysToQDateTime(1.9999999999), QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::LocalTime));
}

// The image's name must match in exact case, as two names differing in case are two files on
// Linux, while the extension is compared without regard to case. An unknown extension such as
// ".any" still belongs to the image under SideFileAny, but some extension has to be there.
TEST(FileRoutinesSideFiles, NameMatcher) {
    const QString f = "IMG_0001.JPG";
    struct Case {
        QString side;
        int kind;
        bool match;
    } cases[] = {
        {Side(f, ".qps"), SideFileAny, true},
        {Side(f, ".qps"), SideFileSettings, true},
        {Side(f, ".qps"), SideFileRecipe, false},
        {Side(f, ".qpr"), SideFileRecipe, true},
        {Side(f, ".QPS"), SideFileSettings, true},
        {Side(f, ".qps.xml"), SideFileSettings, true},
        {Side(f, ".xml.qpr"), SideFileRecipe, true},
        {Side(f, ".any"), SideFileAny, true},
        {"_" + f + ".123456789.0987654321.qps", SideFileAny, false},   // 21 extra characters
        {"_" + f + ".12345678901.0987654321.qps", SideFileAny, false}, // 23
        {"_" + f + ".12345678x0.0987654321.qps", SideFileAny, false},  // letter in the first number
        {"_" + f + ".1234567890.098765432x.qps", SideFileAny, false},  // letter in the last number
        {"_" + f + "_1234567890.0987654321.qps", SideFileAny, false},  // no dot after the name
        {"_" + f + "." + Sep, SideFileAny, false},                     // no extension
        {Side("IMG_0002.JPG", ".qps"), SideFileAny, false},            // another file's
        {Side("img_0001.jpg", ".qps"), SideFileAny, false},            // another file on Linux
        {f + "." + Sep + ".qps", SideFileAny, false},                  // no leading '_'
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSideFileName(f, c.side, c.kind), c.match) << c.side.toStdString() << " kind " << c.kind;

    // A backup is the image's base name, an underscore and exactly four digits, with the image's
    // extension in either case. The number 0000 is not a backup, so counting starts at 0001.
    struct Backup {
        QString name;
        bool match;
    } backups[] = {
        {"IMG_0001_0001.JPG", true},  {"IMG_0001_0042.jpg", true},  {"IMG_0001_0000.JPG", false},
        {"IMG_0001_001.JPG", false},  {"IMG_0001_00a1.JPG", false}, {"IMG_0001_0001.TIF", false},
        {"IMG_0002_0001.JPG", false},
    };
    for (const Backup& b : backups)
        EXPECT_EQ(IsNumberedBackupName(f, b.name), b.match) << b.name.toStdString();
}

// Settings follow the image, whereas recipes and numbered backups are deleted at the source
// instead of travelling. Files of a neighbouring image in the same _ProcessData must survive,
// which is why IMG_2 is there.
TEST_F(FileRoutinesTest, MoveCarriesSideFilesDropsRecipesAndBackups) {
    Make("src/IMG_1.JPG", "image");
    Make("src/_ProcessData/" + Side("IMG_1.JPG", ".qps"), "settings");
    Make("src/_ProcessData/" + Side("IMG_1.JPG", ".qps.xml"), "settings-xml");
    Make("src/_ProcessData/" + Side("IMG_1.JPG", ".qpr"), "recipe");
    Make("src/_ProcessData/IMG_1_0001.JPG", "backup");
    Make("src/_ProcessData/" + Side("IMG_2.JPG", ".qps"), "other");
    Make("src/IMG_2.JPG", "other image");
    // The target is given below without a trailing slash, so the folder has to exist for it to be
    // recognised as one.
    ASSERT_TRUE(SafeForceDirectories(Path("dst")));

    // The third argument selects moving over copying, the fourth asks before replacing.
    ASSERT_TRUE(CopyOrMoveWithSideFiles(Path("src/IMG_1.JPG"), Path("dst"), true, false));
    EXPECT_FALSE(QFileInfo::exists(Path("src/IMG_1.JPG")));
    EXPECT_EQ(ovtest::readFile(Path("dst/IMG_1.JPG")), "image");
    // The _ProcessData folder was not there before: the move creates it in the target. Both
    // settings files must arrive, the plain one and the one ending in .xml.
    EXPECT_EQ(Names(Path("dst/_ProcessData")),
              (QStringList{Side("IMG_1.JPG", ".qps"), Side("IMG_1.JPG", ".qps.xml")}));
    EXPECT_EQ(ovtest::readFile(Path("dst/_ProcessData/" + Side("IMG_1.JPG", ".qps"))), "settings");
    // The recipe and the backup are gone; the other file's side file stays.
    EXPECT_EQ(Names(Path("src/_ProcessData")), QStringList{Side("IMG_2.JPG", ".qps")});
}

TEST_F(FileRoutinesTest, CopyToNewNameRenamesSideFilesAndReplacesTargetsOnlyAfterSuccess) {
    Make("src/img_1.jpg", "new image");
    Make("src/_ProcessData/" + Side("img_1.jpg", ".qps"), "settings");
    Make("src/_ProcessData/" + Side("img_1.jpg", ".qpr"), "recipe");
    Make("dst/Copy.jpg", "old image");
    // This file belongs to the picture about to be replaced. If it stayed, the old picture's edits
    // would be attached to the new one.
    Make("dst/_ProcessData/" + Side("Copy.jpg", ".any"), "old settings");

    ASSERT_TRUE(CopyOrMoveWithSideFiles(Path("src/img_1.jpg"), Path("dst/Copy.jpg"), false, false));
    EXPECT_EQ(ovtest::readFile(Path("dst/Copy.jpg")), "new image");
    // The replaced file's side files went; the source's were renamed after the new name; recipes stay home.
    EXPECT_EQ(Names(Path("dst/_ProcessData")), QStringList{Side("Copy.jpg", ".qps")});
    EXPECT_EQ(ovtest::readFile(Path("dst/_ProcessData/" + Side("Copy.jpg", ".qps"))), "settings");
    // A copy leaves the source complete, with its recipe as well as its settings.
    EXPECT_EQ(Names(Path("src/_ProcessData")).size(), 2);
    EXPECT_TRUE(QFileInfo::exists(Path("src/img_1.jpg")));
    // No temporary copies are left behind.
    EXPECT_EQ(Names(Path("dst")), QStringList{"Copy.jpg"});
}

// Whatever makes the operation fail, be it a refusal, a read error or a source equal to its
// target, the picture in the target folder and its side file must both be as before. Old side
// files may therefore go only after the new picture is in place.
TEST_F(FileRoutinesTest, FailedCopyLeavesTargetAndItsSideFiles) {
    Make("src/a.jpg", "new");
    Make("src/_ProcessData/" + Side("a.jpg", ".qps"), "new settings");
    Make("dst/a.jpg", "old");
    Make("dst/_ProcessData/" + Side("a.jpg", ".qps"), "old settings");

    // The user declines to replace.
    SetReplaceConfirmHandler([](const QString&) { return false; });
    EXPECT_FALSE(CopyOrMoveWithSideFiles(Path("src/a.jpg"), Path("dst/"), false, true));
    // No handler: never replaced without asking.
    SetReplaceConfirmHandler(nullptr);
    EXPECT_FALSE(CopyOrMoveWithSideFiles(Path("src/a.jpg"), Path("dst/"), true, true));
    EXPECT_EQ(ovtest::readFile(Path("dst/a.jpg")), "old");
    EXPECT_EQ(ovtest::readFile(Path("dst/_ProcessData/" + Side("a.jpg", ".qps"))), "old settings");
    EXPECT_TRUE(QFileInfo::exists(Path("src/a.jpg")));

    // A source that fails half way through reading (a regular file whose read gives EIO).
    EXPECT_FALSE(CopyOrMoveWithSideFiles("/proc/self/mem", Path("dst/a.jpg"), false, false));
    // Replacing is allowed in this call, so it is the failed read alone that has to protect the
    // old picture.
    EXPECT_FALSE(CopyFileSafe("/proc/self/mem", Path("dst/a.jpg"), true));
    EXPECT_EQ(ovtest::readFile(Path("dst/a.jpg")), "old");
    EXPECT_EQ(ovtest::readFile(Path("dst/_ProcessData/" + Side("a.jpg", ".qps"))), "old settings");
    // The list includes hidden files, so a half-written temporary copy would show up beside a.jpg.
    EXPECT_EQ(Names(Path("dst")), QStringList{"a.jpg"});

    // A file onto itself would lose its side files.
    EXPECT_FALSE(CopyOrMoveWithSideFiles(Path("dst/a.jpg"), Path("dst/"), false, false));
    EXPECT_TRUE(QFileInfo::exists(Path("dst/_ProcessData/" + Side("a.jpg", ".qps"))));

    // With confirmation the replacement goes ahead.
    SetReplaceConfirmHandler([](const QString&) { return true; });
    EXPECT_TRUE(CopyOrMoveWithSideFiles(Path("src/a.jpg"), Path("dst/"), false, true));
    // The handler is global; left in place it would silently agree to replacements in later tests.
    SetReplaceConfirmHandler(nullptr);
    EXPECT_EQ(ovtest::readFile(Path("dst/a.jpg")), "new");
    EXPECT_EQ(ovtest::readFile(Path("dst/_ProcessData/" + Side("a.jpg", ".qps"))), "new settings");
}

TEST_F(FileRoutinesTest, CopyKeepsTimeAndPermissions) {
    Make("a.jpg", "data");
    ::chmod(QFile::encodeName(Path("a.jpg")).constData(), 0640);
    // The mode 0640 set above differs from the usual default for new files, so finding it on the
    // copy shows it was carried over and did not arise by chance.
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
    ASSERT_EQ(SetFileDateTime(Path("a.jpg"), QDateTimeToDays(when)), 0);
    // The trailing slash marks the target as a folder: its missing levels are created and the file
    // keeps its own name inside.
    ASSERT_TRUE(ShellCopyOrMoveFile(Path("a.jpg"), Path("made/on/the/way/"), false, true, false));
    EXPECT_EQ(QFileInfo(Path("made/on/the/way/a.jpg")).lastModified(), when);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path("made/on/the/way/a.jpg")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileRoutinesTest, NoReplaceMoveNeverOverwrites) {
    // The fallback level is global and several ASSERTs can leave this test early, so a destructor
    // resets it.
    struct TGuard {
        ~TGuard() { SetRenameFallbackForTest(0); }
    } guard;
    // The real file system, then as one without RENAME_NOREPLACE, then without hard links either.
    for (const int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        SetRenameFallbackForTest(level);
        // The level goes in front of each file name, because all three rounds share one folder and
        // leftovers of one would be targets for the next.
        const QString p = QString::number(level);
        Make(p + "a.jpg", "mine");
        Make(p + "b.jpg", "theirs");
        ASSERT_EQ(::chmod(QFile::encodeName(Path(p + "a.jpg")).constData(), 0640), 0);
        const QDateTime when(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
        ASSERT_EQ(SetFileDateTime(Path(p + "a.jpg"), QDateTimeToDays(when)), 0);
        EXPECT_FALSE(MoveFileNoReplace(Path(p + "a.jpg"), Path(p + "b.jpg")));
        // A relative target is refused by both move and copy, and the check below shows that
        // nothing was created in the current folder either.
        EXPECT_FALSE(MoveFileNoReplace(Path(p + "a.jpg"), "relative.jpg"));
        EXPECT_FALSE(CopyFileSafe(Path(p + "a.jpg"), "relative.jpg", false));
        EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/relative.jpg"));
        EXPECT_FALSE(CopyFileSafe(Path(p + "a.jpg"), Path(p + "b.jpg"), false));
        EXPECT_EQ(ovtest::readFile(Path(p + "b.jpg")), "theirs");
        EXPECT_EQ(ovtest::readFile(Path(p + "a.jpg")), "mine");
        EXPECT_TRUE(MoveFileNoReplace(Path(p + "a.jpg"), Path(p + "c.jpg")));
        EXPECT_EQ(ovtest::readFile(Path(p + "c.jpg")), "mine");
        EXPECT_FALSE(QFileInfo::exists(Path(p + "a.jpg")));
        // Date and permissions have to survive at each level, whichever way the file reached its
        // new name.
        EXPECT_EQ(QFileInfo(Path(p + "c.jpg")).lastModified(), when);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(Path(p + "c.jpg")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);

        // Another writer creates the target at the same moment: exactly one of the two wins, never both.
        for (int i = 0; i < 100; ++i) {
            const QString src = Path(p + QString("r%1.src").arg(i)),
                          dst = Path(p + QString("r%1.dst").arg(i));
            Make(p + QString("r%1.src").arg(i), "mover");
            // The thread spins on this flag so that it is already running when the move begins,
            // which brings the two attempts close together. One round could miss the critical
            // moment, hence a hundred at each level.
            std::atomic<bool> go{false};
            // A plain bool is enough, since it is read only after join(), which orders the
            // thread's write before the read.
            bool otherWon = false;
            std::thread other([&] {
                while (!go.load()) {
                }
                // O_EXCL makes creation fail if the name exists, so this writer never replaces
                // either and whoever comes first keeps the name.
                const int fd = ::open(QFile::encodeName(dst).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    otherWon = true;
                    (void)!::write(fd, "other", 5);
                    ::close(fd);
                }
            });
            go = true;
            const bool moved = MoveFileNoReplace(src, dst);
            other.join();
            // Fails when both claim success, which would mean one file was overwritten, and also
            // when neither does. The checks after it tie the result to the disk: the target holds
            // the winner's bytes, and the source is gone only if the move won.
            ASSERT_NE(moved, otherWon) << i;
            EXPECT_EQ(ovtest::readFile(dst), moved ? QByteArray("mover") : QByteArray("other")) << i;
            EXPECT_EQ(QFileInfo::exists(src), !moved) << i;
        }
    }
    // The old name cannot be removed after the new one was made: the move is undone, not reported done
    // with the file under two names.
    SetRenameFallbackForTest(3);
    Make("x.jpg", "mine");
    EXPECT_FALSE(MoveFileNoReplace(Path("x.jpg"), Path("y.jpg")));
    EXPECT_EQ(ovtest::readFile(Path("x.jpg")), "mine");
    // Undoing means removing the new name again, so the file is left under its old name only.
    EXPECT_FALSE(QFileInfo::exists(Path("y.jpg")));
}

// A rename cannot cross file systems, so the move has to copy the bytes and then delete the
// source. The target must still not be replaced, and the date must be carried over explicitly.
TEST_F(FileRoutinesTest, NoReplaceMoveAcrossFileSystems) {
    QTemporaryDir other(QStringLiteral("/dev/shm/ovtest-XXXXXX"));
    if (!other.isValid()) GTEST_SKIP() << "no second file system";
    Make("a.jpg", "payload");
    const QDateTime when(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    ASSERT_EQ(SetFileDateTime(Path("a.jpg"), QDateTimeToDays(when)), 0);
    ASSERT_TRUE(ovtest::writeFile(other.path() + "/taken.jpg", "taken"));
    EXPECT_FALSE(MoveFileNoReplace(Path("a.jpg"), other.path() + "/taken.jpg"));
    EXPECT_EQ(ovtest::readFile(other.path() + "/taken.jpg"), "taken");
    ASSERT_TRUE(MoveFileNoReplace(Path("a.jpg"), other.path() + "/a.jpg"));
    EXPECT_FALSE(QFileInfo::exists(Path("a.jpg")));
    EXPECT_EQ(ovtest::readFile(other.path() + "/a.jpg"), "payload");
    EXPECT_EQ(QFileInfo(other.path() + "/a.jpg").lastModified(), when);
    // Only taken.jpg and a.jpg may be there; hidden files count, so a leftover temporary copy
    // would make it three.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(FileRoutinesTest, DeleteWithSideFilesAndToTrash) {
    Make("d/a.jpg");
    Make("d/_ProcessData/" + Side("a.jpg", ".qps"));
    Make("d/_ProcessData/" + Side("a.jpg", ".qpr"));
    // A numbered backup of a.jpg, which has to go together with the settings and the recipe; only
    // the side file of b.jpg may remain.
    Make("d/_ProcessData/a_0003.jpg");
    Make("d/_ProcessData/" + Side("b.jpg", ".qps"));
    // False here means there was nothing to delete, as neither the picture nor any side files
    // exist.
    EXPECT_FALSE(DeleteSideFiles(Path("d/none.jpg")));
    EXPECT_TRUE(DeleteFileWithSideFiles(Path("d/a.jpg")));
    EXPECT_EQ(Names(Path("d/_ProcessData")), QStringList{Side("b.jpg", ".qps")});
    // The two functions treat a missing file differently: this one reports failure, while
    // DeleteFileIfExists counts an absent file as success because the wanted state is reached.
    EXPECT_FALSE(DeleteFileWithSideFiles(Path("d/a.jpg")));
    EXPECT_TRUE(DeleteFileIfExists(Path("d/a.jpg")));

    Make("d/t.jpg", "to trash");
    Make("d/_ProcessData/" + Side("t.jpg", ".qps"), "edits");
    ASSERT_TRUE(DeleteToRecycleBin(Path("d/t.jpg")));
    EXPECT_FALSE(QFileInfo::exists(Path("d/t.jpg")));
    EXPECT_EQ(Names(Path("d/_ProcessData")), QStringList{Side("b.jpg", ".qps")});
    // The freedesktop trash in the sandbox holds the image and its side file.
    QStringList trashed;
    // The trash lies under XDG_DATA_HOME or, where that is not set, under .local/share in the home
    // folder. Both are gathered so that the check does not depend on which one was used.
    for (const QString& base : {qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath() + "/.local/share"}) {
        trashed += QDir(base + "/Trash/files").entryList(QDir::Files);
    }
    EXPECT_TRUE(trashed.contains("t.jpg"));
    EXPECT_TRUE(trashed.contains(Side("t.jpg", ".qps")));
    EXPECT_FALSE(DeleteToRecycleBin(Path("d/t.jpg")));
}

// The trash read back laid out the freedesktop way, as other file managers read it: the file
// under files/ by its own name, its info file under info/ with the original path escaped as in URLs.
TEST_F(FileRoutinesTest, TrashedFilesCanBeRestoredByOtherFileManagers) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Names that break careless escaping: blanks, brackets, '#', letters outside ASCII and percent
    // signs that are part of the name. The '%' in "x%20y.jpg" must itself be written as %25, or
    // decoding would turn the name into "x y.jpg".
    const QStringList names = {"2026-party [2].JPG", "a b.jpg",        "x%20y.jpg",
                               "#1 & 100%.jpg",      "Zürich Été.jpg", "ä%C3%A4.jpg"};
    for (const QString& name : names) {
        Make("t/" + name, name.toUtf8());
        EXPECT_TRUE(DeleteToRecycleBin(Path("t/" + name))) << name.toStdString();
    }
    EXPECT_TRUE(Names(Path("t")).isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Under files/ the name stays as it was; only the Path line of the info file is escaped.
        EXPECT_EQ(ovtest::readFile(data + "/Trash/files/" + name), name.toUtf8());
        const QList<QByteArray> lines =
            ovtest::readFile(data + "/Trash/info/" + name + ".trashinfo").split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], "[Trash Info]");
        QByteArray path, date;
        for (const QByteArray& line : lines) {
            // The offsets 5 and 13 are the lengths of "Path=" and "DeletionDate=". A missing line
            // leaves its value empty, and the checks on path and date below then fail.
            if (line.startsWith("Path=")) path = line.mid(5);
            if (line.startsWith("DeletionDate=")) date = line.mid(13);
        }
        // Escaped: only printable ASCII, no blank or '#', every '%' starting an escape.
        for (qsizetype i = 0; i < path.size(); ++i) {
            const char c = path[i];
            // A raw UTF-8 byte fails whether char is signed or not: it is either negative and so
            // below the blank, or at least 0x80.
            EXPECT_TRUE(c > ' ' && c < 0x7f && c != '#') << path.toStdString();
            if (c == '%') {
                // The bounds check comes first, so a '%' among the last two characters fails
                // instead of being read past the end.
                EXPECT_TRUE(i + 2 < path.size() && std::isxdigit(path[i + 1]) && std::isxdigit(path[i + 2]))
                    << path.toStdString();
            }
        }
        // Decoding once must give the full original path, which is what another program needs to
        // put the file back.
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(path)), Path("t/" + name));
        EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(date), Qt::ISODate).isValid())
            << date.toStdString();
    }

    // No data folder yet, as on a fresh account: the trash is made where it belongs, never under the
    // current folder.
    ASSERT_TRUE(QDir(data).removeRecursively());
    Make("t/fresh.jpg", "fresh");
    const QString cwd = QDir::currentPath();
    // The current folder is moved to the test's own, so that a trash created by mistake with a
    // relative path would appear beside "t" in the last check.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    EXPECT_TRUE(DeleteToRecycleBin(Path("t/fresh.jpg")));
    // Restored before the fixture deletes this folder, as the process would otherwise be left in
    // one that no longer exists.
    QDir::setCurrent(cwd);
    EXPECT_EQ(ovtest::readFile(data + "/Trash/files/fresh.jpg"), "fresh");
    EXPECT_TRUE(QFileInfo::exists(data + "/Trash/info/fresh.jpg.trashinfo"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"t"});
}

// Links are removed as links and never followed, and a kept folder also keeps the folders above
// it. Each row of the table starts from a freshly built tree, since emptying destroys it.
TEST_F(FileRoutinesTest, EmptyFolderTable) {
    // Lies outside the tree and is reachable only through the two links, so the loss of
    // precious.jpg would show that a link was followed.
    QTemporaryDir outside;
    ASSERT_TRUE(ovtest::writeFile(outside.path() + "/precious.jpg", "keep"));
    auto build = [&](const QString& root) {
        Make(root + "/f1.jpg");
        Make(root + "/.hidden");
        Make(root + "/_ProcessData/" + Side("f1.jpg", ".qps"));
        Make(root + "/sub/f2.jpg");
        Make(root + "/sub/deeper/f3.jpg");
        Make(root + "/Keep/f4.jpg");
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                            QFile::encodeName(Path(root + "/link")).constData()),
                  0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path() + "/precious.jpg").constData(),
                            QFile::encodeName(Path(root + "/filelink.jpg")).constData()),
                  0);
    };
    // With filesOnly and no depth, files and the link to a file go, while the folders and the link
    // to a folder stay. With either other setting changed only the protected folder is left, and
    // because of it the root remains in every row.
    struct Case {
        bool deep, filesOnly;
        bool rootLeft;
        QStringList left; // entries left directly in the root
    } cases[] = {
        {false, true, true, {"Keep", "_ProcessData", "link", "sub"}},
        {false, false, true, {"Keep"}},
        {true, false, true, {"Keep"}}, // the kept folder stops the removal of the root
        {true, true, true, {"Keep"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString root = QString("t%1").arg(n++);
        build(root);
        // The name to keep is given as "keep" and the folder is called "Keep": names are matched
        // without regard to case.
        EmptyFolder(Path(root), c.deep, c.filesOnly, {"keep"});
        EXPECT_EQ(QFileInfo(Path(root)).isDir(), c.rootLeft) << root.toStdString();
        EXPECT_EQ(
            QDir(Path(root))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
            c.left)
            << root.toStdString();
        EXPECT_TRUE(QFileInfo::exists(Path(root + "/Keep/f4.jpg")));
        EXPECT_EQ(ovtest::readFile(outside.path() + "/precious.jpg"), "keep");
    }
    Make("gone/a/b.jpg");
    // With nothing to keep, a deep removal takes the given folder itself as well.
    EmptyFolder(Path("gone"), true, false);
    EXPECT_FALSE(QFileInfo::exists(Path("gone")));
    EmptyFolder(Path("never-there"), true, false); // nothing happens
}

TEST_F(FileRoutinesTest, IniAndRegistryValues) {
    const QString ini = Path("x.ini");
    // The ini file does not exist yet; reading then gives the default.
    EXPECT_EQ(IniReadStringUtf8(ini, "Name", "def", "S"), "def");
    EXPECT_TRUE(IniWriteStringUtf8(ini, "Name", QString::fromUtf8("Größe ✓"), "S"));
    // Section and key are found in any case, and the text comes back as UTF-8, including
    // characters outside Latin-1.
    EXPECT_EQ(IniReadStringUtf8(ini, "name", "def", "s"), QString::fromUtf8("Größe ✓"));
    // The format has one value per line, so a line break inside a value would let "b" be read as a
    // line of its own. The write is refused.
    EXPECT_FALSE(IniWriteStringUtf8(ini, "Bad", "a\nb", "S"));
    EXPECT_TRUE(IniWriteStringUtf8(ini, "Num", "42", "S"));
    EXPECT_TRUE(IniWriteStringUtf8(ini, "NaN", "4x2", "S"));
    EXPECT_EQ(IniReadInteger(ini, "Num", 7, "S"), 42);
    // A value must be a number as a whole: "4x2" gives the default, not 4.
    EXPECT_EQ(IniReadInteger(ini, "NaN", 7, "S"), 7);
    EXPECT_EQ(IniReadInteger(ini, "Missing", 7, "S"), 7);

    RegistryStore reg(Path("reg.ini"));
    // The flag says whether a missing key may be created. Without it the write fails and leaves
    // nothing behind; once the key exists, the write to W succeeds with the flag off.
    EXPECT_FALSE(RegWriteStringUtf8(reg, "Software/Q/1", "V", false, "x"));
    EXPECT_EQ(RegReadStringUtf8(reg, "Software/Q/1", "V", "def"), "def");
    EXPECT_TRUE(RegWriteStringUtf8(reg, "Software/Q/1", "V", true, QString::fromUtf8("Ä")));
    // Backslashes and slashes name the same key, which the later read with slashes and the
    // deletion both rely on.
    EXPECT_TRUE(RegWriteStringUtf8(reg, "Software\\Q\\1", "W", false, "y"));
    EXPECT_EQ(RegReadStringUtf8(reg, "Software/Q/1", "V", "def"), QString::fromUtf8("Ä"));
    RegDeleteKeyIfExists(reg, "Software/Q/1");
    // Deleting a key that does not exist must pass without an error.
    RegDeleteKeyIfExists(reg, "Software/Q/none");
    EXPECT_EQ(RegReadStringUtf8(reg, "Software/Q/1", "W", "def"), "def");
}

TEST_F(FileRoutinesTest, TextLinesAndStream) {
    const QString f = Path("out.txt");
    // The second argument appends and the last one ends the text with a line break. With no lines
    // to write, an empty file is still created.
    EXPECT_TRUE(WriteTextLines(f, true, {}, true));
    EXPECT_EQ(ovtest::readFile(f), "");
    EXPECT_TRUE(WriteTextLines(f, false, {"a", QString::fromUtf8("ü")}, true));
    EXPECT_TRUE(WriteTextLine(f, "b", true, false));
    // Lines end in CR LF and the text is UTF-8 with no byte order mark in front. The "b" was
    // appended without a line end, so the next append would continue on its line.
    EXPECT_EQ(ovtest::readFile(f), QByteArray("a\r\n\xC3\xBC\r\nb"));
    EXPECT_TRUE(WriteTextLine(f, "c", false, true));
    EXPECT_EQ(ovtest::readFile(f), "c\r\n");
    // Writing text does not create missing folders, unlike the copy functions above.
    EXPECT_FALSE(WriteTextLine(Path("no/folder/x.txt"), "c", false, true));

    try {
        TPvWideFileStream s(Path("missing.bin"), QIODevice::ReadOnly, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message is the same for opening as for creating, and it must contain the full path.
        EXPECT_EQ(std::string(e.what()), ("Can not create file: " + Path("missing.bin")).toStdString());
    }
    {
        TPvWideFileStream s(Path("made.bin"), QIODevice::ReadWrite, true);
        EXPECT_EQ(s.Write("abc", 3), 3);
    }
    TPvWideFileStream r(Path("made.bin"), QIODevice::ReadOnly, false);
    // Four zeroed bytes for three that are read, so the text stays terminated for the string
    // comparison.
    char buf[4] = {};
    EXPECT_EQ(r.Read(buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
}

// Success means that the program started, ended by itself and returned 0; another exit code, a
// signal, a time-out or a failed start all give false.
TEST_F(FileRoutinesTest, RunProcessAndWait) {
    const QString out = Path("argv.txt");
    Make("work/marker");
    struct Case {
        QString script;
        bool ok;
    } cases[] = {
        {"exit 0", true},
        {"exit 3", false},
        {"kill -9 $$", false},
        {"[ -f marker ]", true}, // runs in the given folder
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunProcessAndWait("/bin/sh", {"-c", c.script}, Path("work")), c.ok)
            << c.script.toStdString();
    EXPECT_FALSE(RunProcessAndWait(Path("no-such-program"), {}, QString()));
    // A working folder that does not exist counts as a failed start; the program must not run
    // somewhere else instead.
    EXPECT_FALSE(RunProcessAndWait("/bin/sh", {"-c", "exit 0"}, Path("no-such-folder")));

    // Each argument arrives whole: quotes, blanks, shell characters and a leading '-' do nothing.
    const QString evil = QStringLiteral("a\" -y \"$HOME/x; touch pwned 'b'");
    // A name beginning with '-' would be taken for an option by most tools, so "./" is put in
    // front, which still names the same file.
    const QString dash = SafeFileArgument("-rf name.jpg");
    // With -c the shell takes the first argument after the script as $0, here the output file, and
    // the rest as $@. One line is printed per argument, so an argument that was split or expanded
    // would change the file.
    ASSERT_TRUE(RunProcessAndWait("/bin/sh", {"-c", "printf '%s\\n' \"$@\" > \"$0\"", out, evil, dash},
                                  Path("work")));
    EXPECT_EQ(QString::fromUtf8(ovtest::readFile(out)), evil + "\n./-rf name.jpg\n");
    EXPECT_FALSE(QFileInfo::exists(Path("work/pwned")));

    // A tool that hangs is stopped at the time limit and counts as failed.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(RunProcessAndWait("/bin/sleep", {"30"}, QString(), true, false, 300));
    // The limit is 300 ms and the program sleeps for 30 s; anything under 10 s shows it was
    // stopped, with ample room for a slow machine.
    EXPECT_LT(t.elapsed(), 10000);

    // Windows hidden for the wait come back, also after a time-out.
    QWidget window;
    window.show();
    EXPECT_TRUE(RunProcessAndWait("/bin/sh", {"-c", "exit 0"}, QString(), true, true));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(RunProcessAndWait("/bin/sleep", {"30"}, QString(), true, true, 200));
    // The restoring of hidden windows must not hang on success, or a failed tool would leave the
    // user without a window.
    EXPECT_TRUE(window.isVisible());
}

// The results follow the old ShellExecute convention: 2 is a missing file, 3 a missing path, and
// values above 32 mean success, which is why 33 has no error text. A relative path is refused as a
// missing path.
TEST_F(FileRoutinesTest, OpenDocumentFailures) {
    // Only the failures: a success would start the desktop's opener.
    EXPECT_EQ(ShellOpenDocument(nullptr, Path("none.jpg"), true), 2);
    EXPECT_EQ(ShellOpenDocument(nullptr, Path("no/folder/none.jpg"), true), 3);
    EXPECT_EQ(ShellOpenDocument(nullptr, "relative.jpg", true), 3);
    EXPECT_FALSE(ShellOpenErrorText(2).isEmpty());
    EXPECT_TRUE(ShellOpenErrorText(33).isEmpty());
}

TEST_F(FileRoutinesTest, ListFolderFiles) {
    for (const char* n : {"b.jpg", "A.JPG", "c.txt", "noext", ".hidden.jpg", "x.enc", "y.thm", "z.CR2"})
        Make(QString("f/") + n);
    // Also shows that the listing stays in the given folder, as inner.jpg may not appear.
    Make("f/sub.jpg/inner.jpg"); // a folder with an image's name is no file
    const QString dir = Path("f");
    auto names = [](const QStringList& files) {
        QStringList n;
        for (const QString& f : files)
            n << QFileInfo(f).fileName();
        return n;
    };
    QStringList files;
    // Returns the position of the named file in the sorted list, or -1. The order ignores case, so
    // A.JPG comes before b.jpg, which is at index 1. With the last argument true only images are
    // kept; hidden files are left out in either mode.
    EXPECT_EQ(ListFolderFiles(Path("f/b.jpg"), dir, files, true), 1);
    EXPECT_EQ(names(files), (QStringList{"A.JPG", "b.jpg", "x.enc", "z.CR2"}));
    EXPECT_EQ(files[0], Path("f/A.JPG"));

    // As in DOS masks, "*.*" also takes names without a dot, such as "noext". A mask names no
    // single file, so the result is -1 although the list is filled; callers must not read -1 as an
    // empty list.
    EXPECT_EQ(ListFolderFiles("*.*", dir, files, false), -1);
    EXPECT_EQ(names(files), (QStringList{"A.JPG", "b.jpg", "c.txt", "noext", "x.enc", "y.thm", "z.CR2"}));
    EXPECT_EQ(ListFolderFiles("*.jpg", dir, files, false), -1);
    EXPECT_EQ(names(files), (QStringList{"A.JPG", "b.jpg"}));
    EXPECT_EQ(ListFolderFiles("c.txt", dir, files, true), -1); // named but not an image
    EXPECT_EQ(ListFolderFiles("z.CR2", dir, files, true), 3);

    // Here the last argument decides whether .enc files are included: without them z.CR2 is at
    // index 2, with them the list has four entries.
    EXPECT_EQ(ListFolderFilesEx(Path("f/z.CR2"), dir, files, false), 2);
    EXPECT_EQ(names(files), (QStringList{"A.JPG", "b.jpg", "z.CR2"}));
    EXPECT_EQ(ListFolderFilesEx(QString(), dir, files, true), -1);
    EXPECT_EQ(files.size(), 4);
    EXPECT_EQ(ListFolderFiles("*", Path("none"), files, false), -1);
    // The list is cleared even when the folder does not exist, so results of an earlier call
    // cannot be mistaken for its contents.
    EXPECT_TRUE(files.isEmpty());

    EXPECT_TRUE(IsOpenableImageFile(Path("f/b.jpg")));
    EXPECT_FALSE(IsOpenableImageFile(Path("f/x.enc")));
    EXPECT_TRUE(IsLoadableImageFile(Path("f/x.enc"), true));
    EXPECT_FALSE(IsLoadableImageFile(Path("f/y.thm"), true));
    EXPECT_FALSE(IsOpenableImageFile(QString()));
}

TEST(FileRoutinesParams, TrimmedParameters) {
    // Blanks around the parameter go, then the enclosing quotes. A quote inside changes the
    // result: "a"b" loses only its first character and keeps the last quote, while a single quote
    // at the end is dropped.
    struct Case {
        QString in, out;
    } cases[] = {
        {"\"-uninstall\"", "-uninstall"},
        {"  -delete_folder  ", "-delete_folder"},
        {"\"a\"b\"", "a\"b\""},
        {"a\"", "a"},
        {"\"", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimParam(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(GetWideParamStr(0), QCoreApplication::applicationFilePath());
    // An index outside the command line, negative ones included, gives an empty string instead of
    // an error.
    EXPECT_EQ(GetWideParamStr(1000), "");
    EXPECT_EQ(GetWideParamStr(-1), "");
}

// A probe of a dead network mount can block for a long time, so it runs on a thread of its own and
// the caller waits only up to the limit.
TEST(FileRoutinesMounts, AHangingMountGivesFalseInTime) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> started{0};
    // Stands for a mount that does not answer until released. It refers to locals of this test, so
    // the probe has to be let go and finish before the test returns.
    auto hanging = [&](const QString&) {
        ++started;
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return release; });
        return true;
    };
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(ProbeMountPoint("/test-mount-hang", hanging, 100));
    // While the first probe hangs, further tests give false at once and start no more threads.
    EXPECT_FALSE(ProbeMountPoint("/test-mount-hang", hanging, 100));
    // Two waits of at most 100 ms each, with a wide margin. The count after it shows that the
    // second call joined the probe under way instead of starting another, so repeated calls do not
    // pile up blocked threads.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(started.load(), 1);
    {
        // Set under the mutex, since otherwise the change could fall between the probe's check of
        // the flag and its going to sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    // Once it came back its answer counts.
    for (int i = 0; i < 100 && !ProbeMountPoint("/test-mount-hang", hanging, 100); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ProbeMountPoint("/test-mount-hang", hanging, 100));
    // Still one: the late answer of the first probe was used, and the repeated calls after the
    // release started no new one.
    EXPECT_EQ(started.load(), 1);

    // Another mount name, so that the answer remembered for the first one plays no part.
    EXPECT_FALSE(ProbeMountPoint(
        "/test-mount-gone", [](const QString&) { return false; }, 1000));
    EXPECT_TRUE(IsDriveReady("/"));
    EXPECT_FALSE(IsDriveReady("relative"));
}
