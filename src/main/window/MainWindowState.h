#pragma once
// The main window's state machines, free of widgets so they can be checked on their own: the window bounds
// at start, the wait panel's geometry, the status and progress texts, the first-image timer's ticks and the
// order of the close steps. The busy counter with its cursor is in services/BusyState.h.
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "main/services/BusyState.h"

#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <vector>

// ---- Bounds ----

constexpr int MinMainWidth = 800;
constexpr int MinMainHeight = 700;

struct TStoredBounds {
    int Left = UnsetBound, Top = UnsetBound, Width = 0, Height = 0;
};
// True when the rectangle's centre or one of its corners lies inside a monitor shrunk by 100 px on every
// side.
bool IsBoundsOnMonitor(const QRect& bounds, const std::vector<QRect>& monitors);
// The window's start bounds: 80 % of the screen (at least 720 x 600) centred, then the stored values that are
// set (left/top from -31999, width above 799, height above 699); off every monitor, the default centred.
QRect MainWindowStartBounds(const TStoredBounds& stored, const QRect& screen,
                            const std::vector<QRect>& monitors);
// The folder the browser opens at start: the first recent folder that exists (the first one's parent when it
// is gone), with a trailing slash; fallback when none is left.
QString StartFolderFrom(const std::array<QString, RecentFolderCount>& recent, const QString& fallback);

// ---- Wait panel, status, progress ----

struct TWaitPanelGeometry {
    int Left = 0;
    int Width = 0;
    bool CancelVisible = false;
};
// The panel's place in a centre panel of the given width: min(width - 20, 400, or 560 with Cancel) plus the
// margins, Cancel hidden below 300, centred with the left at least 10.
TWaitPanelGeometry WaitPanelGeometry(int centreWidth, bool withCancel, int margins);

// The status line: two blanks and the trimmed text; empty means the ready text, or the wait text while busy.
QString StatusLineText(const QString& text, const QString& readyText, const QString& waitText, bool busy);
// The wait panel's text: trimmed, with two blanks before it when left-aligned.
QString WaitPanelText(const QString& text, bool leftAligned);

// "%d%%" of position against maximum, and whether the indicator shows (0 < position < maximum).
QString ProgressCaption(int position, int maximum);
bool ProgressVisible(int position, int maximum);

// ---- Timers ----

constexpr int CursorTimerMs = 200;
constexpr int CounterTimerMs = 500;
constexpr int OneShotTimerMs = 20;
constexpr int AliasTimerMs = 1000;
// The idle limit in housekeeping ticks: 10 minutes.
int UserIdleLimitFor(int counterIntervalMs);
// The settings timer's interval: 120 s plus the drawn whole seconds (0 to 99).
int ParamsTimerIntervalMs(int randomSeconds);

// The first-image timer: 500 ms, then 1000 ms; its work runs on the first tick that finds the user active,
// and it stops after its second counted tick.
class TFirstImageTicker {
public:
    int Tag = 0;
    int IntervalMs = 500;
    // One tick; true when the first-image work should run now. keepRunning tells whether to tick again.
    bool Tick(bool userActive, bool& keepRunning);
    bool HasRun() const { return Tag > 0; }
};

// ---- Closing ----

// The close steps in their safe order: nothing is freed while a worker may still use it.
struct TCloseSteps {
    std::function<void()> StoreBounds;
    std::function<void()> StopStripThreads; // stop and join the strips' loaders and renderers
    std::function<void()> FreeSessions;
    std::function<void()> WriteSettings; // the settings record and the recent folders
    std::function<void()> EmptyCaches;
    std::function<void()> DeleteStartFolder;
    std::function<void()> MarkNormalClose;
};
void RunCloseSteps(const TCloseSteps& steps);

// Whether the "-delete_folder" switch may remove this folder: never the root, the home folder, the Pictures
// folder, a mount point or a folder above one of those.
bool MayDeleteStartFolder(const QString& folder, const QString& homeFolder, const QString& picturesFolder,
                          const QStringList& mountPoints);
