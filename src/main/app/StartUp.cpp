/*
 * Runs the program's start as a chain of replaceable steps and gives the exit code.
 * DefaultStartUpSteps fills in the real functions and RunStartUp calls them in order, stopping
 * early for a second copy, an uninstall run or a failed step. The order matters: the catalogue
 * check comes before the language is loaded, so its problem is kept and reported afterwards. The
 * floating-point environment is changed only around the main window.
 */
#include "main/app/StartUp.h"

#include "browser/database/DataBaseDialogs.h"
#include "browser/database/DataBaseHelper.h"
#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/StartupParams.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "main/app/OvApplication.h"
#include "main/app/Restart.h"
#include "main/app/SystemMessage.h"
#include "platform/single_instance/SingleInstance.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include <cfenv>
#include <optional>
#include <utility>

QString HelpSubfolder;

namespace {
std::optional<fenv_t>& StartFloatEnvironment() {
    static std::optional<fenv_t> env;
    return env;
}

void Trace(const TStartUpSteps& steps, const char* text) {
    if (steps.WriteStartLog) steps.WriteStartLog(QString::fromLatin1(text));
}

void Fatal(const TStartUpSteps& steps, const char* text) {
    qWarning("%s", text);
    if (steps.ShowFatal) steps.ShowFatal(QString::fromLatin1(text));
}
} // namespace

// programPath must end with a slash, as the folder name is simply appended. A number outside the
// table counts as English, and the English folder is returned without a check that it exists.
QString ResolveHelpSubfolder(const QString& programPath, int languageNumber) {
    if (languageNumber < 0 || languageNumber >= LanguageCount) languageNumber = EnglishLanguage;
    const QString own = QString::fromLatin1(LanguageTable[languageNumber].FileName) + '/';
    if (QFileInfo(programPath + own).isDir()) return own;
    return QString::fromLatin1(LanguageTable[EnglishLanguage].FileName) + '/';
}

void MaskFloatingPointExceptions() {
    fenv_t env;
    // Only the first call keeps the environment; a second one would otherwise overwrite it with
    // the masked state.
    if (fegetenv(&env) == 0 && !StartFloatEnvironment()) StartFloatEnvironment() = env;
    // Masked exceptions, rounding to nearest; x86-64 keeps extended precision for long double by default.
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
}

void RestoreFloatingPointEnvironment() {
    if (auto& env = StartFloatEnvironment()) {
        fesetenv(&*env);
        // Emptying the store makes a second restore do nothing and lets a later masking keep a
        // fresh environment.
        env.reset();
    }
}

bool CanConnectDatabase() {
    return CheckCatalogueAtStart().Usable();
}

// The exit code is 1 when the language or the start parameters fail, and 0 for a later copy, an
// uninstall run or a missing main window step. Otherwise it is the main window's own result.
int RunStartUp(const TStartUpSteps& steps) {
    if (steps.StoreStartTime) steps.StoreStartTime();
    // Acted on only further down: an uninstall run must also be the first copy, and the cleanup
    // follows the resolving of the program folders.
    const bool uninstall = steps.HasSwitch && steps.HasSwitch(QStringLiteral("-uninstall"));

    if (steps.BecomeFirstCopy && !steps.BecomeFirstCopy())
        return 0; // the running copy was told; this one ends without a word

    if (steps.ResolveProgramFolders) steps.ResolveProgramFolders();

    if (uninstall) {
        if (steps.RunUninstallCleanup) steps.RunUninstallCleanup();
        return 0;
    }

    // A catalogue that cannot be used is a problem of the user's data, not of the program: the start goes on.
    const bool catalogueUsable = !steps.CanConnectDatabase || steps.CanConnectDatabase();

    if (steps.InitAppFolders) steps.InitAppFolders();
    Trace(steps, "");

    if (steps.LoadLanguage && !steps.LoadLanguage()) {
        Fatal(steps, LanguageLibraryNotFoundText);
        return 1;
    }
    if (steps.InitPlaceholders) steps.InitPlaceholders();
    if (steps.ResolveHelpSubfolder) steps.ResolveHelpSubfolder();
    if (!catalogueUsable && steps.ReportCatalogueProblem) steps.ReportCatalogueProblem();
    Trace(steps, "language sources... done");

    if (steps.LoadStartupParams && steps.LoadStartupParams()) return 1;
    Trace(steps, "initialization... done");

    if (!steps.RunMainWindow) return 0;
    MaskFloatingPointExceptions();
    const int result = steps.RunMainWindow();
    RestoreFloatingPointEnvironment();
    return result;
}

// The steps hold instance by reference, so it must live as long as they may be called.
TStartUpSteps DefaultStartUpSteps(TSingleInstance& instance,
                                  std::function<int(TSingleInstance&)> runMainWindow) {
    TStartUpSteps steps;
    steps.StoreStartTime = [] { ::StoreStartTime(); };
    steps.BecomeFirstCopy = [&instance] {
        // A restart: the old copy still holds the lock until it has ended.
        const int wait = FindParam(QStringLiteral("-wait_pid"));
        // The process number is the parameter after the switch. Text that is no number gives 0,
        // for which the wait ends at once. After 30 seconds the start goes on anyway, and
        // TryBecomeFirst decides.
        if (wait > 0) WaitForProcessEnd(GetParamStrTrimmed(wait + 1).toLongLong(), 30000);
        if (instance.TryBecomeFirst()) return true;
        if (!instance.HandOver(QCoreApplication::applicationFilePath()))
            qWarning("Another copy is running but did not answer");
        return false;
    };
    steps.HasSwitch = [](const QString& name) { return FindParam(name) > 0; };
    steps.ResolveProgramFolders = [] { InitProgramPaths(); };
    steps.RunUninstallCleanup = [] { ::RunUninstallCleanup(); };
    steps.CanConnectDatabase = [] {
        // The dialogs are installed before the check, which may need to ask the user about a
        // repair.
        InstallDataBaseDialogs(QString::fromUtf8(ApplicationTitle));
        return ::CanConnectDatabase();
    };
    steps.InitAppFolders = [] { ::InitAppFolders(); };
    steps.WriteStartLog = [](const QString& text) { ::WriteStartLog(text); };
    steps.LoadLanguage = [] { return ChooseStartupLanguage(); };
    steps.InitPlaceholders = [] { ::InitPlaceholders(); };
    steps.ResolveHelpSubfolder = [] { HelpSubfolder = ::ResolveHelpSubfolder(ProgramPath, LanguageIndex); };
    steps.ReportCatalogueProblem = [] {
        // The text is made when the step runs, which is after the language has been loaded.
        DeferredMessages.push_back({CatalogueProblemText(SessionCatalogueStatus()), 0});
    };
    steps.LoadStartupParams = [] {
        // Its failures go to the same system box as the other start-up failures.
        StartupFatalMessage = [](const QString& text) { ShowSystemError(text, QMessageBox::Cancel); };
        return ::LoadStartupParams();
    };
    steps.ShowFatal = [](const QString& text) { ShowSystemError(text, QMessageBox::Ok); };
    // Without a function the step stays empty, and RunStartUp ends with 0 before it masks
    // anything.
    if (runMainWindow)
        steps.RunMainWindow = [&instance, run = std::move(runMainWindow)] { return run(instance); };
    return steps;
}
