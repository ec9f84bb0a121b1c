/*
 * Checks that a strip showing a folder follows what happens to that folder on disk. The tests
 * change real files in temporary folders, and because notices reach the list through the event
 * loop, they mostly spin that loop with a time limit until the model shows the expected state.
 * WatchedStrip is the usual starting point: it browses a folder, waits until the watch is in
 * place, and records the model's signals so that a test can compare counts taken before and after
 * a step.
 */
#include "browser/strip/StripView.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

bool SaveJpeg(const QString& path, int shade) {
    QImage img(64, 48, QImage::Format_RGB32);
    // fromHsv accepts hues from 0 to 359, hence the remainder: 370 gives hue 10.
    img.fill(QColor::fromHsv(shade % 360, 200, 180));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&img).drawText(4, 20, QString::number(shade));
    return img.save(path, "JPEG", 80);
}

// A browser strip showing a temporary folder that holds a.jpg and b.jpg.
struct WatchedStrip {
    // Declared first and so destroyed last: the view is gone before the folder is deleted from
    // disk.
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<TStripView> view;
    std::vector<TItemChangeInfo> changes;
    int listChanges = 0;

    WatchedStrip() {
        root = dir.path() + "/";
        EXPECT_TRUE(SaveJpeg(root + "a.jpg", 10));
        EXPECT_TRUE(SaveJpeg(root + "b.jpg", 20));
        view = std::make_unique<TStripView>();
        ApplyStripConfiguration(*view, srBrowser);
        view->SchedulerTimer()->stop(); // no thumbnail loading needed here
        // Connected before the first Show, so records from the initial listing may be included.
        // The lambdas hold this, so the struct must stay at its address.
        QObject::connect(&view->Model(), &TStripModel::ItemChange,
                         [this](const TItemChangeInfo& info) { changes.push_back(info); });
        QObject::connect(&view->Model(), &TStripModel::ListChanged, [this] { ++listChanges; });
        Show(root);
    }
    void Show(const QString& folder) {
        view->BrowseFolder(folder);
        // A file changed before the watch exists could go unnoticed, so no test goes on until it
        // does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->FileWatcher()->IsWatching(folder); }, 10000));
    }
    TStripModel& M() { return view->Model(); }
    bool Listed(const QString& name) const { return view->Model().IndexOfPath(root + name) >= 0; }
    // Matches the old or the new path, so a rename counts for both names, but one record adds at
    // most one.
    int ChangesOf(int action, const QString& name) const {
        int n = 0;
        for (const auto& c : changes)
            if (c.Action == action && (c.Path == root + name || c.NewPath == root + name)) ++n;
        return n;
    }
};

} // namespace

TEST(StripWatch, FilesAddedRemovedRenamedAndRewrittenReachTheList) {
    WatchedStrip s;
    ASSERT_EQ(s.M().Count(), 2);

    // A new file comes at its sorted place.
    ASSERT_TRUE(SaveJpeg(s.root + "ab.jpg", 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Listed("ab.jpg"); }, 15000));
    // The order is now a.jpg, ab.jpg, b.jpg.
    EXPECT_EQ(s.M().IndexOfPath(s.root + "ab.jpg"), 1);
    EXPECT_EQ(s.ChangesOf(1, "ab.jpg"), 1);

    ASSERT_TRUE(QFile::remove(s.root + "a.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.Listed("a.jpg"); }, 15000));

    ASSERT_TRUE(QFile::rename(s.root + "b.jpg", s.root + "c.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Listed("c.jpg"); }, 15000));
    EXPECT_FALSE(s.Listed("b.jpg"));
    const int c = s.M().IndexOfPath(s.root + "c.jpg");
    // The caption is held both in the data object and in the item, and a rename has to reach both.
    EXPECT_EQ(s.M().Data(c)->Caption, QStringLiteral("c.jpg"));
    EXPECT_EQ(s.M().Item(c).Caption, QStringLiteral("c.jpg"));
    EXPECT_EQ(s.M().Count(), 2);

    // Rewritten in place, and saved through a temporary file renamed over it: each time the item's
    // thumbnail key is renewed and its cached picture dropped.
    for (int round = 0; round < 2; ++round) {
        TStripItemDataObj* d = s.M().Data(s.M().IndexOfPath(s.root + "c.jpg"));
        // Puts the item in the state of a finished thumbnail by hand, since the loading timer is
        // stopped.
        const QString oldKey = MakeThumbKey(d->FullPath, d->ShellFlags, d->DateTime);
        d->ThumbKey = oldKey;
        d->LoadState = lsLoaded;
        s.view->ThumbsCache().CacheAdd(oldKey, QImage(8, 8, QImage::Format_RGB32));
        // Counted afresh each round; otherwise the record from round 0 would end the wait in round
        // 1 at once.
        const int before = s.ChangesOf(3, "c.jpg");
        if (round == 0) {
            ASSERT_TRUE(SaveJpeg(s.root + "c.jpg", 200));
        } else {
            ASSERT_TRUE(SaveJpeg(s.root + "c.tmp", 300));
            // QFile::rename does not replace an existing file, so the target has to go first.
            ASSERT_TRUE(QFile::remove(s.root + "c.jpg"));
            ASSERT_TRUE(QFile::rename(s.root + "c.tmp", s.root + "c.jpg"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.ChangesOf(3, "c.jpg") > before; }, 15000)) << round;
        // Looked up again because the item may have been replaced since the file was touched.
        d = s.M().Data(s.M().IndexOfPath(s.root + "c.jpg"));
        // The two key checks together show that the key was neither left old nor just cleared: it
        // fits the data the item holds now.
        EXPECT_NE(d->ThumbKey, oldKey);
        EXPECT_EQ(d->ThumbKey, MakeThumbKey(d->FullPath, d->ShellFlags, d->DateTime));
        EXPECT_EQ(d->LoadState, int(lsNotLoaded));
        EXPECT_EQ(s.view->ThumbsCache().CacheFind(oldKey), nullptr);
        EXPECT_EQ(s.M().Count(), 2);
    }
    // Only the shown kinds of files make items.
    ASSERT_TRUE(ovtest::writeFile(s.root + "notes.txt", "x"));
    // Written after notes.txt, so its arrival marks the point where the text file would have shown
    // up too.
    ASSERT_TRUE(SaveJpeg(s.root + "d.jpg", 40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Listed("d.jpg"); }, 15000));
    EXPECT_FALSE(s.Listed("notes.txt"));
}

TEST(StripWatch, BurstOfFilesArrivesInFewBatches) {
    WatchedStrip s;
    QFile source(s.root + "a.jpg");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // Counts the list changes from here, so the initial listing does not use up the limit of 40
    // for 200 files.
    const int before = s.listChanges;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(ovtest::writeFile(s.root + QString("burst_%1.jpg").arg(i, 3, 10, QChar('0')), bytes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.M().Count() == 202; }, 30000)) << s.M().Count();
    EXPECT_LE(s.listChanges - before, 40) << s.listChanges - before;
    // Zero-padded numbers sort in numeric order behind a.jpg and b.jpg, so file 0 is at 2 and file
    // 199 at 201.
    EXPECT_EQ(s.M().IndexOfPath(s.root + "burst_000.jpg"), 2);
    EXPECT_EQ(s.M().IndexOfPath(s.root + "burst_199.jpg"), 201);
}

TEST(StripWatch, RemovedFolderAndAnotherFolderShown) {
    WatchedStrip s;
    ASSERT_TRUE(QDir(s.root).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.M().Count() == 0; }, 15000));
    // Made again: the old watch is over, nothing breaks.
    ASSERT_TRUE(QDir().mkpath(s.root));
    ASSERT_TRUE(SaveJpeg(s.root + "a.jpg", 1));

    QTemporaryDir other;
    const QString second = other.path() + "/";
    ASSERT_TRUE(SaveJpeg(second + "x.jpg", 5));
    s.Show(second);
    EXPECT_FALSE(s.view->FileWatcher()->IsWatching(s.root));
    // Showing another folder replaces the watch instead of adding a second one.
    EXPECT_EQ(s.view->FileWatcher()->WatchCount(), 1);
    // Changed before y.jpg, so once y.jpg is listed a notice from the old folder would have had
    // its chance.
    ASSERT_TRUE(SaveJpeg(s.root + "old_folder.jpg", 2));
    ASSERT_TRUE(SaveJpeg(second + "y.jpg", 6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.M().IndexOfPath(second + "y.jpg") >= 0; }, 15000));
    EXPECT_FALSE(s.Listed("old_folder.jpg"));
    EXPECT_EQ(s.M().Count(), 2);
}

TEST(StripWatch, DestroyedWhileEventsWait) {
    for (int round = 0; round < 2; ++round) {
        auto s = std::make_unique<WatchedStrip>();
        const QString root = s->root;
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(SaveJpeg(root + QString("n%1.jpg").arg(i), i));
        // Round 0: notifications still in the system queue; round 1: merged and waiting in the watcher.
        if (round == 1) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return s->view->FileWatcher()->PendingEvents() > 0; }, 15000));
        }
        // Only the view goes; the struct still owns the folder, so the files below can still be
        // written. In round 0 no event loop has run since the files were saved.
        s->view.reset();
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(SaveJpeg(root + QString("m%1.jpg").arg(i), i));
        // Waits 200 ms beyond the settle time, so that a timer left behind would fire here.
        // Getting through without a crash is the whole check.
        QTest::qWait(TSVFileWatcher::SettleMs + 200); // let anything left run into the void
    }
    SUCCEED();
}

TEST(StripWatch, ListWithoutSpyOptionsIsNotWatched) {
    QTemporaryDir dir;
    ASSERT_TRUE(SaveJpeg(dir.path() + "/a.jpg", 1));
    TStripView view;
    ApplyStripConfiguration(view, srTimeline);
    view.AddFiles({dir.path() + "/a.jpg"}, true, true);
    EXPECT_EQ(view.FileWatcher()->WatchCount(), 0);
    view.SetStripOptions(view.StripOptions() | opSpyDelete);
    // The same file is added again after the option is set, and the watch is checked only then.
    // The final count of 0 also shows that no duplicate item was left.
    view.AddFiles({dir.path() + "/a.jpg"}, true, true);
    EXPECT_TRUE(view.FileWatcher()->IsWatching(dir.path() + "/"));
    ASSERT_TRUE(QFile::remove(dir.path() + "/a.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.Model().Count() == 0; }, 15000));
}

TEST(StripWatch, ResyncAfterLostChangesListsTheFolderAgain) {
    WatchedStrip s;
    ASSERT_TRUE(QFile::remove(s.root + "a.jpg"));
    ASSERT_TRUE(SaveJpeg(s.root + "c.jpg", 3));
    ASSERT_TRUE(ovtest::writeFile(s.root + "c.txt", "x"));
    // No event loop has run since the files changed, so the list still holds a.jpg and b.jpg.
    // ResyncFolder works within the call, which is why the checks follow without a wait, and it
    // reports the removal and the addition as one list change.
    const int listChanges = s.listChanges;
    s.M().ResyncFolder(s.root); // what a lost-changes notice leads to
    EXPECT_EQ(s.listChanges, listChanges + 1);
    EXPECT_FALSE(s.Listed("a.jpg"));
    EXPECT_TRUE(s.Listed("b.jpg"));
    EXPECT_TRUE(s.Listed("c.jpg"));
    EXPECT_EQ(s.M().Count(), 2);
    // The notices that do come later change nothing more.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.view->FileWatcher()->PendingEvents() == 0 && s.ChangesOf(3, "c.jpg") > 0; }, 15000));
    EXPECT_EQ(s.M().Count(), 2);
}

TEST(StripWatch, ListedFileRenamedOverOneThatJustChangedLeavesOneItem) {
    WatchedStrip s;
    // a.jpg's change still waits in the watcher when b.jpg is renamed over it.
    ASSERT_TRUE(SaveJpeg(s.root + "a.jpg", 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view->FileWatcher()->PendingEvents() > 0; }, 15000));
    // std::rename replaces an existing target on POSIX systems, which QFile::rename would refuse.
    // Two items must become one, under the surviving name.
    ASSERT_EQ(std::rename(qPrintable(s.root + "b.jpg"), qPrintable(s.root + "a.jpg")), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.view->FileWatcher()->PendingEvents() == 0 && s.ChangesOf(3, "a.jpg") > 0; }, 15000));
    EXPECT_TRUE(s.Listed("a.jpg"));
    EXPECT_FALSE(s.Listed("b.jpg"));
    EXPECT_EQ(s.M().Count(), 1);
}
