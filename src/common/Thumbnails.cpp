#include "common/Thumbnails.h"

#include "common/Ffmpeg.h"
#include "common/FileUtils.h"
#include "common/MediaNames.h"
#include "common/PolyDib.h"
#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImagingDebug.h"
#include "platform/shell/SpecialFolders.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QUrl>
#include <QtDebug>
#include <array>
#include <cmath>

namespace {

constexpr int FingerprintBufferSize = 304;
constexpr int FingerprintHashedBytes = 303; // the last byte of the buffer is not hashed
constexpr int SampledBytes = 300;

QString Md5Hex(const std::array<char, FingerprintBufferSize>& buffer) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(buffer.data(), FingerprintHashedBytes),
                                                       QCryptographicHash::Md5);
    return BytesToHex(digest.constData(), int(digest.size()));
}

void PutLittleEndian32(std::array<char, FingerprintBufferSize>& buffer, int at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        buffer[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The bytes of [from, from + count) clipped to the file; a failed read leaves what it could not read empty.
QByteArray ReadRange(QFile& file, qint64 from, qint64 count, qint64 size) {
    if (from < 0 || from >= size) return {};
    count = std::min(count, size - from);
    if (!file.seek(from)) return {};
    return file.read(count);
}

// An opaque copy of the picture at the given size: transparent parts lie on the background, black as on a
// fresh bitmap unless told.
QImage OpaqueCopy(const QImage& picture, const QSize& size, const QColor& background = Qt::black) {
    if (picture.isNull() || size.isEmpty()) return QImage();
    if (picture.hasAlphaChannel()) {
        QImage canvas(size, QImage::Format_RGB32);
        if (canvas.isNull()) return QImage();
        canvas.fill(background.isValid() ? background : QColor(Qt::black));
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(QPoint(0, 0), size),
                          picture.size() == size
                              ? picture
                              : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return canvas;
    }
    QImage copy = picture.size() == size
                      ? picture
                      : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return copy.convertToFormat(QImage::Format_RGB32);
}

QImage InSrgb(const QImage& picture) {
    const QColorSpace space = picture.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return picture;
    QImage copy =
        picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    copy.convertToColorSpace(QColorSpace::SRgb);
    return copy;
}

// The size a picture gets inside a square of maxSide: its own when it fits (maxSide <= 0: no limit).
QSize ThumbSize(int width, int height, int maxSide) {
    if (maxSide > 0 && (width > maxSide || height > maxSide)) {
        QRect fitted;
        FitRectProportional(width, height, QRect(0, 0, maxSide, maxSide), 0, false, fitted);
        return fitted.size();
    }
    return QSize(width, height);
}

QByteArray BmpBytes(const QImage& bitmap) {
    if (bitmap.isNull()) return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !bitmap.save(&buffer, "BMP")) return QByteArray();
    return bytes;
}

bool EncodeStream(const QImage& bitmap, int mode, QByteArray& out) {
    out = mode == ThumbModeBmp ? BmpBytes(bitmap) : BitmapToJpegStream(bitmap, ThumbJpegQuality);
    return !out.isEmpty();
}

// ---- The desktop's thumbnail cache (freedesktop.org) ----

// The cache's folders in the order they are looked in for a thumbnail of up to 300 pixels: the 256-pixel one,
// the larger ones (scaled down later), the 128-pixel one last.
const char* const CacheSizeFolders[] = {"large", "x-large", "xx-large", "normal"};
// Nothing in the cache is larger than its largest folder's 1024 pixels, nor near this big as a file.
constexpr int MaxCachedSide = 1024;
constexpr qint64 MaxCachedFileBytes = 32 * 1024 * 1024;
const QString MTimeKey = QStringLiteral("Thumb::MTime");

// The names the desktops give a file's thumbnails: the MD5 of its URI. Qt-based desktops write the URI as
// Qt does; GLib also escapes ';', '[' and ']'.
QStringList CachedThumbnailNames(const QString& absolutePath) {
    const QByteArray uri = QUrl::fromLocalFile(absolutePath).toEncoded();
    QByteArray glibUri = uri;
    glibUri.replace(";", "%3B").replace("[", "%5B").replace("]", "%5D");
    QStringList names;
    for (const QByteArray& u : {uri, glibUri}) {
        const QString name =
            QString::fromLatin1(QCryptographicHash::hash(u, QCryptographicHash::Md5).toHex()) + ".png";
        if (!names.contains(name)) names << name;
    }
    return names;
}

bool SameStamp(const QString& stamp, qint64 mtime) {
    bool ok = false;
    const qint64 value = stamp.trimmed().toLongLong(&ok);
    return ok && value == mtime;
}

// A cached thumbnail when it was made from the file as it is now (its stamp is the file's modification time
// in whole seconds); null otherwise. The cache is outside input: its size is checked from the header first.
QImage ReadCachedThumbnail(const QString& file, qint64 mtime) {
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > MaxCachedFileBytes) return QImage();
    QImageReader reader(file, "png");
    if (!reader.canRead()) return QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxCachedSide || size.height() > MaxCachedSide) return QImage();
    if (!BoundImageReader(reader)) return QImage();
    // The stamp normally stands before the picture data; when it does not, it comes with the picture.
    QString stamp = reader.text(MTimeKey);
    if (!stamp.isEmpty() && !SameStamp(stamp, mtime)) return QImage();
    const QImage picture = reader.read();
    if (picture.isNull()) return QImage();
    if (stamp.isEmpty()) stamp = picture.text(MTimeKey);
    return SameStamp(stamp, mtime) ? picture : QImage();
}

} // namespace

// ---- Thumbnails ----

void FitRectProportional(int width, int height, const QRect& box, int margin, bool centre, QRect& out) {
    const int bw = box.width(), bh = box.height();
    if (width <= 0 || height <= 0 || bw <= 0 || bh <= 0) {
        out = box.adjusted(margin, margin, -margin, -margin);
    } else {
        int w = bw, h = bh;
        if (double(bh) / bw > double(height) / width)
            h = int(std::trunc(double(height) * bw / width));
        else
            w = int(std::trunc(double(width) * bh / height));
        w = std::max(w, 1);
        h = std::max(h, 1);
        if (centre) {
            const int dx = (bw - w) / 2 + margin, dy = (bh - h) / 2 + margin;
            out = box.adjusted(dx, dy, -dx, -dy);
        } else {
            out = QRect(margin, margin, w - 2 * margin, h - 2 * margin);
        }
    }
    if (out.width() <= 0 || out.height() <= 0) out = out.adjusted(-margin, -margin, margin, margin);
}

bool BitmapToThumbStream(const QImage& bitmap, int maxSide, int mode, QByteArray& out) {
    out.clear();
    if (bitmap.isNull()) return false;
    QSize size = ThumbSize(bitmap.width(), bitmap.height(), maxSide);
    size = QSize(size.width() == 1 ? 2 : size.width(), size.height() == 1 ? 2 : size.height());
    return EncodeStream(OpaqueCopy(bitmap, size), mode, out);
}

bool DrawThumbToStream(TCustomPolyDib& image, int maxSide, int mode, QByteArray& out, QImage* raw) {
    out.clear();
    if (raw) *raw = QImage();
    const QImage picture = image.Session ? image.Session->image() : QImage();
    const QSize size = ThumbSize(image.GetWidth(), image.GetHeight(), maxSide);
    QImage bitmap;
    if (!picture.isNull() && !size.isEmpty()) {
        if (size.width() == 1 || size.height() == 1)
            // Too thin for the colour conversion: widened to 2 and drawn as it is.
            bitmap = OpaqueCopy(picture, QSize(std::max(size.width(), 2), std::max(size.height(), 2)));
        else
            bitmap = OpaqueCopy(InSrgb(picture), size);
    }
    bitmap.setColorSpace(QColorSpace());
    if (raw) *raw = bitmap;
    if (mode == ThumbModeBmp) {
        out = BmpBytes(bitmap);
        return true;
    }
    out = BitmapToJpegStream(bitmap, ThumbJpegQuality);
    return !out.isEmpty();
}

void MakeImageThumb(const QString& fileName, QByteArray& out, TImgInfo& info, QImage* raw) {
    out.clear();
    try {
        TPolyDib image;
        if (!image.LoadThumbnail(fileName, ThumbMaxSide, true)) return;
        info = image.Info;
        const bool drawn = DrawThumbToStream(image, ThumbMaxSide, ThumbModeJpeg, out, raw);
        if (info.Width == 0 && info.FullWidth != 0) info.Width = info.FullWidth;
        if (info.Height == 0 && info.FullHeight != 0) info.Height = info.FullHeight;
        if (!drawn) out.clear();
    } catch (const std::exception& e) {
        qWarning() << "Thumbnail failed:" << fileName << e.what();
        out.clear();
    }
}

void MakeSafeThumb(const QString& fileName, QByteArray& out, TImgInfo& info, QImage* raw, bool forceVideo) {
    out.clear();
    if (raw) *raw = QImage();
    ClearInfo(info);
    info.Latitude = 361;
    info.Longitude = 361;
    const double start = GetExactTime();
    PrintToDebugWindow(QStringLiteral("MakeSafeThumb ") + fileName, {}, QStringLiteral("SafeThumb"));
    try {
        if (!forceVideo && !IsVideoFileName(fileName)) {
            MakeImageThumb(fileName, out, info, raw);
        } else {
            Tffmpeg video;
            video.SetFileName(fileName);
            video.SetFrameCount(30);
            QImage bitmap = video.GetNextFrame();
            if (!bitmap.isNull()) {
                info.Width = bitmap.width();
                info.Height = bitmap.height();
                info.FullWidth = video.VideoWidth;
                info.FullHeight = video.VideoHeight;
                info.BylineTitle = video.Title;
                info.Artist = video.Artist;
                info.Description = video.Comment;
                info.DateTime = video.CreationTime;
            } else {
                bitmap = GetShellThumbnail(fileName, Qt::black);
                info.Width = bitmap.width();
                info.Height = bitmap.height();
            }
            if (!bitmap.isNull()) {
                if (raw) *raw = bitmap;
                BitmapToThumbStream(bitmap, ThumbMaxSide, ThumbModeJpeg, out);
            }
        }
    } catch (const std::exception& e) {
        qWarning() << "Thumbnail failed:" << fileName << e.what();
        out.clear();
    }
    PrintToDebugWindow(out.isEmpty() ? QStringLiteral("no thumbnail") : QStringLiteral("thumbnail made"),
                       {double(out.size()), GetExactTime() - start}, QStringLiteral("SafeThumb"));
}

QImage GetShellThumbnail(const QString& path, const QColor& background) {
    try {
        if (path.isEmpty()) return QImage();
        const QFileInfo info(path);
        // The desktops keep thumbnails of files only.
        if (!info.isFile()) return QImage();
        const qint64 mtime = info.lastModified().toSecsSinceEpoch();
        const QString cache = UserCacheFolder() + QStringLiteral("thumbnails/");
        const QStringList names = CachedThumbnailNames(QDir::cleanPath(info.absoluteFilePath()));
        for (const char* folder : CacheSizeFolders) {
            for (const QString& name : names) {
                const QImage picture = ReadCachedThumbnail(cache + folder + QLatin1Char('/') + name, mtime);
                if (!picture.isNull()) return OpaqueCopy(picture, picture.size(), background);
            }
        }
    } catch (const std::exception& e) {
        qWarning() << "Desktop thumbnail failed:" << path << e.what();
    }
    return QImage();
}

// ---- JPEG and BMP bytes ----

QByteArray BitmapToJpegStream(const QImage& bitmap, int quality) {
    if (bitmap.isNull()) return QByteArray();
    try {
        QImage opaque = bitmap.hasAlphaChannel() ? OpaqueCopy(bitmap, bitmap.size()) : bitmap;
        // sRGB is what a JPEG without a profile means; no profile block is written.
        opaque.setColorSpace(QColorSpace());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly) || !opaque.save(&buffer, "JPEG", quality)) return QByteArray();
        return bytes;
    } catch (const std::exception& e) {
        qWarning() << "JPEG encoding failed:" << e.what();
    }
    return QByteArray();
}

bool BmpStreamToJpeg(QByteArray& stream, int quality) {
    QImage bitmap;
    if (bitmap.loadFromData(stream, "BMP"))
        stream = BitmapToJpegStream(bitmap, quality);
    else
        stream.clear();
    return !stream.isEmpty();
}

bool JpegStreamToBmp(QByteArray& stream) {
    QImage bitmap;
    LoadBitmapFromJpegStream(stream, bitmap);
    stream = BmpBytes(bitmap);
    return !stream.isEmpty();
}

void LoadBitmapFromJpegStream(const QByteArray& stream, QImage& bitmap) {
    // Stored thumbnails come from a catalogue other programs share: their headers are outside input too.
    bitmap = DecodeImageBytes(stream, "JPEG");
}

// ---- Catalogue keys ----

QString BytesToHex(const char* bytes, int count) {
    if (!bytes || count <= 0) return QString();
    return QString::fromLatin1(QByteArray(bytes, count).toHex().toUpper());
}

QString GetFileFingerprint(const QString& fileName) {
    try {
        const QFileInfo info(fileName);
        if (!info.exists() || info.isDir()) return QString();
        std::array<char, FingerprintBufferSize> buffer{};
        qint64 size = 0;
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly)) {
            size = file.size();
            // Half the size rounded to even, as the keys were always made.
            const qint64 middle = qint64(std::nearbyint(double(size) / 2.0));
            const qint64 tail = size - 101;
            // The three samples, each read once; the byte loop below walks them as a stream read one byte at
            // a time, where a read at the end gives nothing and a seek before the start is refused.
            const QByteArray head = ReadRange(file, 0, 99, size);
            const QByteArray mid = ReadRange(file, middle, 100, size);
            const QByteArray end = ReadRange(file, tail, 101, size);
            qint64 pos = 0;
            const QByteArray* chunk = &head;
            qint64 chunkStart = 0;
            for (int i = 0; i < SampledBytes; ++i) {
                if (i == 99) {
                    pos = middle;
                    chunk = &mid;
                    chunkStart = middle;
                } else if (i == 199 && tail >= 0) {
                    pos = tail;
                    chunk = &end;
                    chunkStart = tail;
                }
                if (pos >= size) continue; // at the end: nothing read, the position stays
                const qint64 at = pos - chunkStart;
                // Before the seek to the tail the stream may run on past the middle sample.
                if (at >= 0 && at < chunk->size())
                    buffer[i] = chunk->at(at);
                else
                    buffer[i] = 0; // a failed read: a zero, as any read error leaves
                ++pos;
            }
        }
        const quint32 value = GetFileDosTime(fileName) + quint32(quint64(size) & 0xFFFFFFFFu);
        PutLittleEndian32(buffer, SampledBytes, value);
        return Md5Hex(buffer);
    } catch (const std::exception& e) {
        qWarning() << "File fingerprint failed:" << fileName << e.what();
    }
    return QString();
}

QString GetPathFingerprint(const QString& path) {
    std::array<char, FingerprintBufferSize> buffer{};
    int stored = 0;
    for (qsizetype i = path.size() - 1; i >= 0 && stored < SampledBytes; --i) {
        const QChar c = path.at(i);
        if (c == ' ' || c == '.' || c == '/' || c == ':' || c == '\\') continue;
        buffer[stored++] = char(c.unicode() & 0xFF);
    }
    PutLittleEndian32(buffer, SampledBytes, quint32(path.size()));
    return Md5Hex(buffer);
}
