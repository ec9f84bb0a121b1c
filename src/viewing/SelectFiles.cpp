/*
 * Asks the user for files, a folder or a save name, and works out the settings, sizes and texts
 * that such a dialog needs. SelectFiles clears the caller's list, hands the request to a test
 * hook, the system dialogs or the program's own form, and judges success only by whether the list
 * was filled. The other functions hold no window. Settings go from the ini path through loading to
 * placement, and back through saving. The stored mode number keeps the window bounds and last
 * folders of opening, folder choice and saving apart, while the panel values are shared.
 */
#include "viewing/SelectFiles.h"

#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "controls/OpenDialog.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/ShellPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>
#include <cmath>

bool UseSystemDialogs = true;
std::function<bool(TFormSelectImage_OwnerInfo&, const QString&, QStringList&, TSelectFilesKind)>
    SelectFilesHook;

// These numbers end up in stored key names and differ from the enum: sfkSelectFolder is 2 but
// gives mode 1, sfkSave is 3 but gives mode 2. Changing them would detach the settings users
// already have. Both open kinds share mode 0, and so one set of bounds and folders.
int SelectDialogMode(TSelectFilesKind kind) {
    switch (kind) {
    case sfkSelectFolder:
        return 1;
    case sfkSave:
        return 2;
    default:
        return 0;
    }
}

// The comparison relies on the order of the enum: a kind added after sfkSave would go to the own
// dialog.
TSelectRoute SelectFilesRoute(bool useSystemDialogs, TSelectFilesKind kind) {
    return useSystemDialogs && kind < sfkSave ? TSelectRoute::System : TSelectRoute::Own;
}

bool SelectFiles(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                 TSelectFilesKind kind) {
    // Cleared before any dialog runs, so paths left from an earlier call can't pass for a choice.
    results.clear();
    if (SelectFilesHook) {
        // The hook's own return value is not used; as with the real dialogs, the list it leaves
        // decides.
        SelectFilesHook(info, titleKey, results, kind);
        return !results.isEmpty();
    }
    if (SelectFilesRoute(UseSystemDialogs, kind) == TSelectRoute::System)
        SelectFilesSystemDialog(info, titleKey, results, kind);
    else
        SelectFilesBrowserForm(info, titleKey, results, kind);
    return !results.isEmpty();
}

// The prefixes are compared with case, so "ALS_X" is looked up while "JPEG files" is shown
// unchanged.
QString FileTypeNameText(const QString& name) {
    if (name.startsWith(QLatin1String("ALS_")) || name.startsWith(QLatin1String("FILE_")))
        return GetLanguageText(name);
    return name;
}

// With 3 types, index 2 is kept and 3 gives -1. Save mode's combined values, such as 102 for type
// 1 with quality 2, are no plain type index.
int PreselectedTypeIndex(int index, int count) {
    return index >= 0 && index < count && index <= 255 ? index : -1;
}

QString MyPicturesFolder() {
    const QString folder = GetPicturesFolder();
    // An empty folder stays empty, so callers can still tell that none was found.
    return folder.isEmpty() ? QString() : IncludeTrailingSlash(folder);
}

void SelectFilesSystemDialog(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                             TSelectFilesKind kind) {
    results.clear();
    // A ready title wins over the key; with neither, the title is empty and the file dialog keeps
    // its own.
    const QString title = !info.Title.isEmpty() ? info.Title
                          : titleKey.isEmpty()  ? QString()
                                                : GetLanguageText(titleKey);
    if (kind == sfkSelectFolder) {
        QString folder = info.StartFolder;
        // The folder starts out as StartFolder, so a non-empty value alone proves nothing; the
        // dialog must also have returned true.
        if (SelectFolderDialog(title, info.StartFolder, folder) && !folder.isEmpty()) results << folder;
        return;
    }
    // A save request leaves here with an empty list, which SelectFiles reports as false.
    if (kind != sfkOpen && kind != sfkOpenMultiple) return;
    TqOpenDialog dialog;
    dialog.SetMultiSelect(kind == sfkOpenMultiple);
    if (!title.isEmpty()) dialog.SetTitle(title);
    if (!info.StartFolder.isEmpty()) dialog.SetDefaultFolder(info.StartFolder);
    for (const TSelectFileType& type : info.FileTypes)
        dialog.AddFilter(FileTypeNameText(type.first), type.second);
    // Done after the filters are added, since the index counts those entries. For -1 the dialog is
    // left at its own choice.
    const int preselect = PreselectedTypeIndex(info.FilterIndex, int(info.FileTypes.size()));
    if (preselect >= 0) dialog.SetFilterIndex(preselect);
    // On cancel the list is still empty and the caller's FilterIndex keeps its old value.
    if (!dialog.Execute(info.Owner)) return;
    try {
        info.FilterIndex = dialog.GetFilterIndex();
        results = dialog.GetFiles();
    } catch (const std::exception& e) {
        // Half a list is no choice: it counts as cancelled.
        qWarning("The chosen files could not be taken: %s", e.what());
        results.clear();
    }
}

// ---- "SelImage.ini" ----

QString SelectDialogIniPath(const QString& settingsFolder) {
    // The folder must exist at this moment; a settings folder not yet created leads to the common
    // one.
    if (!settingsFolder.isEmpty() && QFileInfo(settingsFolder).isDir())
        return IncludeTrailingSlash(settingsFolder) + QStringLiteral("SelImage.ini");
    // A CommonPath already set takes precedence over asking for the common folder. When both are
    // empty the result is too, and then loading gives the defaults and saving returns false.
    const QString common = !CommonPath.isEmpty() ? CommonPath : GetCommonFolder();
    return common.isEmpty() ? QString() : IncludeTrailingSlash(common) + QStringLiteral("SelImage.ini");
}

namespace {
const QString SectionBounds = QStringLiteral("WindowSizePos");
const QString SectionPanels = QStringLiteral("Panels");
const QString SectionGlobal = QStringLiteral("Global");

// Puts the mode straight after the stem: "Left" with mode 2 gives "Left2".
QString ModeKey(const char* stem, int mode) {
    return QString::fromLatin1(stem) + QString::number(mode);
}
} // namespace

// Each read falls back to a default of its own, so a file with only some keys still gives a full
// record. If an exception ends the reading midway, the values already taken stay and the rest keep
// their defaults.
TSelectDialogSettings LoadSelectDialogSettings(const QString& iniFile, int mode) {
    TSelectDialogSettings s;
    if (iniFile.isEmpty() || !QFileInfo(iniFile).isFile()) return s;
    try {
        const IniFile ini(iniFile);
        s.Left = ini.ReadInteger(SectionBounds, ModeKey("Left", mode), UnstoredBound);
        s.Top = ini.ReadInteger(SectionBounds, ModeKey("Top", mode), UnstoredBound);
        s.Width = ini.ReadInteger(SectionBounds, ModeKey("Width", mode), UnstoredBound);
        s.Height = ini.ReadInteger(SectionBounds, ModeKey("Height", mode), UnstoredBound);
        s.TreeWidth = ini.ReadInteger(SectionPanels, QStringLiteral("TreeWidth"), s.TreeWidth);
        s.InfoWidth = ini.ReadInteger(SectionPanels, QStringLiteral("InfoWidth"), s.InfoWidth);
        // Any number but 0 shows the information panel, while the file names below need exactly 1:
        // a stored 2 turns the first on and the second off.
        s.InfoVisible = ini.ReadInteger(SectionPanels, QStringLiteral("InfoVisible"), 1) != 0;
        s.FileNamesVisible = ini.ReadInteger(SectionPanels, QStringLiteral("FileNamesVisible"), 1) == 1;
        s.ThumbWidth = ini.ReadInteger(SectionPanels, QStringLiteral("ThumbWidth"), s.ThumbWidth);
        s.StartDir = ini.ReadString(SectionGlobal, ModeKey("StartDir", mode)).trimmed();
        s.LastFile = ini.ReadString(SectionGlobal, ModeKey("LastFile", mode));
        s.LastFolder = ini.ReadString(SectionGlobal, ModeKey("LastFolder", mode));
    } catch (const std::exception& e) {
        qWarning("%s: %s", qUtf8Printable(iniFile), e.what());
    }
    return s;
}

// Loading and saving must use the same sections and keys. The writes stand between BeginUpdate and
// EndUpdate, whose result is returned.
bool SaveSelectDialogSettings(const QString& iniFile, int mode, const TSelectDialogSettings& s,
                              bool writeInfoVisible) {
    if (iniFile.isEmpty()) return false;
    IniFile ini(iniFile);
    ini.BeginUpdate();
    ini.WriteInteger(SectionBounds, ModeKey("Left", mode), s.Left);
    ini.WriteInteger(SectionBounds, ModeKey("Top", mode), s.Top);
    ini.WriteInteger(SectionBounds, ModeKey("Width", mode), s.Width);
    ini.WriteInteger(SectionBounds, ModeKey("Height", mode), s.Height);
    ini.WriteInteger(SectionPanels, QStringLiteral("TreeWidth"), s.TreeWidth);
    ini.WriteInteger(SectionPanels, QStringLiteral("InfoWidth"), s.InfoWidth);
    // When the caller withholds this flag, the stored choice remains as it was.
    if (writeInfoVisible)
        ini.WriteInteger(SectionPanels, QStringLiteral("InfoVisible"), s.InfoVisible ? 1 : 0);
    ini.WriteInteger(SectionPanels, QStringLiteral("FileNamesVisible"), s.FileNamesVisible ? 1 : 0);
    ini.WriteInteger(SectionPanels, QStringLiteral("ThumbWidth"), s.ThumbWidth);
    ini.WriteString(SectionGlobal, ModeKey("StartDir", mode), s.StartDir);
    // An empty value leaves the stored one alone, so closing without a choice doesn't wipe the
    // last file or folder.
    if (!s.LastFile.isEmpty()) ini.WriteString(SectionGlobal, ModeKey("LastFile", mode), s.LastFile);
    if (!s.LastFolder.isEmpty()) ini.WriteString(SectionGlobal, ModeKey("LastFolder", mode), s.LastFolder);
    return ini.EndUpdate();
}

// ---- Placement ----

QSize SelectDialogDefaultSize(const QSize& screen) {
    return QSize(std::min(1200, int(std::lround(screen.width() * 0.8))),
                 std::min(800, int(std::lround(screen.height() * 0.8))));
}

// Starts from the centred default and replaces each part that has a usable stored value. On a 1920
// x 1080 screen at 0,0 the default is 1200 x 800 at 360,140. A stored width of 700 is below the
// minimum, so 1200 stays.
QRect PlaceSelectDialog(const TSelectDialogSettings& stored, const QRect& screen,
                        const std::vector<QRect>& monitors) {
    const QSize size = SelectDialogDefaultSize(screen.size());
    const QRect centred(screen.left() + (screen.width() - size.width()) / 2,
                        screen.top() + (screen.height() - size.height()) / 2, size.width(), size.height());
    QRect r = centred;
    const bool hasLeft = stored.Left >= UnstoredBound + 1;
    const bool hasTop = stored.Top >= UnstoredBound + 1;
    // Moving keeps the size and setting the width or height keeps the top-left corner, so position
    // and size can be applied one after the other.
    if (hasLeft) r.moveLeft(stored.Left);
    if (hasTop) r.moveTop(stored.Top);
    if (stored.Width >= SelectDialogMinWidth) r.setWidth(stored.Width);
    if (stored.Height >= SelectDialogMinHeight) r.setHeight(stored.Height);
    // Only the top-left corner is tested, so a window may reach past the monitor's edge. With an
    // empty monitor list nothing matches and the centred bounds are used.
    const bool onMonitor = std::any_of(monitors.begin(), monitors.end(),
                                       [&r](const QRect& m) { return m.contains(r.topLeft()); });
    // A stored size without any stored position is dropped too. One stored coordinate is enough to
    // keep the rest.
    if ((!hasLeft && !hasTop) || !onMonitor) return centred;
    return r;
}

// ---- File types ----

QStringList MaskExtensions(const QString& masks) {
    QStringList out;
    for (const QString& part : masks.split(';')) {
        QString p = part.trimmed();
        while (p.startsWith('*'))
            p.remove(0, 1);
        // Drops what is left of "*" or "*." and the empty piece after a closing ';', none of which
        // names an extension.
        if (p.size() > 1) out << p;
    }
    return out;
}

QString FileTypeEntryText(const QString& nameText, const QString& masks) {
    if (masks.trimmed() == QLatin1String("*.*") || masks.size() > 50) return nameText;
    // Both texts go in with one arg call, so a "%2" inside the name is not taken for the place of
    // the masks.
    return QStringLiteral("%1 (%2)").arg(nameText, masks);
}

// ---- Thumbnail size ----

TSelectThumbSize SelectThumbSizeRule(int requested, bool captionsDown) {
    TSelectThumbSize s;
    // Held to the limits first, because the cell height and all the flags follow from the held
    // width: a request of 500 gives 312, a height of 352 and no bigger step.
    s.Width = std::clamp(requested, SelectThumbMin, SelectThumbMax);
    s.CellHeight = s.Width + 40;
    const int captionsFrom = int(std::lround(1.3 * SelectThumbMin));
    s.CaptionsButtonEnabled = s.Width >= captionsFrom;
    s.CaptionsShown = s.CaptionsButtonEnabled && captionsDown;
    s.SmallerEnabled = s.Width > SelectThumbMin;
    s.BiggerEnabled = s.Width < SelectThumbMax;
    return s;
}

// From 130 upwards, step 0 gives 143, step 1 gives 135 and later steps 133. Near a limit the clamp
// shortens the step: 84 downwards by 10 % rounds to 76 and becomes 80.
int ThumbStepWidth(int width, int step, bool bigger) {
    const double percent = step <= 0 ? 10 : step == 1 ? 4 : 2;
    const double factor = bigger ? 1 + percent / 100 : 1 - percent / 100;
    int next = int(std::lround(width * factor));
    // A step always moves, also where the percentage of a small width rounds to nothing.
    if (next == width) next += bigger ? 1 : -1;
    return std::clamp(next, SelectThumbMin, SelectThumbMax);
}

// ---- Short file information ----

QString ShortFileInfoText(int width, int height, int bitsPerChannel, int channels, qint64 fileSize,
                          const QString& formatName, const TShortInfoTexts& texts) {
    if (width <= 0 || height <= 0) return QString();
    // Multiplied as double, since the product of two large int sizes could overflow.
    const double pixels = double(width) * double(height);
    // For 160 x 120 the limit is 192000 bytes; a larger file gets the marker in brackets.
    const QString marker = double(fileSize) > pixels * 10
                               ? QStringLiteral("[") + texts.ThumbMarker + QStringLiteral("]")
                               : QString();
    const double mp = pixels / 1e6;
    // The decimal point as a point, whatever the locale.
    const QString megapixels = mp < 1 ? QString::number(std::round(mp * 100) / 100, 'f', 2)
                                      : QString::number(std::round(mp * 10) / 10, 'f', 1);
    QString text = megapixels + texts.Megapixels + marker + QLatin1Char(' ') + QString::number(width) +
                   QLatin1Char('x') + QString::number(height);
    text += QStringLiteral("; ") +
            QString::number(double(std::max<qint64>(0, fileSize)) / 1048576.0, 'f', 2) + QLatin1Char('M');
    if (!formatName.isEmpty()) text += QLatin1Char(' ') + formatName;
    // 3 channels of 8 bits give 24 per pixel. 4 channels give 32, which 3 doesn't divide, so the
    // text says 8 per channel. With zero bits neither part is added.
    const int perPixel = bitsPerChannel * channels;
    if (perPixel > 0 && perPixel % 3 == 0)
        text += QStringLiteral("; %1 %2").arg(perPixel).arg(texts.BitsPerPixel);
    else if (bitsPerChannel > 0)
        text += QStringLiteral("; %1 %2").arg(bitsPerChannel).arg(texts.BitsPerChannel);
    return text;
}

// A failure never reaches the caller: exceptions are logged and give the same empty text as an
// unreadable file.
QString getMyFileExtraInfo(const QString& fileName) {
    try {
        if (fileName.isEmpty() || !SafeFileExists(fileName)) return QString();
        int width = 0, height = 0, bits = 0, channels = 0;
        if (!ql_cGetImageFileInfo_IL(fileName, width, height, bits, channels)) return QString();
        int code = 30;
        QString format;
        // An unknown format costs only its name; size and bits are still shown. Code 30 counts as
        // unknown even when the call succeeds.
        if (!GetImageFileFormat(fileName, code, format) || code == 30) format.clear();
        const TShortInfoTexts texts{GetLanguageText("ALS_MEGAPIXELS"),
                                    GetLanguageTextLower("ALS_THUMB_DESCRIPTION"),
                                    GetLanguageText("ALS_B_PER_PIXEL"), GetLanguageText("ALS_B_PER_CHANNEL")};
        return ShortFileInfoText(width, height, bits, channels, GetFileSizeByName(fileName), format, texts);
    } catch (const std::exception& e) {
        qWarning("Short information of %s: %s", qUtf8Printable(fileName), e.what());
    }
    return QString();
}

// ---- New sub-folders ----

bool IsValidSubfolderName(const QString& name) {
    // The trimmed name is what gets judged, so " a " passes although it has outer spaces.
    const QString t = name.trimmed();
    if (t.isEmpty()) return false;
    // Control characters, such as a tab inside the name, are refused as well. As the point is in
    // the refused list, "v1.2" fails too.
    for (const QChar c : t)
        if (QLatin1String(SubfolderRefusedChars).contains(c) || c.unicode() < 32) return false;
    return true;
}

QString ShortenErrorPath(const QString& path) {
    if (path.size() <= 200) return path;
    // 3 + 3 + 194 makes exactly 200 characters: of a path of 250, the 53 after the first three are
    // left out. The end is kept because it names the file.
    return path.left(3) + QStringLiteral("...") + path.right(194);
}

// ---- Panel widths ----

int LimitInfoPanelWidth(int infoWidth, int panelClientWidth, int splitterWidth) {
    const int room = panelClientWidth - splitterWidth - SelectSplitterMin;
    if (infoWidth > room) infoWidth = room;
    // The minimum is applied last and wins over the room: a client width of 300 leaves only 95,
    // yet the result is 200.
    return std::max(SelectSplitterMin, infoWidth);
}

int LimitTreePanelWidth(int treeWidth, int windowWidth) {
    // A window of 1000 allows 400. One of 400 would allow 160, which the minimum raises to 200.
    const int most = int(windowWidth * 0.4);
    if (treeWidth > most) treeWidth = most;
    return std::max(SelectSplitterMin, treeWidth);
}

// ---- Texts of the dialog ----

namespace {
// A character no title or translation holds: the place of the selection text in a hint pattern.
const QChar HintMarker(0xE000);
} // namespace

// The marker is a private-use character, not "%1", and no space is put around it, so any space
// must come from the hint or the filled-in text.
QString MakeHintPattern(const QString& hint) {
    return hint + HintMarker + QStringLiteral("\n(Enter)");
}

QString FillHintPattern(const QString& pattern, const QString& text) {
    QString out = pattern;
    // Only the first marker is replaced, and a pattern without one comes back unchanged. Work from
    // the stored pattern each time, since a filled text has no marker left for the next selection.
    const qsizetype at = out.indexOf(HintMarker);
    if (at >= 0) out.replace(at, 1, text);
    return out;
}
