/*
 * Checks the helpers that decide how the time line looks: day groups and their captions, folder
 * band colours, shift and reference marks, header texts and the width limits of the left panel.
 * Each helper is called with plain values and judged by what it returns, so no window is needed.
 * Most tests walk a table of cases in which each row covers one rule or boundary. Expected dates
 * are built with the same fixed locale that is passed to the helper, which keeps the results
 * independent of the machine's settings.
 */
#include "main/timeline/TimelineGroups.h"
#include "common/FileRoutines.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {
// Takes seconds as well, so that times on either side of midnight can be told apart.
double At(int y, int mo, int d, int h, int mi, int s) {
    return QDateTimeToDays(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}
} // namespace

// Day zero (1899-12-30 00:00, a count of 0) and the days before it (below 0) are days like any other.
TEST(TimelineGroups, DaysInTimeOrderWithUndatedFirst) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The two times in 1890 are about -3499.25 and -3499.77. Dropping the fraction gives -3499 for
    // both, while rounding down would give -3500, the day before. The last second of 1 March and
    // midnight of 2 March must fall into different groups.
    const std::vector<double> times{NoDateTime,
                                    At(1890, 6, 1, 6, 0, 0),
                                    At(1890, 6, 1, 18, 30, 0),
                                    At(1899, 12, 30, 0, 0, 0),
                                    At(2026, 3, 1, 9, 0, 0),
                                    At(2026, 3, 1, 23, 59, 59),
                                    At(2026, 3, 2, 0, 0, 0),
                                    At(2026, 3, 2, 18, 0, 0)};
    const TDayGroups g = BuildDayGroups(times, en, "Unknown");
    const QStringList days{"Unknown", en.toString(QDate(1890, 6, 1), QLocale::LongFormat),
                           en.toString(QDate(1899, 12, 30), QLocale::LongFormat),
                           en.toString(QDate(2026, 3, 1), QLocale::LongFormat),
                           en.toString(QDate(2026, 3, 2), QLocale::LongFormat)};
    EXPECT_EQ(g.Captions, days);
    EXPECT_EQ(g.ItemGroup, (std::vector<int>{0, 1, 1, 2, 3, 3, 4, 4}));
    // The expected captions come from the same locale call, so this checks the year against a
    // literal.
    EXPECT_TRUE(g.Captions[1].contains("1890"));
    EXPECT_EQ(DayGroupCaption(At(1850, 6, 1, 12, 0, 0), en, "Unknown"),
              en.toString(QDate(1850, 6, 1), QLocale::LongFormat));
}

// Groups follow the captions, not the order: a day or the undated coming back joins its first group.
TEST(TimelineGroups, ADayComingBackJoinsItsGroup) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const double d1 = At(2026, 3, 1, 9, 0, 0), d2 = At(2026, 3, 2, 9, 0, 0);
    // Numbers are handed out at first appearance: in the second row d1 comes first and takes 0, so
    // the undated files get 1. Adding 0.1 moves a time by 2 h 24 min, from 09:00 to 11:24 on the
    // same day. No times give no groups and no captions.
    const struct {
        std::vector<double> times;
        std::vector<int> groups;
        int captions;
    } cases[] = {
        {{d1, d2, d1 + 0.1, d2 + 0.1}, {0, 1, 0, 1}, 2},
        {{d1, NoDateTime, d1, NoDateTime, d2}, {0, 1, 0, 1, 2}, 3},
        {{NoDateTime, NoDateTime, d2, d2, NoDateTime}, {0, 0, 1, 1, 0}, 2},
        {{}, {}, 0},
    };
    for (const auto& c : cases) {
        const TDayGroups g = BuildDayGroups(c.times, en, "Unknown");
        EXPECT_EQ(g.ItemGroup, c.groups);
        EXPECT_EQ(g.Captions.size(), c.captions);
    }
}

TEST(TimelineGroups, BandColours) {
    // The index counts from zero and the palette repeats after ten colours, so index 10 gets the
    // colour of index 0. No value at all means that no band is drawn, which differs from the grey
    // for index -1.
    struct Case {
        int folders, index;
        bool dimmed;
        std::optional<QColor> colour;
    } cases[] = {
        {1, 0, false, std::nullopt},           // one folder: no bands
        {2, 0, false, QColor(76, 175, 80)},    // green
        {2, 1, false, QColor(100, 149, 237)},  // blue
        {5, 2, false, QColor(210, 105, 60)},   // maroon, lightened
        {5, 3, false, QColor(186, 104, 200)},  // purple
        {5, 4, false, QColor(255, 82, 82)},    // red
        {7, 5, false, QColor(255, 193, 7)},    // sixth folder: a colour of its own
        {12, 10, false, QColor(76, 175, 80)},  // the eleventh repeats the first
        {3, -1, false, QColor(158, 158, 158)}, // a file of no listed folder
        {3, 1, true, std::nullopt},            // dimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.folders) + "/" + std::to_string(c.index));
        EXPECT_EQ(FolderBandColor(c.folders, c.index, c.dimmed), c.colour);
    }
}

TEST(TimelineGroups, ShiftAndReferenceMarks) {
    TTimeSyncModel model;
    TFolderSelected ref;
    ref.FolderPath = "/ref/";
    ref.IsBase = 1;
    // Shifts are in days, so this is one hour.
    ref.Shift = 1.0L / 24;
    TFolderSelected other;
    other.FolderPath = "/cam/";
    // The vector holds copies, so later changes have to be made to the model's entry and not to
    // ref.
    model.FoldersSelected = {ref, other};

    const TFolderMarks both = FolderMarksFor(model, "/ref/a.jpg", false);
    EXPECT_TRUE(both.ShiftMark);
    EXPECT_TRUE(both.ReferenceMark);
    // With a shift mark present the reference mark stands at 19; once the shift is zero it moves
    // back to 3.
    EXPECT_EQ(both.ReferenceX, 19);
    const TFolderMarks none = FolderMarksFor(model, "/cam/b.jpg", false);
    EXPECT_FALSE(none.ShiftMark || none.ReferenceMark);
    // With true as the third argument the reference mark is dropped, even for a file of the
    // reference folder.
    EXPECT_FALSE(FolderMarksFor(model, "/ref/a.jpg", true).ReferenceMark);
    model.FoldersSelected[0].Shift = 0;
    EXPECT_EQ(FolderMarksFor(model, "/ref/a.jpg", false).ReferenceX, 3);
}

TEST(TimelineGroups, HeaderTexts) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The extra 0.6 s makes the time 09:05:07.6, which has to be shown rounded as 09:05:08;
    // cutting it off would give 07.
    const double t = At(2026, 3, 1, 9, 5, 7) + 0.6 / 86400;
    const QString date = en.toString(QDate(2026, 3, 1), QLocale::ShortFormat);
    EXPECT_EQ(HotTrackText("/a/b.jpg", t, en), "/a/b.jpg  [09:05:08 " + date + "]");
    EXPECT_EQ(DragTargetText("Target", "/a/b.jpg", t, en), "Target - /a/b.jpg  [09:05:08 " + date + "]");
    // Only trailing blanks are removed and leading ones stay, so a caption of nothing but blanks
    // becomes empty.
    EXPECT_EQ(HeaderCaption("  Time line "), "  Time line");
    EXPECT_EQ(HeaderCaption("   "), "");
}

TEST(TimelineGroups, LeftPanelLimits) {
    // The minimum is the larger of 200 and parts plus 1, the maximum 40 % of the common width but
    // not below the minimum. For 400 that share is 160, so the maximum rises to 200; for 1001 it
    // is 400.4, which becomes 400.
    struct Case {
        int common, parts, min, max;
    } cases[] = {
        {1000, 150, 200, 400}, // 40 %, the minimum of 200
        {1000, 260, 261, 400}, // the parts' widths plus 1
        {400, 150, 200, 200},  // the minimum wins over 40 %
        {1001, 0, 200, 400},   // rounded
    };
    for (const Case& c : cases) {
        const TWidthLimits l = LeftPanelLimits(c.common, c.parts);
        EXPECT_EQ(l.Minimum, c.min);
        EXPECT_EQ(l.Maximum, c.max);
    }
}
