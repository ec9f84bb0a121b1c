/*
 * Turns a bracket-token template into the text for one file by running one replacement after
 * another over a growing result. The original template decides which tokens count, but the
 * replacing is done on the result, so text put in early, such as the file name, is searched by the
 * later steps too. The name goes in first, then the plain counter, the dates and the padded
 * counters; the extension comes last and is therefore never searched. The small test functions
 * inspect a template without expanding it, and the expansion uses the date test to refuse an
 * undated file.
 */
#include "browser/strip/CaptionTemplate.h"

#include "common/FileRoutines.h"

#include <QDateTime>
#include <array>

namespace {

const std::array<const char*, 9> DateTokens = {"[year4]",   "[year2]",   "[month]", "[day]", "[hours]",
                                               "[minutes]", "[seconds]", "[date]",  "[time]"};

// The token is replaced only when the template holds it with its exact case.
void ReplaceToken(QString& result, const QString& templ, const QString& token, const QString& value) {
    // With the template "[name] [day]" and the file "a[DAY].jpg", both the template's token and
    // the one from the name become the day. With "[name]" alone, the "[DAY]" from the name stays.
    if (templ.contains(token, Qt::CaseSensitive)) result.replace(token, value, Qt::CaseInsensitive);
}

// A number token that turns into nothing takes one of the blanks around it along.
void ReplaceCounterToken(QString& result, const QString& templ, const QString& token, const QString& value) {
    if (!templ.contains(token, Qt::CaseSensitive)) return;
    // Has to run before the plain replacement, which would leave both blanks: "a [#] b" becomes "a
    // b". A token at either end of the text leaves its single blank behind.
    if (value.isEmpty())
        result.replace(QLatin1Char(' ') + token + QLatin1Char(' '), QStringLiteral(" "), Qt::CaseInsensitive);
    result.replace(token, value, Qt::CaseInsensitive);
}

QString BareName(const QString& fileName) {
    const int slash = int(fileName.lastIndexOf('/'));
    return slash >= 0 ? fileName.mid(slash + 1) : fileName;
}

} // namespace

bool TemplateHasDateToken(const QString& templ) {
    for (const char* token : DateTokens)
        if (templ.contains(QLatin1String(token))) return true;
    return false;
}

bool TemplateHasCounter(const QString& templ) {
    if (templ.contains(QLatin1String("[counter]"))) return true;
    // The brackets keep the lengths apart: "[##]" is not found inside "[###]", and six or more
    // signs are no token.
    for (int n = 1; n <= 5; ++n)
        if (templ.contains(QLatin1Char('[') + QString(n, '#') + QLatin1Char(']'))) return true;
    return false;
}

bool CaptionTemplateIsDefault(const QString& templ) {
    const QString t = templ.trimmed();
    return t.isEmpty() || t == QLatin1String("[name]");
}

QString ExpandCaptionTemplate(const QString& templ, const QString& fileName, int counter, bool keepName,
                              double dateTime) {
    if (fileName.isEmpty() || templ.isEmpty()) return QString();
    // A template without date tokens still names an undated file.
    if (!HasDateTime(dateTime) && TemplateHasDateToken(templ)) return QString();

    const QString name = BareName(fileName);
    // Only the last dot counts: "a.tar.gz" splits into "a.tar" and ".gz", and ".cfg" has an empty
    // stem.
    const int dot = int(name.lastIndexOf('.'));
    const QString stem = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot) : QString();

    QString result = templ;
    if (!keepName) ReplaceToken(result, templ, QStringLiteral("[name]"), stem);

    const QString counterText = counter >= 1   ? QString::number(counter)
                                : counter == 0 ? QStringLiteral("?")
                                               : QString();
    ReplaceCounterToken(result, templ, QStringLiteral("[counter]"), counterText);

    if (HasDateTime(dateTime)) {
        // Formatted as the wall clock it holds: as local time the hour summer time skips would format empty.
        const QDateTime local = DaysToQDateTime(dateTime);
        const QDateTime dt(local.date(), local.time(), Qt::UTC);
        const auto f = [&dt](const char* format) { return dt.toString(QLatin1String(format)); };
        ReplaceToken(result, templ, QStringLiteral("[date]"), f("yyyy.MM.dd"));
        ReplaceToken(result, templ, QStringLiteral("[time]"), f("HH.mm.ss"));
        ReplaceToken(result, templ, QStringLiteral("[year4]"), f("yyyy"));
        ReplaceToken(result, templ, QStringLiteral("[year2]"), f("yy"));
        ReplaceToken(result, templ, QStringLiteral("[month]"), f("MM"));
        ReplaceToken(result, templ, QStringLiteral("[day]"), f("dd"));
        ReplaceToken(result, templ, QStringLiteral("[hours]"), f("HH"));
        ReplaceToken(result, templ, QStringLiteral("[minutes]"), f("mm"));
        ReplaceToken(result, templ, QStringLiteral("[seconds]"), f("ss"));
    }

    for (int n = 1; n <= 5; ++n) {
        const QString token = QLatin1Char('[') + QString(n, '#') + QLatin1Char(']');
        QString value;
        if (counter >= 1)
            value = QString::number(counter).rightJustified(n, '0');
        else if (counter == 0)
            value = QString(n, '?');
        ReplaceCounterToken(result, templ, token, value);
    }

    if (!keepName) result += ext;
    return result;
}
