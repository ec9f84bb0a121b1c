#pragma once
// The image browser's folder and the folder tree beside it: the tree opens what the user picks in it, and
// follows whatever else the browser is pointed at (the start folder, a recent folder, a folder item opened in
// the browser). The folder is shared by the window's browser, folder tree and file operations.
#include <QObject>
#include <QString>

class QWidget;
class TFrShellTree;
class TStripView;
class TWindowServices;
struct TExtNodeData;

// With a trailing '/'; empty when the browser shows no folder.
extern QString CurrentBrowserFolder;

class TBrowserSetup : public QObject {
public:
    // treeHost holds the folder tree; browserPanel is the panel whose hiding leaves the browser empty.
    TBrowserSetup(TWindowServices& window, QWidget* treeHost, QWidget* browserPanel, QObject* parent);
    ~TBrowserSetup() override;

    // Prepares a strip as a folder browser: the image types, hidden files shown, the catalogue file; true
    // when it is enabled (its catalogue file exists).
    static bool SetupImageBrowser(TStripView* view);
    bool SetupMainImageBrowser();
    // Stops a strip's work and frees it.
    static void FreeImageBrowser(TStripView*& view);

    void CreateFolderTree();
    void FreeFolderTree();
    // The tree's folders as they are on disk now; a vanished browser folder gives way to the first root.
    void RefreshFolderTree();
    TFrShellTree* FolderTree() const { return FFolderTree; }

    // Shows the folder in the browser (when the left panel is hidden, only the tree follows); with
    // onlyIfChanged nothing loads when it is the folder already shown. False without a browser.
    bool OpenBrowserFolder(const QString& folder, const QString& selectPath, bool onlyIfChanged);
    // The tree shows the folder, else its first root.
    void SyncTreeToFolder(const QString& folder);
    // The folder the user picked in the tree opens in the browser.
    void whenTreeFolderChanged(const QString& path, const TExtNodeData* data, bool byProgram);
    // The browser loaded a folder: the tree follows it.
    void ImageBrowserLoadFromFolder(const QString& dataPath, const QString& name);
    void SelectBrowserFile(const QString& path);
    // The folder all browser items share, empty when they differ.
    QString GetBrowserItemsFolder() const;
    // The browser's hint: the folder and how many of its files are ticked.
    void UpdateBrowserHint();

    // The browser's panel is hidden: the browser then shows nothing and its keys do nothing.
    bool BrowserPanelHidden() const;
    // Why the folder the browser shows cannot be listed; empty when it can or the browser is hidden.
    QString FolderProblemText() const;

    // Set while the left panel is shown or hidden: the browser's emptying is not the user's folder change.
    bool LeftToggling = false;

private:
    TWindowServices& FWindow;
    QWidget* FTreeHost;
    QWidget* FBrowserPanel;
    TFrShellTree* FFolderTree = nullptr;
};
