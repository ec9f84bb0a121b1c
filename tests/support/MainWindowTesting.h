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

// The window as the program starts it: quiet close steps, set up, shown and through its first activation.
inline void StartQuietWindow(TOvMainForm& form, int width = 1200, int height = 800) {
    QuietCloseSteps(form);
    form.InitMainForm();
    form.resize(width, height);
    form.show();
    form.FirstActivation();
    QApplication::processEvents();
}

} // namespace ovtest
