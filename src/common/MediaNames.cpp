/*
 * Tells what kind of file a name or its first bytes point to. The name tests reduce their input to
 * a lower-case extension with ExtensionOf and look it up in extension tables; NameHoldsNoExif
 * combines them, asking about video and RAW before it turns to the general format table.
 * PhonePictureKind alone opens the file.
 */
#include "common/MediaNames.h"

#include "common/ImageLoading.h"
#include "common/SessionHelpers.h"
#include "common/SmallTypes.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/ExifPlace.h"

#include <QFile>
#include <QFileInfo>

namespace {
// The lower-case extension with its dot; a bare extension ("mov" or ".mov") counts as one.
QString ExtensionOf(const QString& nameOrExtension) {
    const QString t = nameOrExtension.trimmed().toLower();
    const int dot = t.lastIndexOf('.');
    // A name without a dot is taken for an extension as a whole: "mov" gives ".mov", and "README"
    // gives ".readme".
    if (dot < 0) return t.isEmpty() ? t : QChar('.') + t;
    return t.mid(dot);
}
} // namespace

bool IsVideoFileName(const QString& nameOrExtension) {
    return VideoExtensions().contains(ExtensionOf(nameOrExtension));
}

QString VideoContainerName(const QString& nameOrExtension) {
    static const struct {
        const char* Extension;
        const char* Name;
    } names[] = {
        {".mp4", "MP4"}, {".mpeg4", "MP4"}, {".mov", "QuickTime (MOV)"}, {".qt", "QuickTime (MOV)"},
        {".avi", "AVI"}, {".mpg", "MPEG"},  {".mpeg", "MPEG"},           {".wmv", "WMV"},
        {".asf", "ASF"}, {".3gp", "3GP"},   {".m4a", "MP4 audio (M4A)"}, {".mts", "AVCHD (MPEG-TS)"}};
    const QString ext = ExtensionOf(nameOrExtension);
    for (const auto& n : names)
        if (ext == QLatin1String(n.Extension)) return QString::fromLatin1(n.Name);
    return QString();
}

bool IsStereoFileExt(const QString& nameOrExtension) {
    return StereoExtensions().contains(ExtensionOf(nameOrExtension));
}

bool IsRawFileName(const QString& nameOrExtension) {
    // The RAW table lists extensions without the dot; a name ending in a dot leaves nothing and is
    // no RAW file.
    const QString ext = ExtensionOf(nameOrExtension).mid(1);
    if (ext.isEmpty()) return false;
    for (const TRawParams& row : RawParamsTable())
        if (row.Extensions.contains(ext)) return true;
    return false;
}

bool NameHoldsNoExif(const QString& fileName) {
    if (IsVideoFileName(fileName)) return true;
    if (IsRawFileName(fileName)) return false;
    const QString ext = QChar('.') + QFileInfo(fileName).suffix().toUpper();
    for (const TFTStruct& row : FileFormatTable()) {
        // Whole entries are compared, and the first row that lists the extension decides.
        if (!QString::fromLatin1(row.Extensions).split('|').contains(ext)) continue;
        switch (row.Code) {
        case 4:   // JPEG
        case 129: // Multi-Picture
        case 130: // JPEG stereo
        case 11:  // PNG
        case 131: // PNG stereo
        case 18:  // TIFF
        case 56:  // JPEG 2000
        case 31:  // Photoshop
            return false;
        default:
            return true;
        }
    }
    // An extension found in no row is not ruled out, so the answer stays false.
    return false;
}

QString PhonePictureKind(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // These kinds are told by their first bytes.
    const QByteArray head = f.read(16);
    // Only the bytes are passed on, so the file's extension has no influence on the answer.
    const QString format = FileFormat(TMemoryByteSource(head));
    if (format == QLatin1String("WEBP")) return QStringLiteral("WebP");
    const bool heif =
        format == QLatin1String("HEIC") || format == QLatin1String("HEIF") || format == QLatin1String("AVIF");
    return heif ? format : QString();
}
