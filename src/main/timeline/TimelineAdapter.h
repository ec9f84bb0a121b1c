#pragma once
// The time-line strip as the synchronisation model sees it, and the regrouping by day that follows every
// re-sort of the strip.
#include "main/timeline/TimeSync.h"

#include <QLocale>
#include <QString>

class TStripModel;
class TStripView;

// TTimelineAccess over the strip's list. Items are found by path through the list's index.
class TStripTimeline : public TTimelineAccess {
public:
    explicit TStripTimeline(TStripModel& model) : FModel(model) {}
    QStringList FilePaths() const override;
    bool ItemDateTime(const QString& path, double& dateTime) const override;
    std::optional<TCaptureSource> ItemCaptureSource(const QString& path) const override;
    bool SetItemDateTime(const QString& path, double dateTime) override;
    void AddFiles(const QStringList& paths) override;
    int AddFilesUntil(const QStringList& paths, const std::function<bool()>& stop) override;
    bool HasFile(const QString& cleanPath) const override;
    void Resort() override;
    void Clear() override;

private:
    TStripModel& FModel;
};

// Re-makes the strip's groups from its (sorted) items: one group per day caption in the order they appear,
// every item keeping its data object (and so its thumbnail), caption and selection, without a check box.
// Returns the path of the last selected item, empty when none was selected.
QString RegroupTimelineByDay(TStripModel& model, const QLocale& locale, const QString& unknownText);
