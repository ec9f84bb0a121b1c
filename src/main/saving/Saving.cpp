#include "main/saving/Saving.h"

#include "browser/strip/CaptionTemplate.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/CaptureTime.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/FolderLocks.h"
#include "common/MediaNames.h"
#include "common/SessionHelpers.h"
#include "main/timeline/DayCounts.h"
#include "platform/metadata/ExifDatePatch.h"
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
        out.push_back({f.FilePath, f.OriginalTime, ShiftTime(f.OriginalTime, shift)});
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
        item.ExifLeftOut = params.ChangeExif && !item.WriteExif;
        item.ShiftSeconds =
            std::llround(TimeDifference(item.NewTime, RoundTimeToSecond(f.OriginalTime)) * 86400.0L);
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
    bool Closed = true;       // closed without error
    bool ExifLeftOut = false; // its kind holds no EXIF: name and file date only
    bool Numbered = false;    // its name was another file's, so it got a number
    // Why the copy failed, once it has.
    TSaveFailure Why = TSaveFailure::NotWritten;
    int Error = 0;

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

// The two dates that take the new time; every other capture date moves by the shift.
const char* const ImageDateKey = "Exif.Image.DateTime";
const char* const OriginalDateKey = "Exif.Photo.DateTimeOriginal";
const char* const XmpDateKeys[] = {"Xmp.xmp.CreateDate", "Xmp.exif.DateTimeOriginal",
                                   "Xmp.photoshop.DateCreated"};

// What the copy's dates must read once written: each key with its value.
using TDateExpectations = std::vector<std::pair<QString, QString>>;

// What the copy's EXIF blocks must hold as an independent reading finds them: the new date where the new
// time goes, and for every other capture date what the source's date of that tag in that directory of that
// block moves to (one of them, where a damaged directory holds the tag twice).
struct TBlockDateCheck {
    QByteArray NewDate;
    QHash<QByteArray, QSet<QByteArray>> Moved;
    bool SourceListed = false; // the source's blocks could be walked whole
    bool Wanted = false;
};

// Where a capture date is stored: block, directory and tag.
QByteArray DatePlace(const TExifDate& d) {
    return QByteArray::number(d.Block) + ' ' + d.Directory + ' ' + QByteArray::number(d.Tag, 16);
}

// Whether a time lies in the years EXIF dates and file dates can hold.
bool InDateRange(double time) {
    QDate date;
    QTime clock;
    DaysToDateTime(RoundTimeToSecond(time), date, clock);
    return date.isValid() && clock.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// The source's capture dates as read from its own bytes, with what each must become. False when one of them
// would leave the years 1 to 9999, or a block holds more of them than any camera writes (a damaged block).
bool ListSourceDates(const QByteArray& bytes, const TSavePlanItem& item, const QByteArray& newDate,
                     std::vector<TExifDate>& dates, TBlockDateCheck& check, TTempCopy& copy) {
    check = TBlockDateCheck();
    check.NewDate = newDate;
    bool tooMany = false;
    check.SourceListed = ListExifDates(bytes.constData(), bytes.size(), dates, &tooMany);
    check.Wanted = true;
    if (tooMany) {
        qWarning("%s holds more capture dates in one EXIF block than can be checked",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::MetadataUnreadable);
    }
    for (const TExifDate& d : dates) {
        if (d.TakesNewTime) continue;
        bool outOfRange = false;
        const QByteArray moved = ShiftExifDateText(d.Text, item.ShiftSeconds, &outOfRange);
        if (outOfRange) return copy.Fail(TSaveFailure::DateOutOfRange);
        check.Moved[DatePlace(d)].insert(moved.isEmpty() ? d.Text : moved); // no date: it stays as it is
    }
    return true;
}

// Whether the source holds an EXIF capture date that the time line could not read, which would then be
// written over with a time taken from the file date.
bool HoldsUnreadCaptureDate(const std::vector<TExifDate>& dates) {
    return std::any_of(dates.begin(), dates.end(), [](const TExifDate& d) {
        return (d.Tag == 0x9003 || d.Tag == 0x0132) && ExifDateToDateTime(QString::fromLatin1(d.Text)) != 0;
    });
}

// The source's other capture dates moved by the item's shift, as they must read in the copy. A value that is
// no date stays as it was and is not asked for; one that the shift would take out of the years 1 to 9999
// sets outOfRange.
TDateExpectations MovedCaptureDates(const TQlioHelper& source, const TSavePlanItem& item, bool& outOfRange) {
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
    QDate day;
    QTime captured;
    DaysToDateTime(RoundTimeToSecond(IncSeconds(item.NewTime, -double(item.ShiftSeconds))), day, captured);
    for (const char* key : XmpDateKeys) {
        const QStringList values = source.GetMapTagStrings(QLatin1String(key));
        if (values.size() != 1) continue;
        bool out = false;
        const QString m = ShiftXmpDateText(values.front(), item.ShiftSeconds, captured, &out);
        outOfRange = outOfRange || out;
        if (!m.isEmpty()) moved.push_back({QLatin1String(key), m});
    }
    return moved;
}

// Reads the copy's dates back from the written file: every entry of each key must hold its new value.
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

// Reads the first bytes of the written copy back (as many as hold its EXIF blocks) and checks every capture
// date of every block, also those the metadata library does not see.
bool VerifyCopyBlocks(TTempCopy& copy, qint64 bytes, const TBlockDateCheck& check) {
    if (!check.Wanted) return true;
    const int fd = ::open(QFile::encodeName(copy.Path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return copy.Fail(TSaveFailure::CopyUnreadable, errno);
    struct stat st;
    QByteArray head;
    bool ok = ::fstat(fd, &st) == 0 && st.st_dev == copy.Device && st.st_ino == copy.Inode;
    if (ok) {
        head.resize(qsizetype(std::min<qint64>(bytes, st.st_size)));
        ok = ReadAt(fd, head.data(), head.size(), 0);
    }
    ::close(fd);
    if (!ok) return copy.Fail(TSaveFailure::CopyUnreadable);
    std::vector<TExifDate> dates;
    const bool listed = ListExifDates(head.constData(), head.size(), dates);
    if (check.SourceListed && !listed) {
        qWarning("The EXIF blocks of the copy %s cannot be read back whole", qUtf8Printable(copy.Path));
        return copy.Fail(TSaveFailure::DatesNotVerified);
    }
    for (const TExifDate& d : dates) {
        const bool right =
            d.TakesNewTime ? d.Text == check.NewDate : check.Moved.value(DatePlace(d)).contains(d.Text);
        if (!right) {
            qWarning("The copy %s holds '%s' in EXIF block %d, %s, tag 0x%04x", qUtf8Printable(copy.Path),
                     d.Text.constData(), d.Block + 1, d.Directory.constData(), d.Tag);
            return copy.Fail(TSaveFailure::DatesNotVerified);
        }
    }
    return true;
}

// What the copy's first bytes become and how much of the source they stand for; the rest of the source
// follows unchanged. False when the new date cannot be written. expected receives what the copy's dates
// must then read, check what its EXIF blocks must hold.
bool BuildCopyHead(const TSavePlanItem& item, int in, qint64 size, QByteArray& head, qint64& consumed,
                   TTempCopy& copy, TDateExpectations& expected, TBlockDateCheck& check) {
    head.clear();
    consumed = 0;
    expected.clear();
    check = TBlockDateCheck();
    if (!item.WriteExif) return true;
    const QByteArray date = ExifDateText(item.NewTime).toLatin1();
    const QString newDate = QString::fromLatin1(date);
    expected = {{QLatin1String(ImageDateKey), newDate}, {QLatin1String(OriginalDateKey), newDate}};
    // Most camera files hold both dates as 19 characters and a NUL: the new ones go over those bytes and
    // nothing else of the file moves.
    head.resize(int(std::min<qint64>(size, ExifPatchHeadSize)));
    if (!ReadAt(in, head.data(), head.size(), 0)) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    TExifDateSpots spots;
    if (FindJpegExifDateSpots(head.constData(), head.size(), spots)) {
        std::vector<TExifDate> dates;
        if (!ListSourceDates(head, item, date, dates, check, copy)) return false;
        const QByteArray digitized =
            spots.DateTimeDigitized >= 0 ? head.mid(int(spots.DateTimeDigitized), 19) : QByteArray();
        if (PatchExifDates(head, spots, date, item.ShiftSeconds)) {
            const QByteArray moved = ShiftExifDateText(digitized, item.ShiftSeconds);
            if (!moved.isEmpty())
                expected.push_back(
                    {QStringLiteral("Exif.Photo.DateTimeDigitized"), QString::fromLatin1(moved)});
            consumed = head.size();
            return true;
        }
    }
    // Anything else goes through the metadata library, in memory.
    if (size > std::numeric_limits<int>::max()) return copy.Fail(TSaveFailure::MetadataNotWritten, EFBIG);
    QByteArray bytes(int(size), Qt::Uninitialized);
    if (!ReadAt(in, bytes.data(), size, 0)) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    head.clear();
    std::vector<TExifDate> dates;
    if (!ListSourceDates(bytes, item, date, dates, check, copy)) return false;
    TQlioHelper meta;
    // A format that holds no metadata is saved with its new file date and name only. A file of a kind that
    // carries EXIF but whose metadata cannot be read would keep its old dates: it fails, as does a write
    // that fails.
    if (!meta.LoadFromData(bytes)) {
        if (!FormatCanHoldExif(item.Source)) {
            expected.clear(); // nothing to read back: dates and name only
            check = TBlockDateCheck();
            return true;
        }
        qWarning("Cannot read the metadata of %s: no copy with new EXIF dates", qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::MetadataUnreadable);
    }
    if (!meta.BuildTagMap()) return copy.Fail(TSaveFailure::MetadataUnreadable);
    // Where the time line's time came from anything but the EXIF dates (XMP, IPTC, the file date), it must
    // not replace an EXIF capture date the file does hold.
    if (HoldsUnreadCaptureDate(dates) && !IsExifCaptureSource(ChooseCaptureTime(item.Source).Source)) {
        qWarning("%s holds an EXIF capture date its metadata does not give: not written over",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::ExifDateUnread);
    }
    bool outOfRange = false;
    const TDateExpectations moved = MovedCaptureDates(meta, item, outOfRange);
    if (outOfRange) return copy.Fail(TSaveFailure::DateOutOfRange);
    // A date entered twice (a damaged directory) would keep its old value in the second entry: each date
    // written stands once.
    QStringList written{QLatin1String(ImageDateKey), QLatin1String(OriginalDateKey)};
    for (const auto& m : moved)
        written << m.first;
    for (const QString& key : written)
        if (meta.GetMapTagStrings(key).size() > 1 && !meta.RemoveTag(key))
            return copy.Fail(TSaveFailure::MetadataNotWritten);
    if (!meta.SetStringProp(qpDateTime, newDate)) return copy.Fail(TSaveFailure::MetadataNotWritten);
    for (const auto& [key, value] : moved)
        if (!meta.SetTagString(key, value)) return copy.Fail(TSaveFailure::MetadataNotWritten);
    expected.insert(expected.end(), moved.begin(), moved.end());
    if (!meta.SaveToData(bytes, head))
        return copy.Fail(FormatCanHoldExif(item.Source) ? TSaveFailure::MetadataNotWritten
                                                        : TSaveFailure::NoExifFormat);
    // Where the library could not parse the file it writes what it did parse: the picture may be gone.
    if (!KeepsPictureData(bytes, head)) {
        qWarning("The metadata library's copy of %s does not hold its picture data",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::PictureNotKept);
    }
    // The library reads and writes a JPEG's first EXIF segment and XMP packet; further ones keep their dates
    // unless they are moved here.
    if (head.startsWith("\xFF\xD8") && (JpegFurtherXmpHoldsDates(head.constData(), head.size()) ||
                                        !PatchFurtherExifBlocks(head, date, item.ShiftSeconds))) {
        qWarning("%s holds capture dates in further metadata blocks that cannot all be moved",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::DatesInOtherBlocks);
    }
    // In a PNG, EXIF after the image data is passed over by some readers: such a copy is not made.
    if (head.startsWith("\x89PNG") && !PngExifBeforeImageData(head))
        return copy.Fail(TSaveFailure::ExifNotPlaced);
    consumed = size;
    return true;
}

// Writes the copy of the open source in under a name nobody has, with its new dates and owner write
// permission. The file date is set through the descriptor, so nothing but our copy gets it.
bool WriteTempCopyFrom(const TSavePlanItem& item, int in, TTempCopy& copy) {
    struct stat st;
    QByteArray head;
    qint64 consumed = 0;
    TDateExpectations expected;
    TBlockDateCheck check;
    if (::fstat(in, &st) != 0) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    if (!S_ISREG(st.st_mode)) return copy.Fail(TSaveFailure::SourceUnreadable, EISDIR);
    if (!BuildCopyHead(item, in, st.st_size, head, consumed, copy, expected, check)) return false;
    for (int attempt = 0; attempt < 20 && copy.Fd < 0; ++attempt) {
        const QString candidate = item.Folder + RandomTempName();
        if (NameTaken(candidate)) continue;
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
    if (!WriteAll(copy.Fd, head.constData(), head.size()) ||
        !CopyRange(in, consumed, copy.Fd, st.st_size - consumed) || ::fstat(copy.Fd, &out) != 0 ||
        out.st_size != head.size() + (st.st_size - consumed) ||
        ::fchmod(copy.Fd, (out.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        return copy.Fail(TSaveFailure::NotWritten, errno ? errno : EIO);
    // The copy proves itself before it is named: its dates read back as they were meant.
    if ((!expected.empty() || check.Wanted) && !Step(TSaveStep::Verifying, copy.Path))
        return copy.Fail(TSaveFailure::NotWritten, EIO);
    if (!expected.empty() && !VerifyCopyDates(copy.Path, expected, copy)) return false;
    if (!VerifyCopyBlocks(copy, head.size(), check)) return false;
    if (!Step(TSaveStep::Written, copy.Path)) return copy.Fail(TSaveFailure::NotWritten, EIO);
    // Where the clock shows the date twice as summer time ends, the copy takes the pass nearer its source's.
    copy.DateSet = SetOpenFileDateTime(copy.Fd, item.FileTime, qint64(st.st_mtim.tv_sec)) == 0;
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
    // A kind that cannot hold EXIF dates (GIF, BMP) is saved as a video is: new name and file date, its bytes
    // as they are.
    TSavePlanItem own = item;
    if (own.WriteExif && !FormatCanHoldExif(own.Source)) own.WriteExif = false;
    copy.ExifLeftOut = item.ExifLeftOut || own.WriteExif != item.WriteExif;
    bool ok = false;
    try {
        ok = WriteTempCopyFrom(own, in, copy);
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
        // Beside its source under the source's own name the number is a matter of course; another file under
        // the name is worth a word.
        if (!copy.Numbered && NameTaken(target) && !IsSameFile(target, item.Source)) copy.Numbered = true;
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
                if (p.Copy.Numbered) ++s.NumberedNames;
                if (p.Copy.ExifLeftOut) {
                    ++s.WithoutExif;
                    const QFileInfo source(p.Item->Source);
                    const QString kind =
                        source.suffix().isEmpty() ? source.fileName() : source.suffix().toUpper();
                    if (!s.WithoutExifKinds.contains(kind)) s.WithoutExifKinds << kind;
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
