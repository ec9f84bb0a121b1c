#pragma once
// The folder browser's file operations: its pop-up menu, the keys that run the same operations, and the run
// of one operation over the ticked files (or the file under the mouse) with its two passes and closing
// notice. The rules that need no window are here, so they are checked on their own.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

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

// The list of a delete question: a line break, the first three paths and the last, each cut to 120 characters
// keeping its start, one a line, "..." after the third when files are left out, and a line break.
QString DeletionListText(const QStringList& files);

enum class TFileOpResult;
// Why a copy, move, rename or delete left a file as it was, in words: the system's reason (error, an errno
// value) where it gave one.
QString FileOpFailureText(TFileOpResult result, int error);
// Why a turn of the file failed: the file is gone, its folder cannot take the turned file (with the system's
// reason), its kind cannot be turned, or its picture could not be read or turned.
QString RotationFailureText(const QString& path);
// The closing notice's text: the run's text, then the files that failed with the reason of each, the first
// ones by name and the others counted. failures: (path, reason) in the order of the run.
QString FileRunNoticeText(const QString& text, const QList<QPair<QString, QString>>& failures);

// The name a single rename gives a file: the typed name made plain; when its extension is not the file's
// (letter case aside), the file's extension in lower case is added. Empty when the typed name is no name.
QString SingleRenameName(const QString& path, const QString& typed);
