#include "main/timeline/TimelineCommands.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/MediaNames.h"
#include "controls/InputGate.h"
#include "controls/Messages.h"
#include "main/dialogs/SilencedQuestions.h"
#include "main/services/WindowServices.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <memory>

// ---- Manual alignment and the reference folder ----

void TTimelineCommands::RunManualAlignment() {
    if (!FAccess || FWindow.Closing()) return;
    FView.DimTimelineItems(false, false, QString());
    const QString dragged = FDrag.DraggedPath;
    if (!FDrag.End(true)) {
        if (!dragged.isEmpty()) FView.ShowFileInPanel(FSync.FileIndexOf(dragged));
        FDrag.Finish();
        return;
    }
    FView.ForgetPickedImages();
    const bool changed =
        ApplyManualAlignment(FSync, *FAccess, dragged, FDrag.DropBeforePath, FDrag.DropAfterPath);
    FDrag.LastAlignedPath = dragged;
    FView.ShowFileInPanel(FSync.FileIndexOf(dragged));
    FDrag.Finish();
    if (TStripView* timeline = FWindow.Timeline()) timeline->viewport()->update();
    if (changed) FView.ResortBrowserSoon();
}

bool TTimelineCommands::CanUseAsTarget() const {
    return ::CanUseAsTarget(FPicks.PickedImagePath, FPicks.SourceImagePath);
}

void TTimelineCommands::pmUseAsSourceClick() {
    FPicks.SourceImagePath = FPicks.PickedImagePath;
}

void TTimelineCommands::pmUseAsTargetClick(int tag) {
    if (!CanUseAsTarget()) return;
    FDrag.DraggedPath = FPicks.SourceImagePath;
    FDrag.DropBeforePath.clear();
    FDrag.DropAfterPath.clear();
    if (tag == 0)
        FDrag.DropAfterPath = FPicks.PickedImagePath;
    else
        FDrag.DropBeforePath = FPicks.PickedImagePath;
    FDrag.DroppedOnTimeline = true;
    RunManualAlignment();
}

void TTimelineCommands::cbLockDatetimeClick(bool checked) {
    if (FPicks.LockDatetimeChangeMark) return;
    const int folder = FSync.ShownFolderIndex();
    switch (SetReferenceFolder(FSync, *FAccess, folder, checked)) {
    case TReferenceChange::Refused:
        MessageDialog("ALS_LOCK_DATETIME_CHANGES_WARNING", "ALS_LOCK_DATETIME_CHANGES", mtWarning, 1, 1);
        FPicks.LockDatetimeChangeMark = true;
        if (FPicks.SetLockDatetimeChecked) FPicks.SetLockDatetimeChecked(true);
        FPicks.LockDatetimeChangeMark = false;
        break;
    case TReferenceChange::Checked:
    case TReferenceChange::Unchecked:
        FView.FillRightPanel();
        if (TStripView* timeline = FWindow.Timeline()) timeline->viewport()->update();
        break;
    case TReferenceChange::Ignored:
        break;
    }
}

// ---- Adding files ----

namespace {
// What the browser leaves out of its folder that is not on the time line yet: videos, and pictures of the
// kinds it does not list (their kinds, each once).
struct TLeftOut {
    int Videos = 0;
    int Pictures = 0;
    QStringList Kinds;
};

TLeftOut FolderLeftOut(const QString& folder, const TStripModel& browser, const TTimeSyncModel& sync) {
    TLeftOut out;
    if (folder.isEmpty()) return out;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        if (sync.FileIndexOf(path) >= 0) continue;
        if (IsVideoFileName(path)) {
            ++out.Videos;
        } else if (browser.IndexOfPath(path) < 0) {
            const QString kind = PhonePictureKind(path);
            if (kind.isEmpty()) continue;
            ++out.Pictures;
            if (!out.Kinds.contains(kind)) out.Kinds << kind;
        }
    }
    out.Kinds.sort(); // the folder's listing has no order of its own
    return out;
}

// Each in words with how to add them; empty when there are none.
QString VideosLeftOutText(const TLeftOut& left) {
    if (left.Videos == 0) return QString();
    return FillLanguageText("ALS_ADD_VIDEOS_LEFT_OUT",
                            {QString::number(left.Videos), GetLanguageTextCap("ALS_FILE"),
                             GetLanguageTextCap("COS_ADD_IMAGES"), GetLanguageTextCap("ALS_ALL_FILES")})
        .trimmed();
}

QString PicturesLeftOutText(const TLeftOut& left) {
    if (left.Pictures == 0) return QString();
    return FillLanguageText("ALS_ADD_PICTURES_NOT_LISTED",
                            {QString::number(left.Pictures), left.Kinds.join(QStringLiteral(", ")),
                             GetLanguageTextCap("ALS_FILE"), GetLanguageTextCap("COS_ADD_IMAGES"),
                             GetLanguageTextCap("ALS_ALL_FILES")})
        .trimmed();
}
} // namespace

void TTimelineCommands::BrowserFolderListed() {
    TStripView* browser = FWindow.Browser();
    // A folder listed behind a hidden panel is told of when the panel shows it.
    if (!browser || FWindow.Closing() || !FView.BrowserShown()) return;
    const QString folder = browser->Model().CurrentFolder();
    // Once for each folder opened, not again each time the same folder is listed anew.
    if (folder == FFolderToldOf) return;
    FFolderToldOf = folder;
    const QString text = PicturesLeftOutText(FolderLeftOut(folder, browser->Model(), FSync));
    if (!text.isEmpty()) FWindow.ShowNoticeText(QStringLiteral("COS_ADD_IMAGES"), text, 10, 0);
}

void TTimelineCommands::AddFilesToTimeline(const QStringList& files, const QString& note) {
    if (files.isEmpty()) {
        FWindow.HideWaitPanel();
        MessageDialog(note.isEmpty() ? QStringLiteral("ALS_ERR_NO_SRC")
                                     : GetLanguageText("ALS_ERR_NO_SRC") + QStringLiteral("\n\n") + note,
                      QString(), mtError, 1, 1);
        return;
    }
    TStripView* timeline = FWindow.Timeline();
    TScopedPair paused(
        [this, timeline] {
            FWindow.Browser()->ThumbsPaused = true;
            timeline->ThumbsPaused = true;
        },
        [this] {
            if (TStripView* browser = FWindow.Browser(); browser && FView.BrowserShown())
                browser->ThumbsPaused = false;
        });
    TBusyGuard busy(FWindow.Busy());
    FView.UpdateTimelineCaption(false);
    timeline->Model().ClearSelection();

    // Many new files: the wait panel, with how far the reading is and Cancel, while they are read. Between
    // files the window keeps painting; of its controls only Cancel takes input meanwhile.
    const std::unique_ptr<TInputGate> gate = FWindow.BeginCancellableWork();
    const auto withCancel = std::make_shared<bool>(false);
    FSync.OnNewFiles = [this, withCancel](int count) {
        *withCancel = count > 100;
        if (*withCancel) FWindow.ShowWaitPanel(true);
    };
    FSync.StopAdding = [this] { return FWindow.PollCancel(); };

    FSync.AskAlignQuestion = [this, withCancel](bool& dontAsk) {
        TBusySuspend question(FWindow.Busy());
        // Nothing runs while the user answers, and the panel in the middle of the window would stand half
        // behind the question: it goes, and comes back for the reading that follows.
        const bool waiting = FWindow.HideWaitPanel();
        qint32 ticked = 0;
        const int answer =
            MessageDialog("ALS_APPLY_AUTO_ALIGN_QUEST", "ALS_AUTO_ALIGN", mtQuestion, 3, 1, 1, &ticked);
        dontAsk = ticked == 1;
        if (waiting) FWindow.ShowWaitPanel(*withCancel);
        return answer;
    };
    FSync.OnDontAskAgain = [] { writeIniEntryInteger(QStringLiteral("Ask_auto_align"), 0); };
    const TTimeSyncModel::TAddResult result = FSync.AddFilesToTimeline(files, *FAccess);

    FView.ShowTimelineHeader(timeline->GetFileCount() > 0);
    if (result.FilesChanged) FView.BuildSourceTree();
    FWindow.HideWaitPanel();
    timeline->ThumbsPaused = false;
    if (result.FirstNewFileIndex >= 0) FView.ShowFileInPanel(result.FirstNewFileIndex);
    FWindow.Busy().PanelUpdatePending = false;
    timeline->viewport()->update();
    // Nothing the user would see otherwise goes unsaid: no file was new, files were left out. One paragraph:
    // the notice balances its lines for that.
    QStringList said;
    if (result.NothingNew) said << GetLanguageText("ALS_ADD_ALL_ON_TIMELINE").trimmed();
    if (!note.isEmpty()) said << note;
    FView.ShowAlignmentNotice(said.join(QLatin1Char(' ')));
}

void TTimelineCommands::AddFolderFiles(const QString& folder, const QString& note) {
    // A folder that cannot be listed would look empty: the user is told why instead.
    if (const int error = ReadAccessError(folder)) {
        MessageDialog(GetLanguageText("ALS_ERR_FOLDER_UNREADABLE") + QStringLiteral("\n") + folder +
                          QStringLiteral("\n(") + SystemErrorText(error) + QLatin1Char(')'),
                      QString(), mtError, 1, 1);
        return;
    }
    FWindow.ShowWaitPanel(false);
    QStringList files;
    ListFolderFilesEx(QString(), IncludeTrailingSlash(folder), files, false);
    if (!files.isEmpty()) AddRecentFolder(IncludeTrailingSlash(folder), FWindow.Window());
    AddFilesToTimeline(files, note);
    FWindow.HideWaitPanel();
}

void TTimelineCommands::SourceFilesChanged(int left, int followed) {
    if (left <= 0 && followed <= 0) return;
    // An image picked for a manual alignment under a name that is gone is picked again.
    const QString& picked = FPicks.PickedImagePath;
    const QString& source = FPicks.SourceImagePath;
    if (!picked.isEmpty() && !QFileInfo::exists(picked)) FView.ForgetPickedImages();
    if (!source.isEmpty() && !QFileInfo::exists(source)) FView.ForgetPickedImages();
    if (left > 0) {
        // The day groups are made again without the files that left.
        FAccess->Resort();
        if (FWindow.Timeline()->GetFileCount() == 0) FView.UpdateTimelineCaption(true);
    }
    FView.BuildSourceTree();
}

void TTimelineCommands::menuAddClick(const std::function<bool(QStringList& files)>& askForFiles) {
    if (QApplication::activeModalWidget() || FWindow.IsBusy() || FWindow.Closing()) return;
    QStringList files;
    if (!askForFiles(files) || FWindow.Closing()) return;
    AddRecentFolder(AlignFolderOf(files.first()), FWindow.Window());
    AddFilesToTimeline(files);
}

void TTimelineCommands::sbAddClick() {
    if (!FWindow.Timeline()->WorkEnabled() || FWindow.IsBusy()) return;
    const TStripModel& m = FWindow.Browser()->Model();
    QStringList files;
    const bool checkedOnly = m.GetCheckedCount() > 0;
    {
        TBusyGuard busy(FWindow.Busy());
        for (int i = 0; i < m.Count(); ++i) {
            const TStripItem& item = m.Item(i);
            if (item.Data->IsFolder || (checkedOnly && !item.Checked)) continue;
            files << item.Data->FullPath;
        }
    }
    // The ticked files are what the user chose; the folder as a whole leaves out what the browser does not
    // list.
    QString note;
    if (!checkedOnly) {
        const TLeftOut left = FolderLeftOut(m.CurrentFolder(), m, FSync);
        note =
            QStringList{VideosLeftOutText(left), PicturesLeftOutText(left)}.join(QLatin1Char(' ')).trimmed();
    }
    if (files.isEmpty()) {
        AddFolderFiles(m.CurrentFolder(), note);
        return;
    }
    AddRecentFolder(AlignFolderOf(files.first()), FWindow.Window());
    AddFilesToTimeline(files, note);
}

// ---- Shifts, resetting and clearing ----

void TTimelineCommands::sbAutoAlignClick() {
    const int folder = FSync.ShownFolderIndex();
    if (folder < 0) return;
    if (FSync.AutoAlignFolders(FSync.FoldersSelected[size_t(folder)].FolderPath, true, *FAccess))
        FView.FillRightPanel();
    FWindow.Timeline()->viewport()->update();
    FView.ShowAlignmentNotice(QString());
}

void TTimelineCommands::OnApplyTimeShift(long double folderShift, double fileNewTime) {
    const int file = FSync.CurrentFileIndex;
    FSync.ApplyEditedShift(folderShift, fileNewTime, *FAccess);
    TStripView* timeline = FWindow.Timeline();
    if (file >= 0 && file < int(FSync.FilesSelected.size())) {
        const QString path = FSync.FilesSelected[size_t(file)].FilePath;
        if (QFileInfo::exists(path)) timeline->SelectFile(path, false);
    }
    timeline->viewport()->update();
}

void TTimelineCommands::sbResetClick() {
    if (UnsavedShiftsDropped(FSync.FoldersSelected, FSavedShifts) &&
        !AskUnlessSilenced("ALS_RESET_ALL_UNSAVED_SHIFTS", "ALS_RESET_ALL_SHIFT", AskBeforeResetAllShifts))
        return;
    // A close while the question was up has freed the time line.
    if (FWindow.Closing()) return;
    FSync.ResetAllShifts(*FAccess);
    FView.FillRightPanel();
    FWindow.Timeline()->viewport()->update();
}

void TTimelineCommands::sbResetCurrentClick() {
    int folder = FSync.ShownFolderIndex();
    if (folder < 0) return;
    const TFolderSelected& shown = FSync.FoldersSelected[size_t(folder)];
    if (UnsavedShiftDropped(shown, FSavedShifts)) {
        const QString id = shown.Id;
        if (!AskUnlessSilenced("ALS_RESET_CURRENT_UNSAVED_SHIFT", "ALS_RESET_CURRENT_SHIFT",
                               AskBeforeResetFolderShift))
            return;
        // While the question was up the folder may have left the list (its files removed outside), or the
        // window closed.
        folder = FSync.FolderIndexOfId(id);
        if (folder < 0 || FWindow.Closing()) return;
    }
    if (FSync.ResetFolderShift(folder, *FAccess)) FView.FillRightPanel();
    FWindow.Timeline()->viewport()->update();
}

bool TTimelineCommands::sbEditDateTimeClick() {
    const int folder = FSync.ShownFolderIndex();
    if (folder >= 0 && FSync.FoldersSelected[size_t(folder)].IsBase) {
        MessageDialog("ALS_USED_AS_BASE_INFO", "ALS_USED_AS_BASE", mtInformation, 1, 1);
        return false;
    }
    return folder >= 0;
}

bool TTimelineCommands::MayClearSources() {
    if (UnsavedShiftsDropped(FSync.FoldersSelected, FSavedShifts) &&
        !AskUnlessSilenced("ALS_CLEAR_SRC_UNSAVED_SHIFTS", "ALS_CLEAR_SRC_LIST", AskBeforeClearSources))
        return false;
    return !FWindow.Closing();
}

void TTimelineCommands::menuClearSrcClick() {
    if (!MayClearSources()) return;
    FView.ShowTimelineHeader(false);
    FView.UpdateTimelineCaption(true);
    FView.ForgetPickedImages();
    FSync.Clear(FAccess.get());
    FView.BuildSourceTree();
    FView.FillRightPanel();
}

void TTimelineCommands::sbclearClick() {
    if (!MayClearSources()) return;
    FView.ForgetPickedImages();
    FSync.Clear(nullptr);
    FView.BuildSourceTree();
    FWindow.Timeline()->AddFiles(QStringList(), false, true);
}
