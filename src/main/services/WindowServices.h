#pragma once
// What a capability of the program may ask of the main window: the busy state, the wait panel with its
// progress and Cancel, the status line, the pop-up notices, the single-key shortcuts and the strips it works
// on. The window implements it; a capability gets it in its constructor and never includes the window.
#include "main/services/BusyState.h"

#include "controls/InputGate.h"

#include <QList>
#include <QString>
#include <memory>

class QWidget;
class TStripView;
class TfrmInfoMessage;

class TWindowServices {
public:
    // The window itself: the owner of dialogs and the parent of what a capability shows.
    virtual QWidget* Window() = 0;

    // ---- Busy state, wait panel, progress ----
    // The one busy state: a long command holds a level of it (TBusyGuard), a question leaves it
    // (TBusySuspend).
    virtual TBusyState& Busy() = 0;
    virtual bool IsBusy() const = 0;
    virtual void SetBusy(bool on) = 0;
    virtual void ResetBusy() = 0;
    virtual void ShowWaitPanel(bool withCancel) = 0;
    virtual bool HideWaitPanel() = 0;
    virtual void SetWaitText(const QString& text) = 0;
    virtual bool WaitPanelVisible() const = 0;
    // Set by the wait panel's Cancel; loops that offer cancelling stop before their next file.
    virtual bool CancelRequested() const = 0;
    // Work on the main thread that offers Cancel: while the gate lives only the wait panel's Cancel takes
    // input, and a Cancel of an earlier run (a save, another add) no longer counts.
    virtual std::unique_ptr<TInputGate> BeginCancellableWork() = 0;
    // Between two steps of such work: the window paints and its Cancel is heard (at most every WaitPollMs
    // while the wait panel shows); true once Cancel was pressed.
    virtual bool PollCancel() = 0;
    virtual void SetProgress(int position, int maximum = 1000) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // True once closing has begun: a command that comes back from a dialog then does nothing more.
    virtual bool Closing() const = 0;
    // True while a close waits for the running command to end: the command asks nothing more on its way out.
    virtual bool CloseRequested() const = 0;

    // ---- Notices and the keyboard ----
    // A pop-up notice: translated caption and text, closing after the seconds; icon kind 1 warning, 2 error.
    // Null when none is shown.
    virtual TfrmInfoMessage* ShowNotice(const QString& captionKey, const QString& textKey, int seconds,
                                        int iconKind) = 0;
    // The same with the text already translated.
    virtual TfrmInfoMessage* ShowNoticeText(const QString& captionKey, const QString& text, int seconds,
                                            int iconKind) = 0;
    // Closes the shown notices the mouse is not on.
    virtual void CloseNoticesWhenInactive() = 0;
    // The single-key shortcuts taken away (while a dialog has the keyboard) and given back.
    virtual void SuspendShortcuts() = 0;
    virtual void RestoreShortcuts() = 0;

    // ---- What the commands work on ----
    virtual TStripView* Timeline() const = 0;
    virtual TStripView* Browser() const = 0;
    // The widgets that take commands (the strips, the source tree, the right panel): a long run turns them
    // off so that nothing changes under it.
    virtual QList<QWidget*> CommandWidgets() const = 0;

protected:
    ~TWindowServices() = default;
};
