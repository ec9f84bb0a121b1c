#include "common/DayCounts.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {
double At(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return DateTimeToDays(QDate(y, mo, d), QTime(h, mi, s, ms));
}
std::string Text(double time) {
    QDate date;
    QTime clock;
    DaysToDateTime(time, date, clock);
    return (date.toString("yyyy-MM-dd") + ' ' + clock.toString("HH:mm:ss")).toStdString();
}
} // namespace

// Before 1899-12-30 a day count holds its day and its time of day apart (06:00 of the day before is -1.25),
// so a shift added as a plain number once moved such clocks the wrong way.
TEST(DayCounts, ShiftsMoveTheClockTheRightWayOnEitherSideOfDayZero) {
    const struct {
        double time;
        qint64 seconds;
        const char* moved;
    } cases[] = {
        {At(1899, 12, 29, 6, 0), 3600, "1899-12-29 07:00:00"},
        {At(1899, 12, 29, 23, 30), 3600, "1899-12-30 00:30:00"},
        {At(1899, 12, 29, 23, 59, 59), 1, "1899-12-30 00:00:00"},
        {At(1899, 12, 30, 0, 0), -1, "1899-12-29 23:59:59"},
        {At(1899, 12, 30, 0, 30), -3600, "1899-12-29 23:30:00"},
        {At(1899, 12, 31, 0, 30), -3600, "1899-12-30 23:30:00"},
        {At(1899, 12, 31, 0, 30), -2 * 86400, "1899-12-29 00:30:00"},
        {At(1850, 6, 1, 12, 0), -3600, "1850-06-01 11:00:00"},
        {At(1850, 6, 1, 12, 0), 3600, "1850-06-01 13:00:00"},
        {At(1850, 6, 1, 0, 30), -3600, "1850-05-31 23:30:00"},
        {At(1850, 6, 1, 12, 0), 50 * 365 * 86400LL, "1900-05-20 12:00:00"},
        {At(1, 1, 1, 1, 0), -3600, "0001-01-01 00:00:00"},
        {At(1, 1, 1, 0, 0), 86400 + 61, "0001-01-02 00:01:01"},
        {At(9999, 12, 31, 22, 59, 59), 3600, "9999-12-31 23:59:59"},
        {At(2014, 5, 6, 7, 8, 9), -3600, "2014-05-06 06:08:09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.time) + " by " + std::to_string(c.seconds) + " s");
        const double byShift = ShiftTime(c.time, c.seconds / 86400.0L);
        const double bySeconds = IncSeconds(c.time, double(c.seconds));
        EXPECT_EQ(Text(RoundTimeToSecond(byShift)), c.moved);
        EXPECT_EQ(Text(RoundTimeToSecond(bySeconds)), c.moved);
        // The way back, and the difference of the two times, is the shift.
        EXPECT_EQ(Text(RoundTimeToSecond(ShiftTime(byShift, -c.seconds / 86400.0L))), Text(c.time));
        EXPECT_NEAR(double(TimeDifference(byShift, c.time) * 86400.0L), double(c.seconds), 1e-3);
        EXPECT_EQ(CompareTimes(c.time, byShift), c.seconds > 0 ? -1 : 1);
        EXPECT_NEAR(double(TimeDifference(byShift, bySeconds) * 86400.0L), 0, 1e-3);
    }
}

TEST(DayCounts, TimesCompareAndRoundInTheOrderOfTheClock) {
    // Ascending moments; as plain numbers the two of 1899-12-29 stand the other way round.
    const double ascending[] = {
        At(1, 1, 1, 0, 0),         At(1850, 6, 1, 11, 59, 59), At(1850, 6, 1, 12, 0),
        At(1899, 12, 29, 6, 0),    At(1899, 12, 29, 18, 0),    At(1899, 12, 30, 0, 0),
        At(1899, 12, 30, 0, 0, 1), At(1899, 12, 31, 12, 0),    At(9999, 12, 31, 23, 59, 59)};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(Text(ascending[i]));
        EXPECT_LT(CompareTimes(ascending[i], ascending[i + 1]), 0);
        EXPECT_GT(CompareTimes(ascending[i + 1], ascending[i]), 0);
        EXPECT_EQ(CompareTimes(ascending[i], ascending[i]), 0);
        EXPECT_GT(TimeDifference(ascending[i + 1], ascending[i]), 0);
    }
    // A time of day rounds to the nearer second, a hair before midnight to the next day, before day zero too.
    const struct {
        double time;
        const char* rounded;
    } rounding[] = {
        {At(1899, 12, 29, 23, 59, 59, 600), "1899-12-30 00:00:00"},
        {At(1899, 12, 28, 23, 59, 59, 600), "1899-12-29 00:00:00"},
        {At(1850, 6, 1, 12, 0, 0, 400), "1850-06-01 12:00:00"},
        {At(1850, 6, 1, 12, 0, 0, 600), "1850-06-01 12:00:01"},
        {At(1899, 12, 30, 23, 59, 59, 600), "1899-12-31 00:00:00"},
        {-1.9999999999, "1899-12-30 00:00:00"},
    };
    for (const auto& r : rounding)
        EXPECT_EQ(Text(RoundTimeToSecond(r.time)), r.rounded) << Text(r.time);
    // A moment a hair before midnight, too close for a day count to hold apart from the day before, is
    // midnight.
    EXPECT_EQ(Text(DayCountOf(-1e-18L)), "1899-12-30 00:00:00");
    EXPECT_EQ(Text(DayCountOf(-1.0L - 1e-15L)), "1899-12-29 00:00:00");
    // Either form of a time of day zero (-0.5 and 0.5 are both its noon) is the same moment.
    EXPECT_EQ(CompareTimes(-0.5, 0.5), 0);
    EXPECT_EQ(Text(-0.5), "1899-12-30 12:00:00");
}

TEST(DayCounts, TheRangeOfTheEditorsAndTheTimeLine) {
    // The years the copies' EXIF dates carry, before day zero as well.
    EXPECT_TRUE(IsValidShiftedTime(At(1, 1, 1, 0, 0)));
    EXPECT_TRUE(IsValidShiftedTime(At(1850, 6, 1, 12, 0)));
    EXPECT_TRUE(IsValidShiftedTime(At(1899, 12, 31, 23, 59, 59)));
    EXPECT_TRUE(IsValidShiftedTime(At(9999, 12, 31, 23, 59, 59)));
    EXPECT_FALSE(IsValidShiftedTime(At(-1, 12, 31, 23, 59, 59)));
    EXPECT_FALSE(IsValidShiftedTime(ShiftTime(At(1, 1, 1, 0, 0), -1 / 86400.0L)));
    EXPECT_FALSE(IsValidShiftedTime(ShiftTime(At(9999, 12, 31, 23, 59, 59), 1 / 86400.0L)));
    EXPECT_FALSE(IsValidShiftedTime(NoDateTime));
    // What a saved copy's dates hold: four-digit years, after rounding to the second.
    EXPECT_TRUE(InFourDigitYears(At(1, 1, 1, 0, 0)));
    EXPECT_TRUE(InFourDigitYears(At(9999, 12, 31, 23, 59, 59, 400)));
    EXPECT_FALSE(InFourDigitYears(At(9999, 12, 31, 23, 59, 59, 600)));
    EXPECT_FALSE(InFourDigitYears(At(-1, 12, 31, 23, 59, 59)));
    EXPECT_FALSE(InFourDigitYears(NoDateTime));
}
