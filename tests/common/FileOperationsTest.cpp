// The user's file operations on temporary folders: nothing is ever replaced, a failed operation leaves every
// source byte for byte as it was, and the same folder is recognised however it is written.
#include "common/FileOperations.h"
#include "common/FolderLocks.h"
#include "common/FileRoutines.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every file below a folder with the hash of its bytes: what a failure must leave as it was.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path),
                     QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256));
    }
    return files;
}

QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256);
}

mode_t Mode(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct TCopyFault {
    explicit TCopyFault(int kind) { SetCopyFaultForTest(kind); }
    ~TCopyFault() { SetCopyFaultForTest(0); }
};

// A small tmpfs of its own when the test may mount one (a real second file system that also runs full);
// otherwise /dev/shm, which is a second file system against the disk the sandbox lies on.
class TSecondFileSystem {
public:
    explicit TSecondFileSystem(const QString& under) {
        FPoint = under + "/mnt";
        QDir().mkpath(FPoint);
        FMounted = ::mount("tmpfs", QFile::encodeName(FPoint).constData(), "tmpfs", 0, "size=64k") == 0;
        if (!FMounted) {
            FShm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/ovtest-XXXXXX"));
            FPoint = FShm->isValid() ? FShm->path() : QString();
        }
    }
    ~TSecondFileSystem() {
        if (FMounted) ::umount2(QFile::encodeName(FPoint).constData(), MNT_DETACH);
    }
    QString Path() const { return FPoint; }
    // Only the own tmpfs is small enough to run full.
    bool Small() const { return FMounted; }

private:
    QString FPoint;
    bool FMounted = false;
    std::unique_ptr<QTemporaryDir> FShm;
};

class FileOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString Path(const QString& rel) const { return tmp.path() + "/" + rel; }
    QString Make(const QString& rel, const QByteArray& bytes) {
        EXPECT_TRUE(ovtest::writeFile(Path(rel), bytes));
        return Path(rel);
    }
    QTemporaryDir tmp;
};

} // namespace

TEST_F(FileOperationsTest, CopyAndMoveNeverReplaceAndNumberTheNewName) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        const QString k = move ? "m" : "c";
        const QString source = Make(k + "/src/a.jpg", "mine " + k.toUtf8());
        Make(k + "/src/_ProcessData/_a.jpg.1234567890.0987654321.qps", "edits");
        Make(k + "/dst/a.jpg", "theirs");
        Make(k + "/dst/a (1).jpg", "theirs too");
        const auto before = Snapshot(Path(k + "/dst"));
        const QByteArray sourceHash = Hash(source);
        QString made;
        const TFileOpResult r = move ? MoveFileToFolder(source, Path(k + "/dst"), &made)
                                     : CopyFileToFolder(source, Path(k + "/dst/"), &made);
        ASSERT_EQ(r, TFileOpResult::Done);
        EXPECT_EQ(made, Path(k + "/dst/a (2).jpg"));
        EXPECT_EQ(Hash(made), sourceHash);
        // The files that were there are untouched.
        auto after = Snapshot(Path(k + "/dst"));
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
        // The side file follows, renamed after the new name.
        EXPECT_TRUE(QFileInfo::exists(Path(k + "/dst/_ProcessData/_a (2).jpg.1234567890.0987654321.qps")));
        EXPECT_EQ(QFileInfo::exists(source), !move);
        if (!move) {
            EXPECT_EQ(Hash(source), sourceHash);
        }
    }
}

TEST_F(FileOperationsTest, TheSameFolderWrittenDifferentlyIsRecognised) {
    const QString source = Make("photos/a.jpg", "only copy");
    QDir().mkpath(Path("photos/sub"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(Path("photos")).constData(), QFile::encodeName(Path("link")).constData()),
        0);
    ASSERT_EQ(::symlink("photos", QFile::encodeName(Path("relative-link")).constData()), 0);
    const QString spellings[] = {Path("photos"),        Path("photos/"),  Path("photos/./"),
                                 Path("photos/sub/.."), Path("./photos"), tmp.path() + "//photos",
                                 Path("link"),          Path("link/"),    Path("relative-link/sub/..")};
    const auto before = Snapshot(tmp.path());
    for (const QString& folder : spellings) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(IsSameFolder(Path("photos"), folder));
        EXPECT_EQ(CopyFileToFolder(source, folder), TFileOpResult::SameFolder);
        EXPECT_EQ(MoveFileToFolder(source, folder), TFileOpResult::SameFolder);
        EXPECT_EQ(Snapshot(tmp.path()), before);
    }
    EXPECT_FALSE(IsSameFolder(Path("photos"), Path("photos/sub")));
    EXPECT_FALSE(IsSameFolder(Path("photos"), Path("missing")));
}

TEST_F(FileOperationsTest, ACopyThatComesOutShortNeverCountsAndTheSourceStays) {
    TSecondFileSystem other(tmp.path());
    ASSERT_FALSE(other.Path().isEmpty());
    const QString source = Make("src/a.jpg", QByteArray(20000, 'p'));
    const QByteArray sourceHash = Hash(source);
    {
        const TCopyFault fault(1);
        // A copy, and a move that has to copy (to another file system): both fail, nothing is left behind.
        EXPECT_EQ(CopyFileToFolder(source, Path("dst")), TFileOpResult::Failed);
        EXPECT_EQ(MoveFileToFolder(source, other.Path()), TFileOpResult::Failed);
        EXPECT_TRUE(Snapshot(Path("dst")).isEmpty());
        EXPECT_TRUE(Snapshot(other.Path()).isEmpty());
        EXPECT_EQ(Hash(source), sourceHash);
    }
    if (other.Small()) {
        // A real full disk: 100 KB into 64 KB.
        const QString big = Make("src/big.jpg", QByteArray(100000, 'b'));
        const QByteArray bigHash = Hash(big);
        EXPECT_EQ(MoveFileToFolder(big, other.Path()), TFileOpResult::Failed);
        EXPECT_EQ(CopyFileToFolder(big, other.Path()), TFileOpResult::Failed);
        EXPECT_EQ(Hash(big), bigHash);
        EXPECT_TRUE(Snapshot(other.Path()).isEmpty());
    }
}

// A failure tells the system's reason, which the user is shown beside the file's name.
TEST_F(FileOperationsTest, AFailureTellsTheSystemsReason) {
    const QString dir = ovtest::sandboxRoot() + "/reasons";
    QDir(dir).removeRecursively();
    const QString source = dir + "/src/a.jpg", fixed = dir + "/fixed/b.jpg";
    ASSERT_TRUE(ovtest::writeFile(source, QByteArray(20000, 'a')));
    ASSERT_TRUE(ovtest::writeFile(fixed, "in a folder the user may not change"));
    for (const char* folder : {"/closed", "/open"})
        QDir().mkpath(dir + folder);
    ovtest::ScopedUserRights::openForOthers({dir + "/src", dir + "/fixed", dir + "/closed", dir + "/open"});
    ::chmod(QFile::encodeName(dir + "/closed").constData(), 0555);
    ::chmod(QFile::encodeName(dir + "/fixed").constData(), 0555);
    ::chmod(QFile::encodeName(dir + "/open").constData(), 0777);
    int error = -1;
    {
        ovtest::ScopedUserRights user;
        EXPECT_EQ(CopyFileToFolder(source, dir + "/closed", nullptr, &error), TFileOpResult::Failed);
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(MoveFileToFolder(source, dir + "/closed", nullptr, &error), TFileOpResult::Failed);
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(RenameFileNoReplace(fixed, "c.jpg", nullptr, &error), TFileOpResult::Failed);
        EXPECT_EQ(error, EACCES);
        EXPECT_FALSE(DeleteUserFile(fixed, false, &error));
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(FolderWriteError(fixed), EACCES);
        EXPECT_EQ(FolderWriteError(dir + "/open/x.jpg"), 0);
        EXPECT_EQ(CopyFileToFolder(source, dir + "/open", nullptr, &error), TFileOpResult::Done);
        EXPECT_EQ(error, 0);
    }
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo::exists(fixed));
    EXPECT_EQ(CopyFileToFolder(dir + "/src/none.jpg", dir + "/open", nullptr, &error),
              TFileOpResult::SourceMissing);
    EXPECT_EQ(error, ENOENT);
    {
        // A copy that comes out short is a write that was lost.
        const TCopyFault fault(1);
        EXPECT_EQ(CopyFileToFolder(source, Path("dst"), nullptr, &error), TFileOpResult::Failed);
        EXPECT_EQ(error, EIO);
    }
    TSecondFileSystem other(tmp.path());
    if (other.Small()) {
        // A real full disk, and the same disk made read-only.
        const QString big = Make("src/big.jpg", QByteArray(100000, 'b'));
        EXPECT_EQ(CopyFileToFolder(big, other.Path(), nullptr, &error), TFileOpResult::Failed);
        EXPECT_EQ(error, ENOSPC);
        EXPECT_EQ(MoveFileToFolder(big, other.Path(), nullptr, &error), TFileOpResult::Failed);
        EXPECT_EQ(error, ENOSPC);
        ASSERT_EQ(::mount(nullptr, QFile::encodeName(other.Path()).constData(), nullptr,
                          MS_REMOUNT | MS_RDONLY, nullptr),
                  0);
        EXPECT_EQ(CopyFileToFolder(source, other.Path(), nullptr, &error), TFileOpResult::Failed);
        EXPECT_EQ(error, EROFS);
        EXPECT_EQ(FolderWriteError(other.Path() + "/x.jpg"), EROFS);
        EXPECT_TRUE(QFileInfo::exists(big));
    }
}

TEST_F(FileOperationsTest, AMoveAcrossFileSystemsIsVerifiedAndKeepsDatesAndPermissions) {
    TSecondFileSystem other(tmp.path());
    ASSERT_FALSE(other.Path().isEmpty());
    const QByteArray bytes(30000, 'x');
    const QString source = Make("src/a.jpg", bytes);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    const QDateTime when(QDate(2019, 7, 8), QTime(9, 10, 11), Qt::LocalTime);
    ASSERT_EQ(SetFileDateTime(source, QDateTimeToDays(when)), 0);
    QString made;
    ASSERT_EQ(MoveFileToFolder(source, other.Path(), &made), TFileOpResult::Done);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(ovtest::readFile(made), bytes);
    EXPECT_EQ(QFileInfo(made).lastModified(), when);
    EXPECT_EQ(Mode(made), 0640u);
    // Nothing but the file arrived (no temporary name left).
    EXPECT_EQ(Snapshot(other.Path()).keys(), QStringList{"a.jpg"});
    // And back onto the disk, beside a file of the same name.
    Make("src/a.jpg", "newcomer");
    ASSERT_EQ(MoveFileToFolder(made, Path("src"), &made), TFileOpResult::Done);
    EXPECT_EQ(made, Path("src/a (1).jpg"));
    EXPECT_EQ(ovtest::readFile(Path("src/a.jpg")), "newcomer");
    EXPECT_EQ(ovtest::readFile(made), bytes);
}

TEST_F(FileOperationsTest, RenameNeverReplacesAndKeepsTheDates) {
    const QString a = Make("r/a.jpg", "first");
    const QString b = Make("r/b.jpg", "second");
    const QDateTime when(QDate(2018, 1, 2), QTime(3, 4, 5), Qt::LocalTime); // an odd second
    ASSERT_EQ(SetFileDateTime(a, QDateTimeToDays(when)), 0);
    const auto before = Snapshot(Path("r"));
    const struct {
        const char* name;
        TFileOpResult result;
    } refused[] = {
        {"a.jpg", TFileOpResult::NothingToDo}, {"b.jpg", TFileOpResult::TargetExists},
        {"", TFileOpResult::BadName},          {"x/y.jpg", TFileOpResult::BadName},
        {"../a.jpg", TFileOpResult::BadName},  {"..", TFileOpResult::BadName},
        {"t\tab.jpg", TFileOpResult::BadName}, {" a.jpg", TFileOpResult::BadName},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenameFileNoReplace(a, QString::fromUtf8(c.name)), c.result);
        EXPECT_EQ(Snapshot(Path("r")), before);
    }
    EXPECT_EQ(RenameFileNoReplace(Path("r/none.jpg"), "c.jpg"), TFileOpResult::SourceMissing);
    QString made;
    ASSERT_EQ(RenameFileNoReplace(a, "c.jpg", &made), TFileOpResult::Done);
    EXPECT_EQ(made, Path("r/c.jpg"));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(ovtest::readFile(made), "first");
    EXPECT_EQ(QFileInfo(made).lastModified(), when);
    EXPECT_EQ(ovtest::readFile(b), "second");
}

TEST(FileOperationsNames, SafeNames) {
    const QString e = QString::fromUtf8("\xC3\xA9");            // é: two bytes
    const QString face = QString::fromUtf8("\xF0\x9F\x99\x82"); // four bytes, two UTF-16 units
    const struct {
        QString in, out;
    } cases[] = {
        {"a/b:c.jpg", "abc.jpg"},
        {"  x.jpg  ", "x.jpg"},
        {"\"q'*?<>|\\.jpg", "q.jpg"},
        {".", ""},
        {"..", ""},
        {"/..", ""},
        {"a\x01\x7f" + QString(QChar(0x85)) + "b.jpg", "ab.jpg"},
        {"", ""},
        {QString(300, 'n'), QString(255, 'n')},
        {QString(300, 'n') + ".jpeg", QString(250, 'n') + ".jpeg"},
        {e.repeated(200) + ".jpg", e.repeated(125) + ".jpg"},
        {face.repeated(100) + ".jpg", face.repeated(62) + ".jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.left(40).toStdString());
        const QString out = SafeUserFileName(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_LE(out.toUtf8().size(), 255);
        EXPECT_EQ(QString::fromUtf8(out.toUtf8()), out); // never cut inside a character
    }
}

TEST_F(FileOperationsTest, DeleteGoesToTheTrashOrForGood) {
    const QString trashed = Make("d/a.jpg", "to trash");
    const QString gone = Make("d/b.jpg", "for good");
    Make("d/c.jpg", "stays");
    ASSERT_TRUE(DeleteUserFile(trashed, true));
    ASSERT_TRUE(DeleteUserFile(gone, false));
    EXPECT_FALSE(DeleteUserFile(Path("d/none.jpg"), true));
    EXPECT_EQ(Snapshot(Path("d")).keys(), QStringList{"c.jpg"});
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/";
    EXPECT_EQ(ovtest::readFile(trash + "a.jpg"), "to trash");
    EXPECT_FALSE(QFileInfo::exists(trash + "b.jpg"));

    // No trash can be made (a file is where it would be): the file stays where it is, and nothing lands
    // under the current folder.
    const QString home = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    ASSERT_TRUE(QDir(home).removeRecursively());
    ASSERT_TRUE(ovtest::writeFile(home, "in the way"));
    const QString kept = Path("d/c.jpg");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(Path("d"));
    int error = 0;
    EXPECT_FALSE(DeleteUserFile(kept, true, &error));
    EXPECT_NE(error, 0); // the trash's own reason, for the user to read
    QDir::setCurrent(cwd);
    EXPECT_EQ(ovtest::readFile(kept), "stays");
    EXPECT_EQ(Snapshot(Path("d")).keys(), QStringList{"c.jpg"});
    QFile::remove(home);
}

// Who may delete a file for good: write and search rights on its folder, and in a sticky folder (as /tmp) the
// file's or the folder's owner only. What the trash could not take is offered for deleting only where this
// holds.
TEST_F(FileOperationsTest, TheRightToDeleteAFileIsTheFoldersAndInAStickyFolderTheOwners) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs files of two owners";
    constexpr uid_t nobody = 65534;
    const QString dir = ovtest::sandboxRoot() + "/delete-rights";
    QDir(dir).removeRecursively();
    const struct {
        const char* Name;
        mode_t FolderMode;
        bool FolderMine; // the folder belongs to the user who deletes
        bool FileMine;
        int Error;
    } cases[] = {
        {"open", 0777, false, false, 0},           {"closed", 0555, false, true, EACCES},
        {"no-search", 0666, false, true, EACCES},  {"sticky-theirs", 01777, false, false, EPERM},
        {"sticky-my-file", 01777, false, true, 0}, {"sticky-my-folder", 01777, true, false, 0},
    };
    QStringList folders;
    for (const auto& c : cases)
        folders << dir + "/" + c.Name;
    for (const auto& c : cases) {
        const QString folder = dir + "/" + c.Name;
        const QString file = folder + "/a.jpg";
        ASSERT_TRUE(ovtest::writeFile(file, "a picture"));
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.FileMine ? nobody : 0, 0), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.FolderMine ? nobody : 0, 0), 0);
    }
    ovtest::ScopedUserRights::openForOthers(folders);
    for (const auto& c : cases)
        ASSERT_EQ(::chmod(QFile::encodeName(dir + "/" + c.Name).constData(), c.FolderMode), 0);
    const ovtest::ScopedUserRights user;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DeleteRightError(dir + "/" + c.Name + "/a.jpg"), c.Error);
    }
}

TEST_F(FileOperationsTest, RewritingAFileKeepsItWholeUntilTheNewVersionTakesItsPlace) {
    struct TGuard {
        ~TGuard() { SetRenameFallbackForTest(0); }
    } guard;
    // With the file system's exchange, then with the three renames of one that has none.
    for (const int level : {0, 1}) {
        SCOPED_TRACE(level);
        SetRenameFallbackForTest(level);
        const QString file = Make(QString("w%1/a.jpg").arg(level), "old contents");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0604), 0);
        const QDateTime when(QDate(2017, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
        ASSERT_EQ(SetFileDateTime(file, QDateTimeToDays(when)), 0);
        const QString folder = QFileInfo(file).path();

        // A failed edit, and an edit under which the file was replaced: the file is as it was.
        EXPECT_FALSE(RewriteFileSafely(file, [](const QString& copy) {
            ovtest::writeFile(copy, "half");
            return false;
        }));
        EXPECT_EQ(ovtest::readFile(file), "old contents");
        EXPECT_FALSE(RewriteFileSafely(file, [&](const QString& copy) {
            ovtest::writeFile(copy, "edited");
            QFile::remove(file);
            ovtest::writeFile(file, "someone else's");
            return true;
        }));
        EXPECT_EQ(ovtest::readFile(file), "someone else's");
        ovtest::writeFile(file, "old contents");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0604), 0);
        ASSERT_EQ(SetFileDateTime(file, QDateTimeToDays(when)), 0);

        // The edit that works: new contents, the old permissions and dates, nothing else left.
        EXPECT_TRUE(RewriteFileSafely(file, [](const QString& copy) {
            QFile f(copy);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("new contents") == 12;
        }));
        EXPECT_EQ(ovtest::readFile(file), "new contents");
        EXPECT_EQ(Mode(file), 0604u);
        EXPECT_EQ(QFileInfo(file).lastModified(), when);
        EXPECT_EQ(Snapshot(folder).keys(), QStringList{"a.jpg"});
    }
}

TEST_F(FileOperationsTest, ARewriteHoldsItsFolderSoNoOtherRunRemovesItsCopy) {
    const QString file = Make("held/a.jpg", "old contents");
    const QString folder = QFileInfo(file).path();
    // A copy a killed run left: the first rewrite in the folder removes it.
    const QString leftover = Make("held/.ovcopy-abcdef.tmp", "killed");
    bool copyStayed = false;
    EXPECT_TRUE(RewriteFileSafely(file, [&](const QString& copy) {
        // Another run (the save, another turn) enters the folder now: it cannot clear it while the copy waits.
        TFolderLocks other(IsRewriteCopyName);
        EXPECT_TRUE(other.Enter(folder));
        copyStayed = QFileInfo::exists(copy);
        other.ReleaseAll();
        return ovtest::writeFile(copy, "new contents");
    }));
    EXPECT_TRUE(copyStayed);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_EQ(ovtest::readFile(file), "new contents");
    EXPECT_EQ(Snapshot(folder).keys(), QStringList{"a.jpg"});
}
