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

// Most camera JPEGs hold both dates as 19 characters and a NUL in a plain EXIF block: then they are read
// straight from the file's first bytes, as the library would give them, without parsing anything else of
// it (an XMP packet alone takes the library far longer). False when the file is not like that or neither
// date is one: the library then reads what else the file holds.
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
        QString original, image;
        found = found && DateText(head, spots.DateTimeOriginal, original) &&
                DateText(head, spots.DateTime, image);
        if (found) {
            result = {ExifDateToDateTime(original), TCaptureSource::ExifOriginal};
            // An empty image date leaves the original one, which gave nothing.
            if (!HasDateTime(result.Time) && !image.isEmpty())
                result = {ExifDateToDateTime(image), TCaptureSource::ExifImage};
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

// The capture time of a file as our own date readers find it, where the metadata library cannot read the
// file (a CR3) or found none in it (an XMP packet it cannot parse): in the same order, the first entry of
// each.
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
    const auto first = [&](const auto& take) {
        for (const TFileDate& d : list.Dates)
            if (const double t = take(d); HasDateTime(t)) return t;
        return NoDateTime;
    };
    const auto exif = [&](TDateKind kind) {
        return first([kind](const TFileDate& d) {
            return d.Block == TDateBlockKind::Exif && d.TakesNewTime && d.Kind == kind
                       ? ExifDateToDateTime(QString::fromLatin1(d.Text))
                       : NoDateTime;
        });
    };
    if (const double t = exif(TDateKind::Original); HasDateTime(t)) return {t, TCaptureSource::ExifOriginal};
    if (const double t = exif(TDateKind::Modify); HasDateTime(t)) return {t, TCaptureSource::ExifImage};
    for (const char* name : {"photoshop:DateCreated ", "exif:DateTimeOriginal ", "xmp:CreateDate "})
        if (const double t = first([name](const TFileDate& d) {
                return d.Block == TDateBlockKind::Xmp && d.Place.startsWith(name)
                           ? WallDays(QString::fromUtf8(d.Text))
                           : NoDateTime;
            });
            HasDateTime(t))
            return {t, TCaptureSource::Xmp};
    // IPTC "CCYYMMDD" with the "HHMMSS" that follows it in the same block.
    for (std::size_t i = 0; i < list.Dates.size(); ++i) {
        const TFileDate& d = list.Dates[i];
        if (d.Block != TDateBlockKind::Iptc || d.Place != "2:55" || d.Text.size() != 8) continue;
        const QString day =
            QString::fromLatin1(d.Text.left(4) + '-' + d.Text.mid(4, 2) + '-' + d.Text.mid(6));
        double t = NoDateTime;
        for (std::size_t k = i + 1; k < list.Dates.size() && !HasDateTime(t); ++k) {
            const TFileDate& c = list.Dates[k];
            if (c.Block == TDateBlockKind::Iptc && c.BlockIndex == d.BlockIndex && c.Place == "2:60" &&
                c.Text.size() >= 6)
                t = WallDays(
                    day + QLatin1Char('T') +
                    QString::fromLatin1(c.Text.left(2) + ':' + c.Text.mid(2, 2) + ':' + c.Text.mid(4, 2)));
        }
        if (!HasDateTime(t)) t = WallDays(day);
        if (HasDateTime(t)) return {t, TCaptureSource::Iptc};
    }
    return {};
}

} // namespace

TCaptureTime MetadataCaptureTime(const TQlioHelper& meta) {
    const double original =
        ExifDateToDateTime(ExifDateValue(meta.GetMapTagString(QStringLiteral("Exif.Photo.DateTimeOriginal"))));
    if (HasDateTime(original)) return {original, TCaptureSource::ExifOriginal};
    const double image = ExifDateToDateTime(meta.GetStringProp(qpDateTime));
    if (HasDateTime(image)) return {image, TCaptureSource::ExifImage};
    // Where a property stands twice, its first entry counts.
    for (const char* key : {"Xmp.photoshop.DateCreated", "Xmp.exif.DateTimeOriginal", "Xmp.xmp.CreateDate"})
        if (const double t = WallDays(meta.GetMapTagStrings(QLatin1String(key)).value(0)); HasDateTime(t))
            return {t, TCaptureSource::Xmp};
    // The library gives IPTC dates as "yyyy-MM-dd" and times as "HH:mm:ss+hh:mm", whatever form they are
    // stored in.
    const QString day = meta.GetMapTagStrings(QStringLiteral("Iptc.Application2.DateCreated")).value(0);
    const QString clock = meta.GetMapTagStrings(QStringLiteral("Iptc.Application2.TimeCreated")).value(0);
    if (!day.isEmpty()) {
        double t = clock.isEmpty() ? NoDateTime : WallDays(day + QLatin1Char('T') + clock);
        if (!HasDateTime(t)) t = WallDays(day); // a time that is none leaves the day
        if (HasDateTime(t)) return {t, TCaptureSource::Iptc};
    }
    return {};
}

TCaptureTime ReadCaptureTime(const QString& path) {
    TCaptureTime quick;
    if (QuickJpegCaptureDate(path, quick)) return quick;
    try {
        TQlioHelper meta;
        if (!meta.LoadFromFile(path)) return ListedCaptureTime(path);
        meta.BuildTagMap();
        const TCaptureTime result = MetadataCaptureTime(meta);
        meta.FreeTagMap();
        meta.Unload();
        return result.Source != TCaptureSource::None ? result : ListedCaptureTime(path);
    } catch (const std::exception& e) {
        qWarning("ReadCaptureTime: %s", e.what());
    } catch (...) {
        qWarning("ReadCaptureTime: unknown exception");
    }
    return {};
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

TCaptureTime ChooseCaptureTime(const QString& path, bool useExif, const TVideoFacts* probed) {
    if (path.isEmpty() || !SafeFileExists(path)) return {};
    if (useExif) {
        // A video's own date is in its container, which only the video tools read.
        if (IsVideoFileName(path)) {
            const double t = probed ? probed->CreationTime : GetVideoCreationTime(path);
            if (HasDateTime(t)) return {t, TCaptureSource::Video};
        } else if (const TCaptureTime own = ReadCaptureTime(path); own.Source != TCaptureSource::None) {
            return own;
        }
    }
    const double fileDate = FileDateToDays(QFileInfo(path).lastModified());
    return HasDateTime(fileDate) ? TCaptureTime{fileDate, TCaptureSource::FileDate} : TCaptureTime{};
}
