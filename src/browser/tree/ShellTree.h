#pragma once
// The folder tree of the main window's left panel and of the select dialog: the user's places (favourites,
// home, documents, pictures), the mounted volumes and the file system root, with their folders listed when a
// node is opened. A worker scans every listed folder; folders that hold or lead to supported files show a
// coloured icon, the others a grey one, and folders holding such files directly carry a mark.
#include "common/SmallTypes.h"
#include "controls/ParentForm.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class QTimer;
class TDirWatch;

// The mounted volumes a user would look for: cards, cameras, disks and shares under /media, /run/media and
// /mnt, and the desktop's camera and phone mounts; mount points with a trailing '/', in natural order of
// their names.
QStringList ListVolumeFolders();
// The volume folders among mount points (the table's part of it): nested mounts are reached through the
// outer.
QStringList VolumeFoldersOf(const QStringList& mountPoints);
class QTreeWidget;
class QTreeWidgetItem;
class TRepaintThread;

enum class TShellNodeKind {
    Folder,    // an ordinary folder
    Favorites, // the favourites node (no folder of its own)
    Favourite, // one favourite below it
    Home,
    Documents,
    Pictures,
    Volume, // a mounted volume: card, camera, disk, share
    Root    // the file system root
};

// The data of one node.
struct TExtNodeData {
    QString DisplayName;
    // The folder with a trailing '/'; the favourites node holds its caption.
    QString Path;
    TShellNodeKind Kind = TShellNodeKind::Folder;
    // Roots and volumes: never grey, always with an expand button.
    bool Fixed = false;
    bool Grey = false;
    // Holds supported files itself.
    bool HasImagesMark = false;
    // A mark an owner may set; drawn like the first, in another colour.
    bool OwnerMark = false;
    // Every node but the favourites node stands for a real folder.
    bool IsFolder() const { return Kind != TShellNodeKind::Favorites; }
};

// One scan result of the worker.
struct TSendRec {
    QString Path;
    bool HasSubFolders = false;
    bool HasFiles = false;
};

class TFrShellTree : public TFrParent {
    Q_OBJECT
public:
    explicit TFrShellTree(QWidget* owner = nullptr);
    // The tree's captions come from the file system; it has no texts of its own.
    void ApplyLanguage() override {}
    // Stops and joins the worker first.
    ~TFrShellTree() override;

    // Puts the frame into parent (filling its layout when it has one), builds the roots and starts the
    // worker.
    void Initialize(QWidget* parent);
    // Walks to the folder from the root that holds it, opening the nodes on the way, and makes it current.
    // Ends with OnFolderChanged (by program). An empty path clears the selection.
    void SelectFolder(const QString& path, bool focus, bool scrollIntoView);
    // The current node's path (remembered as the selected path), else the one remembered last.
    QString GetSelectedFolder();
    const TExtNodeData* GetFocusedNodeData() const;
    // Brings the tree up to date after file operations or a change of the mounted volumes: gone folders are
    // removed (a renamed selected folder keeps its node under newPath), new ones added, everything rescanned.
    // With oldPath only the nodes at and below it are looked at.
    void UpdateFolderNodes(const QString& oldPath = QString(), const QString& newPath = QString());
    // The worker scans only while active; owners switch it on once their window is shown.
    void SetRepaintActive(bool value);
    // The mounted volumes shown as roots; replaceable for tests.
    std::function<QStringList()> VolumeFolders = ListVolumeFolders;
    // Rows are at least this high.
    void SetNodeHeight(int height);

    // The current folder changed: by the user (mouse, keys) or, with byProgram, by SelectFolder.
    std::function<void(const QString& path, const TExtNodeData* data, bool byProgram)> OnFolderChanged;
    bool ShowHiddenFolders = false;
    // The folder the user picks is opened too.
    bool ExpandSelected = false;

    QTreeWidget* TreeView() const { return FTree; }
    TRepaintThread* RepaintThread() const { return FThread.get(); }
    // The first node of that folder, or null.
    QTreeWidgetItem* FindNode(const QString& path) const;
    static TExtNodeData* NodeData(QTreeWidgetItem* item);
    static const TExtNodeData* NodeData(const QTreeWidgetItem* item);
    // The folders watched for folders that other programs make, remove or rename: those of the open nodes.
    QStringList WatchedFolders() const;
    // Folders known to hold supported files (trailing '/').
    const QSet<QString>& ImageFolders() const { return FImageFolders; }
    QString SelectedPath() const { return FSelectedPath; }
    // The favourites, from "shelltree.ini" in the common folder.
    TStrPersist& Favourites() { return FFavourites; }

    // A scan result of the worker (main thread).
    void ApplyScanResult(const TSendRec& rec);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* AddRoot(TShellNodeKind kind, const QString& path, const QString& name, int at = -1);
    QTreeWidgetItem* MakeChildNode(const QString& name, const QString& path, TShellNodeKind kind);
    QTreeWidgetItem* AddChildNode(QTreeWidgetItem* parent, const QString& name, const QString& path,
                                  TShellNodeKind kind, int at = -1);
    void FillNodeData(QTreeWidgetItem* item);
    void UpdateNodeMarks(TExtNodeData& data) const;
    void UpdateMarksUpward(QTreeWidgetItem* item);
    void UpdateNodeLook(QTreeWidgetItem* item);
    QStringList ListSubFolders(const QString& path) const;
    void EnumerateChildren(QTreeWidgetItem* item);
    void RefreshChildren(QTreeWidgetItem* item);
    void ExpandFavourites(QTreeWidgetItem* item);
    void UpdateFavourites();
    void UpdateVolumeRoots();
    bool RefreshNode(QTreeWidgetItem* item, const QString& oldPath, const QString& newPath, bool& stop);
    void ExpandNode(QTreeWidgetItem* item);
    void TreeViewExpanding(QTreeWidgetItem* item);
    void TreeViewCollapsing(QTreeWidgetItem* item);
    enum class TChangeBy { Program, Mouse, Keys, Refresh };
    void FolderChanged(TChangeBy by);
    void NotifyChanged(QTreeWidgetItem* item, TChangeBy by);
    void Enqueue(const QString& path);
    QTreeWidgetItem* FavoritesNode() const;
    QTreeWidgetItem* StartNodeFor(const QString& path) const;
    // Watches the folders of the open nodes, and no others.
    void SyncWatches();
    void ScheduleWatchSync();
    void FolderWatchEvent(const QString& folder, int action, const QString& name, const QString& newName);
    void ApplyFolderWatchEvents();

    QTreeWidget* FTree = nullptr;
    std::unique_ptr<TRepaintThread> FThread;
    QSet<QString> FImageFolders;
    QString FSelectedPath;
    TStrPersist FFavourites;
    QString FFavoritesCaption;
    QStringList FVolumes;
    // While a folder is listed, the scans of its sub-folders are gathered here and queued together.
    QStringList* FCollectScans = nullptr;
    QTimer* FKeyTimer = nullptr;
    // The node that just closed around the current folder: the click that closed it does not open it again.
    QTreeWidgetItem* FCollapsedAround = nullptr;
    bool FNotifyEnabled = false;
    bool FInitialized = false;
    // A refresh moved the selection; the owner is told after the walk.
    bool FRefreshMovedSelection = false;
    // One watch per open folder; what they reported is applied together shortly after.
    QHash<QString, TDirWatch*> FWatches;
    QTimer* FWatchSyncTimer = nullptr;
    QTimer* FWatchEventTimer = nullptr;
    QSet<QString> FChangedFolders;
    bool FWatchOverflow = false;
    // The current folder renamed by another program: its node keeps its place under the new name.
    QString FCurrentRenamedFrom, FCurrentRenamedTo;
};
