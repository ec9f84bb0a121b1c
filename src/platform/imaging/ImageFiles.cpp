#include "platform/imaging/ImageFiles.h"

#include "platform/imaging/BmpTurn.h"
#include "platform/imaging/EmbeddedProfiles.h"
#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageSniff.h"
#include "platform/imaging/JpegMarkers.h"
#include "platform/imaging/JpegRecode.h"
#include "platform/imaging/PngTurn.h"
#include "platform/imaging/RawDecoder.h"
#include "platform/imaging/TiffTurn.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifBlockBuilder.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/ResolutionSwap.h"
#include "platform/metadata/TiffDirectories.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>
#include <QtDebug>
#include <cstdio>
#include <cstring>
#include <turbojpeg.h>

namespace {

int CodeOfQtFormat(const QByteArray& format) {
    static const struct {
        const char* name;
        int code;
    } table[] = {{"jpeg", 4}, {"jpg", 4},  {"png", 11}, {"tiff", 18}, {"tif", 18}, {"bmp", 0},
                 {"gif", 66}, {"ico", 42}, {"cur", 42}, {"pbm", 7},   {"pgm", 9},  {"ppm", 13},
                 {"xbm", 43}, {"xpm", 44}, {"tga", 16}, {"wbmp", 41}, {"jp2", 56}, {"psd", 31}};
    for (const auto& row : table)
        if (format == row.name) return row.code;
    return 30;
}

void DepthOfQtFormat(QImage::Format format, int& bitsPerChannel, int& channels) {
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        bitsPerChannel = 1;
        channels = 1;
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        bitsPerChannel = 8;
        channels = 1;
        break;
    case QImage::Format_Grayscale16:
        bitsPerChannel = 16;
        channels = 1;
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        bitsPerChannel = 8;
        channels = 4;
        break;
    case QImage::Format_RGBX64:
        bitsPerChannel = 16;
        channels = 3;
        break;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        bitsPerChannel = 16;
        channels = 4;
        break;
    default:
        bitsPerChannel = 8;
        channels = 3;
        break;
    }
}

// The extensions (lower case, no dot) of the files we can decode; built once, read from any thread.
const QSet<QString>& SupportedExtensions() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QByteArray& f : QImageReader::supportedImageFormats())
            s.insert(QString::fromLatin1(f).toLower());
        s.remove(QStringLiteral("svg")); // vector drawings are no photos; the browser shows them as files
        s.remove(QStringLiteral("svgz"));
        for (const char* e :
             {"jpe", "jfif", "mpo", "jps", "pns",
              // camera RAW
              "dng", "crw", "cr2", "erf", "raw", "x3f", "raf", "dcr", "kdc", "kpdc", "lrw", "mrw", "nef",
              "orf", "rw2", "pef", "iiq", "srw", "srf", "sr2", "arw", "pmp", "mos"})
            s.insert(QString::fromLatin1(e));
        return s;
    }();
    return set;
}

QString ReadIccText(const uchar* d, qint64 size, quint32 offset, quint32 length) {
    auto be32 = [&](qint64 at) {
        return quint32(d[at]) << 24 | quint32(d[at + 1]) << 16 | quint32(d[at + 2]) << 8 | quint32(d[at + 3]);
    };
    if (qint64(offset) + length > size || length < 12) return {};
    const QByteArray type(reinterpret_cast<const char*>(d + offset), 4);
    if (type == "desc") {
        const quint32 n = be32(offset + 8);
        if (n == 0 || qint64(n) > qint64(length) - 12) return {};
        return QString::fromLatin1(reinterpret_cast<const char*>(d + offset + 12), int(n - 1)).trimmed();
    }
    if (type == "mluc" && length >= 16) {
        const quint32 records = be32(offset + 8);
        const quint32 recordSize = be32(offset + 12);
        // The records must fit the tag: divided, as their claimed count and size can overflow a product.
        if (records == 0 || recordSize < 12 || records > (length - 16) / recordSize) return {};
        // Prefer English, else the first record.
        quint32 pick = 0;
        for (quint32 i = 0; i < records; ++i)
            if (d[offset + 16 + i * recordSize] == 'e' && d[offset + 17 + i * recordSize] == 'n') {
                pick = i;
                break;
            }
        const qint64 rec = offset + 16 + qint64(pick) * recordSize;
        const quint32 len = be32(rec + 4), at = be32(rec + 8);
        if (qint64(at) + len > length) return {};
        QString s;
        for (quint32 i = 0; i + 1 < len; i += 2)
            s.append(QChar(ushort(d[offset + at + i] << 8 | d[offset + at + i + 1])));
        return s.trimmed();
    }
    return {};
}

// The turned file into target through a temporary file beside it. A new target holds the source's picture
// and takes its permissions: a private file stays private. An existing target keeps its own.
bool WriteTurned(const QString& source, const QString& target, const QByteArray& whole) {
    const bool fresh = !QFileInfo::exists(target);
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (fresh) out.setPermissions(QFile::permissions(source));
    if (out.write(whole) != whole.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

// The transform holds the whole frame's coefficients, at the size the frame header claims as its own reader
// reads it: a frame above the budget, or one its data is far too short for, is refused before anything of
// that size is made. An arithmetic-coded frame is refused whatever its size: TurboJPEG writes the turned
// coefficients back Huffman-coded, a file other than the user's (and, for a flat picture that claims a large
// size, thousands of times larger), where the data bound cannot tell a damaged header from such a picture.
TQlLoadError JpegRotationRefusal(const QByteArray& data) {
    // The frame the header walk finds is the decoder's own; the decoder's header read below can still fail
    // on it (sampling factors it does not know) where the transform would go on.
    const JpegHeaderFacts facts = ReadJpegHeaderFactsFromData(data);
    if (facts.valid && !FitsPixelBudget(facts.width, facts.height)) return TQlLoadError::TooLarge;
    tjhandle tj = tjInitDecompress();
    if (!tj) return TQlLoadError::None;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // A data stream that ends before its frame header is read without an error, and without a size.
    const bool read = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(data.constData()),
                                          data.size(), &width, &height, &subsampling, &colourspace) == 0 &&
                      width > 0 && height > 0;
    tjDestroy(tj);
    // A header it cannot read, the transform refuses the same way before it makes anything.
    if (!read) return TQlLoadError::None;
    if (!FitsPixelBudget(width, height)) return TQlLoadError::TooLarge;
    if (JpegArithmeticCoded(facts)) return TQlLoadError::ArithmeticCoding;
    if (JpegDataTooShort(facts)) return TQlLoadError::Damaged;
    return TQlLoadError::None;
}

// A JPEG's parts a turn keeps as they stand: its application and comment segments in their order, and what
// follows its end of image. The picture part is what lies between. False where the segments cannot be walked.
struct TJpegKeptParts {
    QByteArray Segments;
    qint64 PictureSize = 0;
    QByteArray Trailer;
    bool Progressive = false;
    // The MP indexes (APP2 "MPF"): their offsets count from themselves to pictures after the end.
    struct TIndex {
        TJpegSegment Segment; // where it stands in the source
        qint64 KeptAt = 0;    // where it stands in Segments
    };
    std::vector<TIndex> Indexes;
    // The file as the transform reads it: without the bytes between segments, which it warns of and refuses.
    QByteArray Transformed;
};

// Whether decoders pass over the bytes between two segments: they skip bytes up to a 0xFF and take what
// follows it as a marker (a zero after it excepted), so no 0xFF may stand there but the fill before the next
// segment's own.
bool DecodersPassOver(const unsigned char* p, quint64 from, quint64 to) {
    while (to > from && p[to - 1] == 0xFF)
        --to;
    for (quint64 i = from; i + 1 < to; ++i)
        if (p[i] == 0xFF && p[i + 1] != 0x00 && p[i + 1] != 0xFF) return false;
    return true;
}

bool SplitJpegForTurn(const QByteArray& data, TJpegKeptParts& parts) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const quint64 n = quint64(data.size());
    quint64 scan = 0;
    // Bytes between the segments before the tables, which decoders pass over, stay where they stood.
    quint64 taken = 2, clean = 0;
    bool tables = false;
    const bool walked = WalkJpegSegments(
        p, n,
        [&](const TJpegSegment& s) {
            if (!tables && s.At > taken) {
                if (!DecodersPassOver(p, taken, s.At)) return false;
                parts.Segments.append(data.constData() + taken, qsizetype(s.At - taken));
                parts.Transformed.append(data.constData() + clean, qsizetype(taken - clean));
                clean = s.At;
            }
            taken = s.At + s.Size;
            const bool application = (s.Marker >= 0xE0 && s.Marker <= 0xEF) || s.Marker == 0xFE;
            tables = tables || !application;
            if (s.Marker == 0xE2 && s.BodySize >= 4 && std::memcmp(s.Body, "MPF", 4) == 0)
                parts.Indexes.push_back({s, parts.Segments.size()});
            if (application) parts.Segments.append(data.constData() + s.At, qsizetype(s.Size));
            if (s.Marker == 0xC2 || s.Marker == 0xC6 || s.Marker == 0xCA || s.Marker == 0xCE)
                parts.Progressive = true;
            if (s.Marker == 0xDA) scan = s.At;
            return true;
        },
        true);
    if (!walked || scan == 0) return false;
    // Without stray bytes the transform takes the file as it is (shared, not copied).
    if (clean == 0)
        parts.Transformed = data;
    else
        parts.Transformed.append(data.constData() + clean, data.size() - qsizetype(clean));
    // From the first scan on: entropy-coded data, stuffed bytes and restarts, and between the scans of a
    // progressive picture segments with lengths, up to the end of image.
    quint64 i = scan;
    while (i + 1 < n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const unsigned char m = p[i + 1];
        if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7)) {
            i += m == 0xFF ? 1 : 2;
            continue;
        }
        if (m == 0xD9) {
            parts.PictureSize = qint64(i + 2) - 2 - qint64(parts.Segments.size());
            parts.Trailer = data.mid(qsizetype(i + 2));
            return true;
        }
        if (i + 3 >= n) return false;
        i += 2 + (quint64(p[i + 2]) << 8 | p[i + 3]);
    }
    return false;
}

// What counts on the first picture's length, moved for a picture of pictureSize bytes: each MP index's
// size of the first picture and offsets of the further ones (counted from the index, which may stand
// elsewhere in the turned file, its segments kept in their order), and an AFCP trailer's offsets (counted
// from the file's start). The further pictures and the trailer stay byte for byte. False, the reason kept,
// where an index or the trailer cannot be read whole.
bool MoveWhatCountsOnPicture(const QByteArray& data, TJpegKeptParts& kept, qint64 pictureSize) {
    const TMemoryByteSource source(data);
    const quint64 oldEnd = 2 + quint64(kept.Segments.size()) + quint64(kept.PictureSize);
    const qint64 moved = pictureSize - kept.PictureSize;
    for (const TJpegKeptParts::TIndex& index : kept.Indexes) {
        const TJpegSegment& seg = index.Segment;
        const quint64 oldHeader = seg.BodyAt + 4;
        const quint64 newHeader = 2 + quint64(index.KeptAt) + (oldHeader - seg.At);
        TMpfIndex mpf;
        bool whole = ReadMpfIndex(source, oldHeader, seg.BodySize - 4, 0, quint64(data.size()), mpf);
        // A further picture stands after the first one's end, which the turn moves: one inside it is damage.
        for (const TMpfPicture& picture : mpf.Pictures)
            whole = whole && picture.At >= oldEnd;
        const qint64 firstSize = qint64(mpf.FirstSize) + moved;
        if (!whole || firstSize <= 0 || firstSize > 0xFFFFFFFFll) {
            ql_SetLastTurnRefusal(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_MPF");
            return false;
        }
        const auto put = [&](quint64 at, quint64 value) {
            kept.Segments.replace(qsizetype(quint64(index.KeptAt) + at - seg.At), 4,
                                  NumberBytes(value, 4, mpf.Big));
        };
        put(mpf.FirstEntryAt + 4, quint64(firstSize));
        for (const TMpfPicture& picture : mpf.Pictures) {
            const quint64 offset = quint64(qint64(picture.At) + moved) - newHeader;
            if (offset > 0xFFFFFFFFull) {
                ql_SetLastTurnRefusal(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_MPF");
                return false;
            }
            put(picture.EntryAt + 8, offset);
        }
    }
    std::vector<TFileEdit> trailer;
    if (!MoveAfcpTrailer(source, oldEnd, moved, trailer)) {
        ql_SetLastTurnRefusal(TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_TRAILER");
        return false;
    }
    for (const TFileEdit& e : trailer)
        kept.Trailer.replace(qsizetype(e.At - oldEnd), e.Bytes.size(), e.Bytes);
    return true;
}

QByteArray ReadWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool RotateJpeg(const QString& source, const QString& target, int operation, bool trim) {
    QByteArray data = ReadWhole(source);
    if (data.isEmpty()) {
        ql_SetLastTurnRefusal(TTurnRefusal::Unreadable);
        return false;
    }
    if (const TQlLoadError refusal = JpegRotationRefusal(data); refusal != TQlLoadError::None) {
        qWarning("Not turned: the frame header of %s %s", qUtf8Printable(source),
                 refusal == TQlLoadError::TooLarge           ? "claims a picture above the pixel budget"
                 : refusal == TQlLoadError::ArithmeticCoding ? "names arithmetic coding"
                                                             : "claims more than the file's data holds");
        return false;
    }
    // The kept segments tell what the pixels measure across and down: a quarter turn swaps them.
    if (operation == QL_ROTATE_CW || operation == QL_ROTATE_CCW) SwapJpegResolutions(data);
    TJpegKeptParts kept;
    if (!SplitJpegForTurn(data, kept)) {
        qWarning("Not turned: the segments of %s cannot be walked to its end of image",
                 qUtf8Printable(source));
        ql_SetLastTurnRefusal(TTurnRefusal::Unreadable);
        return false;
    }
    tjhandle tj = tjInitTransform();
    if (!tj) return false;
    tjtransform xf{};
    static const int ops[] = {TJXOP_ROT90, TJXOP_ROT270, TJXOP_ROT180, TJXOP_HFLIP, TJXOP_VFLIP};
    xf.op = ops[operation];
    // The segments are the source's own, kept below as they stand: the transform copies none of them.
    xf.options = (trim ? TJXOPT_TRIM : 0) | TJXOPT_COPYNONE;
    unsigned char* dst = nullptr;
    unsigned long dstSize = 0;
    const int rc = tjTransform(tj, reinterpret_cast<const unsigned char*>(kept.Transformed.constData()),
                               kept.Transformed.size(), 1, &dst, &dstSize, &xf, 0);
    if (rc != 0) qWarning() << "Lossless transform failed:" << source << tjGetErrorStr2(tj);
    tjDestroy(tj);
    QByteArray picture;
    // Huffman tables made for the turned coefficients keep the picture about its size: the transform's
    // standard tables grow it by a quarter at each turn.
    const bool recoded =
        rc == 0 && dst && dstSize > 0 &&
        RecodeJpegOptimized(QByteArray::fromRawData(reinterpret_cast<const char*>(dst), qsizetype(dstSize)),
                            kept.Progressive, picture);
    tjFree(dst);
    if (!recoded) {
        ql_SetLastTurnRefusal(TTurnRefusal::Unreadable);
        return false;
    }
    if (!MoveWhatCountsOnPicture(data, kept, picture.size())) {
        qWarning("Not turned: %s keeps data after its picture whose offsets cannot be read whole",
                 qUtf8Printable(source));
        return false;
    }
    return WriteTurned(source, target, QByteArray("\xFF\xD8", 2) + kept.Segments + picture + kept.Trailer);
}

bool RotateBmp(const QString& source, const QString& target, int operation) {
    const QByteArray data = ReadWhole(source);
    QByteArray turned;
    return TurnBmp(data, operation, turned) && WriteTurned(source, target, turned);
}

// A file turned by one of the program's own writers, bytes to bytes: read whole, written in its place, or
// left as it was with why.
bool RotateWithOwnWriter(const QString& source, const QString& target,
                         const std::function<bool(const QByteArray&, QByteArray&, TTurnWhy&)>& turn) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = in.readAll();
    in.close();
    QByteArray turned;
    TTurnWhy why;
    if (!turn(bytes, turned, why)) {
        qWarning("Not turned: %s (%d %s)", qUtf8Printable(source), int(why.Refusal), why.What.constData());
        ql_SetLastTurnRefusal(why.Refusal, why.What);
        return false;
    }
    return WriteTurned(source, target, turned);
}

// A PNG turned by the program's own writer: its chunks kept as they stand, its picture coded anew.
bool RotatePng(const QString& source, const QString& target, int operation) {
    return RotateWithOwnWriter(source, target,
                               [operation](const QByteArray& png, QByteArray& out, TTurnWhy& why) {
                                   return TurnPng(png, operation, out, why);
                               });
}

// What the information panel names a profile by: its own description, else the colour space's.
QString ProfileDescription(const QByteArray& icc) {
    if (icc.isEmpty()) return {};
    const QString description = IccProfileDescription(icc);
    return description.isEmpty() ? QColorSpace::fromIccProfile(icc).description().trimmed() : description;
}

// A TIFF is turned by the program itself: its pictures written anew in their own coding, every other byte
// kept (TiffTurn). What its header tells (too large, damaged) the notice asks the header for.
bool RotateTiff(const QString& source, const QString& target, int operation) {
    return RotateWithOwnWriter(source, target,
                               [operation](const QByteArray& tiff, QByteArray& out, TTurnWhy& why) {
                                   TTiffTurnWhy found;
                                   const bool turned = TurnTiff(tiff, operation, out, found);
                                   why = TTurnWhy{found.Turn, found.What};
                                   return turned;
                               });
}

bool IsTiff(const ImageSniff& sniff) {
    return sniff.kind == ImageKind::Qt && sniff.qtFormat == "tiff";
}

} // namespace

bool ql_cGetImageFileInfo_IL(const QString& file, int& width, int& height, int& bitsPerChannel, int& channels,
                             QString* profile) {
    width = height = bitsPerChannel = channels = 0;
    if (profile) profile->clear();
    try {
        const ImageSniff sniff = SniffImageFile(file);
        switch (sniff.kind) {
        case ImageKind::Jpeg: {
            const JpegHeaderFacts f = ReadJpegHeaderFacts(file);
            if (!f.valid) return false;
            width = f.width;
            height = f.height;
            bitsPerChannel = f.precision;
            channels = f.components;
            if (profile) *profile = ProfileDescription(f.iccProfile);
            return true;
        }
        case ImageKind::Raw:
            if (sniff.raw.width <= 0 || sniff.raw.height <= 0) return false;
            width = sniff.raw.width;
            height = sniff.raw.height;
            bitsPerChannel = 16;
            channels = 3;
            return true;
        case ImageKind::Qt: {
            QImageReader reader(file, sniff.qtFormat);
            const QSize size = reader.size();
            if (!size.isValid() || size.isEmpty()) return false;
            width = size.width();
            height = size.height();
            DepthOfQtFormat(reader.imageFormat(), bitsPerChannel, channels);
            if (profile) ql_cGetImageICCProfile_InfoW(file, *profile);
            return true;
        }
        case ImageKind::None:
            break;
        }
    } catch (const std::exception& e) {
        qWarning() << "Reading image file information failed:" << file << e.what();
    }
    return false;
}

bool ql_cGetImageFileFormat(const QString& file, int& code) {
    code = 30;
    try {
        const ImageSniff sniff = SniffImageFile(file);
        switch (sniff.kind) {
        case ImageKind::Jpeg:
            code = ReadJpegHeaderFacts(file).mpStereo ? 129 : 4;
            break;
        case ImageKind::Qt:
            code = CodeOfQtFormat(sniff.qtFormat);
            break;
        case ImageKind::Raw:
            code = RawFormatCodeForMake(sniff.raw.make, sniff.raw.isDng);
            break;
        case ImageKind::None:
            break;
        }
    } catch (const std::exception& e) {
        qWarning() << "Format detection failed:" << file << e.what();
        code = 30;
    }
    return code != 30;
}

bool ql_cIsSupportedImageFileW(const QString& file) {
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || dot == file.size() - 1)
        return false; // no extension, or a hidden file's name only
    return SupportedExtensions().contains(file.mid(dot + 1).toLower());
}

QString IccProfileDescription(const QByteArray& profile) {
    const auto* d = reinterpret_cast<const uchar*>(profile.constData());
    const qint64 size = profile.size();
    if (size < 132) return {};
    auto be32 = [&](qint64 at) {
        return quint32(d[at]) << 24 | quint32(d[at + 1]) << 16 | quint32(d[at + 2]) << 8 | quint32(d[at + 3]);
    };
    const quint32 tags = be32(128);
    if (qint64(132) + qint64(tags) * 12 > size) return {};
    for (quint32 i = 0; i < tags; ++i) {
        const qint64 e = 132 + qint64(i) * 12;
        if (QByteArray(reinterpret_cast<const char*>(d + e), 4) == "desc")
            return ReadIccText(d, size, be32(e + 4), be32(e + 8));
    }
    return {};
}

bool ql_cGetImageICCProfile_InfoW(const QString& file, QString& description, QByteArray* profile) {
    description.clear();
    if (profile) profile->clear();
    try {
        const ImageSniff sniff = SniffImageFile(file);
        QByteArray icc;
        if (sniff.kind == ImageKind::Jpeg) {
            icc = ReadJpegHeaderFacts(file).iccProfile;
        } else if (sniff.kind == ImageKind::Qt) {
            // From the file's header only: a decoder reads a profile only together with the whole picture.
            if (sniff.qtFormat == "png")
                icc = ReadPngIccProfile(file);
            else if (sniff.qtFormat == "tiff")
                icc = ReadTiffIccProfile(file);
            else if (sniff.qtFormat == "webp")
                icc = ReadWebpIccProfile(file);
        }
        if (icc.isEmpty()) return false;
        description = ProfileDescription(icc);
        if (profile) *profile = icc;
        return true;
    } catch (const std::exception& e) {
        qWarning() << "Reading the colour profile failed:" << file << e.what();
    }
    return false;
}

namespace {
// The formats other than JPEG that are turned, each by the program's own writer.
bool RewritableKind(const ImageSniff& sniff) {
    return sniff.kind == ImageKind::Qt &&
           (sniff.qtFormat == "png" || sniff.qtFormat == "bmp" || sniff.qtFormat == "tiff");
}
} // namespace

bool ql_IsRotatableImageKind(const QString& source) {
    const ImageSniff sniff = SniffImageFile(source);
    return sniff.kind == ImageKind::Jpeg || RewritableKind(sniff);
}

namespace {
thread_local TTurnWhy LastTurnRefusal;
} // namespace

TTurnWhy ql_GetLastTurnRefusal() {
    return LastTurnRefusal;
}

void ql_SetLastTurnRefusal(TTurnRefusal refusal, const QByteArray& what) {
    LastTurnRefusal = TTurnWhy{refusal, what};
}

bool ql_cRotateImageFileW(const QString& source, const QString& target, int operation, bool trim) {
    ql_SetLastTurnRefusal(TTurnRefusal::None);
    if (operation < QL_ROTATE_CW || operation > QL_FLIP_VERTICAL || target.isEmpty()) return false;
    try {
        const ImageSniff sniff = SniffImageFile(source);
        if (sniff.kind == ImageKind::Jpeg) return RotateJpeg(source, target, operation, trim);
        if (sniff.kind == ImageKind::Qt && sniff.qtFormat == "png")
            return RotatePng(source, target, operation);
        if (sniff.kind == ImageKind::Qt && sniff.qtFormat == "bmp")
            return RotateBmp(source, target, operation);
        if (IsTiff(sniff)) return RotateTiff(source, target, operation);
    } catch (const std::exception& e) {
        qWarning() << "Rotation failed:" << source << e.what();
    }
    return false;
}

TQlLoadError ql_GetRotationRefusal(const QString& source) {
    // The sniff tells a damaged PNG through the thread's last load error, which is left as it was.
    const TQlLoadError lastLoad = ql_GetLastLoadError();
    TQlLoadError refusal = TQlLoadError::None;
    try {
        ql_SetLastLoadError(TQlLoadError::None);
        const ImageSniff sniff = SniffImageFile(source);
        if (sniff.kind == ImageKind::Jpeg) {
            QFile in(source);
            if (in.open(QIODevice::ReadOnly)) refusal = JpegRotationRefusal(in.readAll());
        } else if (IsTiff(sniff)) {
            // Every page counts, and the directories may stand anywhere: read where they lie.
            QFile in(source);
            if (in.open(QIODevice::ReadOnly)) {
                const TFileByteSource file(in.handle());
                if (file.Valid()) refusal = TiffTurnRefusal(file).Load;
            }
        } else if (RewritableKind(sniff)) {
            QImageReader reader(source, sniff.qtFormat);
            const QSize size = reader.size();
            if (size.isValid() && !FitsPixelBudget(size.width(), size.height()))
                refusal = TQlLoadError::TooLarge;
        } else if (ql_GetLastLoadError() == TQlLoadError::Damaged) {
            refusal = TQlLoadError::Damaged;
        }
    } catch (const std::exception& e) {
        qWarning() << "Checking a file for rotation failed:" << source << e.what();
    }
    ql_SetLastLoadError(lastLoad);
    return refusal;
}
