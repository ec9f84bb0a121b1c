#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"
#include "browser/strip/StripView.h"
#include "common/LanguageTexts.h"
#include "common/Thumbnails.h"
#include "platform/sqlite/SqliteDb.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Distinct small JPEGs and a catalogue in one temporary folder.
struct LoadFixture {
    QTemporaryDir dir;
    QString catalogue;
    QStringList files;

    explicit LoadFixture(int count) {
        catalogue = dir.path() + "/catalogue.db";
        EXPECT_TRUE(TDataBaseService::CreateCatalogue(catalogue));
        for (int i = 0; i < count; ++i) {
            QImage img(320, 240, QImage::Format_RGB32);
            img.fill(QColor::fromHsv((i * 37) % 360, 200, 100 + i % 150));
            QPainter(&img).drawText(20, 40, QString::number(i));
            const QString path = QString("%1/img_%2.jpg").arg(dir.path()).arg(i, 3, 10, QChar('0'));
            EXPECT_TRUE(img.save(path, "JPEG", 80));
            files << path;
        }
    }
};

// Hooks that count the thumbnails made and the jobs running at once, and can hold every job at a gate.
struct CountingHooks {
    std::atomic<int> makes{0};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<bool> hold{false};
    // When set, the first jobs wait (bounded) until this many run at once, so a loader cap is reached however
    // busy the machine is; after that no job waits.
    std::atomic<int> gatherAt{0};
    std::mutex lockedMutex;
    QStringList locked;

    TStripLoaderHooks Hooks() {
        TStripLoaderHooks base = DefaultStripLoaderHooks();
        TStripLoaderHooks h;
        h.IsLocked = [this](const QString& path) {
            std::lock_guard g(lockedMutex);
            return locked.contains(path);
        };
        h.MakeThumb = [this, base](const QString& path, bool video) {
            const int now = ++running;
            for (int seen = maxRunning.load(); now > seen && !maxRunning.compare_exchange_weak(seen, now);) {
            }
            QElapsedTimer held;
            held.start();
            while (hold.load() && held.elapsed() < 20000)
                QThread::msleep(2);
            if (const int n = gatherAt.load(); n > 0) {
                QElapsedTimer waited;
                waited.start();
                while (running.load() < n && gatherAt.load() > 0 && waited.elapsed() < 10000)
                    QThread::msleep(2);
                gatherAt = 0;
            }
            QThread::msleep(5); // long enough for the loaders to overlap
            ++makes;
            QByteArray out = base.MakeThumb(path, video);
            --running;
            return out;
        };
        return h;
    }
};

bool AllLoaded(const TStripModel& m) {
    for (int i = 0; i < m.Count(); ++i)
        if (m.Data(i)->LoadState != lsLoaded) return false;
    return m.Count() > 0;
}

qint64 RowCount(const QString& catalogue) {
    SqliteDb db;
    if (!db.Open(catalogue)) return -1;
    SqliteStmt q(db, "SELECT COUNT(*), COUNT(DISTINCT HASHCODE) FROM IMAGES");
    if (!q.Next()) return -1;
    return q.Int64(0) == q.Int64(1) ? q.Int64(0) : -2;
}

struct StripFixture {
    TStripView view;
    CountingHooks hooks;
    explicit StripFixture(const LoadFixture& f, int maxLoaders) {
        view.resize(700, 500);
        view.SetCellSize(QSize(160, 160));
        view.MaxLoaders = quint8(maxLoaders);
        view.LoadAllImages = true;
        view.SetLoaderHooks(hooks.Hooks());
        view.SetDatabaseFile(f.catalogue);
        view.show();
    }
    bool WaitLoaded(int ms = 20000) {
        return QTest::qWaitFor([&] { return AllLoaded(view.Model()); }, ms);
    }
};

} // namespace

TEST(StripLoading, FillsFromFilesThenFromTheCatalogueWithinTheLoaderCap) {
    LoadFixture f(24);
    for (const int maxLoaders : {1, 2, 0}) {
        SCOPED_TRACE(maxLoaders);
        QFile::remove(f.catalogue);
        ASSERT_TRUE(TDataBaseService::CreateCatalogue(f.catalogue));
        {
            StripFixture s(f, maxLoaders);
            s.hooks.gatherAt = maxLoaders == 0 ? 4 : maxLoaders;
            s.view.AddFiles(f.files, true, true);
            ASSERT_TRUE(s.WaitLoaded());
            const TStripModel& m = s.view.Model();
            for (int i = 0; i < m.Count(); ++i) {
                EXPECT_TRUE(m.Data(i)->InCatalogue) << i;
                EXPECT_EQ(m.Data(i)->ThumbKey.size(), 32) << i;
            }
            EXPECT_EQ(s.hooks.makes.load(), 24);
            EXPECT_EQ(s.hooks.maxRunning.load(), maxLoaders == 0 ? 4 : maxLoaders);
            EXPECT_EQ(RowCount(f.catalogue), 24);
            EXPECT_FALSE(s.view.GetThumbnail(f.files[3], false, true).isNull());
        }
        // Opened again, every thumbnail comes from the catalogue.
        StripFixture again(f, maxLoaders);
        again.view.AddFiles(f.files, true, true);
        ASSERT_TRUE(again.WaitLoaded());
        EXPECT_EQ(again.hooks.makes.load(), 0);
        EXPECT_EQ(RowCount(f.catalogue), 24);
    }
}

TEST(StripLoading, ResultDuringABatchUpdateIsAppliedAfterIt) {
    LoadFixture f(1);
    StripFixture s(f, 1);
    s.hooks.hold = true;
    s.view.AddFiles(f.files, true, true);
    TStripModel& m = s.view.Model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.hooks.running.load() == 1; }, 5000));
    m.BeginUpdate();
    s.hooks.hold = false;
    // The result arrives while the update is open, and waits for its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.JobsAfterUpdate() == 1; }, 10000));
    EXPECT_EQ(s.view.LoadersInFlight(), 0);
    EXPECT_EQ(m.Data(0)->LoadState, lsDispatched);
    m.EndUpdate();
    EXPECT_EQ(m.Data(0)->LoadState, lsLoaded);
    EXPECT_TRUE(m.Data(0)->InCatalogue);
}

// A file that gives no picture says why in its hint once its loader is done; a file with its thumbnail has
// nothing to say.
TEST(StripLoading, APlaceholderSaysWhyItsFileShowsNoPicture) {
    LoadFixture f(1);
    const QString junk = f.dir.path() + "/junk.jpg";
    ASSERT_TRUE(ovtest::writeFile(junk, "not a picture"));
    StripFixture s(f, 1);
    s.view.AddFiles({f.files[0], junk}, true, true);
    ASSERT_TRUE(s.WaitLoaded());
    const TStripModel& m = s.view.Model();
    const QString unreadable = GetLanguageText("ALS_ERR_FILE_UNREADABLE") + ' ';
    EXPECT_TRUE(s.view.ItemProblemText(m.IndexOfPath(f.files[0])).isEmpty());
    EXPECT_EQ(s.view.ItemProblemText(m.IndexOfPath(junk)), unreadable + GetLanguageText("ALS_ERROR_DAMAGED"));
    // Gone since: the reason is the file's state now.
    ASSERT_TRUE(QFile::remove(junk));
    EXPECT_EQ(s.view.ItemProblemText(m.IndexOfPath(junk)),
              unreadable + GetLanguageText("ALS_ERROR_NOT_FOUND"));
}

TEST(StripLoading, LockedFileBacksOffAndIsRetried) {
    LoadFixture f(3);
    StripFixture s(f, 1);
    s.view.SchedulerTimer()->stop(); // ticks by hand
    {
        std::lock_guard g(s.hooks.lockedMutex);
        s.hooks.locked << f.files[1];
    }
    s.view.AddFiles(f.files, true, true);
    TStripModel& m = s.view.Model();
    // Each tick's loads end and their results are applied before the next tick.
    const auto tickUntilIdle = [&] {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (int i = 0; i < m.Count(); ++i)
                    if (m.Data(i)->LoadState == lsDispatched) return false;
                return s.view.LoadersInFlight() == 0;
            },
            10000));
    };
    // Dispatches item 0; item 1 is locked and gets the back-off.
    for (int tick = 0; tick < 50 && (m.Data(0)->LoadState != lsLoaded || m.Data(2)->LoadState != lsLoaded);
         ++tick) {
        s.view.ScheduleTick();
        tickUntilIdle();
    }
    ASSERT_EQ(m.Data(0)->LoadState, lsLoaded);
    ASSERT_EQ(m.Data(2)->LoadState, lsLoaded);
    EXPECT_EQ(m.Data(1)->BusyCount, 1);
    EXPECT_LT(m.Data(1)->LoadState, 0);
    // After 80 passes it is tried again; six tries in all, then it is left alone.
    for (int pass = 0; pass < 6 * 81 + 5; ++pass)
        s.view.ScheduleTick();
    EXPECT_EQ(m.Data(1)->BusyCount, 6);
    EXPECT_EQ(m.Data(1)->LoadState, lsNotLoaded);
    EXPECT_EQ(s.view.DispatchLoad(0), -1);

    // Released before its next try, it loads.
    m.Data(1)->BusyCount = 2;
    {
        std::lock_guard g(s.hooks.lockedMutex);
        s.hooks.locked.clear();
    }
    EXPECT_EQ(s.view.DispatchLoad(0), 1);
    ASSERT_TRUE(s.WaitLoaded());
    EXPECT_TRUE(m.Data(1)->InCatalogue);
}

TEST(StripLoading, ClosingWhileLoadersRunEndsPromptly) {
    LoadFixture f(8);
    for (int round = 0; round < 50; ++round) {
        CountingHooks hooks;
        auto view = std::make_unique<TStripView>();
        view->SetLoaderHooks(hooks.Hooks());
        if (round % 5 == 0) {
            // Now and then with a fresh catalogue, so the workers hold connections when the strip goes.
            const QString db = QString("%1/close%2.db").arg(f.dir.path()).arg(round);
            ASSERT_TRUE(TDataBaseService::CreateCatalogue(db));
            view->SetDatabaseFile(db);
        }
        view->MaxLoaders = 4;
        view->AddFiles(f.files, true, true);
        if (round % 2) hooks.hold = true;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return hooks.running.load() > 0 || hooks.makes.load() > 0; }, 2000));
        if (round % 3 == 0) QTest::qWait(round % 7); // some results already queued
        QElapsedTimer t;
        t.start();
        hooks.hold = false;
        view.reset();
        EXPECT_LT(t.elapsed(), 5000);
        QCoreApplication::processEvents(); // queued results of the gone strip are dropped
    }
}

TEST(StripLoading, CandidateOrderVisibleThenAheadThenBehind) {
    // 40 items of 160 in a 700 x 320 strip: four columns, two rows (eight items) visible at a time.
    TStripView view;
    view.resize(700, 320);
    view.SetCellSize(QSize(160, 160));
    view.SchedulerTimer()->stop();
    view.show();
    const struct {
        bool loadAll;
        int scrollRows;
        QList<int> firstOrder;
    } cases[] = {
        // The screen (8..15), one screen ahead (to 22), then the screen before, nearest last.
        {false, 2, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 2, 3, 4, 5, 6, 7}},
        {true, 2, {8, 9, 10}},
        {false, 0, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        TStripModel& m = view.Model();
        m.ClearItems();
        const int group = m.AddGroup();
        for (int i = 0; i < 40; ++i) {
            auto d = std::make_unique<TStripItemDataObj>();
            d->FullPath = QString("/nonexistent/strip/f%1.jpg").arg(i, 2, 10, QChar('0'));
            d->Caption = d->FileName = d->FullPath.mid(19);
            m.InsertGroupItem(group, std::move(d), false, false);
        }
        view.LoadAllImages = c.loadAll;
        view.verticalScrollBar()->setValue(c.scrollRows * 160);
        view.UpdateVisibleRange();
        QList<int> order;
        for (int n = 0; n < c.firstOrder.size(); ++n) {
            TStripItemDataObj candidate;
            const int i = view.ChooseNextCandidate(candidate);
            if (i < 0) break;
            order << i;
            view.Model().Data(i)->LoadState = lsLoaded;
        }
        if (!c.loadAll && c.scrollRows) {
            TStripItemDataObj none;
            EXPECT_EQ(view.ChooseNextCandidate(none), -1);
        }
        EXPECT_EQ(order, c.firstOrder) << c.loadAll << " " << c.scrollRows;
    }
}

TEST(StripLoading, FolderItemsGatherFourPreviewsAndOnlyLocalFoldersGetALoader) {
    LoadFixture f(5);
    SqliteDb db;
    ASSERT_TRUE(db.Open(f.catalogue));
    CountingHooks hooks;
    TStripLoadJob job;
    job.Path = f.dir.path() + "/";
    job.IsFolder = true;
    job.Flags.IsFileSystem = 1;
    job.AcceptedFiles = f.files;
    TStripLoadResult r = RunStripLoadJob(job, &db, hooks.Hooks());
    EXPECT_EQ(r.State, lsLoaded);
    EXPECT_EQ(r.Key, "!");
    EXPECT_EQ(r.Level, 2);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(r.PreviewKeys[size_t(q)], MakeThumbKey(f.files[q], GetShellFlags(f.files[q]), NoDateTime))
            << q;
    EXPECT_EQ(hooks.makes.load(), 4);
    // Again: found in the catalogue, nothing made; a locked file is passed over.
    {
        std::lock_guard g(hooks.lockedMutex);
        hooks.locked << f.files[0];
    }
    r = RunStripLoadJob(job, &db, hooks.Hooks());
    EXPECT_EQ(r.Level, 2); // the fifth file's thumbnail had to be made
    EXPECT_EQ(r.PreviewKeys[0], MakeThumbKey(f.files[1], GetShellFlags(f.files[1]), NoDateTime));
    EXPECT_EQ(hooks.makes.load(), 5); // only the fifth file was new

    // In a strip: a network folder ends dispatched without a loader and keeps its folder picture.
    TStripView view;
    view.SchedulerTimer()->stop();
    TStripModel& m = view.Model();
    const int group = m.AddGroup();
    auto d = std::make_unique<TStripItemDataObj>();
    d->FullPath = "/net/share/";
    d->Caption = "share";
    d->IsFolder = true;
    d->ShellFlags.IsFileSystem = 1;
    d->ShellFlags.IsNetwork = 1;
    m.InsertGroupItem(group, std::move(d), false, false);
    EXPECT_EQ(view.DispatchLoad(0), 0);
    EXPECT_EQ(view.LoadersInFlight(), 0);
    EXPECT_EQ(m.Data(0)->LoadState, lsDispatched);
    EXPECT_TRUE(m.Data(0)->PreviewKeys[0].isEmpty());
}

TEST(StripLoading, ThumbnailIsStoredWhereTheKeyIndexIsNotUnique) {
    // Older catalogues that held duplicate keys carry a plain index on the key.
    LoadFixture f(2);
    SqliteDb db;
    ASSERT_TRUE(db.Open(f.catalogue));
    ASSERT_TRUE(db.Exec("DROP INDEX IMAGES_HashCode"));
    ASSERT_TRUE(db.Exec("CREATE INDEX IMAGES_HashCode ON IMAGES(HASHCODE)"));
    CountingHooks hooks;
    TStripLoadJob job;
    job.Path = f.files[0];
    job.Flags = GetShellFlags(job.Path);
    TStripLoadResult r = RunStripLoadJob(job, &db, hooks.Hooks());
    EXPECT_EQ(r.Result, 1);
    EXPECT_GE(LookupImageId(db, r.Key), 0);
    EXPECT_FALSE(TpvDataBaseHelper(&db).OpenThumbnail(r.Key).isEmpty());
    job.Path = f.dir.path() + "/";
    job.IsFolder = true;
    job.AcceptedFiles = f.files;
    r = RunStripLoadJob(job, &db, hooks.Hooks());
    EXPECT_EQ(r.PreviewKeys[1], MakeThumbKey(f.files[1], GetShellFlags(f.files[1]), NoDateTime));
    EXPECT_GE(LookupImageId(db, r.PreviewKeys[1]), 0);

    // A thumbnail that cannot be stored is not reported as in the catalogue.
    ASSERT_TRUE(
        db.Exec("CREATE TRIGGER NoThumbs BEFORE INSERT ON IMAGES BEGIN SELECT RAISE(ABORT, 'no'); END"));
    job = TStripLoadJob();
    job.Path = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), f.dir.path());
    job.Flags = GetShellFlags(job.Path);
    r = RunStripLoadJob(job, &db, hooks.Hooks());
    EXPECT_EQ(r.Result, 0);
    EXPECT_LT(LookupImageId(db, r.Key), 0);
}

TEST(StripLoading, FileChangedOrRenamedOrItemCopiedWhileItsThumbnailLoadsStillGetsItsThumbnail) {
    enum Change { Rewrite, Rename, Copy };
    const struct {
        const char* name;
        Change change;
    } cases[] = {{"rewritten", Rewrite}, {"renamed", Rename}, {"copied into a rebuilt list", Copy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadFixture f(1);
        StripFixture s(f, 1);
        s.view.SchedulerTimer()->stop();
        TStripModel& m = s.view.Model();
        m.Options |= opSpyUpdate;
        s.hooks.hold = true;
        s.view.AddFiles(f.files, true, true);
        s.view.FileWatcher()->RemoveAll(); // the changes are handed over by hand
        ASSERT_EQ(s.view.DispatchLoad(0), 0);
        // The loader has read the old file's key and is making its thumbnail.
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.hooks.running.load() == 1; }, 5000));
        QString path = f.files[0];
        if (c.change == Copy) {
            const TStripItemDataObj copy = *m.Data(0);
            m.ClearItems();
            m.InsertGroupItem(m.AddGroup(), std::make_unique<TStripItemDataObj>(copy), false, false);
        } else if (c.change == Rename) {
            const QString renamed = f.dir.path() + "/renamed.jpg";
            ASSERT_TRUE(QFile::rename(path, renamed));
            m.ApplyFileEvent(path, renamed, false, 5);
            path = renamed;
        } else {
            QImage img(200, 100, QImage::Format_RGB32);
            img.fill(Qt::darkGreen);
            ASSERT_TRUE(img.save(path, "JPEG", 90));
            QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                    QFileDevice::FileModificationTime);
            ASSERT_TRUE(m.RefreshItem(path));
        }
        ASSERT_EQ(m.IndexOfPath(path), 0);
        s.hooks.hold = false;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return s.view.LoadersInFlight() == 0 && m.Data(0)->LoadState == lsLoaded; }, 10000));
        QTest::qWait(50); // time for a stale result, which must not undo it
        QCoreApplication::processEvents();
        EXPECT_EQ(m.Data(0)->LoadState, lsLoaded);
        EXPECT_TRUE(m.Data(0)->InCatalogue);
        EXPECT_EQ(m.Data(0)->ThumbKey, MakeThumbKey(path, GetShellFlags(path), NoDateTime));
        ASSERT_NE(s.view.DataBase(), nullptr);
        const QByteArray stored = s.view.DataBase()->OpenThumbnail(m.Data(0)->ThumbKey);
        EXPECT_FALSE(stored.isEmpty());
        QImage thumb;
        LoadBitmapFromJpegStream(stored, thumb);
        EXPECT_EQ(thumb.size(), c.change == Rewrite ? QSize(200, 100) : QSize(300, 225));
    }
}

// Which maker a file's thumbnail comes from: the desktop's first away from the local disks, as the fall-back
// on them, alone for a file the filter refuses; a video's own frame maker falls back to the desktop itself.
TEST(StripLoading, DesktopThumbnailFirstAwayFromTheLocalDisksAndAsTheFallBackOnThem) {
    QTemporaryDir dir;
    const QString image = dir.filePath("a.jpg"), video = dir.filePath("b.mov"), other = dir.filePath("c.xyz");
    for (const QString& p : {image, video, other})
        ASSERT_TRUE(ovtest::writeFile(p, "x"));
    TStripShellFlags local, card, share;
    local.IsFileSystem = card.IsFileSystem = share.IsFileSystem = 1;
    card.IsRemovable = 1;
    share.IsNetwork = 1;
    const struct {
        const char* what;
        QString path;
        TStripShellFlags flags;
        bool accepted;
        bool makes, shellHas;
        const char* calls; // in order: M the own maker, S the desktop's
        bool made;
    } cases[] = {
        {"local image", image, local, true, true, true, "M", true},
        {"local image the maker cannot read", image, local, true, false, true, "MS", true},
        {"local image nobody can read", image, local, true, false, false, "MS", false},
        {"image on a card", image, card, true, true, true, "S", true},
        {"image on a card the desktop has not seen", image, card, true, true, false, "SM", true},
        {"image on a share", image, share, true, true, true, "S", true},
        {"local video", video, local, true, true, true, "M", true},
        {"local video ffmpeg cannot read", video, local, true, false, true, "M", false},
        {"video on a card", video, card, true, true, false, "SM", true},
        {"a file the filter refuses", other, local, false, true, true, "S", true},
        {"a video the filter refuses", video, local, false, true, true, "M", true},
    };
    for (const auto& c : cases) {
        QString calls;
        TStripLoaderHooks h;
        h.MakeThumb = [&](const QString&, bool) {
            calls += 'M';
            return c.makes ? QByteArray("jpeg") : QByteArray();
        };
        h.ShellThumb = [&](const QString&) {
            calls += 'S';
            return c.shellHas ? QByteArray("jpeg") : QByteArray();
        };
        TStripLoadJob job;
        job.Path = c.path;
        job.Flags = c.flags;
        job.Accepted = c.accepted;
        const TStripLoadResult r = RunStripLoadJob(job, nullptr, h);
        EXPECT_EQ(calls, QString(c.calls)) << c.what;
        EXPECT_EQ(r.Result, c.made ? 1 : 0) << c.what;
    }
}

// The real makers: a clip ffmpeg cannot read and a picture on a card both get the desktop's thumbnail, its
// black bars cut off, stored in the catalogue.
TEST(StripLoading, TheDesktopsCachedThumbnailIsStoredWithoutItsBlackBars) {
    LoadFixture f(1);
    const QString cache = f.dir.path() + "/cache";
    ovtest::ScopedEnv env("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString clip = f.dir.path() + "/clip.mov";
    ASSERT_TRUE(ovtest::writeFile(clip, "no video inside"));
    const auto putThumb = [&](const QString& file) {
        QImage bars(256, 192, QImage::Format_RGB32);
        bars.fill(Qt::black);
        QPainter(&bars).fillRect(0, 24, 256, 144, QColor(40, 90, 200));
        bars.setText("Thumb::MTime", QString::number(QFileInfo(file).lastModified().toSecsSinceEpoch()));
        const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
        const QString name = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
        return QDir().mkpath(cache + "/thumbnails/large") && bars.save(cache + "/thumbnails/large/" + name);
    };
    ASSERT_TRUE(putThumb(clip));
    ASSERT_TRUE(putThumb(f.files[0]));
    SqliteDb db;
    ASSERT_TRUE(db.Open(f.catalogue));
    TStripShellFlags card;
    card.IsFileSystem = card.IsRemovable = 1;
    const struct {
        QString path;
        TStripShellFlags flags;
    } items[] = {{clip, GetShellFlags(clip)}, {f.files[0], card}};
    for (const auto& it : items) {
        TStripLoadJob job;
        job.Path = it.path;
        job.Flags = it.flags;
        const TStripLoadResult r = RunStripLoadJob(job, &db, DefaultStripLoaderHooks());
        ASSERT_EQ(r.Result, 1) << qPrintable(it.path);
        QImage thumb;
        LoadBitmapFromJpegStream(TpvDataBaseHelper(&db).OpenThumbnail(r.Key), thumb);
        // The video's frame maker takes the desktop's picture as it is; the strip's own look-up cuts the
        // bars.
        EXPECT_EQ(thumb.size(), it.path == clip ? QSize(256, 192) : QSize(256, 144)) << qPrintable(it.path);
        EXPECT_GT(qBlue(thumb.pixel(128, 96)), 150) << qPrintable(it.path);
    }
}
