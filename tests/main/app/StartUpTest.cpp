/*
 * Checks the program's start through RunStartUp, which takes its work as a set of replaceable
 * steps. The first tests use steps that only log their names, so order, exit code and message can
 * be compared as lists. Later ones swap in the program's own steps one or a few at a time: the
 * copy check, main window, catalogue, language and parameters. These touch global paths, the
 * language, the session factory and the box function, which the tests save first and put back at
 * the end. The last two tests check the choice of help folder and how a second start restores the
 * window.
 */
#include "main/app/StartUp.h"
#include "browser/database/DataBaseService.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "common/StartupParams.h"
#include "main/app/OvApplication.h"
#include "main/app/SystemMessage.h"
#include "main/dialogs/AboutBox.h"
#include "main/window/OvMainForm.h"
#include "platform/single_instance/SingleInstance.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cfenv>

namespace {

// Two TSingleInstance objects with this name and the same folder act as two copies of the program;
// a new temporary folder for each test keeps the tests apart.
const QString Name = QStringLiteral("OneCopy_Ostrevan_1");

// All false gives a normal start. The member uninstall is no failure: it makes the -uninstall
// switch appear to be present.
struct TFailures {
    bool secondCopy = false;
    bool uninstall = false;
    bool database = false;
    bool language = false;
    bool params = false;
};

// Steps that only note that they ran, each failing as asked.
TStartUpSteps RecordingSteps(const TFailures& f, QStringList& log, QStringList& shown) {
    TStartUpSteps s;
    s.StoreStartTime = [&log] { log << "start time"; };
    // The flags are captured by value because the argument may be a temporary that is gone before
    // the steps run. The log and shown lists are captured by reference and must outlive the steps.
    s.HasSwitch = [&log, f](const QString& name) {
        log << "switch " + name;
        return f.uninstall && name == "-uninstall";
    };
    // The comma operator logs first and then yields the result, here true when this is the first
    // copy.
    s.BecomeFirstCopy = [&log, f] { return log << "first", !f.secondCopy; };
    s.ResolveProgramFolders = [&log] { log << "folders"; };
    s.RunUninstallCleanup = [&log] { log << "uninstall"; };
    s.CanConnectDatabase = [&log, f] { return log << "database", !f.database; };
    s.InitAppFolders = [&log] { log << "init"; };
    s.WriteStartLog = [&log](const QString& text) { log << "trace " + text; };
    s.LoadLanguage = [&log, f] { return log << "language", !f.language; };
    s.InitPlaceholders = [&log] { log << "placeholders"; };
    s.ResolveHelpSubfolder = [&log] { log << "help folder"; };
    s.ReportCatalogueProblem = [&log] { log << "catalogue notice"; };
    // Here true means failure, the reverse of the copy, database and language steps, so the flag
    // is passed on without a negation.
    s.LoadStartupParams = [&log, f] { return log << "params", f.params; };
    // 7 differs from the codes 0 and 1 of the starts that end early, so seeing it shows that the
    // window's own result was returned.
    s.RunMainWindow = [&log] { return log << "window", 7; };
    s.ShowFatal = [&shown](const QString& text) { shown << text; };
    return s;
}

// The full log of a normal start, from which the shorter runs are cut. Positions matter: entry 2
// is "first", 7 is "language" and 11 is "params", so a step added here shifts the mid() lengths in
// the cases below.
const QStringList FullRun = {"start time",
                             "switch -uninstall",
                             "first",
                             "folders",
                             "database",
                             "init",
                             "trace ",
                             "language",
                             "placeholders",
                             "help folder",
                             "trace language sources... done",
                             "params",
                             "trace initialization... done",
                             "window"};

} // namespace

TEST(StartUp, StepsRunInOrderAndEachFailureEndsTheStartWithItsMessage) {
    // A catalogue that cannot be used ends nothing: the start goes on and tells why once it has a language.
    QStringList withNotice = FullRun;
    // The problem is found at the "database" step but told only here, after the language and help
    // folder are ready; the entry lands at position 10, before the trace of the language sources.
    withNotice.insert(withNotice.indexOf("help folder") + 1, "catalogue notice");
    const struct {
        const char* name;
        TFailures failures;
        int exitCode;
        // The log ends with the step that failed: mid(0, 8) keeps entries 0 to 7, so "language" is
        // the last one and "placeholders" must not follow.
        QStringList steps;
        QString shown;
    } cases[] = {
        {"normal start", {}, 7, FullRun, {}},
        {"second copy", {.secondCopy = true}, 0, FullRun.mid(0, 3), {}},
        {"catalogue", {.database = true}, 7, withNotice, {}},
        {"language",
         {.language = true},
         1,
         FullRun.mid(0, 8),
         "Language library not found! Please reinstall application."},
        {"start-up parameters (they tell the user themselves)", {.params = true}, 1, FullRun.mid(0, 12), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log, shown;
        EXPECT_EQ(RunStartUp(RecordingSteps(c.failures, log, shown)), c.exitCode);
        EXPECT_EQ(log, c.steps);
        // An empty text stands for no message at all, so it becomes an empty list and not a list
        // holding one empty string.
        EXPECT_EQ(shown, c.shown.isEmpty() ? QStringList() : QStringList{c.shown});
    }
}

TEST(StartUp, UninstallSwitchCleansUpAndOpensNoWindow) {
    QStringList log, shown;
    EXPECT_EQ(RunStartUp(RecordingSteps({.uninstall = true}, log, shown)), 0);
    // The switch is read before the copy check but acted on only after it and after the folders
    // are known. The cleanup then ends the start before the database is touched.
    EXPECT_EQ(log, QStringList({"start time", "switch -uninstall", "first", "folders", "uninstall"}));
    EXPECT_TRUE(shown.isEmpty());

    // A second copy started with the switch hands over and cleans nothing.
    log.clear();
    EXPECT_EQ(RunStartUp(RecordingSteps({.secondCopy = true, .uninstall = true}, log, shown)), 0);
    EXPECT_EQ(log, QStringList({"start time", "switch -uninstall", "first"}));
}

TEST(StartUp, MainWindowRunsWithFloatingPointExceptionsMaskedAndTheOldStateComesBack) {
    QStringList log, shown;
    TStartUpSteps steps = RecordingSteps({}, log, shown);
    // Starts at -1 so that a window step that never ran cannot pass for one that ran with no
    // traps, which gives 0.
    int trapsDuringRun = -1;
    double quotient = 0;
    steps.RunMainWindow = [&] {
        trapsDuringRun = fegetexcept();
        // Volatile keeps the compiler from working out the division beforehand; it has to happen
        // while the program runs.
        volatile double zero = 0;
        quotient = 1.0 / zero; // would raise SIGFPE with the trap still on
        return 0;
    };
    // Turns on a trap that is normally off, so that there is a state for RunStartUp to mask and
    // then restore.
    feenableexcept(FE_DIVBYZERO);
    RunStartUp(steps);
    const int trapsAfter = fegetexcept();
    // The traps go off before the checks, so that no later code or test runs with them on.
    // Clearing the flags then removes the mark the division left.
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(trapsDuringRun, 0);
    EXPECT_TRUE(std::isinf(quotient));
    EXPECT_EQ(trapsAfter, FE_DIVBYZERO);
}

TEST(StartUp, LaterCopyHandsItsProgramPathToTheRunningOneAndEnds) {
    QTemporaryDir dir;
    TSingleInstance running(Name, dir.path());
    ASSERT_TRUE(running.TryBecomeFirst());
    QSignalSpy raised(&running, &TSingleInstance::RaiseRequested);
    QSignalSpy received(&running, &TSingleInstance::HandOverReceived);

    TSingleInstance mine(Name, dir.path());
    // These are the program's real steps; only the window and the fatal message are replaced. The
    // start must end at the copy check, before the real steps behind it are reached.
    TStartUpSteps steps = DefaultStartUpSteps(mine);
    bool windowRan = false;
    steps.RunMainWindow = [&] { return windowRan = true, 5; };
    QStringList shown;
    steps.ShowFatal = [&shown](const QString& text) { shown << text; };
    EXPECT_EQ(RunStartUp(steps), 0);
    EXPECT_FALSE(windowRan);
    EXPECT_TRUE(shown.isEmpty());
    // Waiting runs the event loop, which lets the running copy receive the message in this same
    // thread. It gives up after 100 waits of 20 ms, about 2 s, and is skipped if the signal has
    // already come.
    for (int i = 0; i < 100 && raised.isEmpty(); ++i)
        raised.wait(20);
    EXPECT_EQ(raised.count(), 1);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), QCoreApplication::applicationFilePath());
}

TEST(StartUp, FirstCopyShowsTheMainWindowAndALaterStartRestoresIt) {
    QTemporaryDir dir;
    TSingleInstance mine(Name, dir.path());
    // The program's own copy check and main window; the steps between them have tests of their own.
    const TStartUpSteps own = DefaultStartUpSteps(mine, RunMainWindow);
    // All other steps stay unset, so this test also relies on RunStartUp passing over empty ones.
    TStartUpSteps steps;
    steps.BecomeFirstCopy = own.BecomeFirstCopy;
    steps.RunMainWindow = own.RunMainWindow;

    QString title;
    // Each starting value is the opposite of what is expected or out of range, so the checks at
    // the end fail if the timer's code never gets that far.
    bool minimisedBefore = false, minimisedAfter = true;
    int busyBefore = -1, busyAfter = -1;
    QStringList boxes;
    const TSystemMessageBoxFn oldBox =
        SetSystemMessageBox([&boxes](const QString& text, QMessageBox::StandardButton) { boxes << text; });
    // Queued now, but run only once an event loop turns, which happens inside RunStartUp while the
    // main window is open.
    QTimer::singleShot(0, [&] {
        TOvMainForm* form = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TOvMainForm*>(w); f && f->isVisible()) form = f;
        if (!form) {
            // Without a window nothing would end the loop. Exit code 99 ends it and fails the
            // check for 0 below.
            QApplication::exit(99);
            return;
        }
        title = form->windowTitle();
        // An exception reaching the application while the window is busy leaves one level.
        form->SetBusy(true);
        form->SetBusy(true);
        busyBefore = form->Busy().Level();
        HandleApplicationException("boom");
        busyAfter = form->Busy().Level();
        form->ResetBusy();
        form->showMinimized();
        minimisedBefore = form->isMinimized();
        TSingleInstance later(Name, dir.path());
        later.HandOver(QCoreApplication::applicationFilePath());
        // Wait for the hand-over to arrive (at most 3 s), then close the window, which ends the loop.
        auto* poll = new QTimer(form);
        // The tick count lives in the lambda, hence mutable. If the window is never restored,
        // minimisedAfter is still true when the wait ends, and the last check fails.
        QObject::connect(poll, &QTimer::timeout, form, [&minimisedAfter, form, poll, ticks = 0]() mutable {
            minimisedAfter = form->isMinimized();
            if (!minimisedAfter || ++ticks > 150) {
                poll->stop();
                form->close();
            }
        });
        poll->start(20);
    });
    EXPECT_EQ(RunStartUp(steps), 0);
    SetSystemMessageBox(oldBox);
    EXPECT_EQ(title, "Quenvar Ostrevan " + ProgramVersionText());
    EXPECT_EQ(busyBefore, 2);
    EXPECT_EQ(busyAfter, 1);
    EXPECT_EQ(boxes, QStringList{"Internal error!\r\nboom"});
    EXPECT_TRUE(minimisedBefore);
    EXPECT_FALSE(minimisedAfter);
}

TEST(StartUp, CatalogueThatCannotBeMadeLetsTheProgramStartAndSaysWhy) {
    QTemporaryDir dir;
    const QString savedCommon = CommonPath;
    QStringList log, shown;
    TStartUpSteps steps = RecordingSteps({}, log, shown);
    // The real catalogue step replaces the logging one, so "database" does not appear in this log;
    // the other steps still only note that they ran.
    steps.CanConnectDatabase = CanConnectDatabase;

    // A usable common folder gets a new catalogue and the start goes on.
    CommonPath = dir.path() + "/Quenvar/Common/";
    EXPECT_EQ(RunStartUp(steps), 7);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(log.contains("catalogue notice"));
    EXPECT_TRUE(QDir(CommonPath).entryList(QDir::Files).size() > 0);
    EXPECT_TRUE(SessionCatalogueStatus().Usable());

    // A common folder below a plain file can hold no catalogue: the program starts without one and the
    // notice names the file and the cause; reinstalling would mend nothing.
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("plain-file"), "x"));
    CommonPath = dir.path() + "/plain-file/Common/";
    // Emptied so that the entries found below can only come from the second run.
    log.clear();
    EXPECT_EQ(RunStartUp(steps), 7);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(log.contains("init"));
    EXPECT_TRUE(log.contains("catalogue notice"));
    const TCatalogueStatus status = SessionCatalogueStatus();
    EXPECT_EQ(status.Problem, TCatalogueProblem::Unusable);
    const QString notice = CatalogueProblemText(status);
    EXPECT_TRUE(notice.contains(CommonPath + "quenvar.dat")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("Can not create directory")) << notice.toStdString();
    EXPECT_FALSE(notice.contains("reinstall", Qt::CaseInsensitive));
    // Thumbnails must still have a catalogue file, and it may not lie under the folder that cannot
    // be used.
    EXPECT_FALSE(CatalogueFileForThumbnails().startsWith(CommonPath));
    CommonPath = savedCommon;
}

TEST(StartUp, ProgramsOwnLanguageAndParameterStepsEndTheStartWithTheirMessages) {
    QTemporaryDir dir;
    TSingleInstance instance(Name, dir.path());
    const TStartUpSteps own = DefaultStartUpSteps(instance);
    QStringList texts;
    QList<QMessageBox::StandardButton> buttons;
    const TSystemMessageBoxFn oldBox =
        SetSystemMessageBox([&](const QString& text, QMessageBox::StandardButton b) {
            texts << text;
            buttons << b;
        });
    const QString savedProgram = ProgramPath;
    // The real language step changes the current language and its index, so both are kept for the
    // end of the test.
    const auto savedLanguage = CurrentLanguage();
    const int savedLanguageIndex = LanguageIndex;

    QStringList log, shown;
    TStartUpSteps steps = RecordingSteps({}, log, shown);
    // The real ShowFatal ends in the box function hooked above, so its text and button land in
    // texts and buttons and the shown list stays unused.
    steps.ShowFatal = own.ShowFatal;
    steps.LoadLanguage = own.LoadLanguage;

    // A program folder without language files.
    ProgramPath = dir.path() + "/bare/";
    EXPECT_EQ(RunStartUp(steps), 1);
    EXPECT_EQ(texts, QStringList{"Language library not found! Please reinstall application."});
    EXPECT_EQ(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    EXPECT_FALSE(log.contains("params"));

    // With only the English file the start goes on; then no imaging session can be made.
    ASSERT_TRUE(ovtest::writeFile(ProgramPath + "library/languages/english.lng",
                                  "ER_CREATE_GRAPH_SESSION=Cannot start the imaging engine.\n"));
    const auto savedSession = StartupNewSession;
    // A factory that gives no session makes the real parameter step fail. Its text comes from the
    // language file just written, which also proves that the file was loaded.
    StartupNewSession = [] { return nullptr; };
    steps.LoadStartupParams = own.LoadStartupParams;
    texts.clear();
    buttons.clear();
    log.clear();
    EXPECT_EQ(RunStartUp(steps), 1);
    EXPECT_EQ(texts, QStringList{"Cannot start the imaging engine."});
    // The parameter step shows its own box, with Cancel, while the missing language went through
    // ShowFatal with Ok. A single text in the list shows that the failure is not reported twice.
    EXPECT_EQ(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Cancel});
    EXPECT_FALSE(log.contains("window"));

    StartupNewSession = savedSession;
    ProgramPath = savedProgram;
    SetCurrentLanguage(savedLanguage);
    LanguageIndex = savedLanguageIndex;
    SetSystemMessageBox(oldBox);
}

TEST(StartUp, HelpFolderOfTheLanguageWhenPresentElseEnglish) {
    QTemporaryDir program;
    const QString root = program.path() + "/";
    ASSERT_TRUE(QDir().mkpath(root + "german"));
    ASSERT_TRUE(ovtest::writeFile(root + "russian", "a file, not a folder"));
    // Language 2 finds its folder. The others fall back to English, and the plain file named
    // russian must not be taken for a folder; 0 and 255 must give a usable result as well.
    const struct {
        int language;
        const char* expected;
    } cases[] = {{2, "german/"}, {1, "english/"}, {3, "english/"}, {0, "english/"}, {255, "english/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(ResolveHelpSubfolder(root, c.language), c.expected);
    }
}

TEST(OvMainForm, SecondInstanceBringsTheWindowBackInItsFormerState) {
    const struct {
        // Only the minimised flag may go: minimised and maximised together come back maximised,
        // and a window that was not minimised keeps its state.
        Qt::WindowStates before;
        Qt::WindowStates after;
    } cases[] = {
        {Qt::WindowMinimized, Qt::WindowNoState},
        {Qt::WindowMinimized | Qt::WindowMaximized, Qt::WindowMaximized},
        {Qt::WindowMaximized, Qt::WindowMaximized},
        {Qt::WindowNoState, Qt::WindowNoState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.before));
        TOvMainForm form;
        form.show();
        form.FirstActivation(); // a window still starting is not brought forward
        form.setWindowState(c.before);
        form.HandleSecondInstance();
        // Whether the window is active depends on the window system, so that flag is left out of
        // the comparison.
        EXPECT_EQ(form.windowState() & ~Qt::WindowActive, c.after);
        EXPECT_TRUE(form.isVisible());
    }
}
