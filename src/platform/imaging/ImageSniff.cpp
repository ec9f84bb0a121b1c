#include "platform/imaging/ImageSniff.h"

#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/JpegMarkers.h"
#include "platform/metadata/BmffBoxes.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <mutex>

namespace {

// Whether every chunk of a PNG ends within the file. The PNG reader skips a chunk by reading through its
// claimed length: a damaged length of 2 GB costs half a minute and as many bytes before it fails.
bool PngChunksWithinFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    const qint64 size = f.size();
    // Each chunk takes at least 12 bytes, so the walk ends within the file.
    for (qint64 at = 8; at + 8 <= size;) {
        if (!f.seek(at)) return false;
        const QByteArray head = f.read(8);
        if (head.size() != 8) return false;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        // The reader forgives a last chunk without its checksum.
        const bool last = head.mid(4) == "IEND";
        const qint64 end = at + 12 + qint64(length);
        if (length > 0x7FFFFFFFu || end - (last ? 4 : 0) > size) return false;
        if (last) break;
        at = end;
    }
    return true;
}

} // namespace

void EnsureImageReaderSetup() {
    static std::once_flag once;
    // The readers' own bound, for the formats whose size we cannot learn from their header.
    std::call_once(once, [] { QImageReader::setAllocationLimit(int(MaxDecodeBytes >> 20)); });
}

ImageSniff SniffImageFile(const QString& path) {
    EnsureImageReaderSetup();
    ImageSniff result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return result;
    const QByteArray head = f.peek(16);
    if (IsJpegSignature(head)) {
        result.kind = ImageKind::Jpeg;
        result.qtFormat = "jpeg";
        return result;
    }
    QImageReader reader(&f);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    f.close();
    // RAW files are TIFF structures (or of their own kind): ask the RAW decoder before calling them a TIFF.
    if ((format.isEmpty() || format == "tiff") && IsRawContainerHead(head) &&
        IdentifyRawFile(path, &result.raw)) {
        result.kind = ImageKind::Raw;
        return result;
    }
    // A Canon RAW file names itself in its TIFF header even where the decoder cannot read its sensor data.
    if (format == "tiff" && IsRawContainerHead(head) && head.mid(8, 3) == QByteArray("CR\x02", 3)) {
        result.kind = ImageKind::Raw;
        result.raw.make = QStringLiteral("Canon");
        return result;
    }
    if (format == "png" && !PngChunksWithinFile(path)) {
        qWarning("PNG chunk runs past the end of the file: %s", qUtf8Printable(path));
        ql_SetLastLoadError(TQlLoadError::Damaged);
        return result;
    }
    // Every JPEG goes through its own header walk and budget, however its start reads.
    if (format == "jpeg") {
        result.kind = ImageKind::Jpeg;
        result.qtFormat = format;
        return result;
    }
    if (!format.isEmpty()) {
        result.kind = ImageKind::Qt;
        result.qtFormat = format;
    }
    return result;
}

bool IsRawContainerHead(const QByteArray& head) {
    if (head.startsWith("FUJIFILM") || head.startsWith(QByteArray("\0MRM", 4)) || head.startsWith("FOVb"))
        return true;
    const QByteArray magic = head.mid(2, 2);
    if (head.startsWith("II"))
        return magic == QByteArray("*\0", 2) || magic == "RO" || magic == "RS" ||
               magic == QByteArray("U\0", 2) || magic == "II" ||
               (magic == QByteArray("\x1A\0", 2) && head.mid(6, 8) == "HEAPCCDR");
    if (head.startsWith("MM")) return magic == QByteArray("\0*", 2) || magic == "OR" || magic == "MM";
    return false;
}

const QStringList& VideoFileExtensions() {
    static const QStringList list{".avi", ".mpg", ".mpeg", ".wmv",   ".asf", ".mov",
                                  ".qt",  ".3gp", ".m4a",  ".mpeg4", ".mp4", ".mts"};
    return list;
}

bool IsVideoContainerHead(const QByteArray& head) {
    if (head.size() < 8) return false;
    if (head.startsWith("RIFF")) return head.mid(8, 4) != "WEBP";
    if (head.startsWith("\x1A\x45\xDF\xA3")) return true;                                // Matroska, WebM
    if (head.startsWith(QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8))) return true; // ASF
    // ISO base media (MP4, 3GP, HEIF and the QuickTime it grew from): a box type after the first size.
    static const char* const boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid",
                                        "junk", "PICT", "pict", "moof", "styp", "sidx", "meta", "prfl"};
    const QByteArray type = head.mid(4, 4);
    // A HEIF picture (HEIC, AVIF) is no video: the metadata library reads its EXIF.
    if (type == "ftyp" && !BmffPictureKind(head).isEmpty()) return false;
    for (const char* box : boxes)
        if (type == box) return true;
    return false;
}

bool IsVideoContainerFile(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > path.lastIndexOf(QLatin1Char('/')) && VideoFileExtensions().contains(path.mid(dot).toLower()))
        return true;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && IsVideoContainerHead(f.read(16));
}
