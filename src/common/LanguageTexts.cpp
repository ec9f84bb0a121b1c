/*
 * Turns text keys into the words the user sees. A language file is decoded, split into key=text
 * lines and stored in a TMultiLangObj, which is filled first and then published as the running
 * language. GetLanguageText takes its own shared pointer to that object, so a change of language
 * cannot pull it away, and lets TranslateText find the text, restore the key's punctuation and
 * fill the placeholders. One mutex guards both the running language and the placeholder list.
 * Until a language is set, lookups fall back to the key.
 */
#include "common/LanguageTexts.h"

#include "common/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtDebug>
#include <algorithm>
#include <mutex>

// The row order is fixed: the stored language number, LanguageIndexForLocale, EnglishLanguage and
// GermanLanguage all refer to rows by position. A new language goes at the end, together with a
// larger LanguageCount.
const TLanguageRow LanguageTable[LanguageCount] = {
    {"English", "english"}, {"Russian", "russian"},     {"German", "german"},       {"French", "french"},
    {"Spanish", "spanish"}, {"Bulgarian", "bulgarian"}, {"Polish", "polish"},       {"Dutch", "dutch"},
    {"Italian", "italian"}, {"Serbian", "serbian"},     {"Ukrainian", "ukrainian"}, {"Czech", "czech"},
    {"Slovak", "slovak"},
};

std::atomic<int> LanguageIndex{EnglishLanguage};

const char* const LanguageLibraryNotFoundText = "Language library not found! Please reinstall application.";

namespace {
// Holds a capital letter, so it can never equal the name of a loaded file, which Load turns to
// lower case.
const QString EmptyName = QStringLiteral("-1aZ");
// Lets a translation be blank on purpose: an entry with no text counts as missing and shows the
// key, while RemoveTextMarkers turns this marker into an empty string.
const QString EmptyTextMarker = QStringLiteral("\"_\"");
const QString LineBreakMarker = QStringLiteral(" \"*\" ");

std::mutex& StateLock() {
    static std::mutex m;
    return m;
}
std::shared_ptr<TMultiLangObj>& CurrentLanguageSlot() {
    static std::shared_ptr<TMultiLangObj> current;
    return current;
}
TPlaceholderList& PlaceholderSlot() {
    static TPlaceholderList list;
    return list;
}
const QStringList& PlaceholderOrder() {
    // Values are put in by plain text search, so %PROGRAMURLSHORT must come before %PROGRAMURL.
    // The other way round, the shorter name would match first and leave its value followed by
    // "SHORT".
    static const QStringList order = {"%PROGRAMNAME", "%PROGRAMURLSHORT", "%PROGRAMURL", "%COMPANYSHORT",
                                      "%COMPANY"};
    return order;
}

// The code page a Windows system of that language used for text without a byte-order mark.
const char* LegacyCodePage(const QString& languageName) {
    static const QStringList cyrillic = {"russian", "bulgarian", "ukrainian"};
    static const QStringList central = {"polish", "czech", "slovak", "serbian"};
    if (cyrillic.contains(languageName)) return "windows-1251";
    if (central.contains(languageName)) return "windows-1250";
    return "windows-1252";
}

QString DecodeLanguageFile(const QByteArray& bytes, const QString& languageName) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d(bytes.mid(2));
    }
    // Stateless makes a multi-byte character cut off at the end of the file count as an error at
    // once; otherwise the decoder would wait for more bytes and report none.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder legacy(LegacyCodePage(languageName));
    if (!legacy.isValid()) return text;
    return legacy(bytes);
}

// The text must not be empty, because its first character is accessed unchecked;
// GetLanguageTextCap tests this before the call.
QString UpperFirst(const QString& s) {
    QString r = s;
    r[0] = r[0].toUpper();
    return r;
}
QString LowerFirst(const QString& s) {
    QString r = s;
    r[0] = r[0].toLower();
    return r;
}
} // namespace

TMultiLangObj::TMultiLangObj() : FName(EmptyName) {}

void TMultiLangObj::Clear() {
    FEntries.clear();
    FKeys.clear();
    FFileName.clear();
    FName = EmptyName;
}

void TMultiLangObj::Load(const QString& fileName) {
    const QFileInfo fi(fileName);
    if (fileName.isEmpty() || !fi.isFile()) return;
    Clear();
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) {
            qWarning() << "TMultiLangObj::Load: cannot open" << fileName;
            return;
        }
        FFileName = fileName;
        // The name has to be set before decoding, since it selects the code page for a file that
        // is not valid UTF-8.
        FName = fi.completeBaseName().toLower();
        QString text = DecodeLanguageFile(f.readAll(), FName);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace('\r', '\n');
        const QStringList lines = text.split('\n');
        for (const QString& line : lines) {
            // Only the first "=" divides the line, so the text may contain more of them: "A=b=c"
            // stores "b=c" under "A".
            const int eq = line.indexOf('=');
            if (eq < 0) continue;
            const QString key = line.left(eq).trimmed();
            if (key.isEmpty()) continue;
            const QString folded = key.toCaseFolded();
            if (FEntries.contains(folded)) {
                qWarning() << "TMultiLangObj::Load: key" << key << "is repeated in" << fileName
                           << "- the first line is used";
                continue;
            }
            FEntries.insert(folded, line.mid(eq + 1));
            FKeys << key;
        }
    } catch (const std::exception& e) {
        qWarning() << "TMultiLangObj::Load:" << e.what();
        // Drops the lines read so far, so a failure does not leave half a language behind.
        Clear();
    } catch (...) {
        qWarning() << "TMultiLangObj::Load: failed on" << fileName;
        Clear();
    }
}

QString TMultiLangObj::Find(const QString& key) const {
    // The key is folded just as Load folds it. A missing key and an entry without text both give
    // an empty string.
    return FEntries.value(key.trimmed().toCaseFolded());
}

std::shared_ptr<TMultiLangObj> CurrentLanguage() {
    std::lock_guard<std::mutex> g(StateLock());
    return CurrentLanguageSlot();
}

void SetCurrentLanguage(std::shared_ptr<TMultiLangObj> language) {
    std::lock_guard<std::mutex> g(StateLock());
    CurrentLanguageSlot() = std::move(language);
}

void LoadLanguageFile(std::shared_ptr<TMultiLangObj>& language, const QString& fileName) {
    // A new object each time, so that a reader still holding the old one is not disturbed.
    auto fresh = std::make_shared<TMultiLangObj>();
    fresh->Load(fileName);
    language = std::move(fresh);
}

void LoadCurrentLanguageFile(const QString& fileName) {
    std::shared_ptr<TMultiLangObj> language;
    LoadLanguageFile(language, fileName);
    // German keeps the case of its nouns also when the running language is loaded again.
    language->SetKeepCase(language->Name() == QLatin1String(LanguageTable[GermanLanguage].FileName));
    // The flag is set before the object is published, so readers do not meet the new language
    // without it.
    SetCurrentLanguage(std::move(language));
}

bool IsLanguageLoaded(const TMultiLangObj* language) {
    return language && !language->IsEmpty();
}
bool IsLanguageLoaded(const std::shared_ptr<TMultiLangObj>& language) {
    return IsLanguageLoaded(language.get());
}

TPlaceholderList Placeholders() {
    std::lock_guard<std::mutex> g(StateLock());
    // Returned as a copy, so TranslateText can go through the list without holding the lock.
    return PlaceholderSlot();
}

void SetPlaceholders(const TPlaceholderList& list) {
    std::lock_guard<std::mutex> g(StateLock());
    PlaceholderSlot() = list;
}

void SetPlaceholderValue(const QString& placeholder, const QString& value) {
    std::lock_guard<std::mutex> g(StateLock());
    TPlaceholderList& list = PlaceholderSlot();
    for (auto& p : list)
        if (p.first.compare(placeholder, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    list.emplace_back(placeholder, value);
    // Keep the fixed order: a longer placeholder before the shorter one it begins with.
    const QStringList& order = PlaceholderOrder();
    auto rank = [&](const QString& name) {
        for (int i = 0; i < order.size(); ++i)
            if (order[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        // A name outside the fixed five ranks 5 and lands behind them; the stable sort keeps such
        // names in the order they were added.
        return int(order.size());
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
}

QString FindLangEntry(const TMultiLangObj* language, const QString& key) {
    return language ? language->Find(key) : QString();
}

QString LookupLangText(const TMultiLangObj* language, const QString& key) {
    if (key.trimmed().isEmpty()) return QString();
    const QString found = FindLangEntry(language, key).trimmed();
    return found.isEmpty() ? key : found;
}

QByteArray LookupLangTextA(const TMultiLangObj* language, const QByteArray& key) {
    return LookupLangText(language, QString::fromUtf8(key)).toUtf8();
}

bool IsTrailingPunctuation(QChar c) {
    switch (c.unicode()) {
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case ' ':
    case '.':
        return true;
    default:
        return false;
    }
}

QString StripTrailingPunctuation(const QString& key) {
    int n = key.size();
    while (n > 0 && IsTrailingPunctuation(key[n - 1]))
        --n;
    // A key made up only of punctuation is looked up whole, as nothing would be left of it.
    return n == 0 ? key : key.left(n);
}

QString AppendTrailingPunctuation(const QString& text, const QString& key) {
    int n = key.size();
    while (n > 0 && IsTrailingPunctuation(key[n - 1]))
        --n;
    // Adds the part of the key that StripTrailingPunctuation cuts off: "Ready" with the key
    // "ALS_READY:" gives "Ready:".
    return text + key.mid(n);
}

QString RemoveTextMarkers(const QString& text) {
    QString t = text;
    if (t.size() >= 2) {
        // One marker in second place is removed: "o@pen" becomes "open" and "O#K" becomes "OK".
        // They tell the Cap and Lower variants to leave the first letter alone.
        if (t[1] == '#')
            t.remove(t.indexOf('#'), 1);
        else if (t[1] == '@')
            t.remove(t.indexOf('@'), 1);
    }
    if (t == EmptyTextMarker) t.clear();
    return t;
}

QString TranslateText(const QString& key, const TMultiLangObj* language, bool removeMarkers) {
    QString text = key;
    if (IsLanguageLoaded(language)) {
        // Only a real entry gets the key's punctuation appended: a key such as "..." must not come back
        // doubled.
        const QString found = FindLangEntry(language, StripTrailingPunctuation(key)).trimmed();
        if (!found.isEmpty()) text = AppendTrailingPunctuation(found, key);
    }
    // Trimming comes after the punctuation is added, so its trailing blanks go too: "Name" for the
    // key "ALS_NAME: " ends as "Name:".
    text = text.trimmed();
    if (removeMarkers) text = RemoveTextMarkers(text);
    // Plain replacement: a "%" in a translation is never read as a format.
    for (const auto& p : Placeholders())
        if (!p.first.isEmpty()) text.replace(p.first, p.second, Qt::CaseInsensitive);
    return text;
}

QString GetLanguageText(const QString& key, bool removeMarkers) {
    const std::shared_ptr<TMultiLangObj> language = CurrentLanguage();
    QString text = TranslateText(key, language.get(), removeMarkers);
    text.replace(LineBreakMarker, QStringLiteral("\n"));
    // Trimmed again because a placeholder value can bring blanks to either end.
    return text.trimmed();
}

QString GetLanguageTextCap(const QString& key) {
    // The markers must still be in the text here, since "@" in second place forbids the change:
    // "open" becomes "Open", but "o@pen" becomes "open". A text equal to its key counts as not
    // found and keeps its case.
    QString text = GetLanguageText(key, false);
    if (!text.isEmpty() && text != key && !(text.size() >= 2 && text[1] == '@')) text = UpperFirst(text);
    return RemoveTextMarkers(text);
}

QString GetLanguageTextLower(const QString& key) {
    const std::shared_ptr<TMultiLangObj> language = CurrentLanguage();
    const bool keepCase = language && language->KeepCase();
    QString text = GetLanguageText(key, false);
    // Here "#" is the marker that protects the first letter: "Open" becomes "open", while "O#K"
    // ends as "OK".
    if (!keepCase && !text.isEmpty() && text != key && !(text.size() >= 2 && text[1] == '#'))
        text = LowerFirst(text);
    return RemoveTextMarkers(text);
}

QString GetLanguageTextDef(const QString& key, const QString& def) {
    const QString text = GetLanguageText(key, true);
    // Getting the key back is the sign of a missing text, so a text spelt exactly like its key
    // gives def as well.
    return text == key ? def : text;
}

int LanguageIndexForLocale(const QLocale& locale) {
    // The numbers are rows of LanguageTable and must change with it. Both Sorbian languages, which
    // have no row, use German.
    switch (locale.language()) {
    case QLocale::Bulgarian:
        return 5;
    case QLocale::Czech:
        return 11;
    case QLocale::German:
    case QLocale::LowerSorbian:
    case QLocale::UpperSorbian:
        return 2;
    case QLocale::Spanish:
        return 4;
    case QLocale::French:
        return 3;
    case QLocale::Italian:
        return 8;
    case QLocale::Dutch:
        return 7;
    case QLocale::Polish:
        return 6;
    case QLocale::Russian:
        return 1;
    case QLocale::Slovak:
        return 12;
    case QLocale::Ukrainian:
        return 10;
    case QLocale::Serbian:
        return 9;
    default:
        return EnglishLanguage;
    }
}

int GetSystemLanguageIndex() {
    const QLocale system = QLocale::system();
    // The interface language can differ from the region used for dates and numbers, so the first
    // interface language decides, and the system locale only when there is none.
    const QStringList ui = system.uiLanguages();
    return LanguageIndexForLocale(ui.isEmpty() ? system : QLocale(ui.first()));
}

int EffectiveLanguageNumber(int stored, int systemIndex) {
    // LanguageUnset (255) lies outside 0..12 like any other unusable number: 255 with system
    // language 2 gives 2, and with system language -1 gives 0.
    if (stored >= 0 && stored < LanguageCount) return stored;
    return systemIndex >= 0 && systemIndex < LanguageCount ? systemIndex : EnglishLanguage;
}

QString LanguageFilePath(const QString& programPath, int number) {
    if (number < 0 || number >= LanguageCount) number = EnglishLanguage;
    // No separator is added, so programPath has to end with one.
    const QString folder = programPath + QStringLiteral("library/languages/");
    const QString name = QString::fromLatin1(LanguageTable[number].FileName) + QStringLiteral(".lng");
    const QString exact = folder + name;
    if (QFileInfo(exact).isFile()) return exact;
    // The shipped files may be spelt with capitals ("English.lng").
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& f : files)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return folder + f;
    return exact;
}

bool ChooseStartupLanguage(const QString& programPath, int storedNumber, int systemIndex) {
    int number = EffectiveLanguageNumber(storedNumber, systemIndex);
    std::shared_ptr<TMultiLangObj> language;
    LoadLanguageFile(language, LanguageFilePath(programPath, number));
    if (!IsLanguageLoaded(language) && number != EnglishLanguage) {
        // The number changes along with the file, so that the keep-case flag and LanguageIndex
        // below describe the language really loaded.
        number = EnglishLanguage;
        LoadLanguageFile(language, LanguageFilePath(programPath, number));
    }
    // Nothing shared has been touched yet, so a failed start leaves the running language and
    // LanguageIndex as they were.
    if (!IsLanguageLoaded(language)) return false;
    language->SetKeepCase(number == GermanLanguage);
    LanguageIndex = number;
    SetCurrentLanguage(std::move(language));
    return true;
}

bool ChooseStartupLanguage() {
    const int stored =
        readIniEntryInteger(QStringLiteral("Language"), LanguageUnset, QStringLiteral("Global"));
    const int system = (stored >= 0 && stored < LanguageCount) ? stored : GetSystemLanguageIndex();
    return ChooseStartupLanguage(ProgramPath, stored, system);
}

QString FillPlaceholders(const QString& text, const QStringList& values) {
    QString out;
    int next = 0;
    // The text is read once and values go straight to the output, so a "%d" inside a value is not
    // filled again. "%d of %d, 100%%" with 3 and 9 gives "3 of 9, 100%"; a "%" before another
    // character is copied as it is.
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar c = text[i + 1];
            if (c == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (c == QLatin1Char('d') || c == QLatin1Char('s') || c == QLatin1Char('u')) {
                if (next >= values.size()) return QString(); // more placeholders than values
                out += values[next++];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return next == values.size() ? out : QString();
}

QString FillLanguageText(const QString& key, const QStringList& values) {
    const QString text = GetLanguageText(key);
    const QString filled = FillPlaceholders(text, values);
    // A translation reading "Files" with the values 3 and 9 does not fit and is shown as "Files 3
    // 9", so the values are not lost.
    return filled.isEmpty() ? text + QLatin1Char(' ') + values.join(QLatin1Char(' ')) : filled;
}
