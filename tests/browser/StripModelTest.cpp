/*
 * Drives TStripModel without a view and checks the list it builds: order, filtering, folder
 * listing, captions, checks, groups and look-up by path. Each test makes its own model, changes it
 * and reads it back through Captions or Paths, so an expected list fixes both content and order.
 * Tests that need real files take a temporary Tree or copied photos; the others use bare paths and
 * write dates by hand. Signal spies and connected lambdas count loads and change reports. Settings
 * such as the sort target or folder visibility are mostly set before filling, because some of them
 * reload or reorder a list that is already there.
 */
#include "browser/strip/StripModel.h"
#include "common/FileRoutines.h"
#include "platform/shell/ShellPaths.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in QString's own
// namespace. Moved into the anonymous namespace below, it would no longer be found and failures
// would print in a less readable form.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

QStringList Captions(const TStripModel& m) {
    QStringList out;
    for (int i = 0; i < m.Count(); ++i)
        out << m.Item(i).Caption;
    return out;
}

// Tells apart items whose captions are equal, such as /x/img2.jpg and /y/img2.jpg, which Captions
// cannot do.
QStringList Paths(const TStripModel& m) {
    QStringList out;
    for (int i = 0; i < m.Count(); ++i)
        out << m.Data(i)->FullPath;
    return out;
}

// A folder tree: sub/, .hid/, sub/deep/, files of several kinds, a hidden file.
struct Tree {
    // Removes the folder from disk when the Tree goes out of scope, so the Tree must live as long
    // as the model still lists it.
    QTemporaryDir dir;
    // Ends with a slash: the tests append relative names directly and compare it with the model's
    // folder paths, which end the same way.
    QString root;
    Tree() {
        root = dir.path() + "/photos/";
        for (const char* f : {"img10.jpg", "img2.jpg", "b.CR2", "c.thm", "notes.txt", ".hidden.jpg",
                              "sub/x.jpg", "sub/deep/y.png", ".hid/z.jpg"})
            ovtest::writeFile(root + f, "x");
    }
};

} // namespace

// Digit runs compare as numbers and letter case is ignored, giving Img1, IMG1b, img2, img10; a
// plain text sort would put img10 before img2. The two img2.jpg files are ordered by full path,
// and istZA reverses that tie as well, so /y/ then comes before /x/.
TEST(StripModel, NameSortUsesNaturalOrderWithFullPathTieBreak) {
    TStripModel m;
    const QStringList files = {"/x/img10.jpg", "/y/img2.jpg", "/x/img2.jpg", "/x/Img1.jpg", "/x/IMG1b.jpg"};
    m.AddFiles(files, true, true);
    EXPECT_EQ(Paths(m),
              QStringList({"/x/Img1.jpg", "/x/IMG1b.jpg", "/x/img2.jpg", "/y/img2.jpg", "/x/img10.jpg"}));
    m.SetSortMode(istZA);
    EXPECT_EQ(Paths(m),
              QStringList({"/x/img10.jpg", "/y/img2.jpg", "/x/img2.jpg", "/x/IMG1b.jpg", "/x/Img1.jpg"}));
    m.SetSortMode(istNone);
    // With sorting off the new file stays at the end, although a.jpg would come first under istAZ.
    m.AddFiles({"/z/a.jpg"}, true, false);
    EXPECT_EQ(m.Data(m.Count() - 1)->FullPath, "/z/a.jpg");
}

// Two ways of filling must give one order: a batch sorted once at its end, and single sorted
// inserts. Both sort targets and both directions are tried, since an insert that searched with
// another comparison than the sort would differ in just some of them.
TEST(StripModel, DateSortBreaksTiesByCaptionAndInsertedItemsLandInTheSortedPlace) {
    // Dates given directly: 3 distinct, two equal.
    const struct {
        const char* path;
        double date;
    } entries[] = {{"/a/k.jpg", 40000.2}, {"/a/b.jpg", 40000.1},   {"/a/z.jpg", 40000.1},
                   {"/b/a.jpg", 40000.3}, {"/a/a10.jpg", 40000.2}, {"/a/a9.jpg", 40000.2},
                   {"/c/a9.jpg", 40000.2}};
    for (TTargetSortType target : {tstFileName, tstFileDate}) {
        for (TItemSortType mode : {istAZ, istZA}) {
            TStripModel sorted;
            sorted.SetSortTarget(target);
            sorted.SetSortMode(mode);
            std::vector<TSortRec> recs;
            for (const auto& e : entries) {
                TSortRec r = TSortRec::ForPath(e.path);
                // The date is written over whatever the path gave, so these entries need no files
                // on disk.
                r.Date = e.date;
                recs.push_back(r);
            }
            // The batch is appended unsorted and sorted once, inside one update.
            sorted.BeginUpdate();
            for (const TSortRec& r : recs)
                sorted.AddItemFromSortRec(r);
            sorted.SortItems();
            sorted.EndUpdate();

            // The same entries inserted one by one in shuffled orders.
            std::mt19937 rng(7);
            for (int round = 0; round < 5; ++round) {
                // Each round shuffles the order left by the round before. The fixed seed keeps a
                // failure repeatable.
                std::shuffle(recs.begin(), recs.end(), rng);
                TStripModel inserted;
                inserted.SetSortTarget(target);
                inserted.SetSortMode(mode);
                for (const TSortRec& r : recs)
                    inserted.AddItemSorted(r);
                // The lists can only be equal if no two entries compare as equal. The two a9.jpg
                // files share date and caption, so the full path has to decide between them;
                // otherwise the shuffled order would show through.
                EXPECT_EQ(Paths(inserted), Paths(sorted)) << "target " << target << " mode " << mode;
            }
            if (target == tstFileDate && mode == istAZ) {
                // Traced by date: 40000.1 gives b and z; 40000.2 gives the two a9 files, /a/
                // before /c/, then a10 and k; 40000.3 gives /b/a.jpg last, although its caption
                // would sort first.
                EXPECT_EQ(Paths(sorted), QStringList({"/a/b.jpg", "/a/z.jpg", "/a/a9.jpg", "/c/a9.jpg",
                                                      "/a/a10.jpg", "/a/k.jpg", "/b/a.jpg"}));
            }
        }
    }
}

TEST(StripModel, FileFilterTable) {
    TStripModel m;
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case builtIn[] = {{"a.GIF", true}, {"b.cr2", true},  {"c.thm", false}, {"d.db", false},
                            {"e.enc", true}, {"f.txt", false}, {"noext", false}, {"/x.jpg/g", false}};
    for (const Case& c : builtIn)
        EXPECT_EQ(m.IsAcceptedFile(c.name), c.accepted) << c.name;

    // Lets through an extension the built-in rules refuse; c.thm was rejected in the table above.
    m.NonIgnoredExtensions << ".THM";
    EXPECT_TRUE(m.IsAcceptedFile("c.thm"));
    m.IgnoredExtensions = {".Gif"};
    EXPECT_FALSE(m.IsAcceptedFile("a.gif"));
    // The entry .* stands for every extension, so even a raw photo is refused now.
    m.IgnoredExtensions = {".*"};
    EXPECT_FALSE(m.IsAcceptedFile("b.cr2"));

    // Emptied so that the checks below see the extensions filter alone.
    m.IgnoredExtensions.clear();
    // A filter that is set replaces the built-in choice instead of adding to it: .mov passes and
    // .jpg no longer does.
    m.ExtensionsFilter = {".MOV"};
    EXPECT_TRUE(m.IsAcceptedFile("clip.mov"));
    EXPECT_FALSE(m.IsAcceptedFile("a.jpg"));
    m.ExtensionsFilter = {".*"};
    EXPECT_TRUE(m.IsAcceptedFile("notes.txt"));
}

TEST(StripModel, BrowseFolderListsParentFoldersThenFiles) {
    Tree t;
    TStripModel m;
    m.VisibleFolders = true;
    // The path is cleaned before use: sub/.. comes back as the root, with its closing slash.
    m.BrowseFolder(t.root + "sub/..");
    EXPECT_EQ(m.CurrentFolder(), t.root);
    // Hidden entries are listed by the plain browse; folders first, ".." leading.
    EXPECT_EQ(Captions(m),
              QStringList({"..", ".hid", "sub", ".hidden.jpg", "b.CR2", "img2.jpg", "img10.jpg"}));
    EXPECT_TRUE(m.Data(0)->IsParentLink);
    EXPECT_EQ(m.Data(2)->FullPath, t.root + "sub/");
    // A plain browse leaves this flag at 0, while LoadFolder sets it to 1 for the same folder in
    // the next test.
    EXPECT_EQ(m.Data(2)->ShellFlags.UsesParsingName, 0);

    m.VisibleFolders = false;
    m.BrowseFolder(t.root);
    // The parent link is gone too, as it would count as a folder. The four files left are
    // .hidden.jpg, b.CR2, img2.jpg and img10.jpg; c.thm and notes.txt fail the filter.
    EXPECT_EQ(m.GetFolderCount(), 0);
    EXPECT_EQ(m.GetFileCount(), 4);

    // A folder that does not exist empties both the list and the current folder, so nothing of the
    // last browse stays behind.
    m.BrowseFolder(t.root + "missing/");
    EXPECT_EQ(m.Count(), 0);
    EXPECT_TRUE(m.CurrentFolder().isEmpty());
}

TEST(StripModel, LoadFolderHidesHiddenEntriesAndScansSubfolders) {
    Tree t;
    TStripModel m;
    m.VisibleFolders = true;
    QSignalSpy loads(&m, &TStripModel::LoadFromFolder);
    m.LoadFolder(t.root);
    EXPECT_EQ(Captions(m), QStringList({"..", "sub", "b.CR2", "img2.jpg", "img10.jpg"}));
    // The root is photos/ inside the temporary folder, so the parent link must lead to the
    // temporary folder itself.
    EXPECT_EQ(m.Data(0)->FullPath, QFileInfo(t.dir.path()).absoluteFilePath() + "/");
    EXPECT_EQ(m.Data(1)->ShellFlags.UsesParsingName, 1);
    EXPECT_EQ(loads.count(), 1);

    m.SetShowHiddenElements(true); // reloads
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(Captions(m),
              QStringList({"..", ".hid", "sub", ".hidden.jpg", "b.CR2", "img2.jpg", "img10.jpg"}));

    // Turned off again before the sub-folders are scanned, so that .hid/z.jpg stays out of the
    // result below.
    m.SetShowHiddenElements(false);
    m.SetScanSubfolders(true); // loads the current folder again, now with its sub-folders
    // A scan lists files only: sub and the parent link vanish although VisibleFolders is still
    // set, and x.jpg and y.png from the deeper folders are sorted in with the rest.
    EXPECT_EQ(Captions(m), QStringList({"b.CR2", "img2.jpg", "img10.jpg", "x.jpg", "y.png"}));
    EXPECT_EQ(m.Data(4)->FullPath, t.root + "sub/deep/y.png");

    m.LoadFolder(t.root + "none/");
    EXPECT_EQ(m.Count(), 0);
}

// A load requested while another is listing does not run nested inside it. The running one is told
// to stop, and the last request runs later from the event loop; the earlier waiting ones are
// dropped.
TEST(StripModel, OnlyTheNewestRequestMadeDuringALoadRuns) {
    Tree t;
    TStripModel m;
    // Kept short so the test need not wait long for the deferred run.
    m.DeferredRunDelayMs = 20;
    QSignalSpy loads(&m, &TStripModel::LoadFromFolder);
    int requests = 0;
    m.OnScanContent = [&](const QString& path, bool&) {
        // While the first folder lists, three more requests arrive.
        if (path == t.root && m.IsLoading() && requests == 0) {
            // Set before the requests go out, so that this block cannot run a second time.
            requests = 3;
            m.LoadFolder(t.root + "sub/deep/");
            m.BrowseFolder(t.dir.path());
            m.LoadFolder(t.root + "sub/");
            EXPECT_TRUE(m.checkTerminateStatus());
        }
    };
    m.LoadFolder(t.root);
    EXPECT_EQ(m.Count(), 0); // the listing stopped; nothing added
    // The model already names the newest folder although nothing of it has been listed yet.
    EXPECT_EQ(m.GetFolderPath(), t.root + "sub/");
    // Waits with the event loop running, which the deferred load needs in order to start. The
    // count of 2 is the stopped load plus one for sub/.
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 2, 10000);
    QTest::qWait(100); // time for a third load that must not come
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(loads.at(1).at(0).toString(), t.root + "sub/");
    EXPECT_EQ(Captions(m), QStringList({"x.jpg"}));
}

// Updates nest: only the outermost EndUpdate reports the change and runs the waiting work.
TEST(StripModel, NestedUpdatesReportOnceAndDisabledWorkDoesNothing) {
    TStripModel m;
    QSignalSpy changed(&m, &TStripModel::ListChanged);
    m.BeginUpdate();
    m.BeginUpdate();
    m.AddFiles({"/a/1.jpg", "/a/2.jpg"}, true, false);
    m.EndUpdate();
    EXPECT_EQ(changed.count(), 0);
    m.EndUpdate();
    EXPECT_EQ(changed.count(), 1);

    // Work handed in during an update waits for its end, in order.
    QStringList ran;
    m.BeginUpdate();
    m.BeginUpdate();
    // Records the update count from inside the work. The expected first:0 shows that the count has
    // already dropped to zero when the work runs, so the work may itself start updates.
    m.RunAfterUpdate([&] { ran << "first:" + QString::number(m.UpdateCount()); });
    m.RunAfterUpdate([&] { ran << "second"; });
    m.EndUpdate();
    EXPECT_TRUE(ran.isEmpty());
    m.EndUpdate();
    // Outside an update there is nothing to wait for, so the work runs before the call returns.
    m.RunAfterUpdate([&] { ran << "now"; });
    EXPECT_EQ(ran, QStringList({"first:0", "second", "now"}));

    m.SetWorkEnabled(false);
    m.AddFiles({"/a/3.jpg"}, false, true);
    Tree t;
    m.BrowseFolder(t.root);
    m.LoadFolder(t.root);
    // The two files from the start are still there: the add brought nothing, and neither the
    // browse nor the load replaced the list.
    EXPECT_EQ(m.Count(), 2);
    EXPECT_TRUE(m.checkTerminateStatus());
}

TEST(StripModel, CounterCaptionsNumberCheckedItemsOrAll) {
    TStripModel m;
    m.SetCaptionTemplate("[##] [name]");
    // A batch sorts by names, not by the numbers it is about to get, and is numbered once at its end.
    m.AddFiles({"/a/5.jpg", "/a/2.jpg", "/a/3.jpg", "/a/4.jpg"}, true, true);
    EXPECT_EQ(Captions(m), QStringList({"01 2.jpg", "02 3.jpg", "03 4.jpg", "04 5.jpg"}));
    // Affects only items added from here on: item 4 gets no check box while item 0 keeps its own.
    m.DrawCheckBox = false;
    // Added without sorting, the file goes to the end and the numbering carries on with 05.
    m.AddFiles({"/a/1.jpg"}, false, false);
    EXPECT_EQ(m.Item(4).Caption, "05 1.jpg");
    EXPECT_FALSE(m.Item(4).HasCheckBox);
    EXPECT_TRUE(m.Item(0).HasCheckBox);
    // Sorting moves 1.jpg to the front, and every number is given anew to follow the new order.
    m.Resort();
    EXPECT_EQ(Captions(m), QStringList({"01 1.jpg", "02 2.jpg", "03 3.jpg", "04 4.jpg", "05 5.jpg"}));
    m.SetItemChecked(1, true);
    m.SetItemChecked(3, true);
    m.DoSetCaptions(2);
    EXPECT_EQ(Captions(m), QStringList({"?? 1.jpg", "01 2.jpg", "?? 3.jpg", "02 4.jpg", "?? 5.jpg"}));
    EXPECT_EQ(m.Data(3)->Counter, 2);
    EXPECT_EQ(m.Data(0)->Counter, 0);
    m.DoSetCaptions(0);
    EXPECT_EQ(m.Item(4).Caption, "?? 5.jpg");
}

TEST(StripModel, ChecksSkipFoldersAndShiftExtendsTheLastState) {
    Tree t;
    TStripModel m;
    m.VisibleFolders = true;
    m.BrowseFolder(t.root); // .., .hid, sub, then 4 files
    m.SetItemChecked(1, true);
    EXPECT_FALSE(m.Item(1).Checked);
    m.SetItemChecked(3, true);
    // With the third argument set, the state passed here is not used: items 3 to 6 take the state
    // last set, which was checked at item 3. That makes four checked files, and item 6 becomes the
    // new last index.
    m.SetItemChecked(6, false, true);
    for (int i = 3; i <= 6; ++i)
        EXPECT_TRUE(m.Item(i).Checked) << i;
    EXPECT_EQ(m.GetCheckedCount(), 4);
    EXPECT_EQ(m.LastCheckedIndex(), 6);
}

// Follows the way a time line uses the model: Resort sorts the flat list, and the ResortAfter
// handler rebuilds that list as day groups before Resort returns.
TEST(StripModel, GroupsAndTimelineRegroupInsideResort) {
    TStripModel m;
    m.SetSortTarget(tstFileDate);
    // Undated paths: their dates are written by the owner, as the time line does.
    m.AddFiles({"/t/c.jpg", "/t/a.jpg", "/t/b.jpg", "/t/A.jpg"}, false, true);
    // The whole part is the day and the fraction the time, so c and b fall on day 45001, a and A
    // on day 45000.
    const double dates[] = {45001.5, 45000.25, 45001.1, 45000.25};
    for (int i = 0; i < 4; ++i)
        m.Data(i)->SetDateTime(dates[i]);
    // The look-up respects letter case: a.jpg and A.jpg are two different items.
    EXPECT_EQ(m.IndexOfPath("/t/a.jpg"), 1);
    EXPECT_EQ(m.IndexOfPath("/t/A.jpg"), 3);
    EXPECT_EQ(m.IndexOfPath("/t/x.jpg"), -1);

    QStringList events;
    QObject::connect(&m, &TStripModel::ResortBefore, [&] { events << "before"; });
    QObject::connect(&m, &TStripModel::ResortAfter, [&] {
        events << "after:" + Paths(m).join(',');
        // Rebuild as day groups, the way the time line does.
        std::vector<TStripItemDataObj> copies;
        // Copied by value, because ClearItems below destroys the objects that Data points to.
        for (int i = 0; i < m.Count(); ++i)
            copies.push_back(*m.Data(i));
        m.ClearItems();
        int day = -1, group = -1;
        for (const TStripItemDataObj& d : copies) {
            // Comparing with the previous day alone is enough because the list is already sorted
            // by date; in an unsorted list one day could open several groups.
            if (int(d.DateTime) != day) {
                group = m.AddGroup();
                m.Group(group).Caption = QString::number(int(d.DateTime));
                day = int(d.DateTime);
            }
            m.InsertGroupItem(group, std::make_unique<TStripItemDataObj>(d), false, false);
        }
        m.GroupMarginsVisible = true;
    });
    QSignalSpy changed(&m, &TStripModel::ListChanged);
    m.Resort();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1], "after:/t/A.jpg,/t/a.jpg,/t/b.jpg,/t/c.jpg");
    // Clearing and refilling inside the handler still gives one report, as it all happens within
    // the update that Resort holds.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(m.GroupCount(), 2);
    EXPECT_EQ(m.Group(1).Caption, "45001");
    EXPECT_EQ(m.Item(2).Group, 1);
    EXPECT_TRUE(m.Item(0).Checked); // grouped items are checked unless marks are ignored

    // By date inside a group: before the first later item.
    TStripItemDataObj d;
    d.FullPath = "/t/m.jpg";
    d.DateTime = 45001.2;
    d.Caption = "m.jpg";
    // The result is an index in the whole list, not in the group. Group 1 starts at 2 with b at
    // 45001.1, and 45001.2 falls between it and c at 45001.5, hence 3.
    EXPECT_EQ(m.InsertGroupItem(1, std::make_unique<TStripItemDataObj>(d), false, true), 3);
    d.DateTime = 45000.1;
    // The date 45000.1 lies before both items of group 0, so the new one goes to the very front.
    // Its caption stays empty although the data carries one.
    EXPECT_EQ(m.InsertGroupItem(0, std::make_unique<TStripItemDataObj>(d), true, true), 0);
    EXPECT_TRUE(m.Item(0).Caption.isEmpty());
    EXPECT_EQ(m.GetFileCount(), 6);
}

// The look-up by path answers what a search through the items answers (the first item with the same cleaned
// path), after every kind of change of the list: items added at the end or in front, removed, renamed (also
// over another item, and where two items share a path), sorted, regrouped and cleared.
TEST(StripModel, PathLookUpFollowsEveryChangeOfTheList) {
    TStripModel m;
    m.SetSortTarget(tstFileDate);
    // Spreads the items over five days by path length and position, so that the sort really moves
    // them: an 8-letter path at index 0 gets (56 + 0) % 5 = 1, at index 1 it gets 2.
    const auto dated = [&m] {
        for (int i = 0; i < m.Count(); ++i)
            m.Data(i)->SetDateTime(45000 + (m.Data(i)->FullPath.size() * 7 + i) % 5);
    };
    const auto file = [](const QString& path) {
        TSortRec rec = TSortRec::ForPath(path);
        rec.Date = 45000.5;
        return rec;
    };
    // The steps share one model and build on each other, so their order matters: the respelled
    // a.jpg must be in the list before the step that renames a shared path.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"added",
         [&] {
             m.AddFiles({"/t/c.jpg", "/t/a.jpg", "/t/b.jpg", "/u/a.jpg"}, false, false);
         }},
        {"added again under another spelling",
         [&] {
             // Both spellings clean to ordinary paths. /t//a.jpg is /t/a.jpg again, so from here
             // on two items share one path.
             m.AddFiles({"/t//a.jpg", "/t/./d.jpg"}, false, false);
         }},
        {"inserted in front", [&] { m.InsertItemAt(file("/t/z.jpg"), 0); }},
        {"inserted by name", [&] { m.AddItemSorted(file("/t/m.jpg")); }},
        {"removed in the middle", [&] { m.DeleteItem(2); }},
        {"renamed", [&] { m.ApplyFileEvent("/t/b.jpg", "/t/e.jpg", false, 5); }},
        {"renamed over another item", [&] { m.ApplyFileEvent("/t/e.jpg", "/t/c.jpg", false, 5); }},
        {"renamed where two share the path", [&] { m.ApplyFileEvent("/t/a.jpg", "/t/f.jpg", false, 5); }},
        {"removed by path", [&] { m.ApplyFileEvent("/t/./z.jpg", QString(), false, 2); }},
        {"sorted",
         [&] {
             // Dates have to be set first, since Resort orders by them.
             dated();
             m.Resort();
         }},
        {"regrouped",
         [&] {
             std::vector<TStripItemDataObj> copies;
             for (int i = 0; i < m.Count(); ++i)
                 copies.push_back(*m.Data(i));
             m.ClearItems();
             const int group = m.AddGroup();
             for (const TStripItemDataObj& d : copies)
                 m.InsertGroupItem(group, std::make_unique<TStripItemDataObj>(d), false, false);
         }},
        {"added after the groups",
         [&] {
             m.AddFiles({"/t/g.jpg", "/t/a.jpg"}, false, false);
         }},
        {"cleared", [&] { m.ClearItems(); }},
        {"added after clearing",
         [&] {
             m.AddFiles({"/v/a.jpg", "/v/b.jpg"}, false, false);
         }},
    };
    for (const auto& step : steps) {
        step.change();
        // The items' own paths first: a path the index has not taken must not read as missing.
        QStringList probes = Paths(m);
        // Other spellings of listed paths, then paths that must not be found, among them the empty
        // one.
        probes << QStringList{"/t/a.jpg",       "/t/./a.jpg", "/t/a.jpg/", "/t/x/../c.jpg",
                              "/t/missing.jpg", "",           "/"};
        for (const QString& p : probes) {
            int expected = -1;
            // The plain search that defines the right answer: the first item with the same path
            // wins, and an empty path matches nothing.
            for (int i = 0; i < m.Count() && expected < 0 && !p.isEmpty(); ++i)
                if (SamePath(m.Data(i)->FullPath, p)) expected = i;
            EXPECT_EQ(m.IndexOfPath(p), expected) << "after " << step.what << ": " << p.toStdString();
        }
    }
}

// Before 1899-12-30 a day count holds its day and its time of day apart (06:00 of a day is a larger number
// than its noon), so dates of the 1850s sorted as plain numbers stood against the clock.
TEST(StripModel, DateSortOrdersPhotosBeforeDayZeroByTheClock) {
    QTemporaryDir dir(ovtest::sandboxRoot() + "/old-XXXXXX");
    const QString root = dir.path() + "/";
    const QString noon =
        ovtest::copyInto(ovtest::testFixture("hostile/dates-before-1900/y1850.jpg"), root, "a_noon.jpg");
    QByteArray morning = ovtest::readFile(noon);
    // All three time stamps must be there to be replaced; one left at noon could decide the date.
    // The new text has the same length, so nothing else in the file moves.
    ASSERT_EQ(morning.count("1850:06:01 12:00:00"), 3);
    morning.replace("1850:06:01 12:00:00", "1850:06:01 06:00:00");
    ASSERT_TRUE(ovtest::writeFile(root + "b_morning.jpg", morning));
    // The names run against the clock: a_noon sorts before b_morning by name but after it by time,
    // so a sort by name cannot pass here.
    ovtest::copyInto(ovtest::testFixture("hostile/dates-before-1900/y1899.jpg"), root, "c_1899.jpg");
    for (TItemSortType mode : {istAZ, istZA}) {
        TStripModel m;
        m.SetSortTarget(tstFileDate);
        m.SetSortMode(mode);
        // Dates must come from the photos themselves; the copies' file times are those of this
        // test run. Set before the browse that reads them.
        m.Options |= opUseExifDateTime;
        m.VisibleFolders = false;
        m.BrowseFolder(root);
        QStringList order{"b_morning.jpg", "a_noon.jpg", "c_1899.jpg"};
        if (mode == istZA) std::reverse(order.begin(), order.end());
        EXPECT_EQ(Captions(m), order) << "mode " << mode;
        // An item added later lands by the clock too.
        m.ClearItems();
        // Inserted latest first, so under istAZ each new item has to move in front of those
        // already there.
        for (const char* name : {"c_1899.jpg", "a_noon.jpg", "b_morning.jpg"})
            m.AddItemSorted(TSortRec::ForPath(root + name));
        EXPECT_EQ(Captions(m), order) << "mode " << mode;
    }
}

TEST(StripModel, DateTargetReloadsAListLoadedWithoutDates) {
    Tree t;
    TStripModel m;
    QSignalSpy loads(&m, &TStripModel::LoadFromFolder);
    m.LoadFolder(t.root);
    // Sorting by name needs no dates, so the first load leaves them out. Without this check the
    // reload below would prove nothing.
    ASSERT_FALSE(HasDateTime(m.Data(0)->DateTime));
    // The missing dates can only come from a new listing, so changing the target loads the folder
    // again.
    m.SetSortTarget(tstFileDate);
    EXPECT_EQ(loads.count(), 2);
    EXPECT_GT(m.Data(0)->DateTime, 0);
    m.SetSortTarget(tstFileName); // dates stay: only a re-sort
    // The dates read for the earlier sort are still held, so the template can use them without a
    // third load.
    m.SetCaptionTemplate("[date] [name]");
    EXPECT_EQ(loads.count(), 2);
    // Only the end is compared, as the date in front depends on when the file was written.
    EXPECT_TRUE(m.Item(0).Caption.endsWith(" b.CR2"));
}

TEST(StripModel, ProgressPercentRoundsHalvesToEvenAndWatchesFollowTheFiles) {
    TStripModel m;
    QList<int> percents;
    QObject::connect(&m, &TStripModel::ItemAdded, [&](const QString&, int p) { percents << p; });
    QStringList watched;
    QObject::connect(&m, &TStripModel::WatchFolder, [&](const QString& f, bool) { watched << f; });
    m.AddFiles(
        {"/a/1.jpg", "/a/2.jpg", "/a/3.jpg", "/a/4.jpg", "/b/5.jpg", "/b/6.jpg", "/b/7.jpg", "/b/8.jpg"},
        false, true);
    // Eight files make steps of 12.5 %: 12.5 becomes 12, 37.5 becomes 38, 62.5 becomes 62 and 87.5
    // becomes 88.
    EXPECT_EQ(percents, QList<int>({12, 25, 38, 50, 62, 75, 88, 100}));
    EXPECT_EQ(m.Progress(), 0);
    // How often a folder is announced is left open; only which folders and their order count.
    watched.removeDuplicates();
    EXPECT_EQ(watched, QStringList({"/a/", "/b/"}));
}
