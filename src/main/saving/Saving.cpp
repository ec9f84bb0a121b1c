#include "main/saving/Saving.h"

#include "main/saving/CopyDates.h"
#include "main/saving/CopyReading.h"

#include "browser/strip/CaptionTemplate.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/CaptureTime.h"
#include "common/DayCounts.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/FolderLocks.h"
#include "common/MediaNames.h"
#include "common/SessionHelpers.h"
#include "platform/shell/ShellPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TRenameFileParams& RenameFileParams() {
    static TRenameFileParams params;
    return params;
}

void ReadSaveOptions(const TAppSettings& record, TRenameFileParams& p) {
    const TRenameFileParams defaults;
    p.FolderMode = (record.FolderMode < 0 || record.FolderMode > 2) ? defaults.FolderMode : record.FolderMode;
    p.OutputFolder = GetWideTextField(record.OutputFolder);
    if (p.OutputFolder.isEmpty() || !SafeDirectoryExists(p.OutputFolder))
        p.OutputFolder = GetPicturesFolder();
    p.SubFolder = GetWideTextField(record.SubFolder);
    if (p.SubFolder.isEmpty()) p.SubFolder = defaults.SubFolder;
    p.NamePattern = GetWideTextField(record.NamePattern);
    if (p.NamePattern.isEmpty()) p.NamePattern = defaults.NamePattern;
    p.ChangeName = record.ChangeName != 0;
    p.ChangeFileDate = record.ChangeFileDate != 0;
    p.ChangeExif = record.ChangeExif != 0;
}

void WriteSaveOptions(const TRenameFileParams& p, TAppSettings& record) {
    record.FolderMode = p.FolderMode;
    SetWideTextField(record.OutputFolder, p.OutputFolder);
    SetWideTextField(record.SubFolder, p.SubFolder);
    SetWideTextField(record.NamePattern, p.NamePattern);
    record.ChangeName = p.ChangeName ? 1 : 0;
    record.ChangeFileDate = p.ChangeFileDate ? 1 : 0;
    record.ChangeExif = p.ChangeExif ? 1 : 0;
}

TFilesPrepared PrepareFiles(const TTimeSyncModel& model) {
    TFilesPrepared out;
    out.reserve(model.FilesSelected.size());
    for (const TFileSelected& f : model.FilesSelected) {
        const int folder = model.FolderIndexOf(f.FolderPath);
        const long double shift = folder >= 0 ? model.FoldersSelected[folder].Shift : 0.0L;
        out.push_back({f.FilePath, f.OriginalTime, ShiftTime(f.OriginalTime, shift), f.CaptureSource});
    }
    return out;
}

QString ExpandSavePattern(const QString& pattern, const QString& sourcePath, int counter, double time,
                          const TFoldersSelected& folders) {
    QString name = ExpandCaptionTemplate(pattern, QFileInfo(sourcePath).fileName(), counter, false, time);
    if (name.contains(QLatin1String("[folder]"), Qt::CaseInsensitive)) {
        const QString folder = IncludeTrailingSlash(QFileInfo(sourcePath).absolutePath());
        for (const TFolderSelected& f : folders)
            if (SamePath(f.FolderPath, folder)) {
                // A folder without an alias (no camera named in its files) is named by itself.
                const QString alias = f.Alias.isEmpty() ? QDir(folder).dirName() : f.Alias;
                if (!alias.isEmpty()) name.replace(QLatin1String("[folder]"), alias, Qt::CaseInsensitive);
                break;
            }
    }
    return name;
}

QString MakeSafeFileName(const QString& name, const QString& fallback) {
    QString s;
    s.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("/\\:*?\"<>|").contains(c))
            s += '_';
        else
            s += c;
    }
    while (!s.isEmpty() && (s.endsWith('.') || s.endsWith(' ')))
        s.chop(1);
    s = s.trimmed();
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return fallback;
    // A pattern that gave nothing but the extension (blank, "." or "..") would hide the copy as ".jpg".
    const int dot = int(s.lastIndexOf(QLatin1Char('.')));
    if (dot >= 0 && s.left(dot).remove(QLatin1Char('.')).trimmed().isEmpty()) return fallback;
    // 255 bytes a name on Linux file systems; " (9999)" stays free for a clash number.
    const int limit = 255 - 7;
    if (s.toUtf8().size() > limit) {
        const QFileInfo fi(s);
        const QString ext = fi.suffix().isEmpty() ? QString() : QChar('.') + fi.suffix();
        QString stem = ext.isEmpty() ? s : s.left(s.size() - ext.size());
        while (!stem.isEmpty() && (stem + ext).toUtf8().size() > limit)
            stem.chop(stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        s = stem.trimmed() + ext;
        if (stem.trimmed().isEmpty()) return fallback;
    }
    return s;
}

QString NumberedName(const QString& name, int n) {
    const int dot = name.lastIndexOf('.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
}

bool IsValidSubFolderName(const QString& name) {
    const QString t = name.trimmed();
    return !t.isEmpty() && t != QLatin1String(".") && t != QLatin1String("..") && !t.contains('/') &&
           !t.contains('\\') && !t.contains(QChar(0));
}

QString SaveDestinationFolder(const TRenameFileParams& params, const QString& sourcePath) {
    const QString own = IncludeTrailingSlash(QFileInfo(sourcePath).absolutePath());
    QString folder;
    switch (params.FolderMode) {
    case 1:
        if (!IsValidSubFolderName(params.SubFolder)) return QString();
        folder = own + params.SubFolder.trimmed();
        break;
    case 2:
        folder = params.OutputFolder.trimmed();
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return QString();
        break;
    default:
        folder = own;
        break;
    }
    return IncludeTrailingSlash(folder);
}

std::vector<TSavePlanItem> MakeSavePlan(const TFilesPrepared& files, const TRenameFileParams& params,
                                        const QStringList& timelineOrder, const TFoldersSelected& folders) {
    std::vector<TSavePlanItem> plan;
    plan.reserve(files.size());
    const bool counted = params.ChangeName && TemplateHasCounter(params.NamePattern);
    // The counter is the 1-based place of the file's first item on the time line, found by cleaned path.
    QHash<QString, int> places;
    if (counted) {
        places.reserve(timelineOrder.size());
        for (int i = int(timelineOrder.size()) - 1; i >= 0; --i)
            places.insert(CleanPath(timelineOrder[i]), i + 1);
    }
    for (const TFilePrepared& f : files) {
        TSavePlanItem item;
        item.Source = f.FilePath;
        item.Folder = SaveDestinationFolder(params, f.FilePath);
        // One value of whole seconds gives the EXIF text, the file date and the name tokens alike.
        item.NewTime = RoundTimeToSecond(f.NewTime);
        item.FileTime = params.ChangeFileDate ? item.NewTime : RoundTimeToSecond(f.OriginalTime);
        // A video keeps its bytes: it gets its new file date and name only.
        item.WriteExif = params.ChangeExif && !IsVideoFileName(f.FilePath);
        item.ExifLeftOut = params.ChangeExif && !item.WriteExif;
        if (f.CaptureSource)
            item.CaptureSource = *f.CaptureSource;
        else if (item.WriteExif)
            item.CaptureSource = ChooseCaptureTime(f.FilePath).Source;
        // A file without a date has no shift (and is refused as out of range when it is saved).
        item.ShiftSeconds =
            HasDateTime(f.OriginalTime) && HasDateTime(item.NewTime)
                ? std::llround(TimeDifference(item.NewTime, RoundTimeToSecond(f.OriginalTime)) * 86400.0L)
                : 0;
        const QString sourceName = QFileInfo(f.FilePath).fileName();
        item.Name = sourceName;
        if (params.ChangeName) {
            const int counter = counted ? places.value(CleanPath(f.FilePath), -1) : -1;
            item.Name = MakeSafeFileName(
                ExpandSavePattern(params.NamePattern, f.FilePath, counter, item.NewTime, folders),
                sourceName);
        }
        plan.push_back(item);
    }
    return plan;
}

namespace {
// Anything under that name counts: a file, a folder, or a link that leads nowhere.
bool NameTaken(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

QString RandomTempName() {
    QString s = QStringLiteral("img");
    for (int i = 0; i < 10; ++i)
        s += QChar('0' + QRandomGenerator::global()->bounded(10));
    return s + QStringLiteral(".tmp");
}

bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

bool ReadAt(int fd, char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(std::min<qint64>(size, 1 << 30)), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // an error, or the file got shorter
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Appends count bytes of in, from offset on, to out. The kernel copies them where it can (no pass through
// our memory; shared blocks where the file system offers them), else they go through a small buffer.
bool CopyRange(int in, qint64 offset, int out, qint64 count) {
    loff_t from = offset;
    while (count > 0) {
        const ssize_t n =
            ::copy_file_range(in, &from, out, nullptr, size_t(std::min<qint64>(count, 1 << 30)), 0);
        if (n > 0) {
            count -= n;
            continue;
        }
        if (n == 0) return false; // the source got shorter
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return false;
        QByteArray buf(int(std::min<qint64>(count, 1 << 20)), Qt::Uninitialized);
        while (count > 0) {
            const qint64 part = std::min<qint64>(count, buf.size());
            if (!ReadAt(in, buf.data(), part, from) || !WriteAll(out, buf.constData(), part)) return false;
            from += part;
            count -= part;
        }
    }
    return true;
}

std::function<bool(TSaveStep, const QString&)>& StepHook() {
    static std::function<bool(TSaveStep, const QString&)> hook;
    return hook;
}

bool Step(TSaveStep step, const QString& path) {
    const auto& hook = StepHook();
    return !hook || hook(step, path);
}

// Brings a folder's entries (new names) to disk. False, errno set, when that fails.
bool SyncFolder(const QString& folder) {
    if (!Step(TSaveStep::FolderFlushed, folder)) {
        errno = EIO;
        return false;
    }
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok && error) errno = error;
    return ok;
}

// Makes the destination folder with its parents; each folder made is brought to disk in its parent.
// flushed is false when that failed (the folder exists, but a crash could lose it). False, errno set, when
// the folder cannot be made.
bool MakeFolder(const QString& folder, bool& flushed) {
    flushed = true;
    QStringList missing; // deepest first
    for (QString f = QDir::cleanPath(folder); !f.isEmpty() && f != QLatin1String("/");
         f = QFileInfo(f).path()) {
        struct stat st;
        if (::lstat(QFile::encodeName(f).constData(), &st) == 0) {
            // A folder reached through a link (a pictures folder on another disk) is a folder too.
            if (!S_ISDIR(st.st_mode) &&
                (!S_ISLNK(st.st_mode) || ::stat(QFile::encodeName(f).constData(), &st) != 0 ||
                 !S_ISDIR(st.st_mode))) {
                errno = ENOTDIR;
                return false;
            }
            break;
        }
        missing << f;
    }
    if (!IsPathDriveUsable(folder)) {
        errno = ENODEV;
        return false;
    }
    // Level by level, so that the reason a level cannot be made is known.
    for (auto it = missing.crbegin(); it != missing.crend(); ++it)
        if (::mkdir(QFile::encodeName(*it).constData(), 0777) != 0 && errno != EEXIST) return false;
    if (!QFileInfo(folder).isDir()) {
        errno = ENOTDIR;
        return false;
    }
    for (const QString& made : missing) {
        const QString parent = QFileInfo(made).path();
        if (!SyncFolder(parent)) {
            qWarning("The new folder %s may not be on disk yet: %s", qUtf8Printable(made), strerror(errno));
            flushed = false;
        }
    }
    return true;
}

// A temporary copy this run created, known by its device and inode. Its descriptor stays open until the copy
// has its name or is removed, so no other file can get that inode meanwhile; a name that has come to lead
// elsewhere is never moved or removed.
struct TTempCopy : TDatesFailure {
    QString Path;
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    bool DateSet = false;
    int DateError = 0; // why the file date was not set
    bool FolderFlushed = true;
    bool Closed = true;          // closed without error
    bool ExifLeftOut = false;    // its kind holds no EXIF: name and file date only
    bool KindNotWritten = false; // the program cannot write dates into its kind: name and file date only
    bool NoneAdded = false;      // it holds no capture date, and the program adds none to its kind
    bool Numbered = false;       // its name was another file's, so it got a number
    bool NumberedInRun = false;  // that file was a copy of this run

    bool StillOurs() const {
        struct stat st;
        return !Path.isEmpty() && Fd >= 0 && ::lstat(QFile::encodeName(Path).constData(), &st) == 0 &&
               st.st_dev == Device && st.st_ino == Inode;
    }
    void Close() {
        if (Fd >= 0) Closed = ::close(Fd) == 0;
        Fd = -1;
    }
    void Discard() {
        if (!Path.isEmpty()) {
            if (StillOurs())
                ::unlink(QFile::encodeName(Path).constData());
            else
                qWarning("%s no longer is the temporary copy written here; left alone", qUtf8Printable(Path));
        }
        Path.clear();
        Close();
    }
};

// Writes the copy of the open source in under a name nobody has, with its new dates and owner write
// permission. The file date is set through the descriptor, so nothing but our copy gets it.
bool WriteTempCopyFrom(const TSavePlanItem& item, int in, TTempCopy& copy) {
    struct stat st;
    TCopyDates road;
    if (::fstat(in, &st) != 0) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    if (!S_ISREG(st.st_mode)) return copy.Fail(TSaveFailure::SourceUnreadable, EISDIR);
    if (!PlanCopyDates(item, in, road, copy)) return false;
    // What the metadata library reads in the source, read once and kept for the copy's second reading.
    const TLibraryReading sourceReading =
        road.Kind != TCopyDates::Plain ? ReadLibraryEntries(in) : TLibraryReading();
    // A kind that cannot hold EXIF dates (GIF, BMP) is saved as a video is: new name and file date, its bytes
    // as they are.
    copy.ExifLeftOut = copy.ExifLeftOut || road.HoldsNoExif;
    copy.KindNotWritten = road.KindNotWritten;
    copy.NoneAdded = road.NoneAdded;
    for (int attempt = 0; attempt < 20 && copy.Fd < 0; ++attempt) {
        const QString candidate = item.Folder + RandomTempName();
        if (NameTaken(candidate)) continue;
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;                     // someone took the name meanwhile
            return copy.Fail(TSaveFailure::NotWritten, errno); // no room, no rights
        }
        struct stat made;
        if (::fstat(fd, &made) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(QFile::encodeName(candidate).constData());
            return copy.Fail(TSaveFailure::NotWritten, error);
        }
        copy.Path = candidate;
        copy.Fd = fd;
        copy.Device = made.st_dev;
        copy.Inode = made.st_ino;
    }
    if (copy.Fd < 0) return copy.Fail(TSaveFailure::NotWritten, EEXIST);
    struct stat out;
    errno = 0;
    // The whole file as it is (with the dates added, run by run, where it held none), then the new values
    // over it.
    const bool added = !road.Pieces.empty();
    const qint64 expectedSize = added ? road.CopySize : st.st_size;
    const auto writeRuns = [&] {
        for (const TSplicedSource::TPiece& p : road.Pieces)
            if (!(p.Ours() ? WriteAll(copy.Fd, p.Own.constData(), p.Own.size())
                           : CopyRange(in, qint64(p.At), copy.Fd, qint64(p.Size))))
                return false;
        return true;
    };
    if (!(added ? writeRuns() : CopyRange(in, 0, copy.Fd, st.st_size)) ||
        (road.Kind != TCopyDates::Plain && !WriteCopyDates(copy.Fd, road.Plan)) ||
        ::fstat(copy.Fd, &out) != 0 || out.st_size != expectedSize ||
        ::fchmod(copy.Fd, (out.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        return copy.Fail(TSaveFailure::NotWritten, errno ? errno : EIO);
    // The copy proves itself before it is named: its dates read back as they were meant.
    if (road.Kind != TCopyDates::Plain) {
        if (!Step(TSaveStep::Verifying, copy.Path)) return copy.Fail(TSaveFailure::NotWritten, EIO);
        if (!VerifyCopyDates(copy.Path, copy.Device, copy.Inode, road, copy) ||
            !VerifyCopyReading(copy.Path, copy.Device, copy.Inode, sourceReading, road, copy))
            return false;
    }
    if (!Step(TSaveStep::Written, copy.Path)) return copy.Fail(TSaveFailure::NotWritten, EIO);
    // Where the clock shows the date twice as summer time ends, the copy takes the pass nearer its source's.
    copy.DateError = SetOpenFileDateTime(copy.Fd, item.FileTime, qint64(st.st_mtim.tv_sec));
    copy.DateSet = copy.DateError == 0;
    if (!copy.DateSet) qWarning("The copy of %s did not take its file date", qUtf8Printable(item.Source));
    // The disk can start on it now; the flush before the move then finds little left to do.
    ::sync_file_range(copy.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

// "img", ten digits, ".tmp": the names a run gives its temporary copies (RandomTempName); a run clears the
// ones a killed run left in its destination folders (TFolderLocks).
bool IsSaveTemporaryName(const char* name) {
    if (std::strlen(name) != 17 || std::strncmp(name, "img", 3) != 0 || std::strcmp(name + 13, ".tmp") != 0)
        return false;
    return std::all_of(name + 3, name + 13, [](char c) { return c >= '0' && c <= '9'; });
}

// False, and nothing left behind, when the copy cannot be written.
bool WriteTempCopy(const TSavePlanItem& item, TTempCopy& copy, TFolderLocks& locks) {
    copy = TTempCopy();
    if (item.Folder.isEmpty()) return copy.Fail(TSaveFailure::NoDestination);
    // Refused before anything is made: EXIF dates have four-digit years, and file systems clamp such dates.
    if (!InFourDigitYears(item.NewTime) || !InFourDigitYears(item.FileTime))
        return copy.Fail(TSaveFailure::DateOutOfRange);
    if (!MakeFolder(item.Folder, copy.FolderFlushed)) return copy.Fail(TSaveFailure::FolderNotMade, errno);
    if (!locks.Enter(item.Folder)) {
        qWarning("%s stays in use by another save that clears it: no copy written there",
                 qUtf8Printable(item.Folder));
        return copy.Fail(TSaveFailure::FolderBusy);
    }
    const int in = ::open(QFile::encodeName(item.Source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    copy.ExifLeftOut = item.ExifLeftOut;
    bool ok = false;
    try {
        ok = WriteTempCopyFrom(item, in, copy);
    } catch (const std::exception& e) { // no memory for a whole file that needs the library, or a buffer
        qWarning("Cannot save a copy of %s: %s", qUtf8Printable(item.Source), e.what());
        copy.Fail(TSaveFailure::NotWritten, dynamic_cast<const std::bad_alloc*>(&e) ? ENOMEM : 0);
    } catch (...) {
        qWarning("Cannot save a copy of %s", qUtf8Printable(item.Source));
        copy.Fail(TSaveFailure::NotWritten);
    }
    ::close(in);
    if (!ok) copy.Discard();
    return ok;
}

// Flushes the copy to disk; a copy that failed is removed.
bool SyncTempCopy(TTempCopy& copy) {
    errno = 0;
    const bool ok = ::fsync(copy.Fd) == 0 && Step(TSaveStep::Flushed, copy.Path);
    if (!ok) {
        copy.Fail(TSaveFailure::NotWritten, errno ? errno : EIO);
        copy.Discard();
    }
    return ok;
}

// The final name: the wanted one, else the next free "name (n)"; the move never replaces.
// sideFilesLeft: how many of the source's side files stayed behind because their new names were taken (or
// the copy failed). placed: the copies this run has named so far, to tell a clash among them from one with a
// file that was there before.
TSaveResult PlaceTempCopy(const TSavePlanItem& item, TTempCopy& copy, QString* finalPath, int& sideFilesLeft,
                          const QSet<QString>& placed) {
    sideFilesLeft = 0;
    if (!Step(TSaveStep::Placing, copy.Path)) {
        copy.Fail(TSaveFailure::NotPlaced, EIO);
        copy.Discard();
        return TSaveResult::Failed;
    }
    if (!copy.StillOurs()) {
        qWarning("%s no longer is the temporary copy written for %s; neither moved nor removed",
                 qUtf8Printable(copy.Path), qUtf8Printable(item.Source));
        copy.Fail(TSaveFailure::TempReplaced);
        copy.Path.clear();
        copy.Close();
        return TSaveResult::Failed;
    }
    QString target = item.Folder + item.Name;
    int n = 0;
    bool moved = false;
    copy.Fail(TSaveFailure::NoFreeName);
    while (n < 10000) {
        if (!NameTaken(target) && SamePath(QFileInfo(target).absolutePath() + '/', item.Folder)) {
            if (MoveFileNoReplace(copy.Path, target)) {
                moved = true;
                break;
            }
            if (!NameTaken(target)) { // not a clash: the move itself failed
                copy.Fail(TSaveFailure::NotPlaced, errno);
                break;
            }
        }
        // Beside its source under the source's own name the number is a matter of course; another file under
        // the name is worth a word.
        if (!copy.Numbered && NameTaken(target) && !IsSameFile(target, item.Source)) {
            copy.Numbered = true;
            copy.NumberedInRun = placed.contains(target);
        }
        target = item.Folder + NumberedName(item.Name, ++n);
    }
    if (!moved) {
        copy.Discard();
        return TSaveResult::Failed;
    }
    copy.Path.clear();
    copy.Close();
    if (!copy.Closed) qWarning("Closing the copy %s failed: %s", qUtf8Printable(target), strerror(errno));
    sideFilesLeft = CopySideFilesFor(item.Source, target);
    if (finalPath) *finalPath = target;
    return copy.DateSet ? TSaveResult::Saved : TSaveResult::SavedWithoutFileDate;
}
} // namespace

void SetSaveStepHook(std::function<bool(TSaveStep step, const QString& path)> hook) {
    StepHook() = std::move(hook);
}

TSaveResult SaveOneFile(const TSavePlanItem& item, QString* finalPath, TNotSaved* failure) {
    const std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan({item}, cancel);
    if (s.Saved != 1) {
        if (failure && !s.Failures.empty()) *failure = s.Failures.front();
        return TSaveResult::Failed;
    }
    if (finalPath) *finalPath = s.Written.value(0);
    if (s.NotFlushed) return TSaveResult::SavedNotFlushed;
    if (s.SideFilesKept) return TSaveResult::SavedWithoutSideFiles;
    return s.FileDateFailed ? TSaveResult::SavedWithoutFileDate : TSaveResult::Saved;
}

TSaveSummary RunSavePlan(const std::vector<TSavePlanItem>& plan, const std::atomic<bool>& cancel,
                         const std::function<void(int, int)>& progress) {
    // Copies are written in batches. All copies of a batch are flushed to disk, then moved to their names,
    // then each folder's new names are flushed: one wait for the disk a batch instead of one a file. A crash
    // meanwhile leaves only temporary files, or copies under their final names.
    constexpr std::size_t BatchFiles = 32;
    TSaveSummary s;
    const int total = int(plan.size());
    struct TPending {
        const TSavePlanItem* Item;
        TTempCopy Copy;
        bool Placed = false;
    };
    std::vector<TPending> batch;
    TFolderLocks locks(IsSaveTemporaryName);
    // What became of each item of the plan: 0 not known yet, 1 saved, 2 not saved.
    std::vector<char> state(plan.size(), 0);
    QSet<QString> placed; // the copies named so far
    const auto fail = [&](const TSavePlanItem& item, TSaveFailure why, int error) {
        state[std::size_t(&item - plan.data())] = 2;
        s.Failures.push_back({item.Source, why, error});
    };
    // After an exception: the copies of the batch that have their names are not sure to be on disk; the
    // others are removed, and those not failed already stopped with the run.
    const auto abandon = [&] {
        for (TPending& p : batch) {
            if (p.Placed)
                ++s.NotFlushed;
            else if (state[std::size_t(p.Item - plan.data())] == 0)
                fail(*p.Item, TSaveFailure::Stopped, 0);
            p.Copy.Discard();
        }
        batch.clear();
        locks.ReleaseAll();
    };
    std::size_t started = 0; // items taken up so far
    try {
        batch.reserve(BatchFiles);
        const auto finishBatch = [&] {
            std::vector<bool> synced;
            for (TPending& p : batch)
                synced.push_back(SyncTempCopy(p.Copy));
            QStringList folders;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                TPending& p = batch[i];
                QString written;
                int sideFilesLeft = 0;
                const TSaveResult r = synced[i]
                                          ? PlaceTempCopy(*p.Item, p.Copy, &written, sideFilesLeft, placed)
                                          : TSaveResult::Failed;
                if (r == TSaveResult::Failed) {
                    fail(*p.Item, p.Copy.Why, p.Copy.Error);
                    continue;
                }
                p.Placed = true;
                state[std::size_t(p.Item - plan.data())] = 1;
                ++s.Saved;
                s.Written << written;
                placed.insert(written);
                if (r == TSaveResult::SavedWithoutFileDate) {
                    ++s.FileDateFailed;
                    s.FileDateFailures.push_back({written, p.Copy.DateError});
                }
                if (sideFilesLeft > 0) ++s.SideFilesKept;
                if (p.Copy.Numbered) ++(p.Copy.NumberedInRun ? s.NumberedInRun : s.NumberedNames);
                if (p.Copy.ExifLeftOut || p.Copy.KindNotWritten || p.Copy.NoneAdded) {
                    const QFileInfo source(p.Item->Source);
                    const QString kind =
                        source.suffix().isEmpty() ? source.fileName() : source.suffix().toUpper();
                    int& count = p.Copy.ExifLeftOut      ? s.WithoutExif
                                 : p.Copy.KindNotWritten ? s.KindNotWritten
                                                         : s.NoneAdded;
                    QStringList& kinds = p.Copy.ExifLeftOut      ? s.WithoutExifKinds
                                         : p.Copy.KindNotWritten ? s.KindNotWrittenKinds
                                                                 : s.NoneAddedKinds;
                    ++count;
                    if (!kinds.contains(kind)) kinds << kind;
                }
                if (!folders.contains(p.Item->Folder)) folders << p.Item->Folder;
            }
            QStringList unsynced;
            for (const QString& folder : folders)
                if (!SyncFolder(folder)) {
                    qWarning("The new names in %s may not be on disk yet: %s", qUtf8Printable(folder),
                             strerror(errno));
                    unsynced << folder;
                }
            for (const TPending& p : batch)
                if (p.Placed &&
                    (!p.Copy.FolderFlushed || !p.Copy.Closed || unsynced.contains(p.Item->Folder)))
                    ++s.NotFlushed;
            batch.clear();
            locks.ReleaseAll();
        };
        int done = 0;
        for (const TSavePlanItem& item : plan) {
            if (cancel.load()) break;
            ++started;
            TPending p{&item, {}};
            if (WriteTempCopy(item, p.Copy, locks))
                batch.push_back(std::move(p));
            else
                fail(item, p.Copy.Why, p.Copy.Error);
            ++done;
            if (batch.size() >= BatchFiles) finishBatch();
            if (progress) progress(done, total);
        }
        finishBatch();
    } catch (const std::exception& e) {
        qWarning("Saving stopped: %s", e.what());
        abandon();
    } catch (...) {
        qWarning("Saving stopped");
        abandon();
    }
    // What was never finished: cancelled before it was taken up, or left when the run stopped.
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (state[i] == 0)
            s.Failures.push_back(
                {plan[i].Source,
                 i >= started && cancel.load() ? TSaveFailure::Cancelled : TSaveFailure::Stopped, 0});
    s.NotSaved = total - s.Saved;
    return s;
}
