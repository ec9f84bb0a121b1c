/*
 * Tells a file's kind from its first bytes and finds where its EXIF block stands or, failing that,
 * where a new one would go. FindExifPlace clears the result, asks FileFormat for the kind and
 * hands JPEG, PNG and WebP to a walker of their own, while a TIFF-based file is taken whole as the
 * block. The walkers fill the same TExifPlace: the holder, further blocks counted beside the
 * chosen one, whether the walk got through, and the offset for an insert. TJpegExifPick carries
 * its choice from segment to segment, so it must be shown them in file order.
 */
#include "platform/metadata/ExifPlace.h"

#include "platform/metadata/BmffBoxes.h"
#include "platform/metadata/BoundedInflate.h"
#include "platform/metadata/DateReaders.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/PngChunks.h"
#include "platform/metadata/RiffChunks.h"
#include "platform/metadata/TiffDirectories.h"

#include <algorithm>

namespace {
// More chunks than any PNG holds; past them the file is not walked.
constexpr std::size_t MaxPngChunks = 100000;
// A text profile larger than this is not decoded.
constexpr quint64 MaxProfileChunk = 16 * 1024 * 1024;

TExifFind FindInJpeg(const TByteSource& s, TExifPlace& place) {
    TJpegExifPick pick;
    bool head = true; // still among the JFIF and JFXX segments that stand first
    // Offset 2 is just past the start marker FF D8, so a file without a JFIF head takes the new
    // segment as its first.
    place.NewAt = 2;
    place.Whole = WalkJpegSegments(
        s, 0, s.Size(),
        [&](const TJpegSegment& seg) {
            // Only an unbroken run of these at the start moves NewAt: a JFIF segment at 2 with
            // Size 18 puts it at 20. The first other segment ends the run for good.
            if (head && seg.Marker == 0xE0) {
                const QByteArray id = s.Bytes(seg.BodyAt, 5);
                if (id == QByteArray("JFIF\0", 5) || id == QByteArray("JFXX\0", 5)) {
                    place.NewAt = seg.At + seg.Size;
                    return true;
                }
            }
            head = false;
            pick.See(s, seg);
            return true;
        },
        true);
    // A damaged file still counts as found when a segment with the standard head was seen before
    // the break. Without one, None needs a complete walk, since EXIF could stand beyond the
    // damage.
    if (!pick.Found() || (!place.Whole && !pick.StandardHead))
        return place.Whole ? TExifFind::None : TExifFind::Unreadable;
    place.In = TExifHolder::JpegSegment;
    place.HolderAt = pick.At;
    // The block starts after the six-byte head. IsExifSegment has already refused bodies shorter
    // than that, so the subtraction cannot wrap.
    place.Base = pick.BodyAt + 6;
    place.Size = pick.BodySize - 6;
    place.StandardHead = pick.StandardHead;
    place.Further = pick.Further;
    place.AfterPictureIndex = pick.AfterPictureIndex;
    return TExifFind::Found;
}

bool IsLetters(const QByteArray& type) {
    return std::all_of(type.begin(), type.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Whether a tEXt or zTXt chunk (data: its bytes) is a text profile of EXIF that decodes.
bool IsExifProfile(const QByteArray& type, const QByteArray& data) {
    bool valid = false;
    const QByteArray bytes = PngExifProfileBytes(type, data, &valid);
    return valid && !bytes.isEmpty();
}

TExifFind FindInPng(const TByteSource& s, TExifPlace& place) {
    const quint64 n = s.Size();
    quint64 pos = 8;
    qint64 profile = -1; // the first text chunk that may be a profile of EXIF
    bool ended = false, found = false;
    place.Whole = true;
    // Twelve bytes are the smallest chunk: length, type and checksum around no data. With 13 data
    // bytes, a chunk at 8 is followed by one at 33.
    for (std::size_t count = 0; pos + 12 <= n; ++count) {
        const quint64 length = ReadBe32(s, pos);
        const QByteArray type = s.Bytes(pos + 4, 4);
        // Past IEND, bytes that are no chunk end the file; a chunk cut short anywhere does not.
        if (ended && !IsLetters(type)) break;
        if (count >= MaxPngChunks || !s.Holds(pos + 8, length) || !s.Holds(pos + 8 + length, 4)) {
            place.Whole = false;
            break;
        }
        if (type == "eXIf") {
            if (found) {
                ++place.Further;
            } else {
                found = true;
                place.In = TExifHolder::PngChunk;
                place.HolderAt = pos;
                place.Base = pos + 8;
                place.Size = length;
            }
        } else if (type == "IDAT" && place.NewAt == 0) {
            // Zero means no image data seen yet, which no real chunk offset can be as the walk
            // starts at 8. Later IDAT chunks leave the first one's offset alone.
            place.NewAt = pos;
        } else if ((type == "tEXt" || type == "zTXt") && profile < 0 && length <= MaxProfileChunk &&
                   s.Bytes(pos + 8, 21).startsWith("Raw profile type ")) {
            profile = qint64(pos);
        }
        if (type == "IEND") ended = true;
        pos += 12 + length;
    }
    // An eXIf chunk wins over a text profile wherever it stands, and counts even if the walk broke
    // off after it. The profile is therefore decoded only below, once the walk has shown there is
    // no such chunk.
    if (found) {
        place.NewAt = 0;
        return TExifFind::Found;
    }
    if (!place.Whole) return TExifFind::Unreadable;
    if (profile >= 0) {
        const quint64 at = quint64(profile);
        if (IsExifProfile(s.Bytes(at + 4, 4), s.Bytes(at + 8, ReadBe32(s, at)))) {
            place.In = TExifHolder::PngText;
            place.HolderAt = at;
            place.NewAt = 0;
            return TExifFind::Found;
        }
    }
    // A PNG without image data offers no place to insert before, so it is reported as unreadable,
    // not as lacking EXIF.
    return place.NewAt > 0 ? TExifFind::None : TExifFind::Unreadable;
}

TExifFind FindInWebp(const TByteSource& s, TExifPlace& place) {
    const TRiffChunks walk = WalkWebpChunks(s);
    place.Whole = walk.Whole;
    for (const TRiffChunk& c : walk.Chunks) {
        if (c.Type == "XMP " && place.NewAt == 0) place.NewAt = c.At;
        if (c.Type != "EXIF") continue;
        if (place.In == TExifHolder::WebpChunk) {
            ++place.Further;
            continue;
        }
        // Some chunks repeat the JPEG head before the TIFF block. With it, a chunk of 100 bytes
        // gives a block of 94 that starts 6 bytes into the data.
        const quint64 head = c.Size >= 6 && s.Bytes(c.Data, 6) == QByteArray("Exif\0\0", 6) ? 6 : 0;
        place.In = TExifHolder::WebpChunk;
        place.HolderAt = c.At;
        place.Base = c.Data + head;
        place.Size = c.Size - head;
    }
    if (place.In == TExifHolder::WebpChunk) {
        place.NewAt = 0;
        return TExifFind::Found;
    }
    if (!walk.Whole) return TExifFind::Unreadable;
    // With no XMP chunk to go before, the new one goes at the end of the RIFF data. The size
    // stored at 4 leaves out the first 8 bytes, so 1000 there means offset 1008.
    if (place.NewAt == 0) place.NewAt = 8 + quint64(ReadLe32(s, 4));
    return TExifFind::None;
}
} // namespace

// The order of the tests matters: a CRW also begins with "II", so it must be recognised before the
// general TIFF test. Content that matches nothing gives an empty string.
QString FileFormat(const TByteSource& s) {
    const QByteArray head = s.Bytes(0, std::min<quint64>(s.Size(), 16));
    const auto at = [&head](int i) { return i < head.size() ? uchar(head[i]) : 0; };
    if (head.startsWith("\xFF\xD8")) return QStringLiteral("JPEG");
    if (head.startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("PNG");
    if (head.startsWith("FUJIFILMCCD-RAW ")) return QStringLiteral("RAF");
    if (head.startsWith(QByteArray("\0MRM", 4))) return QStringLiteral("MRW");
    if (head.startsWith("II") && head.mid(6, 8) == "HEAPCCDR") return QStringLiteral("CRW");
    if (head.mid(4, 8) == "ftypcrx ") return QStringLiteral("CR3");
    if (const QByteArray kind = BmffPictureKind(head); !kind.isEmpty()) return QString::fromLatin1(kind);
    if (IsWebpHead(head)) return QStringLiteral("WEBP");
    if ((head.startsWith("II") || head.startsWith("MM")) && head.size() >= 8) {
        const bool little = at(0) == 'I';
        // Puts bytes 2 and 3 together in the file's own byte order: 2A 00 after "II" and 00 2A
        // after "MM" both give 42.
        const int magic = little ? at(3) << 8 | at(2) : at(2) << 8 | at(3);
        bool big = false;
        if (!TTiffReader::ForSource(s, 0, s.Size(), big, magic != 42)) return {};
        // Any number other than 42 and 0x55 is named ORF, so that answer rests entirely on
        // ForSource having accepted the header.
        return magic == 42     ? QStringLiteral("TIFF")
               : magic == 0x55 ? QStringLiteral("RW2")
                               : QStringLiteral("ORF");
    }
    return {};
}

TExifFind FindExifPlace(const TByteSource& source, TExifPlace& place) {
    place = TExifPlace();
    place.Format = FileFormat(source);
    if (place.Format == QLatin1String("JPEG")) return FindInJpeg(source, place);
    if (place.Format == QLatin1String("PNG")) return FindInPng(source, place);
    if (place.Format == QLatin1String("WEBP")) return FindInWebp(source, place);
    if (place.Format == QLatin1String("TIFF") || place.Format == QLatin1String("RW2") ||
        place.Format == QLatin1String("ORF")) {
        place.In = TExifHolder::Tiff;
        place.Size = source.Size();
        place.Whole = true;
        return TExifFind::Found;
    }
    return TExifFind::Kind;
}

// Takes the name in any letter case, followed by a NUL and then a NUL or FF. Only the exact "Exif"
// with two NULs is standard, so "EXIF" with two NULs passes but is not standard.
bool TJpegExifPick::IsExifSegment(const TByteSource& s, const TJpegSegment& seg, bool* standard) {
    if (seg.Marker != 0xE1 || seg.BodySize < 6) return false;
    const QByteArray head = s.Bytes(seg.BodyAt, 6);
    if (head.size() != 6 || head.left(4).toLower() != "exif" || head[4] != '\0') return false;
    const bool isStandard = head == QByteArray("Exif\0\0", 6);
    if (standard) *standard = isStandard;
    return isStandard || head[5] == '\0' || uchar(head[5]) == 0xFF;
}

// Looser than IsExifSegment: the name and its NUL may start up to 4 bytes into the body, hence the
// 9 bytes read. headAt receives that start, or 0 when nothing matched.
bool TJpegExifPick::LooksLikeExif(const TByteSource& s, const TJpegSegment& seg, quint64* headAt) {
    if (seg.Marker != 0xE1) return false;
    const QByteArray head = s.Bytes(seg.BodyAt, std::min<quint64>(seg.BodySize, 9)).toLower();
    const qsizetype at = head.indexOf(QByteArray("exif\0", 5));
    if (headAt) *headAt = quint64(std::max<qsizetype>(at, 0));
    return at >= 0 && at <= 4;
}

void TJpegExifPick::See(const TByteSource& s, const TJpegSegment& seg) {
    if (seg.Marker == 0xE2 && seg.BodySize >= 4 && s.Bytes(seg.BodyAt, 4) == QByteArray("MPF\0", 4))
        PictureIndex = true;
    bool standard = false;
    if (!IsExifSegment(s, seg, &standard)) return;
    // The first with the standard head, else the first of all.
    if (Have && (StandardHead || !standard)) {
        // Further counts the EXIF segments not chosen. For a non-standard one followed by two
        // standard ones, the second replaces the first and the count ends at 2.
        ++Further;
        return;
    }
    if (Have) ++Further;
    Have = true;
    At = seg.At;
    BodyAt = seg.BodyAt;
    BodySize = seg.BodySize;
    StandardHead = standard;
    AfterPictureIndex = PictureIndex;
}

QByteArray PngExifProfileBytes(const QByteArray& type, const QByteArray& data, bool* valid) {
    if (valid) *valid = false;
    const qsizetype nul = data.indexOf('\0');
    const QByteArray keyword = nul > 0 ? data.left(nul) : QByteArray();
    if (keyword != "Raw profile type exif" && keyword != "Raw profile type APP1") return {};
    QByteArray text;
    // Plain text follows the keyword's NUL directly. A compressed chunk has a method byte in
    // between, so its data starts one byte later, and inflating is capped to bound the memory a
    // small chunk can claim.
    if (type == "tEXt")
        text = data.mid(nul + 1);
    else if (nul + 1 < data.size())
        text = InflateAtMost(data.mid(nul + 2), MaxProfileChunk);
    return PngProfileBytes(text, valid);
}

// To be called after the block's bytes in file were changed, with place still matching its
// offsets. The checksum covers the type and the data but not the length, so it starts 4 bytes into
// the chunk. Four bytes replace four, so nothing moves; for any other holder the file stays as it
// is.
void FixPngChecksum(QByteArray& file, const TExifPlace& place) {
    if (place.In != TExifHolder::PngChunk) return;
    const quint32 crc = PngChunkCrc(file.constData() + place.HolderAt + 4, 4 + place.Size);
    file.replace(qsizetype(place.Base + place.Size), 4, NumberBytes(crc, 4, true));
}
