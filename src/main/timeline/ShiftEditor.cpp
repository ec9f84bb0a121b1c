#include "main/timeline/ShiftEditor.h"

#include "common/DayCounts.h"
#include "common/LanguageTexts.h"
#include "main/timeline/TimeSync.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Delphi-style whole-unit steps on a day count: (t * units + n) / units.
double IncUnits(double time, double n, double unitsPerDay) {
    return (time * unitsPerDay + n) / unitsPerDay;
}
} // namespace

bool SplitShift(double value, double base, TShiftParts& parts) {
    parts = TShiftParts();
    parts.Negative = base > value;
    if (value == base) return false;
    // Whole seconds first, then the units: a value a hair below a whole unit counts as that unit, a remainder
    // of 59.5 s or more becomes the next minute, and a rounded-up unit can never leave a remainder of the
    // other sign behind.
    const long double diff = std::fabs(static_cast<long double>(value) - static_cast<long double>(base));
    const long double total = std::nearbyint(diff * 86400.0L);
    const long long maxSeconds = static_cast<long long>(std::numeric_limits<int>::max()) * 86400LL;
    long long seconds =
        total >= static_cast<long double>(maxSeconds) ? maxSeconds : static_cast<long long>(total);
    parts.Days = int(seconds / 86400);
    seconds %= 86400;
    parts.Hours = int(seconds / 3600);
    seconds %= 3600;
    parts.Minutes = int(seconds / 60);
    parts.Seconds = int(seconds % 60);
    return parts.Days != 0 || parts.Hours != 0 || parts.Minutes != 0 || parts.Seconds != 0;
}

double EditorShift(const TShiftParts& parts) {
    const double sign = parts.Negative ? -1 : 1;
    double t = 0;
    t += sign * std::clamp(parts.Days, 0, MaxShiftDays);
    t = IncUnits(t, sign * std::clamp(parts.Hours, 0, MaxShiftHours), 24);
    t = IncUnits(t, sign * std::clamp(parts.Minutes, 0, MaxShiftMinutes), 1440);
    t = IncUnits(t, sign * std::clamp(parts.Seconds, 0, MaxShiftSeconds), 86400);
    return t;
}

QString ShiftText(double shift) {
    TShiftParts p;
    SplitShift(shift, 0, p);
    QStringList words;
    auto add = [&words](int n, const char* unitKey) {
        words << QString::number(n) << GetLanguageText(QString::fromLatin1(unitKey));
    };
    if (p.Days != 0) add(p.Days, "ALS_DAYS_1");
    // A zero unit between two written ones is written too, so "1 d 0 h 5 min" does not read as 1 d 5 h.
    if (p.Hours != 0 || (!words.isEmpty() && (p.Minutes != 0 || p.Seconds != 0))) add(p.Hours, "ALS_HOURS_1");
    if (p.Minutes != 0 || (!words.isEmpty() && p.Seconds != 0)) add(p.Minutes, "ALS_MINUTES_1");
    if (p.Seconds != 0) add(p.Seconds, "ALS_SECONDS_1");
    if (words.isEmpty()) return QStringLiteral("-");
    const QString text = words.join(' ');
    return p.Negative ? QStringLiteral("- ") + text : text;
}

QString DateTimeText(double time) {
    QDate date;
    QTime clock;
    DaysToDateTime(RoundTimeToSecond(time), date, clock);
    return clock.toString(QStringLiteral("HH:mm:ss")) + ' ' + QLocale().toString(date, QLocale::ShortFormat);
}
