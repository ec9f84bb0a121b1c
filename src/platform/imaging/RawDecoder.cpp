#include "platform/imaging/RawDecoder.h"

#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageSniff.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QTransform>
#include <QtDebug>
#include <libraw/libraw.h>
#include <memory>
#include <mutex>

namespace {

std::mutex g_optionsMutex;
RawDecoderOptions g_options;

// Damaged sensor data: LibRaw goes on with what it has; say so once through our log instead of stderr.
void DataError(void*, const char* file, const int offset) {
    qWarning("RAW data damaged in %s at offset %d", file ? file : "?", offset);
}

// One decoder per call: LibRaw objects are large and not shareable between threads.
std::unique_ptr<LibRaw> OpenRaw(const QString& path) {
    auto raw = std::make_unique<LibRaw>(0);
    raw->set_dataerror_handler(&DataError, nullptr);
    raw->imgdata.params.max_raw_memory_mb = unsigned(MaxDecodeBytes >> 20);
    const QByteArray name = QFile::encodeName(path);
    if (raw->open_file(name.constData()) != LIBRAW_SUCCESS) return nullptr;
    return raw;
}

QTransform FlipTransform(int flip) {
    QTransform t;
    switch (flip) {
    case 3:
        t.rotate(180);
        break;
    case 5:
        t.rotate(-90);
        break;
    case 6:
        t.rotate(90);
        break;
    default:
        break;
    }
    return t;
}

// Refuses (and says so) a picture whose sides are above the pixel budget.
bool WithinBudget(qint64 width, qint64 height, const QString& path) {
    if (FitsPixelBudget(width, height)) return true;
    qWarning("RAW picture of %lld x %lld pixels is above the budget: %s", width, height,
             qUtf8Printable(path));
    ql_SetLastLoadError(TQlLoadError::TooLarge);
    return false;
}

// Refuses (and says so) sensor data the file is too small to hold: the decoder would make and demosaic the
// whole claimed picture out of nothing, seconds and gigabytes for a few kilobytes of header.
bool SensorDataInFile(qint64 width, qint64 height, const QString& path) {
    if (!CodedDataTooShort(QFileInfo(path).size(), width, height)) return true;
    qWarning("RAW file too small for the %lld x %lld pixels its header claims: %s", width, height,
             qUtf8Printable(path));
    ql_SetLastLoadError(TQlLoadError::Damaged);
    return false;
}

// The checks of the claimed sensor size, before anything of that size is made.
bool ClaimsFit(const LibRaw& raw, const QString& path) {
    const auto& sizes = raw.imgdata.sizes;
    return WithinBudget(sizes.raw_width, sizes.raw_height, path) &&
           SensorDataInFile(sizes.raw_width, sizes.raw_height, path);
}

QImage FromProcessed(const libraw_processed_image_t* img) {
    if (!img) return {};
    if (img->type == LIBRAW_IMAGE_JPEG)
        return DecodeImageBytes(
            QByteArray::fromRawData(reinterpret_cast<const char*>(img->data), qsizetype(img->data_size)),
            "JPEG");
    if (img->type != LIBRAW_IMAGE_BITMAP || img->width == 0 || img->height == 0) return {};
    const int w = img->width, h = img->height;
    // In 64 bits: sides of up to 65535 overflow an int, and a wrapped size would pass a short buffer.
    const qint64 pixels = qint64(w) * h;
    if (img->bits == 8 && img->colors == 3 && img->data_size >= pixels * 3)
        return QImage(img->data, w, h, w * 3, QImage::Format_RGB888).copy();
    if (img->bits == 8 && img->colors == 1 && img->data_size >= pixels)
        return QImage(img->data, w, h, w, QImage::Format_Grayscale8).copy();
    if (img->bits == 16 && img->colors == 3 && img->data_size >= pixels * 6) {
        QImage out(w, h, QImage::Format_RGBX64);
        const auto* src = reinterpret_cast<const quint16*>(img->data);
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<quint16*>(out.scanLine(y));
            for (int x = 0; x < w; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 0xFFFF;
            }
        }
        return out;
    }
    return {};
}

int ProgressHandler(void* data, enum LibRaw_progress stage, int, int) {
    const auto* report = static_cast<const std::function<void(int)>*>(data);
    // The stages are single bits in pipeline order; the bit position is a fair measure of the way done.
    int bit = 0;
    for (unsigned s = unsigned(stage); s > 1; s >>= 1)
        ++bit;
    (*report)(qMin(99, bit * 100 / 20));
    return 0; // never cancel
}

} // namespace

RawDecoderOptions CurrentRawDecoderOptions() {
    std::lock_guard lock(g_optionsMutex);
    return g_options;
}

void SetRawDecoderOptions(const RawDecoderOptions& options) {
    std::lock_guard lock(g_optionsMutex);
    g_options = options;
}

bool IdentifyRawFile(const QString& path, RawIdentity* identity) {
    try {
        auto raw = OpenRaw(path);
        if (!raw) return false;
        const auto& d = raw->imgdata;
        // A TIFF or JPEG that LibRaw opens without any raw data is not a RAW file for us.
        if (d.sizes.raw_width == 0 || d.sizes.raw_height == 0) return false;
        if (identity) {
            identity->make = QString::fromLatin1(d.idata.make).trimmed();
            identity->model = QString::fromLatin1(d.idata.model).trimmed();
            identity->isDng = d.idata.dng_version != 0;
            identity->flip = d.sizes.flip;
            int w = d.sizes.width, h = d.sizes.height;
            if (d.sizes.flip == 5 || d.sizes.flip == 6) std::swap(w, h);
            identity->width = w;
            identity->height = h;
        }
        return true;
    } catch (const std::exception& e) {
        qWarning() << "RAW identification failed:" << path << e.what();
    }
    return false;
}

QImage LoadRawPreview(const QString& path, bool autoRotate) {
    try {
        auto raw = OpenRaw(path);
        if (!raw) return {};
        // A bitmap preview is made at the size the file gives for it; an embedded JPEG is bounded again when
        // it is decoded.
        const auto& preview = raw->imgdata.thumbnail;
        if (preview.twidth > 0 && preview.theight > 0 && !WithinBudget(preview.twidth, preview.theight, path))
            return {};
        if (raw->unpack_thumb() != LIBRAW_SUCCESS) return {};
        int err = 0;
        libraw_processed_image_t* thumb = raw->dcraw_make_mem_thumb(&err);
        QImage image = FromProcessed(thumb);
        LibRaw::dcraw_clear_mem(thumb);
        if (!image.isNull() && autoRotate) image = image.transformed(FlipTransform(raw->imgdata.sizes.flip));
        return image;
    } catch (const std::exception& e) {
        qWarning() << "RAW preview failed:" << path << e.what();
    }
    return {};
}

bool RawHeaderClaimsFit(const QString& path) {
    try {
        // LibRaw's parsers of other containers recurse by what the file says: only RAW containers reach it.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !IsRawContainerHead(f.peek(16))) return true;
        f.close();
        auto raw = OpenRaw(path);
        return !raw || raw->imgdata.sizes.raw_width == 0 || raw->imgdata.sizes.raw_height == 0 ||
               ClaimsFit(*raw, path);
    } catch (const std::exception& e) {
        qWarning() << "RAW header check failed:" << path << e.what();
    }
    return true;
}

QImage DecodeRawFile(const QString& path, bool autoRotate, bool halfSize,
                     const std::function<void(int)>& progress) {
    try {
        auto raw = OpenRaw(path);
        if (!raw || !ClaimsFit(*raw, path)) return {};
        const RawDecoderOptions o = CurrentRawDecoderOptions();
        auto& p = raw->imgdata.params;
        p.use_auto_wb = o.useAutoWb;
        p.use_camera_wb = o.useCameraWb;
        p.highlight = o.highlight;
        p.user_qual = o.quality;
        p.output_color = o.outputColor;
        p.half_size = (halfSize || (o.option & 1)) ? 1 : 0;
        p.output_bps = 8;
        if (!autoRotate) p.user_flip = 0;
        if (progress)
            raw->set_progress_handler(&ProgressHandler, const_cast<std::function<void(int)>*>(&progress));
        if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) return {};
        int err = 0;
        libraw_processed_image_t* mem = raw->dcraw_make_mem_image(&err);
        QImage image = FromProcessed(mem);
        LibRaw::dcraw_clear_mem(mem);
        if (image.isNull()) return {};
        switch (o.outputColor) {
        case 1:
            image.setColorSpace(QColorSpace::SRgb);
            break;
        case 2:
            image.setColorSpace(QColorSpace::AdobeRgb);
            break;
        case 4:
            image.setColorSpace(QColorSpace::ProPhotoRgb);
            break;
        default:
            break;
        }
        if (progress) progress(100);
        return image;
    } catch (const std::exception& e) {
        qWarning() << "RAW decode failed:" << path << e.what();
    }
    return {};
}

int RawFormatCodeForMake(const QString& make, bool isDng) {
    if (isDng) return 70;
    static const struct {
        const char* prefix;
        int code;
    } makers[] = {{"canon", 52},      {"epson", 74},      {"sigma", 60},      {"foveon", 60}, {"fuji", 58},
                  {"kodak", 72},      {"leica", 64},      {"minolta", 55},    {"konica", 55}, {"nikon", 47},
                  {"olympus", 57},    {"om digital", 57}, {"panasonic", 126}, {"pentax", 61}, {"ricoh", 61},
                  {"phase one", 133}, {"samsung", 125},   {"sony", 63},       {"leaf", 128}};
    const QString m = make.trimmed().toLower();
    for (const auto& row : makers)
        if (m.startsWith(QLatin1String(row.prefix))) return row.code;
    return 127;
}
