#pragma once
// The imaging layer's precise clock and debug output.
#include <QList>
#include <QString>

// A steady clock in milliseconds (fractions included); only differences between two readings mean anything.
double GetExactTime();

// Debug output under the logging category "ov.imaging.<category>" (e.g. "ov.imaging.Safe"), which can be
// switched on with QT_LOGGING_RULES. The numbers follow the text.
void PrintToDebugWindow(const QString& text, const QList<double>& numbers = {},
                        const QString& category = QString());
