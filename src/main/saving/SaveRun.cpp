/*
 * Carries out the save command and words its outcome. The command gathers the prepared files, asks
 * for the options, fixes a plan and hands it to RunSavePlan on a worker thread, while a local
 * event loop keeps the window responding. Progress comes back as calls queued to the main thread;
 * Cancel goes the other way through an atomic flag. The summary the worker fills is read only
 * after the thread has been waited for, then goes to the log, the noted shifts and the closing
 * message. The text functions touch no window, they only turn a summary into wording.
 */
#include "main/saving/SaveRun.h"

#include "browser/strip/StripView.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/saving/FormSaving.h"
#include "main/saving/Saving.h"
#include "main/services/WindowServices.h"

#include <QAction>
#include <QEventLoop>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {
// While the copies are written nothing may change the time line or start another job.
class TCommandLock {
public:
    // Records just the actions and widgets that were enabled, so the destructor brings back
    // exactly these and what was disabled before stays disabled.
    explicit TCommandLock(TWindowServices& window) {
        for (QAction* a : window.Window()->findChildren<QAction*>())
            if (a->isEnabled()) {
                a->setEnabled(false);
                FActions << a;
            }
        for (QWidget* w : window.CommandWidgets())
            if (w && w->isEnabled()) {
                w->setEnabled(false);
                FWidgets << w;
            }
    }
    ~TCommandLock() {
        for (const QPointer<QAction>& a : FActions)
            if (a) a->setEnabled(true);
        for (const QPointer<QWidget>& w : FWidgets)
            if (w) w->setEnabled(true);
    }

private:
    // Events go on being handled while the lock is held, so an action or widget may be deleted
    // meanwhile; its QPointer then turns null and the destructor passes over it.
    QList<QPointer<QAction>> FActions;
    QList<QPointer<QWidget>> FWidgets;
};
} // namespace

QString SaveSummaryText(const TSaveSummary& summary) {
    const QStringList numbers{QString::number(summary.Saved), QString::number(summary.NotSaved)};
    QString text = FillPlaceholders(GetLanguageTextCap("ALS_QUEUE_RESULTS_OUT"), numbers);
    if (text.isEmpty())
        text = FillPlaceholders(QStringLiteral("Files saved: %d. Files not saved: %d."), numbers);
    // A line for each count that is not zero, all in one layout: what, how many, why where it needs saying.
    // The built-in text stands in where the language's does not fit.
    const QString kinds = summary.WithoutExifKinds.join(QStringLiteral(", "));
    // One "copy: reason" line for each copy whose file date was not set; they go below the count
    // of that row.
    QStringList dateless;
    for (const TFileDateNotSet& f : summary.FileDateFailures)
        dateless << f.Copy + QStringLiteral(": ") + FileDateNotSetText(f.Error);
    // The rows appear in the summary in this order. In Fallback %1 is the count and %2 the Why,
    // wherever they stand in the sentence; a row that has %2 needs HasWhy set, or the marker stays
    // in the text.
    const struct {
        int Count;
        const char* Key;
        bool HasWhy; // the language text's %s after the count
        QString Why;
        QString Fallback;
        QStringList Named; // the copies, one a line below it
    } extra[] = {
        {summary.FileDateFailed,
         "ALS_SAVE_FILE_DATE_FAILED",
         false,
         {},
         QStringLiteral("File date not set: %1."),
         dateless},
        {summary.NotFlushed,
         "ALS_SAVE_NOT_FLUSHED",
         false,
         {},
         QStringLiteral("Not confirmed on disk: %1."),
         {}},
        {summary.SideFilesKept,
         "ALS_SAVE_SIDE_FILES_KEPT",
         false,
         {},
         QStringLiteral("Side files not carried: %1."),
         {}},
        {summary.NumberedNames,
         "ALS_SAVE_NUMBERED_NAMES",
         false,
         {},
         QStringLiteral("Numbered names (another file had the name): %1."),
         {}},
        {summary.NumberedInRun,
         "ALS_SAVE_NUMBERED_IN_RUN",
         false,
         {},
         QStringLiteral("Numbered names (another copy of this save took the name): %1."),
         {}},
        {summary.WithoutExif,
         "ALS_SAVE_WITHOUT_EXIF",
         true,
         kinds,
         QStringLiteral("Without new EXIF dates (%2 cannot hold them): %1."),
         {}},
        {summary.KindNotWritten,
         "ALS_SAVE_KIND_NOT_WRITTEN",
         true,
         summary.KindNotWrittenKinds.join(QStringLiteral(", ")),
         QStringLiteral("Without new EXIF dates (the program cannot write dates into %2): %1."),
         {}},
        {summary.NoneAdded,
         "ALS_SAVE_NONE_ADDED",
         true,
         summary.NoneAddedKinds.join(QStringLiteral(", ")),
         QStringLiteral("Without new EXIF dates (no capture date, and none is added to %2): %1."),
         {}},
    };
    for (const auto& l : extra) {
        if (l.Count <= 0) continue;
        QStringList values{QString::number(l.Count)};
        // Language texts take their values in order of appearance: the count first, then the
        // reason.
        if (l.HasWhy) values << l.Why;
        const QString line = FillPlaceholders(GetLanguageTextCap(l.Key), values);
        // arg() fills the lowest marker left, so the count goes to %1 even where %2 stands before
        // it: 2 copies of "GIF, BMP" give "Without new EXIF dates (GIF, BMP cannot hold them): 2."
        // The kinds go in last because one can be a whole file name, and a "%1" inside it must not
        // be filled.
        QString fallback = l.Fallback.arg(l.Count);
        if (l.HasWhy) fallback = fallback.arg(l.Why);
        text += QLatin1Char('\n') + (line.isEmpty() ? fallback : line);
        // The named copies are cut at the same limit as the list of files not saved.
        if (!l.Named.isEmpty()) text += QLatin1Char('\n') + NamedFailuresText(l.Named);
    }
    if (summary.Failures.empty()) return text;
    QStringList lines;
    for (const TNotSaved& f : summary.Failures)
        lines << NotSavedText(f);
    return text + QStringLiteral("\n\n") + GetLanguageTextCap("ALS_SAVE_NOT_SAVED_LIST") + QLatin1Char('\n') +
           NamedFailuresText(lines);
}

QString NamedFailuresText(const QStringList& lines) {
    const int count = int(lines.size());
    // mid() gives the whole list when it is shorter than the limit. With 23 lines, 20 are shown
    // and the last line counts the other 3.
    QStringList shown = lines.mid(0, SummaryFailuresNamed);
    if (count > SummaryFailuresNamed) {
        const QString rest = QString::number(count - SummaryFailuresNamed);
        const QString line = FillPlaceholders(GetLanguageTextCap("ALS_SAVE_NOT_SAVED_MORE"), {rest});
        shown << (line.isEmpty() ? QStringLiteral("... and %1 more.").arg(rest) : line);
    }
    return shown.join(QLatin1Char('\n'));
}

QString NotSavedText(const TNotSaved& failure) {
    // Each reason needs a row here: one without a row compiles all the same and is worded as "not
    // written".
    static const struct {
        TSaveFailure Why;
        const char* Key;
    } texts[] = {{TSaveFailure::NoDestination, "ALS_SAVE_WHY_NO_DESTINATION"},
                 {TSaveFailure::FolderNotMade, "ALS_SAVE_WHY_FOLDER_NOT_MADE"},
                 {TSaveFailure::SourceUnreadable, "ALS_SAVE_WHY_SOURCE_UNREADABLE"},
                 {TSaveFailure::NotWritten, "ALS_SAVE_WHY_NOT_WRITTEN"},
                 {TSaveFailure::MetadataUnreadable, "ALS_SAVE_WHY_METADATA_UNREADABLE"},
                 {TSaveFailure::DatesNotVerified, "ALS_SAVE_WHY_DATES_NOT_VERIFIED"},
                 {TSaveFailure::DateOutOfRange, "ALS_SAVE_WHY_DATE_OUT_OF_RANGE"},
                 {TSaveFailure::DatesInOtherBlocks, "ALS_SAVE_WHY_DATES_IN_OTHER_BLOCKS"},
                 {TSaveFailure::DatesNotWritable, "ALS_SAVE_WHY_DATES_NOT_WRITABLE"},
                 {TSaveFailure::NoPlaceForDates, "ALS_SAVE_WHY_NO_PLACE_FOR_DATES"},
                 {TSaveFailure::NoRoomForDates, "ALS_SAVE_WHY_NO_ROOM_FOR_DATES"},
                 {TSaveFailure::ExifDateUnread, "ALS_SAVE_WHY_EXIF_DATE_UNREAD"},
                 {TSaveFailure::CopyUnreadable, "ALS_SAVE_WHY_COPY_UNREADABLE"},
                 {TSaveFailure::CopyDiffers, "ALS_SAVE_WHY_COPY_DIFFERS"},
                 {TSaveFailure::NoFreeName, "ALS_SAVE_WHY_NO_FREE_NAME"},
                 {TSaveFailure::NotPlaced, "ALS_SAVE_WHY_NOT_PLACED"},
                 {TSaveFailure::TempReplaced, "ALS_SAVE_WHY_TEMP_REPLACED"},
                 {TSaveFailure::FolderBusy, "ALS_SAVE_WHY_FOLDER_BUSY"},
                 {TSaveFailure::Cancelled, "ALS_SAVE_WHY_CANCELLED"},
                 {TSaveFailure::Stopped, "ALS_SAVE_WHY_STOPPED"}};
    const char* key = "ALS_SAVE_WHY_NOT_WRITTEN";
    for (const auto& t : texts)
        if (t.Why == failure.Why) key = t.Key;
    QString why = GetLanguageText(key);
    QString text = failure.Source + QStringLiteral(": ") + why;
    // Error is an errno value; 0 means the system gave no reason, so no brackets are added.
    if (failure.Error != 0) text += QStringLiteral(" (") + SystemErrorText(failure.Error) + QLatin1Char(')');
    if (RefusesNewExifDates(failure.Why)) {
        // The copy itself can be had: the line says how.
        const QString box = GetLanguageText(QStringLiteral("ALS_CHANGE_FILE_EXIF"));
        // The advice quotes the option's text from the same language file, so the user finds the
        // box under the name given here.
        const QString way =
            FillPlaceholders(GetLanguageText(QStringLiteral("ALS_SAVE_WAY_WITHOUT_EXIF")), {box});
        text += QStringLiteral("; ") +
                (way.isEmpty()
                     ? QStringLiteral("a copy without new EXIF dates can be saved: untick \"%1\"").arg(box)
                     : way);
    }
    return text;
}

// A cancelled run gives a warning too, since the files it did not reach count in NotSaved. Five
// copies saved with one of them not flushed also do, although NotSaved is 0.
bool SaveSummaryHasFailures(const TSaveSummary& summary) {
    // Copies of kinds that take no new dates, and numbered names, are what was meant to happen.
    return summary.NotSaved > 0 || summary.FileDateFailed > 0 || summary.NotFlushed > 0 ||
           summary.SideFilesKept > 0;
}

// Decides whether NotSavedText adds the advice to untick the EXIF option. A reason not listed gets
// no advice, so a new one that concerns only the EXIF dates must be added here.
bool RefusesNewExifDates(TSaveFailure why) {
    switch (why) {
    case TSaveFailure::MetadataUnreadable:
    case TSaveFailure::DatesNotVerified:
    case TSaveFailure::DatesInOtherBlocks:
    case TSaveFailure::DatesNotWritable:
    case TSaveFailure::NoPlaceForDates:
    case TSaveFailure::NoRoomForDates:
    case TSaveFailure::ExifDateUnread:
    case TSaveFailure::CopyUnreadable:
    case TSaveFailure::CopyDiffers:
        return true;
    default:
        // A time outside the years refuses the copy itself, as do the failures of writing and naming it.
        return false;
    }
}

QString FileDateNotSetText(int error) {
    // Tested first because the system's own text for ERANGE speaks of a numerical result, which
    // says nothing about a file date.
    if (error == ERANGE) return GetLanguageText(QStringLiteral("ALS_SAVE_WHY_NO_SUCH_FILE_DATE"));
    return error != 0 ? SystemErrorText(error) : GetLanguageText(QStringLiteral("ALS_FILE_WHY_UNKNOWN"));
}

void LogNotSaved(const TSaveSummary& summary) {
    // Goes through all failures, without the limit of the message box. The text is passed as an
    // argument, so a percent sign in a path is not taken for a format.
    for (const TNotSaved& f : summary.Failures)
        qWarning("Not saved: %s", qUtf8Printable(NotSavedText(f)));
}

// Works from failed files to their folders, then notes the folders left over. With folders A and B
// and one failed file in B, only A is noted and B's entry is not touched. Files that a cancelled
// or stopped run did not finish are among the failures, so their folders are left out as well.
void NoteSavedShifts(const TTimeSyncModel& model, const TSaveSummary& summary, TSavedShifts& saved) {
    QSet<QString> failedFiles;
    // Source was copied unchanged from FilePath by PrepareFiles and MakeSavePlan, so plain string
    // comparison finds the file again.
    for (const TNotSaved& f : summary.Failures)
        failedFiles.insert(f.Source);
    QSet<QString> failedFolders;
    for (const TFileSelected& f : model.FilesSelected)
        if (failedFiles.contains(f.FilePath)) failedFolders.insert(f.FolderPath);
    for (const TFolderSelected& f : model.FoldersSelected)
        if (!failedFolders.contains(f.FolderPath)) saved.insert(f.FolderPath, f.Shift);
}

// With the default rounding mode 1 of 8 (12.5) gives 12 and 3 of 8 (37.5) gives 38. A total of 0
// counts as done, which also avoids the division by zero.
int SavePercent(int done, int total) {
    if (total <= 0) return 100;
    return int(std::nearbyint(double(done) * 100.0 / double(total)));
}

void TSaveRun::tbSaveClick() {
    if (FWindow.IsBusy()) return;
    if (!FWindow.Timeline() || FWindow.Timeline()->Model().Count() == 0) {
        ShowErrorMessage(QStringLiteral("ER_NO_IMAGES_SELECTED"));
        return;
    }
    const TFilesPrepared files = PrepareFiles(FSync);
    // The dialog below takes files.front() for its example, so an empty list must not get past
    // here.
    if (files.empty()) {
        ShowErrorMessage(QStringLiteral("ER_NO_TIMESHIFT_TO_APPLY"));
        return;
    }

    int result = mrCancel;
    try {
        TFormSaving dialog(FWindow.Window(), files.front(), FSync.FoldersSelected);
        dialog.setWindowTitle(QStringLiteral("%1 - %2 %3")
                                  .arg(GetLanguageTextCap("ALS_SAVE_TIMESHIFT"))
                                  .arg(files.size())
                                  .arg(GetLanguageTextLower("ALS_ITEM")));
        result = FormSavingHook ? FormSavingHook(dialog) : dialog.exec();
    } catch (const std::exception& e) {
        qWarning("Save dialog: %s", e.what());
        return;
    }
    if (result != mrOk) return;

    // The plan is fixed here, on the main thread, from the time line as it stands now.
    QStringList order;
    // MakeSavePlan takes a file's counter from its first place in this list: the third path gets
    // 3.
    const TStripModel& timeline = FWindow.Timeline()->Model();
    for (int i = 0; i < timeline.Count(); ++i)
        if (const TStripItemDataObj* d = timeline.Data(i)) order << d->FullPath;
    const std::vector<TSavePlanItem> plan =
        MakeSavePlan(files, RenameFileParams(), order, FSync.FoldersSelected);

    // Declared outside the block because the worker fills it and the report below reads it after
    // the lock is gone.
    TSaveSummary summary;
    {
        // The inner block ends the lock before the summary box opens, so the commands are enabled
        // again by then.
        TCommandLock lock(FWindow);
        FWindow.SetBusy(true);
        FWindow.ShowWaitPanel(true);
        const QString hint = GetLanguageTextCap("ALS_WAIT");
        std::atomic<bool> cancel{false};
        QEventLoop loop;
        QPointer<QWidget> guard(FWindow.Window());
        TWindowServices* window = &FWindow;
        // The thread's function uses locals of this block by reference; they stay valid because
        // wait() below returns before the block is left.
        QThread* worker = QThread::create([&] {
            summary = RunSavePlan(plan, cancel, [&](int done, int total) {
                const QString text = QStringLiteral("%1 %2%").arg(hint).arg(SavePercent(done, total));
                // The status line's indicator shows the share done, in tenths of a percent.
                const int perMille = total > 0 ? int(std::lround(1000.0 * done / total)) : 1000;
                // Called on the worker, run on the main thread, where the loop lives and widgets
                // may be touched. The text and the share are captured by value because the call
                // runs after this callback has returned.
                QMetaObject::invokeMethod(&loop, [guard, window, text, perMille] {
                    if (!guard) return;
                    window->SetWaitText(text);
                    window->SetProgress(perMille);
                });
            });
        });
        // Connected before the start, so the end cannot be missed. The quit is queued like the
        // progress calls: a run that ends before exec() is entered still ends the loop.
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        QTimer cancelPoll;
        cancelPoll.setInterval(50);
        // RunSavePlan looks at the flag between files, so the file in hand is finished, and copies
        // already written are still flushed and given their names. A window that is gone cancels
        // the run as well.
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (!guard || window->CancelRequested()) cancel = true;
        });
        cancelPoll.start();
        worker->start();
        loop.exec();
        // finished is emitted while the thread is still winding up; only after wait() may it be
        // deleted and the summary read.
        worker->wait();
        delete worker;
        FWindow.HideWaitPanel();
        FWindow.SetProgress(0);
    }
    FWindow.ResetBusy();

    LogNotSaved(summary);
    NoteSavedShifts(FSync, summary, FSavedShifts);
    MessageDialog(SaveSummaryText(summary), QStringLiteral("ALS_SAVE_TIMESHIFT_TT"),
                  SaveSummaryHasFailures(summary) ? mtWarning : mtInformation, 1, 1);
}
