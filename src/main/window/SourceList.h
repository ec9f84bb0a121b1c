#pragma once
// The source list: the time line's folders, each with its files, as a tree. Picking a node shows that folder
// or file in the right panel (and the file on the time line); a folder's node takes its new caption a moment
// after its alias was typed.
#include <QObject>
#include <QString>

class QTimer;
class QTreeWidget;
class QWidget;
class TTimeSyncModel;
class TTimelineView;
class TWindowServices;

class TSourceList : public QObject {
public:
    // The tree is made in parent.
    TSourceList(QWidget* parent, TWindowServices& window, TTimelineView& view, TTimeSyncModel& sync);

    QTreeWidget* Tree() const { return FTree; }
    // The model's folders and files again; the right panel follows.
    void BuildSourceTree();
    // Selects the node of the folder or file id (without its signal); none for another id.
    void SelectInTree(const QString& id);
    // The id of the selected node, empty when none is.
    QString SelectedId() const;
    // Renames the folder's node in the tree a moment after its alias was typed.
    void StartFolderAliasTimer(int folderIndex);
    QTimer* AliasTimer() const { return FAliasTimer; }
    // A pending rename is done now, before the panel shows something else.
    void FlushFolderAlias();

private:
    void ApplyPendingFolderAlias();
    void SelectionChanged();

    TWindowServices& FWindow;
    TTimelineView& FView;
    TTimeSyncModel& FSync;
    QTreeWidget* FTree = nullptr;
    QTimer* FAliasTimer = nullptr;
};
