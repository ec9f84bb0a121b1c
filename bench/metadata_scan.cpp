// Reads the capture time, make and model of many files, the way the time line and the folder alias do, and
// compares the speed with exiftool and the exiv2 command line on the same files, everything on one core.
//
//   bench_metadata_scan [--files N] [--source FILE] [--dir FOLDER]
//
// Default: 3000 copies of a real camera JPEG, made in a temporary folder. --dir scans the files of a folder
// instead (nothing is copied or written there).
#include "PinCore.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/QlioLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct TRun {
    double seconds = -1;
    int files = 0; // files for which the tool gave the three values
};

TRun ScanOurs(const QStringList& files) {
    TRun run;
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files) {
        TQlioHelper md;
        if (!md.LoadFromFile(file) || !md.BuildTagMap()) continue;
        const QString date = md.GetMapTagString(QStringLiteral("Exif.Photo.DateTimeOriginal"));
        const QString make = md.GetStringProp(qpMake);
        const QString model = md.GetStringProp(qpModel);
        if (!date.isEmpty() && !make.isEmpty() && !model.isEmpty()) ++run.files;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    return run;
}

// Runs a program with an argument list; returns its output lines, or an empty run when it is missing or
// fails.
TRun ScanTool(const QString& program, const QStringList& args, int linesPerFile, const QString& workDir) {
    TRun run;
    if (QStandardPaths::findExecutable(program).isEmpty()) return run;
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(30 * 60 * 1000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    int lines = 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty() && !line.contains("\t-\t") && !line.endsWith("\t-")) ++lines;
    run.files = lines / linesPerFile;
    return run;
}

template <typename F> TRun BestOf(int times, F scan) {
    TRun best;
    for (int i = 0; i < times; ++i) {
        const TRun r = scan();
        if (r.seconds >= 0 && (best.seconds < 0 || r.seconds < best.seconds)) best = r;
    }
    return best;
}

void Print(const char* name, const TRun& r, qsizetype total) {
    if (r.seconds < 0)
        std::printf("  %-24s not available\n", name);
    else
        std::printf("  %-24s %8.3f s = %9.0f files/s (%d of %lld files gave all three values)\n", name,
                    r.seconds, double(total) / r.seconds, r.files, (long long)total);
}

void PrintRatio(const char* against, const TRun& ours, const TRun& other, double target) {
    if (ours.seconds <= 0 || other.seconds <= 0) return;
    const double ratio = other.seconds / ours.seconds; // same number of files: ratio of the speeds
    std::printf("  speed / %-22s %6.2fx (target at least %.2fx): %s\n", against, ratio, target,
                ratio >= target ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 3000;
    QString source = QStringLiteral(OV_TEST_FIXTURES "/cameras/Canon_PowerShot_S40.jpg");
    QString scanDir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--files" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--source" && i + 1 < args.size())
            source = args[++i];
        else if (args[i] == "--dir" && i + 1 < args.size())
            scanDir = args[++i];
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--source FILE] [--dir FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (!TQlioLib::Instance().Ready()) {
        std::fprintf(stderr, "metadata library not ready\n");
        return 1;
    }

    QTemporaryDir temp;
    QStringList files;
    if (scanDir.isEmpty()) {
        if (!temp.isValid() || count <= 0 || !QFileInfo(source).isFile()) {
            std::fprintf(stderr, "cannot make the copies of %s\n", qPrintable(source));
            return 1;
        }
        scanDir = temp.path();
        const QString suffix = QFileInfo(source).suffix();
        for (int i = 0; i < count; ++i) {
            const QString target =
                QDir(scanDir).filePath(QString("IMG_%1.%2").arg(i, 5, 10, QChar('0')).arg(suffix));
            if (!QFile::copy(source, target)) {
                std::fprintf(stderr, "cannot copy to %s\n", qPrintable(target));
                return 1;
            }
        }
    }
    const QDir dir(scanDir);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);

    const int cpu = PinToOneCore();
    std::printf("metadata_scan: %lld files in %s (%s), one core (cpu %d)\n", (long long)files.size(),
                qPrintable(scanDir),
                scanDir == temp.path() ? qPrintable(QFileInfo(source).fileName()) : "as found", cpu);

    ScanOurs(files); // warms the page cache for everybody
    const TRun ours = BestOf(3, [&] { return ScanOurs(files); });
    const TRun exiftool = BestOf(2, [&] {
        return ScanTool("exiftool", {"-fast2", "-T", "-DateTimeOriginal", "-Make", "-Model", scanDir}, 1,
                        scanDir);
    });
    QStringList exiv2Args = {
        "-q", "-Pv", "-K", "Exif.Photo.DateTimeOriginal", "-K", "Exif.Image.Make", "-K", "Exif.Image.Model"};
    exiv2Args += names;
    const TRun exiv2 = BestOf(2, [&] { return ScanTool("exiv2", exiv2Args, 3, scanDir); });

    Print("metadata layer", ours, files.size());
    Print("exiftool -fast2 -T", exiftool, files.size());
    Print("exiv2 command line", exiv2, files.size());
    PrintRatio("exiftool -fast2", ours, exiftool, 5.0);
    PrintRatio("exiv2 command line", ours, exiv2, 1.0 / 1.5);
    return 0;
}
