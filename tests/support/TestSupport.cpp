/*
 * Gives tests their files, outside tools, event loop waits and temporary changes to the process.
 * Tools run through runTool(), which reports one that cannot start or overruns its time as a test
 * failure. Waits keep processing events, so windows go on painting and timers firing meanwhile.
 * The Scoped classes change state of the whole process in their constructor and put it back in
 * their destructor, so nested ones must end in reverse order, as local variables do.
 */
#include "support/TestSupport.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QListView>
#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovtest {

QString sandboxRoot() { return qEnvironmentVariable("OV_TEST_SANDBOX"); }

QString testFixture(const QString& relative) { return QStringLiteral(OV_TEST_FIXTURES "/") + relative; }

QString copyInto(const QString& source, const QString& dir, const QString& newName) {
    QDir().mkpath(dir);
    const QString target = QDir(dir).filePath(newName.isEmpty() ? QFileInfo(source).fileName() : newName);
    // QFile::copy() refuses to overwrite, so a copy left from before has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return QString();
    // The copy takes over the source's permissions, so one made from a read-only fixture could not
    // be written without this.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return target;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

bool setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // An empty result stands for an empty file as well as for one that could not be opened.
    return f.readAll();
}

QByteArray runTool(const QString& program, const QStringList& args, int* exitCode, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs)) {
        // A tool the tests need is installed by scripts/deps.sh; its absence is a failure, never a skip.
        ADD_FAILURE() << "could not run " << program.toStdString() << " (scripts/deps.sh installs it): "
                      << p.errorString().toStdString();
        if (exitCode)
            *exitCode = -1;
        return QByteArray();
    }
    if (!p.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << program.toStdString() << " did not end within " << timeoutMs << " ms";
        // The process must have ended before p is destroyed, hence the second wait after the kill.
        p.kill();
        p.waitForFinished();
        if (exitCode)
            *exitCode = -1;
        return QByteArray();
    }
    // A tool's own non-zero code adds no test failure here; the caller has to check it.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

int runToolExitCode(const QString& program, const QStringList& args, int timeoutMs) {
    int code = -1;
    runTool(program, args, &code, timeoutMs);
    return code;
}

void whenModalShows(std::function<void(QWidget&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before act runs, since act may process events and another tick would call it
        // twice. The timer owns the running lambda through its connection, so it is deleted later,
        // not at once.
        timer->stop();
        timer->deleteLater();
        act(*modal);
    });
    timer->start();
}

QStringList fileDialogListing(QFileDialog& dialog) {
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    auto* model = view ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
    if (!model)
        return {};
    const QModelIndex folder = model->index(dialog.directory().absolutePath());
    QElapsedTimer clock;
    clock.start();
    // The model reads the folder in the background, so rows appear only while events are
    // processed. A folder that lists nothing takes the full 2 s.
    while (clock.elapsed() < 2000 && model->rowCount(folder) == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Files found later in the same read arrive a moment after the first.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QStringList names;
    for (int i = 0; i < model->rowCount(folder); ++i)
        names << model->index(i, 0, folder).data().toString();
    names.sort();
    return names;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // done() runs repeatedly and once more after the loop, so it must bear being called again
    // after it has held.
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool activate(QWidget& window) {
    window.raise();
    window.activateWindow();
    return waitFor(
        [&window] {
            return QApplication::activeWindow() == &window &&
                   QGuiApplication::applicationState() == Qt::ApplicationActive;
        },
        10000);
}

void screenshot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("OV_SHOT_DIR");
    if (dir.isEmpty())
        return;
    w.raise();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    runTool("import", {"-window", "root", dir + "/" + name + ".png"});
}

double luma(const QColor& c) {
    // The weights add up to 1, so white gives 255 and pure red about 76.
    return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
}

double drawnContrast(QWidget* w, QPoint at) {
    const QImage img = w->grab().toImage();
    if (img.isNull()) return 0;
    const double back = luma(img.pixelColor(at));
    double best = 0;
    // The difference is absolute, so light text on dark counts like dark on light: black on white
    // gives 255.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            best = std::max(best, std::abs(luma(img.pixelColor(x, y)) - back));
    return best;
}

ScopedUserRights::ScopedUserRights() {
    if (::geteuid() != 0) return;
    constexpr uid_t nobody = 65534;
    // The group changes first, because the process loses the right to change it once its effective
    // user is no longer root.
    FSwitched = ::setegid(nobody) == 0 && ::seteuid(nobody) == 0;
}

ScopedUserRights::~ScopedUserRights() {
    if (!FSwitched) return;
    // The reverse order of the constructor: root's user rights come back first, as restoring the
    // group needs them.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort(); // the rest of the run needs its own rights
}

void ScopedUserRights::openForOthers(const QStringList& folders) {
    ::chmod(QFile::encodeName(sandboxRoot()).constData(), 0711);
    for (const QString& folder : folders) {
        QString f = folder;
        // Every level below the sandbox's root, down to the folder itself.
        while (f.startsWith(sandboxRoot() + '/')) {
            ::chmod(QFile::encodeName(f).constData(), 0755);
            f = QFileInfo(f).path();
        }
    }
}

// FHad tells an unset TZ from an empty one, which mean different zones to the C library.
ScopedTimeZone::ScopedTimeZone(const char* zone)
    : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ")) {
    qputenv("TZ", zone);
    // Makes the C library take up the changed TZ now.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (FHad)
        qputenv("TZ", FOld);
    else
        qunsetenv("TZ");
    tzset();
}

// Only the pointer to the name is kept, so the name must outlive this object, as a string literal
// does.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (FHad)
        qputenv(FName, FOld);
    else
        qunsetenv(FName);
}

} // namespace ovtest
