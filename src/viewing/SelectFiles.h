#pragma once
// The program's one entry for asking the user for one file, several files, a folder or a file name to save
// to: either the system dialogs or the program's own thumbnail dialog (TFormSelectImage), as the settings
// ask. Besides the entry: the records the caller fills, the dialog's settings file "SelImage.ini", and the
// rules of the dialog that need no window (placement, masks, thumbnail sizes, short file information,
// sub-folder names, panel widths). Main thread only.
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

// What is asked for.
enum TSelectFilesKind { sfkOpen = 0, sfkOpenMultiple = 1, sfkSelectFolder = 2, sfkSave = 3 };
// The dialog's mode, the suffix of its per-mode keys in "SelImage.ini": 0 open, 1 folder, 2 save.
int SelectDialogMode(TSelectFilesKind kind);

// One file type: the name (a language key, or shown as it stands) and its masks ("*.jpg;*.jpeg").
using TSelectFileType = std::pair<QString, QString>;

// The caller's record, partly given back.
struct TFormSelectImage_OwnerInfo {
    QWidget* Owner = nullptr; // owner and parent of the dialog
    std::vector<TSelectFileType> FileTypes;
    // Save mode: the format codes that take a JPEG quality; rows of name key, format code, extension, mask;
    // rows of quality name key, quality, and a third text; stereo choices (name key, value) and the format
    // codes that allow them.
    std::vector<int> SaveQualityTypes;
    std::vector<std::array<QString, 4>> SaveFormats;
    std::vector<std::array<QString, 3>> JpegQualities;
    std::vector<std::pair<QString, QString>> StereoOptions;
    std::vector<int> StereoTypes;
    // In: start in the folder of FileName. Out: the state of its check box when the box was shown.
    bool GotoSourceFolder = false;
    bool EncryptionAllowed = false;
    bool SaveEncrypted = false;
    // Image mode: the information panel, and only loadable images count; off for other files.
    bool ShowImageInfo = false;
    // In and out: the chosen file type, 0-based (save mode: type index * 100 + quality index).
    int FilterIndex = 0;
    // Several files: at most this many; 0 no limit.
    int MaxFiles = 0;
    int StereoValue = 0; // out, save mode
    bool RemoveMetadata = false;
    QString SaveName;       // save mode: the proposed name
    QString FileName;       // a source file, whose folder may be the start folder
    QString PreviewSession; // save mode: the number of the imaging session to preview; empty for none
    // In: the folder to start in. Out (own dialog): the folder shown at closing with a trailing '/', empty
    // when it is gone.
    QString StartFolder;
    QString SettingsFolder; // the folder of "SelImage.ini"
    // The title as shown (a file's name in it, say); empty: the text of the title key.
    QString Title;
};

// The system dialogs are used for kinds 0 to 2; the main window sets it from the settings (the user's "own
// dialogs" choice off: true).
extern bool UseSystemDialogs;

enum class TSelectRoute { System, Own };
// Save names always need the own dialog.
TSelectRoute SelectFilesRoute(bool useSystemDialogs, TSelectFilesKind kind);

// Asks with the dialog the route gives. results are the chosen paths (a folder for kind 2, the file name for
// kind 3), empty when the user cancelled; true when there is one.
bool SelectFiles(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                 TSelectFilesKind kind);
// Tests answer here instead of showing a dialog; it gets the arguments SelectFiles got.
extern std::function<bool(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                          TSelectFilesKind kind)>
    SelectFilesHook;

// The system branch: the file dialog for kinds 0 and 1, the folder dialog for kind 2. Neither StartFolder
// nor GotoSourceFolder is given back.
void SelectFilesSystemDialog(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                             TSelectFilesKind kind);
// The own dialog (FormSelectImage.cpp).
void SelectFilesBrowserForm(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                            TSelectFilesKind kind);

// A file type's name as shown: the text of a language key ("ALS_..." or "FILE_..."), else the name itself.
QString FileTypeNameText(const QString& name);
// The index of a type to preselect: index when it names one of count types (and is at most 255), else -1.
int PreselectedTypeIndex(int index, int count);

// The user's pictures folder: the program's, else the desktop's; with a trailing '/'.
QString MyPicturesFolder();

// ---- "SelImage.ini" ----

// In settingsFolder when it exists, else in the maker's common folder.
QString SelectDialogIniPath(const QString& settingsFolder);

constexpr int UnstoredBound = -32000;
struct TSelectDialogSettings {
    // [WindowSizePos] of the mode.
    int Left = UnstoredBound, Top = UnstoredBound, Width = UnstoredBound, Height = UnstoredBound;
    // [Panels]
    int TreeWidth = 200;
    int InfoWidth = 400;
    bool InfoVisible = true;
    bool FileNamesVisible = true;
    int ThumbWidth = 130;
    // [Global] of the mode.
    QString StartDir, LastFile, LastFolder;
};
// The defaults when the file does not exist or cannot be read.
TSelectDialogSettings LoadSelectDialogSettings(const QString& iniFile, int mode);
// What a closing dialog writes: InfoVisible only when writeInfoVisible, LastFile and LastFolder only when
// they are not empty.
bool SaveSelectDialogSettings(const QString& iniFile, int mode, const TSelectDialogSettings& s,
                              bool writeInfoVisible);

// ---- Placement ----

// 80 % of the screen, at most 1200 x 800.
QSize SelectDialogDefaultSize(const QSize& screen);
// The bounds a new dialog takes: the stored place (a coordinate from -31999 on) and size (from 720 x 480);
// centred on the screen at the default size when no place was stored or its top-left corner lies on no
// monitor.
QRect PlaceSelectDialog(const TSelectDialogSettings& stored, const QRect& screen,
                        const std::vector<QRect>& monitors);
inline constexpr int SelectDialogMinWidth = 720;
inline constexpr int SelectDialogMinHeight = 480;

// ---- File types ----

// The browser's extension filter of a mask list: split at ';', the leading '*' dropped, the pieces longer
// than one character kept ("*.jpg;*.tif" -> .jpg, .tif; "*.*" -> .*).
QStringList MaskExtensions(const QString& masks);
// "Name (masks)", or the name alone for "*.*" and masks longer than 50 characters.
QString FileTypeEntryText(const QString& nameText, const QString& masks);

// ---- Thumbnail size ----

inline constexpr int SelectThumbMin = 80;
inline constexpr int SelectThumbMax = 312;
struct TSelectThumbSize {
    int Width = 0;
    int CellHeight = 0;
    bool CaptionsShown = false;
    bool SmallerEnabled = false;
    bool BiggerEnabled = false;
    bool CaptionsButtonEnabled = false;
};
// A requested cell width held to 80..312; the cell is 40 pixels higher; captions from 104 (1.3 x 80) while
// the captions button is down.
TSelectThumbSize SelectThumbSizeRule(int requested, bool captionsDown);
// The width after one step of a held thumbnail button: the first step 10 %, the second 4 %, then 2 %.
int ThumbStepWidth(int width, int step, bool bigger);
inline constexpr int ThumbRepeatFirstMs = 400;
inline constexpr int ThumbRepeatMs = 100;

// ---- Short file information ----

struct TShortInfoTexts {
    QString Megapixels;     // "ALS_MEGAPIXELS"
    QString ThumbMarker;    // "ALS_THUMB_DESCRIPTION", lower case
    QString BitsPerPixel;   // "ALS_B_PER_PIXEL"
    QString BitsPerChannel; // "ALS_B_PER_CHANNEL"
};
// "12.0MP 4000x3000; 3.25M JPEG; 24 bits per pixel": megapixels with two decimals below 1, else one; the
// marker when the file is larger than width x height x 10 bytes; the size in megabytes; the format when
// known; bits per pixel when the channels' bits divide by 3, else per channel. Empty without a size.
QString ShortFileInfoText(int width, int height, int bitsPerChannel, int channels, qint64 fileSize,
                          const QString& formatName, const TShortInfoTexts& texts);
// The same read from the file (empty for a missing file or one the reader does not know).
QString getMyFileExtraInfo(const QString& fileName);

// ---- New sub-folders ----

// The characters a folder name may not hold.
inline constexpr const char* SubfolderRefusedChars = "\\/:*.?\"<>|";
// One path component: not empty once trimmed, none of the refused characters (so no separator, "." or "..").
bool IsValidSubfolderName(const QString& name);
// A path of more than 200 characters as its first 3, "..." and its last 194.
QString ShortenErrorPath(const QString& path);

// ---- Panel widths ----

inline constexpr int SelectSplitterMin = 200;
// The information panel's width after the window changed: at most the room beside the browser's least
// width, never below 200.
int LimitInfoPanelWidth(int infoWidth, int panelClientWidth, int splitterWidth);
// The tree's width: at most 40 % of the window, never below 200.
int LimitTreePanelWidth(int treeWidth, int windowWidth);

// ---- Texts of the dialog ----

// "%1" of a hint pattern replaced once: a "%" in a title or a translation stays as it is.
QString FillHintPattern(const QString& pattern, const QString& text);
// The hint pattern of the OK button: the hint, the place of the selection text, a line break and "(Enter)".
QString MakeHintPattern(const QString& hint);
