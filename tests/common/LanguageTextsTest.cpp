/*
 * Checks how a language file becomes the running language and how a key becomes the text on
 * screen. A lookup strips the punctuation from the key, finds the entry, fills in the
 * placeholders, adjusts the first letter and puts the punctuation back. Running language,
 * placeholder list and LanguageIndex are shared by the whole process, so tests that change them
 * begin with a CurrentLanguageGuard. The files are written into the sandbox first, because loading
 * works from a path.
 */
#include "common/LanguageTexts.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QStringEncoder>
#include <gtest/gtest.h>

// Lets a failed comparison show the text. GoogleTest finds it through QString's own namespace, the
// global one, so it cannot move into the unnamed namespace below.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
// Latin and Cyrillic only, so that the same entries can be written in windows-1251.
const char* const SampleLines = "ALS_READY=Готово\n"
                                "ALS_READYING=Подготовка\r\n"
                                "ALS_READY_X=Икс\n"
                                "als_folder= folder \n"
                                "ALS_EMPTY=\n"
                                "ALS_BLANK=\"_\"\n"
                                "ALS_TWO_LINES=first \"*\" second\n"
                                "ALS_AT=i@Phone\n"
                                "ALS_HASH=X#Ray\n"
                                "ALS_NAME=%programname by %COMPANY (%ProgramUrlShort, %PROGRAMURL)\n"
                                "ALS_PERCENT=100% done %s %d %1\n"
                                "ALS_EQUALS=a=b\n"
                                "no separator line\n"
                                "ALS_READY=second spelling is ignored\n";

// Gives the same text as the bytes of one encoding. The marks at the start are added by hand,
// since QStringEncoder writes none unless told to.
QByteArray Encode(const QString& text, const char* encoding) {
    const QString name = QString::fromLatin1(encoding);
    if (name == "utf-8-bom") return "\xEF\xBB\xBF" + text.toUtf8();
    if (name == "utf-8") return text.toUtf8();
    if (name == "utf-16le") {
        QStringEncoder e(QStringEncoder::Utf16LE);
        return "\xFF\xFE" + QByteArray(e(text));
    }
    if (name == "utf-16be") {
        QStringEncoder e(QStringEncoder::Utf16BE);
        return "\xFE\xFF" + QByteArray(e(text));
    }
    QStringEncoder e(encoding);
    return e(text);
}

QString WriteLanguageFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = ovtest::sandboxRoot() + "/" + folder + "/" + name;
    // Not an ASSERT, which returns without a value and so does not compile in a function that
    // returns a path.
    EXPECT_TRUE(ovtest::writeFile(path, bytes));
    return path;
}

// Takes the three shared values when it is made and puts them back when the test ends, also after
// a failing ASSERT. The shared pointer keeps the earlier language alive while a test runs with
// another one.
struct CurrentLanguageGuard {
    std::shared_ptr<TMultiLangObj> saved = CurrentLanguage();
    TPlaceholderList placeholders = Placeholders();
    int index = LanguageIndex;
    ~CurrentLanguageGuard() {
        SetCurrentLanguage(saved);
        SetPlaceholders(placeholders);
        LanguageIndex = index;
    }
};
} // namespace

TEST(LanguageTexts, LookupsGiveTheSameResultsInEveryEncoding) {
    CurrentLanguageGuard guard;
    // A longer name stands before the one it begins with. In the other order %PROGRAMURLSHORT
    // would be filled as %PROGRAMURL with "SHORT" left behind.
    SetPlaceholders({{"%PROGRAMNAME", "Prog"},
                     {"%PROGRAMURLSHORT", "short.example"},
                     {"%PROGRAMURL", "https://long.example"},
                     {"%COMPANYSHORT", "Mk"},
                     {"%COMPANY", "Maker Ltd"}});
    enum Kind { Text, Cap, Lower };
    // A key with punctuation shows the whole path: "ALS_FOLDER ..." is looked up as ALS_FOLDER,
    // the text "folder" is capitalised, and " ..." is put back. A missing key and an entry with no
    // text both return the key itself; for an intended blank the file has to say "_". Lower leaves
    // "XRay" alone although it lowers "Готово".
    const struct {
        Kind kind;
        const char* key;
        const char* expected;
    } cases[] = {
        {Cap, "ALS_READY", "Готово"},
        {Cap, "als_ready", "Готово"},
        {Lower, "ALS_READY", "готово"},
        // Keys that a sorted list with a punctuation-blind collation would mix up.
        {Text, "ALS_READYING", "Подготовка"},
        {Text, "ALS_READY_X", "Икс"},
        {Text, "ALS_FOLDER", "folder"},
        {Cap, "ALS_FOLDER", "Folder"},
        {Cap, "ALS_FOLDER:", "Folder:"},
        {Cap, "ALS_FOLDER ...", "Folder ..."},
        {Cap, "ALS_MISSING", "ALS_MISSING"},
        {Lower, "ALS_MISSING:", "ALS_MISSING:"},
        {Cap, "ALS_EMPTY", "ALS_EMPTY"},
        {Cap, "ALS_BLANK", ""},
        {Text, "ALS_TWO_LINES", "first\nsecond"},
        {Cap, "ALS_AT", "iPhone"},
        {Lower, "ALS_HASH", "XRay"},
        {Cap, "ALS_HASH", "XRay"},
        {Text, "ALS_NAME", "Prog by Maker Ltd (short.example, https://long.example)"},
        {Text, "ALS_PERCENT", "100% done %s %d %1"},
        {Text, "ALS_EQUALS", "a=b"},
        // A key made only of punctuation must not come back doubled.
        {Cap, "...", "..."},
        {Text, ":", ":"},
        {Text, "", ""},
        {Cap, "   ", ""},
    };
    const QString content = QString::fromUtf8(SampleLines);
    // The last two carry no mark at the start, so the loader has to tell them apart without one.
    for (const char* encoding : {"utf-16le", "utf-16be", "utf-8-bom", "utf-8", "windows-1251"}) {
        const QString path =
            WriteLanguageFile(QString("lang-enc/%1").arg(encoding), "russian.lng", Encode(content, encoding));
        LoadCurrentLanguageFile(path);
        ASSERT_TRUE(IsLanguageLoaded(CurrentLanguage())) << encoding;
        for (const auto& c : cases) {
            const QString key = QString::fromUtf8(c.key);
            const QString got = c.kind == Text  ? GetLanguageText(key)
                                : c.kind == Cap ? GetLanguageTextCap(key)
                                                : GetLanguageTextLower(key);
            EXPECT_EQ(got, QString::fromUtf8(c.expected)) << encoding << " " << c.key;
        }
        // The fallback is for a missing key only; an entry that exists wins over it.
        EXPECT_EQ(GetLanguageTextDef("ALS_MISSING", "Fallback"), "Fallback") << encoding;
        EXPECT_EQ(GetLanguageTextDef("ALS_READY", "Fallback"), QString::fromUtf8("Готово")) << encoding;
    }
}

TEST(LanguageTexts, LoadingKeepsOrReplacesTheObject) {
    const QString good = WriteLanguageFile("lang-load", "Sample.lng", "ALS_A=one\nALS_B=two\n");
    TMultiLangObj lang;
    // The name of an object that holds no file. Clear brings it back, as the end of the test
    // checks.
    EXPECT_EQ(lang.Name(), "-1aZ");
    EXPECT_TRUE(lang.IsEmpty());
    lang.Load(good);
    EXPECT_EQ(lang.Count(), 2);
    // The name is the file name without its extension, in lower case, while FileName keeps the
    // path as given.
    EXPECT_EQ(lang.Name(), "sample");
    EXPECT_EQ(lang.FileName(), good);
    // A missing file or a folder leaves what is loaded.
    lang.Load(good + ".missing");
    lang.Load(ovtest::sandboxRoot() + "/lang-load");
    EXPECT_EQ(lang.Find("als_b"), "two");
    // A file without entries loads as empty, which the start-up treats as missing.
    lang.Load(WriteLanguageFile("lang-load", "Empty.lng", "\n\n"));
    EXPECT_TRUE(lang.IsEmpty());
    EXPECT_FALSE(IsLanguageLoaded(&lang));
    lang.Clear();
    EXPECT_EQ(lang.Name(), "-1aZ");
    EXPECT_TRUE(lang.FileName().isEmpty());
}

TEST(LanguageTexts, LookupsWorkWithoutALanguage) {
    CurrentLanguageGuard guard;
    SetCurrentLanguage(nullptr);
    SetPlaceholders({{"%PROGRAMNAME", "Prog"}});
    EXPECT_EQ(GetLanguageTextLower("ALS_READY"), "ALS_READY");
    EXPECT_EQ(GetLanguageTextCap("ALS_READY:"), "ALS_READY:");
    // Placeholders are filled also without a language.
    EXPECT_EQ(GetLanguageText("About %programname"), "About Prog");
}

TEST(LanguageTexts, PlaceholderValuesKeepTheLongerNameFirst) {
    CurrentLanguageGuard guard;
    SetCurrentLanguage(nullptr);
    // Starts from an empty list so that the order comes from SetPlaceholderValue alone.
    SetPlaceholders({});
    // Filled in an order where "%COMPANY" would otherwise eat the start of "%COMPANYSHORT".
    SetPlaceholderValue("%COMPANY", "Maker Ltd");
    SetPlaceholderValue("%COMPANYSHORT", "Mk");
    EXPECT_EQ(GetLanguageText("%companyshort / %company"), "Mk / Maker Ltd");
    // The name is matched without regard to case, so this replaces the value of %COMPANY. A second
    // entry behind the first would leave "Maker Ltd" in the result.
    SetPlaceholderValue("%company", "Other");
    EXPECT_EQ(GetLanguageText("%COMPANY"), "Other");
}

TEST(LanguageTexts, SystemLanguageFollowsTheLocaleLanguage) {
    // The language part decides, not the country: de_CH gives 2 but it_CH gives 8. Upper Sorbian
    // (hsb) is mapped to German, while languages without a number of their own, such as hr and pt,
    // give 0 like English.
    const struct {
        const char* locale;
        int number;
    } cases[] = {{"de_CH", 2}, {"de_DE", 2}, {"hsb_DE", 2}, {"hr_HR", 0},  {"sr_RS", 9},  {"fr_CA", 3},
                 {"es_US", 4}, {"ru_MD", 1}, {"uk_UA", 10}, {"cs_CZ", 11}, {"sk_SK", 12}, {"bg_BG", 5},
                 {"pl_PL", 6}, {"nl_BE", 7}, {"it_CH", 8},  {"pt_BR", 0},  {"C", 0},      {"en_US", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LanguageIndexForLocale(QLocale(QString::fromLatin1(c.locale))), c.number) << c.locale;
}

TEST(LanguageTexts, StartupChoiceFallsBackToEnglish) {
    CurrentLanguageGuard guard;
    const QString program = ovtest::sandboxRoot() + "/lang-choice/";
    // Files from an earlier run could supply a language that the cases below need to be missing.
    QDir(program).removeRecursively();
    WriteLanguageFile("lang-choice/library/languages", "English.lng", "ALS_FOLDER=Folder\n");
    WriteLanguageFile("lang-choice/library/languages", "german.lng", "ALS_FOLDER=Ordner\n");
    WriteLanguageFile("lang-choice/library/languages", "french.lng", "");
    // Stored 255 asks for the system language, and 13, which has no language, does the same. A
    // stored language whose file is missing or empty goes straight to English and not to the
    // system language: stored 1 with system 2 ends at 0.
    const struct {
        int stored;
        int system;
        int number;
        const char* lower; // GetLanguageTextLower("ALS_FOLDER")
    } cases[] = {
        {2, 0, 2, "Ordner"}, // German keeps the case of its nouns
        {255, 2, 2, "Ordner"}, {255, 0, 0, "folder"}, {13, 2, 2, "Ordner"},
        {-1, 0, 0, "folder"},  {254, 0, 0, "folder"}, {1, 2, 0, "folder"}, // Russian is missing
        {3, 2, 0, "folder"},                                               // French is empty
    };
    for (const auto& c : cases) {
        SetCurrentLanguage(nullptr);
        // No case expects 7, so a match below proves that the call set the index.
        LanguageIndex = 7;
        ASSERT_TRUE(ChooseStartupLanguage(program, c.stored, c.system)) << c.stored;
        EXPECT_EQ(LanguageIndex, c.number) << c.stored;
        EXPECT_EQ(GetLanguageTextLower("ALS_FOLDER"), c.lower) << c.stored;
    }

    // A preview of another language in its own object leaves the running German alone.
    ASSERT_TRUE(ChooseStartupLanguage(program, 2, 0));
    // Starts null, so LoadLanguageFile has to make a separate object and cannot write into the
    // running one.
    std::shared_ptr<TMultiLangObj> preview;
    LoadLanguageFile(preview, LanguageFilePath(program, 0));
    EXPECT_EQ(TranslateText("ALS_FOLDER", preview.get(), true), "Folder");
    EXPECT_EQ(GetLanguageTextLower("ALS_FOLDER"), "Ordner");
    // Loading the running German again (after a preview in the running object) keeps the rule.
    LoadCurrentLanguageFile(LanguageFilePath(program, 0));
    LoadCurrentLanguageFile(LanguageFilePath(program, 2));
    EXPECT_EQ(GetLanguageTextLower("ALS_FOLDER"), "Ordner");

    // Neither the chosen language nor English: failure, and the running language is not touched.
    QFile::remove(program + "library/languages/English.lng");
    EXPECT_FALSE(ChooseStartupLanguage(program, 1, 0));
    EXPECT_EQ(GetLanguageTextCap("ALS_FOLDER"), "Ordner");
    // Needed when no language file can be read, so the text is a constant and not a key.
    EXPECT_STREQ(LanguageLibraryNotFoundText, "Language library not found! Please reinstall application.");
}
