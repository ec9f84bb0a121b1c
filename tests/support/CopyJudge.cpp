#include "support/CopyJudge.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace ovtest {
namespace {

// Groups every copy changes: the file system's facts, the file's kind and byte order, tags exiftool derives
// from others, and exiftool's own (its version; its warnings are compared apart).
bool IgnoredGroup(const QString& group) {
    return group == QLatin1String("System") || group == QLatin1String("File") ||
           group == QLatin1String("Composite") || group == QLatin1String("ExifTool");
}

// EXIF directories of any TIFF structure, also those of a further block or an embedded preview.
bool IsExifGroup(const QString& group) {
    static const QRegularExpression re(QStringLiteral("^(IFD\\d+|ExifIFD|SubIFD\\d*|GlobParamIFD)$"));
    return re.match(group).hasMatch();
}

bool IsIptcGroup(const QString& group) {
    static const QRegularExpression re(QStringLiteral("^IPTC\\d*$"));
    return re.match(group).hasMatch();
}

enum class TRule {
    Keep,     // must stay as it is
    Move,     // moves by the shift
    Set,      // takes the new time
    SetFirst, // the first takes the new time; one of a further block may move by the shift instead
    Iptc,     // a date or time of an IPTC pair, moved together
};

TRule RuleOf(const QString& group, const QString& tag) {
    if (IsExifGroup(group)) {
        if (tag == QLatin1String("DateTimeOriginal") || tag == QLatin1String("CreateDate"))
            return TRule::Move;
        if (tag == QLatin1String("ModifyDate"))
            return group == QLatin1String("IFD0") ? TRule::SetFirst : TRule::Move;
        return TRule::Keep;
    }
    // The capture time of a CIFF heap, in its own record (of a CRW, or of a JPEG's APP0).
    if ((group == QLatin1String("CanonRaw") || group == QLatin1String("CIFF")) &&
        tag == QLatin1String("DateTimeOriginal"))
        return TRule::Move;
    if (group == QLatin1String("XMP-exif") &&
        (tag == QLatin1String("DateTimeOriginal") || tag == QLatin1String("DateTimeDigitized")))
        return TRule::Move;
    if (group == QLatin1String("XMP-photoshop") && tag == QLatin1String("DateCreated")) return TRule::Move;
    if (group == QLatin1String("XMP-xmp") && tag == QLatin1String("CreateDate")) return TRule::Move;
    if ((group == QLatin1String("XMP-tiff") && tag == QLatin1String("DateTime")) ||
        (group == QLatin1String("XMP-xmp") && tag == QLatin1String("ModifyDate")))
        return TRule::Set;
    if (IsIptcGroup(group) &&
        (tag == QLatin1String("DateCreated") || tag == QLatin1String("TimeCreated") ||
         tag == QLatin1String("DigitalCreationDate") || tag == QLatin1String("DigitalCreationTime")))
        return TRule::Iptc;
    return TRule::Keep;
}

// A date as exiftool prints it: "2008", "2008:05", "2008:05:30", "2008:05:30 15:56[zone]" or
// "2008:05:30 15:56:01[.fraction][zone]".
struct TDateForm {
    enum TPrecision { NoDate, Year, Month, Day, Minute, Second } Precision = NoDate;
    QDateTime Wall; // date and time of day, as a wall time
    QString Fraction;
    QString Zone;
};

TDateForm ParseDate(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})(?::(\\d{2})(?::(\\d{2})(?: (\\d{2}):(\\d{2})"
                       "(?::(\\d{2})(\\.\\d+)?)?)?)?)?(Z|[+-]\\d{2}:\\d{2})?$"));
    TDateForm f;
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return f;
    const int year = m.captured(1).toInt();
    if (m.captured(2).isEmpty()) {
        f.Precision = year > 0 ? TDateForm::Year : TDateForm::NoDate;
        return f;
    }
    const int month = m.captured(2).toInt();
    if (m.captured(3).isEmpty()) {
        f.Precision = year > 0 && month >= 1 && month <= 12 ? TDateForm::Month : TDateForm::NoDate;
        return f;
    }
    const QDate date(year, month, m.captured(3).toInt());
    if (year < 1 || !date.isValid()) return f;
    f.Zone = m.captured(8);
    if (m.captured(4).isEmpty()) {
        f.Precision = TDateForm::Day;
        f.Wall = QDateTime(date, QTime(0, 0), Qt::UTC);
        return f;
    }
    const bool seconds = !m.captured(6).isEmpty();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), seconds ? m.captured(6).toInt() : 0);
    if (!time.isValid()) return f;
    f.Precision = seconds ? TDateForm::Second : TDateForm::Minute;
    f.Wall = QDateTime(date, time, Qt::UTC);
    f.Fraction = m.captured(7);
    return f;
}

// An IPTC time: "15:56:01", "15:56:01+02:00", "13:59:26.054-06:00".
struct TTimeForm {
    bool Valid = false;
    QTime Time;
    QString Fraction, Zone;
};

TTimeForm ParseTime(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})?$"));
    TTimeForm t;
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return t;
    t.Time = QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    t.Valid = t.Time.isValid();
    t.Fraction = m.captured(4);
    t.Zone = m.captured(5);
    return t;
}

QString DateText(const QDate& d) {
    return QStringLiteral("%1:%2:%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString WallText(const QDateTime& t) {
    return DateText(t.date()) + QLatin1Char(' ') + t.time().toString(QStringLiteral("HH:mm:ss"));
}

bool InYears(const QDate& d) {
    return d.isValid() && d.year() >= 1 && d.year() <= 9999;
}

// The value in the form of the original that stands for target; none when that form cannot hold it. A
// time to the minute may take seconds where its packet has the padding to grow into (mayGrow).
std::optional<QString> Reform(const TDateForm& f, const QString& original, const QDateTime& target,
                              bool mayGrow) {
    switch (f.Precision) {
    case TDateForm::NoDate:
    case TDateForm::Year:
    case TDateForm::Month:
        return original; // no date, or one too coarse to move
    case TDateForm::Day:
        if (!InYears(target.date())) return std::nullopt;
        return DateText(target.date()) + f.Zone;
    case TDateForm::Minute:
        if (!InYears(target.date())) return std::nullopt;
        if (target.time().second() != 0) {
            if (!mayGrow) return std::nullopt;
            return WallText(target) + f.Zone;
        }
        return DateText(target.date()) + QLatin1Char(' ') + target.time().toString(QStringLiteral("HH:mm")) +
               f.Zone;
    case TDateForm::Second:
        if (!InYears(target.date())) return std::nullopt;
        return WallText(target) + f.Fraction + f.Zone;
    }
    return std::nullopt;
}

// The one value a date moved by the shift takes: a date alone goes to the day of the new time.
std::optional<QString> Moved(const QString& value, qint64 shift, const QDateTime& newTime, bool mayGrow) {
    const TDateForm f = ParseDate(value);
    return Reform(f, value, f.Precision == TDateForm::Day ? newTime : f.Wall.addSecs(shift), mayGrow);
}

std::optional<QString> SetTo(const QString& value, const QDateTime& newTime, bool mayGrow) {
    return Reform(ParseDate(value), value, newTime, mayGrow);
}

// The IPTC pair a date or time tag belongs to, as (date tag, time tag).
std::pair<QString, QString> IptcPair(const QString& tag) {
    if (tag.startsWith(QLatin1String("Digital")))
        return {QStringLiteral("DigitalCreationDate"), QStringLiteral("DigitalCreationTime")};
    return {QStringLiteral("DateCreated"), QStringLiteral("TimeCreated")};
}

// What the i-th value of an IPTC date or time becomes: the pair moves as one moment; a date without its
// time goes to the day of the new time, a time without its date moves round the clock, a time beside a
// date that is none (zeros) stays with it.
std::optional<QString> IptcMoved(const TTagListing& source, const QString& group, const QString& tag, int i,
                                 qint64 shift, const QDateTime& newTime) {
    const auto [dateTag, timeTag] = IptcPair(tag);
    const QStringList dates = source.Values.value(group + ':' + dateTag);
    const QStringList times = source.Values.value(group + ':' + timeTag);
    const bool isDate = tag == dateTag;
    const QString own = isDate ? dates.value(i) : times.value(i);
    const TDateForm date = ParseDate(dates.value(i));
    const TTimeForm time = ParseTime(times.value(i));
    const bool dated = date.Precision == TDateForm::Day;
    if (isDate && !dated) return own;
    if (!isDate && !time.Valid) return own;
    if (dated && time.Valid) {
        const QDateTime moved = QDateTime(date.Wall.date(), time.Time, Qt::UTC).addSecs(shift);
        if (!InYears(moved.date())) return std::nullopt;
        return isDate ? DateText(moved.date())
                      : moved.time().toString(QStringLiteral("HH:mm:ss")) + time.Fraction + time.Zone;
    }
    if (isDate) return DateText(newTime.date());
    if (i < dates.size()) return own;
    return time.Time.addSecs(int(shift % 86400)).toString(QStringLiteral("HH:mm:ss")) + time.Fraction +
           time.Zone;
}

// The values the copy may hold at each place of a tag; an empty list where none is right (the copy should
// have been refused).
std::vector<QStringList> Expected(const TTagListing& source, const QString& key, qint64 shift,
                                  const QDateTime& newTime) {
    const QString group = key.section(':', 0, 0);
    const QString tag = key.section(':', 1);
    const QStringList values = source.Values.value(key);
    const bool mayGrow = group.startsWith(QLatin1String("XMP-")) && source.XmpPadding >= 3;
    std::vector<QStringList> out;
    const auto one = [](const std::optional<QString>& v) { return v ? QStringList{*v} : QStringList(); };
    for (int i = 0; i < values.size(); ++i) {
        const QString& v = values[i];
        switch (RuleOf(group, tag)) {
        case TRule::Keep:
            out.push_back({v});
            break;
        case TRule::Move:
            out.push_back(one(Moved(v, shift, newTime, mayGrow)));
            break;
        case TRule::Set:
            out.push_back(one(SetTo(v, newTime, mayGrow)));
            break;
        case TRule::SetFirst: {
            // The modify date takes the new time even where it held no date (zeros, blanks).
            QStringList alternatives = i == 0 && ParseDate(v).Precision == TDateForm::NoDate
                                           ? QStringList{WallText(newTime)}
                                           : one(SetTo(v, newTime, false));
            if (i > 0)
                if (const auto m = Moved(v, shift, newTime, false); m && !alternatives.contains(*m))
                    alternatives << *m;
            out.push_back(alternatives);
            break;
        }
        case TRule::Iptc:
            out.push_back(one(IptcMoved(source, group, tag, i, shift, newTime)));
            break;
        }
    }
    return out;
}

QString Quoted(const QStringList& values) {
    if (values.isEmpty()) return QStringLiteral("nothing");
    return QLatin1Char('\'') + values.join(QStringLiteral("', '")) + QLatin1Char('\'');
}

// Tags that give where a part of a rewritten EXIF block stands: they change when the block is laid out anew.
bool IsPlaceTag(const QString& tag) {
    return tag.endsWith(QLatin1String("Offset")) || tag.endsWith(QLatin1String("Offsets")) ||
           tag.endsWith(QLatin1String("Start"));
}

// The extended XMP of a JPEG: each APP1 part carries the GUID, the full length, its offset and its bytes.
// The packet is made of the parts that name the GUID the main packet names where they make it whole (readers
// pass over a packet it does not name); else of every part, as a copy that left a part's GUID old shows it.
void ReadExtendedXmp(const QByteArray& jpeg, TTagListing& t) {
    static const QByteArray signature("http://ns.adobe.com/xmp/extension/\0", 35);
    if (!jpeg.startsWith("\xFF\xD8")) return;
    struct TPart {
        QString Guid;
        quint32 Full = 0, Offset = 0;
        QByteArray Bytes;
    };
    std::vector<TPart> parts;
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF) break;
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9) break;
        const qsizetype length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        const QByteArray body = jpeg.mid(at + 4, length - 2);
        if (marker == 0xE1 && body.startsWith(signature) && body.size() >= signature.size() + 40) {
            const QByteArray head = body.mid(signature.size(), 40);
            const auto u32 = [&](int i) {
                return quint32(uchar(head[i])) << 24 | quint32(uchar(head[i + 1])) << 16 |
                       quint32(uchar(head[i + 2])) << 8 | quint32(uchar(head[i + 3]));
            };
            parts.push_back(
                {QString::fromLatin1(head.left(32)), u32(32), u32(36), body.mid(signature.size() + 40)});
        }
        at += 2 + length;
    }
    const auto packetOf = [&](const QString* guid, bool& whole) {
        QByteArray packet;
        qsizetype covered = 0;
        for (const TPart& p : parts) {
            if (guid && p.Guid != *guid) continue;
            if (p.Full > quint32(jpeg.size()) || p.Offset > p.Full ||
                p.Bytes.size() > qsizetype(p.Full - p.Offset))
                continue;
            if (packet.size() < qsizetype(p.Full)) packet.resize(qsizetype(p.Full), '\0');
            packet.replace(qsizetype(p.Offset), p.Bytes.size(), p.Bytes);
            covered += p.Bytes.size();
        }
        whole = !packet.isEmpty() && covered == packet.size();
        return packet;
    };
    const QString named = t.Values.value(QStringLiteral("XMP-xmpNote:HasExtendedXMP")).value(0);
    bool whole = false;
    QByteArray packet = packetOf(&named, whole);
    const bool alone = whole;
    if (!alone) packet = packetOf(nullptr, whole);
    for (const TPart& p : parts)
        if (!alone || p.Guid == named) t.ExtendedXmpGuids << p.Guid;
    const bool any = !parts.empty();
    if (any)
        t.ExtendedXmpDigest =
            QString::fromLatin1(QCryptographicHash::hash(packet, QCryptographicHash::Md5).toHex().toUpper());
}

// An EXIF date typed BYTE, which exiftool prints as its numbers ("50 48 48 56 ..."): the text they spell
// up to the NUL, so that source and copy compare as dates. Anything else as it is.
QString ExifDateValue(const QString& group, const QString& tag, const QString& value) {
    static const QRegularExpression numbers(QStringLiteral("^\\d{1,3}( \\d{1,3})+$"));
    if (!IsExifGroup(group) || RuleOf(group, tag) == TRule::Keep || !numbers.match(value).hasMatch())
        return value;
    QString text;
    for (const QString& n : value.split(QLatin1Char(' '))) {
        const int c = n.toInt();
        if (c == 0) break;
        if (c < 0x20 || c > 0x7E) return value;
        text += QLatin1Char(char(c));
    }
    return text;
}

const QString ExtendedGuid = QStringLiteral("XMP-xmpNote:HasExtendedXMP");

const QString Digest = QStringLiteral("Photoshop:IPTCDigest");
const QString CurrentDigest = QStringLiteral("File:CurrentIPTCDigest");
const QString Warning = QStringLiteral("ExifTool:Warning");

} // namespace

TTagListing ReadAllTags(const QString& file) {
    TTagListing t;
    int code = -1;
    // -U: also the tags exiftool cannot name, so a changed maker note or an unknown entry shows too.
    const QByteArray out = runTool(QStringLiteral("exiftool"), {"-a", "-G1", "-s", "-U", file}, &code, 60000);
    if (code != 0) {
        t.Error = QStringLiteral("exiftool ended with %1 on %2").arg(code).arg(file);
        return t;
    }
    static const QRegularExpression line(QStringLiteral("^\\[([^\\]]+)\\]\\s+(\\S+)\\s*:(?: (.*))?$"));
    for (const QString& l : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch()) continue;
        const QString key = m.captured(1) + QLatin1Char(':') + m.captured(2);
        if (!t.Values.contains(key)) t.Keys << key;
        t.Values[key] << ExifDateValue(m.captured(1), m.captured(2), m.captured(3));
    }
    const QByteArray bytes = readFile(file);
    ReadExtendedXmp(bytes, t);
    // The blanks before each XMP packet's end: the room its values may grow into.
    for (qsizetype end = bytes.indexOf("<?xpacket end="); end >= 0;
         end = bytes.indexOf("<?xpacket end=", end + 1)) {
        qsizetype at = end;
        while (at > 0 && QByteArray(" \t\r\n").contains(bytes[at - 1]))
            --at;
        t.XmpPadding = std::max(t.XmpPadding, int(end - at));
    }
    return t;
}

QDateTime HeldCaptureTime(const TTagListing& tags) {
    const auto first = [&](const char* key, bool dayWillDo) {
        for (const QString& v : tags.Values.value(QLatin1String(key))) {
            const TDateForm f = ParseDate(v);
            if (f.Precision == TDateForm::Second || f.Precision == TDateForm::Minute ||
                (dayWillDo && f.Precision == TDateForm::Day))
                return f;
        }
        return TDateForm();
    };
    // The IPTC date with its time; timed tells whether it had one.
    bool timed = false;
    const QDateTime iptc = [&] {
        const QStringList dates = tags.Values.value(QStringLiteral("IPTC:DateCreated"));
        const QStringList times = tags.Values.value(QStringLiteral("IPTC:TimeCreated"));
        for (int i = 0; i < dates.size(); ++i) {
            const TDateForm d = ParseDate(dates[i]);
            if (d.Precision != TDateForm::Day) continue;
            const TTimeForm t = ParseTime(times.value(i));
            timed = t.Valid;
            return QDateTime(d.Wall.date(), t.Valid ? t.Time : QTime(0, 0), Qt::UTC);
        }
        return QDateTime();
    }();
    for (const char* key : {"ExifIFD:DateTimeOriginal", "IFD0:DateTimeOriginal", "CanonRaw:DateTimeOriginal",
                            "CIFF:DateTimeOriginal"})
        if (const TDateForm f = first(key, false); f.Wall.isValid()) return f.Wall;
    for (const char* key : {"XMP-exif:DateTimeOriginal", "XMP-photoshop:DateCreated"})
        if (const TDateForm f = first(key, true); f.Wall.isValid())
            return f.Precision == TDateForm::Day && timed && iptc.date() == f.Wall.date() ? iptc : f.Wall;
    if (iptc.isValid()) return iptc;
    if (const TDateForm f = first("ExifIFD:CreateDate", false); f.Wall.isValid()) return f.Wall;
    if (const TDateForm f = first("XMP-xmp:CreateDate", true); f.Wall.isValid()) return f.Wall;
    return first("IFD0:ModifyDate", false).Wall;
}

bool HoldsCopyDates(const TTagListing& tags, bool xmpModifyDates) {
    for (const QString& key : tags.Keys) {
        const QString group = key.section(':', 0, 0);
        const QString tag = key.section(':', 1);
        const TRule rule = RuleOf(group, tag);
        if (rule == TRule::Keep || (rule == TRule::Set && !xmpModifyDates)) continue;
        for (const QString& v : tags.Values.value(key))
            if (ParseDate(v).Precision != TDateForm::NoDate || (rule == TRule::Iptc && ParseTime(v).Valid))
                return true;
    }
    return false;
}

namespace {
// Whether the file holds a capture date: a date a copy moves, its modify dates (EXIF and XMP) apart.
bool HoldsCaptureDates(const TTagListing& tags) {
    for (const QString& key : tags.Keys) {
        const QString group = key.section(':', 0, 0);
        const QString tag = key.section(':', 1);
        const TRule rule = RuleOf(group, tag);
        if (rule == TRule::Keep || rule == TRule::Set ||
            (IsExifGroup(group) && tag == QLatin1String("ModifyDate")))
            continue;
        for (const QString& v : tags.Values.value(key))
            if (ParseDate(v).Precision != TDateForm::NoDate || (rule == TRule::Iptc && ParseTime(v).Valid))
                return true;
    }
    return false;
}
} // namespace

QStringList DatesThatCannotMove(const TTagListing& source, qint64 shiftSeconds, const QDateTime& newTime) {
    QStringList out;
    for (const QString& key : source.Keys) {
        const std::vector<QStringList> expected = Expected(source, key, shiftSeconds, newTime);
        const QStringList values = source.Values.value(key);
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (expected[i].isEmpty())
                out << QStringLiteral("%1 '%2' cannot take its new value in its form")
                           .arg(key, values.value(int(i)));
    }
    return out;
}

QStringList JudgeCopy(const TTagListing& source, const TTagListing& copy, qint64 shiftSeconds,
                      const QDateTime& newTime, bool addsDates) {
    QStringList out;
    if (!source.Error.isEmpty()) return {source.Error};
    if (!copy.Error.isEmpty()) return {copy.Error};
    const QString newText = WallText(newTime);
    // Where the source holds no capture date (modify dates are none), the copy gets the two EXIF dates.
    const bool adds = addsDates && !HoldsCaptureDates(source);
    QStringList keys = source.Keys;
    for (const QString& k : copy.Keys)
        if (!source.Values.contains(k)) keys << k;
    for (const QString& key : keys) {
        const QString group = key.section(':', 0, 0);
        const QString tag = key.section(':', 1);
        if (IgnoredGroup(group) || key == Digest) continue;
        const QStringList s = source.Values.value(key);
        const QStringList c = copy.Values.value(key);
        // A moved date in the extended packet makes its MD5, the GUID, new: in the main packet and every
        // part.
        if (key == ExtendedGuid && !copy.ExtendedXmpDigest.isEmpty() &&
            copy.ExtendedXmpDigest != source.ExtendedXmpDigest) {
            if (c != QStringList{copy.ExtendedXmpDigest})
                out << QStringLiteral("%1: copy %2, but its extended packet's MD5 is '%3'")
                           .arg(key, Quoted(c), copy.ExtendedXmpDigest);
            for (const QString& g : copy.ExtendedXmpGuids)
                if (g != copy.ExtendedXmpDigest)
                    out << QStringLiteral("%1: a part of the copy names GUID '%2'").arg(key, g);
            continue;
        }
        std::vector<QStringList> expected = Expected(source, key, shiftSeconds, newTime);
        if (adds && IsExifGroup(group) && IsPlaceTag(tag)) continue;
        // A WebP that gets EXIF says so in its VP8X flags; a VP8X chunk added to a simple one names the
        // picture's size once more.
        if (adds && group == QLatin1String("RIFF")) {
            if (tag == QLatin1String("WebP_Flags")) {
                const QString want =
                    s.isEmpty() ? QStringLiteral("EXIF") : s.value(0) + QStringLiteral(", EXIF");
                if (c != QStringList{want})
                    out << QStringLiteral("%1: source %2, copy %3, expected '%4'")
                               .arg(key, Quoted(s), Quoted(c), want);
                continue;
            }
            if ((tag == QLatin1String("ImageWidth") || tag == QLatin1String("ImageHeight")) &&
                s.size() == 1 && c.size() == 2 && c.value(0) == s.value(0) && c.value(1) == s.value(0))
                continue;
        }
        if (adds && s.isEmpty() &&
            (key == QLatin1String("ExifIFD:DateTimeOriginal") || key == QLatin1String("IFD0:ModifyDate")))
            expected = {{newText}};
        bool same = c.size() == int(expected.size());
        for (int i = 0; same && i < c.size(); ++i)
            same = expected[std::size_t(i)].contains(c[i]);
        if (same) continue;
        if (c.size() == int(expected.size()) && c.size() == 1) {
            out << QStringLiteral("%1: source %2, copy %3, expected %4")
                       .arg(key, Quoted(s), Quoted(c),
                            expected[0].isEmpty()
                                ? QStringLiteral("a refusal (its form cannot take the new date)")
                                : QStringLiteral("'%1'").arg(expected[0].join("' or '")));
            continue;
        }
        QStringList want;
        for (const QStringList& e : expected)
            want << (e.isEmpty() ? QStringLiteral("(a refusal)") : e.join(QStringLiteral(" or ")));
        out << QStringLiteral("%1: source %2, copy %3, expected %4")
                   .arg(key, Quoted(s), Quoted(c), Quoted(want));
    }
    if (adds) {
        for (const char* key : {"ExifIFD:DateTimeOriginal", "IFD0:ModifyDate"})
            if (copy.Values.value(QLatin1String(key)).isEmpty())
                out << QStringLiteral(
                           "%1: the source holds no capture date, the copy none either, expected '%2'")
                           .arg(QString::fromLatin1(key), newText);
    }
    // A warning the source did not give: the copy is damaged where the reader noticed it.
    const QStringList sourceWarnings = source.Values.value(Warning);
    for (const QString& w : copy.Values.value(Warning))
        if (!sourceWarnings.contains(w))
            out << QStringLiteral("a warning the source does not give: %1").arg(w);
    // The IPTC digest: kept where the source has one, and current where the source's was.
    const QStringList sd = source.Values.value(Digest);
    const QStringList cd = copy.Values.value(Digest);
    if (sd.size() != cd.size()) {
        out << QStringLiteral("%1: source %2, copy %3").arg(Digest, Quoted(sd), Quoted(cd));
    } else if (!sd.isEmpty()) {
        const QString sourceCurrent = source.Values.value(CurrentDigest).value(0);
        const QString copyCurrent = copy.Values.value(CurrentDigest).value(0);
        const bool wasCurrent =
            std::all_of(sd.begin(), sd.end(), [&](const QString& d) { return d == sourceCurrent; });
        for (int i = 0; i < cd.size(); ++i) {
            const QString& d = cd[i];
            // A stale digest stays stale: it tells readers the IPTC was changed apart from the XMP.
            if (!wasCurrent && d != sd[i])
                out << QStringLiteral("%1: the source's stale '%2' became '%3'").arg(Digest, sd[i], d);
            if (wasCurrent && copyCurrent.isEmpty())
                out << QStringLiteral("%1: the copy keeps '%2', but it holds no IPTC any more")
                           .arg(Digest, d);
            else if (wasCurrent && d != copyCurrent)
                out << QStringLiteral("%1: copy '%2', but its IPTC's digest is '%3' (source '%4')")
                           .arg(Digest, d, copyCurrent, sd.value(0));
        }
    }
    return out;
}

namespace {
quint32 Be32At(const QByteArray& b, qsizetype at) {
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 |
           quint32(uchar(b[at + 3]));
}
quint32 Le32At(const QByteArray& b, qsizetype at) {
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 |
           quint32(uchar(b[at + 3])) << 24;
}
quint32 Be16At(const QByteArray& b, qsizetype at) {
    return quint32(uchar(b[at])) << 8 | quint32(uchar(b[at + 1]));
}

struct TPart {
    QByteArray Type; // a JPEG marker as one byte, a PNG or RIFF chunk type
    qsizetype At = 0, Size = 0;
};

// A JPEG's segments up to its scan.
std::vector<TPart> JpegParts(const QByteArray& b) {
    std::vector<TPart> out;
    for (qsizetype at = 2; at + 4 <= b.size() && uchar(b[at]) == 0xFF;) {
        const char marker = b[at + 1];
        if (uchar(marker) == 0xDA) break;
        const qsizetype size = 2 + Be16At(b, at + 2);
        if (at + size > b.size()) break;
        out.push_back({QByteArray(1, marker), at, size});
        at += size;
    }
    return out;
}
std::vector<TPart> PngParts(const QByteArray& b) {
    std::vector<TPart> out;
    for (qsizetype at = 8; at + 12 <= b.size();) {
        const qsizetype size = 12 + qsizetype(Be32At(b, at));
        if (size < 12 || at + size > b.size()) break;
        out.push_back({b.mid(at + 4, 4), at, size});
        at += size;
    }
    return out;
}
std::vector<TPart> WebpParts(const QByteArray& b) {
    std::vector<TPart> out;
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const qsizetype data = qsizetype(Le32At(b, at + 4));
        const qsizetype size = 8 + data + data % 2;
        if (data < 0 || at + size > b.size()) break;
        out.push_back({b.mid(at, 4), at, size});
        at += size;
    }
    return out;
}
const TPart* FindPart(const std::vector<TPart>& parts, const QByteArray& type,
                      const std::function<bool(const TPart&)>& also = {}) {
    for (const TPart& p : parts)
        if (p.Type == type && (!also || also(p))) return &p;
    return nullptr;
}

// The field of n bytes at `at` of cut takes the source's bytes, once its own value was checked.
void Restore(QByteArray& cut, const QByteArray& source, qsizetype at, qsizetype n) {
    if (at >= 0 && at + n <= cut.size() && at + n <= source.size()) cut.replace(at, n, source.mid(at, n));
}
} // namespace

QStringList JudgeAddedBytes(const QByteArray& source, const QByteArray& copy) {
    QStringList out;
    QByteArray cut = copy;
    qsizetype added = 0;
    const auto expect = [&out](bool ok, const QString& what) {
        if (!ok) out << what;
        return ok;
    };
    const auto exifHead = [](const QByteArray& b) {
        return [&b](const TPart& p) { return b.mid(p.At + 4, 6) == QByteArray("Exif\0\0", 6); };
    };
    if (source.startsWith("\xFF\xD8")) {
        const std::vector<TPart> s = JpegParts(source), c = JpegParts(copy);
        const TPart* se = FindPart(s, "\xE1", exifHead(source));
        const TPart* ce = FindPart(c, "\xE1", exifHead(copy));
        if (!expect(ce != nullptr, QStringLiteral("the copy holds no EXIF segment"))) return out;
        if (!se) {
            cut.remove(ce->At, ce->Size);
            added = ce->Size;
        } else {
            added = ce->Size - se->Size;
            expect(ce->At == se->At && added > 0,
                   QStringLiteral("the EXIF segment did not grow where it stands"));
            cut.remove(se->At + se->Size, added);
            Restore(cut, source, se->At + 2, 2);         // its length
            Restore(cut, source, se->At + 4 + 6 + 4, 4); // the pointer to IFD0
        }
        // The offsets of AFCP trailers count from the file's start, in every trailer of a chain (each one's
        // foot just before the next one's head).
        for (qsizetype end = cut.size(); end >= 24 && end <= source.size() &&
                                         cut.mid(end - 12, 4) == "AXS!" &&
                                         source.mid(end - 12, 4) == "AXS!";) {
            const qsizetype start = qsizetype(Be32At(source, end - 8));
            expect(Be32At(cut, end - 8) == quint32(start + added),
                   QStringLiteral("the trailer's start is not moved by the %1 bytes added").arg(added));
            Restore(cut, source, end - 8, 4);
            if (start >= end - 12) break;
            const qsizetype entries = start + 12 <= end ? qsizetype(Be16At(source, start + 6)) : 0;
            for (qsizetype i = 0; i < entries && start + 24 + 12 * i <= end; ++i) {
                const qsizetype at = start + 12 + 12 * i + 8;
                expect(Be32At(cut, at) == Be32At(source, at) + quint32(added),
                       QStringLiteral("trailer entry %1 is not moved by the bytes added").arg(i));
                Restore(cut, source, at, 4);
            }
            end = start;
        }
    } else if (source.startsWith("\x89PNG\r\n\x1A\n")) {
        const std::vector<TPart> s = PngParts(source), c = PngParts(copy);
        const TPart* se = FindPart(s, "eXIf");
        const TPart* ce = FindPart(c, "eXIf");
        if (!expect(ce != nullptr, QStringLiteral("the copy holds no eXIf chunk"))) return out;
        const auto exifChunks = [](const std::vector<TPart>& parts) {
            return std::count_if(parts.begin(), parts.end(), [](const TPart& p) { return p.Type == "eXIf"; });
        };
        expect(exifChunks(c) == exifChunks(s) + (se ? 0 : 1),
               QStringLiteral("the copy holds %1 eXIf chunks").arg(exifChunks(c)));
        if (!se) {
            // A new one stands before the image data, where every reader looks.
            const TPart* data = FindPart(c, "IDAT");
            expect(data && ce->At < data->At,
                   QStringLiteral("the new eXIf chunk stands after the image data"));
            cut.remove(ce->At, ce->Size);
        } else {
            expect(ce->At == se->At, QStringLiteral("the eXIf chunk did not grow where it stands"));
            added = ce->Size - se->Size;
            cut.remove(se->At + se->Size - 4, added);
            Restore(cut, source, se->At, 4);                // its length
            Restore(cut, source, se->At + 8 + 4, 4);        // the pointer to IFD0
            Restore(cut, source, se->At + se->Size - 4, 4); // its CRC
        }
    } else if (source.startsWith("RIFF") && source.mid(8, 4) == "WEBP") {
        const std::vector<TPart> s = WebpParts(source), c = WebpParts(copy);
        const TPart* se = FindPart(s, "EXIF");
        const TPart* ce = FindPart(c, "EXIF");
        if (!expect(ce != nullptr, QStringLiteral("the copy holds no EXIF chunk"))) return out;
        const TPart* cx = FindPart(c, "VP8X");
        if (!expect(cx && (uchar(copy[cx->At + 8]) & 0x08), QStringLiteral("no VP8X chunk names the EXIF")))
            return out;
        qsizetype exifAt = ce->At;
        if (!se) {
            cut.remove(ce->At, ce->Size);
        } else {
            added = ce->Size - se->Size;
            cut.remove(se->At + 8 + qsizetype(Le32At(source, se->At + 4)), added);
            Restore(cut, source, se->At + 4, 4);
            Restore(cut, source,
                    se->At + 8 + (source.mid(se->At + 8, 6) == QByteArray("Exif\0\0", 6) ? 6 : 0) + 4, 4);
        }
        if (!FindPart(s, "VP8X")) {
            expect(cx->At == 12 && exifAt > cx->At,
                   QStringLiteral("the added VP8X chunk does not stand first"));
            cut.remove(cx->At, cx->Size);
        } else {
            Restore(cut, source, cx->At + 8, 1);
        }
        expect(Le32At(copy, 4) == quint32(copy.size() - 8) ||
                   Le32At(copy, 4) - Le32At(source, 4) == quint32(copy.size() - source.size()),
               QStringLiteral("the RIFF size does not count the bytes added"));
        Restore(cut, source, 4, 4);
    } else if (source.startsWith("II") || source.startsWith("MM")) {
        // A TIFF's IFD0 comes again after its end; only the header's pointer to it changes.
        expect(copy.size() > source.size(), QStringLiteral("the TIFF did not grow"));
        cut.truncate(source.size());
        Restore(cut, source, 4, 4);
    } else {
        return {QStringLiteral("no kind the judge knows")};
    }
    if (cut != source) {
        qsizetype i = 0;
        while (i < cut.size() && i < source.size() && cut[i] == source[i])
            ++i;
        out << QStringLiteral(
                   "beside the added bytes the copy departs from its source at %1 (%2 bytes against %3)")
                   .arg(i)
                   .arg(cut.size())
                   .arg(source.size());
    }
    return out;
}

namespace {
// CRC-32 as PNG takes it, bit by bit: the judge's own, not the code's under test.
quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A pHYs's or sCAL's data with its values across and down swapped, where they differ: pHYs's two numbers,
// sCAL's two texts after its unit (the same value in two texts stays as it is).
QByteArray MeasuresSwapped(const QByteArray& type, const QByteArray& data) {
    if (type == "pHYs" && data.size() == 9) return data.mid(4, 4) + data.left(4) + data.mid(8);
    if (type != "sCAL") return data;
    const QList<QByteArray> texts = data.mid(1).split('\0');
    if (texts.size() != 2) return data;
    bool a = false, b = false;
    const double x = texts[0].toDouble(&a), y = texts[1].toDouble(&b);
    if (a && b && x == y) return data;
    return data.left(1) + texts[1] + '\0' + texts[0];
}

// The chunks with each run of image data chunks as its first.
std::vector<TPart> WithOnePictureRun(const std::vector<TPart>& parts) {
    std::vector<TPart> out;
    for (const TPart& p : parts)
        if (p.Type != "IDAT" || out.empty() || out.back().Type != "IDAT") out.push_back(p);
    return out;
}
} // namespace

QStringList JudgeTurnedPng(const QByteArray& source, const QByteArray& turned, bool quarterTurn) {
    QStringList out;
    const std::vector<TPart> all = PngParts(turned);
    for (const TPart& p : all)
        if (Crc32(turned.mid(p.At + 4, p.Size - 8)) != Be32At(turned, p.At + p.Size - 4))
            out << QStringLiteral("the CRC of the %1 chunk at %2 does not hold")
                       .arg(QString(p.Type))
                       .arg(p.At);
    const std::vector<TPart> s = WithOnePictureRun(PngParts(source)), t = WithOnePictureRun(all);
    const auto types = [](const std::vector<TPart>& parts) {
        QStringList list;
        for (const TPart& p : parts)
            list << QString(p.Type);
        return list.join(' ');
    };
    if (types(s) != types(t)) return out << QStringLiteral("chunks %1 -> %2").arg(types(s), types(t));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const TPart &a = s[i], &b = t[i];
        if (a.Type == "IDAT") continue;
        if (a.Type == "IHDR") {
            const qsizetype w = a.At + 8, h = a.At + 12;
            if (Be32At(turned, b.At + 8) != Be32At(source, quarterTurn ? h : w) ||
                Be32At(turned, b.At + 12) != Be32At(source, quarterTurn ? w : h))
                out << QStringLiteral("the sides are not those of the turn");
            if (turned.mid(b.At + 16, 4) != source.mid(a.At + 16, 4) || b.Size != a.Size)
                out << QStringLiteral("the header's depth, colour type, compression or filter changed");
            if (b.Size > 20 && turned[b.At + 20] != '\0') out << QStringLiteral("the picture is interlaced");
        } else if (a.Type == "eXIf") {
            if (a.Size != b.Size) out << QStringLiteral("the eXIf chunk changed its length");
        } else {
            // Its length, type and data, the CRC checked above.
            const QByteArray data = source.mid(a.At + 8, a.Size - 12);
            const QByteArray want = quarterTurn ? MeasuresSwapped(a.Type, data) : data;
            if (source.mid(a.At, 8) + want != turned.mid(b.At, b.Size - 4))
                out << (want != data ? QStringLiteral("the %1 chunk's two values are not swapped")
                                     : QStringLiteral("the %1 chunk changed"))
                           .arg(QString(a.Type));
        }
    }
    return out;
}

namespace {
// The two tags of each pair that tells what the pixels measure across and down.
const std::pair<QLatin1String, QLatin1String> MeasurePairs[] = {
    {QLatin1String("XResolution"), QLatin1String("YResolution")},
    {QLatin1String("PixelsPerUnitX"), QLatin1String("PixelsPerUnitY")},
    {QLatin1String("SubjectPixelWidth"), QLatin1String("SubjectPixelHeight")},
    {QLatin1String("PixelsPerMeterX"), QLatin1String("PixelsPerMeterY")}};

// The pair a key belongs to, and whether it is the one across; null for any other key.
const std::pair<QLatin1String, QLatin1String>* MeasurePair(const QString& key, bool* across = nullptr) {
    const QString group = key.section(':', 0, 0), tag = key.section(':', 1);
    const bool resolution = tag == QLatin1String("XResolution") || tag == QLatin1String("YResolution");
    const bool known = resolution ? group == QLatin1String("JFIF") || IsExifGroup(group)
                                  : group == QLatin1String("PNG-pHYs") || group == QLatin1String("PNG") ||
                                        group == QLatin1String("File");
    if (!known) return nullptr;
    for (const auto& p : MeasurePairs)
        if (tag == p.first || tag == p.second) {
            if (across) *across = tag == p.first;
            return &p;
        }
    return nullptr;
}
} // namespace

bool IsResolutionTag(const QString& key) {
    return MeasurePair(key) != nullptr;
}

QStringList ResolutionDepartures(const TTagListing& before, const TTagListing& after, bool quarterTurn) {
    static const QRegularExpression thumbnail(QStringLiteral("^IFD[1-9]\\d*$"));
    const bool tiff = before.Values.value(QStringLiteral("File:FileType")).value(0) == QLatin1String("TIFF");
    QSet<QString> keys(before.Keys.begin(), before.Keys.end());
    keys.unite(QSet<QString>(after.Keys.begin(), after.Keys.end()));
    QStringList out;
    for (const QString& key : keys) {
        bool across = false;
        const auto* pair = MeasurePair(key, &across);
        if (!pair) continue;
        const QString group = key.section(':', 0, 0);
        const QString other = group + ':' + (across ? pair->second : pair->first);
        // One value in two texts ("0.5", "0.50") is no swap.
        const auto sameValue = [](const QStringList& a, const QStringList& b) {
            if (a.size() != b.size()) return false;
            for (int i = 0; i < a.size(); ++i) {
                bool x = false, y = false;
                if (a[i] != b[i] && !(a[i].toDouble(&x) == b[i].toDouble(&y) && x && y)) return false;
            }
            return true;
        };
        const bool swaps = quarterTurn && (tiff || !thumbnail.match(group).hasMatch()) &&
                           !sameValue(before.Values.value(key), before.Values.value(other));
        const QString from = swaps ? other : key;
        const QStringList want = before.Values.value(from), got = after.Values.value(key);
        if (got != want)
            out << QStringLiteral("%1: before %2, after %3, expected %4")
                       .arg(key, before.Values.value(key).join('|'), got.join('|'), want.join('|'));
    }
    out.sort();
    return out;
}

QStringList TurnDepartures(const TTagListing& before, const TTagListing& after, bool quarterTurn,
                           const std::function<bool(const QString& key)>& allowed) {
    return TagDepartures(before, after, [&](const QString& k) { return IsResolutionTag(k) || allowed(k); }) +
           ResolutionDepartures(before, after, quarterTurn);
}

QStringList TagDepartures(const TTagListing& before, const TTagListing& after,
                          const std::function<bool(const QString& key)>& allowed) {
    QStringList out;
    QSet<QString> keys(before.Keys.begin(), before.Keys.end());
    keys.unite(QSet<QString>(after.Keys.begin(), after.Keys.end()));
    for (const QString& k : keys) {
        if (allowed(k)) continue;
        if (before.Values.value(k) != after.Values.value(k))
            out << k + ": " + before.Values.value(k).join('|') + " -> " + after.Values.value(k).join('|');
    }
    out.sort();
    return out;
}

} // namespace ovtest
