#include "main/saving/CopyReading.h"

#include "common/FileUtils.h"

#include <QFile>
#include <QtDebug>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using TFamily = TMetadataEntry::TFamily;

// A planned date as the library gives it (its text before and after), and as its bytes stand.
struct TMove {
    TFamily Family;
    QByteArray From, To;
    QByteArray RawFrom, RawTo;
};

// A listed value as the library stores it: an IPTC time without its zone is read as one at +0000, and a
// CIFF capture time is given as the EXIF text of its seconds.
QByteArray LibraryForm(const TFileDate& d, const QByteArray& text) {
    switch (d.Form) {
    case TDateForm::IptcTime:
        return text.size() == 6 ? text + "+0000" : text;
    case TDateForm::CiffSeconds:
        return text.size() == 4 ? CiffDateText(text).toLatin1() : text;
    case TDateForm::ExifText:
    case TDateForm::XmpText:
    case TDateForm::IptcDate:
        break;
    }
    return text;
}

TFamily FamilyOf(TDateBlockKind block) {
    switch (block) {
    case TDateBlockKind::Xmp:
        return TFamily::Xmp;
    case TDateBlockKind::Iptc:
        return TFamily::Iptc;
    case TDateBlockKind::Exif:
    case TDateBlockKind::Ciff:
        break;
    }
    return TFamily::Exif;
}

std::vector<TMove> PlannedMoves(const TFileDateList& listed, const TDatePlan& plan) {
    std::vector<TMove> moves;
    for (std::size_t i = 0; i < listed.Dates.size() && i < plan.Expected.size(); ++i) {
        const TFileDate& d = listed.Dates[i];
        moves.push_back({FamilyOf(d.Block), LibraryForm(d, d.Text), LibraryForm(d, plan.Expected[i]), d.Text,
                         plan.Expected[i]});
    }
    return moves;
}

// Whether a date entry's value is a date at all (a date of zeros or blanks is none): such a value must be
// one the plan knows.
bool LooksLikeDate(const TMetadataEntry& e) {
    const QByteArray& v = e.Value;
    if (e.Family == TFamily::Iptc) {
        // "CCYYMMDD", or a time "HHMMSS..." that moves with its date.
        const bool digits = v.size() >= 6 && std::all_of(v.begin(), v.begin() + 6,
                                                         [](char c) { return c >= '0' && c <= '9'; });
        return digits && v.left(6) != "000000" && !v.startsWith("0000");
    }
    TXmpDateParts parts;
    return ParseXmpDate(QString::fromUtf8(v), parts);
}

// Whether the copy's bytes of a value are its source's but where the plan wrote over them (a maker note, an
// embedded preview, a TIFF's XMP packet or IPTC block whose bytes hold dates): each differing byte lies in a
// run that held a date's old text and now holds its new one, or in a digest the plan made again (at most
// digestSize bytes that differ together).
bool DatesWrittenOver(const QByteArray& source, const QByteArray& copy, const std::vector<TMove>& moves,
                      qsizetype digestSize) {
    if (source.size() != copy.size()) return false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] == copy[i]) continue;
        qsizetype end = -1;
        for (const TMove& m : moves) {
            const qsizetype n = m.RawFrom.size();
            if (n == 0 || n != m.RawTo.size() || m.RawFrom == m.RawTo) continue;
            for (qsizetype at = std::max<qsizetype>(0, i - n + 1); at <= i && end < 0; ++at)
                if (source.mid(at, n) == m.RawFrom && copy.mid(at, n) == m.RawTo) end = at + n;
            if (end >= 0) break;
        }
        if (end < 0 && digestSize > 0) {
            qsizetype last = i;
            for (qsizetype k = i; k < std::min(source.size(), i + digestSize); ++k)
                if (source[k] != copy[k]) last = k;
            end = last + 1;
        }
        if (end < 0) return false;
        i = end - 1;
    }
    return true;
}

bool IsHexDigest(const QByteArray& v) {
    return v.size() == 32 && std::all_of(v.begin(), v.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}
} // namespace

bool CopyReadsAsSource(const TLibraryReading& source, const TLibraryReading& copy,
                       const TFileDateList& listed, const TDatePlan& plan, const QByteArray& newDate,
                       bool exifRewritten, QByteArray* why) {
    const std::vector<TMove> moves = PlannedMoves(listed, plan);
    const bool digestsMade = std::any_of(plan.Fixups.begin(), plan.Fixups.end(), [](const TDateFixup& f) {
        return f.Kind == TDateFixup::TKind::Md5Hex;
    });
    qsizetype digestSize = 0;
    for (const TDateFixup& f : plan.Fixups)
        if (f.Kind != TDateFixup::TKind::Crc32)
            digestSize = std::max<qsizetype>(digestSize, f.Kind == TDateFixup::TKind::Md5 ? 16 : 32);
    TReadingRules rules;
    rules.Pair = [&](const TMetadataEntry& s, const TMetadataEntry& c, QByteArray& reason) {
        const QByteArray key = s.Key.toUtf8();
        const auto planned = [&](const QByteArray& to) {
            return std::any_of(moves.begin(), moves.end(), [&](const TMove& m) {
                return m.Family == s.Family && m.From == s.Value && m.To == to;
            });
        };
        // A date reads its planned value; one that is no date (zeros, blanks) may also stay as it was.
        if (s.Date && planned(c.Value)) return true;
        if (s.Date && LooksLikeDate(s)) {
            reason = key + " reads " + QuotedValue(c.Value) + " where its source's " + QuotedValue(s.Value) +
                     (c.Value == s.Value ? " was to move" : " was to read otherwise");
            return false;
        }
        if (c.Value == s.Value || (exifRewritten && s.Layout)) return true;
        if (s.Bytes && DatesWrittenOver(s.Value, c.Value, moves, digestSize)) return true;
        return digestsMade && s.Key == QLatin1String("Xmp.xmpNote.HasExtendedXMP") && IsHexDigest(c.Value);
    };
    // Only where the source held none of them: a date the program added, and the pointer to its directory.
    rules.Added = [&](const TMetadataEntry& c, bool keyBefore) {
        return !keyBefore && (((c.Key == QLatin1String("Exif.Image.DateTime") ||
                                c.Key == QLatin1String("Exif.Photo.DateTimeOriginal")) &&
                               c.Value == newDate) ||
                              c.Key == QLatin1String("Exif.Image.ExifTag"));
    };
    return ReadingsAgree(source, copy, rules, why);
}

bool VerifyCopyReading(const QString& path, dev_t device, ino_t inode, const TLibraryReading& source,
                       const TCopyDates& dates, TDatesFailure& failure) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure.Fail(TSaveFailure::CopyUnreadable, errno);
    struct stat st;
    const bool ours = ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
    const TLibraryReading copy = ours ? ReadLibraryEntries(fd) : TLibraryReading();
    ::close(fd);
    if (!ours) return failure.Fail(TSaveFailure::CopyUnreadable);
    // A source the library reads whole gives a copy it reads whole.
    if (source.Read && !copy.Read) {
        qWarning("The metadata of the copy %s cannot be read back", qUtf8Printable(path));
        return failure.Fail(TSaveFailure::CopyDiffers);
    }
    QByteArray why;
    if (!CopyReadsAsSource(source, copy, dates.Source, dates.Plan, dates.NewDate,
                           !dates.Added.Inserts.empty(), &why)) {
        qWarning("The copy %s does not hold what its source held: %s", qUtf8Printable(path), why.constData());
        return failure.Fail(TSaveFailure::CopyDiffers);
    }
    return true;
}
