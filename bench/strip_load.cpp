// Opens a folder of camera-sized JPEGs in a strip (offscreen) and times how soon the thumbnails are shown:
// the first 30 (the visible ones) and all of them, first when they must be made and then again from the
// catalogue.
//
//   bench_strip_load [--files N] [--loaders N] [--exif FILE] [--keep]
//
// Default: 500 distinct JPEGs of 4000 x 3000 (quality 92, about 1.3 GB) with a real camera's EXIF block, in a
// temporary folder that is removed afterwards (--keep leaves it and prints its path).
#include "BenchCorpus.h"
#include "browser/database/DataBaseService.h"
#include "browser/strip/StripView.h"
#include "platform/metadata/QlioLib.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

namespace {

// Distinct pictures: eight base scenes, each copy marked with its own shapes and number before encoding.
bool MakeCorpus(const QString& folder, int count, const QByteArray& exif, QStringList& files) {
    // Drawing a full scene pixel by pixel is slow, so at most eight are made here, with seeds 2000
    // to 2007, and the workers only read them. With a count of 3, three scenes are enough.
    std::vector<QImage> scenes;
    for (int s = 0; s < std::min(count, 8); ++s)
        scenes.push_back(Scene(4000, 3000, 2000 + s));
    files.clear();
    for (int i = 0; i < count; ++i)
        files << QDir(folder).filePath(QString("IMG_%1.JPG").arg(i, 4, 10, QChar('0')));
    // Shared by the four workers. Each fetch-and-add hands out an index once, so no two workers
    // write the same file, and a failure in one makes the others stop at their next loop test.
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = next++; i < count && ok; i = next++) {
                // Pictures 0, 8 and 16 start from the same scene. The deep copy gives the worker
                // pixels of its own to paint on while others read that scene.
                QImage img = scenes[size_t(i) % scenes.size()].copy();
                {
                    // The inner block ends the painter before the image is encoded.
                    QPainter p(&img);
                    // Seeding from the index, not from the worker, gives picture i the same shapes
                    // whichever thread draws it.
                    QRandomGenerator rng(quint32(i) * 7919u);
                    for (int k = 0; k < 6; ++k) {
                        p.setBrush(QColor::fromHsv(int(rng.bounded(360)), 200, 60 + int(rng.bounded(190))));
                        p.drawEllipse(int(rng.bounded(3600)), int(rng.bounded(2600)),
                                      200 + int(rng.bounded(600)), 200 + int(rng.bounded(500)));
                    }
                    QFont f = p.font();
                    f.setPixelSize(600);
                    p.setFont(f);
                    p.setPen(Qt::white);
                    p.drawText(img.rect(), Qt::AlignCenter, QString::number(i));
                }
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                if (!img.save(&buffer, "JPEG", 92)) ok = false;
                // Offset 2 is just behind the two-byte start marker of a JPEG. The segment brings
                // its own marker and length, so it goes in unchanged.
                if (!exif.isEmpty()) bytes.insert(2, exif);
                QFile out(files[i]);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) ok = false;
            }
        });
    // The workers hold references to this function's locals, so all must end before it returns,
    // and only then is the result final.
    for (std::thread& t : workers)
        t.join();
    return ok;
}

// Milliseconds from just before the folder is loaded; -1 remains when the state was not reached
// within the time limit.
struct Timing {
    qint64 first30 = -1;
    qint64 all = -1;
};

Timing OpenOnce(const QString& folder, const QString& catalogue, int loaders, int count) {
    TStripView view;
    view.resize(1200, 820); // 7 columns of 160, five rows: the first 30 items are in view
    view.SetCellSize(QSize(160, 160));
    ApplyStripConfiguration(view, srBrowser);
    view.MaxLoaders = quint8(loaders);
    view.SetDatabaseFile(catalogue);
    // A set, because an item can be drawn more than once and must count once.
    std::set<int> shown;
    view.OnItemThumbnailPostDraw = [&](QPainter&, int index, const QRect&) {
        if (index < 30) shown.insert(index);
    };
    // Showing the window and handling its first events happens before the clock starts, so that
    // work stays out of the figures.
    view.show();
    QCoreApplication::processEvents();
    Timing t;
    QElapsedTimer clock;
    clock.start();
    view.LoadFolder(folder);
    const auto loaded = [&] {
        const TStripModel& m = view.Model();
        // Without this test, an empty or half-filled list would pass as fully loaded.
        if (m.Count() < count) return false;
        for (int i = 0; i < m.Count(); ++i)
            if (m.Data(i)->LoadState != lsLoaded) return false;
        return true;
    };
    // An item that never reaches the loaded state would keep the loop going, so it gives up after
    // ten minutes.
    while (clock.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // With 12 pictures, 12 drawn items are enough; the set cannot grow beyond 30.
        if (t.first30 < 0 && int(shown.size()) >= std::min(30, count)) t.first30 = clock.elapsed();
        if (t.all < 0 && loaded()) t.all = clock.elapsed();
        if (t.first30 >= 0 && t.all >= 0) break;
        QThread::msleep(1);
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = 500, loaders = 4;
    bool keep = false;
    QString exifSource = QStringLiteral(OV_TEST_FIXTURES "/cameras/Canon_40D.jpg");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--files" && i + 1 < args.size())
            count = std::max(1, args[++i].toInt());
        else if (args[i] == "--loaders" && i + 1 < args.size())
            loaders = std::clamp(args[++i].toInt(), 0, 4);
        else if (args[i] == "--exif" && i + 1 < args.size())
            exifSource = args[++i];
        else if (args[i] == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--loaders N] [--exif FILE] [--keep]\n", argv[0]);
            return 2;
        }
    }
    TQlioLib::Instance();
    QFile exifFile(exifSource);
    // A file that cannot be opened or has no such segment gives an empty array, and the pictures
    // are then written without one.
    const QByteArray exif =
        exifFile.open(QIODevice::ReadOnly) ? ExifSegment(exifFile.readAll()) : QByteArray();
    QTemporaryDir temp(QDir::tempPath() + "/strip_load_XXXXXX");
    temp.setAutoRemove(!keep);
    const QString folder = temp.path() + "/photos/";
    const QString catalogue = temp.path() + "/catalogue.db";
    // Opening a file for writing does not create missing folders.
    QDir().mkpath(folder);
    QStringList files;
    QElapsedTimer made;
    made.start();
    if (!temp.isValid() || !MakeCorpus(folder, count, exif, files) ||
        !TDataBaseService::CreateCatalogue(catalogue)) {
        std::fprintf(stderr, "cannot make the pictures or the catalogue\n");
        return 1;
    }
    qint64 bytes = 0;
    for (const QString& f : files)
        bytes += QFileInfo(f).size();
    std::printf("%d JPEGs of 4000 x 3000 (%.2f GB, EXIF of %s) made in %.1f s; %d loaders, %u cores\n", count,
                bytes / 1e9, qPrintable(QFileInfo(exifSource).fileName()), made.elapsed() / 1000.0, loaders,
                std::thread::hardware_concurrency());
    // The order matters: the first call meets the newly created catalogue, the second the one that
    // the first call left behind.
    const Timing first = OpenOnce(folder, catalogue, loaders, count);
    const Timing second = OpenOnce(folder, catalogue, loaders, count);
    // The targets are only printed for comparison; missing them does not change the exit code.
    std::printf(
        "first opening:  first 30 shown after %lld ms (target 1500), all after %lld ms (target 8000)\n",
        (long long)first.first30, (long long)first.all);
    std::printf("second opening: first 30 shown after %lld ms, all after %lld ms (target 1000)\n",
                (long long)second.first30, (long long)second.all);
    if (keep) std::printf("pictures kept in %s\n", qPrintable(temp.path()));
    return 0;
}
