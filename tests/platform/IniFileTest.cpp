/*
 * Runs the INI reader and writer, the registry-like store and the path helpers against real files
 * below the test sandbox. The INI tests that need content put known bytes on disk through TempIni,
 * open one or more IniFile objects on that path, and check values read back or the exact bytes
 * left. Several open a second object on the same path, so a value held only in the first object's
 * memory would not pass. Number parsing, path comparison and name ordering need no file and run
 * from literals.
 */
#include "platform/ini/IniFile.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/ShellPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// Removes what an earlier run left, so each test starts from known bytes. Null content leaves no
// file at all, while empty but non-null content would still write an empty one.
QString TempIni(const char* name, const QByteArray& content) {
    const QString path = ovtest::sandboxRoot() + "/ini/" + name;
    QFile::remove(path);
    if (!content.isNull()) ovtest::writeFile(path, content);
    return path;
}
} // namespace

// Three lines match Global/Language, with 3, 4 and 5. The first one wins, across repeated keys and
// across a second header that differs only in case.
TEST(IniFile, LookupIgnoresCaseTrimsAndTakesFirstMatch) {
    const QString path =
        TempIni("lookup.ini", "; comment\n[Global]\n  Language = 3 \nlanguage=4\n[GLOBAL]\nLanguage=5\n"
                              "[Other]\nName=caf\xC3\xA9\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("global", "LANGUAGE", 255), 3);
    EXPECT_EQ(ini.ReadString("other", "name"), QString::fromUtf8("caf\xC3\xA9"));
    EXPECT_EQ(ini.ReadString("Missing", "x", "def"), "def");
    EXPECT_EQ(ini.ReadSection("Global"), QStringList{"Language"});
    // Headers are listed as written, so both spellings appear here although a lookup treats them
    // alike.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Global", "GLOBAL", "Other"}));
}

TEST(IniFile, IntegerParsing) {
    // The default 99 marks text that is refused: trailing letters, nothing at all, or a number too
    // large for a 32-bit int. A dollar sign or 0x means hexadecimal, so $1F is 1*16+15 = 31.
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"12", 12},  {"-7", -7}, {"$1F", 31}, {"0x10", 16},
                 {"12x", 99}, {"", 99},   {" 5 ", 5},  {"99999999999", 99}};
    for (const auto& c : cases)
        EXPECT_EQ(IniFile::ParseInteger(c.text, 99), c.expected) << c.text;
}

TEST(IniFile, WriteKeepsOtherLinesAndOrder) {
    const QString path = TempIni("write.ini", "[A]\r\n; keep me\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    IniFile ini(path);
    // An existing key is changed in place and keeps its own spelling, so the file still says x,
    // not X. The new key z goes after the section's last key, before the blank line, and the new
    // section C goes to the end. CRLF line ends are kept throughout.
    ASSERT_TRUE(ini.WriteInteger("a", "X", 5));
    ASSERT_TRUE(ini.WriteString("A", "z", "new"));
    ASSERT_TRUE(ini.WriteString("C", "w", QString::fromUtf8("\xD0\x96")));
    EXPECT_EQ(ovtest::readFile(path),
              QByteArray("[A]\r\n; keep me\r\nx=5\r\nz=new\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\n"
                         "w=\xD0\x96\r\n"));
    // A second object on the same file sees the writes.
    IniFile other(path);
    EXPECT_EQ(other.ReadString("c", "W"), QString::fromUtf8("\xD0\x96"));
    // The other object has already read the file by now, so it must notice these later removals
    // too.
    ASSERT_TRUE(ini.DeleteKey("A", "x"));
    ASSERT_TRUE(ini.EraseSection("b"));
    EXPECT_FALSE(other.ValueExists("A", "x"));
    EXPECT_FALSE(other.SectionExists("B"));
}

TEST(IniFile, MissingFileIsCreatedOnWriteAndLineBreaksAreRefused) {
    const QString path = TempIni("sub/new.ini", QByteArray());
    IniFile ini(path);
    // Reading gives the default and must not create the file as a side effect.
    EXPECT_EQ(ini.ReadInteger("Global", "UbNormalClose", 7), 7);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Written as it stands, this value would come back as three lines: the key, a second header
    // and another key. The refusal must also happen before the file is created.
    EXPECT_FALSE(ini.WriteString("Global", "LastFolder1", "/media/x\n[Global]\nImageRawCachePath=/home"));
    EXPECT_FALSE(ini.WriteString("Global", "k", "a\rb"));
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(ini.WriteString("Global", "LastFolder1", "/media/x"));
    EXPECT_EQ(ovtest::readFile(path), QByteArray("[Global]\nLastFolder1=/media/x\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"new.ini"});
}

TEST(IniFile, WriteFailureReportsFalse) {
    const QString dir = ovtest::sandboxRoot() + "/ini/readonly";
    QDir().mkpath(dir);
    ovtest::ScopedUserRights::openForOthers({dir});
    // Read and execute without write: the folder can be entered and its entries looked up, but no
    // file can be created in it. This has to be set before the rights are narrowed below.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
    ovtest::ScopedUserRights rights; // as root, the folder's rights bind as they bind a user
    IniFile ini(dir + "/x.ini");
    EXPECT_FALSE(ini.WriteInteger("A", "b", 1));
    EXPECT_FALSE(QFileInfo::exists(dir + "/x.ini"));
}

TEST(RegistryStore, KeepsValuesPerKey) {
    RegistryStore reg(ovtest::sandboxRoot() + "/reg/registry.ini");
    ASSERT_TRUE(reg.WriteString("\\Software\\Quenvar\\Ostrevan\\1\\", "Account0", "/home/u/.local/share/x/"));
    // The key was written with backslashes at both ends and is read with slashes and none at the
    // ends, yet it is the same key. Value names ignore case in lookups but are listed as written.
    EXPECT_EQ(reg.ReadString("Software/Quenvar/Ostrevan/1", "account0"), "/home/u/.local/share/x/");
    EXPECT_EQ(reg.ValueNames("\\Software\\Quenvar\\Ostrevan\\1\\"), QStringList{"Account0"});
    EXPECT_TRUE(RegistryStore::DefaultFileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

TEST(ShellPaths, SamePathAndNaturalOrder) {
    EXPECT_TRUE(SamePath("/a/b/", "/a//b"));
    EXPECT_TRUE(SamePath("/a/./c/../b", "/a/b"));
    EXPECT_FALSE(SamePath("/a/Photos", "/a/photos"));
    EXPECT_EQ(IncludeTrailingSlash("/a/b"), "/a/b/");
    // A backslash is part of a name here, not a separator.
    EXPECT_EQ(IncludeTrailingSlash("/x/a\\b"), "/x/a\\b/");
    EXPECT_FALSE(SamePath("/x/a\\b", "/x/a/b"));
    // Runs of digits compare as numbers, so 2 comes before 10, and case is ignored, so only 5
    // against 4 decides the second pair. When the numbers are equal, the one with a leading zero
    // sorts later.
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {{"img2.jpg", "img10.jpg", -1},
                 {"IMG_5.jpg", "img_4.jpg", 1},
                 {"a", "a", 0},
                 {"x01", "x1", 1},
                 {"abc", "ab", 1},
                 {"9", "10", -1}};
    for (const auto& c : cases) {
        const int r = NaturalCompare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign is promised: 7 gives 1 and -3
        // gives -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(IniFile, BatchedWritesReachTheFileAtTheEnd) {
    const QString path = TempIni("batch.ini", "[A]\nx=1\n");
    IniFile ini(path);
    ini.BeginUpdate();
    // Updates nest. The first EndUpdate only closes the inner level, and the file changes with the
    // second.
    ini.BeginUpdate();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(ini.WriteInteger("B", QString("k%1").arg(i), i));
    // The object doing the batch sees its own pending values before they are on disk.
    EXPECT_EQ(ini.ReadInteger("B", "k49", -1), 49);
    ASSERT_TRUE(ini.EndUpdate());
    // A fresh object reads from disk, so it shows that nothing has been written yet.
    EXPECT_FALSE(IniFile(path).ValueExists("B", "k0"));
    ASSERT_TRUE(ini.EndUpdate());
    EXPECT_EQ(IniFile(path).ReadInteger("B", "k49", -1), 49);
    EXPECT_EQ(IniFile(path).ReadInteger("A", "x", -1), 1);
}

TEST(IniFile, SecondObjectSeesWritesOfTheSameSizeAtOnce) {
    // Same size, same millisecond: only the file's identity tells the versions apart.
    const QString path = TempIni("stamp.ini", "[Global]\nUbNormalClose=0\n");
    IniFile reader(path);
    IniFile writer(path);
    for (int i = 0; i < 50; ++i) {
        // Reading before each write makes the reader hold the previous version. Round 0 reads 0
        // and writes 1, round 1 reads 1 and writes 0, so a stale copy fails in the next round.
        ASSERT_EQ(reader.ReadInteger("Global", "UbNormalClose", -1), i % 2);
        ASSERT_TRUE(writer.WriteInteger("Global", "UbNormalClose", (i + 1) % 2));
    }
}
