/*
 * Turns the selected files and their time shifts into new copies on disk. PrepareFiles computes
 * the shifted times, MakeSavePlan settles folder, name, dates and EXIF choice for each file, and
 * RunSavePlan passes the items one by one to SaveOneFile. An item carries all that SaveOneFile
 * needs, so the writing step does not read the options. Times are doubles counted in days. A
 * source is only read; an existing file is not replaced, since a name clash leads to a numbered
 * name.
 */
#include "main/Saving.h"

#include "browser/strip/CaptionTemplate.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/shell/ShellPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtDebug>

#include <fcntl.h>
#include <unistd.h>

// One set of options for the whole program, made on first use. Callers get a reference, so a
// change is seen by everyone who asks later.
TRenameFileParams& RenameFileParams() {
    static TRenameFileParams params;
    return params;
}

// Repairs stored values on the way in: a folder mode outside 0 to 2, an empty sub folder or an
// empty pattern falls back to the default, and an output folder that is empty or gone becomes the
// pictures folder.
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

// Values are stored as they stand; ReadSaveOptions does the checking when they are loaded.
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
        // A file whose folder is not in the list gets a shift of 0 and keeps its time. The sum is
        // made in long double and narrowed once: day 45000.5 with a shift of 0.25 gives 45000.75.
        const int folder = model.FolderIndexOf(f.FolderPath);
        const long double shift = folder >= 0 ? model.FoldersSelected[folder].Shift : 0.0L;
        out.push_back({f.FilePath, f.OriginalTime, double(static_cast<long double>(f.OriginalTime) + shift)});
    }
    return out;
}

// The general template is expanded first; a [folder] it leaves in the text is then replaced by the
// alias of the file's folder. Without a matching folder or an alias the token stays as it is.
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

// Makes one usable name component from expanded text. The fallback is returned unchanged when
// nothing usable remains, so it must itself be a valid name.
QString MakeSafeFileName(const QString& name, const QString& fallback) {
    QString s;
    s.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("/\\:*?\"<>|").contains(c))
            s += '_';
        else
            s += c;
    }
    // Dots and spaces at the end are removed in any mix: "a. ." becomes "a".
    while (!s.isEmpty() && (s.endsWith('.') || s.endsWith(' ')))
        s.chop(1);
    s = s.trimmed();
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..")) return fallback;
    // 255 bytes a name on Linux file systems; " (9999)" stays free for a clash number.
    const int limit = 255 - 7;
    // Size is counted in UTF-8 bytes, not characters, and only the stem is shortened so that the
    // extension survives. A stem of 100 three-byte characters with ".jpg" has 304 bytes and is cut
    // to 81 characters, 247 bytes in all. A surrogate pair is removed whole, since half of one is
    // not a character.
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

// "a.jpg" with 2 gives "a (2).jpg". A dot in first place does not start an extension, so ".abc"
// gives ".abc (2)".
QString NumberedName(const QString& name, int n) {
    const int dot = name.lastIndexOf('.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
}

// The name must be a single level below the source's folder; separators and the dot names would
// lead elsewhere.
bool IsValidSubFolderName(const QString& name) {
    const QString t = name.trimmed();
    return !t.isEmpty() && t != QLatin1String(".") && t != QLatin1String("..") && !t.contains('/') &&
           !t.contains('\\') && !t.contains(QChar(0));
}

// Mode 1 is a sub folder beside the source, mode 2 one absolute folder for all, anything else the
// source's own folder. An empty result means the options give no usable folder, and SaveOneFile
// then fails the item.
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
    // The time line is searched for each file, so this is done only when the pattern really uses a
    // counter.
    const bool counted = params.ChangeName && TemplateHasCounter(params.NamePattern);
    for (const TFilePrepared& f : files) {
        TSavePlanItem item;
        item.Source = f.FilePath;
        item.Folder = SaveDestinationFolder(params, f.FilePath);
        // One value of whole seconds gives the EXIF text, the file date and the name tokens alike.
        item.NewTime = RoundTimeToSecond(f.NewTime);
        // The date is set even when it should not change, because a newly written copy would
        // otherwise show the time of saving.
        item.FileTime = params.ChangeFileDate ? item.NewTime : RoundTimeToSecond(f.OriginalTime);
        item.WriteExif = params.ChangeExif;
        const QString sourceName = QFileInfo(f.FilePath).fileName();
        item.Name = sourceName;
        if (params.ChangeName) {
            // Stays -1 when no counter is wanted or the file is not in the time line. Otherwise it
            // is the file's place there, from 1: the fifth picture gets 5 even if it is the first
            // one saved.
            int counter = -1;
            if (counted) {
                for (int i = 0; i < timelineOrder.size(); ++i)
                    if (SamePath(timelineOrder[i], f.FilePath)) {
                        counter = i + 1;
                        break;
                    }
            }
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

// Ten random digits make a clash unlikely but do not exclude it; SaveOneFile checks the name and
// creates the file exclusively.
QString RandomTempName() {
    QString s = QStringLiteral("img");
    for (int i = 0; i < 10; ++i)
        s += QChar('0' + QRandomGenerator::global()->bounded(10));
    return s + QStringLiteral(".tmp");
}

QString ExifDateText(double time) {
    return DaysToQDateTime(time).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}
} // namespace

// Writes one copy and reports its final path through finalPath, which may be null and is set only
// on success. A failure before the final move removes the temporary file it created.
TSaveResult SaveOneFile(const TSavePlanItem& item, QString* finalPath) {
    if (item.Folder.isEmpty() || !SafeFileExists(item.Source) || !SafeForceDirectories(item.Folder))
        return TSaveResult::Failed;

    // The copy is built in memory (read once, the new date written into its metadata there) and written
    // once, under a name nobody has, then synced before it gets its final name.
    QByteArray bytes;
    {
        QFile src(item.Source);
        if (!src.open(QIODevice::ReadOnly)) return TSaveResult::Failed;
        bytes = src.readAll();
        // A short read, or a source whose size changed meanwhile, must not become a truncated
        // copy.
        if (bytes.size() != src.size()) return TSaveResult::Failed;
    }
    if (item.WriteExif) {
        TQlioHelper meta;
        // A format that holds no metadata is saved with its new file date and name only; a write that fails
        // on a file that has metadata fails the file.
        if (meta.LoadFromData(bytes)) {
            QByteArray changed;
            if (!meta.BuildTagMap() || !meta.SetStringProp(qpDateTime, ExifDateText(item.NewTime)) ||
                !meta.SaveToData(bytes, changed))
                return TSaveResult::Failed;
            bytes = changed;
        }
    }
    QString temp;
    // Up to 20 names are tried; temp stays empty until a file has been written completely, which
    // also ends the loop.
    for (int attempt = 0; attempt < 20 && temp.isEmpty(); ++attempt) {
        const QString candidate = item.Folder + RandomTempName();
        if (NameTaken(candidate)) continue;
        QFile out(candidate);
        // NewOnly makes creation fail if the name has appeared since the check, so another
        // program's file is not overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (NameTaken(candidate)) continue; // someone took the name meanwhile
            return TSaveResult::Failed;         // no room, no rights
        }
        // flush hands Qt's buffer to the system and fsync asks for it to be put on disk; the order
        // matters, as fsync does not see data still in Qt's buffer.
        const bool written = out.write(bytes) == bytes.size() && out.flush() && ::fsync(out.handle()) == 0;
        out.close();
        if (!written || out.error() != QFileDevice::NoError) {
            QFile::remove(candidate);
            return TSaveResult::Failed;
        }
        temp = candidate;
    }
    if (temp.isEmpty()) return TSaveResult::Failed;
    auto fail = [&temp] {
        QFile::remove(temp);
        return TSaveResult::Failed;
    };
    QFile::setPermissions(temp, QFile::permissions(temp) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    // Set after the last write, which would change the date again, and before the move, so the
    // file appears under its final name already dated. A failure here does not fail the copy.
    const bool dateSet = SetFileDateTime(temp, item.FileTime) == 0;

    // The final name: the wanted one, else the next free "name (n)"; the move never replaces.
    QString target = item.Folder + item.Name;
    int n = 0;
    bool moved = false;
    while (n < 10000) {
        // The second test accepts only a target directly in the planned folder. The plain name is
        // tried first, then the numbers 1 to 9999.
        if (!NameTaken(target) && SamePath(QFileInfo(target).absolutePath() + '/', item.Folder)) {
            if (MoveFileNoReplace(temp, target)) {
                moved = true;
                break;
            }
            // If the name is taken now, someone was faster and the next number is tried; if it is
            // still free, another number would not help.
            if (!NameTaken(target)) break; // not a clash: the move itself failed
        }
        target = item.Folder + NumberedName(item.Name, ++n);
    }
    if (!moved) return fail();
    CopySideFilesFor(item.Source, target);
    if (finalPath) *finalPath = target;
    return dateSet ? TSaveResult::Saved : TSaveResult::SavedWithoutFileDate;
}

// Runs on the caller's thread and calls progress there after each file, failed ones included. A
// failed file does not stop the rest.
TSaveSummary RunSavePlan(const std::vector<TSavePlanItem>& plan, const std::atomic<bool>& cancel,
                         const std::function<void(int, int)>& progress) {
    TSaveSummary s;
    const int total = int(plan.size());
    int done = 0;
    for (const TSavePlanItem& item : plan) {
        if (cancel.load()) break;
        QString written;
        const TSaveResult r = SaveOneFile(item, &written);
        if (r == TSaveResult::Failed) {
            ++s.NotSaved;
        } else {
            ++s.Saved;
            s.Written << written;
            if (r == TSaveResult::SavedWithoutFileDate) ++s.FileDateFailed;
        }
        ++done;
        if (progress) progress(done, total);
    }
    // Files not reached after a cancel count as not saved. With 10 planned and a cancel after 4,
    // one of them failed, this gives 3 saved and 1 + 6 = 7 not saved.
    s.NotSaved += total - done;
    return s;
}
