/*
 * Converts between a calendar date with a time and a signed day count, whose whole part is the day
 * and whose fraction, taken without its sign, is the time of day, and tests counts against the
 * accepted range.
 */
#include "main/timeline/DayCounts.h"

#include <cmath>

namespace {
const QDate DayZero(1899, 12, 30);
} // namespace

double DateTimeToDays(const QDate& date, const QTime& time) {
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
    qint64 day = qint64(std::trunc(days));
    qint64 ms = std::llround(std::fabs(days - double(day)) * 86400000.0);
    // Rounding to milliseconds can fill the day: 1.9999999999 gives day 1 and 86400000 ms, which
    // becomes day 2 at midnight. A negative count carries away from zero.
    if (ms >= 86400000) {
        ms -= 86400000;
        day += days < 0 ? -1 : 1;
    }
    date = DayZero.addDays(day);
    time = QTime::fromMSecsSinceStartOfDay(int(ms));
}

double FirstValidTime() {
    return DateTimeToDays(QDate(1900, 1, 1), QTime(0, 0));
}

double LastValidTime() {
    return DateTimeToDays(QDate(9999, 12, 31), QTime(23, 59, 59));
}

bool IsValidShiftedTime(double time) {
    return std::isfinite(time) && time >= FirstValidTime() && time < LastValidTime() + 0.5 / 86400.0;
}
