// The strip's task lists, GPS values and folder check.
#include "browser/strip/StripTasks.h"

#include "browser/database/DataBaseHelper.h"
#include "browser/database/GpsUtils.h"
#include "browser/strip/StripView.h"
#include "common/FileOperations.h"
#include "common/FileRoutines.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/shell/ShellPaths.h"
#include "platform/sqlite/SqliteDb.h"

#include <QFileInfo>
#include <QHash>

namespace {
// Quick mode gives up on the operation's test after this many items, when none has passed it.
constexpr int QuickTestLimit = 1000;

// Keeps a right click on the parent link from becoming a file operation in fillTaskList.
bool IsDotDotCaption(const TStripItem& item) {
    return item.Caption == QLatin1String("..") || item.Data->IsParentLink;
}

// What the system lets the user do with the item's file: the file operations' own checks, without trying.
bool OperationAllowed(uint type, const TStripItemDataObj& d) {
    // With its slash, "/a/b/" would give "/a/b" as its absolute path; without it the result is
    // "/a", the folder whose write permission counts below.
    const QFileInfo fi(ExcludeTrailingSlash(d.FullPath));
    if (!fi.exists()) return false;
    const QFileInfo folder(fi.absolutePath());
    switch (type) {
    case sttCopy:
        return fi.isReadable();
    case sttMove:
        return fi.isReadable() && folder.isWritable();
    // Removing or renaming an entry changes the folder that holds it, so the folder must be
    // writable, not the file.
    case sttDelete:
    case sttRename:
        return folder.isWritable();
    default:
        return true;
    }
}

// A quick entry has no index and no date, which saves reading the date from disk; TEntryItems then
// finds its item by path. FileName starts as the present name, and executeTaskList takes it as the
// target name of a rename.
TStripViewFileInfo EntryOf(const TStripModel& m, int index, bool quick) {
    const TStripItem& item = m.Item(index);
    TStripViewFileInfo e;
    e.FullPath = item.Data->FullPath;
    e.FileName = item.Data->FileName;
    e.Index = quick ? -1 : index;
    e.Counter = item.Data->Counter;
    e.Date = quick ? NoDateTime : GetShellItemDate(item.Data->FullPath, false);
    e.Size = item.Data->FileSize;
    e.IsFolder = item.Data->IsFolder;
    return e;
}

// The item an entry stands for: at its index while the path still matches, else the first of that path (found
// through an index of the paths made once, when first needed).
class TEntryItems {
public:
    explicit TEntryItems(const TStripModel& m) : FModel(m) {}
    int Of(const TStripViewFileInfo& e) {
        // The path is compared as well, since the list may have changed after the entry was made
        // and another item may now stand at that index.
        if (e.Index >= 0 && e.Index < FModel.Count() && FModel.Data(e.Index)->FullPath == e.FullPath)
            return e.Index;
        if (e.FullPath.isEmpty()) return -1;
        if (!FBuilt) {
            FBuilt = true;
            // Runs backwards so the first item of a repeated path wins: with one path at 2 and 7,
            // 7 is stored first and 2 then replaces it. The map is not renewed, so it holds only
            // while items keep their places.
            for (int i = FModel.Count() - 1; i >= 0; --i)
                FPaths.insert(CleanPath(FModel.Data(i)->FullPath), i);
        }
        return FPaths.value(CleanPath(e.FullPath), -1);
    }

private:
    const TStripModel& FModel;
    QHash<QString, int> FPaths;
    bool FBuilt = false;
};
} // namespace

void TStripView::fillTaskList(uint taskType, bool quick, TStripViewTask& task, double& firstDate,
                              QString& firstName) {
    // Read before firstName is cleared: "!" from a quick caller means that the first file's name
    // and date are not wanted, which spares reading them.
    const bool wantFirst = !quick || firstName != QLatin1String("!");
    firstName.clear();
    firstDate = NoDateTime;
    task.Files.clear();
    task.Destination.clear();
    task.TaskType = taskType >= 1 && taskType <= 9 ? quint8(taskType) : quint8(sttNone);
    if (task.TaskType == sttNone) return;
    const TStripModel& m = *FModel;
    auto take = [&](int index, bool entryQuick) {
        // Only the first entry taken sets these. An existing file gives its bare name, "c.jpg" for
        // "/a/c.jpg"; otherwise the full path is given.
        if (task.Files.empty() && wantFirst) {
            const TStripItemDataObj& d = *m.Data(index);
            firstName = SafeFileExists(d.FullPath) ? QFileInfo(d.FullPath).fileName() : d.FullPath;
            if (!HasDateTime(firstDate))
                firstDate = GetItemDateTime(d.FullPath, true, m.HasOption(opUseExifDateTime));
        }
        task.Files.push_back(EntryOf(m, index, entryQuick));
    };
    const int checked = m.GetCheckedCount();
    switch (task.TaskType) {
    case sttCheck:
    case sttUncheck:
    case sttToggle: {
        // Only the number of entries matters here, and they stay blank. With 10 files, 3 of them
        // checked, checking gives 7, unchecking 3 and toggling 10.
        if (quick) {
            const int files = m.GetFileCount();
            const int n = task.TaskType == sttCheck     ? std::max(0, files - checked)
                          : task.TaskType == sttUncheck ? checked
                                                        : files;
            task.Files.resize(size_t(n));
            break;
        }
        for (int i = 0; i < m.Count(); ++i) {
            const TStripItem& item = m.Item(i);
            if (item.Data->IsFolder) continue;
            // Files already in the wanted state are left out; toggling takes every file.
            if ((task.TaskType == sttCheck && item.Checked) || (task.TaskType == sttUncheck && !item.Checked))
                continue;
            take(i, false);
        }
        break;
    }
    case sttCopy:
    case sttMove:
    case sttDelete:
    case sttRename: {
        const bool folders = task.TaskType == sttDelete;
        std::vector<int> candidates;
        // Checked items come before the right-clicked one, which counts only when nothing is
        // checked.
        if (checked > 0) {
            for (int i = 0; i < m.Count(); ++i)
                if (m.Item(i).Checked) candidates.push_back(i);
        } else if (FRightClicked >= 0 && FRightClicked < m.Count() &&
                   !IsDotDotCaption(m.Item(FRightClicked))) {
            candidates.push_back(FRightClicked);
        }
        bool passed = false;
        int tried = 0;
        for (int i : candidates) {
            const TStripItemDataObj& d = *m.Data(i);
            if (d.IsFolder && !folders) continue;
            // Quick mode tests until one item passes; the rest are taken as they are.
            if (!(quick && passed)) {
                // Only tested items count towards the limit. If the first is refused and the
                // second passes, the third is taken untested, so a quick list may hold items the
                // full one would leave out. After 1000 refusals the list stays empty.
                if (quick && !passed && ++tried > QuickTestLimit) break;
                if (!OperationAllowed(task.TaskType, d)) continue;
                passed = true;
            }
            take(i, quick);
        }
        break;
    }
    case sttAllFiles:
        for (int i = 0; i < m.Count(); ++i)
            if (!m.Data(i)->IsFolder && (checked == 0 || m.Item(i).Checked)) take(i, true);
        break;
    case sttOneFile: {
        int index = -1;
        // A single checked file wins; with none or several checked, the right-clicked item is
        // used.
        if (checked == 1) {
            for (int i = 0; i < m.Count() && index < 0; ++i)
                if (m.Item(i).Checked && !m.Data(i)->IsFolder) index = i;
        } else if (FRightClicked >= 0 && FRightClicked < m.Count()) {
            index = FRightClicked;
        }
        if (index >= 0) take(index, true);
        break;
    }
    default:
        break;
    }
    // executeTaskList reads a status above 0 as done, so each entry must start at 0.
    for (TStripViewFileInfo& e : task.Files)
        e.Status = 0;
}

void TStripView::fillTaskListQuick(uint taskType, TStripViewTask& task) {
    double firstDate = NoDateTime;
    QString firstName = QStringLiteral("!");
    fillTaskList(taskType, true, task, firstDate, firstName);
}

// A failed entry keeps status 0 and does not stop the others; the result is true only when every
// entry succeeded. The range tests rely on the order of the stt values, with the check types
// before the file operations.
bool TStripView::executeTaskList(TStripViewTask& task) {
    if (task.Files.empty()) return false;
    TStripModel& m = *FModel;
    const quint8 type = task.TaskType;
    if (type < sttCheck || type > sttRename) return false;
    QStringList removed;
    // Items are only removed at the end, so the indexes stay valid through the loop.
    TEntryItems items(m);
    // Holds back jobs given to RunAfterUpdate, so background results cannot move items during the
    // loop. Each way out from here on must reach EndUpdate.
    m.BeginUpdate();
    for (TStripViewFileInfo& e : task.Files) {
        if (type <= sttToggle) {
            const int index = items.Of(e);
            if (index < 0) continue;
            const bool now = type == sttCheck ? true : type == sttUncheck ? false : !m.Item(index).Checked;
            m.SetItemChecked(index, now);
            e.Status = 1;
            continue;
        }
        QString made;
        switch (type) {
        case sttCopy:
            if (CopyFileToFolder(e.FullPath, task.Destination, &made) == TFileOpResult::Done) {
                e.Status = 1;
                const int index = items.Of(e);
                // A copied file loses its check, while one that failed keeps it.
                if (index >= 0) m.SetItemChecked(index, false);
            }
            break;
        case sttMove:
            // One step per file: its copy is verified before the source goes, so a file counts as moved only
            // when it is gone from its place and there in the destination.
            if (MoveFileToFolder(e.FullPath, task.Destination, &made) == TFileOpResult::Done) {
                e.Status = 2;
                removed << e.FullPath;
            }
            break;
        case sttDelete:
            if (DeleteUserFile(e.FullPath, true)) {
                e.Status = 1;
                removed << e.FullPath;
            }
            break;
        case sttRename: {
            const TFileOpResult r = RenameFileNoReplace(e.FullPath, e.FileName, &made);
            // A file that already has the wanted name counts as done, and its item is left alone.
            if (r == TFileOpResult::NothingToDo) e.Status = 1;
            if (r == TFileOpResult::Done) {
                e.Status = 1;
                // The item is looked up while the entry still has its old path; once FullPath is
                // set to the new one, the lookup could miss it.
                const int index = items.Of(e);
                if (index >= 0) m.RenameItemAt(index, made);
                e.FullPath = made;
            }
            break;
        }
        default:
            break;
        }
    }
    // Done inside the update, so the views hear once of the whole batch.
    m.DeleteItemsByPath(removed);
    m.EndUpdate();
    // Runs after the removals and renames, so the handler meets the list as the task left it.
    // Check changes are not reported.
    if (type >= sttCopy && OnTaskExecute) {
        bool cancel = false;
        OnTaskExecute(task, -1, cancel);
    }
    // A list emptied by the task, say by moving out its last file, is loaded again.
    if (m.Count() == 0 && !m.CurrentFolder().isEmpty()) m.Reload();
    return std::all_of(task.Files.begin(), task.Files.end(),
                       [](const TStripViewFileInfo& e) { return e.Status > 0; });
}

bool TStripView::SetGPS(const QString& fileName, double latitude, double longitude, QString* reason) {
    if (fileName.isEmpty()) return false;
    // A database that is absent or not open is passed on as null.
    SqliteDb* db = FDatabase && FDatabase->IsOpen() ? FDatabase.get() : nullptr;
    return WriteGpsCoordinates(db, fileName, -1, latitude, longitude, reason);
}

bool TStripView::GetGPS(const QString& fileName, double& latitude, double& longitude) {
    SqliteDb* db = FDatabase && FDatabase->IsOpen() ? FDatabase.get() : nullptr;
    const bool read = ReadGpsCoordinates(db, fileName, -1, &latitude, &longitude);
    // A position of exactly 0, 0 counts as none, so the two values are to be used only when the
    // result is true.
    return read && latitude <= 360 && longitude < 360 && !(latitude == 0 && longitude == 0);
}

// Clearing is a write of NoGpsCoordinate for both values. No reason is passed back, so a failure
// shows only as false.
bool TStripView::ClearGPS(const QString& fileName) {
    return SetGPS(fileName, NoGpsCoordinate, NoGpsCoordinate);
}

// Paths are collected first and removed in one pass, since removing inside the loop would shift
// the indexes. Files, and folders without IsFileSystem, are not tested.
void TStripView::validateFolders() {
    QStringList gone;
    for (int i = 0; i < FModel->Count(); ++i) {
        const TStripItemDataObj& d = *FModel->Data(i);
        if (d.IsFolder && d.ShellFlags.IsFileSystem && !SafeDirectoryExists(d.FullPath)) gone << d.FullPath;
    }
    FModel->DeleteItemsByPath(gone);
}
