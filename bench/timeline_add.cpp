// Adds camera folders of small real JPEGs to the time line of an offscreen main window, folder by folder the
// way the Add button does (the automatic alignment question answered Yes), and prints how long it takes until
// the time line is sorted, grouped and shown (thumbnails excluded), how long one save plan over all files
// takes, and the peak memory; then the ratio of the largest run's time to the 10,000-file run's.
//
//   bench_timeline_add [--files N[,N...]] [--folders K] [--pattern TEXT] [--keep]
//
// Default: 1,000, 10,000 and 50,000 files in 2 folders, each run in its own process (so each peak memory is
// its own). The pictures are copies of the fixtures' camera JPEGs with their EXIF dates set to an event's
// times, so the capture times are really read; they are made in a temporary folder removed afterwards
// (--keep leaves it). The save plan uses the template given (default "[date]_[time]_[folder]_[counter]": a
// counter makes the plan number every file by its place on the time line).
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "controls/Messages.h"
#include "main/saving/Saving.h"
#include "main/window/OvMainForm.h"
#include "platform/metadata/ExifDatePatch.h"
#include "support/MainWindowTesting.h"
#include "support/Sandbox.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

const double Sec = 1.0 / 86400.0;

// Camera fixtures whose dates can be set in place, one per folder (round robin beyond them).
const char* const Cameras[] = {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "Panasonic_DMC-FZ30.jpg",
                               "Sony_HDR-HC3.jpg"};

struct Camera {
    QByteArray Bytes;
    TExifDateSpots Spots;
};

// An event over three days: moments now and then, busy spells, each camera catching some of them a few
// seconds late with its own clock offset.
bool MakeCorpus(const QString& root, int files, int folders, QStringList& dirs) {
    std::vector<Camera> cameras;
    for (const char* name : Cameras) {
        QFile f(QStringLiteral(OV_TEST_FIXTURES "/cameras/") + QLatin1String(name));
        Camera c;
        if (!f.open(QIODevice::ReadOnly)) continue;
        c.Bytes = f.readAll();
        if (FindJpegExifDateSpots(c.Bytes.constData(), c.Bytes.size(), c.Spots)) cameras.push_back(c);
    }
    if (cameras.empty()) return false;
    QRandomGenerator rng(20260509);
    // The moments of the event: mostly seconds apart, now and then a pause of minutes.
    std::vector<double> moments;
    double t = QDateTimeToDays(QDateTime(QDate(2026, 5, 9), QTime(9, 0, 0)));
    for (int i = 0; i < 2 * (files / folders + 1); ++i) {
        t += (rng.bounded(20) == 0 ? 60 + rng.bounded(540) : 1 + rng.bounded(8)) * Sec;
        moments.push_back(t);
    }
    dirs.clear();
    for (int k = 0; k < folders; ++k) {
        const QString dir = QStringLiteral("%1/camera_%2/").arg(root).arg(k + 1);
        if (!QDir().mkpath(dir)) return false;
        dirs << dir;
        const Camera& cam = cameras[size_t(k) % cameras.size()];
        const int count = files / folders + (k < files % folders ? 1 : 0);
        const double offset = k * 3723 * Sec; // this camera's clock runs behind
        size_t next = 0;
        for (int i = 0; i < count && next < moments.size(); ++next) {
            if (rng.bounded(3) == 0) continue; // a moment this camera missed
            const double shot = moments[next] + rng.bounded(4) * Sec - offset;
            const QByteArray date = DaysToQDateTime(shot).toString("yyyy:MM:dd HH:mm:ss").toLatin1();
            QByteArray bytes = cam.Bytes;
            if (!PatchExifDates(bytes, cam.Spots, date)) return false;
            QFile out(dir + QStringLiteral("IMG_%1.JPG").arg(i++, 6, 10, QChar('0')));
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return false;
        }
    }
    return true;
}

long PeakMegabytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One run: prints "RESULT files ready-ms plan-ms peak-MB".
int RunOne(int argc, char** argv, int files, int folders, const QString& pattern, bool keep) {
    QTemporaryDir temp(QDir::tempPath() + "/timeline_add_XXXXXX");
    if (!temp.isValid()) return 1;
    temp.setAutoRemove(!keep);
    ovtest::pointHomeAt(temp.path() + "/sandbox");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList dirs;
    QElapsedTimer made;
    made.start();
    if (!MakeCorpus(temp.path() + "/photos", files, folders, dirs)) {
        std::fprintf(stderr, "cannot make the pictures\n");
        return 1;
    }
    const qint64 madeMs = made.elapsed();

    SettingsPath = temp.path() + "/settings/";
    QDir().mkpath(SettingsPath);
    int asked = 0;
    MessageDialogHook = [&asked](TGJMessage&) {
        ++asked;
        return int(mrYes);
    };
    // Both panels shown, so the start opens no add dialog of its own while the files are read.
    ovtest::ShowSidePanels();
    auto form = std::make_unique<TOvMainForm>();
    form->SaveSettings = [] { return true; };
    form->CloseSteps.FreeSessions = nullptr;
    form->CloseSteps.WriteSettings = nullptr;
    form->CloseSteps.EmptyCaches = nullptr;
    form->CloseSteps.MarkNormalClose = nullptr;
    form->CloseSteps.DeleteStartFolder = nullptr;
    form->InitMainForm();
    form->resize(1400, 900);
    form->show();
    form->FirstActivation();
    QCoreApplication::processEvents();
    TStripView& timeline = *form->Timeline();

    QElapsedTimer clock;
    clock.start();
    for (const QString& dir : dirs) {
        form->AddFolderFiles(dir);
        timeline.ThumbsPaused = true; // thumbnails are not part of the time
    }
    QCoreApplication::processEvents();
    timeline.viewport()->repaint();
    const qint64 readyMs = clock.elapsed();

    const TStripModel& m = timeline.Model();
    bool sorted = true;
    for (int i = 1; i < m.Count(); ++i)
        sorted = sorted && m.Data(i - 1)->DateTime <= m.Data(i)->DateTime;

    // One save plan over every file, as the save command makes it.
    TRenameFileParams params;
    params.NamePattern = pattern;
    clock.restart();
    const TFilesPrepared prepared = PrepareFiles(form->Sync());
    QStringList order;
    for (int i = 0; i < m.Count(); ++i)
        order << m.Data(i)->FullPath;
    const std::vector<TSavePlanItem> plan =
        MakeSavePlan(prepared, params, order, form->Sync().FoldersSelected);
    const qint64 planMs = clock.elapsed();

    const long peak = PeakMegabytes();
    std::printf("%6d files in %d folders (made in %.1f s): ready after %lld ms, %d items in %d day groups%s, "
                "%d question(s), shift %.0f s; save plan %lld ms (%zu items); peak memory %ld MB\n",
                files, folders, madeMs / 1000.0, (long long)readyMs, m.Count(), m.GroupCount(),
                sorted ? "" : " NOT SORTED", asked,
                form->Sync().FoldersSelected.size() > 1
                    ? double(form->Sync().FoldersSelected[1].Shift * 86400.0L)
                    : 0.0,
                (long long)planMs, plan.size(), peak);
    std::printf("RESULT %d %lld %lld %ld\n", files, (long long)readyMs, (long long)planMs, peak);
    std::fflush(stdout);
    if (keep) std::printf("pictures kept in %s\n", qPrintable(temp.path()));
    MessageDialogHook = nullptr;
    form->hide();
    form.reset();
    return m.Count() == files && sorted ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QList<int> counts{1000, 10000, 50000};
    int folders = 2;
    bool keep = false, one = false;
    QString pattern = QStringLiteral("[date]_[time]_[folder]_[counter]");
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--files" && i + 1 < argc) {
            counts.clear();
            for (const QByteArray& n : QByteArray(argv[++i]).split(','))
                if (n.toInt() > 0) counts << n.toInt();
        } else if (a == "--folders" && i + 1 < argc) {
            folders = std::max(1, atoi(argv[++i]));
        } else if (a == "--pattern" && i + 1 < argc) {
            pattern = QString::fromUtf8(argv[++i]);
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--one") {
            one = true;
        } else {
            std::fprintf(stderr, "usage: %s [--files N[,N...]] [--folders K] [--pattern TEXT] [--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    if (counts.isEmpty()) return 2;
    if (one) return RunOne(argc, argv, counts.first(), folders, pattern, keep);

    // Each size in a process of its own.
    QCoreApplication app(argc, argv);
    QMap<int, qint64> ready;
    int rc = 0;
    for (int n : counts) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{"--one",     "--files", QString::number(n), "--folders", QString::number(folders),
                         "--pattern", pattern};
        if (keep) args << "--keep";
        child.start(QCoreApplication::applicationFilePath(), args);
        child.waitForFinished(-1);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        for (const QString& line : out.split('\n')) {
            if (line.startsWith("RESULT ")) {
                const QStringList f = line.split(' ');
                ready[f.value(1).toInt()] = f.value(2).toLongLong();
            } else if (!line.isEmpty()) {
                std::printf("%s\n", qPrintable(line));
            }
        }
        if (child.exitCode() != 0) rc = 1;
        std::fflush(stdout);
    }
    if (ready.contains(10000) && ready.size() > 1 && ready.lastKey() > 10000 && ready[10000] > 0)
        std::printf("time at %d / time at 10000: %.2f (linear growth: %.1f; target at 50000: at most 6)\n",
                    ready.lastKey(), double(ready.last()) / double(ready[10000]), ready.lastKey() / 10000.0);
    return rc;
}
