#pragma once
// Folders that temporary files of the program's own are written into, each held with a shared lock on the
// folder itself while such a file is on its way there (the save's copies, a turned photo before it takes the
// photo's place). The first Enter of a folder that finds no other run holding it removes the temporary files
// a killed run left behind: only names of the form the run gives them, only regular files of this user.
#include <QHash>
#include <QSet>
#include <QString>

class TFolderLocks {
public:
    // isLeftover: whether a name in the folder is one of this run's kind of temporary files.
    explicit TFolderLocks(bool (*isLeftover)(const char* name));
    TFolderLocks(const TFolderLocks&) = delete;
    TFolderLocks& operator=(const TFolderLocks&) = delete;
    ~TFolderLocks();

    // False when another run keeps clearing the folder: files written there now could go with what it
    // removes. A folder that stayed busy once is tried again without waiting.
    bool Enter(const QString& folder);
    // Once no temporary file of this run waits in any of them. A folder once cleared is not cleared again.
    void ReleaseAll();

private:
    void RemoveLeftovers(int folderFd, const QString& folder) const;

    bool (*FIsLeftover)(const char* name);
    QHash<QString, int> FHeld;
    QSet<QString> FCleared;
    QSet<QString> FBusy;
};

// ".ovcopy-", six characters, ".tmp": the copy a safe rewrite works on (RewriteFileSafely) before it takes
// the file's place.
bool IsRewriteCopyName(const char* name);
