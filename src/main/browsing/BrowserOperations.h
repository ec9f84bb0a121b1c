#pragma once
// The folder browser's file operations: its pop-up menu, the keys that run the same operations, and the run
// of one operation over the ticked files (or the file under the mouse) with its two passes and closing
// notice. The rules that need no window are here, so they are checked on their own.
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

class QAction;
class QEvent;
class QMenu;
class QWidget;
class TBrowserSetup;
class TFileChoosers;
class TRenamePlan;
class TTimeSyncModel;
class TWindowServices;

// The operation numbers of the pop-up's items.
enum TBrowserOperation : int {
    boRotateCCW = 1,
    boRotateCW = 2,
    boFlip = 3,
    boCopy = 4,
    boMove = 5,
    boRename = 6,
    boDelete = 7,
    boAutoRotate = 8,
    boView = 15,
};
// The check items' numbers: all, none, inverted.
enum TBrowserCheck : int { bcUncheckAll = 0, bcCheckAll = 1, bcInvert = 2 };

// What one file's step gave: done, failed (tried again in the second pass), or neither (not there, or the
// user left it out).
enum class TFileStep { Done, Failed, Skipped };

struct TFilePasses {
    int Done = 0;
    bool Cancelled = false;
    int Passes = 0;     // how many passes ran
    QStringList Failed; // the files that failed finally
};
// Runs step over the files, then once more over those that failed: only when nothing asked to stop, and
// something was done or there is one file only. step gets the file, its place in its pass and the pass's
// length; cancelRequested is asked before each file.
TFilePasses RunFilePasses(const QStringList& files,
                          const std::function<TFileStep(const QString& file, int index, int count)>& step,
                          const std::function<bool()>& cancelRequested);
// Whether the run ends with a notice: it was stopped, or not every file was done or left out on purpose.
bool FileRunNoticeWanted(bool cancelled, int done, int skipped, int count);
// floor((index + 1) * 100 / count).
int FileRunPercent(int index, int count);

// The state of the browser's pop-up when it opens. files: the file items, checked: the ticked ones;
// tagKind 0: opened over no item, 1 over a file, 2 over a folder (folderIsUsable: not ".." and there).
struct TBrowserPopupState {
    bool FolderPopup = false;
    bool CheckItemsVisible = false;
    bool CheckAllEnabled = false;
    bool UncheckAllEnabled = false;
    bool InvertEnabled = false;
    bool OperationsVisible = false; // rotate, rename, copy, move, delete
    bool ViewVisible = false;
    bool Selected = false; // the captions name the ticked files
};
TBrowserPopupState BrowserPopupState(int files, int checked, int tagKind, bool folderIsUsable);
// The caption key of an operation item: with "_SELECTED" when it works on the ticked files; rename, copy and
// move end with "...". Empty for the items whose caption never changes.
QString BrowserOperationCaptionKey(int operation, bool selected);

// The item a key works on: -1 the ticked files, else the first selected item, else -2 (nothing).
int BrowserKeyTarget(int checked, int firstSelected);
// The keys that act on the browser's files only with the keyboard in the browser, on the photo the user looks
// at: Del, L, R, F5 and F6. F2 opens a dialog that names the file first, wherever the keyboard is.
bool KeyActsOnlyInBrowser(int operation);
// The folder chooser's title of a copy or move: the file's name for one file, the count for more.
QString CopyMoveFolderTitle(const QStringList& files, bool move);
// Whether the control with the keyboard is the browser or a part of it.
bool KeyboardInBrowser(const QWidget* browser, const QWidget* focus);

// The list of a delete question: a line break, the first three paths and the last, each cut to 120 characters
// keeping its start, one a line, "..." after the third when files are left out, and a line break.
QString DeletionListText(const QStringList& files);

enum class TFileOpResult;
// Why a copy, move, rename or delete left a file as it was, in words: the system's reason (error, an errno
// value) where it gave one.
QString FileOpFailureText(TFileOpResult result, int error);
// Why the trash did not take a file, with the system's reason (error, an errno value) where it gave one.
QString TrashFailureText(int error);
// Why a turn of the file failed: the file is gone, its folder cannot take the turned file (with the system's
// reason), its kind cannot be turned, or its picture could not be read or turned.
QString RotationFailureText(const QString& path);
// The closing notice's text: the run's text, then the files that failed with the reason of each, the first
// ones by name and the others counted. failures: (path, reason) in the order of the run.
QString FileRunNoticeText(const QString& text, const QList<QPair<QString, QString>>& failures);

// The name a single rename gives a file: the typed name made plain; when its extension is not the file's
// (letter case aside), the file's extension in lower case is added. Empty when the typed name is no name.
QString SingleRenameName(const QString& path, const QString& typed);

// The operations as the window's capability: it owns the browser's pop-up and the keys of its operations,
// runs an operation with the window's wait panel and notices, and tells the window when files of the time
// line left or were renamed.
class TBrowserOperations : public QObject {
public:
    TBrowserOperations(TWindowServices& window, TBrowserSetup& folders, TFileChoosers& choosers,
                       TTimeSyncModel& sync, QObject* parent);
    ~TBrowserOperations() override;

    // The browser item the pop-up was opened for; -1 the ticked files; -2 nothing (a key found neither).
    int BrowserPopupTag = -1;
    // The run's question switches (delete, auto-rotate, crop) are in main/dialogs/SilencedQuestions.h.
    QString LastCopyMoveFolder;
    // The closing notice of an operation (caption and text as shown); tests replace it.
    std::function<void(const QString& caption, const QString& text)> OnFileOperationNotice;
    // Files of the source lists left (left) or got new names (followed).
    std::function<void(int left, int followed)> OnSourceFilesChanged;
    // The view item: the file goes to the viewer.
    std::function<void(const QString& path)> OnViewFile;

    // The pop-up with its items, and the keys F2, F5 and F6 on the window.
    void BuildBrowserMenu();
    // The single keys Del, L and R are the window's key items (found by name).
    void ConnectKeyItems(const std::function<QAction*(const QString& name)>& keyItem);
    // The browser's ticks, mouse and scrolling.
    void ConnectBrowser();
    // The browser's events the window's filter passes on: its size, and the right button's pop-up.
    void BrowserEvent(QObject* watched, QEvent* event);
    QMenu* BrowserMenu() const { return FBrowserMenu; }
    // The pop-up's items by name ("menuBrowserDelete").
    QAction* BrowserMenuItem(const QString& name) const;
    // Sets the pop-up's items for the ticked files and the item it opens for.
    void PopupMenu_BrowserPopup();
    // The files an operation applies to: the ticked image files in browser order, else the file the pop-up
    // was opened over.
    QStringList CollectBrowserFiles() const;
    // Runs the operation of the item (its number in the item's data) over the collected files.
    void RunFileOperation(QAction* item);
    // One turn of one file with the crop choice; false when the user left this file out.
    bool RotateBrowserFile(int direction, const QString& path, bool& failed);
    void AutoRotateFiles(const QStringList& files);
    // The batch rename with the template; done counts the files renamed (or already so named), keepPath
    // follows its file.
    void RenameFiles(const QStringList& files, const QString& templ, int& done, QString& keepPath,
                     bool& cancelled);
    // 0 the name is already right, 1 failed (reason says why), 3 renamed (the counter then goes up).
    int RenameOneFile(const QString& path, int& counter, int count, const QString& templ, QString& keepPath,
                      TRenamePlan& plan, QString* reason = nullptr);
    // The keys Del, F5, F6, F2, L and R (their operation numbers).
    void menuKeyDeleteClick(int operation);
    // Check all (1), none (0), invert (2).
    void menuBrowserInvertSelectionClick(int check);
    void ImageBrowserItemMouseDown(int index, Qt::MouseButton button);
    void ImageBrowserResize();

private:
    void SetBrowserMenuCaptions(bool selected);
    // After an operation the browser and the time line show the files as they now are.
    void BrowserFilesChanged(const QStringList& gone, const std::vector<std::pair<QString, QString>>& renamed,
                             const QStringList& changed);
    int RotateFiles(const QStringList& files, int direction, bool& cancelled);
    int CopyOrMoveFiles(const QStringList& files, bool move, bool& cancelled);
    int DeleteFiles(const QStringList& files, const QString& caption, int& skipped, bool& cancelled);
    int RenameBrowserFiles(const QStringList& files, bool& cancelled, bool& noticeWanted);
    // The passes of an operation; the files that failed in the end (or were left out with a reason) join
    // FFileRunFailures with the reason their step gave.
    TFilePasses
    RunPasses(const QStringList& files, bool withPanel, const QString& progressFormat,
              const std::function<TFileStep(const QString& file, int count, QString& reason)>& step);
    // The closing notice of an operation, naming the files that failed (all of them go to the log).
    void ShowFileRunNotice(const QString& caption, const QString& text);

    TWindowServices& FWindow;
    TBrowserSetup& FFolders;
    TFileChoosers& FChoosers;
    TTimeSyncModel& FSync;
    QMenu* FBrowserMenu = nullptr;
    QList<QPair<QString, QString>> FFileRunFailures; // (path, reason) of the operation running
};
