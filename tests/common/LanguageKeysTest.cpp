// Every language key the code uses must have an English text: a missing one shows up as "ALS_..." in the
// window. The keys are the string literals passed first to a GetLanguageText* call, and every literal that
// looks like a key ("ALS_..." or "ER_...").
#include "common/LanguageTexts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {
// One string literal as it stands in the source: escapes keep their backslash, and line is where
// the literal begins.
struct Literal {
    QString text;
    int line;
};

// The code with comments blanked and each string literal replaced by "@N" (N its index in literals).
QString ScanSource(const QString& src, std::vector<Literal>& literals) {
    // With the contents swapped for an index, text inside a literal that looks like a call or a
    // comment cannot mislead the search in KeysUsedIn.
    QString code;
    code.reserve(src.size());
    int line = 1;
    const int n = src.size();
    for (int i = 0; i < n;) {
        const QChar c = src[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            // Stops at the newline without taking it, so that the main loop counts the line and
            // copies the break.
            while (i < n && src[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(src[i] == '*' && src[i + 1] == '/')) {
                if (src[i] == '\n') {
                    ++line;
                    code += '\n';
                }
                ++i;
            }
            // Steps over the closing mark. In a comment that never closes, this puts i past the
            // end and the scan stops.
            i += 2;
            // A space keeps the words on both sides of the comment from running together.
            code += ' ';
            continue;
        }
        // An R after another letter or digit is the end of a name, not a raw string; u, 8 and L
        // are let through for the prefixes uR, u8R and LR.
        if (c == 'R' && i + 1 < n && src[i + 1] == '"' &&
            (i == 0 || !(src[i - 1].isLetterOrNumber() && src[i - 1] != 'u' && src[i - 1] != '8' &&
                         src[i - 1] != 'L'))) {
            // Raw string: R"delim( ... )delim"
            const int open = src.indexOf('(', i + 2);
            if (open > 0) {
                // The closing mark repeats the delimiter: for R"re(abc)re" it is )re followed by a
                // quote. Quotes inside the body therefore do not end the literal.
                const QString end = ")" + src.mid(i + 2, open - i - 2) + "\"";
                const int close = src.indexOf(end, open + 1);
                if (close > 0) {
                    const QString body = src.mid(open + 1, close - open - 1);
                    literals.push_back({body, line});
                    code += QString("\"@%1\"").arg(literals.size() - 1);
                    // Advanced after the literal is stored, so the literal keeps its first line
                    // and the code behind it is still numbered right.
                    line += body.count('\n');
                    i = close + end.size();
                    continue;
                }
            }
        }
        if (c == '"') {
            QString text;
            int j = i + 1;
            while (j < n && src[j] != '"' && src[j] != '\n') {
                // Takes the backslash and the character after it together, so an escaped quote
                // does not end the literal.
                if (src[j] == '\\' && j + 1 < n) {
                    text += src[j];
                    ++j;
                }
                text += src[j];
                ++j;
            }
            literals.push_back({text, line});
            code += QString("\"@%1\"").arg(literals.size() - 1);
            i = j + 1;
            continue;
        }
        if (c == '\'' && !(i > 0 && src[i - 1].isLetterOrNumber())) {
            // Character literal (a quote after a digit is a digit separator).
            int j = i + 1;
            // A backslash skips two characters, so an escaped quote does not close the literal.
            while (j < n && src[j] != '\'' && src[j] != '\n')
                j += src[j] == '\\' ? 2 : 1;
            // The content is dropped, so a double quote held in a character literal cannot open a
            // string.
            code += "' '";
            i = j + 1;
            continue;
        }
        code += c;
        ++i;
    }
    return code;
}

struct UsedKey {
    QString key;
    QString where;
};

// Collects in two passes: literals passed first to a lookup call, whatever they look like, then
// literals shaped like a key, wherever they stand. A literal that fits both is returned twice, and
// callers must allow for that. A file that cannot be opened gives no keys.
std::vector<UsedKey> KeysUsedIn(const QString& fileName, const QString& relative) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<Literal> literals;
    const QString code = ScanSource(QString::fromUtf8(f.readAll()), literals);
    std::vector<UsedKey> keys;
    auto add = [&](int index) {
        const Literal& l = literals[size_t(index)];
        // The lookup ignores punctuation at the end, so "ALS_ONE:" is recorded as ALS_ONE.
        keys.push_back({StripTrailingPunctuation(l.text), QString("%1:%2").arg(relative).arg(l.line)});
    };
    // Runs on the scanned code, so it looks for GetLanguageTextCap(QStringLiteral("@0")) and
    // captures the 0. The string wrapper and the prefix are optional; a call with a variable has
    // no index and does not match.
    static const QRegularExpression call(
        R"re(\bGetLanguageText\w*\s*\(\s*(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString|)re"
        R"re(QString::fromUtf8|QString::fromLatin1)\s*\(\s*)?(?:u8|u|L)?"@(\d+)")re");
    for (auto it = call.globalMatch(code); it.hasNext();)
        add(it.next().captured(1).toInt());
    // Anchored at both ends, so capitals and trailing punctuation pass, while "ALS_four" or a
    // sentence that begins with a key does not.
    static const QRegularExpression keyLike(R"(^(ALS|ER)_[A-Z0-9_]+[,;:!?. ]*$)");
    for (int i = 0; i < int(literals.size()); ++i)
        if (keyLike.match(literals[size_t(i)].text).hasMatch()) add(i);
    return keys;
}

QString EnglishFile() {
    return QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng");
}
} // namespace

TEST(LanguageKeys, ScannerFindsKeysOutsideComments) {
    const QString src =
        "// GetLanguageTextCap(\"ALS_IN_COMMENT\")\n"
        "/* \"ER_IN_BLOCK\" */ auto a = GetLanguageTextCap(QStringLiteral(\"ALS_ONE:\"));\n"
        "auto b = GetLanguageTextDef ( \"COS_TWO\", \"ALS_DEFAULT_IS_NOT_A_KEY text\");\n"
        "auto c = QString(\"ER_THREE\"); char q = '\"'; int n = 1'000; auto d = \"ALS_four\";\n"
        "auto e = R\"(GetLanguageText(\"ALS_RAW\"))\"; auto f = GetLanguageText(name);\n";
    QStringList found;
    const QString path = QDir::temp().filePath("ovtest-keys-scan.cpp");
    {
        // The inner block closes the file, which flushes it before KeysUsedIn opens the same path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(src.toUtf8());
    }
    for (const UsedKey& k : KeysUsedIn(path, "x.cpp"))
        found << k.key;
    QFile::remove(path);
    found.sort();
    // ALS_ONE is found by both passes, COS_TWO only as an argument and ER_THREE only by its shape.
    // The raw string is one literal that begins with GetLanguageText, so the key inside it is not
    // found.
    EXPECT_EQ(found, (QStringList{"ALS_ONE", "ALS_ONE", "COS_TWO", "ER_THREE"}));
}

TEST(LanguageKeys, EnglishHasATextForEveryKeyTheCodeUses) {
    TMultiLangObj english;
    english.Load(EnglishFile());
    // Stops here because an object without entries would report the whole program's keys as
    // missing.
    ASSERT_FALSE(english.IsEmpty()) << "cannot load " << EnglishFile().toStdString();

    const QString srcRoot = QStringLiteral(OV_SOURCE_DIR "/src");
    QStringList missing;
    int files = 0;
    QDirIterator it(srcRoot, {"*.cpp", "*.h", "*.hpp", "*.cc"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        ++files;
        for (const UsedKey& k : KeysUsedIn(file, file.mid(srcRoot.size() + 1)))
            if (!k.key.trimmed().isEmpty() && english.Find(k.key).trimmed().isEmpty())
                missing << QString("%1 (%2)").arg(k.key, k.where);
    }
    // A wrong source root would find no files and so no missing keys, and the test would pass for
    // nothing.
    EXPECT_GT(files, 0);
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << "English.lng has no text for:\n  "
                                   << missing.join("\n  ").toStdString();
}

TEST(LanguageKeys, EnglishIsSortedWithoutRepeatedKeys) {
    QFile f(EnglishFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QStringList problems;
    QSet<QString> seen;
    QByteArray previous;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.trimmed().isEmpty()) continue;
        const int eq = line.indexOf('=');
        // Covers a line without a separator (-1) and one with nothing before it (0).
        if (eq <= 0) {
            problems << QString("line %1 is not KEY=Text").arg(i + 1);
            continue;
        }
        // Folded because lookups ignore case: two spellings that differ only in case are the same
        // key.
        const QString key = QString::fromUtf8(line.left(eq)).trimmed().toCaseFolded();
        if (seen.contains(key))
            problems
                << QString("line %1 repeats the key %2").arg(i + 1).arg(QString::fromUtf8(line.left(eq)));
        seen.insert(key);
        // Compares whole lines byte by byte. "=" comes before the letters and "_" after the
        // capitals, so ALS_READY=, ALS_READYING=, ALS_READY_X= is the right order.
        if (!previous.isEmpty() && line < previous)
            problems << QString("line %1 is out of order (sort with: LC_ALL=C sort)").arg(i + 1);
        // Also set after a line out of order, so each entry is measured against the one just
        // before it.
        previous = line;
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}
