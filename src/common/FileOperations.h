#pragma once
// The operations the user runs on photos (the browser's commands and the strip's task lists): copy or move
// into a folder, rename, delete. None of them ever replaces a file: a file of the same name in the target
// folder gives the new one a numbered name. Whether two paths are the same folder or the same file is told by
// the files themselves (device and inode), never by the text of the paths. A copy counts by its own result
// and size; a move across file systems removes the source only after its copy is on the disk and checked.
#include <QString>

enum class TFileOpResult {
    Done,
    NothingToDo,   // the file already is where or what it was to become
    SourceMissing, // no such file (or not a file)
    TargetExists,  // a rename to a name that is taken
    SameFolder,    // a copy or move into the folder the file is in
    BadName,       // a name that is not a plain file name
    Failed,
};

// Whether the two paths are the same existing folder (also written differently or reached through a link).
bool IsSameFolder(const QString& a, const QString& b);

// A name typed by the user or built from a template, made into a plain file name: without the characters
// " ' * / : < > ? \ | and control characters, trimmed, at most 255 bytes in UTF-8 (cut on a character
// boundary, keeping the extension). Empty when nothing usable remains, and for "." and "..".
QString SafeUserFileName(const QString& name);

// The note that tells the user that these characters (typed into a name or a name template) cannot stand in a
// file name and are left out; each character once, in the order given. Empty when chars holds none.
QString LeftOutNameCharsText(const QString& chars);

// The name in folder that fileName would get without clashing: fileName itself when it is free, else
// "<stem> (1).<ext>", "<stem> (2).<ext>", ... (a name taken by anything, a folder or a link included, is not
// free). Empty when no free name is found.
QString FreeFileName(const QString& folder, const QString& fileName);

// In the routines below error, when given, receives the system's reason (an errno value) of a result that is
// not Done: EIO for a copy that came out short, EEXIST when every numbered name is taken, 0 when the system
// gave none.

// Copies or moves the file into folder (made when missing) under its own name, or under the next free
// numbered one. Its side files follow it. made receives the new path on success.
TFileOpResult CopyFileToFolder(const QString& source, const QString& folder, QString* made = nullptr,
                               int* error = nullptr);
TFileOpResult MoveFileToFolder(const QString& source, const QString& folder, QString* made = nullptr,
                               int* error = nullptr);

// Gives the file the new name (a plain name, see SafeUserFileName) in its folder. Never replaces: a name that
// is taken gives TargetExists. Done only when the file is found under the new name and no longer under the
// old one. Its dates stay as they are. made receives the new path on success.
TFileOpResult RenameFileNoReplace(const QString& path, const QString& newName, QString* made = nullptr,
                                  int* error = nullptr);

// Sends the file (with its side files) to the trash, or deletes it for good; true when it is gone. A file
// that cannot go to the trash stays; error then says why (0 where the trash tells no reason).
bool DeleteUserFile(const QString& path, bool toTrash, int* error = nullptr);

// Why the program's user may not remove the file from its folder (an errno value: no write and search
// right on the folder, a read-only disk, a sticky folder where neither the file nor the folder is theirs);
// 0 when they may.
int DeleteRightError(const QString& path);

// Why the folder of path cannot take a new file (an errno value: no rights, a read-only disk), for the
// program's own rights; 0 when it can.
int FolderWriteError(const QString& path);
