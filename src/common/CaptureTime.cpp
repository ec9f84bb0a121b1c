#include "common/CaptureTime.h"

#include "common/Ffmpeg.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifDatePatch.h"
#include "platform/metadata/FileDates.h"
#include "platform/metadata/QlioHelper.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A date value's text as the metadata library gives it: up to its NUL; false for anything but printable
// ASCII, which the library decodes by rules of its own.
bool DateText(const QByteArray& head, qint64 at, QString& text) {
    const QByteArray value = head.mid(at, 20);
    const qsizetype nul = value.indexOf('\0');
    const QByteArray bytes = nul >= 0 ? value.left(nul) : value;
    for (const char c : bytes)
        if (c < 0x20 || c > 0x7E) return false;
    text = QString::fromLatin1(bytes);
    return true;
}

// A date the file types BYTE or UNDEFINED instead of ASCII: the library gives its bytes as numbers
// ("50 48 48 56 ..."), which stand for the text up to its NUL. Anything else is given back as it is.
QString ExifDateValue(const QString& value) {
    static const QRegularExpression numbers(QStringLiteral("^\\d{1,3}( \\d{1,3})*$"));
    if (!numbers.match(value).hasMatch()) return value;
    QString text;
    for (const QStringView n : QStringView(value).split(QLatin1Char(' '))) {
        const int c = n.toInt();
        if (c == 0) break;
        if (c < 0x20 || c > 0x7E) return value;
        text += QLatin1Char(char(c));
    }
    return text;
}

// Most camera JPEGs hold their original date as 19 characters and a NUL in a plain EXIF block: then it is
// read straight from the file's first bytes, as the library would give it, without parsing anything else of
// it (an XMP packet alone takes the library far longer). False when the file is not like that or its original
// date is none: the library then reads what else the file holds. Its image date is not taken here, as XMP and
// IPTC capture dates come before it.
bool QuickJpegCaptureDate(const QString& path, TCaptureTime& result) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The EXIF block stands among the first segments: a small read finds it in most files.
        QByteArray head;
        TExifDateSpots spots;
        for (const qint64 want : {qint64(64 * 1024), ExifPatchHeadSize}) {
            const qint64 size = std::min<qint64>(want, st.st_size);
            if (size <= head.size()) break;
            head.resize(size);
            const ssize_t n = ::pread(fd, head.data(), size_t(size), 0);
            if (n != ssize_t(size)) break;
            if (FindJpegExifDateSpots(head.constData(), head.size(), spots)) {
                found = true;
                break;
            }
        }
        QString original;
        found = found && DateText(head, spots.DateTimeOriginal, original);
        if (found) {
            result = {ExifDateToDateTime(original), TCaptureSource::ExifOriginal};
            found = HasDateTime(result.Time);
        }
    }
    ::close(fd);
    return found;
}

// An XMP date, or an IPTC date and time joined into one, as a wall time: a date alone is that day at
// 00:00:00, a zone is dropped; NoDateTime for a year or month alone and for anything that is no date.
double WallDays(const QString& text) {
    TXmpDateParts parts;
    if (!ParseXmpDate(text, parts)) return NoDateTime;
    return WallTimeToDays(parts.Date, parts.HasTime ? parts.Time : QTime(0, 0));
}

bool IsExifDate(TCaptureDate which) {
    return which == TCaptureDate::ExifOriginal || which == TCaptureDate::ExifDigitized ||
           which == TCaptureDate::ExifModify;
}

double CaptureDays(TCaptureDate which, const QString& text) {
    return IsExifDate(which) ? ExifDateToDateTime(text) : WallDays(text);
}

TCaptureSource SourceOf(TCaptureDate which) {
    switch (which) {
    case TCaptureDate::ExifOriginal:
        return TCaptureSource::ExifOriginal;
    case TCaptureDate::ExifDigitized:
        return TCaptureSource::ExifDigitized;
    case TCaptureDate::ExifModify:
        return TCaptureSource::ExifImage;
    case TCaptureDate::IptcCreated:
        return TCaptureSource::Iptc;
    case TCaptureDate::XmpOriginal:
    case TCaptureDate::XmpCreated:
    case TCaptureDate::XmpCreate:
        break;
    }
    return TCaptureSource::Xmp;
}

// The first capture date of the one order that gives a time, each read by text (EXIF texts as stored, XMP as
// written, IPTC as "yyyy-MM-dd" followed by "THH:mm:ss..." where it has a time). A date-only XMP capture
// date takes the IPTC time of the same day.
TCaptureTime FirstCaptureTime(const std::function<QString(TCaptureDate)>& text) {
    for (const TCaptureDate which : CaptureDateOrder) {
        const QString t = text(which);
        const double days = CaptureDays(which, t);
        if (!HasDateTime(days)) continue;
        TXmpDateParts day;
        if ((which == TCaptureDate::XmpOriginal || which == TCaptureDate::XmpCreated) &&
            ParseXmpDate(t, day) && !day.HasTime) {
            const QString iptc = text(TCaptureDate::IptcCreated);
            TXmpDateParts clock;
            if (ParseXmpDate(iptc, clock) && clock.HasTime && clock.Date == day.Date)
                return {WallDays(iptc), TCaptureSource::Iptc};
        }
        return {days, SourceOf(which)};
    }
    return {};
}

// "CCYYMMDD" and the "HHMMSS..." beside it as one XMP-like text; the day alone where the time is none.
QString IptcText(const QString& date, const QString& time) {
    const QString day = date.left(4) + QLatin1Char('-') + date.mid(4, 2) + QLatin1Char('-') + date.mid(6);
    if (time.size() >= 6) {
        const QString joined = day + QLatin1Char('T') + time.left(2) + QLatin1Char(':') + time.mid(2, 2) +
                               QLatin1Char(':') + time.mid(4, 2);
        if (HasDateTime(WallDays(joined))) return joined;
    }
    return day;
}

// The capture time of a file as our own date readers find it, where the metadata library cannot read the
// file (a CR3) or found none in it (an XMP packet it cannot parse): in the same order, the first entry of
// each that gives a time, those of the main EXIF directory before any other.
TCaptureTime ListedCaptureTime(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    TFileDateList list;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const TFileByteSource source(fd);
        if (source.Valid()) list = ListFileDates(source);
    }
    ::close(fd);
    const auto textOf = [&list](std::size_t i) -> QString {
        const TFileDate& d = list.Dates[i];
        switch (d.Block) {
        case TDateBlockKind::Exif:
            return QString::fromLatin1(d.Text);
        case TDateBlockKind::Xmp:
            return QString::fromUtf8(d.Text);
        case TDateBlockKind::Ciff:
            return CiffDateText(d.Text);
        case TDateBlockKind::Iptc:
            break;
        }
        // IPTC "CCYYMMDD" with the "HHMMSS" that follows it in the same block.
        QString time;
        for (std::size_t k = i + 1; k < list.Dates.size() && time.isEmpty(); ++k) {
            const TFileDate& c = list.Dates[k];
            if (c.Block == TDateBlockKind::Iptc && c.BlockIndex == d.BlockIndex && c.Place == "2:60")
                time = QString::fromLatin1(c.Text);
        }
        return d.Text.size() == 8 ? IptcText(QString::fromLatin1(d.Text), time) : QString();
    };
    return FirstCaptureTime([&](TCaptureDate which) -> QString {
        for (const bool main : {true, false})
            for (std::size_t i = 0; i < list.Dates.size(); ++i) {
                TCaptureDate w;
                if (!CaptureDateOf(list.Dates[i], w) || w != which) continue;
                if (IsExifDate(which) && list.Dates[i].TakesNewTime != main) continue;
                if (const QString t = textOf(i); HasDateTime(CaptureDays(which, t))) return t;
            }
        return {};
    });
}

// Where a capture date stands in the order.
std::size_t OrderIndexOf(TCaptureDate which) {
    return std::size_t(std::find(std::begin(CaptureDateOrder), std::end(CaptureDateOrder), which) -
                       std::begin(CaptureDateOrder));
}

} // namespace

TCaptureTime MetadataCaptureTime(const TQlioHelper& meta) {
    return FirstCaptureTime([&meta](TCaptureDate which) -> QString {
        // The library gives IPTC dates as "yyyy-MM-dd" and times as "HH:mm:ss+hh:mm", whatever form they are
        // stored in.
        if (which == TCaptureDate::IptcCreated) {
            const QString day =
                meta.GetMapTagStrings(QStringLiteral("Iptc.Application2.DateCreated")).value(0);
            const QString clock =
                meta.GetMapTagStrings(QStringLiteral("Iptc.Application2.TimeCreated")).value(0);
            if (day.isEmpty() || clock.isEmpty()) return day;
            const QString joined = day + QLatin1Char('T') + clock;
            return HasDateTime(WallDays(joined)) ? joined : day; // a time that is none leaves the day
        }
        for (const char* key : CaptureDateKeys(which)) {
            // Where a property stands twice, its first entry counts; of an XMP list, its first item.
            const QString first = meta.GetMapTagStrings(QLatin1String(key)).value(0);
            const QString v =
                IsExifDate(which) ? ExifDateValue(first) : first.section(QStringLiteral(", "), 0, 0);
            if (HasDateTime(CaptureDays(which, v))) return v;
        }
        return {};
    });
}

namespace {

// ReadCaptureTime with the file's metadata as the caller opened it, or (opened null) as it opens it here
// where the quick reading finds no date.
TCaptureTime ReadCaptureTimeWith(const QString& path, const TQlioHelper* opened) {
    TCaptureTime quick;
    if (QuickJpegCaptureDate(path, quick)) return quick;
    try {
        TQlioHelper own;
        if (!opened) own.LoadFromFile(path);
        const TQlioHelper& meta = opened ? *opened : own;
        if (!meta.IsLoaded()) return ListedCaptureTime(path);
        const TCaptureTime result = MetadataCaptureTime(meta);
        if (result.Source == TCaptureSource::None) return ListedCaptureTime(path);
        // The library may miss a date before its answer in the order (the original date of a second EXIF
        // segment, a CIFF capture time): our own readers are asked too, and the earlier of the two counts.
        if (CaptureOrderIndex(result.Source) > CaptureOrderIndex(TCaptureSource::ExifOriginal)) {
            const TCaptureTime own = ListedCaptureTime(path);
            if (own.Source != TCaptureSource::None &&
                CaptureOrderIndex(own.Source) < CaptureOrderIndex(result.Source))
                return own;
        }
        return result;
    } catch (const std::exception& e) {
        qWarning("ReadCaptureTime: %s", e.what());
    } catch (...) {
        qWarning("ReadCaptureTime: unknown exception");
    }
    return {};
}

TCaptureTime ChooseCaptureTimeWith(const QString& path, bool useExif, const TVideoFacts* probed,
                                   const TQlioHelper* opened) {
    if (path.isEmpty() || !SafeFileExists(path)) return {};
    if (useExif) {
        // A video's own date is in its container, which only the video tools read.
        if (IsVideoFileName(path)) {
            const double t = probed ? probed->CreationTime : GetVideoCreationTime(path);
            if (HasDateTime(t)) return {t, TCaptureSource::Video};
        } else if (const TCaptureTime own = ReadCaptureTimeWith(path, opened);
                   own.Source != TCaptureSource::None) {
            return own;
        }
    }
    const double fileDate = FileDateToDays(QFileInfo(path).lastModified());
    return HasDateTime(fileDate) ? TCaptureTime{fileDate, TCaptureSource::FileDate} : TCaptureTime{};
}

} // namespace

TCaptureTime ReadCaptureTime(const QString& path) {
    return ReadCaptureTimeWith(path, nullptr);
}

TCaptureTime ReadCaptureTime(const QString& path, const TQlioHelper& opened) {
    return ReadCaptureTimeWith(path, &opened);
}

std::size_t CaptureOrderIndex(TCaptureSource source) {
    switch (source) {
    case TCaptureSource::ExifOriginal:
        return OrderIndexOf(TCaptureDate::ExifOriginal);
    case TCaptureSource::Xmp:
        return std::min(OrderIndexOf(TCaptureDate::XmpOriginal), OrderIndexOf(TCaptureDate::XmpCreated));
    case TCaptureSource::Iptc:
        return OrderIndexOf(TCaptureDate::IptcCreated);
    case TCaptureSource::ExifDigitized:
        return OrderIndexOf(TCaptureDate::ExifDigitized);
    case TCaptureSource::ExifImage:
        return OrderIndexOf(TCaptureDate::ExifModify);
    case TCaptureSource::None:
    case TCaptureSource::Video:
    case TCaptureSource::FileDate:
        break;
    }
    return std::size(CaptureDateOrder);
}

double FileDateToDays(const QDateTime& fileTime) {
    if (!fileTime.isValid()) return NoDateTime;
    QDateTime local = fileTime.toLocalTime();
    // The window of years a DOS date holds: anything else counts as no date.
    const int year = local.date().year();
    if (year < 1980 || year > 2107) return NoDateTime;
    const QTime t = local.time();
    local.setTime(QTime(t.hour(), t.minute(), t.second()));
    return QDateTimeToDays(local);
}

bool HoldsExifCaptureDateBefore(const TFileDateList& list, TCaptureSource taken) {
    const std::size_t before = CaptureOrderIndex(taken);
    return std::any_of(list.Dates.begin(), list.Dates.end(), [before](const TFileDate& d) {
        TCaptureDate which;
        return d.Block == TDateBlockKind::Exif && CaptureDateOf(d, which) && OrderIndexOf(which) < before &&
               HasDateTime(ExifDateToDateTime(QString::fromLatin1(d.Text)));
    });
}

TCaptureTime ChooseCaptureTime(const QString& path, bool useExif, const TVideoFacts* probed) {
    return ChooseCaptureTimeWith(path, useExif, probed, nullptr);
}

TCaptureTime ChooseCaptureTime(const QString& path, const TQlioHelper& opened) {
    return ChooseCaptureTimeWith(path, true, nullptr, &opened);
}
