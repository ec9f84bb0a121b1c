#include "platform/metadata/ExifDatePatch.h"

#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/TiffDirectories.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {
constexpr quint32 DateBytes = 20; // "yyyy:MM:dd HH:mm:ss" and its NUL

bool IsDateTag(quint16 tag) {
    return tag == TiffTag::DateTime || tag == TiffTag::DateTimeOriginal || tag == TiffTag::DateTimeDigitized;
}

bool IsIfd0(const TTiffDirectory& d) {
    return d.Kind == TTiffDirKind::Chain && d.Place == 0;
}

// The image date of IFD0 and the original date of the EXIF directory of IFD0: the two a copy's new time goes
// into. Every other capture date moves by the shift.
bool TakesNewTime(const TTiffWalk& w, const TTiffDirectory& d, quint16 tag) {
    if (tag == TiffTag::DateTime) return IsIfd0(d);
    return tag == TiffTag::DateTimeOriginal && d.Kind == TTiffDirKind::Exif && d.Parent >= 0 &&
           IsIfd0(w.Dirs[std::size_t(d.Parent)]);
}

// More capture dates in one EXIF block than any camera writes (three in IFD0 and its EXIF directory, a few
// more in the thumbnail directory and the sub-IFDs of RAW files): such a block is damaged, or made to cost.
constexpr std::size_t MaxBlockDates = 64;

// Every byte range of the TIFF block that something other than a capture date stands on: the header, each
// directory table, each value stored outside its entry, and the data blocks that offset/length pairs point
// at. A date may only be patched where nothing but dates point (another date may share it exactly).
struct TUsedRanges {
    std::vector<TByteRange> Used; // sorted by start
    std::vector<quint64> Reach;   // Reach[i]: the furthest end of Used[0..i]

    // False when a directory's data tables do not match, or hold more blocks than are kept (the blocks
    // cannot be known).
    bool Build(const TTiffWalk& w) {
        Used.clear();
        Reach.clear();
        Used.push_back({0, 8});
        for (const TTiffDirectory& d : w.Dirs)
            if (!w.DataBlocks(d, TiffTag::ThumbnailOffset, TiffTag::ThumbnailLength, Used) ||
                !w.DataBlocks(d, TiffTag::StripOffsets, TiffTag::StripByteCounts, Used) ||
                !w.DataBlocks(d, TiffTag::TileOffsets, TiffTag::TileByteCounts, Used))
                return false;
        for (const TTiffDirectory& d : w.Dirs) {
            Used.push_back(d.Table);
            for (const TTiffEntry& e : d.Entries)
                if (e.Outside() && !IsDateTag(e.Tag)) Used.push_back(e.ValueRange());
        }
        std::sort(Used.begin(), Used.end(),
                  [](const TByteRange& a, const TByteRange& b) { return a.Begin < b.Begin; });
        Reach.reserve(Used.size());
        for (const TByteRange& r : Used)
            Reach.push_back(Reach.empty() ? r.End : std::max(Reach.back(), r.End));
        return true;
    }

    // Whether a date value stands where nothing but dates do: no range that starts before it ends reaches
    // into it.
    bool Alone(const TByteRange& value) const {
        const auto before = std::lower_bound(Used.begin(), Used.end(), value.End,
                                             [](const TByteRange& r, quint64 end) { return r.Begin < end; });
        return before == Used.begin() || Reach[std::size_t(before - Used.begin()) - 1] <= value.Begin;
    }
};

// Whether an APP1 segment is XMP that may hold capture dates, which would then need moving too: a main
// packet naming one of them, or any extended packet (its parts are not read here).
const char XmpMainSignature[] = "http://ns.adobe.com/xap/1.0/";
const char XmpExtensionSignature[] = "http://ns.adobe.com/xmp/extension/";

bool HasSignature(const unsigned char* body, quint64 length, const char* sig) {
    const quint64 n = std::strlen(sig);
    return length >= n + 1 && std::memcmp(body, sig, n) == 0 && body[n] == 0;
}

bool NamesCaptureDate(const unsigned char* body, quint64 length) {
    const QByteArray packet = QByteArray::fromRawData(reinterpret_cast<const char*>(body), int(length));
    for (const char* name : {"CreateDate", "DateTimeOriginal", "DateCreated"})
        if (packet.contains(name)) return true;
    return false;
}

bool XmpHoldsDates(const unsigned char* body, quint64 length) {
    if (HasSignature(body, length, XmpExtensionSignature)) return true;
    return HasSignature(body, length, XmpMainSignature) && NamesCaptureDate(body, length);
}

bool IsExifSegment(const TJpegSegment& s) {
    return s.Marker == 0xE1 && s.BodySize >= 14 && std::memcmp(s.Body, "Exif\0\0", 6) == 0;
}

// The TIFF block of the first EXIF segment, checked to be the only one before the image data and not to
// stand beside XMP capture dates.
bool FindExifTiff(const unsigned char* p, quint64 n, quint64& tiff, quint64& tiffSize) {
    bool found = false, single = true;
    const bool walked = WalkJpegSegments(p, n, [&](const TJpegSegment& s) {
        if (IsExifSegment(s)) {
            if (found) return single = false; // two EXIF segments: the library decides what that means
            found = true;
            tiff = s.At + 10;
            tiffSize = s.BodySize - 6;
        } else if (s.Marker == 0xE1 && XmpHoldsDates(s.Body, s.BodySize)) {
            return single = false;
        }
        return true;
    });
    return walked && single && found;
}

// The TIFF blocks of a JPEG's EXIF segments in order, or of a TIFF-based file (one block at 0); false for
// anything else. complete is false when a JPEG's segments could not be walked to its image data.
bool ExifBlocks(const unsigned char* p, quint64 n, std::vector<TByteRange>& blocks, bool& complete) {
    blocks.clear();
    complete = true;
    bool big = false;
    if (TTiffReader::ForBlock(p, n, big)) {
        blocks.push_back({0, n});
        return true;
    }
    if (n < 2 || p[0] != 0xFF || p[1] != 0xD8) return false;
    // Past stray bytes between segments too, as decoders go on: a block behind them is still read by some.
    complete = WalkJpegSegments(
        p, n,
        [&](const TJpegSegment& s) {
            if (IsExifSegment(s)) blocks.push_back({s.At + 10, s.At + 4 + s.BodySize});
            return true;
        },
        true);
    return true;
}

// The place of the index-th directory of a walk: its parents' places, then its kind and its number among
// the directories of that kind its parent points at.
QByteArray DirectoryPlace(const TTiffWalk& w, std::size_t index) {
    const TTiffDirectory& d = w.Dirs[index];
    if (d.Kind == TTiffDirKind::Chain) return "IFD" + QByteArray::number(d.Place);
    int ordinal = 1;
    for (std::size_t i = 0; i < index; ++i)
        if (w.Dirs[i].Parent == d.Parent && w.Dirs[i].Kind == d.Kind) ++ordinal;
    QByteArray name = d.Kind == TTiffDirKind::Exif  ? "EXIF"
                      : d.Kind == TTiffDirKind::Gps ? "GPS"
                      : d.Kind == TTiffDirKind::Sub ? "SubIFD" + QByteArray::number(ordinal)
                                                    : "Interop";
    return DirectoryPlace(w, std::size_t(d.Parent)) + '/' + name;
}

// The text of a value up to its NUL; empty when it lies outside the block.
QByteArray ValueText(const TTiffReader& r, const TTiffEntry& e) {
    const TByteRange v = e.ValueRange();
    if (e.Type != TiffTag::TypeAscii || v.End > r.Size()) return QByteArray();
    const quint64 length = std::min<quint64>(e.Bytes, std::min<quint64>(v.End - v.Begin, 64));
    QByteArray text(reinterpret_cast<const char*>(r.Data() + v.Begin), int(length));
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    return text;
}

// The capture dates of one TIFF block (at offset base of the file), added to dates.
// False when the block cannot be walked whole or holds more dates than are listed (then tooMany is set, where
// given, and none of them is listed).
bool BlockDates(const unsigned char* p, const TByteRange& block, int index, std::vector<TExifDate>& dates,
                bool* tooMany = nullptr) {
    bool big = false;
    const unsigned char* t = p + block.Begin;
    const quint64 n = block.End - block.Begin;
    if (!TTiffReader::ForBlock(t, n, big)) return false;
    const TTiffReader r(t, n, big);
    TTiffWalk walk(r);
    walk.Run(r.U32(4), false);
    std::size_t count = 0;
    for (const TTiffDirectory& d : walk.Dirs)
        count += std::size_t(std::count_if(d.Entries.begin(), d.Entries.end(),
                                           [](const TTiffEntry& e) { return IsDateTag(e.Tag); }));
    if (count > MaxBlockDates) {
        if (tooMany) *tooMany = true;
        return false;
    }
    TUsedRanges used;
    const bool known = used.Build(walk);
    for (std::size_t i = 0; i < walk.Dirs.size(); ++i) {
        const TTiffDirectory& d = walk.Dirs[i];
        for (const TTiffEntry& e : d.Entries) {
            if (!IsDateTag(e.Tag)) continue;
            TExifDate date;
            date.Block = index;
            date.Directory = DirectoryPlace(walk, i);
            date.Tag = e.Tag;
            date.TakesNewTime = TakesNewTime(walk, d, e.Tag);
            date.Text = ValueText(r, e);
            const TByteRange v = e.ValueRange();
            if (known && e.Type == TiffTag::TypeAscii && e.Count == DateBytes && e.Outside() && v.End <= n &&
                used.Alone(v))
                date.At = qint64(block.Begin + v.Begin);
            dates.push_back(date);
        }
    }
    return walk.Complete;
}
} // namespace

bool FindJpegExifDateSpots(const char* data, qint64 size, TExifDateSpots& spots) {
    spots = {};
    if (!data || size <= 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    quint64 tiff = 0, n = 0;
    if (!FindExifTiff(p, quint64(size), tiff, n)) return false;
    const unsigned char* t = p + tiff;
    bool big = false;
    if (!TTiffReader::ForBlock(t, n, big)) return false;
    const TTiffReader r(t, n, big);
    TTiffWalk walk(r);
    if (!walk.Run(r.U32(4), true) || walk.Dirs.empty()) return false;
    TUsedRanges used;
    if (!used.Build(walk)) return false;
    const TTiffDirectory& ifd0 = walk.Dirs.front();
    const TTiffEntry* exifPointer = TTiffWalk::Find(ifd0, TiffTag::ExifIfd, true);
    if (!exifPointer || exifPointer->Count != 1 ||
        (exifPointer->Type != TiffTag::TypeLong && exifPointer->Type != TiffTag::TypeIfd))
        return false;
    const auto exif = std::find_if(walk.Dirs.begin(), walk.Dirs.end(), [](const TTiffDirectory& d) {
        return d.Kind == TTiffDirKind::Exif && d.Parent == 0;
    });
    if (exif == walk.Dirs.end()) return false;
    // The digitised date is optional, but once there it moves too, so it must be patchable as well.
    const bool digitized = TTiffWalk::Find(*exif, TiffTag::DateTimeDigitized) != nullptr;
    const TTiffEntry* targets[] = {TTiffWalk::Find(ifd0, TiffTag::DateTime, true),
                                   TTiffWalk::Find(*exif, TiffTag::DateTimeOriginal, true),
                                   digitized ? TTiffWalk::Find(*exif, TiffTag::DateTimeDigitized, true)
                                             : nullptr};
    const int count = digitized ? 3 : 2;
    // A capture date anywhere else (IFD0's own DateTimeOriginal, the thumbnail directory's dates) is left
    // to the library, which moves every one of them.
    for (const TTiffDirectory& d : walk.Dirs)
        for (const TTiffEntry& e : d.Entries)
            if (IsDateTag(e.Tag) && std::find(targets, targets + count, &e) == targets + count) return false;
    TByteRange values[3];
    for (int i = 0; i < count; ++i) {
        const TTiffEntry* e = targets[i];
        if (!e || e->Type != TiffTag::TypeAscii || e->Count != DateBytes) return false;
        values[i] = e->ValueRange();
        if (values[i].End > n) return false;
    }
    // DateTime and DateTimeOriginal may share one value, which then takes the one new date; the digitised
    // date keeps a value of its own; a partial overlap would garble both.
    if (values[0].Overlaps(values[1]) && !(values[0] == values[1])) return false;
    if (digitized && (values[2].Overlaps(values[0]) || values[2].Overlaps(values[1]))) return false;
    // Nothing else may stand on a date's bytes: no table, no data block, no other tag's value.
    for (int i = 0; i < count; ++i)
        if (!used.Alone(values[i])) return false;
    spots.DateTime = qint64(tiff + values[0].Begin);
    spots.DateTimeOriginal = qint64(tiff + values[1].Begin);
    spots.DateTimeDigitized = digitized ? qint64(tiff + values[2].Begin) : -1;
    return true;
}

bool ListExifDates(const char* data, qint64 size, std::vector<TExifDate>& dates, bool* tooMany) {
    dates.clear();
    if (tooMany) *tooMany = false;
    if (!data || size <= 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::vector<TByteRange> blocks;
    bool complete = true;
    if (!ExifBlocks(p, quint64(size), blocks, complete)) return false;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        complete = BlockDates(p, blocks[i], int(i), dates, tooMany) && complete;
    return complete;
}

bool PatchFurtherExifBlocks(QByteArray& jpeg, const QByteArray& date, qint64 shiftSeconds) {
    if (date.size() != int(DateBytes) - 1 || !jpeg.startsWith("\xFF\xD8")) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.constData());
    std::vector<TByteRange> blocks;
    bool walked = true;
    if (!ExifBlocks(p, quint64(jpeg.size()), blocks, walked) || !walked) return false;
    // A further block that cannot be walked whole may hold dates that would keep their old value.
    std::vector<TExifDate> dates;
    for (std::size_t i = 1; i < blocks.size(); ++i)
        if (!BlockDates(p, blocks[i], int(i), dates)) return false;
    // What each date becomes, all worked out before the first byte changes.
    std::map<qint64, QByteArray> writes;
    for (const TExifDate& d : dates) {
        if (d.At < 0) return false;
        QByteArray text = date;
        if (!d.TakesNewTime) {
            bool outOfRange = false;
            text = ShiftExifDateText(d.Text, shiftSeconds, &outOfRange);
            if (outOfRange) return false;
            if (text.isEmpty()) continue; // no date: it stays as it is
        }
        const auto [it, added] = writes.emplace(d.At, text);
        if (!added && it->second != text) return false; // one value shared by dates that part
    }
    for (const auto& [at, text] : writes) {
        std::memcpy(jpeg.data() + at, text.constData(), DateBytes - 1);
        jpeg[at + DateBytes - 1] = '\0';
    }
    return true;
}

bool JpegFurtherXmpHoldsDates(const char* data, qint64 size) {
    bool main = false, dated = false;
    WalkJpegSegments(
        reinterpret_cast<const unsigned char*>(data), quint64(std::max<qint64>(size, 0)),
        [&](const TJpegSegment& s) {
            if (s.Marker != 0xE1) return true;
            if (HasSignature(s.Body, s.BodySize, XmpExtensionSignature)) {
                dated = dated || NamesCaptureDate(s.Body, s.BodySize);
            } else if (HasSignature(s.Body, s.BodySize, XmpMainSignature)) {
                dated = dated || (main && NamesCaptureDate(s.Body, s.BodySize));
                main = true;
            }
            return true;
        },
        true);
    return dated;
}

bool PatchExifDates(QByteArray& head, const TExifDateSpots& spots, const QByteArray& date,
                    qint64 shiftSeconds) {
    if (date.size() != int(DateBytes) - 1) return false;
    const auto fits = [&head](qint64 at) { return at >= 0 && at + qint64(DateBytes) <= qint64(head.size()); };
    if (!fits(spots.DateTime) || !fits(spots.DateTimeOriginal) ||
        (spots.DateTimeDigitized >= 0 && !fits(spots.DateTimeDigitized)))
        return false;
    const auto write = [&head](qint64 at, const QByteArray& text) {
        std::memcpy(head.data() + at, text.constData(), DateBytes - 1);
        head[at + DateBytes - 1] = '\0';
    };
    if (spots.DateTimeDigitized >= 0) {
        // Its own value moved by the same shift: a file digitised later keeps its own difference.
        const QByteArray moved =
            ShiftExifDateText(head.mid(int(spots.DateTimeDigitized), int(DateBytes) - 1), shiftSeconds);
        if (moved.size() == int(DateBytes) - 1) write(spots.DateTimeDigitized, moved);
    }
    write(spots.DateTime, date);
    write(spots.DateTimeOriginal, date);
    return true;
}

namespace {
// Whole-second calendar arithmetic on a wall-clock time, free of any time zone.
bool MoveWallTime(QDate& date, QTime& time, qint64 seconds) {
    const QDateTime moved = QDateTime(date, time, Qt::UTC).addSecs(seconds);
    if (!moved.isValid() || moved.date().year() < 1 || moved.date().year() > 9999) return false;
    date = moved.date();
    time = moved.time();
    return true;
}
} // namespace

QByteArray ShiftExifDateText(const QByteArray& text, qint64 seconds, bool* outOfRange) {
    if (outOfRange) *outOfRange = false;
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text));
    if (!m.hasMatch()) return QByteArray();
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return QByteArray();
    if (!MoveWallTime(date, time, seconds)) {
        if (outOfRange) *outOfRange = true;
        return QByteArray();
    }
    return (date.toString(QStringLiteral("yyyy:MM:dd")) + QLatin1Char(' ') +
            time.toString(QStringLiteral("HH:mm:ss")))
        .toLatin1();
}

bool ParseXmpDate(const QString& text, TXmpDateParts& parts) {
    // Date, then optionally the time (minutes or seconds, a fraction), then optionally the zone.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})([-:])(\\d{2})\\2(\\d{2})") +
        QStringLiteral("(?:([T ])(\\d{2}):(\\d{2})(?::(\\d{2}))?(\\.\\d+)?)?") +
        QStringLiteral("(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return false;
    parts = TXmpDateParts();
    parts.Date = QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    parts.HasTime = m.capturedLength(6) > 0;
    parts.HasSeconds = m.capturedLength(8) > 0;
    if (parts.HasTime)
        parts.Time =
            QTime(m.captured(6).toInt(), m.captured(7).toInt(), parts.HasSeconds ? m.captured(8).toInt() : 0);
    parts.DateSeparator = m.captured(2);
    parts.TimeSeparator = m.captured(5);
    parts.Fraction = m.captured(9);
    parts.Zone = m.captured(10);
    return parts.Date.isValid() && (!parts.HasTime || parts.Time.isValid());
}

QString ShiftXmpDateText(const QString& text, qint64 seconds, const QTime& timeOfDay, bool* outOfRange) {
    if (outOfRange) *outOfRange = false;
    TXmpDateParts parts;
    if (!ParseXmpDate(text, parts)) return QString();
    QDate date = parts.Date;
    QTime time = parts.HasTime ? parts.Time : timeOfDay;
    if (!time.isValid()) return QString();
    if (!MoveWallTime(date, time, seconds)) {
        if (outOfRange) *outOfRange = true;
        return QString();
    }
    const QString& sep = parts.DateSeparator;
    QString out =
        date.toString(QStringLiteral("yyyy") + sep + QStringLiteral("MM") + sep + QStringLiteral("dd"));
    if (parts.HasTime) {
        out += parts.TimeSeparator +
               time.toString(parts.HasSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
        out += parts.Fraction;
    }
    return out + parts.Zone;
}
