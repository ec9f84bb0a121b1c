/*
 * Runs the save command from the click to the summary. tbSaveClick gathers the selected files,
 * shows the options dialog, fixes a plan on the main thread and hands it to a worker thread. A
 * local event loop keeps the window painting and Cancel working until the worker ends. Progress
 * travels to the main thread as queued calls, and cancelling travels back through an atomic flag.
 * The busy state and TCommandLock keep other commands out meanwhile.
 */
#include "main/SaveRun.h"

#include "browser/strip/StripView.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/FormSaving.h"
#include "main/OvMainForm.h"
#include "main/Saving.h"

#include <QAction>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QtDebug>
#include <cmath>

namespace {
// While the copies are written nothing may change the time line or start another job.
class TCommandLock {
public:
    // Only what is enabled now is switched off and remembered, so an action that was already
    // disabled stays disabled after the run.
    explicit TCommandLock(TOvMainForm& form) {
        for (QAction* a : form.findChildren<QAction*>())
            if (a->isEnabled()) {
                a->setEnabled(false);
                FActions << a;
            }
        for (QWidget* w : {static_cast<QWidget*>(form.Timeline()), static_cast<QWidget*>(form.Browser()),
                           static_cast<QWidget*>(form.FileTree()),
                           form.findChild<QWidget*>(QStringLiteral("PanelLayerRight"))})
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
    // The pointers are guarded because the event loop runs during the lock; an action or widget
    // deleted meanwhile reads as null and is skipped.
    QList<QPointer<QAction>> FActions;
    QList<QPointer<QWidget>> FWidgets;
};
} // namespace

// The numbers are given in the order saved, not saved, which the language text's placeholders must
// follow. An empty result selects the built-in English text.
QString SaveSummaryText(const TSaveSummary& summary) {
    const QStringList numbers{QString::number(summary.Saved), QString::number(summary.NotSaved)};
    QString text = FillPlaceholders(GetLanguageTextCap("ALS_QUEUE_RESULTS_OUT"), numbers);
    if (text.isEmpty())
        text = FillPlaceholders(QStringLiteral("Files saved: %d. Files not saved: %d."), numbers);
    // A warning line for each count that is not zero; the built-in text when the language's does not fit.
    const auto warn = [&text](int count, const char* key, const QString& fallback) {
        if (count <= 0) return;
        const QString line = FillPlaceholders(GetLanguageTextCap(key), {QString::number(count)});
        text += QLatin1Char('\n') + (line.isEmpty() ? fallback.arg(count) : line);
    };
    warn(summary.FileDateFailed, "ALS_SAVE_FILE_DATE_FAILED", QStringLiteral("File date not set: %1."));
    warn(summary.NotFlushed, "ALS_SAVE_NOT_FLUSHED", QStringLiteral("Not confirmed on disk: %1."));
    warn(summary.SideFilesKept, "ALS_SAVE_SIDE_FILES_KEPT", QStringLiteral("Side files not carried: %1."));
    return text;
}

// An empty job counts as complete, which also avoids dividing by zero. 1 of 8 is 12.5 and gives
// 12; 3 of 8 is 37.5 and gives 38.
int SavePercent(int done, int total) {
    if (total <= 0) return 100;
    return int(std::nearbyint(double(done) * 100.0 / double(total)));
}

void tbSaveClick(TOvMainForm& form) {
    // Events are still handled while a save runs, so a second call can arrive; it must not start
    // another run.
    if (form.IsBusy()) return;
    if (!form.Timeline() || form.Timeline()->Model().Count() == 0) {
        ShowErrorMessage(QStringLiteral("ER_NO_IMAGES_SELECTED"));
        return;
    }
    const TFilesPrepared files = PrepareFiles(form.Sync());
    if (files.empty()) {
        ShowErrorMessage(QStringLiteral("ER_NO_TIMESHIFT_TO_APPLY"));
        return;
    }

    int result = mrCancel;
    try {
        TFormSaving dialog(&form, files.front(), form.Sync().FoldersSelected);
        dialog.setWindowTitle(QStringLiteral("%1 - %2 %3")
                                  .arg(GetLanguageTextCap("ALS_SAVE_TIMESHIFT"))
                                  .arg(files.size())
                                  .arg(GetLanguageTextLower("ALS_ITEM")));
        // When the hook is set, its return value stands in for the result of the modal dialog.
        result = FormSavingHook ? FormSavingHook(dialog) : dialog.exec();
    } catch (const std::exception& e) {
        qWarning("Save dialog: %s", e.what());
        return;
    }
    if (result != mrOk) return;

    // The plan is fixed here, on the main thread, from the time line as it stands now.
    QStringList order;
    // The order covers the whole time line, not just the files to save, because counters in names
    // are places in it.
    const TStripModel& timeline = form.Timeline()->Model();
    for (int i = 0; i < timeline.Count(); ++i)
        if (const TStripItemDataObj* d = timeline.Data(i)) order << d->FullPath;
    const std::vector<TSavePlanItem> plan =
        MakeSavePlan(files, RenameFileParams(), order, form.Sync().FoldersSelected);

    // Declared outside the block because the worker fills it and the message after the block reads
    // it.
    TSaveSummary summary;
    {
        // The lock ends with this block, so the controls are enabled again before the busy state
        // is reset and the summary appears.
        TCommandLock lock(form);
        form.SetBusy(true);
        form.ShowWaitPanel(true);
        const QString hint = GetLanguageTextCap("ALS_WAIT");
        std::atomic<bool> cancel{false};
        QEventLoop loop;
        QPointer<TOvMainForm> guard(&form);
        // The worker uses these locals by reference, so the block must not be left before the
        // thread has ended.
        QThread* worker = QThread::create([&] {
            summary = RunSavePlan(plan, cancel, [&](int done, int total) {
                const QString text = QStringLiteral("%1 %2%").arg(hint).arg(SavePercent(done, total));
                // The loop object lives on the main thread, so the text is set there and not on
                // the worker. Calls still waiting when the loop is destroyed are dropped.
                QMetaObject::invokeMethod(&loop, [guard, text] {
                    if (guard) guard->SetWaitText(text);
                });
            });
        });
        // Should the worker end before exec is entered, the quit is still queued and is handled
        // once the loop runs.
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        QTimer cancelPoll;
        cancelPoll.setInterval(50);
        // A main window that is gone counts as a cancel. The flag is read between files, so the
        // file being written is completed first.
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (!guard || guard->CancelRequested()) cancel = true;
        });
        cancelPoll.start();
        worker->start();
        loop.exec();
        // The finished signal comes slightly before the thread is really over; the wait makes
        // deleting it and reading the summary valid.
        worker->wait();
        delete worker;
        form.HideWaitPanel();
    }
    form.ResetBusy();

    MessageDialog(SaveSummaryText(summary), QStringLiteral("ALS_SAVE_TIMESHIFT_TT"),
                  summary.NotSaved == 0 && summary.FileDateFailed == 0 && summary.NotFlushed == 0 &&
                          summary.SideFilesKept == 0
                      ? mtInformation
                      : mtWarning,
                  1, 1);
}
