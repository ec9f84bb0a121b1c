// Makes browser thumbnails of large camera-sized JPEGs the way the strip's loaders do (one thread, one core)
// and compares the time per file with vipsthumbnail on the same files.
//
//   bench_thumbnails [--files N] [--exif FILE] [--keep FOLDER]
//
// Default: 100 JPEGs of 4000 x 3000 (photo-like content: gradients, edges and sensor-like noise, quality 92)
// with the EXIF block of a real camera file copied in, made in a temporary folder. --keep writes one of our
// thumbnails and vipsthumbnail's of the same file there (as PNG) for a look by eye.
#include "common/Thumbnails.h"
#include "BenchCorpus.h"
#include "PinCore.h"
#include "common/PolyDib.h"
#include "platform/metadata/QlioLib.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

bool MakeCorpus(const QString& folder, int count, const QByteArray& exif, QStringList& files) {
    // A few different scenes, repeated under other names: decoding starts from scratch for every file anyway.
    const int scenes = std::min(count, 8);
    std::vector<QByteArray> encoded;
    for (int s = 0; s < scenes; ++s) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!Scene(4000, 3000, 1000 + s).save(&buffer, "JPEG", 92)) return false;
        if (!exif.isEmpty()) bytes.insert(2, exif); // right after SOI, as cameras write it
        encoded.push_back(bytes);
    }
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0')));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(encoded[i % scenes]) != encoded[i % scenes].size())
            return false;
        files.append(path);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int count = 100;
    QString exifSource = QStringLiteral(OV_TEST_FIXTURES "/cameras/Canon_40D.jpg");
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--files" && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == "--exif" && i + 1 < args.size())
            exifSource = args[++i];
        else if (args[i] == "--keep" && i + 1 < args.size())
            keep = args[++i];
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--exif FILE] [--keep FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (count <= 0) return 2;
    if (!TQlioLib::Instance().Ready()) std::fprintf(stderr, "note: metadata library not ready\n");

    QTemporaryDir temp;
    QFile exifFile(exifSource);
    const QByteArray exif =
        exifFile.open(QIODevice::ReadOnly) ? ExifSegment(exifFile.readAll()) : QByteArray();
    QStringList files;
    const QString corpus = temp.filePath("corpus");
    const QString oursOut = temp.filePath("ours"), vipsOut = temp.filePath("vips");
    QDir().mkpath(corpus);
    QDir().mkpath(oursOut);
    QDir().mkpath(vipsOut);
    std::printf("thumbnails: making %d JPEGs of 4000 x 3000 (EXIF of %s: %lld bytes)...\n", count,
                qPrintable(QFileInfo(exifSource).fileName()), (long long)exif.size());
    std::fflush(stdout);
    if (!temp.isValid() || !MakeCorpus(corpus, count, exif, files)) {
        std::fprintf(stderr, "cannot make the corpus\n");
        return 1;
    }
    std::printf("  %.1f MB per file\n", QFileInfo(files.first()).size() / 1e6);

    const int cpu = PinToOneCore();
    std::printf("one core (cpu %d)\n", cpu);

    // Ours: the strip loader's call, the JPEG written as the catalogue would get it.
    auto runOurs = [&](std::vector<double>& times) {
        times.clear();
        int made = 0;
        for (const QString& file : files) {
            QElapsedTimer t;
            t.start();
            QByteArray out;
            TImgInfo info;
            MakeSafeThumb(file, out, info);
            QFile f(QDir(oursOut).filePath(QFileInfo(file).completeBaseName() + ".jpg"));
            if (!out.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(out) == out.size()) ++made;
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        return made;
    };
    std::vector<double> times, best;
    runOurs(times); // warms the page cache for both
    double bestTotal = -1;
    int made = 0;
    for (int round = 0; round < 3; ++round) {
        made = runOurs(times);
        double total = 0;
        for (double t : times)
            total += t;
        if (bestTotal < 0 || total < bestTotal) {
            bestTotal = total;
            best = times;
        }
    }
    std::sort(best.begin(), best.end());
    const double oursPerFile = bestTotal / files.size();

    // vipsthumbnail: one run over all files (its start-up shared by all of them), best of three.
    double vipsPerFile = -1;
    const QString vips = QStandardPaths::findExecutable("vipsthumbnail");
    if (!vips.isEmpty()) {
        QStringList vipsArgs = {"-s", "300", "-o", vipsOut + "/%s.jpg[Q=70]"};
        vipsArgs += files;
        for (int round = 0; round < 3; ++round) {
            QProcess p;
            QElapsedTimer t;
            t.start();
            p.start(vips, vipsArgs);
            if (!p.waitForFinished(30 * 60 * 1000) || p.exitCode() != 0) {
                std::fprintf(stderr, "vipsthumbnail failed: %s\n", p.readAllStandardError().constData());
                vipsPerFile = -1;
                break;
            }
            const double perFile = t.nsecsElapsed() / 1e6 / files.size();
            if (vipsPerFile < 0 || perFile < vipsPerFile) vipsPerFile = perFile;
        }
    }

    std::printf("  ours          %8.2f ms per file (median %.2f, min %.2f, max %.2f; %d of %lld made)\n",
                oursPerFile, best[best.size() / 2], best.front(), best.back(), made, (long long)files.size());
    if (vipsPerFile < 0) {
        std::printf("  vipsthumbnail not available (Debian package libvips-tools)\n");
    } else {
        const double ratio = oursPerFile / vipsPerFile;
        std::printf("  vipsthumbnail %8.2f ms per file (-s 300, Q=70)\n", vipsPerFile);
        std::printf("  ours / vipsthumbnail %.2fx (target at most 0.70x): %s\n", ratio,
                    ratio <= 0.7 ? "met" : "NOT met");
    }

    const QImage ourThumb(QDir(oursOut).filePath("IMG_0000.jpg"));
    const QImage vipsThumb(QDir(vipsOut).filePath("IMG_0000.jpg"));
    std::printf("  sizes: ours %dx%d, vipsthumbnail %dx%d\n", ourThumb.width(), ourThumb.height(),
                vipsThumb.width(), vipsThumb.height());
    if (!keep.isEmpty() && QDir().mkpath(keep)) {
        ourThumb.save(QDir(keep).filePath("ours.png"));
        vipsThumb.save(QDir(keep).filePath("vips.png"));
        QImage(files.first())
            .scaled(1200, 900, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(QDir(keep).filePath("source_1200.png"));
        std::printf("  kept ours.png, vips.png and source_1200.png in %s\n", qPrintable(keep));
    }
    return 0;
}
