#include "main/saving/Saving.h"
#include "browser/strip/StripItemData.h"
#include "browser/strip/StripModel.h"
#include "common/CaptureTime.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "main/saving/SaveRun.h"
#include "main/timeline/TimelineAdapter.h"
#include "platform/MetadataTestUtil.h"
#include "platform/metadata/ExifDatePatch.h"
#include "platform/shell/ShellPaths.h"
#include "support/CopyJudge.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const double When = QDateTimeToDays(QDateTime(QDate(2014, 5, 6), QTime(7, 8, 9)));

QString Fresh(const QString& name) {
    const QString dir = ovtest::sandboxRoot() + "/save/" + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}
QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Md5);
}
// Sets the step hook for one test.
struct THook {
    explicit THook(std::function<bool(TSaveStep, const QString&)> hook) { SetSaveStepHook(std::move(hook)); }
    ~THook() { SetSaveStepHook({}); }
};
QStringList Names(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

TSavePlanItem Item(const QString& source, const QString& folder, const QString& name, bool exif = false) {
    TSavePlanItem i;
    i.Source = source;
    i.Folder = IncludeTrailingSlash(folder);
    i.Name = name;
    i.NewTime = When;
    i.FileTime = When;
    i.WriteExif = exif;
    return i;
}
} // namespace

TEST(Saving, NamesFromThePattern) {
    TFoldersSelected folders{{"1", "/cards/a/", "X", 1, 0},
                             {"2", "/cards/b/", "A/B", 0, 0},
                             {"3", "/cards/c/", "../x", 0, 0},
                             {"4", "/cards/Old prints/", "", 0, 0}};
    const struct {
        const char* pattern;
        const char* source;
        int counter;
        const char* expected;
    } cases[] = {
        {"[date]_[time]_[folder]", "/cards/a/IMG_1.JPG", -1, "2014.05.06_07.08.09_X.JPG"},
        {"[###]", "/cards/a/IMG_1.jpg", 3, "003.jpg"},
        {"[name]-[counter]", "/cards/a/IMG_1.jpg", 12, "IMG_1-12.jpg"},
        {"[date]_[time]_[folder]", "/cards/b/DSC.jpg", -1, "2014.05.06_07.08.09_A_B.jpg"},
        {"[folder]", "/cards/c/DSC.jpg", -1, ".._x.jpg"},
        {"[folder]", "/cards/zzz/DSC.jpg", -1, "[folder].jpg"},
        // No camera gave the folder an alias: its own name stands for it.
        {"[date]_[time]_[folder]", "/cards/Old prints/scan.jpg", -1, "2014.05.06_07.08.09_Old prints.jpg"},
        {"", "/cards/a/IMG_1.jpg", -1, "IMG_1.jpg"},
        // Nothing but the extension would be a hidden ".jpg": the source's name instead.
        {" ", "/cards/a/IMG_1.jpg", -1, "IMG_1.jpg"},
        {".", "/cards/a/IMG_1.jpg", -1, "IMG_1.jpg"},
        {"..", "/cards/a/IMG_1.jpg", -1, "IMG_1.jpg"},
        {". .", "/cards/a/IMG_1.jpg", -1, "IMG_1.jpg"},
        {".[name]", "/cards/a/IMG_1.jpg", -1, ".IMG_1.jpg"}};
    for (const auto& c : cases) {
        const QString raw = ExpandSavePattern(c.pattern, c.source, c.counter, When, folders);
        EXPECT_EQ(MakeSafeFileName(raw, QFileInfo(c.source).fileName()), c.expected)
            << c.pattern << " " << c.source;
    }
    EXPECT_EQ(MakeSafeFileName("..", "src.jpg"), "src.jpg");
    EXPECT_EQ(MakeSafeFileName(" name. . ", "src.jpg"), "name");
    EXPECT_EQ(MakeSafeFileName(QString("a\nb\tc.jpg"), "src.jpg"), "a_b_c.jpg");
    const QString longName = MakeSafeFileName(QString(300, QChar(0x00E9)) + ".jpg", "src.jpg");
    EXPECT_LE(longName.toUtf8().size(), 248);
    EXPECT_TRUE(longName.endsWith(".jpg"));
    EXPECT_EQ(NumberedName("a.jpg", 2), "a (2).jpg");
    EXPECT_EQ(NumberedName("noext", 1), "noext (1)");

    TRenameFileParams p;
    p.FolderMode = 1;
    p.SubFolder = "Ostrevan";
    EXPECT_EQ(SaveDestinationFolder(p, "/cards/a/x.jpg"), "/cards/a/Ostrevan/");
    for (const char* bad : {"", ".", "..", "a/b", "../up"}) {
        p.SubFolder = bad;
        EXPECT_TRUE(SaveDestinationFolder(p, "/cards/a/x.jpg").isEmpty()) << bad;
    }
    p.FolderMode = 2;
    p.OutputFolder = "relative/out";
    EXPECT_TRUE(SaveDestinationFolder(p, "/cards/a/x.jpg").isEmpty());
    p.OutputFolder = "/out";
    EXPECT_EQ(SaveDestinationFolder(p, "/cards/a/x.jpg"), "/out/");
    p.FolderMode = 7;
    EXPECT_EQ(SaveDestinationFolder(p, "/cards/a/x.jpg"), "/cards/a/");
}

// A scan of an old print dated 1890 is named by its date like any photo; so is day zero itself (a count of
// 0). Only a file without any date leaves the date tokens unfilled.
TEST(Saving, PlanNamesPhotosDatedBeforeDayZero) {
    const double scan = WallTimeToDays(QDate(1890, 6, 1), QTime(18, 30, 5));
    const double older = WallTimeToDays(QDate(1850, 6, 1), QTime(12, 0, 0));
    const TFilesPrepared files{{"/c/scan.jpg", scan, scan},
                               {"/c/zero.jpg", 0, 0},
                               {"/c/older.jpg", older, IncSeconds(older, -3600)},
                               {"/c/none.jpg", NoDateTime, NoDateTime}};
    TRenameFileParams p;
    p.NamePattern = "[date]_[time]";
    const auto plan = MakeSavePlan(files, p, {}, {});
    ASSERT_EQ(plan.size(), 4u);
    const struct {
        const char* name;
        long long shift;
    } expected[] = {{"1890.06.01_18.30.05.jpg", 0},
                    {"1899.12.30_00.00.00.jpg", 0},
                    {"1850.06.01_11.00.00.jpg", -3600},
                    {"none.jpg", 0}};
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].Name, expected[i].name) << i;
        EXPECT_EQ(plan[i].ShiftSeconds, expected[i].shift) << i;
    }
}

TEST(Saving, PlanNumbersByTimelinePlaceAndUsesOneTime) {
    TFilesPrepared files{{"/c/b.jpg", When - 1, When + 0.6 / 86400}, {"/c/a.jpg", When - 1, When}};
    TRenameFileParams p;
    p.NamePattern = "[###] [time]";
    p.ChangeFileDate = false;
    const auto plan = MakeSavePlan(files, p, {"/c/a.jpg", "/c/b.jpg"}, {});
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].Name, "002 07.08.10.jpg"); // 0.6 s rounds up: name and EXIF from the same second
    EXPECT_NEAR((plan[0].NewTime - When) * 86400, 1, 1e-4);
    EXPECT_EQ(plan[0].FileTime, When - 1);
    EXPECT_EQ(plan[1].Name, "001 07.08.09.jpg");
    EXPECT_EQ(plan[0].Folder, "/c/");
}

TEST(Saving, CopiesNeverReplaceAndLeaveTheSourcesAlone) {
    const QString dir = Fresh("clash");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    ovtest::writeFile(dir + "/a.jpg.tmp", "stray");
    const QByteArray before = Hash(src);
    QString written;
    ASSERT_EQ(SaveOneFile(Item(src, dir, "a.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(written, dir + "/a (1).jpg");
    ovtest::writeFile(dir + "/a (2).jpg", "someone else's");
    ASSERT_EQ(SaveOneFile(Item(src, dir, "a.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(written, dir + "/a (3).jpg");
    EXPECT_EQ(Names(dir), (QStringList{"a (1).jpg", "a (2).jpg", "a (3).jpg", "a.jpg", "a.jpg.tmp"}));
    EXPECT_EQ(ovtest::readFile(dir + "/a (2).jpg"), "someone else's");
    EXPECT_EQ(ovtest::readFile(dir + "/a.jpg.tmp"), "stray");
    EXPECT_EQ(Hash(src), before);
    EXPECT_EQ(Hash(dir + "/a (1).jpg"), before); // no EXIF asked: the bytes are the source's
    // A folder of the wanted name is no free name either.
    QDir().mkpath(dir + "/b.jpg");
    ASSERT_EQ(SaveOneFile(Item(src, dir, "b.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(written, dir + "/b (1).jpg");
}

// A numbered name is worth a word only where another file stood under the name: beside its source, under the
// source's own name, the first copy is numbered as a matter of course.
TEST(Saving, NumberedNamesAreCountedWhereAnotherFileHadTheName) {
    const QString dir = Fresh("numbered");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    const QString out = dir + "/out";
    const struct {
        std::vector<TSavePlanItem> Plan;
        QStringList Written;
        int Numbered;      // by a file that was there before the run
        int NumberedInRun; // by a copy of the same run
    } runs[] = {
        {{Item(src, dir, "a.jpg"), Item(src, out, "x.jpg")}, {dir + "/a (1).jpg", out + "/x.jpg"}, 0, 0},
        // The same save again: every copy gets the next number, none replaces the first set.
        {{Item(src, dir, "a.jpg"), Item(src, out, "x.jpg")}, {dir + "/a (2).jpg", out + "/x (1).jpg"}, 2, 0},
        // Two copies of one run that want one name.
        {{Item(src, out, "y.jpg"), Item(src, out, "y.jpg")}, {out + "/y.jpg", out + "/y (1).jpg"}, 0, 1},
        // Both in one run: the name a file from before holds counts as that, whatever the run made since.
        {{Item(src, out, "y.jpg"), Item(src, out, "y.jpg"), Item(src, out, "z.jpg"), Item(src, out, "z.jpg")},
         {out + "/y (2).jpg", out + "/y (3).jpg", out + "/z.jpg", out + "/z (1).jpg"},
         2,
         1},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.Written.join(' ').toStdString());
        std::atomic<bool> cancel{false};
        const TSaveSummary s = RunSavePlan(r.Plan, cancel);
        EXPECT_EQ(s.Saved, int(r.Plan.size()));
        EXPECT_EQ(s.Written, r.Written);
        EXPECT_EQ(s.NumberedNames, r.Numbered);
        EXPECT_EQ(s.NumberedInRun, r.NumberedInRun);
    }
    EXPECT_EQ(Names(out), (QStringList{"x (1).jpg", "x.jpg", "y (1).jpg", "y (2).jpg", "y (3).jpg", "y.jpg",
                                       "z (1).jpg", "z.jpg"}));
}

// GIF and BMP hold no EXIF: with new EXIF dates asked, they are saved as videos are, with their new name and
// file date and their bytes as they are, and the summary counts them with their kinds.
TEST(Saving, KindsThatCannotHoldExifAreSavedWithNameAndFileDateAndCounted) {
    const QString dir = Fresh("no-exif");
    const QString gif = ovtest::copyInto(ovtest::testFixture("formats/GIF.gif"), dir, "g.gif");
    const QString bmp = ovtest::copyInto(ovtest::testFixture("formats/BMP.bmp"), dir, "b.BMP");
    const QString mov = ovtest::copyInto(ovtest::testFixture("formats/QuickTime.mov"), dir, "m.mov");
    const QString jpg = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "j.jpg");
    TRenameFileParams p;
    p.ChangeExif = true;
    p.FolderMode = 1;
    p.SubFolder = "out";
    p.NamePattern = "[name]-[date]";
    const double original = When - 1;
    TFilesPrepared files;
    for (const QString& f : {gif, bmp, mov, jpg})
        files.push_back({f, original, When});
    const std::vector<TSavePlanItem> plan = MakeSavePlan(files, p, {}, {});
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved, 4);
    EXPECT_TRUE(s.Failures.empty()) << (s.Failures.empty() ? 0 : int(s.Failures[0].Why));
    EXPECT_EQ(s.WithoutExif, 3);
    EXPECT_EQ(s.WithoutExifKinds, (QStringList{"GIF", "BMP", "MOV"}));
    const QString date = DaysToQDateTime(When).toString("yyyy.MM.dd");
    for (const QString& f : {gif, bmp, mov}) {
        SCOPED_TRACE(f.toStdString());
        const QFileInfo source(f);
        const QString copy = dir + "/out/" + source.completeBaseName() + "-" + date + "." + source.suffix();
        EXPECT_EQ(Hash(copy), Hash(f));
        EXPECT_EQ(QFileInfo(copy).lastModified(), DaysToQDateTime(When));
    }
    // The JPEG got its dates.
    EXPECT_EQ(mdtest::Exiftool(dir + "/out/j-" + date + ".jpg", "DateTimeOriginal"), "2014:05:06 07:08:09");
}

TEST(Saving, SideFilesTravelWithoutReplacingOnesAlreadyThere) {
    const QString dir = Fresh("side");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    const QString stamp = ".1234567890.0987654321";
    ovtest::writeFile(dir + "/_ProcessData/_a.jpg" + stamp + ".qps", "settings");
    ovtest::writeFile(dir + "/_ProcessData/_a.jpg" + stamp + ".any", "more settings");
    // A stale side file already named after the copy-to-be.
    const QString out = dir + "/out/";
    const QString stale = out + "_ProcessData/_new.jpg" + stamp + ".qps";
    ovtest::writeFile(stale, "stale");
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan({Item(src, out, "new.jpg")}, cancel);
    EXPECT_EQ(s.Saved, 1);
    EXPECT_EQ(s.SideFilesKept, 1);
    EXPECT_EQ(s.Written, QStringList{out + "new.jpg"});
    EXPECT_EQ(Hash(out + "new.jpg"), Hash(src));
    EXPECT_EQ(ovtest::readFile(stale), "stale");
    EXPECT_EQ(ovtest::readFile(out + "_ProcessData/_new.jpg" + stamp + ".any"), "more settings");
    EXPECT_EQ(ovtest::readFile(dir + "/_ProcessData/_a.jpg" + stamp + ".qps"), "settings");
    // With the name free, every side file travels and the copy counts as plainly saved.
    QString written;
    EXPECT_EQ(SaveOneFile(Item(src, out, "other.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(ovtest::readFile(out + "_ProcessData/_other.jpg" + stamp + ".qps"), "settings");
    ovtest::writeFile(out + "_ProcessData/_again.jpg" + stamp + ".any", "stale too");
    EXPECT_EQ(SaveOneFile(Item(src, out, "again.jpg"), &written), TSaveResult::SavedWithoutSideFiles);
    EXPECT_EQ(ovtest::readFile(out + "_ProcessData/_again.jpg" + stamp + ".any"), "stale too");
    EXPECT_TRUE(QDir(out + "_ProcessData").entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(Saving, ExifAndFileDateReadByAnIndependentReader) {
    const QString dir = Fresh("exif");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "DSC_1.jpg");
    const QByteArray before = Hash(src);
    TSavePlanItem item = Item(src, dir + "/out", "new.jpg", true);
    // 07:08:09: odd seconds are kept in the file date too.
    QString written;
    ASSERT_EQ(SaveOneFile(item, &written), TSaveResult::Saved);
    int code = 0;
    const QByteArray out =
        ovtest::runTool("exiftool", {"-s3", "-DateTimeOriginal", "-ModifyDate", written}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "2014:05:06 07:08:09\n2014:05:06 07:08:09\n");
    EXPECT_EQ(QFileInfo(written).lastModified(), QDateTime(QDate(2014, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(Hash(src), before);
    EXPECT_EQ(Names(dir + "/out"), QStringList{"new.jpg"});
}

// A new time in the hour that summer time skips is still a camera time: it is written, and names the copy,
// as it stands.
TEST(Saving, ExifDateInTheHourSummerTimeSkips) {
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QString dir = Fresh("summer");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "DSC_1.jpg");
    TSavePlanItem item = Item(src, dir + "/out", "new.jpg", true);
    item.NewTime =
        double(QDate(1899, 12, 30).daysTo(QDate(2026, 3, 29))) + (2 * 3600 + 30 * 60 + 9) / 86400.0;
    item.FileTime = When;
    QString written;
    const TSaveResult result = SaveOneFile(item, &written);
    const QString name = ExpandSavePattern("[date]_[time]", src, 1, item.NewTime, {});
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
    ASSERT_EQ(result, TSaveResult::Saved);
    int code = 0;
    const QByteArray out =
        ovtest::runTool("exiftool", {"-s3", "-DateTimeOriginal", "-ModifyDate", written}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "2026:03:29 02:30:09\n2026:03:29 02:30:09\n");
    EXPECT_EQ(name, "2026.03.29_02.30.09.jpg");
}

// A copy's file date where summer time starts or ends: a wall time the clock skips is still dated (as the
// clock set forward shows it); one it shows twice takes the pass nearer the source's own date, so a file
// saved with its own date, or moved a little, does not come out an hour off.
TEST(Saving, FileDatesWhereSummerTimeStartsOrEnds) {
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    const QString dir = Fresh("summer-file-dates");
    const auto utc = [](int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(2021, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    const struct {
        QDateTime source;
        QDate day;
        QTime wall;
        QDateTime expected;
    } cases[] = {
        // Its own date, in either pass.
        {utc(10, 31, 1, 30, 0), QDate(2021, 10, 31), QTime(2, 30, 0), utc(10, 31, 1, 30, 0)},
        {utc(10, 31, 0, 30, 0), QDate(2021, 10, 31), QTime(2, 30, 0), utc(10, 31, 0, 30, 0)},
        // Ten minutes on, in either pass.
        {utc(10, 31, 1, 25, 0), QDate(2021, 10, 31), QTime(2, 35, 0), utc(10, 31, 1, 35, 0)},
        {utc(10, 31, 0, 25, 0), QDate(2021, 10, 31), QTime(2, 35, 0), utc(10, 31, 0, 35, 0)},
        // Hours back from later that day, hours on from the day before.
        {utc(10, 31, 9, 0, 0), QDate(2021, 10, 31), QTime(2, 30, 0), utc(10, 31, 1, 30, 0)},
        {utc(10, 30, 20, 0, 0), QDate(2021, 10, 31), QTime(2, 30, 0), utc(10, 31, 0, 30, 0)},
        // An ordinary night, and the hour the clock skips.
        {utc(10, 30, 8, 0, 0), QDate(2021, 10, 30), QTime(2, 30, 0), utc(10, 30, 0, 30, 0)},
        {utc(3, 28, 9, 0, 0), QDate(2021, 3, 28), QTime(2, 30, 9), utc(3, 28, 1, 30, 9)},
    };
    for (const auto& c : cases) {
        const QString what = c.source.toString(Qt::ISODate);
        const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "DSC_1.jpg");
        {
            QFile f(src);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(c.source, QFileDevice::FileModificationTime));
        }
        TSavePlanItem item = Item(src, dir + "/out", "new.jpg");
        item.FileTime = WallTimeToDays(c.day, c.wall);
        QString written;
        ASSERT_EQ(SaveOneFile(item, &written), TSaveResult::Saved) << what.toStdString();
        EXPECT_EQ(QFileInfo(written).lastModified().toUTC().toString(Qt::ISODate),
                  c.expected.toString(Qt::ISODate))
            << what.toStdString();
        QFile::remove(written);
    }
}

TEST(Saving, FailuresAreCountedAndLeaveNoTemporaryFile) {
    const QString dir = Fresh("fail");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    const QString gif = ovtest::copyInto(ovtest::testFixture("formats/GIF.gif"), dir, "g.gif");
    // A transport-stream clip: no format the metadata library knows.
    const QString video = dir + "/v.mts";
    ASSERT_TRUE(ovtest::writeFile(video, QByteArray(188 * 20, '\x47')));
    // A camera file with a broken segment (length 1) before its EXIF: neither the in-place patch nor the
    // metadata library can read its dates.
    const QString unreadable = dir + "/unreadable.jpg";
    const QByteArray canon = ovtest::readFile(src);
    ASSERT_TRUE(
        ovtest::writeFile(unreadable, canon.left(2) + QByteArray("\xFF\xE5\x00\x01", 4) + canon.mid(2)));
    ovtest::writeFile(dir + "/blocked", "a file where a folder should be");
    // EPS: a kind that may hold dates the program cannot write.
    const QString eps = dir + "/e.eps";
    ASSERT_TRUE(ovtest::writeFile(eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\n%%EndComments\n"
                                       "showpage\n%%EOF\n"));
    // Folders the user may not write to: a destination, and a camera folder where a sub-folder is wanted.
    QDir().mkpath(dir + "/readonly");
    QDir().mkpath(dir + "/card");
    ::chmod(QFile::encodeName(dir + "/readonly").constData(), 0555);
    ::chmod(QFile::encodeName(dir + "/card").constData(), 0555);
    const std::vector<TSavePlanItem> plan{
        Item(src, dir + "/blocked/sub", "x.jpg"),       // destination cannot be made
        Item(dir + "/gone.jpg", dir + "/out", "y.jpg"), // source vanished
        Item(gif, dir + "/out", "g.gif", true),         // no EXIF in a GIF: name and file date only
        Item(unreadable, dir + "/out", "u.jpg", true),  // EXIF kind, metadata unreadable
        Item(eps, dir + "/out", "e.eps", true),         // dates not written: name and file date only
        Item(video, dir + "/out", "v.mts", true),       // a kind without metadata: dates and name only
        Item(src, dir + "/readonly", "r.jpg"),          // no rights in the destination
        Item(src, dir + "/card/Ostrevan", "c.jpg"),     // no rights to make the sub-folder
        Item(src, "", "n.jpg"),                         // no destination at all
        Item(src, dir + "/out", "ok.jpg", true)};
    QDir().mkpath(dir + "/out");
    ovtest::ScopedUserRights::openForOthers({dir + "/out", dir + "/readonly", dir + "/card"});
    ::chmod(QFile::encodeName(dir + "/out").constData(), 0777); // the one folder the user may write in
    TSaveSummary s;
    {
        ovtest::ScopedUserRights user;
        std::atomic<bool> cancel{false};
        s = RunSavePlan(plan, cancel);
    }
    EXPECT_EQ(s.Saved, 4);
    EXPECT_EQ(s.NotSaved, 6);
    EXPECT_EQ(Names(dir + "/out"), (QStringList{"e.eps", "g.gif", "ok.jpg", "v.mts"}));
    EXPECT_EQ(Hash(dir + "/out/v.mts"), Hash(video));
    EXPECT_EQ(Hash(dir + "/out/g.gif"), Hash(gif));
    EXPECT_EQ(s.WithoutExif, 2);
    EXPECT_EQ(s.WithoutExifKinds, (QStringList{"GIF", "MTS"}));
    EXPECT_EQ(s.KindNotWritten, 1);
    EXPECT_EQ(s.KindNotWrittenKinds, QStringList{"EPS"});
    EXPECT_TRUE(QDir(dir).entryList({"img*.tmp"}, QDir::Files).isEmpty());
    EXPECT_TRUE(Names(dir + "/readonly").isEmpty());
    // Each file not saved, in the order of the plan, with its reason.
    const struct {
        QString Source;
        TSaveFailure Why;
        int Error;
    } expected[] = {{src, TSaveFailure::FolderNotMade, ENOTDIR},
                    {dir + "/gone.jpg", TSaveFailure::SourceUnreadable, ENOENT},
                    {unreadable, TSaveFailure::MetadataUnreadable, 0},
                    {src, TSaveFailure::NotWritten, EACCES},
                    {src, TSaveFailure::FolderNotMade, EACCES},
                    {src, TSaveFailure::NoDestination, 0}};
    ASSERT_EQ(s.Failures.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.Failures[i].Source, expected[i].Source);
        EXPECT_EQ(int(s.Failures[i].Why), int(expected[i].Why));
        EXPECT_EQ(s.Failures[i].Error, expected[i].Error);
    }
}

TEST(Saving, ADestinationReachedThroughALinkedFolderIsUsed) {
    // A pictures folder that is a link to another disk, as the destination and as the parent of one to make.
    const QString dir = Fresh("linked");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    QDir().mkpath(dir + "/disk/photos");
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/disk/photos").constData(),
                        QFile::encodeName(dir + "/photos").constData()),
              0);
    std::atomic<bool> cancel{false};
    const TSaveSummary s =
        RunSavePlan({Item(src, dir + "/photos", "x.jpg"), Item(src, dir + "/photos/2014", "y.jpg")}, cancel);
    EXPECT_EQ(s.Saved, 2);
    EXPECT_TRUE(s.Failures.empty());
    EXPECT_EQ(Names(dir + "/disk/photos"), QStringList{"x.jpg"});
    EXPECT_EQ(Names(dir + "/disk/photos/2014"), QStringList{"y.jpg"});
    // A link that leads nowhere or to a file is still no folder.
    ASSERT_EQ(::symlink(QFile::encodeName(dir + "/nowhere").constData(),
                        QFile::encodeName(dir + "/dangling").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(src).constData(), QFile::encodeName(dir + "/tofile").constData()),
              0);
    const TSaveSummary bad =
        RunSavePlan({Item(src, dir + "/dangling/sub", "d.jpg"), Item(src, dir + "/tofile", "f.jpg")}, cancel);
    EXPECT_EQ(bad.Saved, 0);
    ASSERT_EQ(bad.Failures.size(), 2u);
    for (const TNotSaved& f : bad.Failures)
        EXPECT_EQ(int(f.Why), int(TSaveFailure::FolderNotMade));
    EXPECT_FALSE(QFileInfo::exists(dir + "/nowhere"));
}

TEST(Saving, CancelStopsBeforeTheNextFile) {
    const QString dir = Fresh("cancel");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    std::vector<TSavePlanItem> plan;
    for (int i = 0; i < 10; ++i)
        plan.push_back(Item(src, dir + "/out", QString("n%1.jpg").arg(i)));
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel, [&](int done, int) {
        if (done == 3) cancel = true;
    });
    EXPECT_EQ(s.Saved, 3);
    EXPECT_EQ(s.NotSaved, 7);
    EXPECT_EQ(Names(dir + "/out").size(), 3);
    ASSERT_EQ(s.Failures.size(), 7u);
    for (const TNotSaved& f : s.Failures)
        EXPECT_EQ(int(f.Why), int(TSaveFailure::Cancelled));
}

TEST(Saving, ExifDatesOfEveryCameraFileAndOfAwkwardLayoutsReadBackByAnIndependentReader) {
    const QString dir = Fresh("exifall");
    QStringList sources;
    for (const QString& name : QDir(ovtest::testFixture("cameras")).entryList({"*.jpg"}, QDir::Files))
        sources << ovtest::copyInto(ovtest::testFixture("cameras/" + name), dir);
    // Layouts the in-place patch leaves to the metadata library: a missing ModifyDate, a longer
    // DateTimeOriginal, and an EXIF segment that stands behind 320 KB of other segments.
    const QString noModify =
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "nomodify.jpg");
    ASSERT_EQ(ovtest::runToolExitCode("exiftool", {"-q", "-overwrite_original", "-ModifyDate=", noModify}),
              0);
    const QString longDate =
        ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "longdate.jpg");
    ASSERT_EQ(ovtest::runToolExitCode(
                  "exiv2", {"-M", "set Exif.Photo.DateTimeOriginal Ascii 2008:03:15 09:52:01.25", longDate}),
              0);
    const QString farExif = dir + "/farexif.jpg";
    {
        const QByteArray canon = ovtest::readFile(ovtest::testFixture("cameras/Canon_40D.jpg"));
        QByteArray bytes = canon.left(2);
        for (int i = 0; i < 5; ++i)
            bytes += QByteArray("\xFF\xEF\xFF\xFF", 4) + QByteArray(65533, char('a' + i));
        ASSERT_TRUE(ovtest::writeFile(farExif, bytes + canon.mid(2)));
    }
    const QStringList awkward{noModify, longDate, farExif};
    sources << awkward;

    QMap<QString, QByteArray> before;
    std::vector<TSavePlanItem> plan;
    const qint64 shift = -(3600 + 7 * 60 + 21); // the camera ran 1 h 7 min 21 s ahead
    for (const QString& s : sources) {
        before[s] = ovtest::readFile(s);
        plan.push_back(Item(s, dir + "/out", QFileInfo(s).fileName(), true));
        plan.back().ShiftSeconds = shift;
        if (awkward.contains(s)) {
            TExifDateSpots spots;
            const QByteArray head = before[s].left(int(ExifPatchHeadSize));
            EXPECT_FALSE(FindJpegExifDateSpots(head.constData(), head.size(), spots)) << qPrintable(s);
        }
    }
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved, int(sources.size()));
    EXPECT_EQ(s.NotSaved, 0);

    // The copies' and the sources' capture dates, as an independent reader sees them: the new time in
    // DateTimeOriginal and ModifyDate, every other capture date the source has moved by the shift.
    const auto table = [](const QStringList& files) {
        QMap<QString, QStringList> rows;
        QStringList args{"-T",
                         "-FileName",
                         "-EXIF:DateTimeOriginal",
                         "-EXIF:ModifyDate",
                         "-EXIF:CreateDate",
                         "-XMP-xmp:CreateDate",
                         "-XMP-exif:DateTimeOriginal",
                         "-XMP-photoshop:DateCreated",
                         "-ImageSize"};
        const QByteArray out = ovtest::runTool("exiftool", args + files);
        for (const QString& row : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
            const QStringList cells = row.split('\t');
            if (cells.size() == 8) rows[cells[0]] = cells.mid(1);
        }
        return rows;
    };
    // "yyyy:MM:dd HH:mm:ss" and whatever follows it (a fraction, a zone) moved by the shift.
    const auto moved = [shift](const QString& date) {
        if (date == "-") return date;
        const QDateTime t = QDateTime::fromString(date.left(19), "yyyy:MM:dd HH:mm:ss");
        if (!t.isValid()) return date.left(10) == date ? date : QString("not a date: ") + date;
        QDateTime u = t;
        u.setTimeSpec(Qt::UTC);
        return u.addSecs(shift).toString("yyyy:MM:dd HH:mm:ss") + date.mid(19);
    };
    const auto copies = table({dir + "/out"});
    const auto originals = table(sources);
    ASSERT_EQ(copies.size(), sources.size());
    int digitized = 0, xmp = 0;
    for (auto it = copies.begin(); it != copies.end(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        const QStringList& copy = it.value();
        const QStringList source = originals.value(it.key());
        ASSERT_EQ(source.size(), 7);
        // The new time in the dates' own form (a fraction stays); a ModifyDate the file lacks stays absent.
        EXPECT_EQ(copy[0], "2014:05:06 07:08:09" + (source[0] == "-" ? QString() : source[0].mid(19)));
        // (Where the file holds no capture date at all, both are added.)
        EXPECT_EQ(copy[1],
                  source[1] == "-" && source[0] != "-" ? QString("-") : QString("2014:05:06 07:08:09"));
        for (int i = 2; i < 6; ++i)
            EXPECT_EQ(copy[i], moved(source[i])) << "column " << i;
        digitized += source[2] != "-";
        xmp += source[3] != "-" || source[4] != "-" || source[5] != "-";
        EXPECT_NE(copy[6], "-");
    }
    EXPECT_GE(digitized, 9);
    EXPECT_GE(xmp, 2);
    for (const QString& src : sources) {
        SCOPED_TRACE(qPrintable(src));
        EXPECT_EQ(ovtest::readFile(src), before[src]);
        // Where the dates were patched, the copy differs from its source in those 40 bytes only.
        const QByteArray& original = before[src];
        TExifDateSpots spots;
        if (!FindJpegExifDateSpots(original.constData(), original.size(), spots)) continue;
        QByteArray expected = original;
        ASSERT_TRUE(PatchExifDates(expected, spots, "2014:05:06 07:08:09", shift));
        EXPECT_TRUE(ovtest::readFile(dir + "/out/" + QFileInfo(src).fileName()) == expected);
    }
    EXPECT_TRUE(QDir(dir + "/out").entryList({"img*.tmp"}, QDir::Files).isEmpty());
}

TEST(Saving, LongRunsAreFlushedInBatchesAndCancelKeepsWhatWasCounted) {
    const QString dir = Fresh("batches");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    const QByteArray bytes = ovtest::readFile(src);
    std::vector<TSavePlanItem> plan;
    for (int i = 0; i < 70; ++i)
        plan.push_back(Item(src, dir + "/out", QString("n%1.jpg").arg(i)));
    std::atomic<bool> cancel{false};
    QList<int> seen;
    TSaveSummary s = RunSavePlan(plan, cancel, [&](int done, int total) {
        seen << done;
        EXPECT_EQ(total, 70);
    });
    EXPECT_EQ(s.Saved, 70);
    EXPECT_EQ(seen.size(), 70);
    EXPECT_EQ(seen.last(), 70);
    EXPECT_EQ(Names(dir + "/out").size(), 70);

    // A Cancel in the second batch: the 40 files counted are finished, no other copy is left.
    QDir(dir + "/out").removeRecursively();
    s = RunSavePlan(plan, cancel, [&](int done, int) {
        if (done == 40) cancel = true;
    });
    EXPECT_EQ(s.Saved, 40);
    EXPECT_EQ(s.NotSaved, 30);
    const QStringList names = Names(dir + "/out");
    ASSERT_EQ(names.size(), 40);
    for (const QString& n : names)
        EXPECT_TRUE(ovtest::readFile(dir + "/out/" + n) == bytes) << qPrintable(n);
    EXPECT_EQ(s.Written.size(), 40);
    EXPECT_EQ(s.Written.last(), dir + "/out/n39.jpg");
}

// The patched head plus the kernel's copy of the rest gives exactly the patched source, within one file
// system and across two (where copy_file_range refuses and the buffer copy takes over).
TEST(Saving, BigPatchedCopyIsExactWithinAndAcrossFileSystems) {
    const QByteArray canon = ovtest::readFile(ovtest::testFixture("cameras/Canon_40D.jpg"));
    QByteArray big = canon;
    for (int i = 0; big.size() < 3 * 1024 * 1024 + 12345; ++i)
        big += char(i * 7 + (i >> 9));
    TExifDateSpots spots;
    ASSERT_TRUE(FindJpegExifDateSpots(big.constData(), ExifPatchHeadSize, spots));
    QByteArray expected = big;
    ASSERT_TRUE(PatchExifDates(expected, spots, "2014:05:06 07:08:09"));
    const QString out = Fresh("big") + "/out";
    QStringList sources{ovtest::sandboxRoot() + "/save/big/src.jpg"};
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        sources << QStringLiteral("/dev/shm/ov-savetest-%1.jpg").arg(QCoreApplication::applicationPid());
    for (const QString& src : sources) {
        SCOPED_TRACE(qPrintable(src));
        ASSERT_TRUE(ovtest::writeFile(src, big));
        QString written;
        const TSaveResult r = SaveOneFile(Item(src, out, "big.jpg", true), &written);
        const bool same = ovtest::readFile(written) == expected, untouched = ovtest::readFile(src) == big;
        QFile::remove(src);
        ASSERT_EQ(r, TSaveResult::Saved);
        EXPECT_TRUE(same);
        EXPECT_TRUE(untouched);
    }
}

TEST(Saving, ABatchIsFlushedWholeThenNamedThenItsFoldersAreFlushed) {
    const QString dir = Fresh("order");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    std::vector<TSavePlanItem> plan;
    for (int i = 0; i < 3; ++i)
        plan.push_back(Item(src, dir + "/out/sub", QString("n%1.jpg").arg(i)));
    QStringList steps;
    bool folderFails = false;
    THook hook([&](TSaveStep step, const QString& path) {
        const char* names[] = {"written", "flushed", "placing", "folder", "verifying"};
        steps << QString("%1 %2").arg(names[int(step)], step == TSaveStep::FolderFlushed ? path : "copy");
        return !(folderFails && step == TSaveStep::FolderFlushed);
    });
    std::atomic<bool> cancel{false};
    TSaveSummary s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved, 3);
    EXPECT_EQ(s.NotFlushed, 0);
    // The two folders made are flushed into their parents, the copies are flushed before any is named,
    // and the folder's new names go to disk once.
    EXPECT_EQ(steps,
              (QStringList{"folder " + dir + "/out", "folder " + dir, "written copy", "written copy",
                           "written copy", "flushed copy", "flushed copy", "flushed copy", "placing copy",
                           "placing copy", "placing copy", "folder " + dir + "/out/sub/"}));

    // A folder that cannot be flushed: the copies stand, and the summary says they are not sure.
    folderFails = true;
    s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved, 3);
    EXPECT_EQ(s.NotFlushed, 3);
    EXPECT_EQ(Names(dir + "/out/sub").size(), 6);
    EXPECT_EQ(SaveOneFile(plan[0]), TSaveResult::SavedNotFlushed);
}

TEST(Saving, ATemporaryNameThatComesToLeadElsewhereIsNeitherDatedNorMovedNorRemoved) {
    const struct {
        const char* what;
        TSaveStep step;
        bool link;      // a link to the victim instead of a file of someone else's
        bool stepFails; // the step then fails, so the copy is discarded
    } cases[] = {{"link before the file date", TSaveStep::Written, true, false},
                 {"other file before the move", TSaveStep::Placing, false, false},
                 {"other file, then a failed flush", TSaveStep::Flushed, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = Fresh("swap");
        const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
        const QString victim = dir + "/victim.jpg";
        ASSERT_TRUE(ovtest::writeFile(victim, "the user's"));
        const QDateTime victimTime(QDate(2001, 2, 3), QTime(4, 5, 6));
        ASSERT_EQ(SetFileDateTime(victim, QDateTimeToDays(victimTime)), 0);
        QString temp;
        THook hook([&](TSaveStep step, const QString& path) {
            if (step != c.step) return true;
            temp = path;
            QFile::remove(path);
            if (c.link)
                EXPECT_EQ(
                    ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
            else
                EXPECT_TRUE(ovtest::writeFile(path, "someone else's"));
            return !c.stepFails;
        });
        EXPECT_EQ(SaveOneFile(Item(src, dir + "/out", "b.jpg")), TSaveResult::Failed);
        ASSERT_FALSE(temp.isEmpty());
        EXPECT_EQ(ovtest::readFile(victim), "the user's");
        EXPECT_EQ(QFileInfo(victim).lastModified(), victimTime);
        EXPECT_EQ(QFileInfo(temp).isSymLink(), c.link);
        EXPECT_EQ(ovtest::readFile(temp), c.link ? "the user's" : "someone else's");
        EXPECT_FALSE(QFileInfo::exists(dir + "/out/b.jpg"));
    }
}

TEST(Saving, AnExceptionDuringTheRunCountsTheRestAsNotSavedAndLeavesNoTemporaryFile) {
    const struct {
        const char* what;
        TSaveStep step;  // a throw at this step of the second copy
        bool inProgress; // else a throw from the progress report after the second copy
        int saved, notFlushed;
    } cases[] = {{"writing a copy", TSaveStep::Written, false, 3, 0},
                 {"flushing a copy", TSaveStep::Flushed, false, 0, 0},
                 {"moving a copy", TSaveStep::Placing, false, 1, 1},
                 {"flushing the folder", TSaveStep::FolderFlushed, false, 4, 4},
                 {"reporting progress", TSaveStep::Written, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = Fresh("throw");
        const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
        QDir().mkpath(dir + "/out");
        std::vector<TSavePlanItem> plan;
        for (int i = 0; i < 4; ++i)
            plan.push_back(Item(src, dir + "/out", QString("n%1.jpg").arg(i)));
        int seen = 0;
        THook hook([&](TSaveStep step, const QString&) {
            if (!c.inProgress && step == c.step && ++seen == (step == TSaveStep::FolderFlushed ? 1 : 2))
                throw std::runtime_error("test");
            return true;
        });
        std::atomic<bool> cancel{false};
        TSaveSummary s;
        EXPECT_NO_THROW(s = RunSavePlan(plan, cancel, [&](int done, int) {
                            if (c.inProgress && done == 2) throw std::runtime_error("test");
                        }));
        EXPECT_EQ(s.Saved, c.saved);
        EXPECT_EQ(s.NotSaved, 4 - c.saved);
        EXPECT_EQ(s.Failures.size(), std::size_t(4 - c.saved));
        EXPECT_EQ(s.NotFlushed, c.notFlushed);
        EXPECT_EQ(Names(dir + "/out").size(), c.saved);
        EXPECT_TRUE(QDir(dir + "/out").entryList({"img*.tmp"}, QDir::Files).isEmpty());
    }
}

TEST(Saving, AFileThatFailedBeforeTheRunStoppedIsNamedOnceWithItsOwnReason) {
    const QString dir = Fresh("failthenthrow");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    QDir().mkpath(dir + "/out");
    std::vector<TSavePlanItem> plan;
    for (int i = 0; i < 3; ++i)
        plan.push_back(Item(src, dir + "/out", QString("n%1.jpg").arg(i)));
    // The first copy of the batch cannot be named; moving the second throws.
    int placing = 0;
    THook hook([&](TSaveStep step, const QString&) {
        if (step != TSaveStep::Placing) return true;
        if (++placing == 2) throw std::runtime_error("test");
        return false;
    });
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved, 0);
    EXPECT_EQ(s.NotSaved, 3);
    ASSERT_EQ(s.Failures.size(), 3u);
    const TSaveFailure why[] = {TSaveFailure::NotPlaced, TSaveFailure::Stopped, TSaveFailure::Stopped};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.Failures[size_t(i)].Source, src);
        EXPECT_EQ(int(s.Failures[size_t(i)].Why), int(why[i]));
    }
    EXPECT_TRUE(Names(dir + "/out").isEmpty());
}

// Files with damaged EXIF structures: each copy either holds the new dates as an independent reader sees
// them, or is not saved, with a reason, and leaves nothing behind.
TEST(Saving, DamagedExifIsSavedWithTheNewDatesOrNotAtAll) {
    const QString dir = Fresh("unverified");
    std::vector<TSavePlanItem> plan;
    const QStringList names =
        QDir(ovtest::testFixture("hostile/save-unverified")).entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 10);
    QMap<QString, QByteArray> before;
    for (const QString& name : names) {
        const QString src = ovtest::copyInto(ovtest::testFixture("hostile/save-unverified/" + name), dir);
        before[src] = ovtest::readFile(src);
        plan.push_back(Item(src, dir + "/out", name, true));
    }
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved + int(s.Failures.size()), int(names.size()));
    QMap<QString, TSaveFailure> failed;
    for (const TNotSaved& f : s.Failures)
        failed[QFileInfo(f.Source).fileName()] = f.Why;
    // Every DateTimeOriginal and ModifyDate the reader finds in each copy, repeated ones too.
    const QByteArray out =
        ovtest::runTool("exiftool", {"-a", "-s", "-EXIF:DateTimeOriginal", "-EXIF:ModifyDate", dir + "/out"});
    QMap<QString, QMap<QString, QStringList>> copies; // name: tag: values
    QString current;
    for (const QString& line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("======== ")) {
            current = QFileInfo(line.mid(9).trimmed()).fileName();
            copies[current];
        } else if (line.contains(" : ") && !current.isEmpty()) {
            copies[current][line.section(" : ", 0, 0).trimmed()] << line.section(" : ", 1).trimmed();
        }
    }
    for (const QString& name : names) {
        SCOPED_TRACE(qPrintable(name));
        if (failed.contains(name)) {
            EXPECT_FALSE(copies.contains(name));
            const TSaveFailure why = failed[name];
            EXPECT_TRUE(why == TSaveFailure::MetadataUnreadable || why == TSaveFailure::DatesNotVerified ||
                        why == TSaveFailure::CopyUnreadable || why == TSaveFailure::DatesNotWritable ||
                        why == TSaveFailure::NoPlaceForDates || why == TSaveFailure::NoRoomForDates)
                << int(why);
            // The way its line gives holds: a copy without new EXIF dates is saved, the source's bytes.
            EXPECT_TRUE(RefusesNewExifDates(why)) << int(why);
            QString plain;
            EXPECT_EQ(SaveOneFile(Item(dir + "/" + name, dir + "/plain", name, false), &plain),
                      TSaveResult::Saved);
            EXPECT_EQ(ovtest::readFile(plain), before.value(dir + "/" + name));
            continue;
        }
        ASSERT_TRUE(copies.contains(name)) << "neither saved nor counted";
        for (const char* tag : {"DateTimeOriginal", "ModifyDate"}) {
            const QStringList values = copies[name].value(tag);
            EXPECT_FALSE(values.isEmpty()) << tag;
            for (const QString& v : values)
                EXPECT_EQ(v, "2014:05:06 07:08:09") << tag;
        }
    }
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(ovtest::readFile(it.key()), it.value());
    EXPECT_TRUE(QDir(dir + "/out").entryList({"img*.tmp"}, QDir::Files).isEmpty());
    // Both kinds happen: the copies of the files with a date entered twice hold the new date once.
    EXPECT_GE(s.Saved, 2);
    EXPECT_GE(s.Failures.size(), 1u);
}

// A file that cannot take new EXIF dates is named with why and with the way to a copy anyway, and that way
// holds: without new EXIF dates its copy is saved, byte for byte the source. A readable TIFF of several
// pages is no such file: its copy takes the dates and keeps every page.
TEST(Saving, ARefusalOfNewExifDatesSaysWhyAndHowACopyWithoutThemIsSaved) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    const QString dir = Fresh("refusal-way");
    // A RAW head of 368 bytes: no picture, no date.
    const QString raw = ovtest::copyInto(ovtest::testFixture("broken/Panasonic-first-368-bytes.rw2"), dir);
    TNotSaved failure;
    ASSERT_EQ(SaveOneFile(Item(raw, dir + "/exif", "raw.rw2", true), nullptr, &failure), TSaveResult::Failed);
    EXPECT_EQ(NotSavedText(failure).toStdString(),
              (raw + ": " + GetLanguageText("ALS_SAVE_WHY_METADATA_UNREADABLE") +
               "; a copy without new EXIF dates can be saved: untick \"" +
               GetLanguageText("ALS_CHANGE_FILE_EXIF") + "\"")
                  .toStdString());
    QString plain;
    ASSERT_EQ(SaveOneFile(Item(raw, dir + "/plain", "raw.rw2", false), &plain), TSaveResult::Saved);
    EXPECT_EQ(ovtest::readFile(plain), ovtest::readFile(raw));

    const QString pages = ovtest::copyInto(ovtest::testFixture("formats/four-pages.tif"), dir);
    QString copy;
    ASSERT_EQ(SaveOneFile(Item(pages, dir + "/exif", "pages.tif", true), &copy, &failure), TSaveResult::Saved)
        << qPrintable(NotSavedText(failure));
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-PageCount", "-DateTimeOriginal", copy}),
              "4\n2014:05:06 07:08:09\n");
}

namespace {
// The chunk types of a PNG in order (an independent reading: length, type, data, CRC).
QStringList PngChunks(const QByteArray& png) {
    QStringList types;
    for (qint64 at = 8; at + 12 <= png.size();) {
        const quint32 length = quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16 |
                               quint32(quint8(png[at + 2])) << 8 | quint8(png[at + 3]);
        QString type = QString::fromLatin1(png.mid(int(at) + 4, 4));
        const QByteArray data = png.mid(int(at) + 8, int(std::min<qint64>(length, 64)));
        if (type == "eXIf" ||
            ((type == "zTXt" || type == "tEXt" || type == "iTXt") && data.startsWith("Raw profile type exif")))
            type = "exif";
        types << type;
        at += 12 + qint64(length);
    }
    return types;
}
} // namespace

// A PNG copy carries its new dates in EXIF that stands before the image data, where readers look for it.
TEST(Saving, PngCopiesCarryTheirExifBeforeTheImageData) {
    const QString dir = Fresh("png");
    const QString qtPng = dir + "/made.png";
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(qtPng, "PNG"));
    }
    const QString sample = ovtest::copyInto(ovtest::testFixture("formats/PNG.png"), dir, "sample.png");
    for (const QString& src : {qtPng, sample}) {
        SCOPED_TRACE(qPrintable(src));
        QString written;
        ASSERT_EQ(SaveOneFile(Item(src, dir + "/out", QFileInfo(src).fileName(), true), &written),
                  TSaveResult::Saved);
        const QStringList chunks = PngChunks(ovtest::readFile(written));
        ASSERT_TRUE(chunks.contains("exif")) << qPrintable(chunks.join(' '));
        EXPECT_LT(chunks.indexOf("exif"), chunks.indexOf("IDAT")) << qPrintable(chunks.join(' '));
        EXPECT_EQ(chunks.first(), "IHDR");
        EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-DateTimeOriginal", "-ModifyDate", written}),
                  "2014:05:06 07:08:09\n2014:05:06 07:08:09\n");
    }
    // A picture without text after its image data gives no warning at all.
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-Warning", dir + "/out/made.png"}), "");
}

namespace {
// Every capture date an independent reader finds in a file, repeated ones too: "group tag value" lines in
// the order it reads them.
QStringList CaptureDates(const QString& file) {
    const QByteArray out = ovtest::runTool(
        "exiftool", {"-a", "-G1", "-s", "-ModifyDate", "-DateTimeOriginal", "-CreateDate", file});
    QStringList rows;
    for (const QString& line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
        const QString group = line.section(']', 0, 0).mid(1).trimmed();
        const QString tag = line.section(']', 1).section(':', 0, 0).trimmed();
        rows << group + ' ' + tag + ' ' + line.section(" : ", 1).trimmed();
    }
    return rows;
}

// "yyyy:MM:dd HH:mm:ss" moved by whole seconds; what follows it (a fraction, a zone) stays.
QString Moved(const QString& date, qint64 seconds) {
    QDateTime t = QDateTime::fromString(date.left(19), "yyyy:MM:dd HH:mm:ss");
    t.setTimeSpec(Qt::UTC);
    return t.isValid() ? t.addSecs(seconds).toString("yyyy:MM:dd HH:mm:ss") + date.mid(19) : date;
}

// What the copy's dates must read: the new time in IFD0's image date and the EXIF original date of the
// first EXIF block and in the XMP modify dates (each with its zone), every other capture date (those of
// further blocks too, which the reader lists after the first's) moved by the shift.
QStringList ExpectedDates(const QStringList& source, qint64 shift) {
    QStringList rows;
    QSet<QString> firstSeen;
    for (const QString& row : source) {
        const QString place = row.section(' ', 0, 1);
        const QString value = row.section(' ', 2);
        const bool first =
            (place == "IFD0 ModifyDate" || place == "ExifIFD DateTimeOriginal") && !firstSeen.contains(place);
        firstSeen.insert(place);
        const bool takesNewTime = first || place == "XMP-xmp ModifyDate" || place == "XMP-tiff DateTime";
        rows << place + ' ' + (takesNewTime ? "2014:05:06 07:08:09" + value.mid(19) : Moved(value, shift));
    }
    return rows;
}
} // namespace

// A NEF holds DateTimeOriginal in IFD0 too, some RAWs keep dates in their sub-IFDs, and a JPEG can hold them
// in IFD0 and in its thumbnail's directory: every one moves, and the copy as another program reads it holds
// no old date.
TEST(Saving, EveryStoredCaptureDateMovesInRawsAndJpegsAlike) {
    const QString dir = Fresh("alldates");
    const QString nef = ovtest::copyInto(ovtest::testFixture("formats/Nikon.nef"), dir);
    const QString subIfd = ovtest::copyInto(ovtest::testFixture("formats/Nikon.nef"), dir, "subifd.nef");
    ASSERT_EQ(ovtest::runToolExitCode(
                  "exiv2", {"-M", "set Exif.SubImage1.DateTime Ascii 2004:06:09 16:02:35", subIfd}),
              0);
    const QString jpeg = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "ifd0.jpg");
    ASSERT_EQ(ovtest::runToolExitCode("exiv2",
                                      {"-M", "set Exif.Image.DateTimeOriginal Ascii 2008:05:30 15:56:01",
                                       "-M", "set Exif.Thumbnail.DateTime Ascii 2008:05:30 15:56:01", jpeg}),
              0);
    const qint64 shift = 2 * 3600 + 3 * 60 + 4;
    for (const QString& src : {nef, subIfd, jpeg}) {
        SCOPED_TRACE(qPrintable(QFileInfo(src).fileName()));
        const QStringList before = CaptureDates(src);
        ASSERT_GE(before.size(), 4);
        const QByteArray bytes = ovtest::readFile(src);
        TSavePlanItem item = Item(src, dir + "/out", QFileInfo(src).fileName(), true);
        item.ShiftSeconds = shift;
        QString written;
        ASSERT_EQ(SaveOneFile(item, &written), TSaveResult::Saved);
        EXPECT_EQ(CaptureDates(written), ExpectedDates(before, shift));
        EXPECT_EQ(ovtest::readFile(src), bytes);
    }
    // The dates outside the two written ones were really there to be moved.
    EXPECT_TRUE(CaptureDates(nef).contains("IFD0 DateTimeOriginal 2004:06:09 16:02:35"));
    EXPECT_TRUE(CaptureDates(subIfd).contains("SubIFD ModifyDate 2004:06:09 16:02:35"));
    EXPECT_TRUE(CaptureDates(jpeg).contains("IFD1 ModifyDate 2008:05:30 15:56:01"));
}

// Other programs read every EXIF segment and XMP packet of a JPEG, the metadata library only the first.
// Dates in further segments move too; where they cannot (a second XMP packet), the copy is not saved.
TEST(Saving, DatesInEveryMetadataBlockMoveOrTheCopyIsNotSaved) {
    const QString dir = Fresh("blocks");
    const QString hostile = ovtest::testFixture("hostile/save-dates/");
    const QString many = ovtest::copyInto(hostile + "00586_Sony_HDR-HC3_j_dup_seg.jpg", dir, "many.jpg");
    const QString two = ovtest::copyInto(hostile + "00040_landscape_6_j_two_exif.jpg", dir, "two.jpg");
    // The same file with the time line's dates in its first segment too.
    const QString twoDated = ovtest::copyInto(two, dir, "twodated.jpg");
    ASSERT_EQ(ovtest::runToolExitCode(
                  "exiv2", {"-M", "set Exif.Image.DateTime Ascii 2003:12:14 12:01:44", "-M",
                            "set Exif.Photo.DateTimeOriginal Ascii 2003:12:14 12:01:44", twoDated}),
              0);
    const QString xmp = ovtest::copyInto(hostile + "00053_Nikon_D70_j_xmp_ext.jpg", dir, "xmp.jpg");
    const qint64 shift = -3600;
    const struct {
        QString File;
        bool Saved;
        TSaveFailure Why;
    } cases[] = {{many, true, TSaveFailure::NotWritten},
                 {twoDated, true, TSaveFailure::NotWritten},
                 {xmp, false, TSaveFailure::DatesInOtherBlocks}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(QFileInfo(c.File).fileName()));
        const QStringList before = CaptureDates(c.File);
        const QByteArray bytes = ovtest::readFile(c.File);
        TSavePlanItem item = Item(c.File, dir + "/out", QFileInfo(c.File).fileName(), true);
        item.ShiftSeconds = shift;
        QString written;
        TNotSaved failure;
        const TSaveResult r = SaveOneFile(item, &written, &failure);
        EXPECT_EQ(ovtest::readFile(c.File), bytes);
        if (!c.Saved) {
            EXPECT_EQ(r, TSaveResult::Failed);
            EXPECT_EQ(int(failure.Why), int(c.Why));
            EXPECT_FALSE(QFileInfo::exists(dir + "/out/" + QFileInfo(c.File).fileName()));
            continue;
        }
        ASSERT_EQ(r, TSaveResult::Saved);
        const QStringList after = CaptureDates(written);
        EXPECT_EQ(after, ExpectedDates(before, shift));
        // Only the first block's original date takes the new time; every further one's moved.
        EXPECT_EQ(after.filter("ExifIFD DateTimeOriginal 2014:05:06 07:08:09").size(), 1);
        EXPECT_EQ(after.filter("ExifIFD DateTimeOriginal").size(), c.File == many ? 51 : 2);
    }
    EXPECT_TRUE(QDir(dir + "/out").entryList({"img*.tmp"}, QDir::Files).isEmpty());
}

// A copy is read back date by date where each is stored (block, directory, tag): a date left with its old
// value is not hidden by the same tag elsewhere that holds that value rightly.
TEST(Saving, EachCaptureDateIsReadBackWhereItIsStored) {
    const QString dir = Fresh("places");
    const QByteArray camera = ovtest::readFile(ovtest::testFixture("cameras/Canon_40D.jpg"));
    const qsizetype at = camera.indexOf(QByteArray("Exif\0\0", 6)) - 4;
    ASSERT_GE(at, 2);
    ASSERT_EQ(camera.mid(at, 2), QByteArray("\xFF\xE1"));
    const int length = (uchar(camera[at + 2]) << 8 | uchar(camera[at + 3])) + 2;
    const QByteArray segment = camera.mid(at, length);
    // Two more EXIF segments: the third's digitised date moved by the shift is the second's as it is.
    QByteArray jpeg = camera.left(at + length) + segment + segment + camera.mid(at + length);
    const QByteArray second = "2010:01:02 03:04:05", third = "2010:01:02 02:04:05";
    const qint64 shift = 3600;
    const auto digitized = [](const QByteArray& bytes, int block) {
        std::vector<TExifDate> dates;
        EXPECT_TRUE(ListExifDates(bytes.constData(), bytes.size(), dates));
        for (const TExifDate& d : dates)
            if (d.Block == block && d.Tag == 0x9004) return d;
        return TExifDate();
    };
    for (const int block : {1, 2}) {
        const TExifDate d = digitized(jpeg, block);
        ASSERT_GE(d.At, 0);
        jpeg.replace(d.At, 19, block == 1 ? second : third);
    }
    const QString src = dir + "/three.jpg";
    ASSERT_TRUE(ovtest::writeFile(src, jpeg));
    TSavePlanItem item = Item(src, dir + "/out", "three.jpg", true);
    item.ShiftSeconds = shift;

    // The second segment's digitised date put back as it was, before the copy is read back.
    bool undo = true;
    THook hook([&](TSaveStep step, const QString& path) {
        if (step != TSaveStep::Verifying || !undo) return true;
        const TExifDate d = digitized(ovtest::readFile(path), 1);
        EXPECT_EQ(d.Text, "2010:01:02 04:04:05");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.seek(d.At) && f.write(second) == second.size());
        return true;
    });
    TNotSaved failure;
    EXPECT_EQ(SaveOneFile(item, nullptr, &failure), TSaveResult::Failed);
    EXPECT_EQ(int(failure.Why), int(TSaveFailure::DatesNotVerified));
    EXPECT_TRUE(Names(dir + "/out").isEmpty());

    undo = false;
    QString written;
    ASSERT_EQ(SaveOneFile(item, &written), TSaveResult::Saved);
    const QByteArray copy = ovtest::readFile(written);
    EXPECT_EQ(digitized(copy, 1).Text, "2010:01:02 04:04:05");
    EXPECT_EQ(digitized(copy, 2).Text, second);
}

namespace {
// Each picture block (strips, tiles, embedded JPEGs) as an independent reader locates it: its bytes by name.
QMap<QString, QByteArray> PictureBlocks(const QString& file) {
    const QByteArray bytes = ovtest::readFile(file);
    const QByteArray out =
        ovtest::runTool("exiftool", {"-a", "-G1", "-s", "-n", "-StripOffsets", "-StripByteCounts",
                                     "-TileOffsets", "-TileByteCounts", "-ThumbnailOffset",
                                     "-ThumbnailLength", "-JpgFromRawStart", "-JpgFromRawLength", file});
    QMap<QString, QList<qint64>> numbers;
    for (const QString& line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
        const QString group = line.section(']', 0, 0).mid(1).trimmed();
        const QString tag = line.section(']', 1).section(':', 0, 0).trimmed();
        for (const QString& n : line.section(" : ", 1).split(' ', Qt::SkipEmptyParts))
            numbers[group + ' ' + tag] << n.toLongLong();
    }
    QMap<QString, QByteArray> blocks;
    const char* pairs[][3] = {{"StripOffsets", "StripByteCounts", "strip"},
                              {"TileOffsets", "TileByteCounts", "tile"},
                              {"ThumbnailOffset", "ThumbnailLength", "thumbnail"},
                              {"JpgFromRawStart", "JpgFromRawLength", "jpeg"}};
    for (auto it = numbers.begin(); it != numbers.end(); ++it)
        for (const auto& p : pairs) {
            if (!it.key().endsWith(QString(" ") + p[0])) continue;
            const QString group = it.key().section(' ', 0, 0);
            const QList<qint64> lengths = numbers.value(group + ' ' + p[1]);
            for (qsizetype i = 0; i < it.value().size() && i < lengths.size(); ++i)
                blocks[QString("%1 %2 %3").arg(group, p[2]).arg(i)] = bytes.mid(it.value()[i], lengths[i]);
        }
    return blocks;
}
} // namespace

// Files whose tables the metadata library could not parse (a DNG with one changed byte became 96 bytes
// when it rewrote it): each is refused with its reason or saved with its dates written in place or added,
// its picture blocks as the source has them; sound RAW and TIFF files are saved the same way.
TEST(Saving, FilesWithDamagedTablesAreRefusedOrSavedWithTheirPictureAsItIs) {
    const QString dir = Fresh("picture");
    std::vector<TSavePlanItem> plan;
    QStringList damaged;
    for (const QString& name : QDir(ovtest::testFixture("hostile/save-picture")).entryList(QDir::Files)) {
        damaged << ovtest::copyInto(ovtest::testFixture("hostile/save-picture/" + name), dir);
        plan.push_back(Item(damaged.last(), dir + "/out", name, true));
    }
    ASSERT_EQ(damaged.size(), 5);
    // A JPEG whose first quantisation table claims 300 bytes more, past the start of its image data: the
    // library's copy ends its picture early.
    const QString jpeg = dir + "/dqt.jpg";
    {
        QByteArray bytes = ovtest::readFile(ovtest::testFixture("cameras/Nikon_D70.jpg"));
        int at = 2;
        while (at + 4 < bytes.size() && quint8(bytes[at + 1]) != 0xDB)
            at += 2 + (quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]));
        ASSERT_EQ(bytes.mid(at, 4), QByteArray("\xFF\xDB\x00\x43", 4));
        bytes[at + 2] = '\x01';
        bytes[at + 3] = char(0x43 + 300 - 256);
        ASSERT_TRUE(ovtest::writeFile(jpeg, bytes));
    }
    damaged << jpeg;
    plan.push_back(Item(jpeg, dir + "/out", "dqt.jpg", true));
    QStringList sound;
    for (const char* name : {"Nikon.nef", "CanonRaw.cr2", "DNG.dng", "ExifTool.tif"}) {
        sound << ovtest::copyInto(ovtest::testFixture(QString("formats/") + name), dir);
        plan.push_back(Item(sound.last(), dir + "/out", name, true));
    }
    QMap<QString, QByteArray> before;
    for (const TSavePlanItem& i : plan)
        before[i.Source] = ovtest::readFile(i.Source);
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    // A damaged file is either refused with its reason or saved with its dates written in place, which
    // leaves its picture as it is.
    QStringList failed;
    for (const TNotSaved& f : s.Failures) {
        SCOPED_TRACE(qPrintable(QFileInfo(f.Source).fileName()));
        failed << f.Source;
        EXPECT_TRUE(damaged.contains(f.Source));
        EXPECT_TRUE(f.Why == TSaveFailure::MetadataUnreadable || f.Why == TSaveFailure::DatesNotWritable ||
                    f.Why == TSaveFailure::NoPlaceForDates || f.Why == TSaveFailure::NoRoomForDates)
            << int(f.Why);
    }
    EXPECT_EQ(s.Saved + int(failed.size()), int(plan.size()));
    EXPECT_GE(failed.size(), 4);
    for (const QString& src : damaged) {
        if (failed.contains(src)) continue;
        SCOPED_TRACE(qPrintable(QFileInfo(src).fileName()));
        const QByteArray source = ovtest::readFile(src),
                         copy = ovtest::readFile(dir + "/out/" + QFileInfo(src).fileName());
        // One that held no capture date got the two added, and kept every other byte.
        if (copy.size() != source.size()) {
            EXPECT_EQ(ovtest::JudgeAddedBytes(source, copy), QStringList());
            continue;
        }
        int changed = 0;
        for (qsizetype i = 0; i < source.size(); ++i)
            changed += source[i] != copy[i];
        EXPECT_LE(changed, 3 * 19);
    }
    for (const QString& src : sound) {
        SCOPED_TRACE(qPrintable(QFileInfo(src).fileName()));
        const QString copy = dir + "/out/" + QFileInfo(src).fileName();
        const QMap<QString, QByteArray> blocks = PictureBlocks(src);
        EXPECT_FALSE(blocks.isEmpty());
        EXPECT_EQ(PictureBlocks(copy), blocks);
        // A file that holds a capture date (the TIFF's is in its IPTC) gets no EXIF one added.
        const bool held = !ovtest::runTool("exiftool", {"-s3", "-ExifIFD:DateTimeOriginal", src}).isEmpty();
        EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-ExifIFD:DateTimeOriginal", copy}),
                  held ? "2014:05:06 07:08:09\n" : "");
    }
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(ovtest::readFile(it.key()), it.value());
    QStringList names = Names(dir + "/out");
    EXPECT_EQ(names.size(), plan.size() - failed.size());
}

// A shift that would take a date out of the years 1 to 9999 is refused before anything is written, and a
// file date the file system does not keep is reported as not set.
// A block with more capture dates than any camera writes is not gone through date by date: such a file gets
// no new EXIF dates, and says why; without them it is copied as it is.
TEST(Saving, AFileWithMoreCaptureDatesInABlockThanAnyCameraWritesGetsNoNewDates) {
    const QString dir = Fresh("toomany");
    const QString src = dir + "/dates.tif";
    ASSERT_TRUE(ovtest::writeFile(src, mdtest::ManyEntriesTiff(2, 40, 65)));
    TNotSaved failure;
    EXPECT_EQ(SaveOneFile(Item(src, dir + "/out", "dates.tif", true), nullptr, &failure),
              TSaveResult::Failed);
    EXPECT_EQ(int(failure.Why), int(TSaveFailure::MetadataUnreadable));
    EXPECT_TRUE(Names(dir + "/out").isEmpty());
    QString written;
    ASSERT_EQ(SaveOneFile(Item(src, dir + "/out", "dates.tif"), &written), TSaveResult::Saved);
    EXPECT_EQ(ovtest::readFile(written), ovtest::readFile(src));
}

TEST(Saving, DatesOutsideTheYearsOneTo9999AreRefusedAndAFileDateNotKeptIsReported) {
    const QString dir = Fresh("range");
    const QString y9999 = ovtest::copyInto(ovtest::testFixture("hostile/save-dates/y9999.jpg"), dir);
    const QString digitized = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "late.jpg");
    ASSERT_EQ(ovtest::runToolExitCode(
                  "exiv2", {"-M", "set Exif.Photo.DateTimeDigitized Ascii 9999:12:31 23:59:30", digitized}),
              0);
    const QString early = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "early.jpg");
    ASSERT_EQ(ovtest::runToolExitCode(
                  "exiv2", {"-M", "set Exif.Photo.DateTimeDigitized Ascii 0001:01:01 00:10:00", early}),
              0);
    const double last = QDateTimeToDays(QDateTime(QDate(9999, 12, 31), QTime(23, 30)));
    const auto item = [&](const QString& src, double newTime, qint64 shift, bool exif) {
        TSavePlanItem i = Item(src, dir + "/out", QFileInfo(src).fileName(), exif);
        i.NewTime = i.FileTime = newTime;
        i.ShiftSeconds = shift;
        return i;
    };
    const struct {
        const char* What;
        TSavePlanItem Item;
    } cases[] = {
        {"past 9999 with EXIF", item(y9999, last + 1.0 / 24, 3600, true)},
        {"past 9999, name and file date only", item(y9999, last + 1.0 / 24, 3600, false)},
        {"before the year 1",
         item(early, QDateTimeToDays(QDateTime(QDate(1, 1, 1), QTime(0, 0))) - 1, -86400, false)},
        {"a digitised date past 9999", item(digitized, When, 60, true)},
        {"a digitised date before the year 1", item(early, When, -3600, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TNotSaved failure;
        EXPECT_EQ(SaveOneFile(c.Item, nullptr, &failure), TSaveResult::Failed);
        EXPECT_EQ(int(failure.Why), int(TSaveFailure::DateOutOfRange));
        EXPECT_TRUE(Names(dir + "/out").isEmpty());
    }
    // The same files within the years are saved, the last minute of 9999 included (with a file date this
    // file system can hold).
    TSavePlanItem lastMinute = item(y9999, last + 29.0 / 1440, 29 * 60, true);
    lastMinute.FileTime = When;
    EXPECT_EQ(SaveOneFile(lastMinute), TSaveResult::Saved);
    EXPECT_EQ(
        ovtest::runTool("exiftool", {"-s3", "-DateTimeOriginal", "-CreateDate", dir + "/out/y9999.jpg"}),
        "9999:12:31 23:59:00\n9999:12:31 23:59:00\n");
    EXPECT_EQ(SaveOneFile(item(digitized, When, 29, true)), TSaveResult::Saved);
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-CreateDate", dir + "/out/late.jpg"}),
              "9999:12:31 23:59:59\n");

    // A date the file system clamps (ext4 keeps nothing past 2446; here one that keeps nothing past 2099
    // stands in): the copy stands, without its file date.
    TSavePlanItem far = Item(digitized, dir + "/far", "far.jpg");
    far.FileTime = QDateTimeToDays(QDateTime(QDate(3000, 1, 2), QTime(3, 4, 5)));
    SetFileDateReadBackForTest([](qint64 kept) {
        return std::min<qint64>(kept,
                                QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 1);
    });
    QString written;
    const TSaveResult r = SaveOneFile(far, &written);
    SetFileDateReadBackForTest(nullptr);
    EXPECT_EQ(r, TSaveResult::SavedWithoutFileDate);
    EXPECT_TRUE(QFileInfo::exists(written));
}

// A file date before 1901-12-13 20:45:52 UTC is one a 32-bit time cannot hold, and ext4 clamps it there: the
// copy stands, and the summary names it with the reason.
TEST(Saving, ACopyWhoseFileDateTheFileSystemCannotHoldIsNamedWithTheReason) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    const QString dir = Fresh("file-date-range");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    TSavePlanItem old = Item(src, dir + "/out", "old.jpg");
    old.FileTime = QDateTimeToDays(QDateTime(QDate(1901, 6, 1), QTime(12, 0)));
    const std::vector<TSavePlanItem> plan{old, Item(src, dir + "/out", "new.jpg")};
    // Where the file system here holds such dates, it stands for one that clamps them as ext4 does.
    SetFileDateReadBackForTest([](qint64 kept) { return std::max<qint64>(kept, -(qint64(1) << 31)); });
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    SetFileDateReadBackForTest(nullptr);
    EXPECT_EQ(s.Saved, 2);
    EXPECT_EQ(s.FileDateFailed, 1);
    ASSERT_EQ(s.FileDateFailures.size(), 1u);
    EXPECT_EQ(s.FileDateFailures[0].Copy, dir + "/out/old.jpg");
    EXPECT_EQ(s.FileDateFailures[0].Error, ERANGE);
    EXPECT_TRUE(
        SaveSummaryText(s).split('\n').contains(dir + "/out/old.jpg: the file system holds no such date"))
        << qPrintable(SaveSummaryText(s));
    EXPECT_EQ(QFileInfo(dir + "/out/new.jpg").lastModified(), DaysToQDateTime(When));
}

// Day counts before 1899-12-30 hold the day and the time of day apart; a shift moves every date of the copy
// the right way there too, across day zero as well, from the time line's lists through the save's own steps.
TEST(Saving, DatesBefore1900MoveByTheShiftTheRightWay) {
    const QString dir = Fresh("before1900");
    const struct {
        const char* Fixture;
        qint64 Shift;
        const char* Moved;
    } cases[] = {
        {"y1850.jpg", -3600, "1850:06:01 11:00:00"},
        {"y1850.jpg", 3600, "1850:06:01 13:00:00"},
        {"y1899.jpg", -3600, "1899:12:29 23:30:00"},
        {"y1899.jpg", 3600, "1899:12:30 01:30:00"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Fixture) + " by " + std::to_string(c.Shift) + " s");
        const QString folder = QString("%1/cam%2/").arg(dir).arg(++run);
        const QString src = ovtest::copyInto(
            ovtest::testFixture(QString("hostile/dates-before-1900/") + c.Fixture), folder, "IMG_1.jpg");
        TTimeSyncModel model;
        model.FoldersSelected.push_back({"f", folder, "", 0, c.Shift / 86400.0L});
        model.FilesSelected.push_back({"1", src, folder, RoundTimeToSecond(GetExifCaptureDate(src))});
        TRenameFileParams params;
        params.FolderMode = 1;
        params.SubFolder = "out";
        params.ChangeName = false;
        params.ChangeExif = true;
        const std::vector<TSavePlanItem> plan = MakeSavePlan(PrepareFiles(model), params, {src}, {});
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].ShiftSeconds, c.Shift);
        std::atomic<bool> cancel{false};
        const TSaveSummary summary = RunSavePlan(plan, cancel);
        ASSERT_EQ(summary.Saved, 1) << (summary.Failures.empty() ? -1 : int(summary.Failures[0].Why));
        ASSERT_EQ(summary.Written.size(), 1);
        // The file date may be one the file system cannot hold (ext4 keeps none before 1901): not asked here.
        EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-DateTimeOriginal", "-CreateDate", "-ModifyDate",
                                               summary.Written[0]})
                      .toStdString(),
                  std::string(c.Moved) + '\n' + c.Moved + '\n' + c.Moved + '\n');
    }
}

// Where each capture time came from travels from the time line to the plan: read once, when the file came
// to the time line, and kept through a shift. A file the time line did not give one for has it read when the
// plan is made.
TEST(Saving, ThePlanTakesWhereTheTimeLineReadEachCaptureTime) {
    const QString dir = Fresh("sources");
    const struct {
        const char* Fixture;
        TCaptureSource Source;
    } cases[] = {
        {"cameras/Canon_40D.jpg", TCaptureSource::ExifOriginal},
        {"dates/xmp-only.jpg", TCaptureSource::Xmp},
        {"dates/iptc-only.jpg", TCaptureSource::Iptc},
        {"cameras/PaintTool_sample.jpg", TCaptureSource::FileDate},
    };
    QStringList files;
    for (const auto& c : cases)
        files << ovtest::copyInto(ovtest::testFixture(c.Fixture), dir);
    TStripModel strip;
    strip.SetSortTarget(tstFileDate);
    strip.Options |= opUseExifDateTime;
    strip.OwnerDates = true;
    TStripTimeline timeline(strip);
    TTimeSyncModel model;
    model.AddFilesToTimeline(files, timeline);
    ASSERT_EQ(model.FilesSelected.size(), std::size(cases));
    ASSERT_TRUE(model.SetFolderShift(0, 1.0L / 24, timeline));
    TRenameFileParams params;
    params.ChangeExif = true;
    const std::vector<TSavePlanItem> plan = MakeSavePlan(PrepareFiles(model), params, files, {});
    ASSERT_EQ(plan.size(), std::size(cases));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(cases[i].Fixture);
        EXPECT_EQ(plan[i].Source, files[int(i)]);
        EXPECT_EQ(int(plan[i].CaptureSource), int(cases[i].Source));
        EXPECT_EQ(plan[i].ShiftSeconds, 3600);
    }
    // Without the time line's answer: the file's own, once, as the plan is made.
    const std::vector<TSavePlanItem> given = MakeSavePlan({{files[1], When, When}}, params, {}, {});
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(int(given[0].CaptureSource), int(TCaptureSource::Xmp));
}

// A time line that could not read a file's EXIF capture date took its file date instead; that time must not
// replace the date the camera stored. A file that holds no such date still gets the new one.
TEST(Saving, ATimeFromTheFileDateDoesNotReplaceAnExifDateTheTimeLineCouldNotRead) {
    const QString dir = Fresh("unread");
    // The first EXIF segment has no dates; the second, which other programs read, has the camera's.
    const QString unread =
        ovtest::copyInto(ovtest::testFixture("hostile/save-dates/00040_landscape_6_j_two_exif.jpg"), dir);
    // A camera whose clock was never set.
    const QString noClock =
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "noclock.jpg");
    ASSERT_EQ(ovtest::runToolExitCode(
                  "exiv2", {"-M", "set Exif.Image.DateTime Ascii 0000:00:00 00:00:00", "-M",
                            "set Exif.Photo.DateTimeOriginal Ascii 0000:00:00 00:00:00", "-M",
                            "set Exif.Photo.DateTimeDigitized Ascii 0000:00:00 00:00:00", noClock}),
              0);
    // The same with an XMP date.
    const QString unreadXmp = ovtest::copyInto(unread, dir, "unreadxmp.jpg");
    ASSERT_EQ(ovtest::runToolExitCode("exiv2",
                                      {"-M", "set Xmp.photoshop.DateCreated 2011-05-06T10:11:12", unreadXmp}),
              0);
    // Our readers find the second segment's original date where the library finds none: the time line takes
    // it.
    EXPECT_EQ(int(ChooseCaptureTime(unread).Source), int(TCaptureSource::ExifOriginal));
    // With an XMP date the library reads, the time line takes that: it does not replace the camera's.
    TSavePlanItem fromXmp = Item(unreadXmp, dir + "/out", "unread.jpg", true);
    fromXmp.CaptureSource = TCaptureSource::Xmp;
    TNotSaved failure;
    EXPECT_EQ(SaveOneFile(fromXmp, nullptr, &failure), TSaveResult::Failed);
    EXPECT_EQ(int(failure.Why), int(TSaveFailure::ExifDateUnread));
    // The plan's source decides, not a second reading of the file: counted from the EXIF date, the same
    // item is written.
    TSavePlanItem fromExif = fromXmp;
    fromExif.CaptureSource = TCaptureSource::ExifOriginal;
    fromExif.ShiftSeconds = 3600;
    fromExif.NewTime = fromExif.FileTime =
        IncSeconds(QDateTimeToDays(QDateTime(QDate(2003, 12, 14), QTime(12, 1, 44))), 3600);
    QString written;
    ASSERT_EQ(SaveOneFile(fromExif, &written), TSaveResult::Saved);
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-DateTimeOriginal", written}), "2003:12:14 13:01:44\n");
    // Without new EXIF dates it is copied as it is.
    ASSERT_EQ(SaveOneFile(Item(unread, dir + "/out", "unread.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(ovtest::readFile(written), ovtest::readFile(unread));
    ASSERT_EQ(SaveOneFile(Item(noClock, dir + "/out", "noclock.jpg", true), &written), TSaveResult::Saved);
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-DateTimeOriginal", "-ModifyDate", written}),
              "2014:05:06 07:08:09\n2014:05:06 07:08:09\n");
}

// A killed run leaves its temporary copies; the next run into that folder removes them, but only names of
// the form it gives them, only regular files, and never while another run is writing there.
TEST(Saving, TemporariesOfAKilledRunGoWithTheNextRunIntoTheirFolder) {
    const QString dir = Fresh("leftovers");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    const QString out = dir + "/out/";
    QDir().mkpath(out);
    const QStringList left{"img0123456789.tmp", "img9999999999.tmp"};
    const QStringList kept{"img012345678.tmp",      "img01234567890.tmp", "IMG0123456789.tmp",
                           "img0123456789.tmp.jpg", "img012345678x.tmp",  "a.jpg.tmp",
                           "img1111111111.tmp",     "img2222222222.tmp"};
    for (const QString& name : left + kept.mid(0, 6))
        ASSERT_TRUE(ovtest::writeFile(out + name, "left"));
    // A link and a folder of that form are no copies of ours.
    ASSERT_EQ(::symlink(QFile::encodeName(src).constData(), QFile::encodeName(out + kept[6]).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(out + kept[7]));
    // Another folder's leftovers stay: this run writes nothing there.
    ASSERT_TRUE(ovtest::writeFile(dir + "/img0000000007.tmp", "left"));
    // So does another user's file of that form (where the test can make one).
    QStringList others;
    if (::geteuid() == 0) {
        others << "img3333333333.tmp";
        ASSERT_TRUE(ovtest::writeFile(out + others[0], "someone else's"));
        ASSERT_EQ(::chown(QFile::encodeName(out + others[0]).constData(), 65534, 65534), 0);
    }

    // While the first copy waits under its temporary name, a second run writes into the same folder; it
    // finds the folder in use and leaves its temporaries alone, the one just planted too.
    int inner = 0;
    QString waiting;
    THook hook([&](TSaveStep step, const QString& path) {
        if (step != TSaveStep::Written || inner++ > 0) return true;
        waiting = path;
        EXPECT_TRUE(ovtest::writeFile(out + "img5555555555.tmp", "left meanwhile"));
        std::atomic<bool> cancel{false};
        const TSaveSummary other = RunSavePlan({Item(src, out, "other.jpg")}, cancel);
        EXPECT_EQ(other.Saved, 1);
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_TRUE(QFileInfo::exists(out + "img5555555555.tmp"));
        return true;
    });
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan({Item(src, out, "b.jpg")}, cancel);
    EXPECT_EQ(s.Saved, 1);
    ASSERT_FALSE(waiting.isEmpty());
    QStringList expected = kept + others + QStringList{"b.jpg", "img5555555555.tmp", "other.jpg"};
    expected.sort();
    QStringList names =
        QDir(out).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(QFileInfo::exists(dir + "/img0000000007.tmp"));
    EXPECT_EQ(ovtest::readFile(src), ovtest::readFile(out + "b.jpg"));
    // The next run finds the folder free again.
    EXPECT_EQ(SaveOneFile(Item(src, out, "c.jpg")), TSaveResult::Saved);
    EXPECT_FALSE(QFileInfo::exists(out + "img5555555555.tmp"));
}

// While another run clears a folder (an exclusive lock on it: a second open of the folder conflicts even in
// this process), copies for it wait a few seconds at most and are then not written there at all, with their
// reason. Once it is done, a copy on its way there holds the folder against the next clearing.
TEST(Saving, NoCopyIsWrittenIntoAFolderAnotherRunKeepsClearing) {
    const QString dir = Fresh("busy");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    const QString out = dir + "/out/";
    QDir().mkpath(out);
    const int clearing = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(clearing, 0);
    ASSERT_EQ(::flock(clearing, LOCK_EX | LOCK_NB), 0);
    QStringList written;
    THook hook([&](TSaveStep step, const QString& path) {
        if (step == TSaveStep::Written) {
            written << QFileInfo(path).absolutePath();
            // Held shared: no other run can start clearing meanwhile.
            if (path.startsWith(out)) {
                EXPECT_NE(::flock(clearing, LOCK_EX | LOCK_NB), 0);
            }
        }
        return true;
    });
    std::atomic<bool> cancel{false};
    TSaveSummary s = RunSavePlan(
        {Item(src, out, "b.jpg"), Item(src, dir + "/free", "c.jpg"), Item(src, out, "d.jpg")}, cancel);
    EXPECT_EQ(s.Saved, 1);
    ASSERT_EQ(s.Failures.size(), 2u);
    for (const TNotSaved& f : s.Failures)
        EXPECT_EQ(int(f.Why), int(TSaveFailure::FolderBusy)) << qPrintable(f.Source);
    EXPECT_EQ(written, QStringList{dir + "/free"});
    EXPECT_TRUE(Names(out).isEmpty());

    ASSERT_EQ(::flock(clearing, LOCK_UN), 0);
    s = RunSavePlan({Item(src, out, "b.jpg")}, cancel);
    EXPECT_EQ(s.Saved, 1);
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(Names(out), QStringList{"b.jpg"});
    // Released with the run.
    EXPECT_EQ(::flock(clearing, LOCK_EX | LOCK_NB), 0);
    ::close(clearing);
}
