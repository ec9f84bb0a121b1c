#include "main/timeline/ManualAlign.h"
#include "common/FileRoutines.h"
#include "main/timeline/FakeTimeline.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {
const double Day = QDateTimeToDays(QDateTime(QDate(2026, 5, 9), QTime(0, 0, 0)));

double At(int h, int m, int s) {
    return Day + (h * 3600 + m * 60 + s) / 86400.0;
}

std::string Clock(double t) {
    return DaysToQDateTime(RoundTimeToSecond(t)).time().toString("HH:mm:ss").toStdString();
}

std::string Moment(double t) {
    return DaysToQDateTime(RoundTimeToSecond(t)).toString("yyyy-MM-dd HH:mm:ss").toStdString();
}

// Folders and files set up directly: every item shows its original time plus its folder's shift.
struct Scene {
    TTimeSyncModel Model;
    FakeTimeline Timeline;

    void Folder(const QString& path, bool reference = false, double shiftSeconds = 0) {
        TFolderSelected f;
        f.FolderPath = path;
        f.IsBase = reference ? 1 : 0;
        f.Shift = static_cast<long double>(shiftSeconds) / 86400.0L;
        Model.FoldersSelected.push_back(f);
    }
    void File(const QString& path, double original) {
        TFileSelected f;
        f.FilePath = path;
        f.FolderPath = AlignFolderOf(path);
        f.OriginalTime = original;
        Model.FilesSelected.push_back(f);
        const int folder = Model.FolderIndexOf(f.FolderPath);
        const long double shift = folder < 0 ? 0 : Model.FoldersSelected[size_t(folder)].Shift;
        Timeline.Items.push_back({path, ShiftTime(original, shift)});
        Timeline.Resort();
    }
    std::string ClockOf(const QString& path) const { return Clock(Timeline.TimeOf(path)); }
    long double ShiftSeconds(const QString& folder) const {
        return Model.FoldersSelected[size_t(Model.FolderIndexOf(folder))].Shift * 86400.0L;
    }
};
} // namespace

TEST(ManualAlign, NeighboursFromTheInsertMark) {
    // Time line: P (reference), X, Y (second camera), Q (reference).
    const QString P = "/ref/p.jpg", X = "/cam/x.jpg", Y = "/cam/y.jpg", Q = "/ref/q.jpg";
    const QStringList line{P, X, Y, Q};
    struct Case {
        QString dragged;
        int mark;
        TInsertMark where;
        bool move;
        QString before, after;
    } cases[] = {
        {X, 0, TInsertMark::Before, true, "", P},   // before the first item
        {X, 3, TInsertMark::After, true, Q, ""},    // after the last item
        {X, 1, TInsertMark::After, false, "", ""},  // the mark on the dragged image itself
        {X, 2, TInsertMark::Before, false, "", ""}, // between X and Y: both of its own folder
        {P, 2, TInsertMark::Before, true, X, Y},    // between two foreign images
        {X, 3, TInsertMark::Before, true, "", Q},   // Y (own folder) before, Q after
        {Y, 0, TInsertMark::After, true, P, ""},    // P before, X (own folder) after
        {P, 1, TInsertMark::Before, true, "", X},   // the dragged image is the before item
        {X, 0, TInsertMark::OnItem, true, P, P},    // dropped onto a foreign image
        {X, 2, TInsertMark::OnItem, false, "", ""}, // onto an image of its own folder
        {X, 0, TInsertMark::Other, false, "", ""},
        {X, 7, TInsertMark::Before, false, "", ""}, // no mark item
    };
    for (const Case& c : cases) {
        const TDropNeighbours n = ResolveDropNeighbours(line, c.dragged, c.mark, c.where);
        SCOPED_TRACE(c.dragged.toStdString() + " mark " + std::to_string(c.mark));
        EXPECT_EQ(n.Move, c.move);
        EXPECT_EQ(n.Before, c.before);
        EXPECT_EQ(n.After, c.after);
    }
}

TEST(ManualAlign, DraggedImageLandsOneSecondFromItsNeighbour) {
    struct Case {
        const char* name;
        TInsertMark where;
        int markIndex; // in the time line P 10:00:00, Q 10:05:00 (reference), X 10:30:00 (second camera)
        const char* expectX;
    } cases[] = {
        {"between P and Q", TInsertMark::After, 0, "10:00:01"},
        {"before P", TInsertMark::Before, 0, "09:59:59"},
        {"onto Q", TInsertMark::OnItem, 1, "10:05:01"},
        {"after Q (the last before X)", TInsertMark::After, 1, "10:05:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.Folder("/ref/", true);
        s.Folder("/cam/");
        s.File("/ref/p.jpg", At(10, 0, 0));
        s.File("/ref/q.jpg", At(10, 5, 0));
        s.File("/cam/x.jpg", At(10, 30, 0));
        s.File("/cam/w.jpg", At(10, 40, 0));
        TManualAlignDrag drag;
        drag.Start();
        drag.Enter("/cam/x.jpg");
        ASSERT_TRUE(drag.Over(s.Timeline.FilePaths(), c.markIndex, c.where));
        drag.Drop();
        ASSERT_TRUE(drag.End(true));
        EXPECT_TRUE(ApplyManualAlignment(s.Model, s.Timeline, drag.DraggedPath, drag.DropBeforePath,
                                         drag.DropAfterPath));
        EXPECT_EQ(s.ClockOf("/cam/x.jpg"), c.expectX);
        // The whole folder moves with it; the reference stays.
        EXPECT_NEAR(double(s.Timeline.TimeOf("/cam/w.jpg") - s.Timeline.TimeOf("/cam/x.jpg")) * 86400, 600,
                    1e-3);
        EXPECT_EQ(s.ClockOf("/ref/p.jpg"), "10:00:00");
        EXPECT_EQ(s.ShiftSeconds("/ref/"), 0);
    }
}

TEST(ManualAlign, ReferenceImageMovesItsNeighboursFolders) {
    // R (reference) 12:00:00 dropped between B 11:00:00 and A a few seconds later.
    struct Case {
        const char* name;
        const char* folderA;
        int gap;
        const char* expectB;
        const char* expectA;
    } cases[] = {
        {"two folders: the gap shrinks to an even count", "/c3/", 11, "11:59:59", "12:00:09"},
        {"two folders: an even gap keeps its length", "/c3/", 10, "11:59:59", "12:00:09"},
        {"one folder: only B's target", "/c2/", 11, "11:59:59", "12:00:10"},
        {"a burst within one second: A stays", "/c3/", 1, "11:59:59", "11:00:01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.Folder("/ref/", true);
        s.Folder("/c2/");
        s.Folder("/c3/");
        s.File("/ref/r.jpg", At(12, 0, 0));
        s.File("/c2/b.jpg", At(11, 0, 0));
        const QString a = QString(c.folderA) + "a.jpg";
        s.File(a, At(11, 0, c.gap));
        EXPECT_TRUE(ApplyManualAlignment(s.Model, s.Timeline, "/ref/r.jpg", "/c2/b.jpg", a));
        EXPECT_EQ(s.ClockOf("/ref/r.jpg"), "12:00:00");
        EXPECT_EQ(s.ClockOf("/c2/b.jpg"), c.expectB);
        EXPECT_EQ(s.ClockOf(a), c.expectA);
        EXPECT_EQ(s.ShiftSeconds("/ref/"), 0);
    }
}

// A scan of an old print keeps its 1890 date: a day count below 0 is a date like any other, in every role.
TEST(ManualAlign, PhotosDatedBeforeDayZeroTakePartInEveryRole) {
    const double old = QDateTimeToDays(QDateTime(QDate(1890, 6, 1), QTime(18, 30, 0)));
    struct Case {
        const char* name;
        const char* dragged;
        const char* before;
        const char* expectOld;  // /old/o1.jpg afterwards
        const char* expectOld2; // /old/o2.jpg, ten minutes after it in the same folder
        const char* expectCam;  // /cam/x.jpg
    } cases[] = {
        {"dragged after a photo of 2026: its folder follows it", "/old/o1.jpg", "/cam/x.jpg",
         "2026-05-09 10:00:01", "2026-05-09 10:10:01", "2026-05-09 10:00:00"},
        {"the photo a dragged one lands beside", "/cam/x.jpg", "/old/o1.jpg", "1890-06-01 18:30:00",
         "1890-06-01 18:40:00", "1890-06-01 18:30:01"},
        {"the neighbour of a reference photo: its folder moves", "/ref/r.jpg", "/old/o1.jpg",
         "2026-05-09 11:59:59", "2026-05-09 12:09:59", "2026-05-09 10:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.Folder("/ref/", true);
        s.Folder("/cam/");
        s.Folder("/old/");
        s.File("/ref/r.jpg", At(12, 0, 0));
        s.File("/cam/x.jpg", At(10, 0, 0));
        s.File("/old/o1.jpg", old);
        s.File("/old/o2.jpg", IncSeconds(old, 600));
        EXPECT_TRUE(ApplyManualAlignment(s.Model, s.Timeline, c.dragged, c.before, ""));
        EXPECT_EQ(Moment(s.Timeline.TimeOf("/old/o1.jpg")), c.expectOld);
        EXPECT_EQ(Moment(s.Timeline.TimeOf("/old/o2.jpg")), c.expectOld2);
        EXPECT_EQ(Moment(s.Timeline.TimeOf("/cam/x.jpg")), c.expectCam);
        EXPECT_EQ(Moment(s.Timeline.TimeOf("/ref/r.jpg")), "2026-05-09 12:00:00");
    }
}

TEST(ManualAlign, RightShiftOfZeroReplacesAWrongShift) {
    Scene s;
    s.Folder("/ref/", true);
    s.Folder("/cam/", false, 3600); // an earlier, wrong shift of one hour
    s.File("/ref/p.jpg", At(9, 59, 59));
    s.File("/cam/x.jpg", At(10, 0, 0));
    s.File("/cam/undated.jpg", NoDateTime);
    EXPECT_EQ(s.ClockOf("/cam/x.jpg"), "11:00:00");
    EXPECT_TRUE(ApplyManualAlignment(s.Model, s.Timeline, "/cam/x.jpg", "/ref/p.jpg", ""));
    EXPECT_EQ(s.ShiftSeconds("/cam/"), 0);
    EXPECT_EQ(s.ClockOf("/cam/x.jpg"), "10:00:00");
    // A file without a capture time stays where it is.
    EXPECT_FALSE(HasDateTime(s.Timeline.TimeOf("/cam/undated.jpg")));
    // Dropping again at the same place changes nothing.
    EXPECT_FALSE(ApplyManualAlignment(s.Model, s.Timeline, "/cam/x.jpg", "/ref/p.jpg", ""));
}

TEST(ManualAlign, MenuTargetsMatchTheDrops) {
    const QString S = "/cam/s.jpg", T = "/ref/t.jpg";
    for (bool before : {true, false}) {
        Scene s;
        s.Folder("/ref/", true);
        s.Folder("/cam/");
        s.File(T, At(15, 0, 0));
        s.File(S, At(8, 0, 0));
        ASSERT_TRUE(CanUseAsTarget(T, S));
        // Target before (tag 0): the picked image is the after neighbour; target after (tag 1): before.
        EXPECT_TRUE(
            ApplyManualAlignment(s.Model, s.Timeline, S, before ? QString() : T, before ? T : QString()));
        EXPECT_EQ(s.ClockOf(S), before ? "14:59:59" : "15:00:01");
    }
    EXPECT_FALSE(CanUseAsTarget("/ref/t.jpg", "/ref/u.jpg")); // same folder
    EXPECT_FALSE(CanUseAsTarget("/ref/t.jpg", ""));
    EXPECT_FALSE(CanUseAsTarget("/ref/t.jpg", "/ref/t.jpg"));
    EXPECT_TRUE(CanUseAsTarget("/ref/t.jpg", "/REF/t.jpg")); // paths are compared exactly
}

TEST(ManualAlign, DragAlignsOnlyAfterADropOnTheTimeline) {
    const QStringList line{"/ref/p.jpg", "/cam/x.jpg"};
    TManualAlignDrag drag;
    drag.Start();
    drag.Enter("/cam/x.jpg");
    EXPECT_TRUE(drag.Over(line, 0, TInsertMark::OnItem));
    drag.Leave(); // left the time line: the neighbours go
    EXPECT_TRUE(drag.DropBeforePath.isEmpty() && drag.DropAfterPath.isEmpty());
    EXPECT_FALSE(drag.End(true)); // dropped somewhere else
    drag.Finish();

    drag.Start();
    drag.Enter("/cam/x.jpg");
    EXPECT_TRUE(drag.Over(line, 0, TInsertMark::OnItem));
    drag.Drop();
    EXPECT_FALSE(drag.End(false)); // refused
    drag.Start();
    drag.Enter("/cam/x.jpg");
    EXPECT_TRUE(drag.Over(line, 0, TInsertMark::OnItem));
    drag.Drop();
    EXPECT_TRUE(drag.End(true));
    drag.Finish();
    EXPECT_TRUE(drag.DraggedPath.isEmpty());
}

TEST(ManualAlign, ReferenceBoxRebasesEveryShift) {
    Scene s;
    s.Folder("/ref/", true);
    s.Folder("/c2/", false, 7200);
    s.Folder("/c3/", false, -3600);
    s.File("/ref/a.jpg", At(10, 0, 0));
    s.File("/c2/b.jpg", At(8, 30, 0));
    s.File("/c3/c.jpg", At(11, 15, 0));
    const QStringList order = s.Timeline.FilePaths();

    EXPECT_EQ(SetReferenceFolder(s.Model, s.Timeline, 1, true), TReferenceChange::Checked);
    EXPECT_EQ(s.ShiftSeconds("/ref/"), -7200);
    EXPECT_EQ(s.ShiftSeconds("/c2/"), 0);
    EXPECT_EQ(s.ShiftSeconds("/c3/"), -10800);
    EXPECT_EQ(s.Model.ReferenceFolderIndex(), 1);
    EXPECT_EQ(s.Timeline.FilePaths(), order);
    EXPECT_EQ(s.ClockOf("/c2/b.jpg"), "08:30:00");
    EXPECT_EQ(s.ClockOf("/ref/a.jpg"), "08:00:00");

    // Unchecking is refused while there are several folders.
    EXPECT_EQ(SetReferenceFolder(s.Model, s.Timeline, 1, false), TReferenceChange::Refused);
    EXPECT_EQ(s.Model.ReferenceFolderIndex(), 1);

    Scene one;
    one.Folder("/ref/", true);
    EXPECT_EQ(SetReferenceFolder(one.Model, one.Timeline, 0, false), TReferenceChange::Unchecked);
    EXPECT_EQ(one.Model.ReferenceFolderIndex(), -1);
    EXPECT_EQ(SetReferenceFolder(one.Model, one.Timeline, 4, true), TReferenceChange::Ignored);
}
