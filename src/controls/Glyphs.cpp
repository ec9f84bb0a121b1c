/*
 * Turns a picture number into an icon in two steps: a table gives a theme name with a standard
 * picture of the style, then the icon theme is asked first and the style second. The two tables
 * are separate, and a number missing from the table asked yields a null icon. Message types skip
 * the tables and name their icons directly. All icon lookups go through one helper, which also
 * picks the icon theme before its first use.
 */
#include "controls/Glyphs.h"

#include <QApplication>
#include <QStyle>
#include <map>

namespace {
// The name is a plain pointer, so entries must use string literals or other text that lives as
// long as the program.
struct GlyphEntry {
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

const std::map<int, GlyphEntry>& GlyphMap() {
    // Built on the first call and shared afterwards. The button sets in Messages.cpp take their
    // glyph numbers from here, so removing an entry leaves those buttons without a picture.
    static const std::map<int, GlyphEntry> map = {
        {1, {"dialog-cancel", QStyle::SP_DialogCancelButton}},
        {4, {"dialog-ok", QStyle::SP_DialogOkButton}},
        {5, {"document-save", QStyle::SP_DialogSaveButton}},
        {15, {"media-playback-start", QStyle::SP_MediaPlay}},
        {16, {"process-stop", QStyle::SP_BrowserStop}},
        {17, {"document-preview", QStyle::SP_FileDialogContentsView}},
        {26, {"edit-delete", QStyle::SP_TrashIcon}},
        {32, {"configure", QStyle::SP_FileDialogDetailedView}},
        {42, {"document-open", QStyle::SP_DialogOpenButton}},
        {45, {"document-open-folder", QStyle::SP_DirOpenIcon}},
        {99, {"download", QStyle::SP_ArrowDown}},
        {126, {"help-hint", QStyle::SP_DialogHelpButton}},
        {171, {"document-edit", QStyle::SP_FileDialogDetailedView}},
        {172, {"object-locked", QStyle::SP_MessageBoxInformation}},
    };
    return map;
}

// The 16-pixel list of the small buttons numbers its pictures on its own.
const std::map<int, GlyphEntry>& SmallGlyphMap() {
    // The same number can mean another picture than in the first table: 42 is "document-open"
    // there and "arrow-left" here. Look a number up in the list it was written for.
    static const std::map<int, GlyphEntry> map = {
        {0, {"dialog-cancel", QStyle::SP_DialogCancelButton}},
        {4, {"dialog-ok-apply", QStyle::SP_DialogApplyButton}},
        {25, {"arrow-down", QStyle::SP_ArrowDown}},
        {36, {"arrow-right", QStyle::SP_ArrowRight}},
        {42, {"arrow-left", QStyle::SP_ArrowLeft}},
        {93, {"edit-undo", QStyle::SP_ArrowBack}},
        {107, {"edit-reset", QStyle::SP_BrowserReload}},
        {142, {"chronometer", QStyle::SP_MediaSeekForward}},
        {166, {"list-add", QStyle::SP_FileDialogNewFolder}},
    };
    return map;
}

QIcon ThemeOrStandard(const char* name, QStyle::StandardPixmap fallback) {
    // Must come before fromTheme(), which searches whatever theme is set at that moment.
    InitIconTheme();
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    // The style exists only with an application object, so without one a name the theme lacks
    // gives a null icon.
    if (icon.isNull() && qApp) icon = qApp->style()->standardIcon(fallback);
    return icon;
}
} // namespace

void InitIconTheme() {
    static bool done = false;
    if (done) return;
    // Set on the first call whatever follows, so a theme chosen later by other code is not
    // overwritten.
    done = true;
    // Only a missing theme or the bare "hicolor" fallback is replaced; a theme the desktop has
    // already chosen stays.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze-dark"));
}

QString GlyphThemeName(int glyph) {
    const auto it = GlyphMap().find(glyph);
    // Tells the mapped name only; it does not check that the current theme has such an icon.
    return it == GlyphMap().end() ? QString() : QString::fromLatin1(it->second.themeName);
}

QIcon GlyphIcon(int glyph) {
    const auto it = GlyphMap().find(glyph);
    if (it == GlyphMap().end()) return QIcon();
    return ThemeOrStandard(it->second.themeName, it->second.fallback);
}

QIcon SmallGlyphIcon(int glyph) {
    const auto it = SmallGlyphMap().find(glyph);
    if (it == SmallGlyphMap().end()) return QIcon();
    return ThemeOrStandard(it->second.themeName, it->second.fallback);
}

QIcon DialogTypeIcon(int msgType) {
    switch (msgType) {
    case 0:
        return ThemeOrStandard("dialog-question", QStyle::SP_MessageBoxQuestion);
    case 1:
        return ThemeOrStandard("dialog-warning", QStyle::SP_MessageBoxWarning);
    case 2:
        return ThemeOrStandard("dialog-information", QStyle::SP_MessageBoxInformation);
    case 3:
        return ThemeOrStandard("dialog-error", QStyle::SP_MessageBoxCritical);
    default:
        return QIcon();
    }
}
