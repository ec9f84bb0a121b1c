#pragma once
// Small file utilities of the browser, the catalogue and the information panel: EXIF date texts, size texts,
// temporary names, folder availability, file times, the catalogue's folder hash, display names, and the tests
// which names the browser shows. No state; safe on any thread.
#include "common/FileRoutines.h"

#include <QDateTime>
#include <QString>

class QFileDialog;

// "yyyy:MM:dd HH:mm:ss" (or a text that has its digits at those places, e.g. "2013-12-07T10:11:12",
// "2013:12") as a day count; NoDateTime for empty, "0000:00:00 00:00:00" or unreadable text.
double ExifDateToDateTime(const QString& text);
// The EXIF date text of a day count (the wall clock as it stands); empty for no time.
QString ExifDateText(double time);
// The EXIF date text of a CIFF capture time (4 bytes, little-endian seconds since 1970 as wall time); empty
// for a value of any other size.
QString CiffDateText(const QByteArray& seconds);
// "999b", "1.0Kb", "1.0Mb" with the locale's decimal separator.
QString FormatByteSize(qint64 size);
// The folder chooser. A folder that does not exist is cleared first; on OK it receives the choice.
bool SelectFolderDialog(const QString& title, const QString& root, QString& folder);
// Qt's own file dialog rather than the desktop's (it wears the program's look and matches masks in any case),
// sized so that its columns show whole.
void PrepareFileDialog(QFileDialog& dialog);
// A new, empty, exclusively created file in the program's temporary folder; its path, or empty on failure.
QString MakeTempFileName(const QString& suffix = QString());
// A drive root: "C:\", "c:" (names from Windows settings), or the Linux root "/".
bool IsDriveRootPath(const QString& path);
// Whether the file system holding path answers and its root lists anything.
bool DriveAnswers(const QString& path);
bool IsFolderAvailable(const QString& path);
// True when the file cannot be opened for reading, or another process holds a lock on it.
bool IsFileLocked(const QString& fileName);
// Times from the file's entry as stored (UTC), as day counts; creation is 0 where the file system keeps none.
bool GetFileTimes(const QString& fileName, double& creation, double& access, double& write);
// A file time (UTC, as stored) as a day count; 0 for an invalid time.
double FileTimeToDateTime(const QDateTime& fileTime);
// DOS date (high 16 bits) and time (low 16 bits) of the last write, as stored (UTC); all bits set when the
// file is not found, 0 when its time has no DOS form (before 1980 or after 2107).
quint32 GetFileDosTime(const QString& fileName);
// A date-time (as given: local or UTC wall time) in the DOS form; 0 when it has none.
quint32 DateTimeToDos(const QDateTime& dateTime);
// The catalogue's folder key: one byte per path level, so every folder beneath has its key in [min, max].
// The root "/" is the first level. False (and nothing set) for an empty or relative path.
bool GetFolderHashRange(const QString& path, qint64& minimum, qint64& maximum);
// The path of a special folder without a trailing '/'; empty when there is none.
QString GetSpecialFolderPath(ShellFolder folder);
// A display name: of the special folder when asked for one, else of the path (its last component, or "/").
QString GetShellDisplayName(const QString& path, bool special = false,
                            ShellFolder folder = ShellFolder::Home);
// Deletes the file permanently without asking; true when it is gone.
bool DeleteFileSilently(const QString& fileName);
// The drag-and-drop format for files.
QString MakeHDropFormatEtc();
// Not ".", "..", "thumbs.db", *.db, *.thb, *.tmp; with checkTmp not "x.tmp.ext" either (lossless rotation's
// temporary files).
bool IsBrowsableFileName(const QString& fileName, bool checkTmp);
bool IsSupportedMediaFile(const QString& fileName, bool checkTmp, bool excludeEnc);
// Whether the folder holds sub-folders and supported media files; stops as soon as both are known. Without
// withHiddenFolders, dot folders do not count (for a tree that does not show them).
void ScanFolderContent(const QString& folder, bool& hasFolders, bool& hasFiles, bool withVideo,
                       bool withHiddenFolders = true);
QString RemoveNullChars(const QString& text);
