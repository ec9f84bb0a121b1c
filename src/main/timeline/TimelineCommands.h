#pragma once
// The time line's commands: adding files and folders, the typed shifts, the automatic and the manual
// alignment, the reference folder, resetting shifts and clearing the source list. They change the model
// (TTimeSyncModel) and the strip through TStripTimeline, ask the window for its busy state, wait panel and
// strips through TWindowServices, and have the panels that show the time line follow through TTimelineView.
#include "main/timeline/ManualAlign.h"
#include "main/timeline/SavedShifts.h"
#include "main/timeline/TimelineAdapter.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TfrmInfoMessage;
class TWindowServices;

// What the commands ask of the panels that show the time line.
class TTimelineView {
public:
    // Refills the right panel for the current folder or file.
    virtual void FillRightPanel() = 0;
    // Shows one file of the time line in the right panel.
    virtual void ShowFileInPanel(int fileIndex) = 0;
    // The source list shows the model's folders and files again.
    virtual void BuildSourceTree() = 0;
    // The time line's header for a list with or without files.
    virtual void ShowTimelineHeader(bool hasFiles) = 0;
    virtual void UpdateTimelineCaption(bool show) = 0;
    virtual void DimTimelineItems(bool dim, bool onlyInView, const QString& folder) = 0;
    virtual void ForgetPickedImages() = 0;
    // The notice after adding or aligning: what the alignment found, then more (empty: nothing); null when
    // there is nothing to tell.
    virtual TfrmInfoMessage* ShowAlignmentNotice(const QString& more) = 0;
    // The browser's order follows the new times a moment later.
    virtual void ResortBrowserSoon() = 0;
    // Whether the browser's panel is shown (its thumbnails load only then).
    virtual bool BrowserShown() const = 0;

protected:
    ~TTimelineView() = default;
};

// The window's state the commands work with: the images picked on the time line for a manual alignment, and
// the reference check box's change mark (set while the right panel shows a folder's state) with the call that
// ticks the box again when unticking is refused.
struct TTimelinePicks {
    QString& PickedImagePath;
    QString& SourceImagePath;
    bool& LockDatetimeChangeMark;
    std::function<void(bool checked)>& SetLockDatetimeChecked;
};

class TTimelineCommands {
public:
    // access is the window's: it is gone once the window has closed its strips.
    TTimelineCommands(TWindowServices& window, TTimelineView& view, TTimeSyncModel& sync,
                      TManualAlignDrag& drag, const std::unique_ptr<TStripTimeline>& access,
                      const TTimelinePicks& picks, TSavedShifts& savedShifts)
        : FWindow(window), FView(view), FSync(sync), FDrag(drag), FAccess(access), FPicks(picks),
          FSavedShifts(savedShifts) {}

    // note: said in the closing notice, beside what adding itself has to say.
    void AddFilesToTimeline(const QStringList& files, const QString& note = QString());
    void AddFolderFiles(const QString& folder, const QString& note = QString());
    // File > Add images (and the add button): the chosen files go on the time line.
    void menuAddClick(const std::function<bool(QStringList& files)>& askForFiles);
    // The browser's ticked files, else all its files, else its folder; the notice counts the folder's videos
    // left out (the browser lists pictures only) and its pictures of kinds the browser does not list (HEIC,
    // HEIF, AVIF, WebP).
    void sbAddClick();
    // The browser has listed a folder: a notice counts the pictures of it that the browser does not list and
    // are not on the time line, and says how to add them; once for each folder opened.
    void BrowserFolderListed();
    void sbAutoAlignClick();
    // The shift typed for the current folder, or the new time typed for the current file.
    void OnApplyTimeShift(long double folderShift, double fileNewTime);
    void sbResetClick();
    void sbResetCurrentClick();
    // The reference refusal: true when the editors may open for the shown folder or file.
    bool sbEditDateTimeClick();
    // Clearing the source list drops the shifts: asks first when one is not saved; true to go on.
    bool MayClearSources();
    void menuClearSrcClick();
    void sbclearClick();
    // The reference check box.
    void cbLockDatetimeClick(bool checked);
    void pmUseAsSourceClick();
    // tag 0: place the source just before the picked image; 1: just after it.
    void pmUseAsTargetClick(int tag);
    bool CanUseAsTarget() const;
    // Runs the alignment of a finished drag (or of the menu commands).
    void RunManualAlignment();
    // After files of the source lists left (left) or got new names (followed): the picked images, the day
    // groups and the source tree follow.
    void SourceFilesChanged(int left, int followed);

private:
    TWindowServices& FWindow;
    TTimelineView& FView;
    TTimeSyncModel& FSync;
    TManualAlignDrag& FDrag;
    const std::unique_ptr<TStripTimeline>& FAccess;
    TTimelinePicks FPicks;
    TSavedShifts& FSavedShifts;
    QString FFolderToldOf; // the browser folder BrowserFolderListed last looked at
};
