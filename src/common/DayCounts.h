#pragma once
// Wall-clock day counts (days since 1899-12-30, no time zone) and the date range the program accepts: what
// the strips, the time line's model, the save and the editors share. Widget-free.
#include <QDate>
#include <QTime>
#include <cmath>
#include <limits>

// "No date" is a mark of its own: every real day count is finite, 1899-12-30 00:00 is 0 and the days before
// it are negative, so neither the sign nor the zero of a count can say that a file has none. The mark sorts
// before every date and stays itself under any shift. Stored values (the catalogue, the settings) keep 0 for
// none and are converted where they are read and written.
inline constexpr double NoDateTime = -std::numeric_limits<double>::infinity();
inline bool HasDateTime(double time) {
    return std::isfinite(time);
}

// Wall-clock day counts of a date and a time of day (NoDateTime when either is invalid), and back (an invalid
// date and time for NoDateTime).
double DateTimeToDays(const QDate& date, const QTime& time);
void DaysToDateTime(double days, QDate& date, QTime& time);

// A day count before day zero holds its day truncated towards zero and its time of day as a fraction taken
// off it (1899-12-29 06:00 is -1.25), so neither the sum of such a count and a shift nor the order of two
// counts is that of the moments they stand for. Every shift added to a time, every difference and every
// comparison of two times goes through this one straight scale: the moment in days since 1899-12-30 00:00
// (-1.25 gives -0.75), and back.
long double LinearDays(double time);
double DayCountOf(long double linear);

// Step times value / step rounded (halves to even); the value itself for a step of 0.
double RoundToStep(double step, double value);
// The time rounded to whole seconds, halves to even, on the straight scale.
double RoundTimeToSecond(double time);
// Whether the time, rounded to the second, lies in the years 1 to 9999: what EXIF dates and file dates hold.
bool InFourDigitYears(double time);

// The time moved by a shift in days (positive: later).
double ShiftTime(double time, long double shift);
// The time moved by whole seconds the way the program always stepped them: (days * 86400 + n) / 86400, on
// the straight scale.
double IncSeconds(double time, double seconds);
// How far later the first time is than the second, in days.
long double TimeDifference(double later, double earlier);
// Negative, 0 or positive as a is before, at or after b; no date comes before every date.
int CompareTimes(double a, double b);

// The years the copies' EXIF dates can carry, and so the range a shift may move a date within: 1 Jan of the
// year 1 to the last second of 9999. (A file date the file system cannot hold is the save's to name.)
double FirstValidTime();
double LastValidTime();
bool IsValidShiftedTime(double time);
