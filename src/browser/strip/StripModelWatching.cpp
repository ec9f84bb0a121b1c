// The list's side of watching folders: changes on disk applied to the items.
#include "browser/strip/StripModel.h"

#include "platform/shell/ShellPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// One trailing slash is dropped first, so a folder gives its own name: "/a/b/" gives "b",
// "/a/c.jpg" gives "c.jpg". A path with no slash comes back whole.
QString NamePart(const QString& path) {
    QString p = path;
    if (p.endsWith('/')) p.chop(1);
    return p.mid(p.lastIndexOf('/') + 1);
}

// The result keeps its slash, "/a/" for both "/a/b/" and "/a/c.jpg", as ResyncFolder compares it
// with a folder that ends in one.
QString FolderPart(const QString& path) {
    QString p = path;
    if (p.endsWith('/')) p.chop(1);
    return p.left(p.lastIndexOf('/') + 1);
}

} // namespace

// An action that does not fit the list is handed on as another: adding a listed path becomes 3,
// changing an unlisted one becomes 1. The two cannot call each other endlessly, since one needs
// the path to be listed and the other needs it not to be.
void TStripModel::ApplyFileEvent(const QString& fileName, const QString& newFileName, bool isFolder,
                                 int action) {
    if (!FWorkEnabled) return;
    QString name = fileName;
    QString newName = newFileName;
    if (isFolder) {
        if (!name.isEmpty()) name = IncludeTrailingSlash(name);
        if (!newName.isEmpty()) newName = IncludeTrailingSlash(newName);
    }
    const bool spyAdd = HasOption(opSpyAdd);
    const bool spyUpdate = HasOption(opSpyUpdate);
    const bool spyDelete = HasOption(opSpyDelete);
    switch (action) {
    case 2: {
        // Updates alone are enough to remove, because a rename to a kind of file the list does not
        // show comes here from case 5, which asks only for opSpyUpdate.
        if (!spyDelete && !spyUpdate) return;
        if (!DeleteItemByPath(name)) return;
        emit ItemChange(TItemChangeInfo{2, -1, name, name});
        emit FolderChange(fileName, newFileName);
        return;
    }
    case 1: {
        if (!spyAdd) return;
        if (IndexOfPath(name) >= 0) return ApplyFileEvent(fileName, QString(), isFolder, 3);
        // A file gone again before it settled, or one the list does not show, makes no item.
        const QFileInfo info(name);
        if (isFolder ? !info.isDir() : (!info.isFile() || !IsAcceptedFile(name))) return;
        if (isFolder && !VisibleFolders) return;
        if (!isFolder && !FShowHidden && info.isHidden()) return;
        bool removable = false, network = false;
        GetVolumeFlags(FolderPart(name), removable, network);
        TSortRec rec;
        rec.Path = NamePart(name);
        rec.ParsingPath = name;
        rec.Flags = TStripShellFlags{1, quint8(removable), quint8(network), 0, 1};
        rec.IsFolderEntry = isFolder;
        if (AddItemSorted(rec) < 0) return;
        emit ItemChange(TItemChangeInfo{1, -1, name, name});
        emit FolderChange(fileName, newFileName);
        return;
    }
    case 3: {
        const int index = IndexOfPath(name);
        if (index < 0) {
            if (spyAdd) ApplyFileEvent(fileName, newFileName, isFolder, 1);
            return;
        }
        if (!spyUpdate) return;
        RefreshItem(name);
        emit ItemChange(TItemChangeInfo{3, index, name, name});
        return;
    }
    case 5: {
        const int index = IndexOfPath(name);
        if (index < 0) {
            // The add case settles both outcomes: an unlisted new name gets an item, a listed one
            // is refreshed.
            if (spyAdd)
                ApplyFileEvent(newFileName, QString(), isFolder, 1);
            else if (spyUpdate && IndexOfPath(newName) >= 0)
                // A file saved through a temporary one renamed over it: its picture changed.
                ApplyFileEvent(newFileName, QString(), isFolder, 3);
            return;
        }
        if (!spyUpdate) return;
        if (!isFolder && !IsAcceptedFile(newName)) {
            // Renamed to a kind of file the list does not show.
            ApplyFileEvent(fileName, QString(), isFolder, 2);
            return;
        }
        // Renamed over another listed file: that one's item goes, one item keeps the name.
        const int replaced = IndexOfPath(newName);
        // When both names lead to the same item there is nothing to replace, and deleting by the
        // new name would remove the very item being renamed.
        if (replaced >= 0 && replaced != index) DeleteItemByPath(newName);
        // The removal may have shifted the item: with the replaced one at 2 and this one at 5, it
        // is now at 4. It still has its old name, so that finds it.
        const int at = IndexOfPath(name);
        RenameItemAt(at, newName);
        emit ItemChange(TItemChangeInfo{5, at, name, newName});
        emit FolderChange(fileName, newFileName);
        return;
    }
    default:
        return;
    }
}

void TStripModel::RenameItemAt(int index, const QString& newPath) {
    if (index < 0 || index >= Count()) return;
    TStripItem& item = Item(index);
    // Read before FullPath changes, because the path index still holds the item under its old key.
    const QString oldKey = item.Data->PathKey();
    item.Data->FullPath = newPath;
    RenameInPathIndex(index, oldKey);
    item.Data->FileName = NamePart(newPath);
    item.Data->Caption = item.Data->FileName;
    item.Caption = item.Data->Caption;
    // A load under the old name reports to that name: the item is loaded again under its new one.
    if (item.Data->LoadState == lsDispatched) {
        item.Data->LoadState = lsNotLoaded;
        item.Data->LoadTicket = 0;
    }
    Changed();
}

// A set of cleaned paths lets one pass over the items find them all. Every item with a matching
// path goes, while DeleteItemByPath removes only the first.
int TStripModel::DeleteItemsByPath(const QStringList& paths) {
    if (paths.isEmpty() || Count() == 0) return 0;
    QSet<QString> gone;
    for (const QString& p : paths)
        gone.insert(CleanPath(p));
    std::vector<int> indices;
    for (int i = 0; i < Count(); ++i)
        if (gone.contains(Data(i)->PathKey())) indices.push_back(i);
    // From the end, so the indices still to come stay valid; the views hear of it once.
    BeginUpdate();
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        const QString key = Data(*it)->ThumbKey;
        if (OnThumbKeyDropped && !key.isEmpty()) OnThumbKeyDropped(key);
        DeleteItem(*it);
    }
    EndUpdate();
    return int(indices.size());
}

bool TStripModel::DeleteItemByPath(const QString& path) {
    const int index = IndexOfPath(path);
    if (index < 0) return false;
    const QString key = Data(index)->ThumbKey;
    if (OnThumbKeyDropped && !key.isEmpty()) OnThumbKeyDropped(key);
    DeleteItem(index);
    return true;
}

bool TStripModel::RefreshItem(const QString& path) {
    const int index = IndexOfPath(path);
    if (index < 0) return false;
    TStripItemDataObj& d = *Data(index);
    // The dates come before the thumbnail, because RefreshThumbnailAt builds the new ThumbKey from
    // DateTime.
    if (!OwnerDates) {
        const TCaptureTime date = GetItemCaptureTime(d.FullPath, DatesNeeded(), HasOption(opUseExifDateTime));
        d.DateTime = date.Time;
        d.DateSource = date.Source;
    }
    RefreshThumbnailAt(index);
    return true;
}

void TStripModel::RefreshThumbnailAt(int index) {
    if (index < 0 || index >= Count()) return;
    TStripItemDataObj& d = *Data(index);
    d.LoadState = lsNotLoaded;
    d.LoadTicket = 0;
    d.InCatalogue = false;
    d.NoPicture = false;
    d.ReleaseRender();
    d.DrawnKey.clear();
    // The old key is reported before it is overwritten below; afterwards nothing here could name
    // the stale picture.
    if (OnThumbKeyDropped && !d.ThumbKey.isEmpty()) OnThumbKeyDropped(d.ThumbKey);
    d.FileSize = 0;
    d.ThumbKey = MakeThumbKey(d.FullPath, d.ShellFlags, d.DateTime);
    // The item keeps its place, so StateChanged is enough and no new layout is asked for.
    emit StateChanged();
}

void TStripModel::ResyncFolder(const QString& folder) {
    const QString dir = IncludeTrailingSlash(folder);
    // Paths are gathered first, because each removal shifts the indexes this loop runs on.
    QStringList gone;
    for (int i = 0; i < Count(); ++i) {
        const TStripItemDataObj* d = Data(i);
        // Only direct children of the folder are checked; items from its sub-folders stay as they
        // are.
        if (d->IsParentLink || !SamePath(FolderPart(d->FullPath), dir)) continue;
        if (!QFileInfo::exists(d->FullPath)) gone << d->FullPath;
    }
    BeginUpdate();
    for (const QString& p : gone)
        ApplyFileEvent(p, QString(), p.endsWith('/'), 2);
    // Hidden files are listed too, and ApplyFileEvent turns them away unless FShowHidden is set.
    // Without opSpyAdd it adds nothing at all.
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : entries)
        if (IndexOfPath(fi.filePath()) < 0 && IsAcceptedFile(fi.filePath()))
            ApplyFileEvent(fi.filePath(), QString(), false, 1);
    EndUpdate();
}
