#include "platform/metadata/FileDates.h"

#include "platform/metadata/DateReaders.h"
#include "platform/metadata/ExifPlace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <map>

#include <zlib.h>

namespace {
// More dates than any file holds (a JPEG with dozens of EXIF segments has some hundred and fifty).
constexpr std::size_t MaxDates = 4096;
} // namespace

TPiecedSource::TPiecedSource(const TByteSource& parent, std::vector<TFileSpan> pieces) : Parent(parent) {
    for (const TFileSpan& p : pieces)
        if (parent.Holds(p.At, p.Size) && p.Size > 0) {
            Pieces.push_back(p);
            N += p.Size;
        }
}

bool TPiecedSource::Read(quint64 at, quint64 n, unsigned char* out) const {
    if (!Holds(at, n)) return false;
    for (const TFileSpan& span : Map(at, n)) {
        if (!Parent.Read(span.At, span.Size, out)) return false;
        out += span.Size;
    }
    return true;
}

std::vector<TFileSpan> TPiecedSource::Map(quint64 at, quint64 n) const {
    std::vector<TFileSpan> out;
    if (!Holds(at, n) || n == 0) return out;
    quint64 start = 0;
    for (const TFileSpan& p : Pieces) {
        if (n == 0) break;
        if (at < start + p.Size) {
            const quint64 within = at - start;
            const quint64 part = std::min(n, p.Size - within);
            if (!out.empty() && out.back().At + out.back().Size == p.At + within)
                out.back().Size += part;
            else
                out.push_back({p.At + within, part});
            at += part;
            n -= part;
        }
        start += p.Size;
    }
    return out;
}

void TDateListBuilder::Add(TFileDate d) {
    if (List.Dates.size() >= MaxDates) {
        List.TooMany = true;
        List.Complete = false;
        return;
    }
    List.Dates.push_back(std::move(d));
}

bool CaptureDateOf(const TFileDate& d, TCaptureDate& which) {
    switch (d.Block) {
    case TDateBlockKind::Ciff:
        which = TCaptureDate::ExifOriginal;
        return true;
    case TDateBlockKind::Exif:
        switch (d.Kind) {
        case TDateKind::Original:
            which = TCaptureDate::ExifOriginal;
            return true;
        case TDateKind::Digitized:
            which = TCaptureDate::ExifDigitized;
            return true;
        case TDateKind::Modify:
            which = TCaptureDate::ExifModify;
            return d.TakesNewTime; // IFD0's, not a preview's or a further block's
        }
        return false;
    case TDateBlockKind::Xmp:
        for (const auto& [name, w] : {std::pair{"exif:DateTimeOriginal ", TCaptureDate::XmpOriginal},
                                      std::pair{"photoshop:DateCreated ", TCaptureDate::XmpCreated},
                                      std::pair{"xmp:CreateDate ", TCaptureDate::XmpCreate}})
            if (d.Place.startsWith(name)) {
                which = w;
                return true;
            }
        return false;
    case TDateBlockKind::Iptc:
        which = TCaptureDate::IptcCreated;
        return d.Place == "2:55";
    }
    return false;
}

std::vector<const char*> CaptureDateKeys(TCaptureDate which) {
    switch (which) {
    case TCaptureDate::ExifOriginal:
        return {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTimeOriginal"};
    case TCaptureDate::XmpOriginal:
        return {"Xmp.exif.DateTimeOriginal"};
    case TCaptureDate::XmpCreated:
        return {"Xmp.photoshop.DateCreated"};
    case TCaptureDate::IptcCreated:
        return {"Iptc.Application2.DateCreated"};
    case TCaptureDate::ExifDigitized:
        return {"Exif.Photo.DateTimeDigitized"};
    case TCaptureDate::XmpCreate:
        return {"Xmp.xmp.CreateDate"};
    case TCaptureDate::ExifModify:
        return {"Exif.Image.DateTime"};
    }
    return {};
}

bool TFileDateList::HoldsCaptureDate() const {
    return std::any_of(Dates.begin(), Dates.end(),
                       [](const TFileDate& d) { return d.Kind != TDateKind::Modify; });
}

TFileDateList ListFileDates(const TByteSource& s) {
    TFileDateList list;
    TDateListBuilder b{list};
    list.Format = FileFormat(s);
    const QString& f = list.Format;
    if (f == QLatin1String("JPEG"))
        ReadJpegDates(s, 0, s.Size(), "JPEG", true, b);
    else if (f == QLatin1String("PNG"))
        ReadPngDates(s, b);
    else if (f == QLatin1String("RAF"))
        ReadRafDates(s, b);
    else if (f == QLatin1String("MRW"))
        ReadMrwDates(s, b);
    else if (f == QLatin1String("CRW"))
        ReadCrwDates(s, b);
    else if (f == QLatin1String("CR3"))
        ReadCr3Dates(s, b);
    else if (f == QLatin1String("HEIC") || f == QLatin1String("HEIF") || f == QLatin1String("AVIF"))
        ReadBmffDates(s, f.toLatin1(), b);
    else if (f == QLatin1String("WEBP"))
        ReadWebpDates(s, b);
    else if (f == QLatin1String("TIFF") || f == QLatin1String("RW2") || f == QLatin1String("ORF"))
        ReadTiffDates(s, 0, s.Size(), f.toLatin1(), TTiffRole::Main, f != QLatin1String("TIFF"), b);
    return list;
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

QDateTime ExifWallTime(const QByteArray& text) {
    QDateTime t =
        QDateTime::fromString(QString::fromLatin1(text.left(19)), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (t.isValid()) t.setTimeSpec(Qt::UTC);
    return t;
}

// The wall time an XMP date gives (a date alone at midnight); invalid for a year or month alone.
QDateTime XmpWallTime(const QByteArray& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})[-:](\\d{2})[-:](\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?)?"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(text.trimmed()));
    if (!m.hasMatch()) return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

// An IPTC date "CCYYMMDD" and time "HHMMSS" with what follows it (a zone).
bool IptcDate(const QByteArray& t, QDate& d) {
    if (t.size() != 8) return false;
    bool a, b, c;
    d = QDate(t.left(4).toInt(&a), t.mid(4, 2).toInt(&b), t.mid(6, 2).toInt(&c));
    return a && b && c && d.isValid();
}
// "HHMMSS", then maybe a fraction and a zone: every form the readers of IPTC take.
bool IptcTime(const QByteArray& t, QTime& time) {
    static const QRegularExpression form(QStringLiteral("^\\d{6}(?:\\.\\d{1,9})?(?:[+-]\\d{4})?$"));
    if (!form.match(QString::fromLatin1(t)).hasMatch()) return false;
    time = QTime(t.left(2).toInt(), t.mid(2, 2).toInt(), t.mid(4, 2).toInt());
    return time.isValid();
}

struct TNewText {
    QByteArray Text; // what the value becomes (the whole of it); equal to the old text when it stays
    bool OutOfRange = false;
    bool Unfit = false;  // it cannot take the new value in its form
    qsizetype Grows = 0; // bytes it gains (an XMP time to the minute taking seconds)
};

TNewText NewExifText(const TFileDate& d, const QByteArray& newDate, qint64 shift, bool fillBlank) {
    TNewText r{d.Text};
    const QDateTime old = ExifWallTime(d.Text);
    QByteArray date;
    // A capture date that is no date (blanks, the zeros of a clock never set) takes the new time only where
    // the file holds no date at all: beside a date the file does hold it stays as it is. The modify date
    // takes it whatever it held.
    if (d.TakesNewTime && (old.isValid() || fillBlank || d.Kind == TDateKind::Modify)) {
        date = newDate;
    } else if (old.isValid()) {
        bool out = false;
        date = ShiftExifDateText(d.Text.left(19), shift, &out);
        r.OutOfRange = out;
    }
    if (date.isEmpty()) return r; // no date: it stays as it is
    if (d.Length < quint64(date.size())) {
        r.Unfit = true;
        return r;
    }
    // A fraction or zone after the date stays; a text that was no date is written over in its first bytes.
    r.Text = date + (old.isValid() ? d.Text.mid(19) : d.Text.mid(date.size()));
    return r;
}

// An XMP value that holds no date to move, and stays as it is: nothing, a clock never set (zeros), a year or
// a year and month alone.
bool XmpValueStays(const QByteArray& text) {
    static const QRegularExpression none(QStringLiteral("^(?:[0:T .Z+-]*|\\d{4}(?:-\\d{2})?)$"));
    return none.match(QString::fromLatin1(text)).hasMatch();
}

TNewText NewXmpText(const TFileDate& d, const QByteArray& newDate, qint64 shift, const QTime& captured) {
    TNewText r{d.Text};
    // A value written other than as its text (a character reference) cannot be written over in place.
    if (!d.Verbatim) {
        r.Unfit = true;
        return r;
    }
    bool out = false;
    qint64 moveBy = shift;
    QTime timeOfDay = captured;
    if (d.TakesNewTime) {
        const QDateTime old = XmpWallTime(d.Text), target = ExifWallTime(newDate);
        if (!old.isValid() || !target.isValid()) return r;
        moveBy = old.secsTo(target);
        timeOfDay = QTime(0, 0);
    }
    // A time written to the minute that moves by seconds takes them: the value grows by ":SS".
    QString text = QString::fromLatin1(d.Text);
    TXmpDateParts parts;
    if (moveBy % 60 != 0 && ParseXmpDate(text, parts) && parts.HasTime && !parts.HasSeconds)
        text.insert(16, QStringLiteral(":00"));
    const QString moved = ShiftXmpDateText(text, moveBy, timeOfDay, &out);
    r.OutOfRange = out;
    // A capture date whose text is no one date (a list of two, a text of its own) cannot take its new value;
    // a modify date that is none stays, as readers take no time from it.
    if (moved.isEmpty() && !out && d.Kind != TDateKind::Modify && !XmpValueStays(d.Text)) r.Unfit = true;
    if (moved.isEmpty()) return r;
    r.Text = moved.toLatin1();
    r.Grows = r.Text.size() - d.Text.size();
    r.Unfit = r.Grows < 0;
    return r;
}

// An IPTC date or time moves with its partner (55 with 60, 62 with 63 of the same block): a time that
// passes midnight takes its date along.
TNewText NewIptcText(const TFileDateList& list, std::size_t index, qint64 shift, const QTime& captured) {
    const TFileDate& d = list.Dates[index];
    TNewText r{d.Text};
    const bool isDate = d.Form == TDateForm::IptcDate;
    const QByteArray partnerPlace = d.Place == "2:55"   ? "2:60"
                                    : d.Place == "2:60" ? "2:55"
                                    : d.Place == "2:62" ? "2:63"
                                                        : "2:62";
    const TFileDate* other = nullptr;
    for (const TFileDate& o : list.Dates)
        if (o.Block == TDateBlockKind::Iptc && o.BlockIndex == d.BlockIndex && o.Place == partnerPlace) {
            other = &o;
            break;
        }
    QDate date;
    QTime time;
    const bool hasDate = IptcDate(isDate ? d.Text : other ? other->Text : QByteArray(), date);
    const bool hasTime = IptcTime(isDate ? (other ? other->Text : QByteArray()) : d.Text, time);
    if (isDate ? !hasDate : !hasTime) return r; // no date: it stays
    // A time beside a date that is none (zeros) stays with it: a shift of days cannot move it alone.
    if (!isDate && !hasDate && other) return r;
    if (!hasDate) date = QDate(2000, 1, 1); // a time alone moves round the clock
    if (!hasTime) time = captured;
    if (!MoveWallTime(date, time, shift)) {
        r.OutOfRange = true;
        return r;
    }
    r.Text = isDate ? date.toString(QStringLiteral("yyyyMMdd")).toLatin1()
                    : time.toString(QStringLiteral("HHmmss")).toLatin1() + d.Text.mid(6);
    return r;
}

TNewText NewCiffText(const TFileDate& d, const QByteArray& newDate, qint64 shift) {
    TNewText r{d.Text};
    if (d.Text.size() != 4) return r;
    qint64 seconds = 0;
    if (d.TakesNewTime) {
        const QDateTime target = ExifWallTime(newDate);
        if (!target.isValid()) return r;
        seconds = target.toSecsSinceEpoch();
    } else {
        // Seconds of the camera's wall time: they move as they are. None (zeros) stays.
        for (int i = 3; i >= 0; --i)
            seconds = seconds << 8 | uchar(d.Text[i]);
        if (seconds == 0) return r;
        seconds += shift;
    }
    if (seconds < 0 || seconds > qint64(0xFFFFFFFF)) {
        r.OutOfRange = true;
        return r;
    }
    r.Text = QByteArray(4, '\0');
    for (int i = 0; i < 4; ++i)
        r.Text[i] = char((seconds >> (8 * i)) & 0xFF);
    return r;
}

// Whether a value holds a date at all (a year alone will do), whatever it may take.
bool HoldsADate(const TFileDate& d) {
    switch (d.Form) {
    case TDateForm::ExifText:
        return ExifWallTime(d.Text).isValid();
    case TDateForm::XmpText: {
        const QByteArray t = d.Text.trimmed();
        return t.size() >= 4 &&
               std::all_of(t.begin(), t.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }) &&
               t.left(4) != "0000";
    }
    case TDateForm::IptcDate:
        return QDate::fromString(QString::fromLatin1(d.Text), QStringLiteral("yyyyMMdd")).isValid();
    case TDateForm::IptcTime:
        return false; // a time alone is no date
    case TDateForm::CiffSeconds:
        return d.Text != QByteArray(d.Text.size(), '\0');
    }
    return false;
}

bool Overlaps(const TFileSpan& a, const TFileSpan& b) {
    return a.At < b.At + b.Size && b.At < a.At + a.Size;
}
// Where n bytes from offset at of a run of spans stand in the file.
std::vector<TFileSpan> MapInto(const std::vector<TFileSpan>& spans, quint64 at, quint64 n) {
    std::vector<TFileSpan> out;
    quint64 start = 0;
    for (const TFileSpan& p : spans) {
        if (n == 0) break;
        if (at < start + p.Size) {
            const quint64 part = std::min(n, p.Size - (at - start));
            out.push_back({p.At + (at - start), part});
            at += part;
            n -= part;
        }
        start += p.Size;
    }
    if (n != 0) out.clear();
    return out;
}

// Where a file offset stands in a run of spans; false when it is outside them.
bool OffsetIn(const std::vector<TFileSpan>& spans, quint64 fileAt, quint64& at) {
    quint64 start = 0;
    for (const TFileSpan& p : spans) {
        if (fileAt >= p.At && fileAt < p.At + p.Size) {
            at = start + (fileAt - p.At);
            return true;
        }
        start += p.Size;
    }
    return false;
}

// An XMP packet whose values grow, written anew from its first growing value to the end of its padding.
struct TPacketRewrite {
    const TXmpRoom* Room = nullptr;
    quint64 Start = 0; // in the packet
    QByteArray Bytes;  // what stands from Start to the padding's end
    // Where the packet's old bytes from Start to its padding went: (old offset, bytes gained before it).
    std::vector<std::pair<quint64, qsizetype>> Moves;
};
} // namespace

TDatePlan PlanDateWrites(const TFileDateList& list, const QByteArray& newDate, qint64 shift,
                         const QTime& captured) {
    TDatePlan plan;
    // The first date that cannot take its value refuses the plan; every date's new text is still worked
    // out, for a copy made another way to be checked by.
    const auto refuse = [&plan](TDatePlanRefusal why, const TFileDate* d, const QByteArray& more = {}) {
        if (plan.Refusal != TDatePlanRefusal::None) return;
        plan.Refusal = why;
        if (d) plan.Why = d->Container + ' ' + d->Place + " '" + d->Text + "'";
        if (!more.isEmpty()) plan.Why += (plan.Why.isEmpty() ? "" : ": ") + more;
    };
    if (list.TooMany)
        refuse(TDatePlanRefusal::Unreadable, nullptr, "a block holds more dates than any camera writes");
    if (!list.Complete)
        refuse(TDatePlanRefusal::Unreadable, nullptr, "not every block of the file could be read");
    const bool fillBlank = std::none_of(list.Dates.begin(), list.Dates.end(), HoldsADate);
    std::vector<TNewText> texts;
    for (std::size_t i = 0; i < list.Dates.size(); ++i) {
        const TFileDate& d = list.Dates[i];
        TNewText n;
        switch (d.Form) {
        case TDateForm::ExifText:
            n = NewExifText(d, newDate, shift, fillBlank);
            break;
        case TDateForm::XmpText:
            n = NewXmpText(d, newDate, shift, captured);
            break;
        case TDateForm::IptcDate:
        case TDateForm::IptcTime:
            n = NewIptcText(list, i, shift, captured);
            break;
        case TDateForm::CiffSeconds:
            n = NewCiffText(d, newDate, shift);
            break;
        }
        if (n.OutOfRange) refuse(TDatePlanRefusal::OutOfRange, &d);
        if (n.Unfit) refuse(TDatePlanRefusal::NotWritable, &d);
        plan.Expected.push_back(n.Text);
        texts.push_back(n);
    }
    // Packets whose values grow take the room from their padding.
    std::map<int, TPacketRewrite> packets; // by XMP block
    for (std::size_t i = 0; i < list.Dates.size(); ++i) {
        const TFileDate& d = list.Dates[i];
        if (texts[i].Grows <= 0 || texts[i].OutOfRange || !d.Writable()) continue;
        const auto room = std::find_if(list.XmpRooms.begin(), list.XmpRooms.end(),
                                       [&d](const TXmpRoom& r) { return r.BlockIndex == d.BlockIndex; });
        if (room == list.XmpRooms.end() || d.BlockAt < room->From) {
            refuse(TDatePlanRefusal::NotWritable, &d, "its packet has no padding to grow into");
            continue;
        }
        TPacketRewrite& p = packets[d.BlockIndex];
        if (!p.Room || d.BlockAt < p.Start) p.Start = d.BlockAt;
        p.Room = &*room;
    }
    const auto covered = [&packets](const TFileDate& d) {
        const auto it = packets.find(d.BlockIndex);
        return d.Block == TDateBlockKind::Xmp && it != packets.end() && d.BlockAt >= it->second.Start;
    };
    for (auto& [block, p] : packets) {
        const TXmpRoom& room = *p.Room;
        const qsizetype tail = room.Tail.size() - qsizetype(room.Padding);
        QByteArray bytes;
        qsizetype from = qsizetype(p.Start - room.From), grown = 0;
        std::vector<std::size_t> inPacket;
        for (std::size_t i = 0; i < list.Dates.size(); ++i)
            if (covered(list.Dates[i])) inPacket.push_back(i);
        std::sort(inPacket.begin(), inPacket.end(), [&list](std::size_t a, std::size_t b) {
            return list.Dates[a].BlockAt < list.Dates[b].BlockAt;
        });
        for (const std::size_t i : inPacket) {
            const TFileDate& d = list.Dates[i];
            const qsizetype at = qsizetype(d.BlockAt - room.From);
            if (at < from || at + d.Text.size() > tail) {
                refuse(TDatePlanRefusal::NotWritable, &d, "it stands after its packet's padding");
                break;
            }
            bytes += room.Tail.mid(from, at - from);
            p.Moves.push_back({room.From + quint64(from), grown});
            bytes += plan.Expected[i];
            grown += plan.Expected[i].size() - d.Text.size();
            from = at + d.Text.size();
        }
        p.Moves.push_back({room.From + quint64(from), grown});
        if (grown > qsizetype(room.Padding)) {
            refuse(TDatePlanRefusal::NotWritable, &list.Dates[inPacket.front()],
                   "its packet's padding has " + QByteArray::number(room.Padding) + " bytes, it needs " +
                       QByteArray::number(grown));
            continue;
        }
        bytes += room.Tail.mid(from, tail - from);
        bytes += room.Tail.right(qsizetype(room.Padding) - grown);
        p.Bytes = bytes;
    }
    std::map<quint64, QByteArray> writes; // by offset: what goes there
    std::vector<TFileSpan> kept;          // the values of the dates that keep their text
    for (std::size_t i = 0; i < list.Dates.size(); ++i) {
        const TFileDate& d = list.Dates[i];
        const TNewText& n = texts[i];
        if (covered(d)) continue;
        if (n.Text == d.Text || n.OutOfRange || n.Unfit) {
            kept.insert(kept.end(), d.Spans.begin(), d.Spans.end());
            continue;
        }
        if (!d.Writable()) {
            refuse(list.DatesOutOfReach ? TDatePlanRefusal::OutOfReach : TDatePlanRefusal::NotWritable, &d,
                   list.DatesOutOfReach ? "it stands where it cannot be written in place"
                                        : "it shares its bytes with another value");
            continue;
        }
        // An EXIF text ends at its NUL where the value has room for one: what stood after it stays.
        QByteArray bytes = n.Text;
        if (d.Form == TDateForm::ExifText && quint64(bytes.size()) < d.Length) bytes += '\0';
        qsizetype from = 0;
        for (const TFileSpan& span : d.Spans) {
            const QByteArray part = bytes.mid(from, qsizetype(span.Size));
            from += qsizetype(span.Size);
            if (part.isEmpty()) break;
            const auto [it, added] = writes.emplace(span.At, part);
            // One value shared by dates that part ways cannot take both.
            if (!added && it->second != part) refuse(TDatePlanRefusal::SharedValue, &d);
        }
    }
    for (const auto& [block, p] : packets) {
        if (p.Bytes.isEmpty()) continue;
        qsizetype from = 0;
        for (const TFileSpan& span :
             MapInto(p.Room->Spans, p.Start - p.Room->From, quint64(p.Bytes.size()))) {
            writes.emplace(span.At, p.Bytes.mid(from, qsizetype(span.Size)));
            from += qsizetype(span.Size);
        }
    }
    // Values that overlap without starting together: writing one changes the other's text.
    for (auto it = writes.begin(); it != writes.end(); ++it) {
        const TFileSpan ws{it->first, quint64(it->second.size())};
        const auto next = std::next(it);
        if (next != writes.end() && Overlaps(ws, TFileSpan{next->first, quint64(next->second.size())}))
            refuse(TDatePlanRefusal::SharedValue, nullptr,
                   "two values overlap at byte " + QByteArray::number(next->first));
        for (const TFileSpan& k : kept)
            if (Overlaps(ws, k))
                refuse(TDatePlanRefusal::SharedValue, nullptr,
                       "a value that stays overlaps one that moves at byte " + QByteArray::number(k.At));
    }
    if (list.DatesOutOfReach && !writes.empty())
        refuse(TDatePlanRefusal::OutOfReach, nullptr, "dates stand where they cannot be written in place");
    if (plan.Refusal != TDatePlanRefusal::None) return plan;
    for (const auto& [at, bytes] : writes)
        plan.Writes.push_back({at, bytes});
    for (const TDateFixup& f : list.Fixups) {
        const bool touched = std::any_of(plan.Writes.begin(), plan.Writes.end(), [&f](const TDateWrite& w) {
            const TFileSpan ws{w.At, quint64(w.Bytes.size())};
            return std::any_of(f.Covers.begin(), f.Covers.end(),
                               [&ws](const TFileSpan& c) { return Overlaps(c, ws); });
        });
        if (touched) plan.Fixups.push_back(f);
    }
    // A fixup's value that stands in bytes a grown value pushed on goes with them (the GUID of extended
    // XMP in its main packet).
    for (TDateFixup& f : plan.Fixups)
        for (quint64& at : f.At)
            for (const auto& [block, p] : packets) {
                quint64 in = 0;
                if (!OffsetIn(p.Room->Spans, at, in) || p.Room->From + in < p.Start) continue;
                const quint64 old = p.Room->From + in;
                qsizetype by = 0;
                for (const auto& [start, grown] : p.Moves)
                    if (old >= start) by = grown;
                at = MapInto(p.Room->Spans, in + quint64(by), 1).front().At;
            }
    // Digests first: a checksum may cover a digest.
    std::stable_sort(plan.Fixups.begin(), plan.Fixups.end(), [](const TDateFixup& a, const TDateFixup& b) {
        return a.Kind != TDateFixup::TKind::Crc32 && b.Kind == TDateFixup::TKind::Crc32;
    });
    return plan;
}

std::vector<std::vector<TDateFixup>> FixupPasses(const std::vector<TDateFixup>& fixups) {
    std::vector<std::vector<TDateFixup>> passes(2);
    for (const TDateFixup& f : fixups)
        passes[f.Kind == TDateFixup::TKind::Crc32 ? 1 : 0].push_back(f);
    return passes;
}

bool PlanFixupWrites(const TByteSource& written, const std::vector<TDateFixup>& fixups,
                     std::vector<TDateWrite>& out) {
    out.clear();
    constexpr quint64 Piece = 1 << 20;
    for (const TDateFixup& f : fixups) {
        QCryptographicHash md5(QCryptographicHash::Md5);
        uLong crc = crc32(0, nullptr, 0);
        for (const TFileSpan& c : f.Covers)
            for (quint64 done = 0; done < c.Size;) {
                const quint64 n = std::min(Piece, c.Size - done);
                const QByteArray bytes = written.Bytes(c.At + done, n);
                if (bytes.size() != qsizetype(n)) return false;
                if (f.Kind == TDateFixup::TKind::Crc32)
                    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(n));
                else
                    md5.addData(bytes);
                done += n;
            }
        for (const quint64 at : f.At) {
            QByteArray value;
            if (f.Kind == TDateFixup::TKind::Crc32) {
                for (int i = 3; i >= 0; --i)
                    value += char((crc >> (8 * i)) & 0xFF);
            } else if (f.Kind == TDateFixup::TKind::Md5) {
                value = md5.result();
            } else {
                // The GUID in the case the file wrote it.
                const QByteArray old = written.Bytes(at, 32);
                value = md5.result().toHex();
                if (old != old.toLower()) value = value.toUpper();
            }
            out.push_back({at, value});
        }
        if (f.Kind == TDateFixup::TKind::Md5 && !f.Pieces.empty()) {
            const QByteArray value = md5.result();
            qsizetype from = 0;
            for (const TFileSpan& p : f.Pieces) {
                out.push_back({p.At, value.mid(from, qsizetype(p.Size))});
                from += qsizetype(p.Size);
            }
        }
    }
    return true;
}

bool CopyDatesAsPlanned(const TFileDateList& source, const TDatePlan& plan, const TFileDateList& copy,
                        QByteArray* why) {
    const auto fail = [why](const QByteArray& text) {
        if (why) *why = text;
        return false;
    };
    if (copy.Complete != source.Complete || copy.Dates.size() != source.Dates.size() ||
        plan.Expected.size() != source.Dates.size())
        return fail("the copy's dates cannot be listed as its source's");
    for (std::size_t i = 0; i < copy.Dates.size(); ++i) {
        const TFileDate& s = source.Dates[i];
        const TFileDate& c = copy.Dates[i];
        if (c.Block != s.Block || c.BlockIndex != s.BlockIndex || c.Place != s.Place ||
            c.Container != s.Container)
            return fail(s.Container + ' ' + s.Place + " stands elsewhere in the copy");
        if (c.Text != plan.Expected[i])
            return fail(s.Container + ' ' + s.Place + " reads '" + c.Text + "', not '" + plan.Expected[i] +
                        "'");
    }
    return true;
}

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
    // The EXIF separators go with a blank: "2023:01:04T12:40:17" is no date to other readers, so it stays.
    if (parts.DateSeparator == QLatin1String(":") && parts.TimeSeparator == QLatin1String("T")) return false;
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
