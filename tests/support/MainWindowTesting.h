#pragma once
// For tests of the whole main window (ov_main): a window that leaves the process alone when it closes.
#include "browser/strip/StripView.h"
#include "common/AppSettings.h"
#include "controls/InfoMessage.h"
#include "controls/Messages.h"
#include "main/saving/FormSaving.h"
#include "main/saving/Saving.h"
#include "main/window/OvMainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <functional>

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

// The photos (not the folders) the window's browser lists.
inline int BrowserFileCount(TOvMainForm& form) {
    int n = 0;
    const TStripModel& m = form.Browser()->Model();
    for (int i = 0; i < m.Count(); ++i)
        if (!m.Data(i)->IsFolder) ++n;
    return n;
}

// Both side panels shown, as a user who works with the browser has them (the stored default hides the left
// one).
inline void ShowSidePanels() {
    Settings.LeftPanelVisible = 1;
    Settings.RightPanelVisible = 1;
}

// The first image step (start folder, the reset-settings notice, the add-files dialog of a start with the
// left panel hidden), run now instead of by its timer at a moment that depends on how busy the machine is: a
// test then never meets it half way. The add-files dialog is not opened; the number of times the step asked
// for it is returned. Call it right after the first activation, which starts the step's timer: events
// processed between the two could let a busy machine's timer run the step first.
inline int RunFirstImageStep(TOvMainForm& form) {
    int asked = 0;
    const std::function<void()> add = form.OnAddFilesCommand;
    form.OnAddFilesCommand = [&asked] { ++asked; };
    form.TimerFirstImage()->stop();
    form.TimerFirstImageTick();
    form.TimerFirstImage()->stop();
    form.OnAddFilesCommand = add;
    return asked;
}

// Starts the window the way the program does, shown at 1200 x 800 with its first activation and its first
// image step run (see RunFirstImageStep).
inline void ShowStarted(TOvMainForm& form, int width = 1200, int height = 800) {
    form.InitMainForm();
    form.resize(width, height);
    form.show();
    form.FirstActivation();
    RunFirstImageStep(form);
    QApplication::processEvents();
}

// The window as the program starts it: quiet close steps, both side panels shown, set up, shown and through
// its first activation and first image step.
inline void StartQuietWindow(TOvMainForm& form, int width = 1200, int height = 800) {
    QuietCloseSteps(form);
    ShowSidePanels();
    ShowStarted(form, width, height);
}

// The text of the notice on screen; empty when none is shown.
inline QString ShownNoticeText() {
    for (int i = 0; i < InfoMessageSlotCount; ++i)
        if (TfrmInfoMessage* n = InfoMessageSlot(i); n && n->State == imsShown) return n->TextLabel()->text();
    return QString();
}

// Saves the time line's copies, with new EXIF dates, file dates and names from the pattern, into the
// "Ostrevan" folder beside each source; gives the texts of the boxes shown (each answered OK).
inline QStringList SaveCopiesBeside(TOvMainForm& form, const QString& pattern) {
    TRenameFileParams options;
    options.ChangeExif = true;
    options.ChangeFileDate = true;
    options.ChangeName = true;
    options.NamePattern = pattern;
    WriteSaveOptions(options, Settings);
    QStringList asked;
    MessageDialogHook = [&](TGJMessage& box) {
        asked << box.TextLabel()->text();
        return int(mrOk);
    };
    FormSavingHook = [&](TFormSaving& d) {
        d.rbFolderMode1->setChecked(true);
        d.sbOKClick();
        return d.result();
    };
    QAction* save = form.findChild<QAction*>("tbSave");
    EXPECT_NE(save, nullptr);
    if (save) save->trigger();
    FormSavingHook = nullptr;
    MessageDialogHook = nullptr;
    return asked;
}

} // namespace ovtest
