/*
 * Checks a picture's claimed size before its pixels are decoded and remembers why a load was
 * refused. DecodeImageBytes tests a JPEG's header against its data, then BoundImageReader scales
 * or refuses what is over the budget, and only then is the picture read.
 */
#include "platform/imaging/ImageBudget.h"

#include "platform/imaging/ImageSniff.h"
#include "platform/imaging/JpegMarkers.h"

#include <QBuffer>
#include <QImageReader>

namespace {
// One per thread, so parallel loads do not overwrite each other's reason.
thread_local TQlLoadError LastLoadError = TQlLoadError::None;
} // namespace

bool FitsPixelBudget(qint64 width, qint64 height) {
    // Dividing avoids overflowing the product, and the height is known to be positive by then. At
    // 10000 rows the widest that fits is 20000.
    return width > 0 && height > 0 && width <= MaxDecodePixels / height;
}

bool CodedDataTooShort(qint64 bytes, qint64 width, qint64 height) {
    // Partial blocks count as whole. A 4000 x 3000 picture has 500 * 375 = 187500 blocks and so
    // needs at least 23438 bytes.
    const qint64 blocks = ((width + 7) / 8) * ((height + 7) / 8);
    return bytes * 8 < blocks;
}

TQlLoadError ql_GetLastLoadError() {
    return LastLoadError;
}

void ql_SetLastLoadError(TQlLoadError error) {
    // The value stays until it is set again; a successful decode here does not reset it.
    LastLoadError = error;
}

QSize JpegSizeWithinBudget(const QSize& size) {
    if (FitsPixelBudget(size.width(), size.height())) return size;
    // JPEG sides are at most 65535, so 1/8 always fits.
    for (int n = 7; n >= 1; --n) {
        // 24000 x 16000 is too large at 7/8 and 6/8 and fits at 5/8, as 15000 x 10000.
        const QSize scaled(std::max(1, size.width() * n / 8), std::max(1, size.height() * n / 8));
        if (FitsPixelBudget(scaled.width(), scaled.height())) return scaled;
    }
    return QSize(std::max(1, size.width() / 8), std::max(1, size.height() / 8));
}

bool BoundImageReader(QImageReader& reader) {
    // Bytes in memory may be decoded before any file was looked at: the readers' own bound holds for them
    // too.
    EnsureImageReaderSetup();
    const QSize size = reader.size();
    if (!size.isValid() || FitsPixelBudget(size.width(), size.height())) return true;
    // The reader gives its format as it was named ("JPEG" for bytes in memory).
    if (reader.format().compare("jpeg", Qt::CaseInsensitive) == 0 &&
        reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(JpegSizeWithinBudget(size));
        return true;
    }
    qWarning("A picture of %d x %d pixels is above the budget of %lld pixels: not decoded", size.width(),
             size.height(), MaxDecodePixels);
    ql_SetLastLoadError(TQlLoadError::TooLarge);
    return false;
}

QImage DecodeImageBytes(const QByteArray& bytes, const char* format) {
    if (bytes.isEmpty()) return QImage();
    if (qstrcmp(format, "JPEG") == 0 || qstrcmp(format, "jpeg") == 0) {
        const JpegHeaderFacts facts = ReadJpegHeaderFactsFromData(bytes);
        if (!facts.valid || JpegDataTooShort(facts)) {
            ql_SetLastLoadError(TQlLoadError::Damaged);
            return QImage();
        }
    }
    QBuffer buffer;
    // Must come before open, as QBuffer does not accept new data while open.
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return QImage();
    QImageReader reader(&buffer, format);
    if (!BoundImageReader(reader)) return QImage();
    return reader.read();
}
