#include "main/saving/Saving.h"

#include "browser/strip/CaptionTemplate.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "common/SessionHelpers.h"
#include "main/timeline/DayCounts.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"
#include "platform/metadata/PictureData.h"
#include "platform/metadata/PngChunks.h"
#include "platform/metadata/QlioHelper.h"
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

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
        out.push_back({f.FilePath, f.OriginalTime, double(static_cast<long double>(f.OriginalTime) + shift)});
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
                if (!f.Alias.isEmpty()) name.replace(QLatin1String("[folder]"), f.Alias, Qt::CaseInsensitive);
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
        item.ShiftSeconds = std::llround((item.NewTime - RoundTimeToSecond(f.OriginalTime)) * 86400.0);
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

// Whether files of this kind carry EXIF: JPEG and its stereo kinds, TIFF and every camera RAW, PNG, JPEG
// 2000, Photoshop and WebP. Asked by extension and by content, so a file whose content no longer matches its
// name still counts.
bool FormatCanHoldExif(const QString& path) {
    if (IsRawFileName(path)) return true;
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("WEBP")) return true;
    const auto exifCode = [](int code) {
        switch (code) {
        case 4:   // JPEG
        case 129: // Multi-Picture
        case 130: // JPEG stereo
        case 11:  // PNG
        case 131: // PNG stereo
        case 18:  // TIFF
        case 56:  // JPEG 2000
        case 31:  // Photoshop
        case 127: // generic RAW
            return true;
        default:
            break;
        }
        // The RAW kinds of the file-type table are those whose extensions the RAW table knows.
        for (const TFTStruct& row : FileFormatTable())
            if (row.Code == code)
                return IsRawFileName(QString::fromLatin1(row.Extensions).section('|', 0, 0));
        return false;
    };
    for (const TFTStruct& row : FileFormatTable())
        if (QString::fromLatin1(row.Extensions).split('|').contains(QChar('.') + suffix) &&
            exifCode(row.Code))
            return true;
    int code = 30;
    QString name;
    GetImageFileFormat(path, code, name);
    return exifCode(code);
}

QString ExifDateText(double time) {
    // The wall clock as it stands: a local QDateTime would be invalid, and its text empty, in the hour that
    // summer time skips.
    QDate date;
    QTime clock;
    DaysToDateTime(time, date, clock);
    if (!date.isValid() || !clock.isValid()) return QString();
    return date.toString(QStringLiteral("yyyy:MM:dd")) + QLatin1Char(' ') +
           clock.toString(QStringLiteral("HH:mm:ss"));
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
struct TTempCopy {
    QString Path;
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    bool DateSet = false;
    bool FolderFlushed = true;
    bool Closed = true; // closed without error
    // Why the copy failed, once it has.
    TSaveFailure Why = TSaveFailure::NotWritten;
    int Error = 0;
    QString Kind; // the kind of file, where that is the reason

    bool Fail(TSaveFailure why, int error = 0) {
        Why = why;
        Error = error;
        return false;
    }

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

// The two dates the metadata library writes where a file holds no capture date yet.
const char* const ImageDateKey = "Exif.Image.DateTime";
const char* const OriginalDateKey = "Exif.Photo.DateTimeOriginal";

// What the copy's dates must read once the library wrote them: each key with its value.
using TDateExpectations = std::vector<std::pair<QString, QString>>;

// Whether a time lies in the years EXIF dates and file dates can hold.
bool InDateRange(double time) {
    QDate date;
    QTime clock;
    DaysToDateTime(RoundTimeToSecond(time), date, clock);
    return date.isValid() && clock.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// How a copy gets its new dates. InPlace: the file's dates are written over where they stand. Rewrite:
// the file holds no capture date, and the metadata library adds one. Plain: it cannot hold any (a GIF, a
// BMP), and is copied as it is.
struct TDatesRoad {
    enum { Plain, InPlace, Rewrite } Kind = Plain;
    TFileDateList Source;
    TDatePlan Plan;
    QByteArray Rewritten;       // the library's copy, whole
    TDateExpectations Expected; // what the library must read in it
    QByteArray NewDate;
};

// The capture time's time of day, which a date without a time takes before it moves.
QTime CapturedTimeOfDay(const TSavePlanItem& item) {
    QDate day;
    QTime captured;
    DaysToDateTime(RoundTimeToSecond(IncSeconds(item.NewTime, -double(item.ShiftSeconds))), day, captured);
    return captured;
}

// Whether the source holds an EXIF capture date that the time line could not read (it reads the main
// EXIF directory's original date, else IFD0's image date), which would then be written over with a time
// taken from the file date.
bool HoldsUnreadCaptureDate(const TFileDateList& list) {
    bool read = false, unread = false;
    for (const TFileDate& d : list.Dates) {
        if (d.Block != TDateBlockKind::Exif || d.Kind == TDateKind::Digitized) continue;
        const bool date = ExifDateToDateTime(QString::fromLatin1(d.Text)) != 0;
        if (d.TakesNewTime && d.BlockIndex == 0)
            read = read || date;
        else
            unread = unread || date;
    }
    return unread && !read;
}

// The program's name for the kind of a file, for a refusal that names it.
QString KindName(const QString& path) {
    int code = 30;
    QString name;
    GetImageFileFormat(path, code, name);
    return name.isEmpty() ? QFileInfo(path).suffix().toUpper() : name;
}

// The source's other EXIF dates moved by the item's shift, as the library must write them. A value that is
// no date stays as it was and is not asked for; one that the shift would take out of the years 1 to 9999
// sets outOfRange.
TDateExpectations MovedExifDates(const TQlioHelper& source, const TSavePlanItem& item, bool& outOfRange) {
    TDateExpectations moved;
    outOfRange = false;
    for (const QString& key : source.GetExifDateKeys()) {
        if (key == QLatin1String(ImageDateKey) || key == QLatin1String(OriginalDateKey)) continue;
        bool out = false;
        const QByteArray m =
            ShiftExifDateText(source.GetMapTagString(key).toLatin1(), item.ShiftSeconds, &out);
        outOfRange = outOfRange || out;
        if (!m.isEmpty()) moved.push_back({key, QString::fromLatin1(m)});
    }
    return moved;
}

// Reads the copy's dates back through the library: every entry of each key must hold its new value.
bool VerifyCopyDates(const QString& copy, const TDateExpectations& expected, TTempCopy& result) {
    TQlioHelper meta;
    if (!meta.LoadFromFile(copy) || !meta.BuildTagMap()) return result.Fail(TSaveFailure::CopyUnreadable);
    for (const auto& [key, value] : expected) {
        const QStringList found = meta.GetMapTagStrings(key);
        if (found.isEmpty() ||
            std::any_of(found.begin(), found.end(), [&](const QString& v) { return v != value; })) {
            qWarning("The copy %s reads %s as '%s', not '%s'", qUtf8Printable(copy), qUtf8Printable(key),
                     qUtf8Printable(found.join(QStringLiteral("', '"))), qUtf8Printable(value));
            return result.Fail(TSaveFailure::DatesNotVerified);
        }
    }
    return true;
}

// The library's copy of a file that holds no capture date: the two dates added, every other date it has
// moved by the shift. Refused when the copy lost or changed anything else, or its picture.
bool RewriteWithLibrary(const TSavePlanItem& item, int in, qint64 size, const QByteArray& date,
                        TDatesRoad& road, TTempCopy& copy) {
    if (size > std::numeric_limits<int>::max()) return copy.Fail(TSaveFailure::MetadataNotWritten, EFBIG);
    QByteArray bytes(int(size), Qt::Uninitialized);
    if (!ReadAt(in, bytes.data(), size, 0)) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    TQlioHelper meta;
    // A format that holds no metadata is saved with its new file date and name only. A file of a kind that
    // carries EXIF but whose metadata cannot be read would keep its old dates: it fails, as does a write
    // that fails.
    if (!meta.LoadFromData(bytes)) {
        if (!FormatCanHoldExif(item.Source)) return true;
        qWarning("Cannot read the metadata of %s: no copy with new EXIF dates", qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::MetadataUnreadable);
    }
    if (!meta.BuildTagMap()) return copy.Fail(TSaveFailure::MetadataUnreadable);
    bool outOfRange = false;
    const TDateExpectations moved = MovedExifDates(meta, item, outOfRange);
    if (outOfRange) return copy.Fail(TSaveFailure::DateOutOfRange);
    const QString newDate = QString::fromLatin1(date);
    if (!meta.SetStringProp(qpDateTime, newDate)) return copy.Fail(TSaveFailure::MetadataNotWritten);
    for (const auto& [key, value] : moved)
        if (!meta.SetTagString(key, value)) return copy.Fail(TSaveFailure::MetadataNotWritten);
    if (!meta.SaveToData(bytes, road.Rewritten))
        return copy.Fail(FormatCanHoldExif(item.Source) ? TSaveFailure::MetadataNotWritten
                                                        : TSaveFailure::NoExifFormat);
    // Where the library could not parse the file it writes what it did parse: the picture may be gone.
    if (!KeepsPictureData(bytes, road.Rewritten)) {
        qWarning("The metadata library's copy of %s does not hold its picture data",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::PictureNotKept);
    }
    // It writes back only what it understood: every other segment or chunk must be as it was.
    QByteArray why;
    if (!KeepsAllButExif(bytes, road.Rewritten, &why)) {
        qWarning("The metadata library's copy of %s changed more than its EXIF data: %s",
                 qUtf8Printable(item.Source), why.constData());
        return copy.Fail(TSaveFailure::MetadataChanged);
    }
    // In a PNG, EXIF after the image data is passed over by some readers: such a copy is not made.
    if (road.Rewritten.startsWith("\x89PNG") && !PngExifBeforeImageData(road.Rewritten))
        return copy.Fail(TSaveFailure::ExifNotPlaced);
    // What the date list of the copy must then hold: the two new dates, the source's own moved.
    road.Plan = PlanDateWrites(road.Source, date, item.ShiftSeconds, CapturedTimeOfDay(item));
    road.Expected = {{QLatin1String(ImageDateKey), newDate}, {QLatin1String(OriginalDateKey), newDate}};
    road.Expected.insert(road.Expected.end(), moved.begin(), moved.end());
    road.Kind = TDatesRoad::Rewrite;
    return true;
}

// Decides how the copy gets its dates, and plans them. False, with the reason, when it cannot get them.
bool PlanCopyDates(const TSavePlanItem& item, int in, qint64 size, TDatesRoad& road, TTempCopy& copy) {
    road = TDatesRoad();
    if (!item.WriteExif) return true;
    const QByteArray date = ExifDateText(item.NewTime).toLatin1();
    road.NewDate = date;
    const TFileByteSource source(in);
    if (!source.Valid()) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    road.Source = ListFileDates(source);
    const TFileDateList& list = road.Source;
    if (list.TooMany) {
        qWarning("%s holds more dates than can be checked", qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::MetadataUnreadable);
    }
    if (!list.Known()) {
        // A kind whose dates we cannot find: a RAW is refused by its name, any other is left to the library.
        if (IsRawFileName(item.Source)) {
            copy.Kind = KindName(item.Source);
            return copy.Fail(TSaveFailure::DatesKindUnknown);
        }
        return RewriteWithLibrary(item, in, size, date, road, copy);
    }
    if (!list.HoldsCaptureDate()) {
        if (!list.Complete) return copy.Fail(TSaveFailure::MetadataUnreadable);
        return RewriteWithLibrary(item, in, size, date, road, copy);
    }
    // The time line took a time from the file date where it could not read the camera's.
    if (HoldsUnreadCaptureDate(list)) {
        qWarning("%s holds an EXIF capture date the time line could not read: not written over",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::ExifDateUnread);
    }
    road.Plan = PlanDateWrites(list, date, item.ShiftSeconds, CapturedTimeOfDay(item));
    switch (road.Plan.Refusal) {
    case TDatePlanRefusal::None:
        road.Kind = TDatesRoad::InPlace;
        return true;
    case TDatePlanRefusal::OutOfRange:
        return copy.Fail(TSaveFailure::DateOutOfRange);
    case TDatePlanRefusal::Unreadable:
        qWarning("The dates of %s cannot all be read", qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::MetadataUnreadable);
    case TDatePlanRefusal::OutOfReach:
        qWarning("%s holds dates where they cannot be written in place", qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::DatesInOtherBlocks);
    case TDatePlanRefusal::NotWritable:
    case TDatePlanRefusal::SharedValue:
        break;
    }
    qWarning("%s: a date cannot take its new value in place: %s", qUtf8Printable(item.Source),
             road.Plan.Why.constData());
    return copy.Fail(TSaveFailure::DatesNotWritable);
}

bool WriteAt(int fd, const QByteArray& bytes, qint64 at) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Writes the plan's values over the copy, then its digests and checksums, each worked out from the copy as
// it then stands.
bool ApplyPlan(int fd, const TDatePlan& plan) {
    for (const TDateWrite& w : plan.Writes)
        if (!WriteAt(fd, w.Bytes, qint64(w.At))) return false;
    for (const bool digests : {true, false}) {
        std::vector<TDateFixup> pass;
        for (const TDateFixup& f : plan.Fixups)
            if ((f.Kind != TDateFixup::TKind::Crc32) == digests) pass.push_back(f);
        const TFileByteSource written(fd); // read afresh: what was just written
        std::vector<TDateWrite> fixes;
        if (!PlanFixupWrites(written, pass, fixes)) return false;
        for (const TDateWrite& w : fixes)
            if (!WriteAt(fd, w.Bytes, qint64(w.At))) return false;
    }
    return true;
}

// Reads the copy back from its name: the written values where they were written, and its date list as
// the plan meant it.
bool VerifyCopy(TTempCopy& copy, const TDatesRoad& road) {
    const int fd = ::open(QFile::encodeName(copy.Path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return copy.Fail(TSaveFailure::CopyUnreadable, errno);
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && st.st_dev == copy.Device && st.st_ino == copy.Inode;
    QByteArray why;
    if (ok) {
        const TFileByteSource written(fd);
        for (const TDateWrite& w : road.Plan.Writes)
            if (written.Bytes(w.At, quint64(w.Bytes.size())) != w.Bytes) {
                ok = false;
                why = "a written value reads back otherwise at " + QByteArray::number(w.At);
                break;
            }
        if (ok) {
            const TFileDateList dates = ListFileDates(written);
            ok = road.Kind == TDatesRoad::InPlace
                     ? CopyDatesAsPlanned(road.Source, road.Plan, dates, &why)
                     : RewrittenDatesAsPlanned(road.Source, road.Plan, road.NewDate, dates, &why);
        }
    }
    ::close(fd);
    if (!ok) {
        qWarning("The copy %s does not hold its new dates: %s", qUtf8Printable(copy.Path), why.constData());
        return copy.Fail(TSaveFailure::DatesNotVerified);
    }
    return true;
}

// Writes the copy of the open source in under a name nobody has, with its new dates and owner write
// permission. The file date is set through the descriptor, so nothing but our copy gets it.
bool WriteTempCopyFrom(const TSavePlanItem& item, int in, TTempCopy& copy) {
    struct stat st;
    TDatesRoad road;
    if (::fstat(in, &st) != 0) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    if (!S_ISREG(st.st_mode)) return copy.Fail(TSaveFailure::SourceUnreadable, EISDIR);
    if (!PlanCopyDates(item, in, st.st_size, road, copy)) return false;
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
    // The whole file as it is (the library's copy where it rewrote it), then the new values over it.
    const bool rewritten = road.Kind == TDatesRoad::Rewrite;
    const qint64 expectedSize = rewritten ? road.Rewritten.size() : st.st_size;
    if (!(rewritten ? WriteAll(copy.Fd, road.Rewritten.constData(), road.Rewritten.size())
                    : CopyRange(in, 0, copy.Fd, st.st_size)) ||
        (road.Kind == TDatesRoad::InPlace && !ApplyPlan(copy.Fd, road.Plan)) || ::fstat(copy.Fd, &out) != 0 ||
        out.st_size != expectedSize || ::fchmod(copy.Fd, (out.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        return copy.Fail(TSaveFailure::NotWritten, errno ? errno : EIO);
    // The copy proves itself before it is named: its dates read back as they were meant.
    if (road.Kind != TDatesRoad::Plain) {
        if (!Step(TSaveStep::Verifying, copy.Path)) return copy.Fail(TSaveFailure::NotWritten, EIO);
        if (rewritten && !VerifyCopyDates(copy.Path, road.Expected, copy)) return false;
        if (!VerifyCopy(copy, road)) return false;
    }
    if (!Step(TSaveStep::Written, copy.Path)) return copy.Fail(TSaveFailure::NotWritten, EIO);
    // Where the clock shows the date twice as summer time ends, the copy takes the pass nearer its source's.
    copy.DateSet = SetOpenFileDateTime(copy.Fd, item.FileTime, qint64(st.st_mtim.tv_sec)) == 0;
    if (!copy.DateSet) qWarning("The copy of %s did not take its file date", qUtf8Printable(item.Source));
    // The disk can start on it now; the flush before the move then finds little left to do.
    ::sync_file_range(copy.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

// The destination folders a run is writing into, each held with a shared lock on the folder itself while
// copies are on their way there. The first run in a folder that finds no other run holding it removes the
// temporary copies a killed run left behind: only names of the form this program gives them, only regular
// files of this user.
class TFolderLocks {
public:
    TFolderLocks() = default;
    TFolderLocks(const TFolderLocks&) = delete;
    TFolderLocks& operator=(const TFolderLocks&) = delete;
    ~TFolderLocks() { ReleaseAll(); }

    // False when another run keeps clearing the folder: copies written there now could go with what it
    // removes. A folder that stayed busy once is tried again without waiting.
    bool Enter(const QString& folder) {
        if (Held.contains(folder)) return true;
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Where no run can lock the folder, none can clear it either.
        if (fd < 0) return true;
        if (!Cleared.contains(folder)) {
            Cleared.insert(folder);
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveLeftTemporaries(fd, folder);
        }
        // Shared from here on: other runs may write here too, but none clears the folder meanwhile. One
        // that is clearing it now is done in moments; it gets three seconds.
        const int tries = Busy.contains(folder) ? 1 : 300;
        int error = 0;
        for (int i = 0; i < tries; ++i) {
            if (i > 0) ::usleep(10000);
            error = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
            if (error != EWOULDBLOCK && error != EINTR) break;
        }
        if (error == EWOULDBLOCK || error == EINTR) {
            ::close(fd);
            Busy.insert(folder);
            return false;
        }
        Busy.remove(folder);
        Held.insert(folder, fd);
        return true;
    }

    // Once no copy of this run waits in any of them.
    void ReleaseAll() {
        for (const int fd : std::as_const(Held))
            ::close(fd);
        Held.clear();
    }

    // "img", ten digits, ".tmp": the names the run gives its temporary copies.
    static bool IsTemporaryName(const char* name) {
        if (std::strlen(name) != 17 || std::strncmp(name, "img", 3) != 0 ||
            std::strcmp(name + 13, ".tmp") != 0)
            return false;
        return std::all_of(name + 3, name + 13, [](char c) { return c >= '0' && c <= '9'; });
    }

private:
    static void RemoveLeftTemporaries(int folderFd, const QString& folder) {
        const int fd = ::dup(folderFd);
        if (fd < 0) return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        int removed = 0;
        while (const dirent* e = ::readdir(dir)) {
            struct stat st;
            if (!IsTemporaryName(e->d_name) ||
                ::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                st.st_uid != ::geteuid())
                continue;
            if (::unlinkat(folderFd, e->d_name, 0) == 0) ++removed;
        }
        ::closedir(dir);
        if (removed > 0)
            qWarning("Removed %d temporary copies an earlier save left in %s", removed,
                     qUtf8Printable(folder));
    }

    QHash<QString, int> Held;
    QSet<QString> Cleared;
    QSet<QString> Busy;
};

// False, and nothing left behind, when the copy cannot be written.
bool WriteTempCopy(const TSavePlanItem& item, TTempCopy& copy, TFolderLocks& locks) {
    copy = TTempCopy();
    if (item.Folder.isEmpty()) return copy.Fail(TSaveFailure::NoDestination);
    // Refused before anything is made: EXIF dates have four-digit years, and file systems clamp such dates.
    if (!InDateRange(item.NewTime) || !InDateRange(item.FileTime))
        return copy.Fail(TSaveFailure::DateOutOfRange);
    if (!MakeFolder(item.Folder, copy.FolderFlushed)) return copy.Fail(TSaveFailure::FolderNotMade, errno);
    if (!locks.Enter(item.Folder)) {
        qWarning("%s stays in use by another save that clears it: no copy written there",
                 qUtf8Printable(item.Folder));
        return copy.Fail(TSaveFailure::FolderBusy);
    }
    const int in = ::open(QFile::encodeName(item.Source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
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
// the copy failed).
TSaveResult PlaceTempCopy(const TSavePlanItem& item, TTempCopy& copy, QString* finalPath,
                          int& sideFilesLeft) {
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
    TFolderLocks locks;
    // What became of each item of the plan: 0 not known yet, 1 saved, 2 not saved.
    std::vector<char> state(plan.size(), 0);
    const auto fail = [&](const TSavePlanItem& item, TSaveFailure why, int error, const QString& kind = {}) {
        state[std::size_t(&item - plan.data())] = 2;
        s.Failures.push_back({item.Source, why, error, kind});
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
                const TSaveResult r =
                    synced[i] ? PlaceTempCopy(*p.Item, p.Copy, &written, sideFilesLeft) : TSaveResult::Failed;
                if (r == TSaveResult::Failed) {
                    fail(*p.Item, p.Copy.Why, p.Copy.Error);
                    continue;
                }
                p.Placed = true;
                state[std::size_t(p.Item - plan.data())] = 1;
                ++s.Saved;
                s.Written << written;
                if (r == TSaveResult::SavedWithoutFileDate) ++s.FileDateFailed;
                if (sideFilesLeft > 0) ++s.SideFilesKept;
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
                fail(item, p.Copy.Why, p.Copy.Error, p.Copy.Kind);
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
