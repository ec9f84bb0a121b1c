#include "common/AppFolders.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
// A fresh folder in the sandbox, ending with '/'.
QString FreshFolder(const QString& name) {
    const QString path = ovtest::sandboxRoot() + "/" + name + "/";
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

struct SettingsPathGuard {
    QString saved = SettingsPath;
    ~SettingsPathGuard() { SettingsPath = saved; }
};
} // namespace

TEST(ProgramIni, AccessorsRoundTripAndFallBackToDefaults) {
    SettingsPathGuard guard;
    SettingsPath = FreshFolder("ini-access");
    ASSERT_TRUE(ovtest::writeFile(SettingsPath + "qp.ini", "[Global]\nLanguage=12x\nOther= 7 \n"));
    EXPECT_EQ(readIniEntryInteger("Language", 255), 255);
    EXPECT_EQ(readIniEntryInteger("other", 0), 7);
    EXPECT_EQ(readIniEntryInteger("Missing", -3), -3);
    EXPECT_EQ(readIniEntryString("Missing", "def"), "def");

    const QString folder = QString::fromUtf8("/media/Фото  2024/"); // non-ASCII, stored as UTF-8
    EXPECT_TRUE(writeIniEntryString("LastFolder1", folder));
    EXPECT_TRUE(writeIniEntryInteger("Ask_auto_align", 0, "Dialogs_v1"));
    EXPECT_EQ(readIniEntryString("lastfolder1"), folder.trimmed());
    EXPECT_EQ(readIniEntryInteger("Ask_auto_align", 1, "dialogs_v1"), 0);
    EXPECT_TRUE(ovtest::readFile(SettingsPath + "qp.ini").contains("LastFolder1=" + folder.toUtf8()));
    // A stored empty value is the empty text, not the default.
    EXPECT_TRUE(writeIniEntryString("openFolder", ""));
    EXPECT_EQ(readIniEntryString("openFolder", "def"), "");

    // A line break would inject keys: refused, and the file keeps its old value.
    EXPECT_FALSE(writeIniEntryString("LastFolder1", "/x\n[Global]\nImageRawCachePath=/home"));
    EXPECT_EQ(readIniEntryString("LastFolder1"), folder.trimmed());
    EXPECT_EQ(readIniEntryString("ImageRawCachePath", "none"), "none");

    // Without a settings folder nothing is read or written.
    SettingsPath.clear();
    EXPECT_FALSE(writeIniEntryInteger("Language", 1));
    EXPECT_EQ(readIniEntryInteger("Language", 255), 255);
}

TEST(ProgramIni, FirstRunCheckCreatesTheFileOnce) {
    SettingsPathGuard guard;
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
    ASSERT_TRUE(ovtest::writeFile(SettingsPath.chopped(1), "a file where the folder should be"));
    EXPECT_FALSE(checkIniEntries());
}
