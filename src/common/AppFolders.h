#pragma once
// Where the program keeps its files, and its small settings in "qp.ini" in the settings folder.
// Every folder path uses '/' and ends with '/'.
#include <QString>
#include <array>

class QWidget;
class RegistryStore;

// The program's folders, set once at start-up.
extern QString ProgramPath;       // folder of the program file (library/ lies there)
extern QString PicturesPath;      // the user's pictures folder, else ProgramPath + "images/"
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
