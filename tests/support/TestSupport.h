#pragma once
// Helpers shared by every test executable.
#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

class QColor;
class QFileDialog;
class QWidget;

namespace ovtest {

// The sandbox folder that HOME and the XDG folders point into for this test process.
QString sandboxRoot();

// A file under tests/fixtures/ (read-only: copy it before writing), e.g. "cameras/Canon_40D.jpg".
QString testFixture(const QString& relative);

// Copies a file into dir (keeping its name unless newName is given) and makes the copy writable.
QString copyInto(const QString& source, const QString& dir, const QString& newName = QString());

// Writes bytes to a file, creating its folders; returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// Sets a file's modification time (to the millisecond); false on failure.
bool setModified(const QString& path, const QDateTime& when);

// Runs a program with arguments (no shell) and returns its standard output; exitCode receives its code (-1
// when it crashed or did not end within timeoutMs, which fails the test).
QByteArray runTool(const QString& program, const QStringList& args, int* exitCode = nullptr, int timeoutMs = 30000);
// The same for a tool run for what it does: its exit code.
int runToolExitCode(const QString& program, const QStringList& args, int timeoutMs = 30000);

// Runs act on the application's modal window once one is up (polled every 20 ms, so it does not matter
// whether the window shows before or after this call); the way a test answers a dialog that exec() runs.
void whenModalShows(std::function<void(QWidget&)> act);

// The names Qt's own file dialog lists in its folder under its current type, once it has read the folder (at
// most 2 s).
QStringList fileDialogListing(QFileDialog& dialog);

// Runs the event loop until done() holds or ms have passed; whether it holds. A guard against a hang, not a
// time limit of what is waited for.
bool waitFor(const std::function<bool()>& done, int ms = 5000);

// Brings a shown window to the front and runs the event loop until the application takes it as its active
// window (at most 10 s, ten times what a loaded machine takes); whether it did. Tests that press keys or
// depend on focus assert it, so a window that did not come up fails the test instead of skipping it.
bool activate(QWidget& window);

// With OV_SHOT_DIR set (a run under X with QT_QPA_PLATFORM=xcb), the screen is saved there as name.png for a
// look; otherwise nothing.
void screenshot(QWidget& w, const QString& name);

// Luma of a colour, 0..255.
double luma(const QColor& c);
// The largest luma difference between the widget's background (its pixel at `at`) and any of its pixels as
// it is drawn: how far its text stands out.
double drawnContrast(QWidget* w, QPoint at = QPoint(0, 0));

// Sets the process's time zone (TZ, e.g. "Europe/Berlin") for the scope of one test and restores it after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool FHad;
    QByteArray FOld;
};

// Sets an environment variable (XDG_CACHE_HOME, PATH, ...) for the scope of one test and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

// While it lives, file permissions bind the process as they bind a user: run as root, its effective user
// becomes "nobody" (whose rights are the others' rights of a file); otherwise nothing changes. Every folder
// on the way to what the test reads must then be open to others: openForOthers opens the sandbox's root for
// passing through and the given folders for reading.
class ScopedUserRights {
public:
    ScopedUserRights();
    ~ScopedUserRights();
    ScopedUserRights(const ScopedUserRights&) = delete;
    ScopedUserRights& operator=(const ScopedUserRights&) = delete;
    static void openForOthers(const QStringList& folders);

private:
    bool FSwitched = false;
};

} // namespace ovtest
