#pragma once
// The program's start: one copy per user, then the start steps in their fixed order, each of which may end
// the program. The steps are functions so that tests can replace any of them; an empty step is left out.
#include <QString>

#include <functional>

class TSingleInstance;

// The help sub-folder of the running language relative to the program folder ("english/"), set at start.
extern QString HelpSubfolder;
// "<file name of the language>/" when that folder lies in programPath, else the English one.
QString ResolveHelpSubfolder(const QString& programPath, int languageNumber);

struct TStartUpSteps {
    // Notes the precise start time.
    std::function<void()> StoreStartTime;
    // Whether the command line holds a switch (compared whole, trimmed, without regard to case).
    std::function<bool(const QString& name)> HasSwitch;
    // True for the first copy. A later copy tells the first one it was started and gets false.
    std::function<bool()> BecomeFirstCopy;
    // Program folder and picture folder.
    std::function<void()> ResolveProgramFolders;
    std::function<void()> RunUninstallCleanup;
    // One catalogue connection, made and freed again. False when the catalogue cannot be used as it should:
    // the start goes on without it and tells why once the language is loaded.
    std::function<bool()> CanConnectDatabase;
    std::function<void()> InitAppFolders;
    std::function<void(const QString& text)> WriteStartLog;
    // The chosen language, else English; false when neither loads.
    std::function<bool()> LoadLanguage;
    // Placeholder values of the language texts, then the help sub-folder; both need the loaded language.
    std::function<void()> InitPlaceholders;
    std::function<void()> ResolveHelpSubfolder;
    // Tells the user (when the main window shows) why the catalogue cannot be used.
    std::function<void()> ReportCatalogueProblem;
    // Everything the windows need; true when the start must stop (the step has told the user why).
    std::function<bool()> LoadStartupParams;
    // Creates the main window, runs the message loop and gives the exit code.
    std::function<int()> RunMainWindow;
    // The box for the fatal start messages.
    std::function<void(const QString& text)> ShowFatal;
};

// Runs the start; the result is the program's exit code.
int RunStartUp(const TStartUpSteps& steps);

// The start's catalogue check (with its integrity check and repair question); true when the catalogue can be
// used as it should. Its outcome becomes the session's catalogue status.
bool CanConnectDatabase();

// The program's own steps. instance must outlive the message loop: it hands later starts to the main window,
// which runMainWindow (the window's RunMainWindow) makes and runs.
TStartUpSteps DefaultStartUpSteps(TSingleInstance& instance,
                                  std::function<int(TSingleInstance& instance)> runMainWindow = nullptr);

// Masks every floating-point exception for the rest of the run, keeping the environment found at start.
void MaskFloatingPointExceptions();
// Puts back the floating-point environment kept by MaskFloatingPointExceptions (when it ran).
void RestoreFloatingPointEnvironment();
