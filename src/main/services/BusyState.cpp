/*
 * Counter changes end in SetBusy, which drives timer, cursor and idle call from the new level;
 * resetting and restoring only preset the counter.
 */
#include "main/services/BusyState.h"

#include <algorithm>

void TBusyState::ShowCursor(bool busy) {
    if (busy == FCursorShown) return;
    FCursorShown = busy;
    if (ApplyCursor) ApplyCursor(busy);
}

void TBusyState::SetBusy(bool on) {
    if (on)
        ++FCounter;
    else
        FCounter = std::max(0, FCounter - 1);
    const bool busy = IsBusy();
    if (RunCursorTimer) RunCursorTimer(busy);
    if (PanelUpdatePending || (!busy && FCursorShown))
        ShowCursor(busy);
    else if (busy && !FCursorShown)
        CursorTick();
    if (!on && !busy && OnIdle) OnIdle();
}

void TBusyState::ResetBusy() {
    FCounter = 0;
    // The count stays at 0 here; the call is for the leaving steps, OnIdle included, even if
    // nothing was busy.
    SetBusy(false);
}

void TBusyState::CursorTick() {
    if (UserActive && !UserActive()) return;
    ShowCursor(IsBusy());
}

int TBusyState::Suspend() {
    const int level = FCounter;
    ResetBusy();
    return level;
}

void TBusyState::Restore(int level) {
    if (level <= 0) return;
    // One less, as SetBusy adds it back: level 3 gives 2, then 3.
    FCounter = level - 1;
    SetBusy(true);
}
