#pragma once
// For tests of the whole main window (ov_main): a window that leaves the process alone when it closes.
#include "main/OvMainForm.h"

#include <QApplication>

namespace ovtest {

// Settings are not written and the process-wide close steps (image sessions, settings, caches, the
// normal-close mark, the start folder) are skipped.
inline void QuietCloseSteps(TOvMainForm& form) {
    form.SaveSettings = [] { return true; };
    form.CloseSteps.FreeSessions = nullptr;
    form.CloseSteps.WriteSettings = nullptr;
    form.CloseSteps.EmptyCaches = nullptr;
    form.CloseSteps.MarkNormalClose = nullptr;
    form.CloseSteps.DeleteStartFolder = nullptr;
}

// Starts the window the way the program does, shown at 1200 x 800 with its first activation run.
inline void ShowStarted(TOvMainForm& form) {
    form.InitMainForm();
    form.resize(1200, 800);
    form.show();
    form.FirstActivation();
    QApplication::processEvents();
}

} // namespace ovtest
