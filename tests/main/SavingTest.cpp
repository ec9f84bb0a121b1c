#include "main/Saving.h"
#include "common/FileRoutines.h"
#include "platform/shell/ShellPaths.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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
                 {"..", "/cards/a/IMG_1.jpg", -1, "...jpg"}};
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
    const QString src = ovtest::copyInto(ovtest::sharedFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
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

TEST(Saving, ExifAndFileDateReadByAnIndependentReader) {
    const QString dir = Fresh("exif");
    const QString src = ovtest::copyInto(ovtest::sharedFixture("cameras/Nikon_D70.jpg"), dir, "DSC_1.jpg");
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

TEST(Saving, FailuresAreCountedAndLeaveNoTemporaryFile) {
    const QString dir = Fresh("fail");
    const QString src = ovtest::copyInto(ovtest::sharedFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
    const QString gif = ovtest::copyInto(ovtest::sharedFixture("formats/GIF.gif"), dir, "g.gif");
    ovtest::writeFile(dir + "/blocked", "a file where a folder should be");
    const std::vector<TSavePlanItem> plan{
        Item(src, dir + "/blocked/sub", "x.jpg"),       // destination cannot be made
        Item(dir + "/gone.jpg", dir + "/out", "y.jpg"), // source vanished
        Item(gif, dir + "/out", "g.gif", true),         // metadata that cannot be written
        Item(src, dir + "/out", "ok.jpg", true)};
    std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved, 1);
    EXPECT_EQ(s.NotSaved, 3);
    EXPECT_EQ(Names(dir + "/out"), QStringList{"ok.jpg"});
    EXPECT_TRUE(QDir(dir).entryList({"img*.tmp"}, QDir::Files).isEmpty());
}

TEST(Saving, CancelStopsBeforeTheNextFile) {
    const QString dir = Fresh("cancel");
    const QString src = ovtest::copyInto(ovtest::sharedFixture("cameras/Canon_40D.jpg"), dir, "a.jpg");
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
}
