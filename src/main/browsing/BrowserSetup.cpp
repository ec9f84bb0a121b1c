#include "main/browsing/BrowserSetup.h"

#include "browser/database/DataBaseService.h"
#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/SmallTypes.h"
#include "main/services/WindowServices.h"
#include "platform/shell/ShellPaths.h"

#include <QFileInfo>
#include <QLayout>
#include <QTreeWidget>

#include <utility>

QString CurrentBrowserFolder;

TBrowserSetup::TBrowserSetup(TWindowServices& window, QWidget* treeHost, QWidget* browserPanel,
                             QObject* parent)
    : QObject(parent), FWindow(window), FTreeHost(treeHost), FBrowserPanel(browserPanel) {
    setObjectName(QStringLiteral("BrowserSetup"));
}

TBrowserSetup::~TBrowserSetup() {
    // The tree may outlive this object: its folder changes no longer reach it.
    if (FFolderTree) FFolderTree->OnFolderChanged = nullptr;
}

bool TBrowserSetup::BrowserPanelHidden() const {
    return FBrowserPanel->isHidden();
}

QString TBrowserSetup::FolderProblemText() const {
    const TStripView* browser = FWindow.Browser();
    return browser && !BrowserPanelHidden() ? browser->FolderProblemText() : QString();
}

void TBrowserSetup::CreateFolderTree() {
    try {
        FFolderTree = new TFrShellTree(FTreeHost);
        FFolderTree->setObjectName(QStringLiteral("ShellTree"));
        FFolderTree->SetNodeHeight(FTreeHost->fontMetrics().height() + 5);
        FFolderTree->TreeView()->setDragEnabled(false);
        FFolderTree->ExpandSelected = true;
        FFolderTree->ShowHiddenFolders = false;
        FFolderTree->OnFolderChanged = [this](const QString& path, const TExtNodeData* data, bool byProgram) {
            whenTreeFolderChanged(path, data, byProgram);
        };
        FFolderTree->Initialize(FTreeHost);
        if (TStripView* browser = FWindow.Browser()) {
            connect(&browser->Model(), &TStripModel::LoadFromFolder, this,
                    &TBrowserSetup::ImageBrowserLoadFromFolder);
            // The status line says why a folder shows nothing, where it would say "Ready".
            connect(&browser->Model(), &TStripModel::FolderLoaded, this, [this] {
                if (TStripView* b = FWindow.Browser(); b && !b->underMouse())
                    FWindow.SetStatusText(QString());
            });
        }
    } catch (...) {
        qWarning("The folder tree could not be made");
    }
}

void TBrowserSetup::FreeFolderTree() {
    // Its worker is joined by its destructor.
    delete FFolderTree;
    FFolderTree = nullptr;
}

void TBrowserSetup::whenTreeFolderChanged(const QString& path, const TExtNodeData* data, bool byProgram) {
    // The tree follows the browser by program; only the user's choice opens a folder.
    TStripView* browser = FWindow.Browser();
    if (byProgram || FWindow.Closing() || !browser) return;
    if (data && data->IsFolder()) {
        if (!browser->WorkEnabled()) return;
        CurrentBrowserFolder = IncludeTrailingSlash(path);
        if (!FBrowserPanel->isHidden()) browser->LoadFolder(CurrentBrowserFolder);
    } else if (!SamePath(browser->Model().CurrentFolder(), path)) {
        OpenBrowserFolder(path, QString(), false);
    }
}

bool TBrowserSetup::OpenBrowserFolder(const QString& folder, const QString& selectPath, bool onlyIfChanged) {
    TStripView* browser = FWindow.Browser();
    if (!browser) return false;
    browser->setToolTip(QString());
    const QString old = CurrentBrowserFolder;
    CurrentBrowserFolder.clear();
    QString path;
    if (browser->WorkEnabled() && !folder.isEmpty() && SafeDirectoryExists(folder))
        path = CurrentBrowserFolder = IncludeTrailingSlash(folder);
    if (!(onlyIfChanged && path == old)) {
        if (FBrowserPanel->isHidden())
            ImageBrowserLoadFromFolder(path, path);
        else
            browser->LoadFolder(path);
        if (!onlyIfChanged && !selectPath.isEmpty() && SafeFileExists(selectPath))
            SelectBrowserFile(selectPath);
    }
    UpdateBrowserHint();
    return true;
}

void TBrowserSetup::ImageBrowserLoadFromFolder(const QString& dataPath, const QString& name) {
    // Emptying or refilling the browser as its panel hides or shows keeps the folder and the tree.
    if (LeftToggling) return;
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
    UpdateBrowserHint();
}

bool TBrowserSetup::SetupImageBrowser(TStripView* view) {
    if (!view) return false;
    TStripModel& m = view->Model();
    // The types of the first row of the image filter: "*.jpg" gives ".jpg".
    QStringList extensions;
    for (const QString& mask : QString::fromLatin1(ImageFilters()[0].Masks).split(';', Qt::SkipEmptyParts))
        extensions << mask.mid(1);
    m.ExtensionsFilter = extensions;
    m.ShowVirtualItems = false;
    m.SetShowHiddenElements(true);
    const QString common = GetCommonFolder() + QStringLiteral("quenvar.dat");
    try {
        // The catalogue the start checked, or one of this session when that one cannot be written.
        const QString file = CatalogueFileForThumbnails();
        view->SetDatabaseFile(file.isEmpty() ? common : file);
    } catch (const std::exception& e) {
        qWarning("The browser's catalogue: %s", e.what());
    }
    const bool enabled = QFileInfo(view->DatabaseFile()).isFile();
    view->SetWorkEnabled(enabled);
    return enabled;
}

bool TBrowserSetup::SetupMainImageBrowser() {
    return SetupImageBrowser(FWindow.Browser());
}

void TBrowserSetup::FreeImageBrowser(TStripView*& view) {
    if (!view) return;
    view->ThumbsPaused = true;
    view->ClearItems();
    view->SetWorkEnabled(false);
    // Its destructor stops and joins its workers.
    delete std::exchange(view, nullptr);
}

void TBrowserSetup::SelectBrowserFile(const QString& path) {
    if (TStripView* browser = FWindow.Browser()) browser->SelectFile(path, false);
}

QString TBrowserSetup::GetBrowserItemsFolder() const {
    QString folder;
    bool folderSeen = false;
    if (const TStripView* browser = FWindow.Browser()) {
        const TStripModel& m = browser->Model();
        for (int i = 0; i < m.Count(); ++i) {
            const TStripItemDataObj& d = *m.Data(i);
            QString own;
            if (d.IsFolder) {
                // A folder item (".." too) lies in its parent.
                own = IncludeTrailingSlash(QFileInfo(ExcludeTrailingSlash(d.FullPath)).path());
                folderSeen = true;
            } else {
                own = IncludeTrailingSlash(QFileInfo(d.FullPath).path());
            }
            if (!folder.isEmpty() && !SamePath(own, folder)) {
                folder.clear();
                break;
            }
            if (folder.isEmpty() && SafeDirectoryExists(own)) folder = own;
        }
    }
    if (folder.isEmpty() && SafeDirectoryExists(CurrentBrowserFolder)) folder = CurrentBrowserFolder;
    if (!folderSeen) folder.clear();
    return folder;
}

void TBrowserSetup::UpdateBrowserHint() {
    TStripView* browser = FWindow.Browser();
    if (!browser || browser->parentWidget()->property("tag").toInt() != 0) return;
    const TStripModel& m = browser->Model();
    const int files = m.GetFileCount();
    const QString count = FillLanguageText("ALS_NUM_OF_SELECTED",
                                           {QString::number(m.GetCheckedCount()), QString::number(files)});
    QString hint;
    if (!CurrentBrowserFolder.isEmpty())
        hint = QStringLiteral("\"%1\"  (%2)").arg(CurrentBrowserFolder, count);
    else if (files > 0)
        hint = count;
    browser->setToolTip(hint);
    browser->setStatusTip(hint);
    // The status line shows the hint of what the pointer is over: it follows at once.
    if (browser->underMouse() && !hint.isEmpty()) FWindow.SetStatusText(hint);
}

void TBrowserSetup::SyncTreeToFolder(const QString& folder) {
    if (!FFolderTree) return;
    // Without the folder the tree selects none of its nodes.
    if (!folder.isEmpty() && SafeDirectoryExists(folder)) {
        FFolderTree->SelectFolder(folder, false, true);
        if (SamePath(FFolderTree->GetSelectedFolder(), folder)) return;
    }
    FFolderTree->SelectFolder(QString(), false, false);
}

void TBrowserSetup::RefreshFolderTree() {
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
