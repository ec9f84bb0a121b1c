#include "main/saving/CopyDates.h"

#include "common/CaptureTime.h"
#include "common/DayCounts.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "common/SessionHelpers.h"
#include "platform/metadata/BmffBoxes.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/PictureData.h"
#include "platform/metadata/PngChunks.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/RiffChunks.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool FormatCanHoldExif(const QString& path) {
    if (IsRawFileName(path)) return true;
    const QString suffix = QFileInfo(path).suffix().toUpper();
    // CR3, WebP and the HEIF kinds are in neither table; their dates are written where they stand.
    for (const char* own : {"WEBP", "CR3", "HEIC", "HEIF", "HIF", "AVIF"})
        if (suffix == QLatin1String(own)) return true;
    {
        QFile f(path);
        const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
        if (IsWebpHead(head) || !BmffPictureKind(head).isEmpty()) return true;
    }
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

namespace {
// What a rewritten copy's dates must read through the library: each key with its value.
using TDateExpectations = std::vector<std::pair<QString, QString>>;

// The two dates the metadata library writes where a file holds no capture date yet.
const char* const ImageDateKey = "Exif.Image.DateTime";
const char* const OriginalDateKey = "Exif.Photo.DateTimeOriginal";

// The capture time's time of day, which a date without a time takes before it moves.
QTime CapturedTimeOfDay(const TSavePlanItem& item) {
    QDate day;
    QTime captured;
    DaysToDateTime(RoundTimeToSecond(IncSeconds(item.NewTime, -double(item.ShiftSeconds))), day, captured);
    return captured;
}

// Whether the source holds an EXIF capture date that comes before the time line's source in the order of
// capture dates: the time line could not read it.
bool HoldsEarlierExifCaptureDate(const TFileDateList& list, TCaptureSource taken) {
    const std::size_t before = CaptureOrderIndex(taken);
    return std::any_of(list.Dates.begin(), list.Dates.end(), [before](const TFileDate& d) {
        TCaptureDate which;
        if (d.Block != TDateBlockKind::Exif || !CaptureDateOf(d, which) ||
            !HasDateTime(ExifDateToDateTime(QString::fromLatin1(d.Text))))
            return false;
        const auto* at = std::find(std::begin(CaptureDateOrder), std::end(CaptureDateOrder), which);
        return std::size_t(at - std::begin(CaptureDateOrder)) < before;
    });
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
bool VerifyLibraryDates(const QString& copy, const TDateExpectations& expected, TDatesFailure& result) {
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
                        TCopyDates& road, TDatesFailure& copy) {
    if (size > std::numeric_limits<int>::max()) return copy.Fail(TSaveFailure::MetadataNotWritten, EFBIG);
    const QByteArray bytes = TFileByteSource(in).Bytes(0, quint64(size));
    if (bytes.size() != size) return copy.Fail(TSaveFailure::SourceUnreadable, errno ? errno : EIO);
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
    // Where our list could not be read whole, the library may find a capture date it missed: that date
    // would then stay beside the new one.
    if (!road.Source.Complete)
        for (const QString& key : meta.GetExifDateKeys())
            if (key != QLatin1String(ImageDateKey) &&
                HasDateTime(ExifDateToDateTime(meta.GetMapTagString(key)))) {
                qWarning("%s holds EXIF dates that cannot all be read", qUtf8Printable(item.Source));
                return copy.Fail(TSaveFailure::MetadataUnreadable);
            }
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
    // The dates of the blocks the library left as they were (its XMP modify dates) take their new values
    // over their own bytes of its copy.
    TFileDateList others = ListFileDates(TMemoryByteSource(road.Rewritten));
    others.Dates.erase(std::remove_if(others.Dates.begin(), others.Dates.end(),
                                      [](const TFileDate& d) { return d.Block == TDateBlockKind::Exif; }),
                       others.Dates.end());
    road.RewrittenOthers = PlanDateWrites(others, date, item.ShiftSeconds, CapturedTimeOfDay(item));
    if (road.RewrittenOthers.Refusal != TDatePlanRefusal::None) {
        qWarning("%s: a date cannot take its new value in place: %s", qUtf8Printable(item.Source),
                 road.RewrittenOthers.Why.constData());
        return copy.Fail(road.RewrittenOthers.Refusal == TDatePlanRefusal::OutOfRange
                             ? TSaveFailure::DateOutOfRange
                             : TSaveFailure::DatesNotWritable);
    }
    road.Expected = {{QLatin1String(ImageDateKey), newDate}, {QLatin1String(OriginalDateKey), newDate}};
    road.Expected.insert(road.Expected.end(), moved.begin(), moved.end());
    road.Kind = TCopyDates::Rewrite;
    return true;
}

} // namespace

// Decides how the copy gets its dates, and plans them. False, with the reason, when it cannot get them.
bool PlanCopyDates(const TSavePlanItem& item, int in, qint64 size, TCopyDates& road, TDatesFailure& copy) {
    road = TCopyDates();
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
    if (!list.HoldsCaptureDate()) return RewriteWithLibrary(item, in, size, date, road, copy);
    // Where the time line's time came from a later date of the order (XMP, IPTC, the file date), it must not
    // replace an EXIF capture date before it that the file does hold.
    if (HoldsEarlierExifCaptureDate(list, ChooseCaptureTime(item.Source).Source)) {
        qWarning("%s holds an EXIF capture date the time line could not read: not written over",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::ExifDateUnread);
    }
    road.Plan = PlanDateWrites(list, date, item.ShiftSeconds, CapturedTimeOfDay(item));
    switch (road.Plan.Refusal) {
    case TDatePlanRefusal::None:
        road.Kind = TCopyDates::InPlace;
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

namespace {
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

} // namespace

// Writes the plan's values over the copy, then its digests and checksums, each worked out from the copy as
// it then stands.
bool WriteCopyDates(int fd, const TDatePlan& plan) {
    for (const TDateWrite& w : plan.Writes)
        if (!WriteAt(fd, w.Bytes, qint64(w.At))) return false;
    for (const std::vector<TDateFixup>& pass : FixupPasses(plan.Fixups)) {
        const TFileByteSource written(fd); // read afresh: what was just written
        std::vector<TDateWrite> fixes;
        if (!PlanFixupWrites(written, pass, fixes)) return false;
        for (const TDateWrite& w : fixes)
            if (!WriteAt(fd, w.Bytes, qint64(w.At))) return false;
    }
    return true;
}

namespace {
// Reads the copy back from its name (that file, by device and inode): the written values where they were
// written, and its date list as the plan meant it.
bool VerifyCopyList(const QString& path, dev_t device, ino_t inode, const TCopyDates& road,
                    TDatesFailure& copy) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return copy.Fail(TSaveFailure::CopyUnreadable, errno);
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
    QByteArray why;
    if (ok) {
        const TFileByteSource written(fd);
        for (const TDateWrite& w :
             road.Kind == TCopyDates::InPlace ? road.Plan.Writes : road.RewrittenOthers.Writes)
            if (written.Bytes(w.At, quint64(w.Bytes.size())) != w.Bytes) {
                ok = false;
                why = "a written value reads back otherwise at " + QByteArray::number(w.At);
                break;
            }
        if (ok) {
            const TFileDateList dates = ListFileDates(written);
            ok = road.Kind == TCopyDates::InPlace
                     ? CopyDatesAsPlanned(road.Source, road.Plan, dates, &why)
                     : RewrittenDatesAsPlanned(road.Source, road.Plan, road.NewDate, dates, &why);
        }
    }
    ::close(fd);
    if (!ok) {
        qWarning("The copy %s does not hold its new dates: %s", qUtf8Printable(path), why.constData());
        return copy.Fail(TSaveFailure::DatesNotVerified);
    }
    return true;
}
} // namespace

bool VerifyCopyDates(const QString& path, dev_t device, ino_t inode, const TCopyDates& road,
                     TDatesFailure& copy) {
    if (road.Kind == TCopyDates::Rewrite && !VerifyLibraryDates(path, road.Expected, copy)) return false;
    return VerifyCopyList(path, device, inode, road, copy);
}
