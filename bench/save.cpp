// Saves corrected copies of camera-sized JPEGs (new EXIF date, file date and a template name) and compares
// the time with `cp` of the same files in the same run.
//
//   bench_save [--files N] [--rounds N] [--exif FILE] [--no-exif-change]
//
// Default: 200 JPEGs of 4000 x 3000 (12 MP, noisy content, quality 92) carrying a real camera's EXIF block,
// in a temporary folder; 3 rounds, medians printed. Our copies are flushed to disk before they get their
// names, so `cp` is timed both alone and followed by `sync`.
#include "common/FileRoutines.h"
#include "main/saving/Saving.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {
QByteArray NoisyJpeg(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(48));
            line[x] = qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, (128 + n) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 92);
    return bytes;
}

double RunSeconds(const QString& program, const QStringList& args) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (code != 0) std::fprintf(stderr, "%s exited with %d\n", qPrintable(program), code);
    return t.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 200;
    int rounds = 3;
    bool changeExif = true;
    QString exifSource = QStringLiteral(OV_TEST_FIXTURES "/cameras/Canon_40D.jpg");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--files" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--exif" && i + 1 < args.size())
            exifSource = args[++i];
        else if (args[i] == "--rounds" && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i] == "--no-exif-change")
            changeExif = false;
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--rounds N] [--exif FILE] [--no-exif-change]\n",
                         argv[0]);
            return 2;
        }
    }
    if (count <= 0 || rounds <= 0) return 2;

    QTemporaryDir temp;
    const QString corpus = temp.filePath("corpus/"), cpOut = temp.filePath("cp/"),
                  oursOut = temp.filePath("ours/");
    for (const QString& d : {corpus, cpOut, oursOut})
        QDir().mkpath(d);
    std::printf("save: making %d JPEGs of 4000 x 3000 with the EXIF of %s...\n", count,
                qPrintable(QFileInfo(exifSource).fileName()));
    const QString base = temp.filePath("base.jpg");
    {
        QFile f(base);
        if (!f.open(QIODevice::WriteOnly) || f.write(NoisyJpeg(4000, 3000)) <= 0) return 1;
    }
    if (QProcess::execute("exiftool",
                          {"-q", "-overwrite_original", "-TagsFromFile", exifSource, "-exif:all", base}) != 0)
        std::fprintf(stderr, "note: the EXIF block could not be copied in\n");
    QFile baseFile(base);
    if (!baseFile.open(QIODevice::ReadOnly)) return 1;
    const QByteArray bytes = baseFile.readAll();

    QStringList files;
    TFilesPrepared prepared;
    const double start = QDateTimeToDays(QDateTime(QDate(2026, 5, 9), QTime(17, 0, 0)));
    for (int i = 0; i < count; ++i) {
        const QString path = corpus + QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0'));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return 1;
        files << path;
        prepared.push_back({path, start + i * 7.0 / 86400.0, start + (i * 7.0 + 3723.0) / 86400.0});
    }
    QProcess::execute("sync", {});

    TRenameFileParams params;
    params.FolderMode = 2;
    params.OutputFolder = oursOut;
    params.ChangeExif = changeExif;
    TFolderSelected folder;
    folder.FolderPath = corpus;
    folder.Alias = QStringLiteral("Canon");
    const std::vector<TSavePlanItem> plan = MakeSavePlan(prepared, params, files, {folder});

    const auto clear = [](const QString& dir) {
        for (const QString& name : QDir(dir).entryList(QDir::Files))
            QFile::remove(dir + name);
        QProcess::execute("sync", {});
    };
    // Warm the cache the same way for both. The rounds alternate which of the two goes first, and each
    // output is removed before the next one is written: both then meet the same state of the page cache
    // and of free memory.
    RunSeconds("cat", QStringList(files) << "/dev/null");
    std::vector<double> cps, syncs, ourTimes;
    TSaveSummary summary;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 2; ++step) {
            if ((step == 0) == (round % 2 == 0)) {
                cps.push_back(RunSeconds("cp", QStringList(files) << cpOut));
                syncs.push_back(cps.back() + RunSeconds("sync", {}));
                clear(cpOut);
            } else {
                std::atomic<bool> cancel{false};
                QElapsedTimer t;
                t.start();
                summary = RunSavePlan(plan, cancel);
                ourTimes.push_back(t.nsecsElapsed() / 1e9);
                if (summary.NotSaved != 0) break;
                clear(oursOut);
            }
        }
        std::printf("  round %d: cp %.3f s, cp + sync %.3f s, ours %.3f s\n", round + 1, cps.back(),
                    syncs.back(), ourTimes.back());
        if (summary.NotSaved != 0) break;
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double cp = median(cps), cpSync = median(syncs), ours = median(ourTimes);

    const double mb = double(bytes.size()) * count / 1e6;
    std::printf("save: %d files, %.0f MB; saved %d, not saved %d; medians of %d rounds:\n", count, mb,
                summary.Saved, summary.NotSaved, int(ourTimes.size()));
    std::printf("  cp         %7.3f s\n", cp);
    std::printf("  cp + sync  %7.3f s\n", cpSync);
    std::printf("  ours       %7.3f s  (%.2fx cp, %.2fx cp + sync; target at most 1.3x cp)\n", ours,
                ours / cp, ours / cpSync);
    return summary.NotSaved == 0 ? 0 : 1;
}
