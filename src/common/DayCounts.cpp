#include "common/DayCounts.h"

#include <cmath>

namespace {
const QDate DayZero(1899, 12, 30);
constexpr long double MsPerDay = 86400000.0L;
} // namespace

double DateTimeToDays(const QDate& date, const QTime& time) {
    if (!date.isValid()) return NoDateTime;
    const double day = double(DayZero.daysTo(date));
    const double frac = time.isValid() ? time.msecsSinceStartOfDay() / 86400000.0 : 0.0;
    // Day counts before 1899-12-30 carry the time of day in the same direction as the sign.
    return day < 0 ? day - frac : day + frac;
}

void DaysToDateTime(double days, QDate& date, QTime& time) {
    if (!std::isfinite(days)) {
        date = QDate();
        time = QTime();
        return;
    }
    // Rounded to the millisecond on the straight scale, so a time a hair before midnight is the next day's
    // midnight on either side of day zero.
    const qint64 ms = std::llround(LinearDays(days) * MsPerDay);
    qint64 day = ms / 86400000;
    qint64 rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --day;
    }
    date = DayZero.addDays(day);
    time = QTime::fromMSecsSinceStartOfDay(int(rest));
}

long double LinearDays(double time) {
    if (!(time < 0) || !HasDateTime(time)) return time;
    const long double day = std::trunc(static_cast<long double>(time));
    return day + (day - static_cast<long double>(time));
}

double DayCountOf(long double linear) {
    if (!(linear < 0) || !std::isfinite(linear)) return double(linear);
    const long double day = std::floor(linear);
    const double count = double(day - (linear - day));
    // A hair before midnight, where the double cannot tell the fraction from a whole day: that midnight.
    return std::trunc(count) == day ? count : double(day + 1);
}

double RoundToStep(double step, double value) {
    return step == 0 ? value : step * std::nearbyint(value / step);
}

double RoundTimeToSecond(double time) {
    return DayCountOf(RoundToStep(1.0 / 86400.0, double(LinearDays(time))));
}

bool InFourDigitYears(double time) {
    QDate date;
    QTime clock;
    DaysToDateTime(RoundTimeToSecond(time), date, clock);
    return date.isValid() && clock.isValid() && date.year() >= 1 && date.year() <= 9999;
}

double ShiftTime(double time, long double shift) {
    return DayCountOf(LinearDays(time) + shift);
}

double IncSeconds(double time, double seconds) {
    return DayCountOf((double(LinearDays(time)) * 86400.0 + seconds) / 86400.0);
}

long double TimeDifference(double later, double earlier) {
    return LinearDays(later) - LinearDays(earlier);
}

int CompareTimes(double a, double b) {
    const long double x = LinearDays(a), y = LinearDays(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

double FirstValidTime() {
    return DateTimeToDays(QDate(1, 1, 1), QTime(0, 0));
}

double LastValidTime() {
    return DateTimeToDays(QDate(9999, 12, 31), QTime(23, 59, 59));
}

bool IsValidShiftedTime(double time) {
    return std::isfinite(time) && CompareTimes(time, FirstValidTime()) >= 0 &&
           TimeDifference(time, LastValidTime()) < 0.5L / 86400.0L;
}
