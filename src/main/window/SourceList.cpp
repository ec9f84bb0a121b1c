/*
 * Fills a two-level tree from the sync model and turns a selection in it into a change of the
 * right panel and the time line. Each node keeps its model id under Qt::UserRole, and the id's
 * length alone tells a folder (29 characters) from a file (30). BuildSourceTree and SelectInTree
 * block the tree's signals, so their own changes never come back through SelectionChanged. A typed
 * alias waits in a single-shot timer whose "tag" property holds the folder's index, or -1 when
 * none is pending.
 */
#include "main/window/SourceList.h"

#include "browser/strip/StripView.h"
#include "controls/CutTextTips.h"
#include "main/services/WindowServices.h"
#include "main/timeline/TimelineCommands.h"
#include "main/timeline/TimelineGroups.h"
#include "main/window/MainWindowState.h"

#include <QIcon>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {
QIcon FolderIcon(int index) {
    QPixmap pm(12, 12);
    // The first argument is a fixed 2, so the icon's colour does not follow the number of folders;
    // black stands in when there is no band colour.
    pm.fill(FolderBandColor(2, index, false).value_or(Qt::black));
    return QIcon(pm);
}
} // namespace

TSourceList::TSourceList(QWidget* parent, TWindowServices& window, TTimelineView& view, TTimeSyncModel& sync)
    : QObject(parent), FWindow(window), FView(view), FSync(sync) {
    setObjectName(QStringLiteral("SourceList"));
    FTree = new QTreeWidget(parent);
    FTree->setObjectName("FileTree");
    FTree->setHeaderHidden(true);
    ShowCutTextInToolTips(FTree);
    connect(FTree, &QTreeWidget::itemSelectionChanged, this, &TSourceList::SelectionChanged);
    FAliasTimer = new QTimer(this);
    FAliasTimer->setInterval(AliasTimerMs);
    FAliasTimer->setSingleShot(true);
    FAliasTimer->setProperty("tag", -1);
    connect(FAliasTimer, &QTimer::timeout, this, &TSourceList::ApplyPendingFolderAlias);
}

void TSourceList::SelectionChanged() {
    const auto items = FTree->selectedItems();
    if (items.isEmpty()) return;
    const QString id = items.first()->data(0, Qt::UserRole).toString();
    if (id.size() == 29) {
        const int folder = FSync.FolderIndexOfId(id);
        if (folder >= 0) {
            FSync.CurrentFolderIndex = folder;
            // No file is current while a folder is picked; both indexes are set before the panel
            // is filled from them.
            FSync.CurrentFileIndex = -1;
        }
        FView.FillRightPanel();
    } else if (id.size() == 30) {
        const int file = FSync.FileIndexOfId(id);
        if (file >= 0) {
            FView.ShowFileInPanel(file);
            if (TStripView* timeline = FWindow.Timeline())
                timeline->SelectFile(FSync.FilesSelected[size_t(file)].FilePath, false);
        }
    }
}

void TSourceList::BuildSourceTree() {
    // A waiting index may name another folder once the model has changed, and the new nodes take
    // their captions from the model anyway.
    FAliasTimer->stop();
    FAliasTimer->setProperty("tag", -1);
    const QSignalBlocker block(FTree);
    FTree->clear();
    const std::vector<TSourceTreeNode> nodes = FSync.BuildSourceTree();
    for (const TSourceTreeNode& n : nodes) {
        auto* top = new QTreeWidgetItem(FTree, {n.Caption});
        top->setData(0, Qt::UserRole, n.ItemId);
        top->setIcon(0, FolderIcon(n.ImageIndex));
        for (const TSourceTreeNode& c : n.Children) {
            auto* child = new QTreeWidgetItem(top, {c.Caption});
            child->setData(0, Qt::UserRole, c.ItemId);
        }
    }
    FTree->expandAll();
    FTree->setVisible(true);
    // Called directly because the blocked tree reports no selection change.
    FView.FillRightPanel();
}

// The old selection goes first, so an id that is not in the tree leaves nothing selected.
void TSourceList::SelectInTree(const QString& id) {
    const QSignalBlocker block(FTree);
    FTree->clearSelection();
    if (id.size() != 29 && id.size() != 30) return;
    for (QTreeWidgetItemIterator it(FTree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == id) {
            (*it)->setSelected(true);
            FTree->scrollToItem(*it);
            return;
        }
}

QString TSourceList::SelectedId() const {
    const auto items = FTree->selectedItems();
    return items.isEmpty() ? QString() : items.first()->data(0, Qt::UserRole).toString();
}

// Only one folder can wait: a second call replaces the index and restarts the wait, so a rename of
// another folder has to be flushed first.
void TSourceList::StartFolderAliasTimer(int folderIndex) {
    FAliasTimer->setProperty("tag", folderIndex);
    FAliasTimer->start();
}

void TSourceList::FlushFolderAlias() {
    if (!FAliasTimer->isActive()) return;
    FAliasTimer->stop();
    ApplyPendingFolderAlias();
}

void TSourceList::ApplyPendingFolderAlias() {
    const int folder = FAliasTimer->property("tag").toInt();
    FAliasTimer->setProperty("tag", -1);
    if (FWindow.Closing() || folder < 0 || folder >= int(FSync.FoldersSelected.size())) return;
    // The folder's node, which it has while it has files, takes the caption the tree gives it.
    const TFolderSelected& entry = FSync.FoldersSelected[size_t(folder)];
    if (FSync.FilesOfFolder(folder).empty()) return;
    // Nodes are matched by id, not by row: a folder without files has no node, so with folder 0
    // empty, folder 1 sits in row 0.
    for (int i = 0; i < FTree->topLevelItemCount(); ++i)
        if (FTree->topLevelItem(i)->data(0, Qt::UserRole).toString() == entry.Id)
            FTree->topLevelItem(i)->setText(0, SourceTreeCaption(entry));
}
