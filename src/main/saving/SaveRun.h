#pragma once
// The save command of the main window: options, the run in the background with progress and Cancel, the
// summary.
#include "main/timeline/SavedShifts.h"
#include "main/timeline/TimeSync.h"

#include <QHash>
#include <QString>
#include <QStringList>

class TWindowServices;
struct TNotSaved;
struct TSaveSummary;
enum class TSaveFailure;

// How many files not saved the summary names; the rest it counts.
constexpr int SummaryFailuresNamed = 20;

// The summary text: the language text with its two numbers put in by plain replacement (the text comes from a
// writable language file and is never used as a format), a line for each kind of trouble, then the files not
// saved with the reason of each: the first SummaryFailuresNamed by name, the others counted.
QString SaveSummaryText(const TSaveSummary& summary);
// The lines one below the other: the first SummaryFailuresNamed, then a line that counts the others and says
// that the program's log lists them all. Empty without lines.
QString NamedFailuresText(const QStringList& lines);
// "path: reason" of one file not saved; a refusal of new EXIF dates ends with how to save a copy without
// them.
QString NotSavedText(const TNotSaved& failure);
// Whether something of the run failed: a file not saved, a file date not set, a copy not confirmed on disk,
// a side file left behind. The summary then comes with the warning icon.
bool SaveSummaryHasFailures(const TSaveSummary& summary);
// Whether the reason refuses the new EXIF dates only, so a copy without them could be saved.
bool RefusesNewExifDates(TSaveFailure why);
// Why a copy did not take its file date, from the errno value (ERANGE: the file system holds no such date).
QString FileDateNotSetText(int error);
// Every file not saved, with its reason, into the program's log.
void LogNotSaved(const TSaveSummary& summary);
// After a run: every folder none of whose files failed is saved with the shift it has now.
void NoteSavedShifts(const TTimeSyncModel& model, const TSaveSummary& summary, TSavedShifts& saved);

// Percent of the files done, halves to even.
int SavePercent(int done, int total);

// The save command: the options dialog, then the run in the background with the wait panel's progress and
// Cancel, then the summary. The shifts of the folders saved whole are noted in the saved shifts it is given.
class TSaveRun {
public:
    TSaveRun(TWindowServices& window, TTimeSyncModel& sync, TSavedShifts& savedShifts)
        : FWindow(window), FSync(sync), FSavedShifts(savedShifts) {}
    void tbSaveClick();

private:
    TWindowServices& FWindow;
    TTimeSyncModel& FSync;
    TSavedShifts& FSavedShifts;
};
