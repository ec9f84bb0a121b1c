/*
 * Computes the main window's decisions from plain arguments, so callers do the widget work with
 * the results. The start helpers check stored bounds against the monitors and recent folders
 * against the disk, each with a fallback. Most functions keep no state; the first-image ticker
 * carries a count between ticks, and closing runs caller-supplied callbacks in a fixed order.
 */
#include "main/window/MainWindowState.h"

#include "platform/shell/ShellPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>

// ---- Bounds ----

bool IsBoundsOnMonitor(const QRect& bounds, const std::vector<QRect>& monitors) {
    const QPoint points[] = {bounds.center(), bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(),
                             bounds.bottomRight()};
    for (const QRect& m : monitors) {
        const QRect inner = m.adjusted(100, 100, -100, -100);
        for (const QPoint& p : points)
            if (inner.contains(p)) return true;
    }
    return false;
}

// Moving keeps the size and resizing keeps the top left corner, so each stored value applies
// independently. A stored width without a stored left therefore grows from the default's left edge
// and is not centred again.
QRect MainWindowStartBounds(const TStoredBounds& stored, const QRect& screen,
                            const std::vector<QRect>& monitors) {
    const int w = std::max(720, int(std::lround(screen.width() * 0.8)));
    const int h = std::max(600, int(std::lround(screen.height() * 0.8)));
    QRect def(0, 0, w, h);
    def.moveCenter(screen.center());
    QRect r = def;
    if (stored.Left >= UnsetBound + 1) r.moveLeft(stored.Left);
    if (stored.Top >= UnsetBound + 1) r.moveTop(stored.Top);
    if (stored.Width >= MinMainWidth) r.setWidth(stored.Width);
    if (stored.Height >= MinMainHeight) r.setHeight(stored.Height);
    if (!IsBoundsOnMonitor(r, monitors)) r = def;
    return r;
}

QString StartFolderFrom(const std::array<QString, RecentFolderCount>& recent, const QString& fallback) {
    for (size_t i = 0; i < recent.size(); ++i) {
        const QString& f = recent[i];
        if (f.isEmpty()) continue;
        if (QFileInfo(f).isDir()) return IncludeTrailingSlash(f);
        // Only the newest entry may fall back to its parent. cleanPath drops a trailing slash
        // first, since path() of "/a/b/" would give "/a/b" again instead of "/a".
        if (i == 0 && QFileInfo(QFileInfo(QDir::cleanPath(f)).path()).isDir())
            return IncludeTrailingSlash(QFileInfo(QDir::cleanPath(f)).path());
    }
    return fallback;
}

// ---- Wait panel, status, progress ----

TWaitPanelGeometry WaitPanelGeometry(int centreWidth, bool withCancel, int margins) {
    TWaitPanelGeometry g;
    const int inner = std::min(centreWidth - 20, withCancel ? 560 : 400);
    // Tested before the margins are added: a centre width of 320 leaves 300 and shows Cancel, 319
    // hides it.
    g.CancelVisible = withCancel && inner >= 300;
    g.Width = std::max(0, inner) + margins;
    g.Left = std::max(10, (centreWidth - g.Width) / 2);
    return g;
}

QString StatusLineText(const QString& text, const QString& readyText, const QString& waitText, bool busy) {
    QString t = text.trimmed();
    if (t.isEmpty()) t = readyText.trimmed();
    // Also catches a caller passing the ready text itself, so "ready" is not shown while busy.
    if (busy && t == readyText.trimmed()) t = waitText.trimmed();
    return QStringLiteral("  ") + t;
}

QString WaitPanelText(const QString& text, bool leftAligned) {
    const QString t = text.trimmed();
    return leftAligned ? QStringLiteral("  ") + t : t;
}

QString ProgressCaption(int position, int maximum) {
    // Rounded, so 199 of 200 already reads 100%. The double factor also keeps large positions from
    // overflowing int.
    const int percent = maximum > 0 ? int(std::lround(position * 100.0 / maximum)) : 0;
    return QStringLiteral("%1%").arg(percent);
}

bool ProgressVisible(int position, int maximum) {
    return position > 0 && position < maximum;
}

// ---- Timers ----

int UserIdleLimitFor(int counterIntervalMs) {
    return counterIntervalMs > 0 ? int(std::lround(600000.0 / counterIntervalMs)) : 0;
}

int ParamsTimerIntervalMs(int randomSeconds) {
    return (120 + std::clamp(randomSeconds, 0, 99)) * 1000;
}

// Ticks without an active user change nothing. The first active tick returns true and sets Tag to
// 1; the second returns false, sets Tag to 2 and ends the run.
bool TFirstImageTicker::Tick(bool userActive, bool& keepRunning) {
    keepRunning = true;
    if (!userActive) return false;
    const bool work = Tag == 0;
    IntervalMs = 1000;
    ++Tag;
    keepRunning = Tag < 2;
    return work;
}

// ---- Closing ----

void RunCloseSteps(const TCloseSteps& steps) {
    for (const auto* step :
         {&steps.StoreBounds, &steps.StopStripThreads, &steps.FreeSessions, &steps.WriteSettings,
          &steps.EmptyCaches, &steps.DeleteStartFolder, &steps.MarkNormalClose}) {
        if (!*step) continue;
        // Caught per step, so a failure in one still lets the later ones run.
        try {
            (*step)();
        } catch (...) {
            qWarning("A close step failed");
        }
    }
}

bool MayDeleteStartFolder(const QString& folder, const QString& homeFolder, const QString& picturesFolder,
                          const QStringList& mountPoints) {
    if (folder.trimmed().isEmpty() || !QDir::isAbsolutePath(folder)) return false;
    const QString f = IncludeTrailingSlash(QDir::cleanPath(folder));
    if (f == QStringLiteral("/")) return false;
    QStringList protectedFolders = mountPoints;
    protectedFolders << homeFolder << picturesFolder;
    for (const QString& p : protectedFolders) {
        if (p.isEmpty()) continue;
        const QString g = IncludeTrailingSlash(QDir::cleanPath(p));
        // The folder itself, or one that holds it.
        if (g.startsWith(f)) return false;
    }
    return true;
}
