/*
 * Checks the fixed-size binary settings record: the byte offset of each value, saving and loading,
 * and how a file that is not accepted gives way to the defaults. Most tests put known values in
 * the global Settings, save or hand-build the bytes, clear or change Settings, load again and
 * compare. Settings, DefaultSettings and SettingsWereReset are globals shared with the code under
 * test, so the fixture sets them before each test. The later tests cover the helpers working on
 * single fields: padded text, the rename template, the monitor profile choice and sizes given as
 * percentages.
 */
#include "common/AppSettings.h"
#include "common/AppFolders.h"
#include "common/ImageLoading.h"
#include "common/LanguageTexts.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Reads through an untyped pointer because the record is packed: offset 4142, for example, is not
// a multiple of four. There is no bounds check, so the caller must make sure that offset + 4 lies
// within the bytes.
int32_t IntAt(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

// The UTF-16LE characters at offset, count of them.
QString TextAt(const QByteArray& bytes, int offset, int count) {
    // Each character takes two bytes, so count characters cover 2 * count bytes; 1025 characters
    // from 4146 end at 6196, where the next length word starts.
    QString s;
    for (int i = 0; i < count; ++i)
        s.append(QChar(qFromLittleEndian<quint16>(bytes.constData() + offset + 2 * i)));
    return s;
}

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("qovi.dat");
        SettingsWereReset = false;
        // The 17 comes back in the saved record as 17 + 130 = 147 at offset 12896, so changing it
        // here means changing that expectation too.
        DefaultSettings = MakeDefaultSettings(0, 17);
        Settings = DefaultSettings;
    }
    // The trailing X's are replaced with a unique name, and the folder is removed with the
    // fixture, so files left by one test are not seen by the next.
    QTemporaryDir dir{ovtest::sandboxRoot() + "/settings-XXXXXX"};
    QString file;
};

TEST_F(AppSettingsTest, DefaultsAreWrittenAtTheirOffsets) {
    ASSERT_TRUE(SaveSettingsRecordTo(file));
    const QByteArray b = ovtest::readFile(file);
    // Fatal, because the reads below do not check their offsets. The last value starts at 12948
    // and takes four bytes, which gives 12952.
    ASSERT_EQ(b.size(), 12952);

    // Offsets 40, 4142, 6196 and 8278 are the length words in front of the text arrays: 8 for
    // "Ostrevan", 22 for "[date]_[time]_[folder]" and 0 for the two blank ones.
    const struct {
        int offset;
        int32_t value;
    } ints[] = {{0, 10002},        {4, 4},       {8, 1},          {12, 0},         {16, 0},
                {20, 1},           {24, 200},    {28, 0},         {40, 0},         {4142, 8},
                {6196, 22},        {8250, 0},    {8254, 1},       {8258, 1},       {8262, 0},
                {8278, 0},         {12880, 1},   {12884, -20},    {12888, 0},      {12892, -20},
                {12896, 17 + 130}, {12900, -30}, {12904, -32000}, {12908, -32000}, {12912, -32000},
                {12916, -32000},   {12920, 1},   {12924, -32000}, {12936, -32000}, {12940, 0},
                {12944, 0},        {12948, 1}};
    for (const auto& c : ints)
        EXPECT_EQ(IntAt(b, c.offset), c.value) << "offset " << c.offset;

    // Text arrays: the text, then blanks to the end of the array, no terminator.
    const QString blanks2049(2049, u' ');
    EXPECT_EQ(TextAt(b, 44, 2049), blanks2049);
    EXPECT_EQ(TextAt(b, 8282, 2049), blanks2049);
    EXPECT_EQ(TextAt(b, 4146, 1025), QString("Ostrevan").leftJustified(1025, u' '));
    EXPECT_EQ(TextAt(b, 6200, 1025), QString("[date]_[time]_[folder]").leftJustified(1025, u' '));
    // The rename template has no length word.
    EXPECT_EQ(TextAt(b, 12380, 250),
              QString("[year4].[month].[day]_[hours].[minutes].[seconds]_[name]").leftJustified(250, u' '));

    // Drops the copy made in SetUp, so that the equality below has to come from the file.
    Settings = TAppSettings();
    EXPECT_TRUE(LoadSettingsFile(file));
    EXPECT_EQ(Settings, DefaultSettings);
    EXPECT_FALSE(SettingsWereReset);
}

TEST_F(AppSettingsTest, CheckUpdatesDefaultsOffOnlyForRussian) {
    // The language is a global that outlives this test, so it is put back at the end. The checks
    // in the loop are non-fatal, so a failed one still reaches that line.
    const int running = LanguageIndex;
    for (int language : {0, 1, 2, 12}) {
        LanguageIndex = language;
        SetDefaultSettings();
        EXPECT_EQ(DefaultSettings.CheckUpdates, language == 1 ? 0 : 1) << language;
    }
    LanguageIndex = running;
}

TEST_F(AppSettingsTest, ChangedRecordReadsBackEqual) {
    // The values are picked for the edges of the format: a negative position, the largest 32-bit
    // integer, and text with a character outside the 16-bit range, which takes two UTF-16 units.
    TAppSettings s = DefaultSettings;
    s.CheckUpdates = 0;
    s.MonitorProfileMode = 3;
    s.ThumbSize = 340;
    s.FolderMode = 2;
    s.ChangeExif = 1;
    s.MainLeft = -1200;
    s.MainTop = 2147483647;
    s.ViewerInfoVisible = 0;
    SetWideTextField(s.OutputFolder, QString::fromUtf8("/home/u/Фото/日本 📷/"));
    SetWideTextField(s.SubFolder, "Corrected");
    SetWideTextField(s.NamePattern, "[name]_[folder]");
    SetWideTextField(s.UserMonitorProfile, QString(2049, u'p')); // fills the array exactly
    SetRenameTemplate(s, "[name]_x");
    Settings = s;
    ASSERT_TRUE(SaveSettingsRecordTo(file));

    // Settings must differ from s before the load, otherwise the comparison would pass even if
    // nothing were read.
    Settings = DefaultSettings;
    ASSERT_TRUE(LoadSettingsFile(file));
    EXPECT_EQ(Settings, s);
    EXPECT_EQ(GetWideTextField(Settings.OutputFolder), QString::fromUtf8("/home/u/Фото/日本 📷/"));
    EXPECT_EQ(GetWideTextField(Settings.UserMonitorProfile).size(), 2049);
    EXPECT_EQ(GetRenameTemplate(Settings), "[name]_x");
}

TEST_F(AppSettingsTest, EveryLoadSetsTheColorSchemeAndTheRawMethod) {
    ResetDefaultSettings();
    EXPECT_EQ(CurrentRawSettings().Version, 10002);
    EXPECT_EQ(CurrentRawSettings().RawMethod, 3);
    EXPECT_EQ(CurrentRawSettings().WhiteBalance, 1); // the rest is the RAW defaults
    DefaultSettings = MakeDefaultSettings(0, 17);

    // Starts from values other than the expected ones, so RawMethod 3 and the DNG switch can only
    // come from the load.
    CurrentRawSettings().RawMethod = 1;
    DNG_UseForLoadAndSave(false);
    Settings.ColorScheme = 2;
    ASSERT_TRUE(SaveSettingsRecordTo(file));
    // The file really holds 2 and memory holds 0 before the load, so the 4 found afterwards is
    // neither the stored value nor the previous one.
    EXPECT_EQ(IntAt(ovtest::readFile(file), 4), 2);
    Settings.ColorScheme = 0;
    ASSERT_TRUE(LoadSettingsFile(file));
    EXPECT_EQ(Settings.ColorScheme, 4);
    EXPECT_EQ(CurrentRawSettings().RawMethod, 3);
    EXPECT_TRUE(DNG_IsUsedForLoadAndSave());
    // Also after the defaults replaced a missing file.
    Settings.ColorScheme = 0;
    EXPECT_FALSE(LoadSettingsFile(dir.filePath("none.dat")));
    EXPECT_EQ(Settings.ColorScheme, 4);
}

TEST_F(AppSettingsTest, FilesThatCannotBeTakenGiveTheDefaultsAndAreKeptAside) {
    TAppSettings changed = DefaultSettings;
    // 150 differs from the default of 200, so ThumbSize alone tells whether the file or the
    // defaults were taken.
    changed.ThumbSize = 150;
    const QByteArray valid = SettingsToBytes(changed);
    QByteArray version10001 = valid;
    // The version is the first integer of the record. Writing through data() detaches the copy, so
    // valid keeps version 10002.
    qToLittleEndian<qint32>(10001, version10001.data());

    const struct {
        const char* name;
        bool present;
        QByteArray content;
        bool taken;
    } cases[] = {
        {"missing", false, {}, false}, {"short", true, valid.left(12951), false},
        {"empty", true, {}, false},    {"other version", true, version10001, false},
        {"valid", true, valid, true},  {"longer than the record", true, valid + "TAIL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        // A leftover from the case before would send the next rejected file to ".bad2", and the
        // content check on ".bad" would then compare the wrong bytes.
        QFile::remove(file + ".bad");
        if (c.present) {
            ASSERT_TRUE(ovtest::writeFile(file, c.content));
        }
        SettingsWereReset = false;
        Settings = TAppSettings();

        EXPECT_EQ(LoadSettingsFile(file), c.taken);
        EXPECT_EQ(Settings.ThumbSize, c.taken ? 150 : 200);
        // A missing file also gives the defaults but does not count as a reset; only a file that
        // was there and was rejected does.
        EXPECT_EQ(SettingsWereReset, c.present && !c.taken);
        // A rejected file is moved aside with its bytes, never deleted.
        const bool setAside = c.present && !c.taken;
        EXPECT_EQ(QFile::exists(file + ".bad"), setAside);
        if (setAside) {
            EXPECT_EQ(ovtest::readFile(file + ".bad"), c.content);
            EXPECT_FALSE(QFile::exists(file));
        }
    }
}

TEST_F(AppSettingsTest, SavingKeepsBytesBeyondTheRecord) {
    Settings.ThumbSize = 160;
    // The file is 12952 + 4 = 12956 bytes long before the save, and the save has to replace the
    // first 12952 while leaving the last four.
    ASSERT_TRUE(ovtest::writeFile(file, SettingsToBytes(DefaultSettings) + "TAIL"));
    ASSERT_TRUE(SaveSettingsRecordTo(file));
    const QByteArray b = ovtest::readFile(file);
    EXPECT_EQ(b.size(), 12956);
    EXPECT_TRUE(b.endsWith("TAIL"));
    EXPECT_EQ(IntAt(b, 24), 160);
}

TEST_F(AppSettingsTest, ASecondRejectedFileDoesNotReplaceTheFirst) {
    ASSERT_TRUE(ovtest::writeFile(file, "first"));
    LoadSettingsFile(file);
    ASSERT_TRUE(ovtest::writeFile(file, "second"));
    LoadSettingsFile(file);
    EXPECT_EQ(ovtest::readFile(file + ".bad"), "first");
    EXPECT_EQ(ovtest::readFile(file + ".bad2"), "second");
}

TEST_F(AppSettingsTest, FixedTextIsCutAndStoredLengthsAreClamped) {
    // The array holds one character more than the template argument, so this field has room for
    // five.
    TWideTextField<4> f;
    SetWideTextField(f, "abcdefgh");
    EXPECT_EQ(f.Length, 8); // the whole text's length
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(f.Chars.data()), 5), "abcde");
    EXPECT_EQ(GetWideTextField(f), "abcde");

    SetWideTextField(f, "ab");
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(f.Chars.data()), 5), "ab   ");
    const struct {
        int32_t stored;
        const char* expected;
    } lengths[] = {{-5, ""}, {0, ""}, {1, "a"}, {2, "ab"}, {5, "ab"}, {999999, "ab"}};
    // The stored length is limited to 0 to 5 before reading, then trailing blanks are dropped: 5
    // reads "ab   " and gives "ab", while 1 gives just "a".
    for (const auto& c : lengths) {
        f.Length = c.stored;
        EXPECT_EQ(GetWideTextField(f), c.expected) << c.stored;
    }

    // A foreign file with an oversized length reads no further than its field.
    QByteArray bytes = SettingsToBytes(DefaultSettings);
    // 4142 is the length word of SubFolder. The length is cut to the array's 1025 characters, and
    // the blanks after "Ostrevan" are trimmed away.
    qToLittleEndian<qint32>(999999, bytes.data() + 4142);
    ASSERT_TRUE(ovtest::writeFile(file, bytes));
    ASSERT_TRUE(LoadSettingsFile(file));
    EXPECT_EQ(GetWideTextField(Settings.SubFolder), "Ostrevan");
}

TEST_F(AppSettingsTest, RenameTemplateStopsAtANullCharacter) {
    QByteArray bytes = SettingsToBytes(DefaultSettings);
    // This overwrites only the first ten characters, so the rest of the default template still
    // follows. Leading blanks are dropped, the inner one stays, and nothing after the null is
    // read.
    const QString stored = QString("  ab c") + QChar(0) + "xyz";
    for (int i = 0; i < stored.size(); ++i)
        qToLittleEndian<quint16>(stored[i].unicode(), bytes.data() + 12380 + 2 * i);
    ASSERT_TRUE(SettingsFromBytes(bytes, Settings));
    EXPECT_EQ(GetRenameTemplate(Settings), "ab c");

    // A template longer than the field is cut to its 250 characters.
    SetRenameTemplate(Settings, QString(300, u'x'));
    EXPECT_EQ(GetRenameTemplate(Settings), QString(250, u'x'));
}

TEST_F(AppSettingsTest, MonitorProfileValue) {
    const QString profile = dir.filePath("mine.icc");
    ASSERT_TRUE(ovtest::writeFile(profile, "icc"));
    // Mode 3 uses the path only if that file exists. Otherwise, and for modes 0 and 7, the default
    // mode decides, and a default of 9 ends as 1. Modes 1 and 2 ignore the path.
    const struct {
        int32_t mode;
        int defaultMode;
        QString path;
        QString expected;
        int32_t modeAfter;
    } cases[] = {
        {3, 1, profile, profile, 3},
        {3, 1, dir.filePath("gone.icc"), "auto", 1},
        {3, 1, "C:\\Profiles\\mine.icc", "auto", 1}, // imported Windows path
        {3, 2, dir.filePath("gone.icc"), "srgb", 2},
        {7, 1, profile, "auto", 1},
        {0, 1, "", "auto", 1},
        {0, 2, "", "srgb", 2},
        {0, 9, "", "auto", 1},
        {1, 1, profile, "auto", 1},
        {2, 1, "", "srgb", 2},
    };
    for (const auto& c : cases) {
        TPathTextField field;
        SetWideTextField(field, c.path);
        // The mode is passed as a variable because the call writes back the mode it settled on: 3
        // with a missing file and default 2 becomes 2.
        int32_t mode = c.mode;
        EXPECT_EQ(GetMonitorProfileValue(mode, c.defaultMode, field), c.expected)
            << c.mode << " " << c.path.toStdString();
        EXPECT_EQ(mode, c.modeAfter) << c.mode << " " << c.path.toStdString();
    }
}

TEST_F(AppSettingsTest, NegativeSizesArePercentagesOfTheScreen) {
    // Exact halves go to the even number: 25% of 1366 is 341.5 and gives 342, while 10% of 1365 is
    // 136.5 and gives 136. Positive values are pixels already and stay as they are.
    const struct {
        int32_t value;
        int screen;
        int expected;
    } cases[] = {{-20, 1920, 384}, {-30, 1080, 324}, {-25, 1366, 342}, {-10, 1365, 136}, {250, 1920, 250}};
    for (const auto& c : cases) {
        int32_t v = c.value;
        EXPECT_EQ(ResolvePercentSize(v, c.screen), c.expected) << c.value << " of " << c.screen;
        EXPECT_EQ(v, c.expected);
    }
    // The pixel value is what the next save stores.
    Settings.RightPanelWidth = -20;
    ResolvePercentSize(Settings.RightPanelWidth, 1920);
    ASSERT_TRUE(SaveSettingsRecordTo(file));
    EXPECT_EQ(IntAt(ovtest::readFile(file), 12884), 384);
}

TEST_F(AppSettingsTest, SavingInTheSettingsFolderWritesTheRecentFoldersToo) {
    const QString savedPath = SettingsPath;
    // The slash is needed because file names are appended directly, as with "qp.ini" below.
    SettingsPath = dir.path() + "/";
    const auto savedRecent = RecentFolders;
    RecentFolders = {};
    RecentFolders[0] = dir.path() + "/photos/";
    Settings.ThumbSize = 300;

    // Non-fatal checks are used from here on, so that the two globals are restored at the end even
    // when one fails; a fatal one would leave the test early.
    EXPECT_TRUE(SaveSettingsRecord());
    EXPECT_EQ(IntAt(ovtest::readFile(file), 24), 300);
    // Entry 0 of the list is stored under the key numbered 1.
    EXPECT_EQ(IniFile(SettingsPath + "qp.ini").ReadString("Global", "LastFolder1"), RecentFolders[0]);
    Settings = DefaultSettings;
    EXPECT_TRUE(LoadSettingsFile());
    EXPECT_EQ(Settings.ThumbSize, 300);

    SettingsPath = savedPath;
    RecentFolders = savedRecent;
}

} // namespace
