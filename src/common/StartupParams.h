#pragma once
// The command line, and what the start-up prepares before the main window is made: screen metrics, the colour
// profiles, the process-wide imaging sessions, the start flags in qp.ini and the settings record.
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

class ImageSession;

// ---- Command line
// ----------------------------------------------------------------------------------------------

constexpr const char* ParamUninstall = "-uninstall";
// Removes the browser's start folder at close; the main window acts on it (to the trash, never a protected
// folder).
constexpr const char* ParamDeleteFolder = "-delete_folder";

// The index of the first parameter (0 is the program) equal to sw without regard to case, each taken without
// surrounding quotes and trimmed; -1 when none is. Only an index above 0 means the switch was given.
int FindParam(const QString& sw);
int FindParam(const QString& sw, const QStringList& arguments);

// The trace point of the start steps. It keeps no record; the texts go to the "ostrevan.start" debug
// category.
void WriteStartLog(const QString& text);

// ---- Values taken at start-up
// ----------------------------------------------------------------------------------

extern int ScreenWidth;
extern int ScreenHeight;
extern int WorkAreaWidth;
extern int WorkAreaHeight;
extern int MonitorCount;

constexpr int ImageSessionCount = 6;
// Made at start-up and freed when the main window closes. Index 3 also holds the sRGB display template.
extern std::array<ImageSession*, ImageSessionCount> ImageSessions;
// The 16-bit display template, or nullptr.
extern ImageSession* TemplateSession;

// UbNormalClose as read at start: 0 the last run ended normally, 1 it did not, 2 it ended starting the
// updater.
extern int LastCloseState;
// Set when the start-up must end before any window is made.
extern bool StopStart;

struct TColorProfileEntry {
    QString Name;
    QString Path;
};
// 0: keep the image's own profile (empty path); 1: the sRGB profile; then the library/ profiles by name.
extern std::vector<TColorProfileEntry> ColorProfiles;
extern QString SrgbProfilePath;
// The monitor profile given to the imaging layer: the user's profile file, or SrgbProfilePath.
extern QString MonitorProfilePath;

// ---- Routines
// --------------------------------------------------------------------------------------------------

// Runs the start-up steps in order; true (StopStart) when the program must end. Every failure has shown its
// message already.
bool LoadStartupParams();

// Takes the primary screen's size and work area and the number of screens; without a screen nothing changes.
void StoreScreenMetrics();
// Fills ColorProfiles once; a later call only takes SrgbProfilePath again.
void BuildColorProfileList();
// The sRGB profile file: "sRGB Color Space Profile.icm" in the program's library/ folder, else our own copy
// of Qt's sRGB profile in the settings folder (written once). Empty when neither can be had.
QString GetDefaultSrgbProfile();

// The section "Profiles" of "qsettings.ini" in the common folder, shared with the maker's other programs.
void loadActualProfiles();
void saveActualProfiles();

// Loads "templates/template16.tif" into TemplateSession and "templates/template16_srgb.tif" into
// ImageSessions index 3; a session whose template is missing or unusable is freed and its handle becomes
// nullptr.
void LoadDisplayTemplates();

// Slot 0 is TemplateSession, slots 1 to 6 are ImageSessions 0 to 5.
ImageSession*& SessionSlot(int index);
// Whether session (or, when it is nullptr, the session in slot index) holds no picture. After
// FreeImageSessions every session counts as empty.
bool IsSessionSlotEmpty(int index, ImageSession* session = nullptr);
// Frees the seven sessions (the main window's close).
void FreeImageSessions();

// Outside effects of the start-up, replaceable by tests: making one session, and the fatal message box.
extern std::function<ImageSession*()> StartupNewSession;
extern std::function<void(const QString& text)> StartupFatalMessage;
