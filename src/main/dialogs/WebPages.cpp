/*
 * Supplies the addresses of the web pages and opens them through the desktop. HelpAddress and
 * TutorialAddress return them without the running language; OpenUrl adds it through LanguageUrl
 * just before opening.
 */
#include "main/dialogs/WebPages.h"

#include "common/LanguageTexts.h"
#include "controls/FormLocalize.h"

#include <QDesktopServices>
#include <QUrl>

QString LanguageUrl(const QString& address, const QString& language) {
    if (address.isEmpty()) return address;
    // An address ending in "page?id=1" gets "&lang=de", while a plain "page" gets "?lang=de".
    const QChar glue = address.contains('?') ? '&' : '?';
    return address + glue + QStringLiteral("lang=") + QString::fromLatin1(QUrl::toPercentEncoding(language));
}

QString HelpAddress(const char* key) {
    const QString k = QString::fromLatin1(key);
    QString def;
    if (k == QLatin1String("ALS_URL_MARLEVANT"))
        def = QStringLiteral("https://www.quenvar.com/redirect.php?id=ostrevan_help");
    else if (k == QLatin1String("ALS_URL_FORUM"))
        def = QStringLiteral("https://www.quenvar.com/redirect.php?id=ostrevan_forum");
    else
        def = DefaultProgramUrl();
    return GetLanguageTextDef(k, def);
}

QString TutorialAddress() {
    return QStringLiteral("https://www.quenvar.com/redirect.php?id=ostrevan_tutorials");
}

bool OpenUrl(const QString& address) {
    const int language = LanguageIndex;
    // An index outside the table gives an empty name, and the address then ends in "lang=".
    const QString name = language >= 0 && language < LanguageCount
                             ? QString::fromLatin1(LanguageTable[language].FileName)
                             : QString();
    const QUrl url(LanguageUrl(address, name));
    // An empty address has no scheme and is refused here too.
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http")) return false;
    return QDesktopServices::openUrl(url);
}
