/*
 * Checks the program's ini settings and the folders it uses for settings, caches, pictures and
 * recent places, from the first start through migration to uninstalling. The code under test keeps
 * its paths in process-wide variables and reads the environment, so tests redirect these to fresh
 * sandbox folders, and guard objects put the old values back. InitAppFolders derives the settings
 * and cache paths from the program and data folders, so tests set those two first. Some tests call
 * it twice, because a second start finds the ini file that the first one left.
 */
#include "common/AppFolders.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/RegistryStore.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

// Google Test finds this by argument-dependent lookup, so it has to sit in QString's own global
// namespace, not in the unnamed one below. Without it a failed comparison would not print readable
// text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
// A fresh folder in the sandbox, ending with '/'.
QString FreshFolder(const QString& name) {
    const QString path = ovtest::sandboxRoot() + "/" + name + "/";
    // Leftovers of an earlier run would change the results. A folder that is not there is no
    // problem here.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Restores the path in its destructor, so a test that leaves early through a failed ASSERT still
// does not affect the next one.
struct SettingsPathGuard {
    QString saved = SettingsPath;
    ~SettingsPathGuard() { SettingsPath = saved; }
};
} // namespace

TEST(ProgramIni, AccessorsRoundTripAndFallBackToDefaults) {
    SettingsPathGuard guard;
    SettingsPath = FreshFolder("ini-access");
    // "12x" is not a whole number and yields the default, while " 7 " is read as 7 despite the
    // blanks. Key names match whatever their case: "other" finds "Other".
    ASSERT_TRUE(ovtest::writeFile(SettingsPath + "qp.ini", "[Global]\nLanguage=12x\nOther= 7 \n"));
    EXPECT_EQ(readIniEntryInteger("Language", 255), 255);
    EXPECT_EQ(readIniEntryInteger("other", 0), 7);
    EXPECT_EQ(readIniEntryInteger("Missing", -3), -3);
    EXPECT_EQ(readIniEntryString("Missing", "def"), "def");

    // The double blank inside the name has to survive the round trip; only blanks at the ends of a
    // value are open to trimming, and this one has none there.
    const QString folder = QString::fromUtf8("/media/Фото  2024/"); // non-ASCII, stored as UTF-8
    EXPECT_TRUE(writeIniEntryString("LastFolder1", folder));
    EXPECT_TRUE(writeIniEntryInteger("Ask_auto_align", 0, "Dialogs_v1"));
    EXPECT_EQ(readIniEntryString("lastfolder1"), folder.trimmed());
    // The section name ignores case too. The default is 1, so reading 0 proves that the stored
    // value was found.
    EXPECT_EQ(readIniEntryInteger("Ask_auto_align", 1, "dialogs_v1"), 0);
    EXPECT_TRUE(ovtest::readFile(SettingsPath + "qp.ini").contains("LastFolder1=" + folder.toUtf8()));
    // A stored empty value is the empty text, not the default.
    EXPECT_TRUE(writeIniEntryString("openFolder", ""));
    EXPECT_EQ(readIniEntryString("openFolder", "def"), "");

    // A line break would inject keys: refused, and the file keeps its old value.
    EXPECT_FALSE(writeIniEntryString("LastFolder1", "/x\n[Global]\nImageRawCachePath=/home"));
    EXPECT_EQ(readIniEntryString("LastFolder1"), folder.trimmed());
    // Written as it stands, the third line of that text would have become a key of its own, and
    // this read would return "/home".
    EXPECT_EQ(readIniEntryString("ImageRawCachePath", "none"), "none");

    // Without a settings folder nothing is read or written.
    SettingsPath.clear();
    EXPECT_FALSE(writeIniEntryInteger("Language", 1));
    EXPECT_EQ(readIniEntryInteger("Language", 255), 255);
}

TEST(ProgramIni, FirstRunCheckCreatesTheFileOnce) {
    SettingsPathGuard guard;
    // "sub/" is not created here, so the check has to make the folder as well as the file.
    SettingsPath = FreshFolder("ini-check") + "sub/";
    ASSERT_TRUE(checkIniEntries());
    IniFile ini(SettingsPath + "qp.ini");
    EXPECT_EQ(ini.ReadInteger("Global", "mainVersion", 0), 1);
    EXPECT_TRUE(ini.ValueExists("Global", "saveFolder"));

    // A later run leaves the folders alone.
    ASSERT_TRUE(writeIniEntryString("saveFolder", "/photos/"));
    ASSERT_TRUE(checkIniEntries());
    EXPECT_EQ(readIniEntryString("saveFolder"), "/photos/");

    // A settings folder that cannot hold the file fails.
    SettingsPath = FreshFolder("ini-check-file") + "blocked/";
    // Without its trailing '/' the path names a plain file, which keeps a folder of that name from
    // being made.
    ASSERT_TRUE(ovtest::writeFile(SettingsPath.chopped(1), "a file where the folder should be"));
    EXPECT_FALSE(checkIniEntries());
}

namespace {
// Saves and restores every process-wide folder and the data folder of the environment.
struct FoldersGuard {
    // Copied when the guard is constructed, so it has to be declared before a Sandbox or anything
    // else that changes these values.
    QString program = ProgramPath, pictures = PicturesPath, settings = SettingsPath, raw = RawSubfolder,
            sessions = SessionsSubfolder, temp = TempCachePath, common = CommonPath;
    std::array<QString, RecentFolderCount> recent = RecentFolders, stored = StoredRecentFolders;
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    ~FoldersGuard() {
        ProgramPath = program;
        PicturesPath = pictures;
        SettingsPath = settings;
        RawSubfolder = raw;
        SessionsSubfolder = sessions;
        TempCachePath = temp;
        CommonPath = common;
        RecentFolders = recent;
        StoredRecentFolders = stored;
        qputenv("XDG_DATA_HOME", dataHome);
    }
};

// The account list of the default store (the sandbox's config folder).
QStringList Accounts() {
    RegistryStore store;
    QStringList accounts;
    // Reads Account0, Account1 and so on up to the first missing number; an account after a gap is
    // not seen.
    for (int i = 0; i < 1000 && store.ValueExists(ProgramRegistryKey, QString("Account%1").arg(i)); ++i)
        accounts << store.ReadString(ProgramRegistryKey, QString("Account%1").arg(i));
    return accounts;
}

bool IsDir(const QString& path) {
    return QFileInfo(path).isDir();
}
bool IsFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// A sandbox with a program folder, a pictures folder and a local data folder.
struct Sandbox {
    QString root, program, pictures, data;
    // Changes process-wide paths and the environment without restoring them, so a test needs a
    // FoldersGuard declared before it. The settings path is not set here; InitAppFolders works it
    // out from the data folder.
    explicit Sandbox(const QString& name) {
        root = FreshFolder(name);
        program = root + "program/";
        pictures = root + "pictures/";
        data = root + "data/";
        for (const QString& f : {program, pictures, data})
            QDir().mkpath(f);
        ProgramPath = program;
        PicturesPath = pictures;
        // The variable holds the folder without its trailing '/'.
        qputenv("XDG_DATA_HOME", data.chopped(1).toUtf8());
    }
};
} // namespace

TEST(AppFolders, InitMakesTheFoldersAndTakesTheShippedIni) {
    FoldersGuard guard;
    Sandbox box("init-normal");
    // Only a name at this point: the folder is not made by the test, so the second start has to
    // create it along with its sub-folder.
    const QString tempParent = box.root + "tmpcache";
    ASSERT_TRUE(ovtest::writeFile(box.program + "qp.ini",
                                  "[Global]\nLanguage=3\nImageTempCachePath=" + tempParent.toUtf8() + "\n"));
    InitAppFolders();
    const QString settings = box.data + "Quenvar/Ostrevan/1/";
    EXPECT_EQ(SettingsPath, settings);
    EXPECT_EQ(RawSubfolder, "raw/");
    EXPECT_EQ(SessionsSubfolder, "sessions/");
    EXPECT_EQ(CommonPath, box.data + "Quenvar/Common/");
    for (const QString& f : {settings + "raw/", settings + "sessions/", settings + "temp/", CommonPath})
        EXPECT_TRUE(IsDir(f)) << f.toStdString();
    // First run: the program folder's qp.ini is taken, and this program folder is recorded.
    EXPECT_EQ(readIniEntryInteger("Language", 255), 3);
    EXPECT_EQ(readIniEntryString("ProgramFolder"), box.program);
    EXPECT_EQ(Accounts().count(settings), 1);
    // The temporary image folder is read before the copy, so it starts with the next run.
    EXPECT_TRUE(TempCachePath.isEmpty());

    InitAppFolders();
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(tempParent) + "/qtf_[0-9]{14}/$")
                    .match(TempCachePath)
                    .hasMatch())
        << TempCachePath.toStdString();
    EXPECT_TRUE(IsDir(TempCachePath));
    // The second start finds its settings folder in the account list and does not add it again.
    EXPECT_EQ(Accounts().count(settings), 1);
    // The 20 characters are "/qtf_" with 5, the 14 digits and the closing '/'.
    EXPECT_EQ(TempCachePath.size(), tempParent.size() + 20);
}

// The pictures folder is the user's own as the desktop names it, made when first needed: a home without one
// never gets an "images" folder beside the program, where an installed program may not write.
TEST(AppFolders, ThePicturesFolderIsTheUsersOwnAndMadeWhenFirstNeeded) {
    FoldersGuard guard;
    // Pictures, Bilder and Fotos below this folder are deleted by the test, so the home folder has
    // to be a sandbox one when it runs.
    const QString home = QDir::homePath();
    const QString dirsFile = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    const QByteArray env = qgetenv("XDG_PICTURES_DIR");
    const struct {
        const char* File; // the user's folders file
        QString Env;      // XDG_PICTURES_DIR in the environment
        QString Expected;
    } cases[] = {
        {nullptr, "", home + "/Pictures/"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "", home + "/Bilder/"},
        {nullptr, home + "/Fotos", home + "/Fotos/"},
        // As xdg-user-dir reads them: the file before the environment.
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Fotos", home + "/Bilder/"},
        // The home folder itself is the file's way of saying there is none.
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", "", home + "/Pictures/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        // Each case starts with none of the candidate folders, so one that exists later was made
        // by the calls below.
        for (const char* name : {"Pictures", "Bilder", "Fotos"})
            QDir(home + "/" + name).removeRecursively();
        QFile::remove(dirsFile);
        if (c.File) {
            ASSERT_TRUE(ovtest::writeFile(dirsFile, c.File));
        }
        if (c.Env.isEmpty())
            qunsetenv("XDG_PICTURES_DIR");
        else
            qputenv("XDG_PICTURES_DIR", c.Env.toUtf8());
        InitProgramPaths();
        EXPECT_EQ(PicturesPath, c.Expected);
        // InitProgramPaths only settles the name; the folder appears with the first
        // GetPicturesFolder call.
        EXPECT_FALSE(IsDir(c.Expected));
        EXPECT_EQ(GetPicturesFolder(), c.Expected);
        EXPECT_TRUE(IsDir(c.Expected));
        EXPECT_FALSE(QFileInfo::exists(ProgramPath + "images"));
    }
    QFile::remove(dirsFile);
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing, so the original state can be put back exactly.
    if (env.isNull())
        qunsetenv("XDG_PICTURES_DIR");
    else
        qputenv("XDG_PICTURES_DIR", env);

    // A start puts nothing into the pictures folder, once the user made it or each time again.
    QDir(home + "/Pictures").removeRecursively();
    InitProgramPaths();
    ASSERT_EQ(PicturesPath, home + "/Pictures/");
    // The Sandbox constructor points PicturesPath at a folder of its own, so the value is kept
    // here and put back after it.
    const QString pictures = PicturesPath;
    Sandbox box("init-pictures");
    PicturesPath = pictures;
    for (const bool made : {false, true}) {
        if (made) {
            ASSERT_TRUE(QDir().mkpath(pictures));
        }
        // Started twice because the first run has steps, such as taking the ini file, that a later
        // run does not repeat.
        InitAppFolders();
        InitAppFolders();
        // A missing pictures folder stays missing, and one the user made stays empty, hidden files
        // included.
        EXPECT_EQ(IsDir(pictures), made);
        EXPECT_EQ(QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
    }
    EXPECT_EQ(QDir(box.program).entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter("images"), QStringList());
}

TEST(AppFolders, SettingsFallBackToTheProgramFolder) {
    const struct {
        const char* name;
        bool dataIsProgram;        // the local data folder is the program folder
        bool productFolderBlocked; // "Quenvar" is a file, so the settings folder cannot be made
    } cases[] = {{"init-same", true, false}, {"init-blocked", false, true}};
    for (const auto& c : cases) {
        // Made inside the loop, so the second case starts from the original paths and not from
        // those of the first.
        FoldersGuard guard;
        Sandbox box(c.name);
        if (c.dataIsProgram) qputenv("XDG_DATA_HOME", box.program.toUtf8());
        if (c.productFolderBlocked) {
            ASSERT_TRUE(ovtest::writeFile(box.data + "Quenvar", "not a folder"));
        }
        InitAppFolders();
        EXPECT_EQ(SettingsPath, box.program) << c.name;
        // Settings and program files share one folder here, so the caches move below "temp/",
        // unlike the plain "raw/" and "sessions/" of a normal start.
        EXPECT_EQ(RawSubfolder, "temp/raw/") << c.name;
        EXPECT_EQ(SessionsSubfolder, "temp/sessions/") << c.name;
        EXPECT_TRUE(IsDir(box.program + "temp/sessions/")) << c.name;
        EXPECT_TRUE(IsFile(box.program + "qp.ini")) << c.name;
    }
}

TEST(AppFolders, CacheCleaningStaysInsideTheProgramsFolders) {
    FoldersGuard guard;
    Sandbox box("cache");
    ASSERT_TRUE(ovtest::writeFile(box.program + "qp.ini",
                                  "[Global]\nImageTempCachePath=" + box.root.toUtf8() + "tmpcache\n"));
    InitAppFolders();
    InitAppFolders(); // now with a temporary image folder
    ASSERT_FALSE(TempCachePath.isEmpty());
    // The sub-folder variables are relative and mean something only behind SettingsPath.
    const QString raw = SettingsPath + RawSubfolder, sessions = SettingsPath + SessionsSubfolder;
    const QString victim = box.root + "photos/";
    for (const QString& f : {raw + "a.cr2", raw + "sub/keep.txt", sessions + "s1/x", sessions + "y",
                             TempCachePath + "t.tif", victim + "photo.jpg"})
        ASSERT_TRUE(ovtest::writeFile(f, "x"));
    // Lies inside the settings folder by its path but leads to the photos outside, so comparing
    // path text alone would not protect them.
    ASSERT_TRUE(QFile::link(victim.chopped(1), SettingsPath + "link"));

    // Stored cache paths that point elsewhere are left alone.
    for (const QString& stored : {victim, box.root, SettingsPath, SettingsPath + "link/", QString("/")}) {
        ASSERT_TRUE(writeIniEntryString("ImageRawCachePath", stored));
        CleanCacheFolders();
        EXPECT_TRUE(IsFile(victim + "photo.jpg")) << stored.toStdString();
        EXPECT_TRUE(IsFile(SettingsPath + "qp.ini")) << stored.toStdString();
    }
    EXPECT_FALSE(IsOwnCacheFolder(CommonPath));
    EXPECT_FALSE(IsOwnCacheFolder(box.pictures));

    ASSERT_TRUE(writeIniEntryString("ImageRawCachePath", ""));
    // Written again because the cleaning rounds above may already have emptied the temporary
    // folder.
    ovtest::writeFile(TempCachePath + "t.tif", "x");
    CleanCacheFolders();
    EXPECT_FALSE(IsFile(raw + "a.cr2"));
    EXPECT_TRUE(IsFile(raw + "sub/keep.txt")); // the RAW cache keeps its sub-folders
    EXPECT_TRUE(IsDir(sessions));
    // Unlike the RAW cache, the sessions folder loses its sub-folders too, here s1 with its file;
    // the folder itself stays.
    EXPECT_TRUE(QDir(sessions).isEmpty());
    EXPECT_TRUE(IsDir(TempCachePath));
    EXPECT_TRUE(QDir(TempCachePath).isEmpty());
    EXPECT_TRUE(IsFile(victim + "photo.jpg"));

    // At close the temporary image folder goes as well.
    const QString temp = TempCachePath;
    CleanCacheFolders(true);
    EXPECT_FALSE(IsDir(temp));
}

TEST(AppFolders, RecentFolderListRules) {
    FoldersGuard guard;
    Sandbox box("recent");
    SettingsPath = box.data;
    QStringList d;
    for (int i = 1; i <= 9; ++i) {
        // d[i] is folder number i + 1, so d[0] is "d1/" and d[8] is "d9/".
        d << box.root + QString("d%1/").arg(i);
        QDir().mkpath(d.last());
    }
    RecentFolders = {};
    AddRecentFolder(d[0].chopped(1)); // without the trailing '/'
    AddRecentFolder(d[1]);
    // A folder already in the list moves to the front instead of being entered twice. The first
    // call left out the '/', so the match also shows that paths are brought to one form.
    AddRecentFolder(d[0]);
    EXPECT_EQ(RecentFolders[0], d[0]);
    EXPECT_EQ(RecentFolders[1], d[1]);
    EXPECT_TRUE(RecentFolders[2].isEmpty());
    // Folders differing only in case are different folders.
    AddRecentFolder(box.root + "Photos");
    AddRecentFolder(box.root + "photos");
    EXPECT_EQ(RecentFolders[1], box.root + "Photos/");
    // Seven more folders, d[2] to d[8], fill places 0 to 6 with the newest first and push out the
    // four entries from before.
    for (int i = 2; i < 9; ++i)
        AddRecentFolder(d[i]);
    EXPECT_EQ(RecentFolders[0], d[8]);
    EXPECT_EQ(RecentFolders[6], d[2]); // the oldest dropped off
    // The later entries move up by one, so d[7] is first, d[5] is at index 2, and the last place
    // becomes empty.
    DeleteRecentFolder(0);
    EXPECT_EQ(RecentFolders[0], d[7]);
    EXPECT_EQ(RecentFolders[5], d[2]);
    EXPECT_TRUE(RecentFolders[6].isEmpty());

    // A folder missing at load is not offered but stays known; the next save writes it empty.
    ASSERT_TRUE(SaveRecentFolders());
    QDir(d[5]).removeRecursively();
    LoadRecentFolders();
    const int missing = 2; // d[5] sits third after the deletion
    // The place of the missing folder stays empty; the others do not close up, so index numbers
    // still match the stored list.
    EXPECT_TRUE(RecentFolders[missing].isEmpty());
    EXPECT_EQ(StoredRecentFolders[missing], d[5]);
    EXPECT_EQ(RecentFolders[0], d[7]);
    ASSERT_TRUE(SaveRecentFolders());
    // Ini keys count from 1, so index 2 is LastFolder3. The default "unset" tells a key stored
    // empty from a key that is absent.
    EXPECT_EQ(readIniEntryString("LastFolder3", "unset"), "");
    EXPECT_FALSE(IsRecentFoldersEmpty());
}

TEST(AppFolders, RecentFoldersMenu) {
    FoldersGuard guard;
    QWidget owner;
    QList<QAction*> items;
    for (int i = 1; i <= RecentFolderCount; ++i) {
        items << new QAction(&owner);
        // The menu code receives only the owner widget, so the object names, numbered from 1, are
        // what ties an action to its place in the list.
        items.last()->setObjectName(QString("menuFolder%1").arg(i));
    }
    auto* separator = new QAction(&owner);
    separator->setObjectName("N1");
    QString longPath = "/media/Tom & Jerry/";
    while (longPath.size() < 79)
        longPath += "x";
    longPath += "/";
    ASSERT_EQ(longPath.size(), 80);
    RecentFolders = {longPath, "/short/"};
    UpdateRecentFoldersMenu(&owner);
    // The 80 characters are cut to the first 3, three dots and the last 44, which makes 50; the
    // tool tip keeps the full path.
    EXPECT_EQ(items[0]->text(), QString(longPath.left(3) + "..." + longPath.right(44)).replace("&", "&&"));
    EXPECT_EQ(items[0]->toolTip(), longPath);
    EXPECT_EQ(items[1]->text(), "/short/");
    EXPECT_TRUE(items[1]->isVisible());
    // Places without a folder are both hidden and disabled. The separator stays as long as there
    // is a folder to show and goes with the last one.
    EXPECT_FALSE(items[2]->isVisible());
    EXPECT_FALSE(items[2]->isEnabled());
    EXPECT_TRUE(separator->isVisible());
    RecentFolders = {};
    UpdateRecentFoldersMenu(&owner);
    EXPECT_FALSE(items[0]->isVisible());
    EXPECT_FALSE(separator->isVisible());
}

TEST(AppFolders, MigrationTakesTheOldSettings) {
    FoldersGuard guard;
    Sandbox box("migrate");
    const QString folder = box.data, old = folder + "old/";
    const QString kept = box.root + "kept/", o1 = box.root + "o1/", o3 = box.root + "o3/",
                  raw = box.root + "raw/";
    // "gone/" and "gone2/" are not made, so the settings below that name them point to missing
    // folders.
    for (const QString& f : {kept, o1, o3, raw})
        QDir().mkpath(f);
    const QByteArray r = box.root.toUtf8();
    ASSERT_TRUE(ovtest::writeFile(folder + "qp.ini", "[Global]\nLanguage=5\nLastFolder1=" + kept.toUtf8() +
                                                         "\nLastFolder2=" + r + "gone/\n"));
    ASSERT_TRUE(ovtest::writeFile(old + "qp.ini", "[Global]\nLanguage=3\nImageRawCachePath=" + raw.toUtf8() +
                                                      "\nsaveFolder=" + r +
                                                      "gone/\nAsk_save_output=0\n"
                                                      "LastFolder1=" +
                                                      o1.toUtf8() + "\nLastFolder2=" + r +
                                                      "gone2/\nLastFolder3=" + o3.toUtf8() + "\n"));
    ASSERT_TRUE(ovtest::writeFile(old + "qovi.dat", "record"));
    ASSERT_TRUE(ovtest::writeFile(old + "SelImage.ini", "[x]"));
    MigrateOldSettings(folder);
    IniFile ini(folder + "qp.ini");
    // The old value 3 wins over the new file's 5. The default -9 occurs in neither file, so a
    // missing key would show.
    EXPECT_EQ(ini.ReadInteger("Global", "Language", -9), 3);
    EXPECT_EQ(ini.ReadString("Global", "ImageRawCachePath"), raw);
    EXPECT_FALSE(ini.ValueExists("Global", "saveFolder")); // its folder is gone
    EXPECT_EQ(ini.ReadInteger("Global", "Ask_save_output", -9), 0);
    // The new file's folders come first, then the old ones, each only if it still exists: "gone/"
    // and "gone2/" fall out, and kept, o1 and o3 close up to places 1 to 3.
    EXPECT_EQ(ini.ReadString("Global", "LastFolder1"), kept);
    EXPECT_EQ(ini.ReadString("Global", "LastFolder2"), o1);
    EXPECT_EQ(ini.ReadString("Global", "LastFolder3"), o3);
    EXPECT_EQ(ovtest::readFile(folder + "qovi.dat"), "record");
    EXPECT_TRUE(IsFile(folder + "SelImage.ini"));
    // The old folder is removed once its contents are taken, so a later start has nothing to
    // migrate again.
    EXPECT_FALSE(IsDir(old));

    // A missing old language (-1) leaves the new one; without a new qp.ini the kept settings still arrive.
    const struct {
        const char* name;
        bool newIniExists;
        int expectedLanguage;
    } cases[] = {{"migrate-keep", true, 5}, {"migrate-fresh", false, 255}};
    for (const auto& c : cases) {
        const QString f = FreshFolder(c.name);
        if (c.newIniExists) ovtest::writeFile(f + "qp.ini", "[Global]\nLanguage=5\n");
        ovtest::writeFile(f + "old/qp.ini", "[Global]\nLanguage=-1\nLastFolder1=" + o1.toUtf8() + "\n");
        ovtest::writeFile(f + "old/qov.dat", "data");
        MigrateOldSettings(f);
        IniFile n(f + "qp.ini");
        // 255 is the default of this read, so the second case expects that the old -1 was not
        // carried over.
        EXPECT_EQ(n.ReadInteger("Global", "Language", 255), c.expectedLanguage) << c.name;
        EXPECT_EQ(n.ReadString("Global", "LastFolder1"), o1) << c.name;
        EXPECT_TRUE(IsFile(f + "qov.dat")) << c.name;
        EXPECT_FALSE(IsDir(f + "old/")) << c.name;
    }

    // Nothing to migrate from: "old/" is left as it is.
    const QString f = FreshFolder("migrate-none");
    // Here "old/" has no qp.ini, and the data file alone must not set off a migration.
    ovtest::writeFile(f + "old/qovi.dat", "record");
    MigrateOldSettings(f);
    EXPECT_TRUE(IsFile(f + "old/qovi.dat"));
}

TEST(AppFolders, AccountListTakesEachFolderOnce) {
    const QString folder = FreshFolder("accounts") + "settings/";
    QDir().mkpath(folder);
    const QString key = ProgramRegistryKey;
    {
        // A store of its own in a fresh folder, so the account list that the other tests read is
        // left alone.
        RegistryStore store(FreshFolder("accounts-a") + "registry.ini");
        store.WriteString(key, "Account0", "/a/");
        store.WriteString(key, "Account1", "/b/");
        store.WriteString(key, "Account2", folder);
        // Account2 already holds this folder, so no new entry may appear.
        RegisterAccountFolder(folder, store);
        EXPECT_FALSE(store.ValueExists(key, "Account3"));
        // A folder that does not exist is not entered.
        RegisterAccountFolder(folder + "missing/", store);
        EXPECT_FALSE(store.ValueExists(key, "Account3"));
        // The first empty value takes the new folder.
        store.WriteString(key, "Account1", "");
        RegisterAccountFolder(folder.chopped(1), store);
        // The text is stored as it was passed in, with no trailing '/' added.
        EXPECT_EQ(store.ReadString(key, "Account1"), folder.chopped(1));
    }
    {
        RegistryStore store(FreshFolder("accounts-full") + "registry.ini");
        QByteArray all = "[Software/Quenvar/Ostrevan/1]\n";
        // Fills Account0 to Account999 with values, so there is neither an empty place nor a free
        // number below the limit of 1000.
        for (int i = 0; i < 1000; ++i)
            all += "Account" + QByteArray::number(i) + "=/u" + QByteArray::number(i) + "/\n";
        ASSERT_TRUE(ovtest::writeFile(store.FileName(), all));
        RegisterAccountFolder(folder, store);
        EXPECT_FALSE(store.ValueExists(key, "Account1000"));
        // Compared byte for byte: a full list must not even cause the file to be rewritten.
        EXPECT_EQ(ovtest::readFile(store.FileName()), all);
    }
}

TEST(AppFolders, UninstallClearsOnlyTheOwnSettingsFolder) {
    FoldersGuard guard;
    Sandbox box("uninstall");
    const QString settings = box.data + "Quenvar/Ostrevan/1/";
    const QString victim = box.root + "Other/Quenvar/Ostrevan/1/"; // looks like one, but is not ours
    for (const QString& f :
         {settings + "qp.ini", settings + "qovi.dat", settings + "raw/x.cr2", settings + "presets/p.txt",
          victim + "qp.ini", victim + "photo.jpg", box.program + "temp/raw/y", box.program + "ostrevan"})
        ASSERT_TRUE(ovtest::writeFile(f, "x"));
    RegistryStore store(box.root + "registry.ini");
    // The victim folder and the sandbox root are listed beside the real settings folder, so being
    // in the account list is not enough for a folder to be cleared.
    store.WriteString(ProgramRegistryKey, "Account0", victim);
    store.WriteString(ProgramRegistryKey, "Account1", box.root);
    store.WriteString(ProgramRegistryKey, "Account2", settings);
    UninstallCleanup(box.program, store);
    // The settings and the data file are moved to "old/", the place from which MigrateOldSettings
    // takes them. The caches are deleted, while the user's presets stay where they are.
    EXPECT_TRUE(IsFile(settings + "old/qp.ini"));
    EXPECT_TRUE(IsFile(settings + "old/qovi.dat"));
    EXPECT_FALSE(IsFile(settings + "qp.ini"));
    EXPECT_FALSE(IsDir(settings + "raw/"));
    EXPECT_TRUE(IsFile(settings + "presets/p.txt"));
    EXPECT_TRUE(IsFile(victim + "qp.ini"));
    EXPECT_TRUE(IsFile(victim + "photo.jpg"));
    // In the program folder only "temp/" goes; other files there are kept.
    EXPECT_FALSE(IsDir(box.program + "temp/"));
    EXPECT_TRUE(IsFile(box.program + "ostrevan"));
    // The entry goes from the list even though the folder it named was left untouched.
    EXPECT_FALSE(store.ValueExists(ProgramRegistryKey, "Account0"));

    // Settings kept in the program folder are never cleared.
    ovtest::writeFile(box.program + "qp.ini", "x");
    qputenv("XDG_DATA_HOME", box.program.toUtf8());
    UninstallCleanup(box.program, store);
    EXPECT_TRUE(IsFile(box.program + "qp.ini"));
    EXPECT_TRUE(IsFile(box.program + "ostrevan"));
}

TEST(AppFolders, SiblingViewerClaimIsReleased) {
    FoldersGuard guard;
    CommonPath = FreshFolder("sibling");
    const QString file = CommonPath + "QPVU_sessions/Ostrevan.ini";
    ASSERT_TRUE(
        ovtest::writeFile(file, "[Owner]\nApplication=Ostrevan\n[ChangedFiles]\na=1\n[Other]\nx=1\n"));
    closeQPViewerIni();
    IniFile ini(file);
    // The key has to remain with an empty value; had it been removed, the default "unset" would
    // come back. Only the claim and the list of changed files go, and other sections stay.
    EXPECT_EQ(ini.ReadString("Owner", "Application", "unset"), "");
    EXPECT_FALSE(ini.SectionExists("ChangedFiles"));
    EXPECT_TRUE(ini.ValueExists("Other", "x"));

    // This claim names another application, so the file must come through unchanged to the last
    // byte.
    const QByteArray foreign = "[Owner]\nApplication=Viewer\n[ChangedFiles]\na=1\n";
    ASSERT_TRUE(ovtest::writeFile(file, foreign));
    closeQPViewerIni();
    EXPECT_EQ(ovtest::readFile(file), foreign);
}
