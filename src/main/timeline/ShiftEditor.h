#pragma once
// The arithmetic behind the shift editors: a shift split into sign, days, hours, minutes and seconds for the
// editors and for display, and the shift the editors hold. The day counts they convert with are in
// DayCounts.h. Widget-free.
#include <QString>

// The editors' ranges.
constexpr int MaxShiftDays = 99999;
constexpr int MaxShiftHours = 23;
constexpr int MaxShiftMinutes = 59;
constexpr int MaxShiftSeconds = 59;

struct TShiftParts {
    int Days = 0;
    int Hours = 0;
    int Minutes = 0;
    int Seconds = 0;
    bool Negative = false;
};

// Splits value minus base into whole units. A value a hair below a whole unit counts as that unit, and a
// remainder that rounds to 60 seconds is carried upwards, so what the editors show re-applies unchanged.
// False when nothing is left (equal, or less than half a second apart).
bool SplitShift(double value, double base, TShiftParts& parts);

// The shift in days that the editors' numbers give, each held within its range first.
double EditorShift(const TShiftParts& parts);

// A shift in days as display text: "1 d 0 h 0 min 5 s", "- 1 min 30 s", "-" for none.
QString ShiftText(double shift);
// A time rounded to whole seconds as "hh:mm:ss" and the short date of the user's locale.
QString DateTimeText(double time);
