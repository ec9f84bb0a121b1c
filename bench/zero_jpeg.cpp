// Times each routine the program runs on a file it lists, on a JPEG that is a start of image followed by
// zeros only (as recovered and cut-off files from memory cards hold), next to the same routines on a real
// camera JPEG, everything on one core; each figure is the fastest of its rounds (the camera file's of 200
// unless told otherwise).
//
//   bench_zero_jpeg [--mb N] [--rounds N] [--camera FILE] [--camera-rounds N] [--only ROUTINE]
//
// Default: 100 MB of zeros after FF D8, made in a temporary folder, 3 rounds, the Canon 40D fixture, every
// routine (--only names one, for a profiler). Each run of a routine is a call of RunRoutine, so that
// instruction counts can be taken run by run:
//
//   valgrind --tool=callgrind --dump-before='*RunRoutine*' bench_zero_jpeg --only opening --rounds 2
//       --camera-rounds 1
//
// gives the second run on the zeros in dump 3 and the run on the camera file in dump 4 (the first run pays
// for what is made once per process).
#include "PinCore.h"
#include "browser/strip/StripItemData.h"
#include "common/PolyDib.h"
#include "common/SmallTypes.h"
#include "common/Thumbnails.h"
#include "platform/imaging/ImagingSession.h"
#include "platform/imaging/JpegMarkers.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/QlioLib.h"
#include "viewing/ExifIpts.h"
#include "viewing/ImageView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

bool MakeZeroJpeg(const QString& path, qint64 megabytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("\xFF\xD8", 2) != 2) return false;
    const QByteArray zeros(1 << 20, '\0');
    for (qint64 i = 0; i < megabytes; ++i)
        if (f.write(zeros) != zeros.size()) return false;
    return true;
}

// The fastest of rounds runs, in seconds.
double Fastest(int rounds, const std::function<void()>& run) {
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        const double s = timer.nsecsElapsed() / 1e9;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

// The routines as the program runs them on a listed file.
struct TRoutine {
    const char* Name;
    std::function<void(const QString&)> Run;
};

const TRoutine Routines[] = {
    {"header walk (segments)",
     [](const QString& file) {
         const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
         const TFileByteSource source(fd);
         WalkJpegSegments(
             source, 0, source.Size(), [](const TJpegSegment&) { return true; }, true);
         ::close(fd);
     }},
    {"header walk (facts)", [](const QString& file) { ReadJpegHeaderFacts(file); }},
    {"date list",
     [](const QString& file) {
         const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
         const TFileByteSource source(fd);
         ListFileDates(source);
         ::close(fd);
     }},
    {"metadata library",
     [](const QString& file) {
         TQlioHelper meta;
         if (meta.LoadFromFile(file)) meta.BuildTagMap();
     }},
    {"capture time", [](const QString& file) { GetExifCaptureDate(file); }},
    {"information",
     [](const QString& file) {
         TImgInfo info;
         LoadImageInfo(file, true, info);
         TExifIptsObj panel;
         panel.FileName = file;
         panel.Reload();
     }},
    {"thumbnail",
     [](const QString& file) {
         QByteArray thumb;
         TImgInfo info;
         MakeSafeThumb(file, thumb, info, nullptr, false);
     }},
    {"loading",
     [](const QString& file) {
         QString error;
         if (ImageSession* session = LoadViewerImage(file, error)) ql_cDestroySession(session);
     }},
    // The file made the time line's current one (the information panel's reading), then shown in the viewer
    // with its information panel.
    {"opening",
     [](const QString& file) {
         TExifIptsObj panel;
         panel.FileName = file;
         panel.Reload();
         QString error;
         if (ImageSession* session = LoadViewerImage(file, error)) {
             TExifIptsObj beside;
             beside.FileName = file;
             beside.Reload();
             ql_cDestroySession(session);
         }
     }},
};

[[gnu::noinline]] void RunRoutine(const TRoutine& routine, const QString& file) {
    routine.Run(file);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({{"mb", "Megabytes of zeros after the start of image.", "N", "100"},
                       {"rounds", "Rounds of each routine on the zeros.", "N", "3"},
                       {"camera", "The camera JPEG to compare with.", "FILE",
                        QStringLiteral(OV_TEST_FIXTURES "/cameras/Canon_40D.jpg")},
                       {"camera-rounds", "Rounds of each routine on the camera JPEG.", "N", "200"},
                       {"only", "Times this routine alone (for a profiler).", "ROUTINE"}});
    parser.process(app);
    const qint64 megabytes = parser.value("mb").toLongLong();
    const int rounds = parser.value("rounds").toInt();
    const QString camera = parser.value("camera");
    const int cameraRounds = parser.value("camera-rounds").toInt();
    const QString only = parser.value("only");
    if (megabytes <= 0 || rounds <= 0 || cameraRounds <= 0 || !QFile::exists(camera)) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    if (!TQlioLib::Instance().Ready()) std::fprintf(stderr, "note: metadata library not ready\n");
    // The routines log what they refuse; the figures are what counts here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    QTemporaryDir temp;
    const QString zeros = QDir(temp.path()).filePath(QStringLiteral("recovered.jpg"));
    if (!temp.isValid() || !MakeZeroJpeg(zeros, megabytes)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(zeros));
        return 1;
    }
    const int cpu = PinToOneCore();
    std::printf("core %d, %d and %d rounds each, fastest shown\n", cpu, rounds, cameraRounds);
    std::printf("%-24s %16s %16s\n", "routine", qPrintable(QStringLiteral("FF D8 + %1 MB").arg(megabytes)),
                qPrintable(QDir(camera).dirName()));
    for (const TRoutine& r : Routines) {
        if (!only.isEmpty() && only != QLatin1String(r.Name)) continue;
        const double z = Fastest(rounds, [&] { RunRoutine(r, zeros); });
        // The camera file takes well under a millisecond: many more rounds make its figure steady.
        const double c = Fastest(cameraRounds, [&] { RunRoutine(r, camera); });
        std::printf("%-24s %13.2f ms %13.3f ms\n", r.Name, z * 1e3, c * 1e3);
        std::fflush(stdout);
    }
    return 0;
}
