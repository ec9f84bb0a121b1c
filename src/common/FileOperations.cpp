#include "common/FileOperations.h"

#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "platform/shell/ShellPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// How many numbered names a copy tries before it gives up; a folder of thousands of "x (n).jpg" is not real.
constexpr int MaxNumberedNames = 10000;

bool Taken(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

// The extension with its dot; none for a leading dot alone (".profile").
int ExtensionStart(const QString& name) {
    const int dot = int(name.lastIndexOf('.'));
    return dot > 0 ? dot : -1;
}

// The text cut to at most maxBytes of UTF-8, never inside a character.
QString CutToBytes(const QString& text, int maxBytes) {
    QString out;
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        const int take = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int size = int(text.mid(i, take).toUtf8().size());
        if (bytes + size > maxBytes) break;
        out += text.mid(i, take);
        bytes += size;
        i += take - 1;
    }
    return out;
}

QString FolderPartOf(const QString& path) {
    return IncludeTrailingSlash(QFileInfo(path).path());
}

// The caller's reason variable, or sink when it gave none; cleared.
int& ReasonTo(int* reason, int& sink) {
    int& error = reason ? *reason : sink;
    error = 0;
    return error;
}

// Whether the file to work on is not there (error then ENOENT).
bool SourceGone(const QString& path, int& error) {
    if (SafeFileExists(path)) return false;
    error = ENOENT;
    return true;
}

// Copy or move with a free name; a name taken between the choice and the write takes the next number.
TFileOpResult PlaceInFolder(const QString& source, const QString& folder, bool move, QString* made,
                            int* reason) {
    int sink = 0;
    int& error = ReasonTo(reason, sink);
    if (SourceGone(source, error)) return TFileOpResult::SourceMissing;
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute()) return TFileOpResult::Failed;
    if (!SafeForceDirectories(folder)) {
        error = errno;
        return TFileOpResult::Failed;
    }
    if (IsSameFolder(FolderPartOf(source), folder)) return TFileOpResult::SameFolder;
    const QString dir = IncludeTrailingSlash(folder);
    const QString name = QFileInfo(source).fileName();
    // Collected first: a move takes the file away.
    const QStringList sideFiles = GetSideFiles(source, SideFileAny);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString free = FreeFileName(dir, name);
        if (free.isEmpty()) {
            error = EEXIST;
            return TFileOpResult::Failed;
        }
        const QString target = dir + free;
        const bool ok = move ? MoveFileNoReplace(source, target) : CopyFileSafe(source, target, false);
        if (ok) {
            if (move)
                MoveSideFilesFor(source, sideFiles, target);
            else
                CopySideFilesFor(source, target);
            if (made) *made = target;
            error = 0;
            return TFileOpResult::Done;
        }
        error = errno;
        // Only a name that appeared meanwhile is worth another try.
        if (!Taken(target) || !SafeFileExists(source)) break;
    }
    return SourceGone(source, error) ? TFileOpResult::SourceMissing : TFileOpResult::Failed;
}
} // namespace

bool IsSameFolder(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    if (!QFileInfo(a).isDir() || !QFileInfo(b).isDir()) return false;
    return IsSameFile(ExcludeTrailingSlash(a), ExcludeTrailingSlash(b)) ||
           QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

QString SafeUserFileName(const QString& name) {
    static const QString forbidden = QStringLiteral("\"'*/:<>?\\|");
    QString kept;
    for (const QChar c : name) {
        if (forbidden.contains(c) || c.unicode() < 32 || c.unicode() == 127 ||
            c.category() == QChar::Other_Control)
            continue;
        kept += c;
    }
    kept = kept.trimmed();
    if (kept == QLatin1String(".") || kept == QLatin1String("..")) return QString();
    if (kept.toUtf8().size() <= 255) return kept;
    const int dot = ExtensionStart(kept);
    const QString ext = dot >= 0 ? kept.mid(dot) : QString();
    const int extBytes = int(ext.toUtf8().size());
    if (dot < 0 || extBytes > 64) return CutToBytes(kept, 255).trimmed();
    const QString stem = CutToBytes(kept.left(dot), 255 - extBytes).trimmed();
    return stem.isEmpty() ? QString() : stem + ext;
}

QString LeftOutNameCharsText(const QString& chars) {
    QStringList shown;
    for (const QChar c : chars) {
        // A control character has no face to show.
        const QString one = c.isPrint() ? QString(c) : QString();
        if (!one.isEmpty() && !shown.contains(one)) shown << one;
    }
    if (shown.isEmpty()) return QString();
    return FillLanguageText(QStringLiteral("ALS_NAME_CHARS_LEFT_OUT"), {shown.join(QLatin1Char(' '))});
}

QString FreeFileName(const QString& folder, const QString& fileName) {
    const QString dir = IncludeTrailingSlash(folder);
    if (fileName.isEmpty()) return QString();
    if (!Taken(dir + fileName)) return fileName;
    const int dot = ExtensionStart(fileName);
    const QString stem = dot >= 0 ? fileName.left(dot) : fileName;
    const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
    for (int n = 1; n <= MaxNumberedNames; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // The number must fit the name's length limit too.
        const QString candidate =
            CutToBytes(stem, 255 - int(suffix.toUtf8().size() + ext.toUtf8().size())) + suffix + ext;
        if (!Taken(dir + candidate)) return candidate;
    }
    return QString();
}

TFileOpResult CopyFileToFolder(const QString& source, const QString& folder, QString* made, int* error) {
    return PlaceInFolder(source, folder, false, made, error);
}

TFileOpResult MoveFileToFolder(const QString& source, const QString& folder, QString* made, int* error) {
    return PlaceInFolder(source, folder, true, made, error);
}

TFileOpResult RenameFileNoReplace(const QString& path, const QString& newName, QString* made, int* reason) {
    int sink = 0;
    int& error = ReasonTo(reason, sink);
    if (SourceGone(path, error)) return TFileOpResult::SourceMissing;
    if (newName.isEmpty() || SafeUserFileName(newName) != newName) return TFileOpResult::BadName;
    const QString folder = FolderPartOf(path);
    const QString target = folder + newName;
    if (QFileInfo(path).fileName() == newName) return TFileOpResult::NothingToDo;
    if (Taken(target)) {
        // Only the case of the letters changes on a file system that ignores it: the "taken" name is this
        // very file, which goes through a free name in between.
        if (!IsSameFile(path, target) || QFileInfo(target).isSymLink()) return TFileOpResult::TargetExists;
        const QString between = FreeFileName(folder, QStringLiteral(".ovrename.tmp"));
        if (between.isEmpty()) {
            error = EEXIST;
            return TFileOpResult::Failed;
        }
        if (!MoveFileNoReplace(path, folder + between)) {
            error = errno;
            return TFileOpResult::Failed;
        }
        if (!MoveFileNoReplace(folder + between, target)) {
            error = errno;
            MoveFileNoReplace(folder + between, path);
            return TFileOpResult::Failed;
        }
    } else if (!MoveFileNoReplace(path, target)) {
        error = errno;
        return Taken(target) ? TFileOpResult::TargetExists : TFileOpResult::Failed;
    }
    // A rename that leaves the old name in place has not happened.
    if (!SafeFileExists(target) || (Taken(path) && !IsSameFile(path, target))) return TFileOpResult::Failed;
    if (made) *made = target;
    return TFileOpResult::Done;
}

bool DeleteUserFile(const QString& path, bool toTrash, int* error) {
    int reason = 0;
    bool gone = false;
    // A folder only ever goes to the trash.
    if (toTrash && SafeDirectoryExists(path)) {
        gone = MoveFolderToTrash(path) && !Taken(ExcludeTrailingSlash(path));
    } else if (!SafeFileExists(path)) {
        reason = ENOENT;
    } else if (toTrash) {
        gone = DeleteToRecycleBin(path, nullptr, &reason) && !Taken(path);
    } else {
        gone = DeleteFileWithSideFiles(path);
        reason = gone ? 0 : errno;
        gone = gone && !Taken(path);
    }
    if (error) *error = gone ? 0 : reason;
    return gone;
}

int DeleteRightError(const QString& path) {
    if (const int error = FolderWriteError(path)) return error;
    struct stat folder, file;
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) != 0) return errno;
    if (!(folder.st_mode & S_ISVTX)) return 0;
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0) return errno;
    // In a sticky folder (as /tmp) only the file's owner, the folder's owner and root may remove it.
    const uid_t me = ::geteuid();
    return me == 0 || me == file.st_uid || me == folder.st_uid ? 0 : EPERM;
}

int FolderWriteError(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // The effective rights count, as for every file the program writes.
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}
