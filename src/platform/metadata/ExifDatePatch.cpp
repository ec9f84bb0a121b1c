#include "platform/metadata/ExifDatePatch.h"

#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"
#include "platform/metadata/FileDates.h"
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

// The TIFF block of the file's EXIF segment, checked to be the only EXIF segment before the image data, with
// the standard head, and not to stand beside XMP capture dates.
bool FindExifTiff(const unsigned char* p, quint64 n, quint64& tiff, quint64& tiffSize) {
    const TMemoryByteSource source(reinterpret_cast<const char*>(p), qint64(n));
    TJpegExifPick pick;
    bool xmpDates = false;
    const bool walked = WalkJpegSegments(p, n, [&](const TJpegSegment& s) {
        pick.See(source, s);
        // Two EXIF segments, or XMP dates beside them: the library decides what that means.
        if (pick.Further > 0) return false;
        xmpDates = s.Marker == 0xE1 && XmpHoldsDates(s.Body, s.BodySize);
        return !xmpDates;
    });
    if (!walked || xmpDates || !pick.Found() || !pick.StandardHead || pick.BodySize < 14) return false;
    tiff = pick.BodyAt + 6;
    tiffSize = pick.BodySize - 6;
    return true;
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
    TTiffUsedRanges used;
    if (!used.Build(walk)) return false;
    const TTiffDirectory& ifd0 = walk.Dirs.front();
    const TTiffEntry* exifPointer = TTiffWalk::Find(ifd0, TiffTag::ExifIfd, true);
    if (!exifPointer || exifPointer->Count != 1) return false;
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
            if (IsTiffDateTag(e.Tag) && std::find(targets, targets + count, &e) == targets + count)
                return false;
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
    const TFileDateList list = ListFileDates(TMemoryByteSource(data, size));
    if (tooMany) *tooMany = list.TooMany;
    if (list.Format != QLatin1String("JPEG") && list.Format != QLatin1String("TIFF")) return false;
    for (const TFileDate& d : list.Dates) {
        if (d.Block != TDateBlockKind::Exif) continue;
        TExifDate e;
        e.Block = d.BlockIndex;
        const qsizetype blank = d.Place.indexOf(' ');
        e.Directory = d.Place.left(blank);
        e.Tag = quint16(d.Place.mid(blank + 1).toUInt(nullptr, 16));
        e.TakesNewTime = d.TakesNewTime;
        e.Text = d.Text;
        e.At = d.Spans.empty() ? -1 : qint64(d.Spans.front().At);
        dates.push_back(e);
    }
    return list.Complete;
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
