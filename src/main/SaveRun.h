#pragma once
// The save command of the main window: options, the run in the background with progress and Cancel, the
// summary.
#include <QString>

class TOvMainForm;
struct TSaveSummary;

// The summary text: the language text with its two numbers put in by plain replacement (the text comes from a
// writable language file and is never used as a format).
QString SaveSummaryText(const TSaveSummary& summary);
// Percent of the files done, halves to even.
int SavePercent(int done, int total);

void tbSaveClick(TOvMainForm& form);
