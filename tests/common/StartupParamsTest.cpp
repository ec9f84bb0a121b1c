/*
 * Checks the program's start: finding a command-line switch, making sessions, reading the ini file
 * and settings record, choosing the monitor profile, listing colour profiles and loading display
 * templates. The startup code leaves most of its results in globals, so the fixture points the
 * folder paths at a fresh directory and resets shared state before each of its tests. Two hooks
 * stand in for session creation and the fatal message, which lets a test force a failure and read
 * the text. Tests then run the whole start or a single step and compare globals and files with
 * what is expected.
 */
#include "common/StartupParams.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/LanguageTexts.h"
#include "platform/imaging/DisplayWindow.h"
#include "platform/imaging/ImagingSession.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FindParamTest, WholeParameterTrimmedWithoutRegardToCase) {
    // The result is an index into the arguments, or -1. Quotes are removed as well as the spaces
    // inside them, and what is left must equal the switch as a whole, so neither "-uninstallx" nor
    // "x-uninstall" matches.
    const struct {
        QStringList args;
        const char* sw;
        int expected;
    } cases[] = {
        {{"prog", "x", "-UNINSTALL"}, "-uninstall", 2},
        {{"prog", "\" -uninstall \""}, "-uninstall", 1},
        {{"prog", "  -Uninstall  "}, "-uninstall", 1},
        {{"prog", "\"-Delete_Folder\""}, "-delete_folder", 1},
        {{"prog", "-uninstallx"}, "-uninstall", -1},
        {{"prog", "x-uninstall"}, "-uninstall", -1},
        {{"prog", "-delete_folder", "-uninstall"}, "-uninstall", 2},
        {{"prog"}, "-uninstall", -1},
        {{"-uninstall"}, "-uninstall", 0}, // the program itself, which callers do not count
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindParam(c.sw, c.args), c.expected) << c.args.join('|').toStdString();
}

// Each test gets its own program, settings and common folders.
class StartupParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The trailing slash is part of the value, because file names are appended directly, as
        // QpIni does.
        ProgramPath = root.filePath("program") + "/";
        SettingsPath = root.filePath("settings") + "/";
        CommonPath = root.filePath("common") + "/";
        for (const QString& p : {ProgramPath, SettingsPath, CommonPath})
            ASSERT_TRUE(QDir().mkpath(p));
        // The profile list is filled only once, so entries left by an earlier test would hide this
        // test's files.
        ColorProfiles.clear();
        SettingsWereReset = false;
        DefaultSettings = MakeDefaultSettings(0, 16);
        Settings = DefaultSettings;
        messages.clear();
        sessionsMade = 0;
        // Calls are numbered from 0, so -1 matches none and every session is made; 0 makes the
        // first call fail.
        failSession = -1;
        StartupNewSession = [this]() -> ImageSession* {
            const int n = sessionsMade++;
            return n == failSession ? nullptr : ql_cNewSession();
        };
        // Collects the texts, so a test can check both which message came and that there was no
        // other.
        StartupFatalMessage = [this](const QString& text) { messages << text; };
    }
    // Sessions sit in globals that outlive the fixture and would otherwise carry over into the
    // next test.
    void TearDown() override { FreeImageSessions(); }

    QString ProfilesIni() const { return CommonPath + "qsettings.ini"; }
    QString QpIni() const { return SettingsPath + "qp.ini"; }

    // Qt replaces the X characters to get a unique folder and deletes it together with the
    // fixture.
    QTemporaryDir root{ovtest::sandboxRoot() + "/startup-XXXXXX"};
    QStringList messages;
    int sessionsMade = 0;
    int failSession = -1;
};

TEST_F(StartupParamsTest, NoFirstSessionStopsBeforeTouchingTheIniFile) {
    failSession = 0;
    // A marker that differs from the defaults; if it survives, the settings record was not loaded.
    Settings.ThumbSize = 123;
    // True means that the start must stop; StopStart carries the same answer for code that does
    // not see the return value.
    EXPECT_TRUE(LoadStartupParams());
    EXPECT_TRUE(StopStart);
    EXPECT_EQ(messages, QStringList{GetLanguageTextCap("ER_CREATE_GRAPH_SESSION")});
    EXPECT_FALSE(QFile::exists(QpIni()));
    EXPECT_EQ(Settings.ThumbSize, 123); // the record was not read
}

TEST_F(StartupParamsTest, AnIniFileThatCannotBeMadeStopsTheStart) {
    // The settings "folder" is a file, so qp.ini cannot be made in it.
    ASSERT_TRUE(ovtest::writeFile(root.filePath("blocked"), "x"));
    // The path becomes blocked/qp.ini, below a regular file. Unlike a read-only folder, this fails
    // even for a user with full rights.
    SettingsPath = root.filePath("blocked") + "/";
    EXPECT_TRUE(LoadStartupParams());
    EXPECT_EQ(messages, QStringList{GetLanguageTextCap("ER_READ_REGISTRY")});
}

TEST_F(StartupParamsTest, StartFlagsRecordAndProfilesAreLoaded) {
    IniFile qp(QpIni());
    // The start has to copy this flag to LastCloseState before setting it to 1 for the new run. In
    // the other order each start would look like one after a crash.
    ASSERT_TRUE(qp.WriteInteger("Global", "UbNormalClose", 1)); // the last run did not end normally
    TAppSettings stored = DefaultSettings;
    stored.ThumbSize = 150;
    ASSERT_TRUE(ovtest::writeFile(SettingsPath + "qovi.dat", SettingsToBytes(stored)));
    // Three different sizes are in play: the default, 150 on disk and 999 in memory. Finding 150
    // afterwards proves that the record came from the file.
    Settings.ThumbSize = 999;

    EXPECT_FALSE(LoadStartupParams());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(LastCloseState, 1);
    EXPECT_EQ(qp.ReadInteger("Global", "UbNormalClose", -1), 1);
    EXPECT_EQ(qp.ReadString("Global", "currentVersion"), "1.0");
    // Kept for comparison with the second start, which must leave the stamp as it is.
    const QString stamped = qp.ReadString("Global", "currentVersionData");
    EXPECT_FALSE(stamped.isEmpty());
    EXPECT_EQ(Settings.ThumbSize, 150);
    EXPECT_EQ(DefaultSettings.BrowserWidth, VerticalScrollBarWidth() + 130);
    for (ImageSession* s : ImageSessions)
        EXPECT_NE(s, nullptr);
    EXPECT_GT(ScreenWidth, 0);
    EXPECT_GT(MonitorCount, 0);

    // A first start writes the shared profiles: a fresh record's unset mode counts as automatic.
    const IniFile profiles(ProfilesIni());
    EXPECT_EQ(profiles.ReadString("Profiles", "MonitorProfile"), "auto");
    EXPECT_EQ(profiles.ReadString("Profiles", "RGBProfile"), SrgbProfilePath);
    EXPECT_EQ(Settings.MonitorProfileMode, 1);
    EXPECT_EQ(MonitorProfilePath, SrgbProfilePath);
    EXPECT_TRUE(QColorSpace::fromIccProfile(ovtest::readFile(SrgbProfilePath)).isValid());

    // The next start after a normal end: the previous state is read, the version is stamped only once.
    ASSERT_TRUE(qp.WriteInteger("Global", "UbNormalClose", 0));
    FreeImageSessions();
    EXPECT_FALSE(LoadStartupParams());
    EXPECT_EQ(LastCloseState, 0);
    EXPECT_EQ(qp.ReadInteger("Global", "UbNormalClose", -1), 1);
    EXPECT_EQ(qp.ReadString("Global", "currentVersionData"), stamped);
}

TEST_F(StartupParamsTest, SharedMonitorProfileRules) {
    const QString mine = root.filePath("mine.icc");
    const QString other = root.filePath("other.icc");
    ASSERT_TRUE(ovtest::writeFile(mine, "icc"));
    ASSERT_TRUE(ovtest::writeFile(other, "icc"));
    // The path expected wherever the rules end at sRGB, whether by mode 2, by automatic mode or
    // because no usable user profile is left.
    const QString srgb = GetDefaultSrgbProfile();
    // The first three texts go into the ini file, storedMode and storedUser into the settings
    // record, and the rest is expected. A monitor value of "srgb" gives mode 2, "auto" mode 1 and
    // an existing file mode 3; any other value leaves the record's mode. In the second row the
    // ini's "srgb" turns stored mode 3 into 2, and the user profile stays remembered though the
    // monitor path is now sRGB.
    const struct {
        const char* name;
        QString monitor, userMonitor, printer;
        int storedMode;
        QString storedUser;
        int mode;
        QString user, monitorPath;
        bool rewritten;
    } cases[] = {
        {"existing file wins over the record", mine, "", "p", 2, "", 3, mine, mine, false},
        {"srgb", "srgb", "", "p", 3, mine, 2, mine, srgb, false},
        {"auto", "AUTO", "", "p", 2, "", 1, "", srgb, false},
        {"unknown value keeps the record's mode", "/gone.icc", "", "p", 2, "", 2, "", srgb, false},
        {"user profile taken while not in mode 3", "auto", other, "p", 0, mine, 1, other, srgb, false},
        {"user profile ignored in mode 3", mine, other, "p", 0, "", 3, mine, mine, false},
        {"Windows path is unusable", "C:\\Profiles\\mine.icc", "", "p", 3, mine, 3, mine, mine, false},
        {"empty printer profile rewrites the section", "srgb", "", "", 0, "", 2, "", srgb, true},
        {"empty monitor profile rewrites the section", "", "", "p", 3, mine, 3, mine, mine, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, and an RGBProfile key left by a rewrite would make the next row
        // look rewritten too.
        QFile::remove(ProfilesIni());
        IniFile ini(ProfilesIni());
        ASSERT_TRUE(ini.WriteString("Profiles", "MonitorProfile", c.monitor));
        ASSERT_TRUE(ini.WriteString("Profiles", "UserMonitorProfile", c.userMonitor));
        ASSERT_TRUE(ini.WriteString("Profiles", "PrinterProfile", c.printer));
        // Loading changes both fields, so they are set anew for each row.
        Settings.MonitorProfileMode = c.storedMode;
        SetWideTextField(Settings.UserMonitorProfile, c.storedUser);

        loadActualProfiles();
        EXPECT_EQ(Settings.MonitorProfileMode, c.mode);
        EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile), c.user);
        EXPECT_EQ(MonitorProfilePath, c.monitorPath);
        // The test itself never writes RGBProfile, so its presence is the sign that the section
        // was rewritten.
        EXPECT_EQ(ini.ValueExists("Profiles", "RGBProfile"), c.rewritten);
        if (c.rewritten) {
            // Mode 2 is stored as a word and mode 3 as a path: the row with the empty monitor
            // profile writes back the path of mine.icc.
            const QString written = c.mode == 2 ? QString("srgb") : c.monitorPath;
            EXPECT_EQ(ini.ReadString("Profiles", "MonitorProfile"), written);
            EXPECT_EQ(ini.ReadString("Profiles", "UserMonitorProfile"),
                      c.user.isEmpty() ? c.userMonitor : c.user);
        }
    }
}

TEST_F(StartupParamsTest, TheDisplayLayerGetsTheMonitorProfile) {
    // The rules above need only a file that exists, but the display layer has to parse this one.
    // Display P3 is used because it differs from sRGB, so a fallback could not pass for success.
    const QString p3 = root.filePath("p3.icc");
    ASSERT_TRUE(ovtest::writeFile(p3, QColorSpace(QColorSpace::DisplayP3).iccProfile()));
    IniFile ini(ProfilesIni());
    ASSERT_TRUE(ini.WriteString("Profiles", "MonitorProfile", p3));
    loadActualProfiles();
    EXPECT_EQ(MonitorProfilePath, p3);
    EXPECT_EQ(QLIW_MonitorColorSpace(), QColorSpace::fromIccProfile(ovtest::readFile(p3)));

    // Loading again must replace the colour space already set, not just fill it in the first time.
    ASSERT_TRUE(ini.WriteString("Profiles", "MonitorProfile", "srgb"));
    loadActualProfiles();
    EXPECT_EQ(QLIW_MonitorColorSpace(), QColorSpace(QColorSpace::SRgb));
}

TEST_F(StartupParamsTest, ProfileListKeepsOwnAndSrgbFirstThenLibraryByName) {
    // Two pairs of traps: "a.ICM" and "A.icc" share a name apart from case and give one entry, and
    // "notes.txt" is no profile. Four profile files thus become three entries, sorted without
    // regard to case.
    for (const char* name : {"Zeta.icc", "a.ICM", "A.icc", "b.icm", "notes.txt"})
        ASSERT_TRUE(ovtest::writeFile(ProgramPath + "library/" + name, "icc"));
    BuildColorProfileList();
    QStringList names, paths;
    for (const auto& e : ColorProfiles) {
        names << e.Name;
        paths << e.Path;
    }
    EXPECT_EQ(names, (QStringList{GetLanguageText("ALS_PRESERVE_PROFILE"), "sRGB Color Space Profile", "A",
                                  "b", "Zeta"}));
    // The entry for keeping a picture's own profile has no file behind it, so its path is empty.
    EXPECT_EQ(paths[0], "");
    EXPECT_EQ(paths[1], SrgbProfilePath);
    EXPECT_EQ(paths[2], ProgramPath + "library/A.icc");

    // Filled once.
    BuildColorProfileList();
    EXPECT_EQ(ColorProfiles.size(), std::size_t(5));
}

TEST_F(StartupParamsTest, DisplayTemplates) {
    // A full start fills the session slots first; otherwise the null checks below would hold
    // without the loader doing anything.
    ASSERT_FALSE(LoadStartupParams());

    // No templates: both handles become empty; the other sessions stay.
    LoadDisplayTemplates();
    EXPECT_EQ(TemplateSession, nullptr);
    EXPECT_EQ(ImageSessions[3], nullptr);
    EXPECT_NE(ImageSessions[2], nullptr);
    EXPECT_TRUE(IsSessionSlotEmpty(0));
    EXPECT_TRUE(IsSessionSlotEmpty(4));

    // A 16-bit template, and an sRGB template without a profile, which is refused.
    QImage deep(8, 8, QImage::Format_RGBX64);
    deep.fill(Qt::gray);
    // QImage::save does not create folders, and SetUp made only the program folder itself.
    ASSERT_TRUE(QDir().mkpath(ProgramPath + "templates"));
    ASSERT_TRUE(deep.save(ProgramPath + "templates/template16.tif"));
    ASSERT_TRUE(deep.save(ProgramPath + "templates/template16_srgb.tif"));
    // The previous call left this handle null, so it gets a new session; a null afterwards then
    // means that the template was refused. TemplateSession needs no such help, as the loader sets
    // it itself.
    ImageSessions[3] = ql_cNewSession();
    LoadDisplayTemplates();
    ASSERT_NE(TemplateSession, nullptr);
    EXPECT_FALSE(IsSessionSlotEmpty(0));
    EXPECT_EQ(ImageSessions[3], nullptr);

    // With its profile it is kept.
    deep.setColorSpace(QColorSpace::SRgb);
    // Overwrites the refused file with the same pixels, so the profile is the one thing that can
    // change the outcome.
    ASSERT_TRUE(deep.save(ProgramPath + "templates/template16_srgb.tif"));
    ImageSessions[3] = ql_cNewSession();
    LoadDisplayTemplates();
    ASSERT_NE(ImageSessions[3], nullptr);
    EXPECT_FALSE(IsSessionSlotEmpty(4));

    // Freeing also has to null the handles, because TearDown frees again and would otherwise meet
    // sessions that are already gone.
    FreeImageSessions();
    EXPECT_EQ(TemplateSession, nullptr);
    EXPECT_EQ(ImageSessions[3], nullptr);
}

} // namespace
