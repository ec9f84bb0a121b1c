/*
 * Runs a folder watcher against real files in temporary folders and checks its notices, its change
 * signals and its end when the folder vanishes. A recorder is attached before a watch is enabled,
 * so nothing the watch reports is lost. The tests then touch files and run Qt's event loop until
 * the awaited notice is there, because notices are delivered through that loop. In the action
 * codes 1 is added, 2 removed, 3 modified and 5 renamed.
 */
#include "platform/dirwatch/DirWatch.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One call of OnNotify. For a rename Name is the old full path and NewName the new one; the other
// notices looked for here have an empty NewName.
struct Notice {
    int Action;
    QString Name;
    QString NewName;
};

struct Recorder {
    std::vector<Notice> notices;
    int changes = 0;
    // The callbacks keep this recorder's address, so copying or moving it afterwards would leave
    // them writing to the old object.
    void Attach(TDirWatch& w) {
        w.OnNotify = [this](TDirWatch*, int action, const QString& name, const QString& newName) {
            notices.push_back({action, name, newName});
        };
        w.OnChange = [this](TDirWatch*) { ++changes; };
    }
    // Finds an exact match anywhere in the list, so order and repeats do not matter. With newName
    // left out, a rename does not match by its old name alone.
    bool Has(int action, const QString& name, const QString& newName = QString()) const {
        for (const Notice& n : notices)
            if (n.Action == action && n.Name == name && n.NewName == newName) return true;
        return false;
    }
};

} // namespace

TEST(DirWatch, OptionsMapToNotifyFilterBits) {
    TDirWatch w;

    EXPECT_FALSE(w.Options() & DirWatchOption(dw_file_access_date));
    // 0x15F is 0x100 + 0x40 + 0x1F: it contains the security bit and the 0x19 of the three options
    // checked below.
    EXPECT_EQ(NotifyFilterOfOptions(w.Options()), 0x15Fu);
    EXPECT_EQ(NotifyFilterOfOptions(DirWatchOption(dw_file_security)), 0x100u);
    EXPECT_EQ(NotifyFilterOfOptions(DirWatchOption(dw_file_name) | DirWatchOption(dw_file_size) |
                                    DirWatchOption(dw_file_write_date)),
              0x19u);
    EXPECT_TRUE(w.WatchSubTree());
    EXPECT_EQ(w.Directory(), QStringLiteral("./"));
}

TEST(DirWatch, ReportsAddRemoveModifyAndRenamePairs) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    // Made before the watch starts, so the later rename is of a file the watch never saw being
    // added.
    ASSERT_TRUE(ovtest::writeFile(root + "old.jpg", "x"));
    TDirWatch w;
    Recorder r;
    r.Attach(w);
    w.SetDirectory(root);
    w.SetEnabled(true);
    ASSERT_TRUE(w.Enabled());

    ASSERT_TRUE(ovtest::writeFile(root + "new.jpg", "abc"));
    ASSERT_TRUE(QFile::rename(root + "old.jpg", root + "renamed.jpg"));
    ASSERT_TRUE(QFile::remove(root + "new.jpg"));
    // The removal is the last of the three operations; once its notice is in, the earlier ones are
    // checked without a further wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Has(2, root + "new.jpg"); }, 10000));
    EXPECT_TRUE(r.Has(1, root + "new.jpg"));
    EXPECT_TRUE(r.Has(3, root + "new.jpg"));
    // A rename is one notice with both full paths; the old name alone is never reported.
    EXPECT_TRUE(r.Has(5, root + "old.jpg", root + "renamed.jpg"));
    for (const Notice& n : r.notices)
        EXPECT_NE(n.Action, 4);
}

TEST(DirWatch, SubTreeReportsRelativePathsAndNewFolders) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    ASSERT_TRUE(QDir().mkpath(root + "a/b"));
    TDirWatch w;
    Recorder r;
    r.Attach(w);
    w.SetDirectory(root);
    w.SetEnabled(true);
    ASSERT_TRUE(ovtest::writeFile(root + "a/b/deep.jpg", "1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Has(1, root + "a/b/deep.jpg"); }, 10000));
    // A folder made while watching is watched too.
    ASSERT_TRUE(QDir().mkpath(root + "c"));
    // The file goes into the new folder only after the folder's own notice, so the watcher has had
    // its chance to take the folder in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Has(1, root + "c"); }, 10000));
    ASSERT_TRUE(ovtest::writeFile(root + "c/later.jpg", "1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Has(1, root + "c/later.jpg"); }, 10000));

    TDirWatch flat;
    Recorder f;
    f.Attach(flat);
    flat.SetWatchSubTree(false);
    flat.SetDirectory(root);
    flat.SetEnabled(true);
    ASSERT_TRUE(ovtest::writeFile(root + "a/b/deep2.jpg", "1"));
    ASSERT_TRUE(ovtest::writeFile(root + "top.jpg", "1"));
    // This file was written after the deep one, so its notice shows that the flat watch has been
    // delivering events since then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Has(1, root + "top.jpg"); }, 10000));
    // The watch with subfolders does report the deep file, so its absence from the flat one is due
    // to the setting and not to a lost event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return r.Has(1, root + "a/b/deep2.jpg"); }, 10000));
    EXPECT_FALSE(f.Has(1, root + "a/b/deep2.jpg"));
}

TEST(DirWatch, SettingsAndMissingOrRemovedFolders) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/w/";
    TDirWatch w;
    Recorder r;
    r.Attach(w);
    // A folder that is not there: no watch, but the change is still told.
    w.SetDirectory(root);
    EXPECT_EQ(r.changes, 1);
    w.SetEnabled(true);
    // Enabling fails quietly when the folder does not exist: the watch stays off, yet the attempt
    // counts as a change, the second after SetDirectory's.
    EXPECT_FALSE(w.Enabled());
    EXPECT_EQ(r.changes, 2);

    ASSERT_TRUE(QDir().mkpath(root));
    w.SetEnabled(false); // no change: nothing happens
    EXPECT_EQ(r.changes, 2);
    w.SetEnabled(true);
    EXPECT_TRUE(w.Enabled());
    EXPECT_EQ(r.changes, 3);
    // Surrounding spaces are trimmed, which leaves the same folder as before, so no change is told
    // and the count stays at 3.
    w.SetDirectory("  " + root + " ");
    EXPECT_EQ(r.changes, 3);
    // A restart tells the stop, the start and the setting.
    w.SetWatchSubTree(false);
    // Three changes on top of the 3 so far, and the watch is running again afterwards.
    EXPECT_EQ(r.changes, 6);
    EXPECT_TRUE(w.Enabled());

    // The watched folder goes away: the watch ends by itself.
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Enabled(); }, 10000));
    // The same path comes back, but the ended watch must not pick it up again.
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(ovtest::writeFile(root + "x.jpg", "1"));
    QTest::qWait(100); // time for an event that must not come
    EXPECT_FALSE(r.Has(1, root + "x.jpg"));
}

TEST(DirWatch, TwoWatchesOfOneFolderAndDeletionWhileEventsWait) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    // On the heap, so that it can be deleted in the middle of the test while the second watch
    // lives on.
    auto* first = new TDirWatch;
    TDirWatch second;
    Recorder r1, r2;
    r1.Attach(*first);
    r2.Attach(second);
    first->SetDirectory(root);
    second.SetDirectory(root);
    first->SetEnabled(true);
    second.SetEnabled(true);
    ASSERT_TRUE(ovtest::writeFile(root + "one.jpg", "1"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return r1.Has(1, root + "one.jpg") && r2.Has(1, root + "one.jpg"); }, 10000));
    // Events already queued for the first watch are dropped with it; the other keeps watching.
    ASSERT_TRUE(ovtest::writeFile(root + "two.jpg", "1"));
    // No event loop runs between the write and this delete, so the first watch goes while the
    // notice for two.jpg is still undelivered.
    delete first;
    ASSERT_TRUE(QTest::qWaitFor([&] { return r2.Has(1, root + "two.jpg"); }, 10000));
    // Written after the deletion, this file proves that the second watch still receives new events
    // and not just those queued earlier.
    ASSERT_TRUE(ovtest::writeFile(root + "three.jpg", "1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return r2.Has(1, root + "three.jpg"); }, 10000));
}
