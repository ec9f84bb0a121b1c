/*
 * Loads photos and thumbnails into sessions and answers questions about the picture a session
 * holds. A load clears the session, lets SniffImageFile choose the decoder by content, and stores
 * the decoded picture with its file name through setImage. The decoding helpers report failure as
 * a null picture, which the file loaders turn into false and a load error, keeping a more exact
 * error set on the way. Session accessors lock the mutex and hand out copies, so a caller works on
 * a snapshot. Code that replaces the picture but keeps the photo must put the metadata source
 * back, since setImage drops it.
 */
#include "platform/imaging/ImagingSession.h"

#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageSniff.h"
#include "platform/imaging/JpegMarkers.h"
#include "platform/imaging/RawDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>
#include <QTransform>
#include <QtDebug>
#include <cmath>
#include <turbojpeg.h>

// ---- ImageSession ----

QImage ImageSession::image() const {
    // The copy shares its pixels with m_image until one of them is changed, so taking it under the
    // lock is cheap, and a later setImage does not disturb a caller still reading the old picture.
    QMutexLocker lock(&m_mutex);
    return m_image;
}

void ImageSession::setImage(const QImage& image, const QString& sourceFile) {
    {
        QMutexLocker lock(&m_mutex);
        m_image = image;
        m_sourceFile = sourceFile;
        // A metadata source belongs to the picture it was set for. Callers that merely convert the
        // picture have to save it before setImage and set it again afterwards.
        m_metadataSource.clear();
    }
    // Called after the inner block has released the mutex, so that code run from here can use the
    // locking accessors.
    invalidate();
}

void ImageSession::clear() {
    setImage(QImage());
}

bool ImageSession::isEmpty() const {
    QMutexLocker lock(&m_mutex);
    return m_image.isNull() || m_image.width() < 1 || m_image.height() < 1;
}

QString ImageSession::sourceFile() const {
    QMutexLocker lock(&m_mutex);
    return m_sourceFile;
}

QString ImageSession::metadataSource() const {
    QMutexLocker lock(&m_mutex);
    // Without a source of its own, the metadata comes from the file the picture was loaded from.
    return m_metadataSource.isEmpty() ? m_sourceFile : m_metadataSource;
}

void ImageSession::setMetadataSource(const QString& file) {
    QMutexLocker lock(&m_mutex);
    m_metadataSource = file;
}

ImageSession::JpegParams ImageSession::jpegParams() const {
    QMutexLocker lock(&m_mutex);
    return m_jpeg;
}

void ImageSession::setJpegParams(const JpegParams& p) {
    QMutexLocker lock(&m_mutex);
    m_jpeg = p;
}

// ---- helpers ----

namespace {

// Turns a picture as stored into the picture as shown, for EXIF orientation 1..8.
QImage Orient(const QImage& img, int orientation) {
    // QTransform turns clockwise for positive angles, as y runs downwards in an image.
    auto rot = [](const QImage& i, int deg) { return i.transformed(QTransform().rotate(deg)); };
    switch (orientation) {
    case 2:
        return img.mirrored(true, false);
    case 3:
        return rot(img, 180);
    case 4:
        return img.mirrored(false, true);
    case 5: // transpose
        // Flipping top to bottom and then turning clockwise swaps the coordinates: in a picture of
        // height h, (x, y) goes to (x, h-1-y) and then to (y, x).
        return rot(img.mirrored(false, true), 90);
    case 6:
        return rot(img, 90);
    case 7: // transverse
        return rot(img.mirrored(true, false), 90);
    case 8:
        return rot(img, 270);
    // Covers 1 (already upright), values outside the EXIF range, and the 0 that JpegThumbnail
    // passes when no rotation is wanted.
    default:
        return img;
    }
}

// The size that fits (w, h) into the box, aspect kept, never larger than (w, h). A box side <= 0 is
// unlimited.
QSize FitSize(int w, int h, int boxW, int boxH) {
    // The invalid size returned here makes ScaleTo leave its picture as it is.
    if (w <= 0 || h <= 0) return {};
    double f = 1.0;
    if (boxW > 0) f = std::min(f, double(boxW) / w);
    if (boxH > 0) f = std::min(f, double(boxH) / h);
    // 6000 x 4000 in a 160 x 160 box gives f = 0.0267 and 160 x 107. The lower bound of 1 matters
    // for extreme shapes: 10000 x 10 in a 100 x 100 box would otherwise get a height of 0.
    return QSize(std::max(1, int(std::lround(w * f))), std::max(1, int(std::lround(h * f))));
}

QImage ScaleTo(const QImage& img, const QSize& target, bool fast) {
    if (img.isNull() || !target.isValid() || target == img.size()) return img;
    return img.scaled(target, Qt::IgnoreAspectRatio,
                      fast ? Qt::FastTransformation : Qt::SmoothTransformation);
}

QImage FitInto(const QImage& img, int boxW, int boxH, bool fast) {
    return ScaleTo(img, FitSize(img.width(), img.height(), boxW, boxH), fast);
}

bool SwapsAxes(int orientation) {
    // Orientations 5 to 8 include a quarter turn, so width and height change places between the
    // stored and the shown picture.
    return orientation >= 5 && orientation <= 8;
}

// A JPEG whose header claims more than its data can hold is refused as damaged, as is one whose frame the
// header walk does not find: no size budget could then hold for what the decoder finds.
bool RefuseDamagedJpeg(const JpegHeaderFacts& facts, const QString& file) {
    // Returns true when the file is refused, with the load error already set; the caller then just
    // returns a null picture. The length test is asked only about facts the header walk marked
    // valid.
    if (facts.valid && !JpegDataTooShort(facts)) return false;
    if (facts.valid)
        qWarning() << "JPEG data ends long before the picture its header claims:" << file;
    else
        qWarning() << "No JPEG frame header found:" << file;
    ql_SetLastLoadError(TQlLoadError::Damaged);
    return true;
}

// JPEG thumbnail through TurboJPEG's DCT scaling: only the needed fraction of the picture is decoded.
QImage JpegThumbnail(const QString& file, int boxW, int boxH, bool autoRotate, bool fast) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    f.close();
    const JpegHeaderFacts facts = ReadJpegHeaderFactsFromData(data);
    if (RefuseDamagedJpeg(facts, file)) return {};
    const int orientation = autoRotate ? facts.orientation : 0;
    tjhandle tj = tjInitDecompress();
    if (!tj) return {};
    QImage out;
    QSize finalSize;
    int w = 0, h = 0, subsamp = 0, cs = 0;
    const auto* buf = reinterpret_cast<const unsigned char*>(data.constData());
    if (tjDecompressHeader3(tj, buf, data.size(), &w, &h, &subsamp, &cs) == 0 && w > 0 && h > 0 &&
        cs != TJCS_CMYK && cs != TJCS_YCCK) {
        int bw = boxW, bh = boxH;
        // The picture is turned after decoding, so the box is turned the other way first. Stored
        // 6000 x 4000 with orientation 6 in a 200 x 100 box is fitted into 100 x 200, giving 100 x
        // 67, which is shown as 67 x 100.
        if (SwapsAxes(orientation)) std::swap(bw, bh);
        const QSize want = FitSize(w, h, bw, bh);
        // The final size comes from the full picture: a scaled decode rounds its sides up.
        finalSize = SwapsAxes(orientation) ? want.transposed() : want;
        int n = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&n);
        int sw = w, sh = h;
        for (int i = 0; i < n; ++i) {
            const tjscalingfactor sf = factors[i];
            // TurboJPEG also offers enlarging scales, which would cost time and memory without
            // adding detail.
            if (sf.num > sf.denom) continue;
            const int cw = TJSCALED(w, sf), ch = TJSCALED(h, sf);
            // Both sides must reach the wanted size, so that the last step shrinks and never
            // enlarges. For 1000 x 800 in a 300 x 300 box, 300 x 240 is wanted: 1/4 gives 250 x
            // 200 and is too small, so 3/8 with 375 x 300 is taken. The products are 64-bit
            // because two JPEG sides can overflow an int.
            if (cw >= want.width() && ch >= want.height() && qint64(cw) * ch < qint64(sw) * sh) {
                sw = cw;
                sh = ch;
            }
        }
        if (!FitsPixelBudget(sw, sh)) {
            // No box, or one above the pixel budget: the largest scale within it (1/8 always is, a JPEG
            // side being at most 65535).
            int bestW = 0, bestH = 0;
            for (int i = 0; i < n; ++i) {
                const tjscalingfactor sf = factors[i];
                const int cw = TJSCALED(w, sf), ch = TJSCALED(h, sf);
                if (sf.num <= sf.denom && FitsPixelBudget(cw, ch) &&
                    qint64(cw) * ch > qint64(bestW) * bestH) {
                    bestW = cw;
                    bestH = ch;
                }
            }
            sw = bestW;
            sh = bestH;
            // The size wanted by the box may be larger than what is decoded now, so the final size
            // is fitted anew to the reduced decode.
            const QSize fitted = FitSize(w, h, sw, sh);
            finalSize = SwapsAxes(orientation) ? fitted.transposed() : fitted;
        }
        const bool grey = cs == TJCS_GRAY;
        QImage img(sw, sh, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (!img.isNull()) {
            // The row pitch is passed explicitly because QImage pads its rows to four bytes: a
            // grey row of 750 pixels takes 752.
            const int rc = tjDecompress2(tj, buf, data.size(), img.bits(), sw, int(img.bytesPerLine()), sh,
                                         grey ? TJPF_GRAY : TJPF_BGRX, fast ? TJFLAG_FASTDCT : 0);
            // A warning (e.g. a truncated file) still leaves the part that was there, as other viewers show
            // it.
            if (rc == 0 || tjGetErrorCode(tj) == TJERR_WARNING)
                out = img;
            else
                qWarning() << "JPEG decode failed:" << file << tjGetErrorStr2(tj);
        }
    }
    tjDestroy(tj);
    if (out.isNull()) {
        // CMYK and other unusual JPEGs: Qt's reader handles them.
        QImageReader reader(file, "jpeg");
        reader.setAutoTransform(autoRotate);
        const QSize size = reader.size();
        QSize target = FitSize(size.width(), size.height(), boxW, boxH);
        // The scaled size applies to the picture as stored, before the reader's own transform,
        // hence the swapped box for quarter turns.
        if (SwapsAxes(facts.orientation) && autoRotate)
            target = FitSize(size.width(), size.height(), boxH, boxW);
        if (!BoundImageReader(reader)) return {};
        // A target that is invalid or above the budget is not requested; the reader then decodes
        // at its own size, within what BoundImageReader allowed, and FitInto does the rest.
        if (target.isValid() && FitsPixelBudget(target.width(), target.height()))
            reader.setScaledSize(target);
        out = reader.read();
        if (out.isNull()) return {};
    } else {
        out = Orient(out, orientation);
        // TurboJPEG delivers bare pixels, so the profile found by the header walk has to be
        // attached here.
        if (!facts.iccProfile.isEmpty()) out.setColorSpace(QColorSpace::fromIccProfile(facts.iccProfile));
        return ScaleTo(out, finalSize, fast);
    }
    return FitInto(out, boxW, boxH, fast);
}

QImage QtThumbnail(const QString& file, const QByteArray& format, int boxW, int boxH, bool autoRotate,
                   bool fast) {
    QImageReader reader(file, format);
    reader.setAutoTransform(autoRotate);
    const QSize size = reader.size(); // as stored, before any orientation
    // Most readers make the whole picture before they scale it: the budget holds for the whole.
    if (!BoundImageReader(reader)) return {};
    if (size.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // The Rotate90 bit is set in each of Qt's four transformations that swap the axes,
        // including the 270 degree turn and the two mirrored ones, so one test covers them.
        const bool swaps = autoRotate && (reader.transformation() & QImageIOHandler::TransformationRotate90);
        const QSize target = swaps ? FitSize(size.width(), size.height(), boxH, boxW)
                                   : FitSize(size.width(), size.height(), boxW, boxH);
        // FitSize never enlarges, so a picture already smaller than the box has target == size and
        // is read unscaled.
        if (target.isValid() && target != size) reader.setScaledSize(target);
    }
    const QImage img = reader.read();
    if (img.isNull()) return {};
    return FitInto(img, boxW, boxH, fast);
}

QImage ReadWithQt(QIODevice* device, const QByteArray& format, bool autoRotate, int frame) {
    // The reader does not own the device: the caller keeps it open and alive until this returns.
    QImageReader reader(device, format);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(autoRotate);
    // The jump comes before BoundImageReader so that the reader already stands on the frame to be
    // read when it is checked. A format that cannot reach the frame gives a null picture.
    if (frame > 0 && !reader.jumpToImage(frame)) return {};
    if (!BoundImageReader(reader)) return {};
    return reader.read();
}

// Frame 0 is the main picture. Higher numbers reach further pictures of a multi-picture JPEG or of
// a format whose Qt reader can jump; a RAW file has none here. A null picture means failure, with
// the load error set where the reason is known.
QImage LoadFull(const QString& file, int frame, bool autoRotate, const QlProgressCallback& progress) {
    const ImageSniff sniff = SniffImageFile(file);
    switch (sniff.kind) {
    case ImageKind::Raw:
        if (frame > 0) return {};
        return DecodeRawFile(file, autoRotate, false, progress);
    case ImageKind::Jpeg:
        if (frame > 0) {
            // A further picture of a multi-picture file: cut it out by the file's own index.
            const JpegHeaderFacts facts = ReadJpegHeaderFacts(file);
            // The index lists the further pictures without the main one, so frame 1 is entry 0 and
            // the highest frame equals the list's size.
            if (frame > facts.mpOffsets.size()) return {};
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly) || !f.seek(facts.mpOffsets[frame - 1])) return {};
            QBuffer part;
            part.setData(f.read(facts.mpSizes[frame - 1]));
            // The index is merely what the file claims, so the bytes cut out get the same header
            // check as a whole file before they are decoded.
            if (RefuseDamagedJpeg(ReadJpegHeaderFactsFromData(part.data()), file)) return {};
            part.open(QIODevice::ReadOnly);
            return ReadWithQt(&part, "jpeg", autoRotate, 0);
        }
        if (RefuseDamagedJpeg(ReadJpegHeaderFacts(file), file)) return {};
        [[fallthrough]];
    case ImageKind::Qt: {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return ReadWithQt(&f, sniff.qtFormat, autoRotate, frame);
    }
    case ImageKind::None:
        break;
    }
    return {};
}

// Holds for the whole process rather than per session; atomic, so that it can be set and read from
// different threads without a lock.
std::atomic<bool> g_dngForLoadAndSave{false};

} // namespace

// ---- sessions ----

ImageSession* ql_cNewSession() {
    // The caller owns the session and ends it with ql_cDestroySession. ql_cUnload drops just the
    // picture and its file names, leaving the session ready for another load.
    return new ImageSession;
}

void ql_cUnload(ImageSession* session) {
    if (session) session->clear();
}

void ql_cDestroySession(ImageSession* session) {
    delete session;
}

bool ql_cSetJPEGParams(ImageSession* session, int quality, double scale, int smoothing, int flags) {
    // A quality outside 1..100 refuses the whole call and the earlier parameters stay; the other
    // values are stored as given.
    if (!session || quality < 1 || quality > 100) return false;
    session->setJpegParams({quality, scale, smoothing, flags});
    return true;
}

void ql_cSetAutoRotate(ImageSession* session, bool on) {
    if (session) session->setAutoRotate(on);
}

void ql_cSetFastScaleThumbnails(ImageSession* session, bool on) {
    if (session) session->setFastScale(on);
}

void ql_DeleteAllThreads() {
    // Blocks until the tasks of Qt's global pool have finished. It must not be called from such a
    // task, which would then wait for itself.
    QThreadPool::globalInstance()->waitForDone();
}

// ---- loading ----

bool ql_cLoadImageW(ImageSession* session, const QString& file, int frame,
                    const QlProgressCallback& progress) {
    // The load error is reset first, so that what is read after a failure belongs to this load and
    // not to an earlier one.
    ql_SetLastLoadError(TQlLoadError::None);
    if (!session) return false;
    try {
        // Clearing before the decode means that a failed load leaves the session empty instead of
        // showing the previous photo.
        session->clear();
        if (progress) progress(0);
        const QImage img = LoadFull(file, frame, session->autoRotate(), progress);
        if (img.isNull()) {
            // A reason found deeper down is kept: a PNG with a chunk running past the file's end
            // stays Damaged. Unreadable is for failures that set none.
            if (ql_GetLastLoadError() == TQlLoadError::None) ql_SetLastLoadError(TQlLoadError::Unreadable);
            return false;
        }
        session->setImage(img, file);
        if (progress) progress(100);
        return true;
    } catch (const std::exception& e) {
        qWarning() << "Loading the image failed:" << file << e.what();
        session->clear();
    }
    return false;
}

// Follows the same contract as ql_cLoadImageW: error reset, session cleared first, picture stored
// on success alone. The result fits the width and height with its aspect kept and is never
// enlarged.
bool ql_cLoadThumbnailExW(ImageSession* session, const QString& file, int width, int height, int mode) {
    ql_SetLastLoadError(TQlLoadError::None);
    if (!session) return false;
    try {
        session->clear();
        const bool rotate = session->autoRotate();
        const bool fast = session->fastScale();
        const ImageSniff sniff = SniffImageFile(file);
        QImage img;
        switch (sniff.kind) {
        case ImageKind::Jpeg:
            img = JpegThumbnail(file, width, height, rotate, fast);
            break;
        case ImageKind::Qt:
            img = QtThumbnail(file, sniff.qtFormat, width, height, rotate, fast);
            break;
        case ImageKind::Raw:
            img = LoadRawPreview(file, rotate);
            // The RAW data is decoded only when LoadRawPreview gives nothing. Either picture may
            // be larger than the box, so both pass through FitInto.
            if (img.isNull()) img = DecodeRawFile(file, rotate, true);
            img = FitInto(img, width, height, fast);
            break;
        case ImageKind::None:
            break;
        }
        if (img.isNull()) {
            if (ql_GetLastLoadError() == TQlLoadError::None) ql_SetLastLoadError(TQlLoadError::Unreadable);
            return false;
        }
        session->setImage(img, file);
        return true;
    } catch (const std::exception& e) {
        qWarning() << "Loading the thumbnail failed:" << file << e.what();
        session->clear();
    }
    return false;
}

bool ql_cLoadJpegFromMemory(ImageSession* session, const QByteArray& data) {
    if (!session) return false;
    session->clear();
    QImage img = DecodeImageBytes(data, "JPEG");
    if (img.isNull()) return false;
    // No file name is given, so sourceFile() and metadataSource() are empty until
    // ql_OpenMetaDataFromFile names a source.
    session->setImage(img);
    return true;
}

// ---- information ----

bool ql_cGetDimentions(ImageSession* session, int& width, int& height) {
    width = height = 0;
    if (!session) return false;
    // One copy serves both sides, so width and height belong to the same picture even if another
    // thread replaces it meanwhile.
    const QImage img = session->image();
    if (img.isNull()) return false;
    width = img.width();
    height = img.height();
    return true;
}

// Counts the bits that carry picture information, not the storage: RGB32 gives 24 and RGBX64 gives
// 48, as their fourth channel is padding. This matches the depths ql_cOpChangeBitsPerPixel takes,
// so a picture converted to 24 or 48 reports the same number again.
static int BitsPerPixelOf(const QImage& img) {
    switch (img.format()) {
    case QImage::Format_Invalid:
        return 0;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return 8;
    case QImage::Format_Grayscale16:
    case QImage::Format_RGB16:
    case QImage::Format_RGB555:
    case QImage::Format_RGB444:
        return 16;
    case QImage::Format_RGBX64:
        return 48;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return 64;
    default:
        return img.hasAlphaChannel() ? 32 : 24;
    }
}

int ql_cGetImageBPP(ImageSession* session) {
    return session ? BitsPerPixelOf(session->image()) : 0;
}

bool ql_cImageHasAlpha(ImageSession* session) {
    return session && session->image().hasAlphaChannel();
}

bool ql_cGetImageInfo(ImageSession* session, TQlImageInfo& info) {
    info = {};
    if (!session) return false;
    const QImage img = session->image();
    if (img.isNull()) return false;
    info.width = img.width();
    info.height = img.height();
    info.bitsPerPixel = BitsPerPixelOf(img);
    // One-bit pictures count as grey whatever their two colours; an indexed one does so only when
    // isGrayscale() accepts its colour table.
    const bool grey = img.format() == QImage::Format_Grayscale8 ||
                      img.format() == QImage::Format_Grayscale16 || img.format() == QImage::Format_Mono ||
                      img.format() == QImage::Format_MonoLSB ||
                      (img.format() == QImage::Format_Indexed8 && img.isGrayscale());
    info.colorModel = grey ? QL_CM_GRAY : QL_CM_RGB;
    return true;
}

// The result is no digest but the picture itself shrunk to 16 x 16 grey values, row by row, so
// similar pictures give similar bytes. The value at x = 5, y = 3 is byte 3 * 16 + 5 = 53. The
// aspect ratio is ignored, which keeps the length at 256 for any picture.
bool GetBinaryHash(ImageSession* session, QByteArray& hash) {
    hash.clear();
    if (!session || session->isEmpty()) return false;
    const QImage small = session->image()
                             .convertToFormat(QImage::Format_RGB32)
                             .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    hash.resize(256);
    for (int y = 0; y < 16; ++y)
        memcpy(hash.data() + y * 16, small.constScanLine(y), 16);
    return true;
}

bool ql_cOpChangeBitsPerPixel(ImageSession* session, int bitsPerPixel) {
    if (!session || session->isEmpty()) return false;
    QImage::Format format;
    switch (bitsPerPixel) {
    case 1:
        format = QImage::Format_Mono;
        break;
    case 8:
        format = QImage::Format_Grayscale8;
        break;
    case 16:
        // 16 means 16-bit grey, so colour is lost here, although BitsPerPixelOf also reports 16
        // for packed RGB formats.
        format = QImage::Format_Grayscale16;
        break;
    case 24:
        format = QImage::Format_RGB32; // opaque RGB in the layout QPainter draws fastest
        break;
    case 32:
        format = QImage::Format_ARGB32;
        break;
    case 48:
        format = QImage::Format_RGBX64;
        break;
    case 64:
        format = QImage::Format_RGBA64;
        break;
    default:
        return false;
    }
    const QImage src = session->image();
    QImage converted = src.convertToFormat(format);
    if (converted.isNull()) return false;
    // Keep the loaded file and its metadata source: this is the same picture in another depth.
    const QString metadata = session->metadataSource();
    // setImage empties the metadata source, which is why it was read above and is set again after
    // this call.
    session->setImage(converted, session->sourceFile());
    session->setMetadataSource(metadata);
    return true;
}

// Narrows the area from its four sides while whole rows or columns are dark. The result is in
// image coordinates, not relative to the area, and equals the clipped area when there is no
// margin. False with an empty content means that there is no picture, no overlap, or nothing
// brighter than the threshold.
bool ql_DetectBlackMargins(const QImage& image, const QRect& area, QRect& content, int threshold) {
    content = QRect();
    const QRect r = area.intersected(image.rect());
    if (image.isNull() || r.isEmpty()) return false;
    // RGB32 and ARGB32 both store one QRgb per pixel, which the cast in dark() relies on; other
    // formats are converted first.
    const QImage img = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32);
    auto dark = [&](int x, int y) {
        const QRgb p = reinterpret_cast<const QRgb*>(img.constScanLine(y))[x];
        // A single channel above the threshold makes the pixel content, so a dark but strongly
        // coloured edge is not cut off.
        return qRed(p) <= threshold && qGreen(p) <= threshold && qBlue(p) <= threshold;
    };
    auto rowDark = [&](int y, int l, int rr) {
        for (int x = l; x <= rr; ++x)
            if (!dark(x, y)) return false;
        return true;
    };
    auto colDark = [&](int x, int t, int b) {
        for (int y = t; y <= b; ++y)
            if (!dark(x, y)) return false;
        return true;
    };
    // The edges are inclusive. With 10 dark rows above and below in an area of 80 rows from y = 0,
    // top stops at 10 and bottom at 69, leaving 60 rows.
    int left = r.left(), right = r.right(), top = r.top(), bottom = r.bottom();
    while (top <= bottom && rowDark(top, left, right))
        ++top;
    while (bottom >= top && rowDark(bottom, left, right))
        --bottom;
    // Every row was dark. Past this point at least one brighter pixel remains, so the column loops
    // stop before left and right cross.
    if (top > bottom) return false;
    while (left <= right && colDark(left, top, bottom))
        ++left;
    while (right >= left && colDark(right, top, bottom))
        --right;
    content = QRect(QPoint(left, top), QPoint(right, bottom));
    return true;
}

// ---- colour profiles ----

bool ql_cImageHasICCProfile(ImageSession* session) {
    // Goes by the picture's colour space, so one that a reader set without an embedded profile
    // counts too.
    return session && !session->isEmpty() && session->image().colorSpace().isValid();
}

bool ql_cLoadICCProfile(ImageSession* session, const QByteArray& profile) {
    if (!session || session->isEmpty()) return false;
    const QColorSpace cs = QColorSpace::fromIccProfile(profile);
    if (!cs.isValid()) return false;
    QImage img = session->image();
    // This changes how the pixel values are to be understood, not the values themselves: nothing
    // is converted.
    img.setColorSpace(cs);
    const QString metadata = session->metadataSource();
    session->setImage(img, session->sourceFile());
    session->setMetadataSource(metadata);
    return true;
}

void ql_DisplayPixelBorders(ImageSession* session, bool on) {
    if (session) session->setPixelBorders(on);
}

// ---- metadata ----

void ql_OpenMetaDataFromFile(ImageSession* session, const QString& file) {
    // Opens nothing: it records the name, which holds until the next setImage. An empty name
    // brings back the source file as the metadata source.
    if (session) session->setMetadataSource(file);
}

QString ql_GetMetaDataSourceFile(ImageSession* session) {
    return session ? session->metadataSource() : QString();
}

// ---- RAW options ----

void IL_SetDCRAWOptions(int autoWhiteBalance, int highlights, int interpolation, int outputColor,
                        int option) {
    RawDecoderOptions o;
    // Exactly one of the two white balance switches is on.
    o.useAutoWb = autoWhiteBalance ? 1 : 0;
    o.useCameraWb = autoWhiteBalance ? 0 : 1;
    // Values out of range are brought into it rather than refused: highlights of 12 become 9, and
    // an output colour of 3 becomes 1.
    o.highlight = std::clamp(highlights, 0, 9);
    o.quality = std::clamp(interpolation, 0, 12);
    o.outputColor = (outputColor == 1 || outputColor == 2 || outputColor == 4) ? outputColor : 1;
    o.option = option;
    SetRawDecoderOptions(o);
}

void IL_SetDNGOptions(int, int, int, double, int) {}

void IL_SetDNGInterpolation(int) {}

void DNG_UseForLoadAndSave(bool on) {
    g_dngForLoadAndSave = on;
}

bool DNG_IsUsedForLoadAndSave() {
    return g_dngForLoadAndSave;
}
