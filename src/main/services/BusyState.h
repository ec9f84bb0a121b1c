#pragma once
// The busy state every long command takes: a nesting counter with the one busy cursor, and the guards that
// hold a level for a scope or leave it while a question is open; and a pair of calls around a scope.
// Widget-free.
#include <functional>
#include <utility>

// A nesting counter that never goes below 0. The cursor shows busy through exactly one override level; the
// 200 ms cursor timer sets it, leaving the busy state takes it away again.
class TBusyState {
public:
    // Puts on or takes off the one override cursor (the window passes QGuiApplication's calls).
    std::function<void(bool busyCursor)> ApplyCursor;
    // Starts or stops the cursor timer.
    std::function<void(bool run)> RunCursorTimer;
    // Whether the user is active (the idle gate); the cursor timer does nothing while the user is idle.
    std::function<bool()> UserActive;
    // Called when the counter comes back to 0.
    std::function<void()> OnIdle;
    // A panel update is pending: the cursor follows at once instead of waiting for its timer.
    bool PanelUpdatePending = false;

    void SetBusy(bool on);
    // Only at the top level: the counter to 0.
    void ResetBusy();
    bool IsBusy() const { return FCounter > 0; }
    int Level() const { return FCounter; }
    bool CursorShown() const { return FCursorShown; }
    // The cursor timer's work.
    void CursorTick();
    // Leaves the busy state for a nested question and puts back the level it had.
    int Suspend();
    void Restore(int level);

private:
    void ShowCursor(bool busy);
    int FCounter = 0;
    bool FCursorShown = false;
};

// One level of the busy state for the lifetime of the guard.
class TBusyGuard {
public:
    explicit TBusyGuard(TBusyState& state) : FState(state) { FState.SetBusy(true); }
    ~TBusyGuard() { FState.SetBusy(false); }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    TBusyState& FState;
};

// Not busy while a nested question is open; the earlier level comes back afterwards.
class TBusySuspend {
public:
    explicit TBusySuspend(TBusyState& state) : FState(state), FLevel(state.Suspend()) {}
    ~TBusySuspend() { FState.Restore(FLevel); }
    TBusySuspend(const TBusySuspend&) = delete;
    TBusySuspend& operator=(const TBusySuspend&) = delete;

private:
    TBusyState& FState;
    int FLevel;
};

// Runs a pair of calls (pause and resume) around a scope.
class TScopedPair {
public:
    TScopedPair(std::function<void()> enter, std::function<void()> leave) : FLeave(std::move(leave)) {
        if (enter) enter();
    }
    ~TScopedPair() {
        if (FLeave) FLeave();
    }
    TScopedPair(const TScopedPair&) = delete;
    TScopedPair& operator=(const TScopedPair&) = delete;

private:
    std::function<void()> FLeave;
};
