#include "platform/imaging/ImageSniff.h"

#include "platform/imaging/JpegMarkers.h"

#include <QFile>
#include <QImageReader>
#include <mutex>

void EnsureImageReaderSetup() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(4096); });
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
    if ((format.isEmpty() || format == "tiff") && IdentifyRawFile(path, &result.raw)) {
        result.kind = ImageKind::Raw;
        return result;
    }
    // A Canon RAW file names itself in its TIFF header even where the decoder cannot read its sensor data.
    if (format == "tiff" && head.mid(8, 3) == QByteArray("CR\x02", 3)) {
        result.kind = ImageKind::Raw;
        result.raw.make = QStringLiteral("Canon");
        return result;
    }
    if (!format.isEmpty()) {
        result.kind = ImageKind::Qt;
        result.qtFormat = format;
    }
    return result;
}
