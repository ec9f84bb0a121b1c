/*
 * Checks the decisions behind a main window through plain values and callbacks, without creating a
 * window. The busy-state tests wire a probe into the state's callbacks, then nest guards, suspend
 * them or tick the cursor by hand and compare the running override count. The remaining tests are
 * mostly tables of inputs and expected results for start bounds, wait panel layout, texts, timers,
 * folders and addresses. The closing test records the order in which its callbacks run.
 */
#include "main/window/MainWindowState.h"

#include "main/dialogs/WebPages.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Counts the override cursors the state puts on and takes off.
struct CursorProbe {
    int Overrides = 0;
    // Keeps the peak, because a final count of 0 would not reveal that two cursors had been
    // stacked in between.
    int MaxOverrides = 0;
    bool TimerRunning = false;
    bool Active = true;
    // The callbacks capture this, so the probe must stay in place and alive for as long as the
    // state may call them. Guards are declared after the probe, so they are destroyed first and
    // their release still reaches it.
    void Attach(TBusyState& s) {
        s.ApplyCursor = [this](bool busy) {
            Overrides += busy ? 1 : -1;
            MaxOverrides = std::max(MaxOverrides, Overrides);
        };
        s.RunCursorTimer = [this](bool run) { TimerRunning = run; };
        s.UserActive = [this] { return Active; };
    }
};
} // namespace

TEST(MainWindowState, BusyNestsAndKeepsOneOverrideCursor) {
    TBusyState s;
    CursorProbe p;
    p.Attach(s);
    {
        TBusyGuard outer(s);
        EXPECT_TRUE(s.IsBusy());
        EXPECT_TRUE(p.TimerRunning);
        {
            TBusyGuard inner(s);
            // A tick while the cursor is already shown must not push another; MaxOverrides staying
            // at 1 proves it.
            s.CursorTick();
            EXPECT_EQ(s.Level(), 2);
        }
        EXPECT_TRUE(s.IsBusy());
        EXPECT_EQ(p.Overrides, 1);
    }
    EXPECT_FALSE(s.IsBusy());
    EXPECT_FALSE(p.TimerRunning);
    EXPECT_EQ(p.Overrides, 0);
    EXPECT_EQ(p.MaxOverrides, 1);
    s.SetBusy(false); // never below 0
    EXPECT_EQ(s.Level(), 0);
    // If the surplus release had taken the level to -1, this call would only bring it back to 0
    // and the state would not be busy.
    s.SetBusy(true);
    EXPECT_EQ(s.Level(), 1);
}

TEST(MainWindowState, NestedQuestionRestoresTheOuterLevel) {
    TBusyState s;
    CursorProbe p;
    p.Attach(s);
    TBusyGuard a(s);
    TBusyGuard b(s);
    {
        // Suspending drops the level from 2 to 0 in one go, and leaving the scope restores 2, not
        // 1, so both outer guards still have a level to release.
        TBusySuspend question(s);
        EXPECT_FALSE(s.IsBusy());
        EXPECT_EQ(p.Overrides, 0); // the user sees a normal cursor while answering
    }
    EXPECT_EQ(s.Level(), 2);
    EXPECT_EQ(p.Overrides, 1);
}

TEST(MainWindowState, IdleUserGetsNoBusyCursorUntilActive) {
    TBusyState s;
    CursorProbe p;
    p.Attach(s);
    p.Active = false;
    s.SetBusy(true);
    EXPECT_EQ(p.Overrides, 0);
    p.Active = true;
    // The level is already 1 here; the tick only catches up on the cursor that was held back while
    // the user was idle.
    s.CursorTick();
    EXPECT_EQ(p.Overrides, 1);
    s.ResetBusy();
    EXPECT_EQ(p.Overrides, 0);
    // A pending panel update shows the cursor at once, even for an idle user.
    p.Active = false;
    s.PanelUpdatePending = true;
    s.SetBusy(true);
    EXPECT_EQ(p.Overrides, 1);
    s.SetBusy(false);
    EXPECT_EQ(p.Overrides, 0);
}

TEST(MainWindowState, StartBounds) {
    const QRect screen(0, 0, 1920, 1080);
    const std::vector<QRect> one{screen};
    // 1920 * 0.8 = 1536 leaves 384, half of it on the left: 192. 1080 * 0.8 = 864 leaves 216, so
    // the top is 108.
    const QRect def(192, 108, 1536, 864); // 80 %, centred
    struct Case {
        const char* name;
        TStoredBounds stored;
        std::vector<QRect> monitors;
        QRect expect;
    } cases[] = {
        {"nothing stored", {}, one, def},
        {"all stored", {50, 40, 1000, 800}, one, QRect(50, 40, 1000, 800)},
        {"width 799 and height 699 ignored", {50, 40, 799, 699}, one, QRect(50, 40, 1536, 864)},
        {"left unset", {UnsetBound, 40, 1000, 800}, one, QRect(192, 40, 1000, 800)},
        {"off every monitor", {5000, 3000, 1000, 800}, one, def},
        {"on the second monitor",
         {2000, 100, 1000, 800},
         {screen, QRect(1920, 0, 1920, 1080)},
         QRect(2000, 100, 1000, 800)},
    };
    // Each stored value falls back on its own: an unset left takes 192 while the other three are
    // kept. A rectangle that touches no monitor is dropped as a whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindowStartBounds(c.stored, screen, c.monitors), c.expect);
    }
    // A small screen still gets at least 720 x 600.
    EXPECT_EQ(MainWindowStartBounds({}, QRect(0, 0, 800, 600), {QRect(0, 0, 800, 600)}).size(),
              QSize(720, 600));
}

TEST(MainWindowState, WaitPanelAndTexts) {
    struct Case {
        int centre;
        bool cancel;
        int width, left;
        bool cancelShown;
    } cases[] = {
        {1000, false, 404, 298, false},
        {1000, true, 564, 218, true},
        {500, true, 484, 10, true},
        {300, true, 284, 10, false}, // too narrow for the cancel button
    };
    // Centring gives (1000 - 404) / 2 = 298, and the cancel button widens the panel by 160. In a
    // narrow centre the width is capped at centre - 16, so 500 gives 484, and left does not go
    // below 10 although centring would give 8.
    for (const Case& c : cases) {
        const TWaitPanelGeometry g = WaitPanelGeometry(c.centre, c.cancel, 4);
        EXPECT_EQ(g.Width, c.width);
        EXPECT_EQ(g.Left, c.left);
        EXPECT_EQ(g.CancelVisible, c.cancelShown);
    }
    // A message wins over both default texts, even while busy; it is trimmed before the two
    // leading spaces are added.
    EXPECT_EQ(StatusLineText("", "Ready", "Please wait...", false), "  Ready");
    EXPECT_EQ(StatusLineText("", "Ready", "Please wait...", true), "  Please wait...");
    EXPECT_EQ(StatusLineText(" Saved ", "Ready", "Please wait...", true), "  Saved");
    EXPECT_EQ(WaitPanelText(" 12 % ", true), "  12 %");
    EXPECT_EQ(WaitPanelText(" 12 % ", false), "12 %");
    // Percentages are rounded, not cut off: 66.67 becomes 67.
    EXPECT_EQ(ProgressCaption(1, 3), "33%");
    EXPECT_EQ(ProgressCaption(2, 3), "67%");
    // Progress shows only strictly between start and end, so neither 0 of 10 nor 10 of 10 is
    // visible.
    EXPECT_FALSE(ProgressVisible(0, 10));
    EXPECT_TRUE(ProgressVisible(5, 10));
    EXPECT_FALSE(ProgressVisible(10, 10));
}

TEST(MainWindowState, TimerRules) {
    EXPECT_EQ(UserIdleLimitFor(CounterTimerMs), 1200);
    EXPECT_EQ(ParamsTimerIntervalMs(0), 120000);
    // One second is added per unit: 120000 + 99 * 1000 = 219000.
    EXPECT_EQ(ParamsTimerIntervalMs(99), 219000);

    // Tick returns whether to do the work now, and sets again to whether the timer should go on.
    // The work is handed out once; the tick after it ends the timer.
    TFirstImageTicker t;
    bool again = false;
    EXPECT_FALSE(t.Tick(false, again)); // the idle user: skipped, not counted
    EXPECT_TRUE(again);
    EXPECT_EQ(t.IntervalMs, 500);
    EXPECT_TRUE(t.Tick(true, again)); // the work, once
    EXPECT_TRUE(again);
    EXPECT_EQ(t.IntervalMs, 1000);
    EXPECT_TRUE(t.HasRun());
    EXPECT_FALSE(t.Tick(true, again));
    EXPECT_FALSE(again);
}

TEST(MainWindowState, CloseStepsRunInTheSafeOrder) {
    // The steps are assigned in a different order from the expected one, so the result shows that
    // RunCloseSteps fixes the order itself.
    QStringList log;
    TCloseSteps steps;
    steps.MarkNormalClose = [&] { log << "mark"; };
    steps.EmptyCaches = [&] { log << "caches"; };
    steps.WriteSettings = [&] { log << "settings"; };
    steps.FreeSessions = [&] {
        log << "sessions";
        // An int is not a std::exception, so a handler for that type alone would let it escape.
        // The name is logged before the throw and therefore still appears.
        throw 1; // a failing step does not stop the others
    };
    steps.StopStripThreads = [&] { log << "threads"; };
    steps.StoreBounds = [&] { log << "bounds"; };
    RunCloseSteps(steps);
    EXPECT_EQ(log, QStringList({"bounds", "threads", "sessions", "settings", "caches", "mark"}));
}

// Only the first recent folder falls back to its parent; a later missing one is passed over.
TEST(MainWindowState, StartFolderIsTheFirstRecentFolderThatExists) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path() + '/';
    ASSERT_TRUE(QDir().mkpath(root + "a") && QDir().mkpath(root + "b"));
    const struct {
        std::array<QString, 3> recent;
        QString expected;
    } cases[] = {
        {{root + "a", root + "b", ""}, root + "a/"},
        {{root + "a/gone", root + "b", ""}, root + "a/"},
        {{"", root + "a/gone", root + "b"}, root + "b/"},
        {{root + "none/gone", "", ""}, "fallback"},
        {{"", "", ""}, "fallback"},
    };
    // For a/gone in the first slot the parent a/ is used, but in the second slot it is skipped in
    // favour of b/. With none/gone the parent is missing too, which leaves the fallback. Folders
    // found are returned with a trailing slash.
    for (const auto& c : cases) {
        std::array<QString, RecentFolderCount> recent;
        std::copy(c.recent.begin(), c.recent.end(), recent.begin());
        EXPECT_EQ(StartFolderFrom(recent, "fallback"), c.expected) << c.recent[0].toStdString();
    }
}

TEST(MainWindowState, StartFolderDeletionIsRefusedForProtectedFolders) {
    const QStringList mounts{"/", "/media/card/"};
    struct Case {
        const char* folder;
        bool allowed;
    } cases[] = {
        {"/home/u/hand-over/", true},
        {"/home/u/", false},
        {"/home/u", false},
        {"/home/", false},
        {"/", false},
        {"/home/u/Pictures/", false},
        {"/media/card", false},
        {"", false},
        {"relative/", false},
        {"/media/card/DCIM/", true},
    };
    // Home, its parents, the pictures folder and mount points are refused with or without a
    // trailing slash, as are empty and relative paths. Folders below home or a mount point remain
    // deletable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(MayDeleteStartFolder(c.folder, "/home/u/", "/home/u/Pictures/", mounts), c.allowed);
    }
}

TEST(MainWindowState, LanguageAddedToAddresses) {
    EXPECT_EQ(LanguageUrl("https://example.org/help", "english"), "https://example.org/help?lang=english");
    EXPECT_EQ(LanguageUrl("https://example.org/go?page=2", "english"),
              "https://example.org/go?page=2&lang=english");
    // The ampersand in the value must be escaped, or it would start a second query parameter.
    EXPECT_EQ(LanguageUrl("https://example.org/", "a&b"), "https://example.org/?lang=a%26b");
    EXPECT_EQ(LanguageUrl("", "english"), "");
}
