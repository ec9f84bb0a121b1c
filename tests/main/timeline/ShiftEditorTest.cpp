/*
 * Tests the conversions between a shift in days and the units a user edits or reads, and the
 * limits a folder's shift must respect. SplitShift turns a difference into days, hours, minutes
 * and seconds, EditorShift turns such parts back into days, and ShiftText writes them out. The two
 * directions are also run one after the other to show that nothing drifts. The last tests cover
 * the day count itself, including dates before its day 0, and the range of years a shifted file
 * may reach.
 */
#include "main/timeline/ShiftEditor.h"
#include "common/DayCounts.h"
#include "main/timeline/TimeSync.h"

#include "main/timeline/FakeTimeline.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
double Dhms(int d, int h, int m, double s) {
    return d + h / 24.0 + m / 1440.0 + s / 86400.0;
}

// SplitShift splits value minus base; result is its expected return value, false when the
// difference rounds to no whole second.
struct SplitCase {
    const char* name;
    double value;
    double base;
    bool result;
    TShiftParts parts;
};
} // namespace

TEST(SplitShift, SplitsIntoWholeUnits) {
    // Rounding to whole seconds has to come before the split. 2.9999999 hours is 0.00036 s short
    // of three hours and must give 3 h, and 23:59:59.6 must carry through every unit to one day
    // instead of showing 60 seconds.
    const SplitCase cases[] = {
        {"negative d h m s", -Dhms(1, 2, 3, 4), 0, true, {1, 2, 3, 4, true}},
        {"positive against a base", 45000.5 + Dhms(0, 1, 0, 0), 45000.5, true, {0, 1, 0, 0, false}},
        {"hair below three hours", 2.9999999 / 24, 0, true, {0, 3, 0, 0, false}},
        {"59.6 s carried to a minute", Dhms(0, 0, 0, 59.6), 0, true, {0, 0, 1, 0, false}},
        {"59.6 s carried through to a day", Dhms(0, 23, 59, 59.6), 0, true, {1, 0, 0, 0, false}},
        {"59.4 s stays", Dhms(0, 0, 0, 59.4), 0, true, {0, 0, 0, 59, false}},
        {"equal", 45000.25, 45000.25, false, {0, 0, 0, 0, false}},
        {"below half a second", Dhms(0, 0, 0, 0.4), 0, false, {0, 0, 0, 0, false}},
        {"just below two days", Dhms(1, 23, 59, 57), 0, true, {1, 23, 59, 57, false}},
        {"just below an hour, negative", -Dhms(0, 0, 59, 59.8), 0, true, {0, 1, 0, 0, true}},
        {"largest editor value", -Dhms(99999, 23, 59, 59), 0, true, {99999, 23, 59, 59, true}},
    };
    for (const SplitCase& c : cases) {
        TShiftParts p;
        EXPECT_EQ(SplitShift(c.value, c.base, p), c.result) << c.name;
        // The parts are compared for a false result too: 0.4 s must leave zeros and no minus sign.
        EXPECT_EQ(p.Days, c.parts.Days) << c.name;
        EXPECT_EQ(p.Hours, c.parts.Hours) << c.name;
        EXPECT_EQ(p.Minutes, c.parts.Minutes) << c.name;
        EXPECT_EQ(p.Seconds, c.parts.Seconds) << c.name;
        EXPECT_EQ(p.Negative, c.parts.Negative) << c.name;
    }
}

TEST(SplitShift, ShownShiftReappliesWithoutDrift) {
    // Whatever the editors show must give the same whole-second shift back when applied.
    for (double s : {59.51, 59.6, 3599.7, 86399.6, 172797.0, -59.6, -3599.51, 12345.4, -0.6}) {
        TShiftParts p;
        SplitShift(s / 86400.0, 0, p);
        // EditorShift cuts seconds that are too large instead of carrying them, so a split that
        // left 60 here would come back a second short. 59.6 s must therefore arrive as 1 min 0 s.
        EXPECT_LE(p.Seconds, MaxShiftSeconds) << s;
        EXPECT_NEAR(EditorShift(p) * 86400.0, std::nearbyint(s), 1e-6) << s;
    }
}

TEST(EditorShift, HoldsValuesInRangeAndSigns) {
    // Each unit is held to its own range with no carry into the next: 25 h becomes 23 h, not 1 d 1
    // h.
    EXPECT_NEAR(EditorShift({0, 25, 0, 0, false}), 23 / 24.0, 1e-12);
    EXPECT_NEAR(EditorShift({0, 0, 75, 99, true}), -(59 / 1440.0 + 59 / 86400.0), 1e-12);
    EXPECT_NEAR(EditorShift({123456, 0, 0, 0, false}), 99999.0, 1e-9);
    // Units below zero count as zero, and the direction comes from the flag alone, so only the 30
    // s remain.
    EXPECT_NEAR(EditorShift({-4, -1, 0, 30, false}), 30 / 86400.0, 1e-12);
    EXPECT_NEAR(EditorShift({1, 2, 3, 4, true}), -Dhms(1, 2, 3, 4), 1e-12);
    EXPECT_EQ(EditorShift({0, 0, 0, 0, true}), 0.0);
}

TEST(ShiftText, WritesUnitsBetweenShownOnes) {
    // Zero units are written between two shown ones but dropped at either end: 1 d 0 h 5 min names
    // the hours and leaves out the seconds. The expected texts contain the language keys because
    // no language file is loaded here.
    const struct {
        double shift;
        const char* text;
    } cases[] = {
        {Dhms(1, 0, 0, 5), "1 ALS_DAYS_1 0 ALS_HOURS_1 0 ALS_MINUTES_1 5 ALS_SECONDS_1"},
        {Dhms(1, 0, 5, 0), "1 ALS_DAYS_1 0 ALS_HOURS_1 5 ALS_MINUTES_1"},
        {Dhms(1, 0, 0, 0), "1 ALS_DAYS_1"},
        {Dhms(0, 2, 0, 0), "2 ALS_HOURS_1"},
        {-Dhms(0, 0, 1, 30), "- 1 ALS_MINUTES_1 30 ALS_SECONDS_1"},
        {Dhms(0, 0, 0, 59.6), "1 ALS_MINUTES_1"},
        {0, "-"},
        {-Dhms(0, 0, 0, 0.2), "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShiftText(c.shift), QString::fromLatin1(c.text)) << c.text;
}

TEST(DateTimeText, RoundsToSecondsAndShowsTheDate) {
    // 0.6 s past ten must show as 10:00:01, since the time is rounded and not cut.
    const double t = DateTimeToDays(QDate(2024, 3, 5), QTime(10, 0, 0)) + 0.6 / 86400.0;
    const QString text = DateTimeText(t);
    EXPECT_TRUE(text.startsWith("10:00:01 ")) << text.toStdString();
    // The time and the space after it take nine characters; the rest is the date in the current
    // locale's short format.
    EXPECT_EQ(text.mid(9), QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat));
}

TEST(DateTimeConversion, RoundTripsWallClockTimes) {
    for (const auto& [date, time] : {std::pair{QDate(1900, 1, 1), QTime(0, 0, 0)},
                                     std::pair{QDate(2024, 3, 31), QTime(2, 30, 0)}, // a DST gap in Europe
                                     std::pair{QDate(9999, 12, 31), QTime(23, 59, 59)},
                                     std::pair{QDate(1899, 12, 29), QTime(6, 0, 0)}}) {
        QDate d;
        QTime t;
        DaysToDateTime(DateTimeToDays(date, time), d, t);
        EXPECT_EQ(d, date);
        EXPECT_EQ(t, time);
    }
    EXPECT_DOUBLE_EQ(DateTimeToDays(QDate(1899, 12, 30), QTime(12, 0)), 0.5);
    // Below day 0 the time of day is counted away from zero: 29 December is day -1, and 6:00 adds
    // a quarter to the magnitude, giving -1.25. Plain subtraction or comparison of such values
    // goes wrong, which is why TimeDifference and CompareTimes are used.
    EXPECT_DOUBLE_EQ(DateTimeToDays(QDate(1899, 12, 29), QTime(6, 0)), -1.25);
}

TEST(CheckFolderShift, RefusesShiftsLeavingTheYears1To9999AndSaysWhichWouldDo) {
    TTimeSyncModel model;
    model.FoldersSelected.push_back({"f", "/a/", "", 0, 0});
    model.FoldersSelected.push_back({"g", "/b/", "", 0, 0});
    // This is -212.5, day -212 at noon, so the lower limit below also exercises a date before day
    // 0.
    const double old = DateTimeToDays(QDate(1899, 6, 1), QTime(12, 0));
    const double late = DateTimeToDays(QDate(9999, 6, 1), QTime(0, 0));
    model.FilesSelected.push_back({"1", "/a/1.jpg", "/a/", old});
    model.FilesSelected.push_back({"2", "/a/2.jpg", "/a/", late});
    model.FilesSelected.push_back({"3", "/b/3.jpg", "/b/", DateTimeToDays(QDate(2, 1, 1), QTime(0, 0))});
    // An undated file has no time that could leave the range and must not affect the check.
    model.FilesSelected.push_back({"4", "/a/4.jpg", "/a/", NoDateTime});
    model.FilesSelected.push_back({"5", "/b/5.jpg", "/b/", late});
    EXPECT_TRUE(model.CheckFolderShift(0, 0).Fits());
    EXPECT_TRUE(model.CheckFolderShift(0, -99999).Fits());
    // 213 days after 1 June 9999 is 31 December 9999, the last day allowed; 250 days would pass
    // it.
    EXPECT_TRUE(model.CheckFolderShift(0, 213).Fits());
    EXPECT_FALSE(model.CheckFolderShift(0, 250).Fits());
    EXPECT_TRUE(model.CheckFolderShift(5, -99999).Fits()); // no such folder

    // The shifts that fit run from the earliest file to the first second of the year 1 and from the latest
    // to the last of 9999, in whole seconds.
    const TTimeSyncModel::TShiftCheck a = model.CheckFolderShift(0, 250);
    EXPECT_EQ(a.OutCount, 1);
    // FirstOut is an index into FilesSelected, not a position within the folder.
    EXPECT_EQ(a.FirstOut, 1);
    ASSERT_TRUE(a.HasRange);
    // The latest file starts at midnight, so besides the 213 days it can still move 86399 s, to
    // 23:59:59.
    EXPECT_EQ(std::nearbyint(a.Highest * 86400), 213 * 86400.0 + 86399);
    EXPECT_EQ(
        std::nearbyint(a.Lowest * 86400),
        std::nearbyint(double(TimeDifference(DateTimeToDays(QDate(1, 1, 1), QTime(0, 0)), old)) * 86400));
    EXPECT_TRUE(model.CheckFolderShift(0, a.Lowest).Fits());
    EXPECT_TRUE(model.CheckFolderShift(0, a.Highest).Fits());
    // One second beyond either limit must fail, which shows that the reported range is exact.
    EXPECT_FALSE(model.CheckFolderShift(0, a.Highest + 1 / 86400.0L).Fits());
    EXPECT_FALSE(model.CheckFolderShift(0, a.Lowest - 1 / 86400.0L).Fits());
    // Out at either end: the file that leaves is named, whichever end it leaves by.
    const TTimeSyncModel::TShiftCheck b = model.CheckFolderShift(1, 1000);
    EXPECT_EQ(b.OutCount, 1);
    EXPECT_EQ(b.FirstOut, 4);
    // 1000 days back takes the file dated in the year 2 before the year 1, while the file of 9999
    // still fits.
    EXPECT_EQ(model.CheckFolderShift(1, -1000).FirstOut, 2);
    // A folder of files without dates passes any shift and has no range to tell.
    model.FoldersSelected.push_back({"h", "/c/", "", 0, 0});
    model.FilesSelected.push_back({"6", "/c/6.jpg", "/c/", NoDateTime});
    EXPECT_TRUE(model.CheckFolderShift(2, 99999).Fits());
    EXPECT_FALSE(model.CheckFolderShift(2, 99999).HasRange);
}
