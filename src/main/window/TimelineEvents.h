#pragma once
// The main window's time line strip: how it sorts and watches its files, what a click picks and what the
// middle button opens in the viewer, its pop-up of the manual alignment
// commands, the header that names the file under the pointer, the regrouping by day after a re-sort, the
// dimming while work runs, and the lists following removals and renames made by other programs.
#include "main/timeline/TimeSync.h"

#include <QString>
#include <QStringList>
#include <Qt>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class TOvMainForm;

class TTimelineEvents {
public:
    // texts: the window's time line texts (target, error, time line, assign, ...), read when shown;
    // newSelection: the window's timer that shows a clicked file a moment later.
    TTimelineEvents(TOvMainForm& form, const QStringList& texts, QTimer* newSelection);
    // The pop-up of the manual alignment commands.
    void BuildMenu();
    // The strip's sorting, watching and look; the form filters its viewport's events.
    void SetUp();
    // The strip's and its model's signals; the form is the context of every connection.
    void Connect();
    // The id of the file last clicked, taken once by the new-selection timer.
    QString TakePendingSelection();
    // A file opened from elsewhere replaces the one waiting for the viewer.
    void ForgetQueuedView();
    // The housekeeping tick: the file waiting for the viewer opens once the viewer is free.
    void OpenQueuedView();
    void DimItems(bool dim, bool onlyInView, const QString& folder);

private:
    void Click(int index, Qt::MouseButton button);
    void MouseDown(int index, Qt::MouseButton button);
    void ResortAfter();
    void HotTrack(int index);
    void FollowMoves();

    TOvMainForm& FForm;
    const QStringList& FTexts;
    QMenu* FMenu = nullptr;
    QAction* FTargetBefore = nullptr;
    QAction* FTargetAfter = nullptr;
    QTimer* FNewSelection = nullptr;
    QString FPendingSelectionId;
    QString FViewerPath, FViewerQueued;
    // Files of the time line removed or renamed by other programs, gathered over one batch of changes.
    std::vector<TFileMove> FMoves;
    bool FRegrouping = false;
};
