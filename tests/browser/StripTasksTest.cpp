// The strip's published task lists, GPS values and folder check, on temporary folders: what a list takes,
// what carrying it out does to the files and the items, and that a failed task leaves every source as it was.
#include "browser/strip/StripView.h"
#include "common/FileRoutines.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256);
}

QStringList Names(const TStripViewTask& task) {
    QStringList out;
    for (const TStripViewFileInfo& e : task.Files)
        out << e.FileName;
    return out;
}

QStringList FileNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A shown strip over a folder of five photos and two sub-folders.
struct TaskFixture {
    QTemporaryDir dir;
    QString root;
    TStripView view;
    TaskFixture() {
        root = dir.path() + "/photos/";
        for (const char* f : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
            ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), root, f);
        QDir().mkpath(root + "one");
        QDir().mkpath(root + "two");
        view.Model().VisibleFolders = true;
        view.resize(900, 700);
        view.SetCellSize(QSize(120, 120));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.LoadFolder(root);
    }
    TStripModel& Model() { return view.Model(); }
    int IndexOf(const QString& name) { return Model().IndexOfPath(root + name); }
    void Check(std::initializer_list<const char*> names) {
        for (int i = 0; i < Model().Count(); ++i)
            Model().SetItemChecked(i, false);
        for (const char* n : names)
            Model().SetItemChecked(IndexOf(n), true);
    }
    void RightClick(int index) {
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, view.ItemRect(index).center());
    }
};

} // namespace

TEST(StripTasks, FillTaskListTakesWhatEachTypeNames) {
    TaskFixture f;
    TStripModel& m = f.Model();
    ASSERT_EQ(m.GetFileCount(), 5);
    ASSERT_GE(m.GetFolderCount(), 2);
    f.Check({"b.jpg", "d.jpg"});
    f.RightClick(f.IndexOf("e.jpg"));
    const struct {
        uint type;
        QStringList names;
    } cases[] = {
        {1, {"a.jpg", "c.jpg", "e.jpg"}},
        {2, {"b.jpg", "d.jpg"}},
        {3, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}},
        {4, {"b.jpg", "d.jpg"}},
        {5, {"b.jpg", "d.jpg"}},
        {6, {"b.jpg", "d.jpg"}},
        {7, {"b.jpg", "d.jpg"}},
        {8, {"b.jpg", "d.jpg"}},
        {9, {"e.jpg"}},
        {0, {}},
        {10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TStripViewTask task;
        task.Destination = "/left/over";
        double firstDate = 1;
        QString firstName = "old";
        f.view.fillTaskList(c.type, false, task, firstDate, firstName);
        EXPECT_EQ(task.TaskType, c.type <= 9 ? c.type : 0u);
        EXPECT_EQ(Names(task), c.names);
        EXPECT_TRUE(task.Destination.isEmpty());
        EXPECT_EQ(firstName, c.names.value(0));
        if (!c.names.isEmpty()) {
            EXPECT_GT(firstDate, 0);
            EXPECT_EQ(task.Files[0].FullPath, f.root + c.names[0]);
            EXPECT_EQ(task.Files[0].Index, c.type < 8 ? f.IndexOf(c.names[0]) : -1);
        }
    }
    // Quick mode: the check lists are only counted; the others carry no index, no date and no first name.
    TStripViewTask quick;
    f.view.fillTaskListQuick(1, quick);
    ASSERT_EQ(quick.Files.size(), 3u);
    EXPECT_TRUE(quick.Files[0].FullPath.isEmpty());
    f.view.fillTaskListQuick(4, quick);
    EXPECT_EQ(Names(quick), QStringList({"b.jpg", "d.jpg"}));
    EXPECT_EQ(quick.Files[1].Index, -1);
    EXPECT_FALSE(HasDateTime(quick.Files[1].Date));

    // Exactly one checked: type 9 takes it. None checked: the right-clicked item, never "..".
    f.Check({"c.jpg"});
    TStripViewTask one;
    f.view.fillTaskListQuick(9, one);
    EXPECT_EQ(Names(one), QStringList{"c.jpg"});
    f.Check({});
    f.view.fillTaskListQuick(4, one);
    EXPECT_EQ(Names(one), QStringList{"e.jpg"});
    f.view.fillTaskListQuick(8, one);
    EXPECT_EQ(one.Files.size(), 5u);
    ASSERT_TRUE(m.Data(0)->IsParentLink);
    f.RightClick(0);
    f.view.fillTaskListQuick(6, one);
    EXPECT_TRUE(one.Files.empty());
    // A folder can be deleted, but not copied.
    f.RightClick(f.IndexOf("one/"));
    f.view.fillTaskListQuick(6, one);
    EXPECT_EQ(Names(one), QStringList{"one"});
    f.view.fillTaskListQuick(4, one);
    EXPECT_TRUE(one.Files.empty());
}

TEST(StripTasks, CheckTasksChangeExactlyTheListedItems) {
    TaskFixture f;
    TStripModel& m = f.Model();
    f.Check({"a.jpg", "b.jpg"});
    TStripViewTask task;
    double date = 0;
    QString name;
    f.view.fillTaskList(3, false, task, date, name);
    // Drop c.jpg from the toggle: it stays as it was.
    task.Files.erase(task.Files.begin() + 2);
    EXPECT_TRUE(f.view.executeTaskList(task));
    QStringList checked;
    for (int i = 0; i < m.Count(); ++i)
        if (m.Item(i).Checked) checked << m.Data(i)->FileName;
    EXPECT_EQ(checked, QStringList({"d.jpg", "e.jpg"}));
    for (const TStripViewFileInfo& e : task.Files)
        EXPECT_EQ(e.Status, 1);
    // An entry whose item is gone is not done.
    f.view.fillTaskList(1, false, task, date, name);
    task.Files[0].FullPath = f.root + "gone.jpg";
    task.Files[0].Index = -1;
    EXPECT_FALSE(f.view.executeTaskList(task));
    TStripViewTask empty;
    EXPECT_FALSE(f.view.executeTaskList(empty));
}

TEST(StripTasks, CopyMoveDeleteAndRenameNeverReplaceAndFailuresLeaveTheSources) {
    TaskFixture f;
    TStripModel& m = f.Model();
    const QString dest = f.dir.path() + "/dest/";
    ovtest::writeFile(dest + "b.jpg", "already there");
    const QByteArray there = Hash(dest + "b.jpg");
    const QByteArray photo = Hash(f.root + "a.jpg");
    int events = 0;
    f.view.OnTaskExecute = [&](TStripViewTask&, int index, bool&) {
        EXPECT_EQ(index, -1);
        ++events;
    };
    TStripViewTask task;
    double date = 0;
    QString name;

    // Copy: the same-named file stays, the copy gets a numbered name, the items are unchecked.
    f.Check({"a.jpg", "b.jpg"});
    f.view.fillTaskList(4, false, task, date, name);
    task.Destination = dest;
    EXPECT_TRUE(f.view.executeTaskList(task));
    EXPECT_EQ(FileNames(dest), QStringList({"a.jpg", "b (1).jpg", "b.jpg"}));
    EXPECT_EQ(Hash(dest + "b.jpg"), there);
    EXPECT_EQ(Hash(dest + "b (1).jpg"), photo);
    EXPECT_EQ(m.GetCheckedCount(), 0);
    EXPECT_EQ(events, 1);

    // Move into the folder itself, written another way: nothing moves, nothing is lost.
    f.Check({"c.jpg"});
    f.view.fillTaskList(5, false, task, date, name);
    task.Destination = f.root + "one/../";
    EXPECT_FALSE(f.view.executeTaskList(task));
    EXPECT_EQ(task.Files[0].Status, 0);
    EXPECT_EQ(Hash(f.root + "c.jpg"), photo);
    EXPECT_GE(f.IndexOf("c.jpg"), 0);

    // Move across file systems with a copy that comes out short: the source and its item stay.
    QTemporaryDir shm(QStringLiteral("/dev/shm/ovtest-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    SetCopyFaultForTest(1);
    f.view.fillTaskList(5, false, task, date, name);
    task.Destination = shm.path();
    EXPECT_FALSE(f.view.executeTaskList(task));
    SetCopyFaultForTest(0);
    EXPECT_EQ(Hash(f.root + "c.jpg"), photo);
    EXPECT_TRUE(FileNames(shm.path()).isEmpty());
    EXPECT_GE(f.IndexOf("c.jpg"), 0);

    // A real move beside a same-named file: the file is in the numbered name and its item goes.
    f.Check({"b.jpg"});
    f.view.fillTaskList(5, false, task, date, name);
    task.Destination = dest;
    EXPECT_TRUE(f.view.executeTaskList(task));
    EXPECT_EQ(task.Files[0].Status, 2);
    EXPECT_FALSE(QFileInfo::exists(f.root + "b.jpg"));
    EXPECT_EQ(Hash(dest + "b (2).jpg"), photo);
    EXPECT_EQ(Hash(dest + "b.jpg"), there);
    EXPECT_LT(f.IndexOf("b.jpg"), 0);

    // Rename does what its entries say, never over another file.
    f.Check({"c.jpg", "d.jpg"});
    f.view.fillTaskList(7, false, task, date, name);
    task.Files[0].FileName = "renamed.jpg";
    task.Files[1].FileName = "e.jpg"; // taken
    EXPECT_FALSE(f.view.executeTaskList(task));
    EXPECT_EQ(task.Files[0].Status, 1);
    EXPECT_EQ(task.Files[1].Status, 0);
    EXPECT_EQ(Hash(f.root + "renamed.jpg"), photo);
    EXPECT_EQ(Hash(f.root + "e.jpg"), photo);
    EXPECT_TRUE(QFileInfo::exists(f.root + "d.jpg"));
    EXPECT_GE(f.IndexOf("renamed.jpg"), 0);
    EXPECT_LT(f.IndexOf("c.jpg"), 0);

    // Delete sends the files to the trash and their items go.
    f.Check({"d.jpg"});
    f.view.fillTaskList(6, false, task, date, name);
    EXPECT_TRUE(f.view.executeTaskList(task));
    EXPECT_FALSE(QFileInfo::exists(f.root + "d.jpg"));
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/d.jpg"));
    EXPECT_LT(f.IndexOf("d.jpg"), 0);
    // A folder goes to the trash whole.
    ovtest::writeFile(f.root + "one/inside.jpg", "kept in the trash");
    f.Check({});
    f.RightClick(f.IndexOf("one/"));
    f.view.fillTaskList(6, false, task, date, name);
    ASSERT_EQ(task.Files.size(), 1u);
    EXPECT_TRUE(f.view.executeTaskList(task));
    EXPECT_FALSE(QFileInfo::exists(f.root + "one"));
    EXPECT_EQ(ovtest::readFile(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/one/inside.jpg"),
              "kept in the trash");
    EXPECT_LT(f.IndexOf("one/"), 0);
    EXPECT_EQ(events, 7);
}

TEST(StripTasks, GpsIsSetReadAndClearedInTheFileKeepingItsDates) {
    TaskFixture f;
    const QString jpeg = f.root + "a.jpg";
    ASSERT_EQ(::chmod(QFile::encodeName(jpeg).constData(), 0640), 0);
    const QDateTime when(QDate(2016, 4, 5), QTime(6, 7, 9), Qt::LocalTime);
    ASSERT_EQ(SetFileDateTime(jpeg, QDateTimeToDays(when)), 0);
    auto exifPosition = [](const QString& file) {
        return QString::fromUtf8(
                   ovtest::runTool("exiftool", {"-n", "-s3", "-GPSLatitude", "-GPSLongitude", file})
                       .trimmed())
            .replace('\n', ' ');
    };
    ASSERT_TRUE(f.view.SetGPS(jpeg, 48.25, -3.5));
    EXPECT_EQ(exifPosition(jpeg), "48.25 -3.5");
    EXPECT_EQ(QFileInfo(jpeg).lastModified(), when);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(jpeg).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ovtest::runTool("exiftool", {"-s3", "-Model", jpeg}).trimmed(), "Canon EOS 40D");
    double lat = 0, lon = 0;
    EXPECT_TRUE(f.view.GetGPS(jpeg, lat, lon));
    EXPECT_NEAR(lat, 48.25, 1e-6);
    EXPECT_NEAR(lon, -3.5, 1e-6);

    ASSERT_TRUE(f.view.ClearGPS(jpeg));
    EXPECT_EQ(exifPosition(jpeg), "");
    EXPECT_FALSE(f.view.GetGPS(jpeg, lat, lon));
    EXPECT_EQ(QFileInfo(jpeg).lastModified(), when);
    // A position of 0, 0 (written by another program) counts as none.
    int code = -1;
    ovtest::runTool("exiftool",
                    {"-overwrite_original", "-GPSLatitude=0", "-GPSLatitudeRef=N", "-GPSLongitude=0",
                     "-GPSLongitudeRef=E", jpeg},
                    &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(exifPosition(jpeg), "0 0");
    EXPECT_FALSE(f.view.GetGPS(jpeg, lat, lon));

    // Files that cannot take the position report it and stay byte for byte as they were.
    const QString bmp = ovtest::copyInto(ovtest::testFixture("formats/BMP.bmp"), f.root);
    const QString text = f.root + "notes.jpg";
    ASSERT_TRUE(ovtest::writeFile(text, "not a picture"));
    for (const QString& file : {bmp, text}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray before = Hash(file);
        EXPECT_FALSE(f.view.SetGPS(file, 10, 20));
        EXPECT_EQ(Hash(file), before);
    }
    EXPECT_FALSE(f.view.SetGPS(QString(), 10, 20));
    EXPECT_FALSE(f.view.SetGPS(f.root + "missing.jpg", 10, 20));
    EXPECT_EQ(FileNames(f.root).filter(".tmp").size(), 0);
}

TEST(StripTasks, ValidateFoldersDropsOnlyTheFoldersThatAreGone) {
    TaskFixture f;
    TStripModel& m = f.Model();
    const int before = m.Count();
    ASSERT_GE(f.IndexOf("one/"), 0);
    ASSERT_TRUE(QDir(f.root + "one").removeRecursively());
    f.view.validateFolders();
    EXPECT_EQ(m.Count(), before - 1);
    EXPECT_LT(f.IndexOf("one/"), 0);
    EXPECT_GE(f.IndexOf("two/"), 0);
    EXPECT_EQ(m.GetFileCount(), 5);
}
