/*
 * Checks that a time line and the strip model beneath it stay in step while files are added,
 * dated, sorted and grouped. Files go in through the adapter, directly or by way of the time sync
 * model, and the results are read back from both sides, because the two work on the same items.
 * Dates are set per path after the files are added, and a resort then puts them in order. Grouping
 * by day happens in a handler that the first test connects to the model's resort signal, so the
 * other tests run without it.
 */
#include "main/timeline/TimelineAdapter.h"
#include "browser/strip/StripModel.h"
#include "common/DayCounts.h"
#include "common/FileRoutines.h"
#include "main/timeline/TimeSync.h"

#include <QDateTime>
#include <QObject>
#include <gtest/gtest.h>
#include <set>

namespace {
double At(int d, int h) {
    return QDateTimeToDays(QDateTime(QDate(2026, 7, d), QTime(h, 0, 0)));
}
} // namespace

TEST(TimelineAdapter, ResortRegroupsByDayKeepingEveryItem) {
    TStripModel model;
    model.SetSortTarget(tstFileDate);
    model.SetSortMode(istAZ);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // Resort alone only orders the items. This connection makes the day groups follow each sort,
    // so it has to exist before Resort is called below.
    QObject::connect(&model, &TStripModel::ResortAfter, [&] { RegroupTimelineByDay(model, en, "Unknown"); });
    TStripTimeline timeline(model);
    const QStringList paths{"/cam/a.jpg", "/cam/b.jpg", "/cam/c.jpg", "/cam/d.jpg"};
    timeline.AddFiles(paths);
    ASSERT_EQ(timeline.FilePaths(), paths);
    // Out of order over two days, and one without a date.
    timeline.SetItemDateTime("/cam/a.jpg", At(2, 9));
    timeline.SetItemDateTime("/cam/b.jpg", At(1, 15));
    // An undated file sorts ahead of the dated ones, so c is expected first, in a group of its
    // own.
    timeline.SetItemDateTime("/cam/c.jpg", NoDateTime);
    timeline.SetItemDateTime("/cam/d.jpg", At(2, 8));
    const int b = model.IndexOfPath("/cam/b.jpg");
    model.Data(b)->RenderBitmap = QImage(8, 8, QImage::Format_RGB32);
    model.SetSelected(b, true);
    // The addresses of the data objects are kept to show later that regrouping moves items around
    // without recreating what they own.
    std::set<const TStripItemDataObj*> before;
    for (int i = 0; i < model.Count(); ++i)
        before.insert(model.Data(i));

    timeline.Resort();
    EXPECT_EQ(timeline.FilePaths(), QStringList({"/cam/c.jpg", "/cam/b.jpg", "/cam/d.jpg", "/cam/a.jpg"}));
    // A fatal check, because the lines below index groups 0 to 2.
    ASSERT_EQ(model.GroupCount(), 3);
    EXPECT_EQ(model.Group(0).Caption, "Unknown");
    EXPECT_EQ(model.Group(1).Caption, en.toString(QDate(2026, 7, 1), QLocale::LongFormat));
    EXPECT_EQ(model.Group(2).Caption, en.toString(QDate(2026, 7, 2), QLocale::LongFormat));
    // Group numbers by position: c is undated (0), b is on 1 July (1), d and a are both on 2 July
    // (2, 2).
    std::vector<int> groups;
    std::set<const TStripItemDataObj*> after;
    for (int i = 0; i < model.Count(); ++i) {
        groups.push_back(model.Item(i).Group);
        after.insert(model.Data(i));
        EXPECT_FALSE(model.Item(i).HasCheckBox);
    }
    EXPECT_EQ(groups, (std::vector<int>{0, 1, 2, 2}));
    EXPECT_TRUE(model.GroupMarginsVisible);
    // The same data objects: thumbnails are not made again.
    EXPECT_EQ(before, after);
    // Looked up again by path, since an index taken before a sort need not hold after it.
    const int nb = model.IndexOfPath("/cam/b.jpg");
    EXPECT_FALSE(model.Data(nb)->RenderBitmap.isNull());
    EXPECT_TRUE(model.Item(nb).Selected);
    // Captions as shown survive the regrouping too.
    model.Item(nb).Caption = "b (own caption)";
    // Called directly this time, with the order unchanged. It returns the path of b, which is the
    // one item selected.
    EXPECT_EQ(RegroupTimelineByDay(model, en, "Unknown"), "/cam/b.jpg");
    EXPECT_EQ(model.Item(model.IndexOfPath("/cam/b.jpg")).Caption, "b (own caption)");

    double dt = 0;
    // A path that is not on the time line is refused with false, for reading as well as for
    // setting.
    EXPECT_FALSE(timeline.ItemDateTime("/cam/none.jpg", dt));
    EXPECT_FALSE(timeline.SetItemDateTime("/cam/none.jpg", 1));
    timeline.Clear();
    EXPECT_TRUE(timeline.FilePaths().isEmpty());
}

// Adding stopped after some files: those stay on the time line and in the list, a folder entry of the call
// that got no file goes again, and a lone folder is no reference.
TEST(TimelineAdapter, StoppedAddKeepsTheFilesThatCameAndNoEmptyFolder) {
    const QStringList files{"/a/1.jpg", "/a/2.jpg", "/a/3.jpg", "/b/4.jpg", "/b/5.jpg"};
    const struct {
        int stopAfter; // 0: never
        int folders;
        bool reference;
    } cases[] = {{1, 1, false}, {3, 1, false}, {4, 2, true}, {0, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        TStripModel model;
        TStripTimeline timeline(model);
        TTimeSyncModel m;
        m.AskAlignQuestion = [](bool&) { return 7; };
        int done = 0, told = 0;
        m.OnNewFiles = [&](int count) { told = count; };
        // True on the call whose number equals stopAfter: with 3, the third call stops the adding.
        // The count is 1 at the first call, so a stopAfter of 0 never matches.
        m.StopAdding = [&] { return ++done == c.stopAfter; };
        const auto r = m.AddFilesToTimeline(files, timeline);
        const int kept = c.stopAfter > 0 ? c.stopAfter : int(files.size());
        // The callback gets the number of files offered, 5 in each case, even when fewer are kept.
        EXPECT_EQ(told, files.size());
        EXPECT_EQ(r.NewFiles, files.mid(0, kept));
        EXPECT_EQ(timeline.FilePaths().size(), kept);
        EXPECT_EQ(int(m.FilesSelected.size()), kept);
        EXPECT_EQ(r.NewFolders, c.folders);
        // Stopping after 3 leaves only files of /a/, so one folder remains; the fourth file is the
        // first of /b/ and brings the second. The check is fatal because entry 0 is read next.
        ASSERT_EQ(int(m.FoldersSelected.size()), c.folders);
        EXPECT_EQ(m.FoldersSelected[0].IsBase != 0, c.reference);
        EXPECT_EQ(int(m.BuildSourceTree().size()), c.folders);
        EXPECT_EQ(m.FolderIndexOf("/b/"), c.folders - 1 > 0 ? 1 : -1);
    }
}

// Day counts before day zero do not order as plain numbers (06:00 of 1899-12-29 is -1.25, 18:00 -1.75): the
// time line orders them, and the source tree its files, as the clock does.
TEST(TimelineAdapter, TimesBeforeDayZeroStandInTheOrderOfTheClock) {
    TStripModel model;
    model.SetSortTarget(tstFileDate);
    model.SetSortMode(istAZ);
    TStripTimeline timeline(model);
    const QStringList paths{"/cam/a.jpg", "/cam/b.jpg", "/cam/c.jpg", "/cam/d.jpg"};
    timeline.AddFiles(paths);
    // As counts these are about 0.02, -1.75, a large negative number and -1.25. Sorting them as
    // plain numbers would put b before d, although 18:00 comes after 06:00.
    const double times[] = {
        DateTimeToDays(QDate(1899, 12, 30), QTime(0, 30)), DateTimeToDays(QDate(1899, 12, 29), QTime(18, 0)),
        DateTimeToDays(QDate(1850, 6, 1), QTime(12, 0)), DateTimeToDays(QDate(1899, 12, 29), QTime(6, 0))};
    TTimeSyncModel m;
    // The tree hangs files under their folder, so the folder entry carries the same path as the
    // files added below.
    m.FoldersSelected.push_back({"f", "/cam/", "", 0, 0});
    for (int i = 0; i < 4; ++i) {
        timeline.SetItemDateTime(paths[i], times[i]);
        m.FilesSelected.push_back({QString::number(i), paths[i], "/cam/", times[i]});
    }
    timeline.Resort();
    const QStringList inOrder{"/cam/c.jpg", "/cam/d.jpg", "/cam/b.jpg", "/cam/a.jpg"};
    EXPECT_EQ(timeline.FilePaths(), inOrder);
    const std::vector<TSourceTreeNode> tree = m.BuildSourceTree();
    ASSERT_EQ(tree.size(), 1u);
    QStringList names;
    for (const TSourceTreeNode& n : tree[0].Children)
        names << "/cam/" + n.Caption;
    EXPECT_EQ(names, inOrder);
}
