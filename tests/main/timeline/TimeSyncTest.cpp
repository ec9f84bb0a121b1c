/*
 * Tests the model that keeps the selected folders and files, gives each folder one clock shift and
 * moves its items on the time line. A made-up event with two cameras and a known clock difference
 * supplies the capture times, and a fake time line records what the model does to it. Files are
 * added first, since that creates the folder entries and may ask the alignment question; shifts,
 * look-ups and removals then work on those lists. The question and the current time are callbacks
 * of the model, so the tests answer without a dialog and do not depend on today's date.
 */
#include "main/timeline/TimeSync.h"
#include "common/FileRoutines.h"
#include "main/timeline/FakeTimeline.h"
#include "platform/shell/ShellPaths.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

// A fixed start for the made-up events. Times are day counts, so seconds are multiplied by Sec
// before they are added.
const double Day0 = QDateTimeToDays(QDateTime(QDate(2026, 6, 20), QTime(14, 0, 0)));
const double Sec = 1.0 / 86400.0;

// Two cameras at one event: bursts at shared moments, each camera missing some and shooting others alone.
void MakeEvent(FakeTimeline& tl, QStringList& a, QStringList& b, double offsetSeconds, double base = Day0) {
    // The fixed seed gives the same event on every run. Adding, removing or reordering a draw
    // changes all later times.
    QRandomGenerator rng(42);
    double t = 0;
    for (int moment = 0; moment < 60; ++moment) {
        t += 30 + rng.bounded(600);
        // A moment is shared with a chance of 0.8 times 0.7, so about 34 of the 60 are caught by
        // both cameras.
        const bool inA = rng.bounded(10) < 8, inB = rng.bounded(10) < 7;
        // The limit is drawn again at each check. The first shot always passes and a fifth never
        // does, so a moment has one to four shots.
        for (int shot = 0; shot < 1 + int(rng.bounded(4)); ++shot) {
            if (inA) {
                const QString p = QString("/event/camA/IMG_%1.jpg").arg(a.size() + 1000);
                // Shots are 2 s apart and each camera adds its own 0 to 4 s, so the two never
                // agree exactly. That is why the tests accept a found shift within 5 s.
                tl.Capture[p] = base + (t + shot * 2 + rng.bounded(5)) * Sec;
                a << p;
            }
            if (inB) {
                const QString p = QString("/event/camB/DSC_%1.jpg").arg(b.size() + 1000);
                // A camera that runs behind writes earlier times, so the offset is subtracted here
                // and the shift that corrects it is positive.
                tl.Capture[p] = base + (t + shot * 2 + rng.bounded(5) - offsetSeconds) * Sec;
                b << p;
            }
        }
    }
}

// answer is what the question returns, 6 for Yes and 7 for No, and tick is the state of its "don't
// ask again" box. The callbacks keep the two pointers, so the variables behind them must outlive
// the model.
TTimeSyncModel MakeModel(int answer, bool tick, int* asked = nullptr, bool* dontAskSaved = nullptr) {
    TTimeSyncModel m;
    // Three days after the start of the event; a test that needs another moment replaces the
    // callback.
    m.Now = [] { return Day0 + 3.0; };
    m.AskAlignQuestion = [=](bool& dontAsk) {
        if (asked) ++*asked;
        dontAsk = tick;
        return answer;
    };
    m.OnDontAskAgain = [=] {
        if (dontAskSaved) *dontAskSaved = true;
    };
    return m;
}
} // namespace

TEST(TimeSync, RoundingAndResultConversion) {
    // Halves go to the even second: 0.5 gives 0 while 1.5 gives 2.
    const struct { double frac, expected; } cases[] = {{0.4, 0}, {0.5, 0}, {0.6, 1}, {1.5, 2}, {-0.6, -1}};
    for (const auto& c : cases)
        EXPECT_NEAR((RoundTimeToSecond(Day0 + c.frac * Sec) - Day0) * 86400.0, c.expected, 1e-4) << c.frac;
    EXPECT_EQ(ShiftFromSyncResult(0, Day0), 0.0L);
    // The same rule holds for a found difference: 3599.5 s becomes 3600 and 3598.5 s becomes 3598,
    // so a folder's shift is in whole seconds.
    EXPECT_NEAR(double(ShiftFromSyncResult(3599.5, Day0) * 86400.0L), 3600, 1e-4);
    EXPECT_NEAR(double(ShiftFromSyncResult(3598.5, Day0) * 86400.0L), 3598, 1e-4);
    EXPECT_NEAR(double(ShiftFromSyncResult(-7200.2, Day0) * 86400.0L), -7200, 1e-4);
    // 29 digits is the length of a folder id and 30 that of a file id, as the tests below expect.
    EXPECT_EQ(RandomDigits(29).size(), 29);
    EXPECT_TRUE(RandomDigits(30).contains(QRegularExpression("^[0-9]{30}$")));
}

TEST(TimeSync, AliasesFromTheCamera) {
    // The brand is dropped from the front of the model whatever its case, even if only the first
    // word of the make is repeated there. A model that is nothing but the brand stays, and an
    // empty model falls back to the make.
    const struct {
        const char *make, *model, *alias;
    } cases[] = {{"Canon", "Canon EOS 5D", "EOS 5D"},
                 {"NIKON CORPORATION", "NIKON D70", "D70"},
                 {"OLYMPUS IMAGING CORP.", "E-M5", "E-M5"},
                 {"Panasonic", "", "Panasonic"},
                 {"", "", ""},
                 {"Canon", "Canon", "Canon"},
                 {"canon", "CANON PowerShot S40", "PowerShot S40"}};
    for (const auto& c : cases)
        EXPECT_EQ(AliasFromMakeModel(c.make, c.model), c.alias) << c.make << " / " << c.model;

    const QString dir = ovtest::sandboxRoot() + "/alias";
    const QString a = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir + "/a");
    const QString b = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir + "/b");
    const QString paint = ovtest::copyInto(ovtest::testFixture("cameras/PaintTool_sample.jpg"), dir + "/c");
    TFoldersSelected folders;
    // The alias is worked out against the list as it stands before this folder is added, so it
    // cannot collide with itself.
    folders.push_back({"", dir + "/a/", GetFolderAlias(dir + "/a/", {a}, folders), 0, 0});
    EXPECT_EQ(folders.back().Alias, "EOS 40D");
    folders.push_back({"", dir + "/b/", GetFolderAlias(dir + "/b/", {paint, b}, folders), 0, 0});
    EXPECT_EQ(folders.back().Alias, "EOS 40D (2)"); // the file of another folder is not asked
    // The second folder is in the list by now, so "(2)" is taken as well and the count goes on.
    EXPECT_EQ(GetFolderAlias(dir + "/b/", {b}, folders), "EOS 40D (3)");
    // No camera name can be had from this file, so the alias is empty and gets no number.
    EXPECT_EQ(GetFolderAlias(dir + "/c/", {paint}, folders), "");
}

TEST(TimeSync, AddingFoldersAsksOnceAndAlignsTheNewCamera) {
    FakeTimeline tl;
    QStringList a, b;
    MakeEvent(tl, a, b, 3723); // camera B runs 1 h 2 min 3 s behind
    int asked = 0;
    bool saved = false;
    TTimeSyncModel m = MakeModel(6, true, &asked, &saved);

    // With a single folder there is nothing to align against: no question is asked and no folder
    // is marked as the reference yet.
    auto r = m.AddFilesToTimeline(a, tl);
    EXPECT_EQ(asked, 0);
    ASSERT_EQ(m.FoldersSelected.size(), 1u);
    EXPECT_EQ(m.FoldersSelected[0].IsBase, 0);
    EXPECT_EQ(m.FoldersSelected[0].Id.size(), 29);
    EXPECT_EQ(m.FilesSelected.size(), size_t(a.size()));
    EXPECT_EQ(m.FilesSelected[0].Id.size(), 30);
    EXPECT_EQ(m.FoldersSelected[0].FolderPath, "/event/camA/");
    // The index points to the new file that comes first on the sorted time line, which need not be
    // the first one passed in.
    EXPECT_EQ(m.FilesSelected[r.FirstNewFileIndex].FilePath, tl.Items.front().first);

    // The second folder makes the first one the reference and brings up the question. Yes aligns
    // the new camera at once.
    r = m.AddFilesToTimeline(b, tl);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(saved);
    // Ticking the box both calls OnDontAskAgain and switches the question off in the model.
    EXPECT_FALSE(m.AskAutoAlign);
    ASSERT_EQ(m.FoldersSelected.size(), 2u);
    EXPECT_EQ(m.FoldersSelected[0].IsBase, 1);
    EXPECT_TRUE(r.Aligned);
    EXPECT_NEAR(double(m.FoldersSelected[1].Shift * 86400.0L), 3723, 5);
    // The items of camera B moved by the shift; camera A stayed.
    EXPECT_NEAR((tl.TimeOf(b[0]) - tl.Capture[b[0]]) * 86400.0, double(m.FoldersSelected[1].Shift * 86400.0L),
                1.0);
    EXPECT_NEAR(tl.TimeOf(a[0]), tl.Capture[a[0]], Sec);

    // The same files again: nothing new, no question.
    m.AskAutoAlign = true;
    // AskAutoAlign is on again here, so the unchanged count shows that known files do not bring up
    // the question.
    r = m.AddFilesToTimeline(a + b, tl);
    EXPECT_TRUE(r.NewFiles.isEmpty());
    EXPECT_EQ(asked, 1);

    // More files of a known folder join it at its shift.
    const QString late = "/event/camB/DSC_9999.jpg";
    tl.Capture[late] = Day0 + 0.5;
    // The same path twice in one call must give one entry.
    r = m.AddFilesToTimeline({late, late}, tl);
    EXPECT_EQ(r.NewFiles.size(), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(m.FoldersSelected.size(), 2u);
    // The new item appears at its capture time plus the shift the folder already has.
    EXPECT_NEAR(tl.TimeOf(late), Day0 + 0.5 + double(m.FoldersSelected[1].Shift), Sec / 10);
}

TEST(TimeSync, FilesOfSeveralFoldersInOneCallGetAnEntryEach) {
    FakeTimeline tl;
    int asked = 0;
    // Answers No with the box left unticked, so the folders stay unaligned.
    TTimeSyncModel m = MakeModel(7, false, &asked);
    tl.Capture["/x/1.jpg"] = Day0;
    tl.Capture["/y/2.jpg"] = Day0 + Sec;
    tl.Capture["/y/3.jpg"] = Day0 + 2 * Sec;
    const auto r = m.AddFilesToTimeline({"/x/1.jpg", "/y/2.jpg", "/y/3.jpg"}, tl);
    EXPECT_EQ(asked, 1); // two cameras at once: asked once
    EXPECT_FALSE(r.Aligned);
    ASSERT_EQ(m.FoldersSelected.size(), 2u);
    EXPECT_EQ(m.FoldersSelected[1].FolderPath, "/y/");
    EXPECT_EQ(m.FoldersSelected[0].IsBase, 1);
    EXPECT_TRUE(m.AskAutoAlign); // "No" without the box ticked keeps asking

    // A shift typed for folder y moves both its files and keeps folder x.
    ASSERT_TRUE(m.SetFolderShift(1, 60 * Sec, tl));
    // The file was taken 2 s after Day0 and moves by 60 s, hence 62.
    EXPECT_NEAR(tl.TimeOf("/y/3.jpg"), Day0 + 62 * Sec, 1e-9);
    EXPECT_NEAR(tl.TimeOf("/x/1.jpg"), Day0, 1e-9);
    double shift = 0, newTime = 0;
    ASSERT_TRUE(m.GetFileShiftAndNewTime(m.FileIndexOf("/y/2.jpg"), shift, newTime));
    EXPECT_NEAR(newTime, Day0 + 61 * Sec, 1e-9);

    // A file's new time moves its whole folder.
    m.CurrentFileIndex = m.FileIndexOf("/y/2.jpg");
    // The current file was taken at 1 s and is given the time 10 s, so the folder's shift becomes
    // 9 s. It replaces the earlier 60 s, and the other file lands at 2 + 9 = 11 s.
    ASSERT_TRUE(m.ApplyEditedShift(0, Day0 + 10 * Sec, tl));
    EXPECT_NEAR(double(m.FoldersSelected[1].Shift) * 86400, 9, 1e-4);
    EXPECT_NEAR(tl.TimeOf("/y/3.jpg"), Day0 + 11 * Sec, 1e-9);

    EXPECT_TRUE(m.ResetFolderShift(1, tl));
    EXPECT_NEAR(tl.TimeOf("/y/3.jpg"), Day0 + 2 * Sec, 1e-9);
    // An index without a folder is refused and reported as false.
    EXPECT_FALSE(m.ResetFolderShift(-1, tl));

    const auto tree = m.BuildSourceTree();
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[1].ItemId, m.FoldersSelected[1].Id);
    ASSERT_EQ(tree[1].Children.size(), 2u);
    EXPECT_EQ(tree[1].Children[0].Caption, "2.jpg");
    EXPECT_EQ(tree[1].ImageIndex, 1);

    // Passing the time line empties it together with the lists.
    m.Clear(&tl);
    EXPECT_TRUE(m.FilesSelected.empty());
    EXPECT_TRUE(tl.Items.empty());
    EXPECT_TRUE(m.BuildSourceTree().empty());
}

// The look-ups answer what a search through the lists answers (paths the same by SamePath; the first folder
// or file with a path, the last with an id), whatever changed the lists: the model's own adds and clear, and
// entries that others push, edit in place, remove or replace.
TEST(TimeSync, LookUpsAnswerWhatASearchOfTheListsAnswers) {
    FakeTimeline tl;
    for (const char* p : {"/a/1.jpg", "/a/2.jpg", "/b/3.jpg", "/a/4.jpg", "/c/5.jpg", "/e/7.jpg"})
        tl.Capture[p] = Day0;
    TTimeSyncModel m = MakeModel(7, false);
    // Plain references to the model's lists, so the steps can change them without the model being
    // told. A look-up that trusted a remembered index would then give stale answers.
    auto& files = m.FilesSelected;
    auto& folders = m.FoldersSelected;
    // The steps run in this order on one model, each on the lists the earlier ones left. Steps
    // that use fixed indices, such as files[3], depend on the entries added before them.
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"added",
         [&] {
             m.AddFilesToTimeline({"/a/1.jpg", "/a/2.jpg", "/b/3.jpg"}, tl);
         }},
        {"added with a repeat",
         [&] {
             // The first path is another spelling of a file already listed, so only the other two
             // are new.
             m.AddFilesToTimeline({"/a//2.jpg", "/a/4.jpg", "/c/5.jpg"}, tl);
         }},
        {"pushed",
         [&] {
             files.push_back({QString(30, '6'), "/d/6.jpg", "/d/", Day0});
         }},
        {"pushed a path twice",
         [&] {
             // A second entry for a path spelt differently: the look-up must keep answering with
             // the first one.
             files.push_back({QString(30, '7'), "/a/./1.jpg", "/a/", Day0});
         }},
        {"pushed a folder",
         [&] {
             // Written without the closing slash, while the file pushed above names its folder
             // "/d/".
             folders.push_back({QString(29, '4'), "/d", "D", 0, 0});
         }},
        {"path edited", [&] { files[0].FilePath = "/a/renamed.jpg"; }},
        {"path changed in place", [&] { files[2].FilePath.append("x"); }},
        {"folder edited", [&] { folders[1].FolderPath = "/bb/"; }},
        {"file's folder edited", [&] { files[2].FolderPath = "/bb"; }},
        {"id taken twice", [&] { files[1].Id = files[3].Id; }},
        {"file removed", [&] { files.erase(files.begin() + 1); }},
        {"folder removed", [&] { folders.erase(folders.begin()); }},
        {"cut short", [&] { files.resize(3); }},
        {"folders replaced",
         [&] {
             // Two entries that differ only in the closing slash, to test which one a path finds.
             folders = {{QString(29, '8'), "/x/", "", 0, 0}, {QString(29, '9'), "/x", "", 0, 0}};
         }},
        {"moved on disk",
         [&] {
             // The moves apply in turn: renamed.jpg becomes 8.jpg, 4.jpg goes, and then 8.jpg
             // takes the name that became free. In another order the removal would hit the wrong
             // entry.
             m.FollowFileMoves(
                 {{"/a/renamed.jpg", "/a/8.jpg"}, {"/a/4.jpg", ""}, {"/a/8.jpg", "/a/./4.jpg"}});
         }},
        {"cleared", [&] { m.Clear(&tl); }},
        {"added after clearing",
         [&] {
             m.AddFilesToTimeline({"/e/7.jpg", "/a/1.jpg"}, tl);
         }},
    };
    // A plain search gives the expected answer, the first match or -1. It is slow but keeps no
    // state that could go stale.
    const auto firstFile = [&](const QString& p) {
        for (int i = 0; i < int(files.size()); ++i)
            if (SamePath(files[size_t(i)].FilePath, p)) return i;
        return -1;
    };
    const auto firstFolder = [&](const QString& p) {
        for (int i = 0; i < int(folders.size()); ++i)
            if (SamePath(folders[size_t(i)].FolderPath, p)) return i;
        return -1;
    };
    for (const auto& step : steps) {
        step.change();
        SCOPED_TRACE(step.what);
        // Beside exact paths these are other spellings, folders with and without the closing
        // slash, an unknown path and an empty one. The paths and ids in the lists are added below.
        QStringList paths{"/a/1.jpg", "/a/./2.jpg", "/a/", "/a", "/b//", "/x/../d/", "/missing.jpg", ""};
        QStringList ids{QString(30, '6'), QString(29, '4'), "none"};
        for (const TFileSelected& f : files) {
            paths << f.FilePath << f.FolderPath;
            ids << f.Id;
        }
        for (const TFolderSelected& f : folders) {
            paths << f.FolderPath;
            ids << f.Id;
        }
        for (const QString& p : paths) {
            EXPECT_EQ(m.FileIndexOf(p), firstFile(p)) << p.toStdString();
            EXPECT_EQ(m.FolderIndexOf(p), firstFolder(p)) << p.toStdString();
        }
        for (const QString& id : ids) {
            int file = -1, folder = -1;
            // No early exit here: for an id held twice the last entry counts, unlike the first one
            // for a path.
            for (int i = 0; i < int(files.size()); ++i)
                if (files[size_t(i)].Id == id) file = i;
            for (int i = 0; i < int(folders.size()); ++i)
                if (folders[size_t(i)].Id == id) folder = i;
            EXPECT_EQ(m.FileIndexOfId(id), file) << id.toStdString();
            EXPECT_EQ(m.FolderIndexOfId(id), folder) << id.toStdString();
        }
        // The list for all files at once must agree with asking for each file by itself.
        const std::vector<int> fileFolders = m.FileFolders();
        ASSERT_EQ(fileFolders.size(), files.size());
        for (int i = 0; i < int(files.size()); ++i) {
            EXPECT_EQ(m.FileFolderIndex(i), firstFolder(files[size_t(i)].FolderPath)) << i;
            EXPECT_EQ(fileFolders[size_t(i)], firstFolder(files[size_t(i)].FolderPath)) << i;
        }
        // The expected indices are in ascending order. Folders with the same path each get the
        // full list of files.
        for (int k = 0; k < int(folders.size()); ++k) {
            std::vector<int> expected;
            for (int i = 0; i < int(files.size()); ++i)
                if (SamePath(files[size_t(i)].FolderPath, folders[size_t(k)].FolderPath))
                    expected.push_back(i);
            EXPECT_EQ(m.FilesOfFolder(k), expected) << k;
        }
    }
}

TEST(TimeSync, AutomaticAlignmentCases) {
    // The event is placed before and after the moment of the call, and the offsets run in both
    // directions up to a day and 37 s (86437 s).
    const struct {
        double offset; // how far camera B runs behind, seconds
        double referenceShift;
        double momentDays; // moment of the call relative to the event
    } cases[] = {{3723, 0, 3.0},
                 {3723, 600, 3.0},
                 {0, 600, 3.0 /* clocks that agree: B follows the shifted reference */},
                 {-7200, 0, 3.0},
                 {3723, 0, -0.5 /* the event lies after it */},
                 {86437, 0, 3.0}};
    for (const auto& c : cases) {
        FakeTimeline tl;
        QStringList a, b;
        MakeEvent(tl, a, b, c.offset);
        TTimeSyncModel m = MakeModel(7, false);
        const double moment = Day0 + c.momentDays;
        m.Now = [moment] { return moment; };
        m.AddFilesToTimeline(a, tl);
        m.AddFilesToTimeline(b, tl);
        // The reference is shifted only after both cameras are in, so B still stands at its
        // recorded times when the alignment starts.
        if (c.referenceShift != 0) m.SetFolderShift(0, c.referenceShift * Sec, tl);
        // Taken after the setup, so that only sorting done by the alignment is counted.
        const int resorts = tl.Resorts;
        // True means that a shift changed. Where the clocks agree this needs the reference's 600
        // s: B moves from 0 to 600 s although the difference found is 0.
        ASSERT_TRUE(m.AutoAlignFolders("", true, tl)) << c.offset;
        EXPECT_EQ(tl.Resorts, resorts + 1);
        // What the user sees agrees: B's shift is the offset plus the reference's own shift.
        EXPECT_NEAR(double(m.FoldersSelected[1].Shift * 86400.0L), c.offset + c.referenceShift, 5)
            << c.offset;
        // What was found is kept for the notice: the clock difference alone, and the moments it rests on.
        ASSERT_EQ(m.AlignResults.size(), 1u);
        EXPECT_EQ(m.AlignResults[0].Folder, 1);
        EXPECT_TRUE(m.AlignResults[0].Found);
        // The difference between the clocks leaves out the reference's own shift: with 3723 s and
        // a reference shifted by 600 s, the folder gets about 4323 s but the result says 3723.
        EXPECT_NEAR(m.AlignResults[0].Seconds, c.offset, 5);
        // About 34 shared moments are expected, so 20 leaves room for those the matching does not
        // pair.
        EXPECT_GE(m.AlignResults[0].Matched, 20);
        // Aligning again changes nothing and does not re-sort.
        EXPECT_FALSE(m.AutoAlignFolders("/event/camB/", true, tl));
        EXPECT_EQ(tl.Resorts, resorts + 1);
        // The reference itself is never a candidate.
        EXPECT_FALSE(m.AutoAlignFolders("/event/camA/", true, tl));
    }
}

TEST(TimeSync, NoReferenceOrNoCommonStructureLeavesTheShift) {
    FakeTimeline tl;
    TTimeSyncModel m = MakeModel(6, false);
    tl.Capture["/only/1.jpg"] = Day0;
    m.AddFilesToTimeline({"/only/1.jpg"}, tl);
    // One folder alone has no reference, so nothing is tried and no result is kept, unlike a
    // search that finds nothing.
    EXPECT_FALSE(m.AutoAlignFolders("", true, tl));
    EXPECT_TRUE(m.AlignResults.empty());

    // Independent times: nothing is found, and that says nothing about the clocks. A new folder keeps 0, a
    // folder aligned by hand keeps its shift, against an unshifted and a shifted reference alike.
    QRandomGenerator rng(7);
    QStringList other;
    for (int i = 0; i < 40; ++i) {
        const QString p = QString("/noise/%1.jpg").arg(i);
        // Forty times spread at random over five days share no pattern with the single reference
        // photo.
        tl.Capture[p] = Day0 + rng.bounded(5.0);
        other << p;
    }
    m.AddFilesToTimeline(other, tl); // answered Yes: aligned as it is added
    EXPECT_EQ(m.FoldersSelected[1].Shift, 0.0L);
    ASSERT_EQ(m.AlignResults.size(), 1u);
    EXPECT_FALSE(m.AlignResults[0].Found);
    // Shifts set by hand in both directions, one of them beyond a day, that a failed search must
    // not overwrite.
    const struct {
        double handShift, referenceShift; // seconds
    } cases[] = {{100, 0}, {-3 * 3600 - 7, 600}, {86400 + 12, -45}};
    for (const auto& c : cases) {
        m.SetFolderShift(0, c.referenceShift * Sec, tl);
        m.SetFolderShift(1, c.handShift * Sec, tl);
        // Setting the two shifts may sort the time line, so the count is taken after them.
        const int resorts = tl.Resorts;
        EXPECT_FALSE(m.AutoAlignFolders("/noise/", true, tl)) << c.handShift;
        EXPECT_NEAR(double(m.FoldersSelected[1].Shift * 86400.0L), c.handShift, 1e-4);
        // The model works from capture times rounded to whole seconds, so the expected time is
        // rounded before the shift is added.
        EXPECT_NEAR(tl.TimeOf("/noise/0.jpg"),
                    RoundTimeToSecond(tl.Capture["/noise/0.jpg"]) + c.handShift * Sec, 1e-9);
        EXPECT_EQ(tl.Resorts, resorts);
        ASSERT_EQ(m.AlignResults.size(), 1u);
        EXPECT_EQ(m.AlignResults[0].Folder, 1);
        EXPECT_FALSE(m.AlignResults[0].Found);
        EXPECT_EQ(m.AlignResults[0].Matched, 0);
    }
    // Adding files that bring no new folder runs no alignment and leaves nothing to tell.
    m.AddFilesToTimeline(other, tl);
    EXPECT_TRUE(m.AlignResults.empty());
}

// The files are removed in stages: one at the front of the list, which moves the later indices,
// then a whole camera, which must take its folder along.
TEST(TimeSync, FilesThatLeftOrWereRenamedFollowInTheLists) {
    FakeTimeline tl;
    QStringList a, b;
    MakeEvent(tl, a, b, 600);
    TTimeSyncModel m = MakeModel(7, true);
    m.AddFilesToTimeline(a, tl);
    m.AddFilesToTimeline(b, tl);
    ASSERT_EQ(m.FoldersSelected.size(), 2u);
    const size_t files = m.FilesSelected.size();
    // Entries move when others are removed, so the file is recognised by its id.
    const QString keptId = m.FilesSelected[1].Id;
    m.CurrentFileIndex = 1;

    // A renamed file keeps its entry, id and time under its new name.
    const QString renamed = a[1] + ".renamed.jpg";
    // Only the listed file counts; a rename of an unknown file is passed over and adds no entry.
    EXPECT_EQ(m.FilesRenamed({{a[1], renamed}, {"/not/listed.jpg", "/x.jpg"}}), 1);
    EXPECT_EQ(m.FileIndexOf(renamed), 1);
    EXPECT_LT(m.FileIndexOf(a[1]), 0);

    // Files that left go; the current file stays current at its new place.
    EXPECT_EQ(m.ForgetFiles({a[0], "/not/listed.jpg"}), 1);
    EXPECT_EQ(m.FilesSelected.size(), files - 1);
    EXPECT_EQ(m.FilesSelected[size_t(m.CurrentFileIndex)].Id, keptId);
    // A folder left without files goes too.
    EXPECT_EQ(m.ForgetFiles(b), b.size());
    ASSERT_EQ(m.FoldersSelected.size(), 1u);
    EXPECT_EQ(m.FoldersSelected[0].FolderPath, "/event/camA/");
    EXPECT_EQ(m.ForgetFiles({}), 0);
}

TEST(TimeSync, FilesMovedOnDiskFollowInTheOrderItHappened) {
    const QStringList a{"/c/a/1.jpg", "/c/a/2.jpg", "/c/a/3.jpg", "/c/a/4.jpg"}, b{"/c/b/5.jpg"};
    struct Case {
        const char* What;
        // A move is the old path and the new one; an empty new path means the file is gone. The
        // order counts, since a later move may use a name that an earlier one made or freed.
        std::vector<TFileMove> Moves;
        // Each entry left, in list order: the file it was (1 to 5) and its path now.
        std::vector<std::pair<int, QString>> Left;
        // Renamed counts entries that end up under another path, not the moves: a file renamed
        // twice counts once, one renamed and back not at all. An entry whose name is taken over by
        // another file counts as removed.
        int Removed = 0, Renamed = 0;
    };
    const Case cases[] = {
        {"removed", {{a[0], ""}}, {{2, a[1]}, {3, a[2]}, {4, a[3]}, {5, b[0]}}, 1, 0},
        {"renamed",
         {{a[1], "/c/a/x.jpg"}},
         {{1, a[0]}, {2, "/c/a/x.jpg"}, {3, a[2]}, {4, a[3]}, {5, b[0]}},
         0,
         1},
        {"renamed twice",
         {{a[1], "/c/a/x.jpg"}, {"/c/a/x.jpg", "/c/a/y.jpg"}},
         {{1, a[0]}, {2, "/c/a/y.jpg"}, {3, a[2]}, {4, a[3]}, {5, b[0]}},
         0,
         1},
        {"swapped through a third name",
         {{a[0], "/c/a/t.jpg"}, {a[1], a[0]}, {"/c/a/t.jpg", a[1]}},
         {{1, a[1]}, {2, a[0]}, {3, a[2]}, {4, a[3]}, {5, b[0]}},
         0,
         2},
        {"renamed over another", {{a[2], a[3]}}, {{1, a[0]}, {2, a[1]}, {3, a[3]}, {5, b[0]}}, 1, 1},
        {"renamed, then removed",
         {{a[1], "/c/a/x.jpg"}, {"/c/a/x.jpg", ""}},
         {{1, a[0]}, {3, a[2]}, {4, a[3]}, {5, b[0]}},
         1,
         0},
        {"removed, then another renamed to its name",
         {{a[0], ""}, {a[1], a[0]}},
         {{2, a[0]}, {3, a[2]}, {4, a[3]}, {5, b[0]}},
         1,
         1},
        {"renamed and back",
         {{a[1], "/c/a/x.jpg"}, {"/c/a/x.jpg", a[1]}},
         {{1, a[0]}, {2, a[1]}, {3, a[2]}, {4, a[3]}, {5, b[0]}},
         0,
         0},
        {"files not in the lists",
         {{"/c/a/9.jpg", ""}, {"/c/a/8.jpg", a[0]}},
         {{1, a[0]}, {2, a[1]}, {3, a[2]}, {4, a[3]}, {5, b[0]}},
         0,
         0},
        {"another spelling of a path",
         {{"/c/a//3.jpg", ""}},
         {{1, a[0]}, {2, a[1]}, {4, a[3]}, {5, b[0]}},
         1,
         0},
        {"a camera's last file", {{b[0], ""}}, {{1, a[0]}, {2, a[1]}, {3, a[2]}, {4, a[3]}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        FakeTimeline tl;
        for (const QString& p : a + b)
            tl.Capture[p] = Day0;
        TTimeSyncModel m = MakeModel(7, false);
        m.AddFilesToTimeline(a, tl);
        m.AddFilesToTimeline(b, tl);
        ASSERT_EQ(m.FilesSelected.size(), 5u);
        // Ids stay with an entry through renames, so they tell afterwards which of the five files
        // it was.
        std::map<QString, int> number; // id -> the file it was
        for (int i = 0; i < 5; ++i)
            number[m.FilesSelected[size_t(i)].Id] = i + 1;
        // Set straight in the list, as a mark that the second folder's entry survives unchanged
        // and is not made anew.
        m.FoldersSelected[1].Shift = 0.25;
        const QString current = m.FilesSelected[2].Id;
        // File 3 is the current one. It is renamed over file 4 in one case and removed in another,
        // so both outcomes below occur.
        m.CurrentFileIndex = 2;

        const TTimeSyncModel::TMovesFollowed r = m.FollowFileMoves(c.Moves);
        EXPECT_EQ(r.Removed, c.Removed);
        EXPECT_EQ(r.Renamed, c.Renamed);
        std::vector<std::pair<int, QString>> left;
        // An id that was not there before would be numbered 0 here and fail the comparison, so a
        // replaced entry is noticed.
        for (const TFileSelected& f : m.FilesSelected)
            left.push_back({number[f.Id], f.FilePath});
        EXPECT_EQ(left, c.Left);
        for (int i = 0; i < int(m.FilesSelected.size()); ++i) {
            // Looking up the new path must find the entry at its present index, although both
            // paths and indices have changed.
            EXPECT_EQ(m.FileIndexOf(m.FilesSelected[size_t(i)].FilePath), i);
            // Following a rename must keep the capture time the entry already had.
            EXPECT_EQ(m.FilesSelected[size_t(i)].OriginalTime, RoundTimeToSecond(Day0));
        }
        // A renamed file stays in its folder; a folder left without files goes, the other keeps its shift.
        const bool bLeft = std::any_of(left.begin(), left.end(), [](const auto& e) { return e.first == 5; });
        ASSERT_EQ(m.FoldersSelected.size(), bLeft ? 2u : 1u);
        // Folder B has file 5 alone, so its entry stays just as long as that file does.
        if (bLeft) {
            EXPECT_EQ(m.FoldersSelected[1].Shift, 0.25);
        }
        const bool currentLeft =
            std::any_of(left.begin(), left.end(), [](const auto& e) { return e.first == 3; });
        if (currentLeft) {
            ASSERT_GE(m.CurrentFileIndex, 0);
            EXPECT_EQ(m.FilesSelected[size_t(m.CurrentFileIndex)].Id, current);
        } else {
            // With the current file gone none is current; the index must not pass to a neighbour.
            EXPECT_EQ(m.CurrentFileIndex, -1);
        }
    }
}
