#pragma once
// Wall-clock day counts (days since 1899-12-30, no time zone) and the date range the program accepts: what
// the time line's model, the save and the editors share. Widget-free.
#include <QDate>
#include <QTime>

// Wall-clock day counts of a date and a time of day, and back.
double DateTimeToDays(const QDate& date, const QTime& time);
void DaysToDateTime(double days, QDate& date, QTime& time);

// The editors' and the saved files' date range: 1 Jan 1900 to the last second of 9999.
double FirstValidTime();
double LastValidTime();
bool IsValidShiftedTime(double time);
