/*
 * Reads and changes the strip's items for code that knows them by path: a path is turned into an
 * index through the model, and the work is then done on that item's data object. Regrouping by day
 * lifts the data objects out of the model, derives the groups from their times, empties the model
 * and puts the same objects back under the new groups. The model stays the one owner of the items,
 * except during that refill.
 */
#include "main/timeline/TimelineAdapter.h"

#include "browser/strip/StripModel.h"
#include "main/timeline/TimelineGroups.h"

#include <memory>
#include <vector>

QStringList TStripTimeline::FilePaths() const {
    QStringList out;
    for (int i = 0; i < FModel.Count(); ++i)
        if (!FModel.Data(i)->IsFolder) out << FModel.Data(i)->FullPath;
    return out;
}

// For an unknown path dateTime keeps the value the caller gave it, so only the result tells
// whether it was filled.
bool TStripTimeline::ItemDateTime(const QString& path, double& dateTime) const {
    const int i = FModel.IndexOfPath(path);
    if (i < 0) return false;
    dateTime = FModel.Data(i)->DateTime;
    return true;
}

std::optional<TCaptureSource> TStripTimeline::ItemCaptureSource(const QString& path) const {
    const int i = FModel.IndexOfPath(path);
    if (i < 0) return std::nullopt;
    return FModel.Data(i)->DateSource;
}

// Changes the item's time and leaves sorting to a separate Resort call.
bool TStripTimeline::SetItemDateTime(const QString& path, double dateTime) {
    const int i = FModel.IndexOfPath(path);
    if (i < 0) return false;
    FModel.Data(i)->SetDateTime(dateTime);
    return true;
}

void TStripTimeline::AddFiles(const QStringList& paths) {
    FModel.AddFiles(paths, false, false);
}

int TStripTimeline::AddFilesUntil(const QStringList& paths, const std::function<bool()>& stop) {
    return FModel.AddFiles(paths, false, false, stop);
}

bool TStripTimeline::HasFile(const QString& cleanPath) const {
    const int i = FModel.IndexOfCleanPath(cleanPath);
    if (i < 0) return false;
    // The time line holds no folder items; were one to share the path, a file after it still counts.
    return !FModel.Data(i)->IsFolder || TTimelineAccess::HasFile(cleanPath);
}

void TStripTimeline::Resort() {
    FModel.Resort();
}

void TStripTimeline::Clear() {
    FModel.ClearItems();
}

QString RegroupTimelineByDay(TStripModel& model, const QLocale& locale, const QString& unknownText) {
    struct Kept {
        std::unique_ptr<TStripItemDataObj> Data;
        QString Caption;
        bool Selected = false;
    };
    std::vector<Kept> items;
    std::vector<double> times;
    QString selectedPath;
    items.reserve(size_t(model.Count()));
    for (int i = 0; i < model.Count(); ++i) {
        TStripItem& item = model.Item(i);
        // Skipped before both lists grow, so items[k], times[k] and ItemGroup[k] belong together.
        if (!item.Data) continue;
        if (item.Selected) selectedPath = item.Data->FullPath;
        times.push_back(item.Data->DateTime);
        // Moved out before the model is emptied, so the data object outlives its item.
        items.push_back({std::move(item.Data), item.Caption, item.Selected});
    }
    const TDayGroups groups = BuildDayGroups(times, locale, unknownText);

    model.BeginUpdate();
    model.ClearItemsForRefill();
    // ItemGroup counts groups from 0 in caption order and is used below as the model's group
    // index, so the groups must be added in this order to a model without groups.
    for (const QString& caption : groups.Captions)
        model.Group(model.AddGroup()).Caption = caption;
    for (size_t k = 0; k < items.size(); ++k) {
        const int index = model.InsertGroupItem(groups.ItemGroup[k], std::move(items[k].Data), true, false);
        if (index < 0) continue;
        TStripItem& item = model.Item(index);
        item.Caption = items[k].Caption;
        item.Selected = items[k].Selected;
        item.Checked = false;
        item.HasCheckBox = false;
    }
    model.GroupMarginsVisible = true;
    model.EndUpdate();
    return selectedPath;
}
