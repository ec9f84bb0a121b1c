#pragma once
// Language texts: every text the user sees is a key ("ALS_READY") looked up in the language file of the
// running user-interface language. A key without text comes back as the key itself.
#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

struct TLanguageRow {
    const char* DisplayName;
    const char* FileName; // the language file's name without ".lng"
};

constexpr int LanguageCount = 13;
// Indexed by the language number 0..12.
extern const TLanguageRow LanguageTable[LanguageCount];
constexpr int EnglishLanguage = 0;
constexpr int GermanLanguage = 2;
// The stored language number that means "follow the system".
constexpr int LanguageUnset = 255;

// The number of the running language (0..12).
extern std::atomic<int> LanguageIndex;

// Shown in the system message box when neither the chosen language nor English can be loaded.
extern const char* const LanguageLibraryNotFoundText;

// One loaded language file.
class TMultiLangObj {
public:
    TMultiLangObj();

    // Loads a file when it exists (a file, not a folder); otherwise nothing changes. A file that fails to
    // load leaves the object empty. The encoding follows the byte-order mark (UTF-8, UTF-16LE, UTF-16BE); a
    // file without one is UTF-8 when it is valid UTF-8, else the Windows code page of its language.
    void Load(const QString& fileName);
    void Clear();
    bool IsEmpty() const { return FEntries.isEmpty(); }
    void SetKeepCase(bool value) { FKeepCase = value; }
    bool KeepCase() const { return FKeepCase; }
    const QString& FileName() const { return FFileName; }
    // The file name without folder and extension, lower case; "-1aZ" when nothing is loaded.
    const QString& Name() const { return FName; }
    int Count() const { return int(FEntries.size()); }

    // The raw text stored for a key (the part after the first "="), compared without regard to case; empty
    // when there is none.
    QString Find(const QString& key) const;
    // Every key in the order of the file (first spelling of each).
    const QStringList& Keys() const { return FKeys; }

private:
    QHash<QString, QString> FEntries; // case-folded key -> text
    QStringList FKeys;
    QString FFileName;
    QString FName;
    std::atomic<bool> FKeepCase{false};
};

// The language of the running program; null until one is chosen. Lookups work without it.
std::shared_ptr<TMultiLangObj> CurrentLanguage();
void SetCurrentLanguage(std::shared_ptr<TMultiLangObj> language);

// Replaces the object held in `language` by a new one loaded from the file.
void LoadLanguageFile(std::shared_ptr<TMultiLangObj>& language, const QString& fileName);
// The same for the running program's language (German keeps the case of its first letters).
void LoadCurrentLanguageFile(const QString& fileName);
bool IsLanguageLoaded(const TMultiLangObj* language);
bool IsLanguageLoaded(const std::shared_ptr<TMultiLangObj>& language);

// Placeholders and their values, in replacement order: "%PROGRAMNAME", "%PROGRAMURLSHORT", "%PROGRAMURL",
// "%COMPANYSHORT", "%COMPANY". Empty until the values are filled in.
using TPlaceholderList = std::vector<std::pair<QString, QString>>;
TPlaceholderList Placeholders();
void SetPlaceholders(const TPlaceholderList& list);
// Sets the value of one placeholder, keeping the fixed order of the five.
void SetPlaceholderValue(const QString& placeholder, const QString& value);

QString FindLangEntry(const TMultiLangObj* language, const QString& key);
// The text for a key, trimmed; the key itself when it has no text; empty for a blank key.
QString LookupLangText(const TMultiLangObj* language, const QString& key);
QByteArray LookupLangTextA(const TMultiLangObj* language, const QByteArray& key);

// The full translation with a given language object: trailing punctuation of the key kept, markers removed on
// request, placeholders filled (also when no language is loaded).
QString TranslateText(const QString& key, const TMultiLangObj* language, bool removeMarkers);

// The running language's text of a key; " "*" " in the text becomes a line break.
QString GetLanguageText(const QString& key, bool removeMarkers = true);
// ... with its first letter upper-cased (unless "@" is its second character).
QString GetLanguageTextCap(const QString& key);
// ... with its first letter lower-cased (unless "#" is its second character or the language keeps case).
QString GetLanguageTextLower(const QString& key);
// ... or def when the key has no text.
QString GetLanguageTextDef(const QString& key, const QString& def);

QString RemoveTextMarkers(const QString& text);
bool IsTrailingPunctuation(QChar c);
QString StripTrailingPunctuation(const QString& key);
QString AppendTrailingPunctuation(const QString& text, const QString& key);

// The language number of a locale (by its language), English for any other.
int LanguageIndexForLocale(const QLocale& locale);
// The language number of the system's user-interface language.
int GetSystemLanguageIndex();

// A stored language number as the number of a row; anything outside the table follows the system.
int EffectiveLanguageNumber(int stored, int systemIndex);
// <programPath>library/languages/<file name>.lng; an existing file whose name differs only in case is taken.
QString LanguageFilePath(const QString& programPath, int number);

// The start-up choice: the stored number (or the system language), else English. Loads the running language,
// sets LanguageIndex and the German keep-case rule. False when neither file could be loaded: the caller then
// shows LanguageLibraryNotFoundText and ends.
bool ChooseStartupLanguage(const QString& programPath, int storedNumber, int systemIndex);
// The same with the number stored in the program ini file and the system language.
bool ChooseStartupLanguage();

// Puts the values in for the placeholders ("%d", "%s", "%u") of a language text in order, by plain
// replacement (the text comes from a writable file and is never used as a format); "%%" is a percent sign.
// Empty when the counts differ.
QString FillPlaceholders(const QString& text, const QStringList& values);
// The running language's text of the key with the values put in; a text that does not fit them (a translation
// that lost a placeholder) is shown with the values after it.
QString FillLanguageText(const QString& key, const QStringList& values);
