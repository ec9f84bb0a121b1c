#pragma once
// The file toolbox the whole program uses: existence tests that never hang on an absent or dead mount, folder
// creation, copies and moves that carry the "_ProcessData" side files of the sibling product, deletion (also
// to the trash), folder listings, file times, ini and registry values, and running outside tools. Every
// routine reports failure by its result; only TPvWideFileStream throws.
#include "common/DayCounts.h"

#include <QDateTime>
#include <QEvent>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QWidget;
class RegistryStore;

// ---- Existence tests and folders ----

// Whether the mount holding path answers. Removable and network mounts are probed on a helper thread with a
// time limit, so a dead server or an ejected card gives false instead of a hung program.
bool IsDriveReady(const QString& path);
// The probe behind it: runs probe(point) on a helper thread and waits at most timeoutMs. A probe that has not
// come back counts as false, and no second one is started for that point until it does; a result is kept for
// a few seconds.
bool ProbeMountPoint(const QString& point, const std::function<bool(const QString&)>& probe, int timeoutMs);
// Non-empty, absolute (relative paths, e.g. "C:\Photos" from an old record, are never usable) and on a mount
// that answers.
bool IsPathDriveUsable(const QString& path);
bool SafeFileExists(const QString& path);
bool SafeDirectoryExists(const QString& path);
// True when the folder exists or was made with all its parents.
bool SafeForceDirectories(const QString& path);
// A dot name: the Linux form of the hidden attribute.
bool IsHiddenFile(const QString& path);
// On a local, non-network file system.
bool IsLocalDrivePath(const QString& path);
// The mount points of the mount table, in its order; read from the table, never from the mounts themselves.
QStringList MountPoints();

enum class ShellFolder { Pictures, Documents, Desktop, LocalAppData, Home, Temp };
// The folder with a trailing '/'; empty when the system knows none.
QString GetShellFolderPath(ShellFolder folder);
QString GetTempFolder();
// The maker's common folder (<local app data>/Quenvar/Common/), made when missing.
QString GetCommonFolder();

// 64-bit size of the file, or -1 when there is none.
qint64 GetFileSizeByName(const QString& path);

// Day-count date-times (days since 1899-12-30, local wall time); an invalid one is NoDateTime (DayCounts.h),
// and back.
double QDateTimeToDays(const QDateTime& dt);
QDateTime DaysToQDateTime(double days);
// The day count of a date and a time as they stand, with no time zone in between: a wall time the local clock
// skips at a daylight-saving change (which no local QDateTime holds) keeps its value. NoDateTime when either
// is invalid.
double WallTimeToDays(const QDate& date, const QTime& time);
// The file's last-write time as a day count, or NoDateTime when it does not exist.
double GetFileDateTime(const QString& path);
// Sets last access and last write time to the given local time, to the whole second (rounded). Linux has no
// settable creation time. 0 on success, else the errno value.
int SetFileDateTime(const QString& path, double dateTime);
// The same on an open file (its descriptor), whatever its name leads to meanwhile. With nearSecs
// (seconds since 1970, UTC), a wall time the clock shows twice when summer time ends takes the pass
// nearer it: a copy dated near its source's own date keeps that date's pass. The date is read back: one the
// file system did not keep (a year it clamps, beyond its range) gives ERANGE; the two-second steps of FAT
// count as kept.
int SetOpenFileDateTime(int fd, double dateTime, std::optional<qint64> nearSecs = std::nullopt);
// Tests only: what the read-back of SetOpenFileDateTime takes as kept, given the seconds since 1970 the file
// system reports (so a test can stand for a file system that clamps). Null, the real behaviour, takes them
// as they are.
void SetFileDateReadBackForTest(qint64 (*readBack)(qint64 kept));
// The same from a DOS date (high 16 bits) and time (low 16 bits) in local time.
int SetFileDosDateTime(const QString& path, quint32 dosDateTime);

// ---- Side files ----

inline constexpr const char* SideFolderName = "_ProcessData";
enum SideFileKind { SideFileAny = 0, SideFileSettings = 1, SideFileRecipe = 2 };

// Whether sideName (a bare name in <folder>/_ProcessData/) is a side file of the file named fileName.
bool IsSideFileName(const QString& fileName, const QString& sideName, int kind = SideFileAny);
// Whether backupName is a numbered backup ("<name>_0001.<ext>") of fileName.
bool IsNumberedBackupName(const QString& fileName, const QString& backupName);
// Full paths of the side files or numbered backups of the file at path, in name order.
QStringList GetSideFiles(const QString& path, int kind = SideFileAny);
QStringList GetNumberedBackups(const QString& path);

// ---- Copying, moving and deleting ----

// Copies one file to a fresh temporary name created exclusively in the target's folder, carries its
// modification time and permissions, then renames it into place: with replace an existing target is swapped
// atomically (a failed copy leaves it untouched), without replace an existing target is never overwritten.
// The copy counts only when its own size is the source's; with sync (always with replace) it is on the disk
// before it gets its name. False with errno telling why (EIO for a copy that came out short).
bool CopyFileSafe(const QString& source, const QString& target, bool replace, bool sync = false);
// Tests only: 1 makes every copy come out one byte short (as a write lost on a full disk), 0 is the real
// behaviour.
void SetCopyFaultForTest(int kind);
// Whether the two paths lead to the same file or folder: the same cleaned path, or the same device and inode
// (a symbolic link, "/./", a second mount of the same folder). False when either does not exist and the paths
// differ.
bool IsSameFile(const QString& a, const QString& b);
// The two names swap their files in one step (renameat2 with RENAME_EXCHANGE; where the file system lacks it,
// three renames that never replace and are undone on a failure).
bool ExchangeFiles(const QString& a, const QString& b);
// Changes a file the user owns without ever leaving it half written: edit works on a copy made beside it
// under a fresh name of the program's own, which then gets the file's permissions, owner and times, is
// flushed, and takes the file's place in one rename. The original is kept when edit fails, anything fails,
// or the file was replaced meanwhile; no other name in the folder is touched.
bool RewriteFileSafely(const QString& path, const std::function<bool(const QString& copy)>& edit);
// Tests only: a hook run at each step of a safe rewrite (and of the work done in one), so that a test can end
// the process there as a kill would. Null, the real behaviour, runs nothing.
void SetRewriteStepHookForTest(void (*hook)());
// Marks a step for that hook.
void RewriteStep();
// Moves one file without ever replacing an existing target, also when one appears between any check and the
// move (renameat2 with RENAME_NOREPLACE; across file systems a safe copy, then the source is removed). False
// with errno telling why.
bool MoveFileNoReplace(const QString& source, const QString& target);
// Tests only: the moves act as on a file system without RENAME_NOREPLACE (1), without hard links either (2),
// and where the old name then cannot be removed (3); 0 is the real behaviour.
void SetRenameFallbackForTest(int level);

// Asked before an existing file is replaced when a copy or move wants confirmation; without a handler the
// file is not replaced.
void SetReplaceConfirmHandler(std::function<bool(const QString& target)> handler);

// Copy or move of one file into a folder (Target ends with '/' or names an existing folder) or to a file
// name; missing folders are made. An existing target is replaced (safely) unless askConfirm and the user
// declines.
bool ShellCopyOrMoveFile(const QString& source, const QString& target, bool move, bool silent,
                         bool askConfirm);
// The same, carrying the side files (see the .cpp); side files of the replaced target go only after success.
bool CopyOrMoveWithSideFiles(const QString& source, const QString& target, bool move, bool askConfirm);
// Copies the side files of source beside copy (a file already in place), renamed after it. An existing file
// is never replaced: a side file whose new name is taken is not copied. Gives the number not copied.
int CopySideFilesFor(const QString& source, const QString& copy);
// After a move of source (to moved): its side files (collected before the move) follow it, renamed after it,
// never replacing a file. Recipes stay where they are; nothing is deleted. Gives the number not carried.
int MoveSideFilesFor(const QString& source, const QStringList& sideFiles, const QString& moved);
// The file, its side files and its numbered backups go to the trash. False when it could not go there; it
// then stays where it is, and error (when given) gets the errno value of why.
bool DeleteToRecycleBin(const QString& path, QWidget* ownerWindow = nullptr, int* error = nullptr);
// The folder goes to the trash whole (a link to a folder does not).
bool MoveFolderToTrash(const QString& folder);
// Deletes the file for good, then its side files (with theirs) and numbered backups; true when the file went.
bool DeleteFileWithSideFiles(const QString& path);
bool DeleteFileIfExists(const QString& path);
// False when the file does not exist; else true when every side file went.
bool DeleteSideFiles(const QString& path);
// Linux marks hidden files by a leading dot only; the side folder keeps its name for the sibling product.
void HideSideFolder(const QString& folder);
// Deletes the files of folder (with side files); sub-folders not in keepList (without regard to case) are
// emptied and removed when deep or !filesOnly; with deep the folder itself goes when empty. Symbolic links
// are removed as entries and never followed.
void EmptyFolder(const QString& folder, bool deep, bool filesOnly, const QStringList& keepList = {});

// ---- Ini and registry values ----

QString IniReadStringUtf8(const QString& file, const QString& key, const QString& def,
                          const QString& section);
int IniReadInteger(const QString& file, const QString& key, int def, const QString& section);
bool IniWriteStringUtf8(const QString& file, const QString& key, const QString& value,
                        const QString& section);
QString RegReadStringUtf8(RegistryStore& root, const QString& key, const QString& name, const QString& def);
bool RegWriteStringUtf8(RegistryStore& root, const QString& key, const QString& name, bool canCreate,
                        const QString& value);
void RegDeleteKeyIfExists(RegistryStore& root, const QString& key);

// ---- Processes, windows and the command line ----

inline constexpr int DefaultProcessTimeoutMs = 120000;
// Runs program with its arguments (no shell; each argument arrives as it is) in folder (empty: the current
// one) and waits. True only when it ran and ended normally with exit code 0 within timeoutMs; a program
// killed (time limit, StopRunningProcesses or AbortRunningProcesses) is a failure. With addressSpaceBytes the
// program runs with its address space limited to that (a larger allocation fails in it). With
// hideApplication the program's windows are hidden meanwhile and restored afterwards. Output is discarded.
// On the GUI thread the windows paint meanwhile and hear a close (from the window manager, or Ctrl+Q, the
// program's Exit key), while any other input is dropped.
bool RunProcessAndWait(const QString& program, const QStringList& arguments, const QString& folder,
                       bool hidden = true, bool hideApplication = false,
                       int timeoutMs = DefaultProcessTimeoutMs, qint64 addressSpaceBytes = 0);
// Makes every running RunProcessAndWait kill its program (the application is ending).
void AbortRunningProcesses();
// Makes the programs RunProcessAndWait waits for now end (a window is asked to close meanwhile); later runs
// are not affected.
void StopRunningProcesses();
// Whether the event is the user's input: keys, the pointer, touch and tablets, drag and drop.
bool IsUserInputEvent(QEvent::Type type);
// An argument that begins with '-' would be read as an option: "./" is put before a relative one.
QString SafeFileArgument(const QString& path);

// Opens the document (or folder) with the program the desktop associates with it. 33 on success, else a
// failure code: 2 file not found, 3 folder not found, 5 access denied, 31 nothing could open it. Unless
// silent, a failure is shown in a message box as the path, a blank line and the text of the code.
int ShellOpenDocument(QWidget* owner, const QString& path, bool silent);
// The text for a ShellOpenDocument failure code; empty for success and codes without a text.
QString ShellOpenErrorText(int code);
// A system error (errno) in words: the common ones as language texts, any other as the system says it.
QString SystemErrorText(int error);
// Why a file or folder cannot be read: 0 when it opens for reading (a folder: for listing), else the system's
// error (ENOENT, EACCES...). Never waits for a file another program holds open.
int ReadAccessError(const QString& path);
// Brings the window to the front (raise and activate; no synthetic input).
void ForceForegroundWindow(QWidget* window);
// 0: the program file; N: the N-th argument; empty when there is none.
QString GetWideParamStr(int index);
// GetWideParamStr, outer double quotes removed, trimmed.
QString GetParamStrTrimmed(int index);
QString TrimParam(const QString& param);

// ---- Text files and listings ----

// Writes the lines UTF-8 encoded, each followed by CR LF when addLineBreaks; appends to an existing file with
// append, else replaces its contents. No lines: the file is made or emptied.
bool WriteTextLines(const QString& path, bool append, const QStringList& lines, bool addLineBreaks);
bool WriteTextLine(const QString& path, const QString& line, bool append, bool addLineBreak);

// IsLoadableImageFile (the image loader's file rule) is in common/ImageLoading.h.
// Non-empty and loadable (".enc" files are not).
bool IsOpenableImageFile(const QString& path);
// The files of folder matching the mask (maskOrFile when it holds "*.", else every file; without regard to
// case), hidden (dot) files left out, as full paths sorted without regard to case; with imagesOnly only the
// image files. The result is the index of the file named by maskOrFile (a path, or a name in folder), or -1.
inline constexpr int MaxListedFiles = 1000001;
int ListFolderFiles(const QString& maskOrFile, const QString& folder, QStringList& files, bool imagesOnly);
// ListFolderFiles with images only; ".enc" files left out unless includeEnc.
int ListFolderFilesEx(const QString& maskOrFile, const QString& folder, QStringList& files, bool includeEnc);

// ---- Tools ----

// The outside tool of that name from the system's program folders (PATH), never from a user-writable shared
// folder; empty when it is not installed.
QString FindToolProgram(const QString& name);
bool AreToolsPresent(const QStringList& names);

// ---- A file stream that throws ----

// Create mode makes the file (replacing an existing one); other modes open an existing file. Throws
// std::runtime_error("Can not create file: <name>") when that fails.
class TPvWideFileStream {
public:
    TPvWideFileStream(const QString& fileName, QIODevice::OpenMode mode, bool create);
    ~TPvWideFileStream();
    QFile& File() { return *FFile; }
    qint64 Read(char* data, qint64 size);
    qint64 Write(const char* data, qint64 size);
    bool Seek(qint64 pos);
    qint64 Size() const;

private:
    std::unique_ptr<QFile> FFile;
};
