#include "main/Saving.h"
#include "common/FileRoutines.h"
#include "platform/metadata/ExifDatePatch.h"
#include "platform/shell/ShellPaths.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <cerrno>
#include <ctime>
#include <gtest/gtest.h>
#include <stdexcept>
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
    TFoldersSelected folders{
        {"1", "/cards/a/", "X", 1, 0}, {"2", "/cards/b/", "A/B", 0, 0}, {"3", "/cards/c/", "../x", 0, 0}};
    const struct {
        const char* pattern;
        const char* source;
        int counter;
        const char* expected;
    } cases[] = {{"[date]_[time]_[folder]", "/cards/a/IMG_1.JPG", -1, "2014.05.06_07.08.09_X.JPG"},
                 {"[###]", "/cards/a/IMG_1.jpg", 3, "003.jpg"},
                 {"[name]-[counter]", "/cards/a/IMG_1.jpg", 12, "IMG_1-12.jpg"},
                 {"[date]_[time]_[folder]", "/cards/b/DSC.jpg", -1, "2014.05.06_07.08.09_A_B.jpg"},
                 {"[folder]", "/cards/c/DSC.jpg", -1, ".._x.jpg"},
                 {"[folder]", "/cards/zzz/DSC.jpg", -1, "[folder].jpg"},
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
    ovtest::writeFile(dir + "/img0000000001.tmp", "stray");
    const QByteArray before = Hash(src);
    QString written;
    ASSERT_EQ(SaveOneFile(Item(src, dir, "a.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(written, dir + "/a (1).jpg");
    ovtest::writeFile(dir + "/a (2).jpg", "someone else's");
    ASSERT_EQ(SaveOneFile(Item(src, dir, "a.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(written, dir + "/a (3).jpg");
    EXPECT_EQ(Names(dir), (QStringList{"a (1).jpg", "a (2).jpg", "a (3).jpg", "a.jpg", "img0000000001.tmp"}));
    EXPECT_EQ(ovtest::readFile(dir + "/a (2).jpg"), "someone else's");
    EXPECT_EQ(ovtest::readFile(dir + "/img0000000001.tmp"), "stray");
    EXPECT_EQ(Hash(src), before);
    EXPECT_EQ(Hash(dir + "/a (1).jpg"), before); // no EXIF asked: the bytes are the source's
    // A folder of the wanted name is no free name either.
    QDir().mkpath(dir + "/b.jpg");
    ASSERT_EQ(SaveOneFile(Item(src, dir, "b.jpg"), &written), TSaveResult::Saved);
    EXPECT_EQ(written, dir + "/b (1).jpg");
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
        const QString src =
            ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "DSC_1.jpg");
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
    // EPS: the metadata library writes its XMP but has no place for EXIF dates.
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
        Item(gif, dir + "/out", "g.gif", true),         // metadata that cannot be written
        Item(unreadable, dir + "/out", "u.jpg", true),  // EXIF kind, metadata unreadable
        Item(eps, dir + "/out", "e.eps", true),         // a kind without EXIF, EXIF dates asked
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
    EXPECT_EQ(s.Saved, 2);
    EXPECT_EQ(s.NotSaved, 8);
    EXPECT_EQ(Names(dir + "/out"), (QStringList{"ok.jpg", "v.mts"}));
    EXPECT_EQ(Hash(dir + "/out/v.mts"), Hash(video));
    EXPECT_TRUE(QDir(dir).entryList({"img*.tmp"}, QDir::Files).isEmpty());
    EXPECT_TRUE(Names(dir + "/readonly").isEmpty());
    // Each file not saved, in the order of the plan, with its reason.
    const struct {
        QString Source;
        TSaveFailure Why;
        int Error;
    } expected[] = {{src, TSaveFailure::FolderNotMade, ENOTDIR},
                    {dir + "/gone.jpg", TSaveFailure::SourceUnreadable, ENOENT},
                    {gif, TSaveFailure::NoExifFormat, 0},
                    {unreadable, TSaveFailure::MetadataUnreadable, 0},
                    {eps, TSaveFailure::NoExifFormat, 0},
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
    ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-ModifyDate=", noModify}), 0);
    const QString longDate =
        ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "longdate.jpg");
    ASSERT_EQ(QProcess::execute(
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
        EXPECT_EQ(copy[0], "2014:05:06 07:08:09");
        EXPECT_EQ(copy[1], "2014:05:06 07:08:09");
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
        const char* names[] = {"written", "flushed", "placing", "folder"};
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
            EXPECT_TRUE(why == TSaveFailure::MetadataUnreadable || why == TSaveFailure::MetadataNotWritten ||
                        why == TSaveFailure::DatesNotVerified || why == TSaveFailure::CopyUnreadable ||
                        why == TSaveFailure::NoExifFormat)
                << int(why);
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

namespace {
// The chunk types of a PNG in order (an independent reading: length, type, data, CRC).
QStringList PngChunks(const QByteArray& png) {
    QStringList types;
    for (qint64 at = 8; at + 12 <= png.size();) {
        const quint32 length = quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16 |
                               quint32(quint8(png[at + 2])) << 8 | quint8(png[at + 3]);
        QString type = QString::fromLatin1(png.mid(int(at) + 4, 4));
        const QByteArray data = png.mid(int(at) + 8, int(std::min<qint64>(length, 64)));
        if ((type == "zTXt" || type == "tEXt" || type == "iTXt") && data.startsWith("Raw profile type exif"))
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
