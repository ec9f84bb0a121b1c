#pragma once
// Where the program keeps its files, and its small settings in "qp.ini" in the settings folder.
// Every folder path uses '/' and ends with '/'.
#include <QString>
#include <array>

class QWidget;
class RegistryStore;

// The program's folders, set once at start-up.
extern QString ProgramPath;       // folder of the program file (library/ lies there)
extern QString PicturesPath;      // the user's pictures folder, which may not exist yet
extern QString SettingsPath;      // <local app data>/Quenvar/Ostrevan/1/, or ProgramPath
extern QString RawSubfolder;      // "raw/", or "temp/raw/" when SettingsPath is ProgramPath
extern QString SessionsSubfolder; // "sessions/", or "temp/sessions/" when SettingsPath is ProgramPath
extern QString TempCachePath;     // a fresh folder for temporary image files, or empty
extern QString CommonPath;        // the maker's common folder, shared with its other programs

constexpr int RecentFolderCount = 7;
// Recent folders, most recent first: the existing ones (feeds the menu and is saved), and all as read.
extern std::array<QString, RecentFolderCount> RecentFolders;
extern std::array<QString, RecentFolderCount> StoredRecentFolders;

// The registry key of the account list.
extern const char* const ProgramRegistryKey;

// Sets ProgramPath (the program file's folder) and PicturesPath.
void InitProgramPaths();

// qp.ini accessors; each opens the file for the one call. Strings are UTF-8 in the file.
bool writeIniEntryInteger(const QString& key, int value, const QString& section = QStringLiteral("Global"));
int readIniEntryInteger(const QString& key, int def, const QString& section = QStringLiteral("Global"));
bool writeIniEntryString(const QString& key, const QString& value,
                         const QString& section = QStringLiteral("Global"));
QString readIniEntryString(const QString& key, const QString& def = QString(),
                           const QString& section = QStringLiteral("Global"));
// The path of qp.ini in the settings folder.
QString ProgramIniFileName();
// Makes sure qp.ini exists and runs the first-run check; false on failure (the caller shows
// "ER_READ_REGISTRY").
bool checkIniEntries();

// ---- Folders

// Makes and resolves every application folder, registers the settings folder in the account list, empties
// the caches and migrates the settings of an earlier installation. Needs ProgramPath and PicturesPath.
void InitAppFolders();
// An existing folder in path (plus "Quenvar/Ostrevan/1/" with addProductFolder) made to exist, else fallback.
void ResolveSettingsFolder(QString& path, const QString& fallback, bool addProductFolder);
// The settings folder as InitAppFolders computes it (made when missing).
QString GetSettingsFolder();
// The user's pictures folder (PicturesPath), made when it does not exist yet.
QString GetPicturesFolder();
// The RAW cache folder named in qp.ini, else SettingsPath + RawSubfolder.
QString GetRawCachePath();
// The parent of the temporary image folder named in qp.ini; empty when unset or it cannot be made.
QString GetTempCachePath();
// <parent>/qtf_<14 random digits>/
QString MakeTempCacheFolderName(const QString& parent);
// Deletes the files of the RAW cache folder (its sub-folders stay) and everything in the sessions folder and
// the temporary image folder. Only folders inside the program's own settings or common folder (links
// resolved) and the temporary folder made by this run are touched; any other is left alone and logged.
// With removeTempFolder (at close) the temporary image folder itself goes too.
void CleanCacheFolders(bool removeTempFolder = false);
// The machine-wide data folder of the program; Linux gives a desktop program none, so this is empty.
QString GetCommonDataFolder();
// Whether the cache clean-up may empty this folder (see CleanCacheFolders).
bool IsOwnCacheFolder(const QString& folder);
// Takes the settings of an earlier installation from folder + "old/" into folder.
void MigrateOldSettings(const QString& folder);

// ---- Recent folders

void LoadRecentFolders();
bool SaveRecentFolders();
// Puts the folder first (once); the oldest drops off. The menu of menuOwner is updated when given.
void AddRecentFolder(const QString& path, QWidget* menuOwner = nullptr);
// Removes entry index (0..6); the others move up. The caller updates the menu.
void DeleteRecentFolder(int index);
bool IsRecentFoldersEmpty();
// Sets the actions "menuFolder1".."menuFolder7" and the separator "N1" found among menuOwner's children.
void UpdateRecentFoldersMenu(QWidget* menuOwner);

// ---- Account list and uninstall

// Adds an existing folder to the "Account0".."Account999" list unless it is listed already.
void RegisterAccountFolder(const QString& folder);
void RegisterAccountFolder(const QString& folder, RegistryStore& store);
// Moves the current user's settings into "old/" and clears the rest of the settings folder, the program
// folder's "temp/" and the account list. Only the program's own settings folder is cleared: account paths
// that point elsewhere are left alone and logged.
void UninstallCleanup(const QString& programFolder);
void UninstallCleanup(const QString& programFolder, RegistryStore& store);
void RunUninstallCleanup();

// Releases this program's claim on the sibling viewer's session file.
void closeQPViewerIni();
