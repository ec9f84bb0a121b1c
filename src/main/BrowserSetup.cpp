// The main window's folder tree and the folder of its image browser: the tree opens what the user picks in
// the browser, and follows whatever else the browser is pointed at (the start folder, a recent folder, a
// folder item opened in the browser).
#include "main/BrowserSetup.h"

#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/FileRoutines.h"
#include "main/OvMainForm.h"
#include "platform/shell/ShellPaths.h"

#include <QFileInfo>
#include <QLayout>
#include <QTreeWidget>

QString CurrentBrowserFolder;

void TOvMainForm::CreateFolderTree() {
    try {
        FFolderTree = new TFrShellTree(FTreeHost);
        FFolderTree->setObjectName(QStringLiteral("ShellTree"));
        FFolderTree->SetNodeHeight(fontMetrics().height() + 5);
        FFolderTree->TreeView()->setDragEnabled(false);
        FFolderTree->ExpandSelected = true;
        FFolderTree->ShowHiddenFolders = false;
        FFolderTree->OnFolderChanged = [this](const QString& path, const TExtNodeData* data, bool byProgram) {
            whenTreeFolderChanged(path, data, byProgram);
        };
        FFolderTree->Initialize(FTreeHost);
        if (FBrowser)
            connect(&FBrowser->Model(), &TStripModel::LoadFromFolder, this,
                    &TOvMainForm::ImageBrowserLoadFromFolder);
    } catch (...) {
        qWarning("The folder tree could not be made");
    }
}

void TOvMainForm::FreeFolderTree() {
    // Its worker is joined by its destructor.
    delete FFolderTree;
    FFolderTree = nullptr;
}

void TOvMainForm::whenTreeFolderChanged(const QString& path, const TExtNodeData* data, bool byProgram) {
    // The tree follows the browser by program; only the user's choice opens a folder.
    if (byProgram || FClosing || !FBrowser) return;
    if (data && data->IsFolder()) {
        if (!FBrowser->WorkEnabled()) return;
        CurrentBrowserFolder = IncludeTrailingSlash(path);
        if (!FPanelLeft->isHidden()) FBrowser->LoadFolder(CurrentBrowserFolder);
    } else if (!SamePath(FBrowser->Model().CurrentFolder(), path)) {
        OpenBrowserFolder(path, QString(), false);
    }
}

bool TOvMainForm::OpenBrowserFolder(const QString& folder, const QString& selectPath, bool onlyIfChanged) {
    if (!FBrowser) return false;
    const QString old = CurrentBrowserFolder;
    CurrentBrowserFolder.clear();
    QString path;
    if (FBrowser->WorkEnabled() && !folder.isEmpty() && SafeDirectoryExists(folder))
        path = CurrentBrowserFolder = IncludeTrailingSlash(folder);
    if (onlyIfChanged && path == old) return true;
    if (FPanelLeft->isHidden())
        ImageBrowserLoadFromFolder(path, path);
    else
        FBrowser->LoadFolder(path);
    if (!onlyIfChanged && !selectPath.isEmpty() && SafeFileExists(selectPath))
        FBrowser->SelectFile(selectPath, false);
    return true;
}

void TOvMainForm::ImageBrowserLoadFromFolder(const QString& dataPath, const QString& name) {
    // Emptying or refilling the browser as its panel hides or shows keeps the folder and the tree.
    if (FLeftToggling) return;
    if (FFolderTree) {
        const TExtNodeData* focused = FFolderTree->GetFocusedNodeData();
        // The favourites node stays current while the browser shows nothing for it.
        const bool favourites = focused && !focused->IsFolder() && dataPath.isEmpty() && name.isEmpty();
        if (!favourites && (!focused || !SamePath(focused->Path, dataPath))) {
            if (!dataPath.isEmpty()) {
                FFolderTree->SelectFolder(dataPath, false, true);
                // A folder the tree does not list (a hidden one) leaves no other folder looking current.
                if (!SamePath(FFolderTree->GetSelectedFolder(), dataPath))
                    FFolderTree->SelectFolder(QString(), false, false);
            } else if (!name.isEmpty() && SafeDirectoryExists(name)) {
                FFolderTree->SelectFolder(name, true, true);
                if (!SamePath(FFolderTree->GetSelectedFolder(), name))
                    FFolderTree->SelectFolder(QString(), false, false);
            } else {
                FFolderTree->SelectFolder(QString(), false, false);
            }
        }
    }
    // A browse without a node path still names its folder.
    const QString shown = !dataPath.isEmpty() ? dataPath : name;
    CurrentBrowserFolder = shown.isEmpty() ? QString() : IncludeTrailingSlash(shown);
}

void TOvMainForm::SyncTreeToFolder(const QString& folder) {
    if (!FFolderTree) return;
    // Without the folder the tree selects none of its nodes.
    if (!folder.isEmpty() && SafeDirectoryExists(folder)) {
        FFolderTree->SelectFolder(folder, false, true);
        if (SamePath(FFolderTree->GetSelectedFolder(), folder)) return;
    }
    FFolderTree->SelectFolder(QString(), false, false);
}

void TOvMainForm::RefreshFolderTree() {
    if (!FFolderTree) return;
    FFolderTree->UpdateFolderNodes();
    // A card that was pulled leaves the browser on the first place that is still there.
    if (!CurrentBrowserFolder.isEmpty() && !SafeDirectoryExists(CurrentBrowserFolder)) {
        const QTreeWidget* tree = FFolderTree->TreeView();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const TExtNodeData* d = TFrShellTree::NodeData(tree->topLevelItem(i));
            if (d->IsFolder() && SafeDirectoryExists(d->Path)) {
                OpenBrowserFolder(d->Path, QString(), false);
                break;
            }
        }
    }
}
