#include "main/saving/CopyDates.h"

#include "common/CaptureTime.h"
#include "common/DayCounts.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifBlockBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The capture time's time of day, which a date without a time takes before it moves.
QTime CapturedTimeOfDay(const TSavePlanItem& item) {
    QDate day;
    QTime captured;
    DaysToDateTime(RoundTimeToSecond(IncSeconds(item.NewTime, -double(item.ShiftSeconds))), day, captured);
    return captured;
}

// Whether the time line's time is the IFD0 DateTime the list holds: a date that takes the new time in place.
bool TimeIsImageDate(const TSavePlanItem& item, const TFileDateList& list) {
    return item.CaptureSource == TCaptureSource::ExifImage &&
           std::any_of(list.Dates.begin(), list.Dates.end(), [](const TFileDate& d) {
               TCaptureDate which;
               return CaptureDateOf(d, which) && which == TCaptureDate::ExifModify &&
                      !ShiftExifDateText(d.Text.left(19), 0).isEmpty();
           });
}
} // namespace

// Decides how the copy gets its dates, and plans them. False, with the reason, when it cannot get them.
bool PlanCopyDates(const TSavePlanItem& item, int in, TCopyDates& road, TDatesFailure& copy) {
    road = TCopyDates();
    if (!item.WriteExif) return true;
    const QTime captured = CapturedTimeOfDay(item);
    const QByteArray date = ExifDateText(item.NewTime).toLatin1();
    road.NewDate = date;
    const TFileByteSource source(in);
    if (!source.Valid()) return copy.Fail(TSaveFailure::SourceUnreadable, errno);
    road.Source = ListFileDates(source);
    const TFileDateList& list = road.Source;
    // Where the time line's time came from a later date of the order (XMP, IPTC, the file date), it must not
    // replace an EXIF capture date before it that the file does hold.
    const bool exifDateUnread = HoldsExifCaptureDateBefore(list, item.CaptureSource);
    if (list.TooMany) {
        qWarning("%s holds more dates than can be checked", qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::MetadataUnreadable);
    }
    // A kind whose dates our readers do not know is copied as it is: its dates stay, and the summary says
    // that its kind holds none (GIF, BMP) or that the program cannot write them (PSD, JPEG 2000). A file
    // named as a kind they know whose content is none is not copied.
    if (!list.Known()) {
        static const QStringList known{"JPG", "JPEG", "JPE", "JFIF", "PNG", "TIF", "TIFF"};
        if (known.contains(QFileInfo(item.Source).suffix().toUpper())) {
            qWarning("%s is not the kind its name says: its dates cannot be read",
                     qUtf8Printable(item.Source));
            return copy.Fail(TSaveFailure::MetadataUnreadable);
        }
        (NameHoldsNoExif(item.Source) ? road.HoldsNoExif : road.KindNotWritten) = true;
        return true;
    }
    if (!list.HoldsCaptureDate()) {
        if (!list.Complete) {
            qWarning("The dates of %s cannot all be read: none added", qUtf8Printable(item.Source));
            return copy.Fail(TSaveFailure::MetadataUnreadable);
        }
        QByteArray why;
        TExifAddRefusal added = PlanExifAddition(source, date, road.Added, &why);
        TFileDateList withAdded;
        if (added == TExifAddRefusal::None) {
            // The copy's dates as they will stand before its writes: the source's, and the two added.
            const TSplicedSource spliced(source, road.Added);
            withAdded = ListFileDates(spliced);
            if (AddedDatesAsPlanned(list, withAdded, spliced, date, why)) {
                road.CopySize = qint64(spliced.Size());
                road.Pieces = spliced.Pieces();
            } else {
                qWarning("%s: the added dates do not read back: %s", qUtf8Printable(item.Source),
                         why.constData());
                added = TExifAddRefusal::Unreadable;
                road.Added = TExifAddition();
            }
        }
        // A file whose time is the IFD0 DateTime it holds, where no original date can be added, takes the new
        // time there alone: as a file whose dates all stand in place.
        if (added != TExifAddRefusal::None && TimeIsImageDate(item, list)) {
            qWarning("%s: no EXIF original date can be added (%s): its IFD0 DateTime takes the new time",
                     qUtf8Printable(item.Source), why.constData());
            added = TExifAddRefusal::None;
        }
        switch (added) {
        case TExifAddRefusal::None:
            break;
        case TExifAddRefusal::Kind:
            road.NoneAdded = true;
            return true;
        case TExifAddRefusal::NoRoom:
            qWarning("%s: no room for new EXIF dates: %s", qUtf8Printable(item.Source), why.constData());
            return copy.Fail(TSaveFailure::NoRoomForDates);
        case TExifAddRefusal::Unreadable:
        case TExifAddRefusal::Present:
            qWarning("%s: new EXIF dates cannot be added: %s", qUtf8Printable(item.Source), why.constData());
            return copy.Fail(TSaveFailure::NoPlaceForDates);
        }
        if (road.CopySize >= 0)
            road.Source = std::move(withAdded); // list refers to it, and is not read after this
    }
    if (exifDateUnread) {
        qWarning("%s holds an EXIF capture date the time line could not read: not written over",
                 qUtf8Printable(item.Source));
        return copy.Fail(TSaveFailure::ExifDateUnread);
    }
    road.Plan = PlanDateWrites(road.Source, date, item.ShiftSeconds, captured);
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

// Reads the copy back from its name (that file, by device and inode): the written values where they were
// written, and its date list as the plan meant it.
bool VerifyCopyDates(const QString& path, dev_t device, ino_t inode, const TCopyDates& road,
                     TDatesFailure& copy) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return copy.Fail(TSaveFailure::CopyUnreadable, errno);
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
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
            ok = CopyDatesAsPlanned(road.Source, road.Plan, dates, &why);
        }
    }
    ::close(fd);
    if (!ok) {
        qWarning("The copy %s does not hold its new dates: %s", qUtf8Printable(path), why.constData());
        return copy.Fail(TSaveFailure::DatesNotVerified);
    }
    return true;
}
