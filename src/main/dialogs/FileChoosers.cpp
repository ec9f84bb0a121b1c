/*
 * Asks for a folder, a file or several files through one dialog routine, SelectFiles, and
 * remembers the choices in the INI section by the caller's number. Each function fills an info
 * record, takes the first existing folder as the start, runs the dialog, and reads the user's
 * settings back from the same record. Nothing is written unless the dialog was accepted with a
 * result. The TFileChoosers methods call these functions with the main window as owner and its
 * shortcuts suspended.
 */
#include "main/dialogs/FileChoosers.h"

#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/SmallTypes.h"
#include "main/services/WindowServices.h"
#include "platform/shell/ShellPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// Gives "Dialogs_v1", used by all reads and writes below. Another number means another section, so
// the remembered values would start from their defaults again.
QString DialogsSection() {
    return QStringLiteral("Dialogs_v") + QString::number(1);
}

// The order of the candidates is their priority. Empty ones are skipped, so callers can pass an
// unset entry as it is; the result ends with a slash, or is empty when no candidate exists.
QString FirstExistingFolder(std::initializer_list<QString> candidates) {
    for (const QString& c : candidates)
        if (!c.isEmpty() && SafeDirectoryExists(c)) return IncludeTrailingSlash(c);
    return QString();
}

// The system's profile folder goes before the user's own; with neither there, the program's folder
// is used.
QString GetSystemColorFolder() {
    const QString user =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/icc");
    const QString folder = FirstExistingFolder({QStringLiteral("/usr/share/color/icc"), user});
    return folder.isEmpty() ? ProgramPath : folder;
}

namespace {
// The number is part of the key: "OpenFolder" and 3 give "OpenFolder3". AskForFile and AskForFiles
// use the same stems, so calls with the same number share their folder and format.
QString Key(const char* stem, int number) {
    return QString::fromLatin1(stem) + QString::number(number);
}
QString ReadString(const char* stem, int number) {
    return readIniEntryString(Key(stem, number), QString(), DialogsSection());
}
int ReadInteger(const char* stem, int number, int def) {
    return readIniEntryInteger(Key(stem, number), def, DialogsSection());
}
void WriteString(const char* stem, int number, const QString& value) {
    writeIniEntryString(Key(stem, number), value, DialogsSection());
}
void WriteInteger(const char* stem, int number, int value) {
    writeIniEntryInteger(Key(stem, number), value, DialogsSection());
}

std::vector<TSelectFileType> TypesOf(std::span<const TFilterPair> table) {
    std::vector<TSelectFileType> types;
    for (const TFilterPair& row : table)
        types.emplace_back(QString::fromLatin1(row.Name), QString::fromLatin1(row.Masks));
    return types;
}

// Sets what the three choosers have in common; the start folder, the filter index and any title
// are added by the caller.
TFormSelectImage_OwnerInfo OwnerInfo(QWidget* owner, std::span<const TFilterPair> types, bool imageInfo) {
    TFormSelectImage_OwnerInfo info;
    info.Owner = owner;
    info.FileTypes = TypesOf(types);
    info.ShowImageInfo = imageInfo;
    info.SettingsFolder = SettingsPath;
    return info;
}

// Empty when the folder does not exist; the callers then leave the remembered folder as it was.
QString FolderOfFile(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    return SafeDirectoryExists(folder) ? IncludeTrailingSlash(folder) : QString();
}
} // namespace

// The folder is both input and output: it is the first choice for the start, and is replaced only
// when the result is true.
bool AskForFolder(QWidget* owner, QString& folder, const QString& fileName, const QString& defaultFolder,
                  const QString& titleKey, int number, const QString& titleText) {
    TFormSelectImage_OwnerInfo info = OwnerInfo(owner, ImageFilters(), true);
    info.Title = titleText;
    info.StartFolder =
        FirstExistingFolder({folder, ReadString("SelectFolder", number), defaultFolder, MyPicturesFolder()});
    // The "go to source folder" choice is read and saved only with an existing file, so a call
    // without one does not overwrite it.
    const bool withFile = !fileName.isEmpty() && SafeFileExists(fileName);
    if (withFile) {
        info.FileName = fileName;
        info.GotoSourceFolder = ReadInteger("OpenSrcFolder", number, 0) != 0;
    }
    info.FilterIndex = ReadInteger("SelectFolderFormat", number, 2);
    QStringList results;
    if (!SelectFiles(info, titleKey, results, sfkSelectFolder) || results.isEmpty()) return false;
    folder = results.first();
    // The caller gets the folder as the dialog gave it, even if it does not exist; only an
    // existing one is remembered, with a slash at its end.
    if (SafeDirectoryExists(folder)) WriteString("SelectFolder", number, IncludeTrailingSlash(folder));
    if (withFile) WriteInteger("OpenSrcFolder", number, info.GotoSourceFolder ? 1 : 0);
    WriteInteger("SelectFolderFormat", number, info.FilterIndex);
    return true;
}

// There is no return value: the name is cleared first, so an empty name afterwards means nothing
// was chosen.
void AskForFile(QWidget* owner, const QString& startFolder, const QString& titleKey, int number,
                QString& fileName) {
    fileName.clear();
    // This one number switches the filters, turns the image information off and changes the last
    // start folder from the pictures to the colour profiles.
    const bool profile = number == dpColorProfile;
    TFormSelectImage_OwnerInfo info =
        OwnerInfo(owner, profile ? ColorProfileFilters() : ImageFilters(), !profile);
    info.StartFolder = FirstExistingFolder({startFolder, ReadString("OpenFolder", number),
                                            profile ? GetSystemColorFolder() : MyPicturesFolder()});
    // With a single type there is nothing to choose, so the index is 0 and the stored format is
    // neither read nor changed.
    const bool severalTypes = info.FileTypes.size() > 1;
    info.FilterIndex = severalTypes ? ReadInteger("OpenFormat", number, 0) : 0;
    QStringList results;
    const QString title = titleKey.isEmpty() ? QStringLiteral("ALS_OPEN_TT") : titleKey;
    if (!SelectFiles(info, title, results, sfkOpen) || results.isEmpty()) return;
    fileName = results.first();
    const QString folder = FolderOfFile(fileName);
    if (!folder.isEmpty()) WriteString("OpenFolder", number, folder);
    if (severalTypes) WriteInteger("OpenFormat", number, info.FilterIndex);
}

// The list is emptied before the dialog opens, so after a cancel the caller's former files are
// gone.
bool AskForFiles(QWidget* owner, const QString& startFolder, const QString& titleKey, QStringList& files,
                 int number) {
    files.clear();
    TFormSelectImage_OwnerInfo info = OwnerInfo(owner, ImageFilters(), true);
    info.StartFolder =
        FirstExistingFolder({startFolder, ReadString("OpenFolder", number), MyPicturesFolder()});
    info.FilterIndex = ReadInteger("OpenFormat", number, 0);
    QStringList results;
    const QString title = titleKey.isEmpty() ? QStringLiteral("ALS_OPEN_TT") : titleKey;
    if (!SelectFiles(info, title, results, sfkOpenMultiple) || results.isEmpty()) return false;
    files = results;
    // The first file alone decides which folder is remembered.
    const QString folder = FolderOfFile(files.first());
    if (!folder.isEmpty()) WriteString("OpenFolder", number, folder);
    WriteInteger("OpenFormat", number, info.FilterIndex);
    return true;
}

// ---- The commands' side ----

namespace {
// The main window's keys stay away from it while the dialog is open.
class TChooserFrame {
public:
    explicit TChooserFrame(TWindowServices& window) : FWindow(window) {
        FWindow.SuspendShortcuts();
        FWindow.CloseNoticesWhenInactive();
    }
    // Restoring in the destructor covers every way out of the caller, including an exception from
    // the dialog.
    ~TChooserFrame() { FWindow.RestoreShortcuts(); }

private:
    TWindowServices& FWindow;
};
} // namespace

bool TFileChoosers::AskForFolder(QString& folder, const QString& fileName, const QString& defaultFolder,
                                 const QString& title, int number, const QString& titleText) {
    // The guard needs a name: an unnamed temporary would end with this statement and give the
    // shortcuts back before the dialog opens.
    const TChooserFrame frame(FWindow);
    // The leading :: is needed because the method of the same name hides the free function here.
    return ::AskForFolder(FWindow.Window(), folder, fileName, defaultFolder, title, number, titleText);
}

bool TFileChoosers::AskForFiles(const QString& startFolder, const QString& title, QStringList& files,
                                int number) {
    // The frame lives until the call below has returned, so the shortcuts come back after the
    // choices are saved.
    const TChooserFrame frame(FWindow);
    return ::AskForFiles(FWindow.Window(), startFolder, title, files, number);
}
