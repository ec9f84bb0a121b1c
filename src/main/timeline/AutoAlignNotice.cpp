#include "main/timeline/AutoAlignNotice.h"

#include "common/LanguageTexts.h"
#include "main/timeline/ShiftEditor.h"

#include <QDir>
#include <QStringList>
#include <cmath>

namespace {

// The folder as the user knows it: its alias, else its own name.
QString FolderName(const TFolderSelected& folder) {
    if (!folder.Alias.trimmed().isEmpty()) return folder.Alias.trimmed();
    const QString path = QDir::cleanPath(folder.FolderPath);
    return path.section(QLatin1Char('/'), -1, -1);
}

QString ResultText(const TAutoAlignResult& r) {
    if (!r.Found) return GetLanguageText(QStringLiteral("ALS_AUTO_ALIGN_NOT_FOUND")).trimmed();
    const double seconds = std::nearbyint(r.Seconds);
    QString text = GetLanguageText(seconds == 0 ? QStringLiteral("ALS_AUTO_ALIGN_FOUND_SAME")
                                                : QStringLiteral("ALS_AUTO_ALIGN_FOUND"))
                       .trimmed();
    // The count first: the shift's text is the user's language and could itself hold a placeholder.
    text.replace(QLatin1String("%d"), QString::number(r.Matched));
    return text.replace(QLatin1String("%s"), ShiftText(seconds / 86400.0));
}

} // namespace

TAutoAlignNotice AutoAlignNotice(const std::vector<TAutoAlignResult>& results,
                                 const TFoldersSelected& folders) {
    TAutoAlignNotice notice;
    QStringList lines;
    bool anyMissing = false;
    for (const TAutoAlignResult& r : results) {
        if (r.Folder < 0 || r.Folder >= int(folders.size())) continue;
        anyMissing = anyMissing || !r.Found;
        const QString text = ResultText(r);
        lines << (results.size() > 1 ? FolderName(folders[size_t(r.Folder)]) + QStringLiteral(": ") + text
                                     : text);
    }
    if (lines.isEmpty()) return notice;
    notice.Text = lines.join(QLatin1Char('\n'));
    // Nothing found comes with what to do instead: it stays longer, and warns.
    notice.Seconds = anyMissing ? 12 : 6;
    notice.IconKind = anyMissing ? 1 : 0;
    return notice;
}
