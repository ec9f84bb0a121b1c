/*
 * Paints pictures, histograms and gradient lines through a caller's QPainter. Session entry points
 * turn away a null session, take its image and pass it on; the two zoomed draws meet in
 * DrawAtZoom, one of them converting to sRGB first. Histograms are counted on a reduced copy, then
 * scaled to a common peak and drawn as bars. Arguments are checked before the painter is touched,
 * and each save is matched by a restore, so the caller's clip, opacity, pen and hints survive.
 */
#include "platform/imaging/ImageDrawing.h"

#include <QLinearGradient>
#include <QtDebug>
#include <cmath>

namespace {

QImage ToSrgb(const QImage& img) {
    const QColorSpace cs = img.colorSpace();
    if (!cs.isValid() || cs == QColorSpace(QColorSpace::SRgb)) return img;
    // convertToColorSpace works in place, so it runs on a separate QImage and the caller's picture
    // keeps its pixels and profile; the 32-bit format chosen keeps an alpha channel if there is
    // one.
    QImage copy = img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32)
                                        : img.convertToFormat(QImage::Format_RGB32);
    copy.convertToColorSpace(QColorSpace::SRgb);
    return copy;
}

bool DrawAtZoom(const QImage& img, QPainter& dc, const QRect& rect, double zoom, int alpha, int resample) {
    // Written as !(zoom > 0) so that NaN is refused too; zoom <= 0 would let it through.
    if (img.isNull() || rect.isEmpty() || !(zoom > 0)) return false;
    dc.save();
    dc.setClipRect(rect, Qt::IntersectClip);
    dc.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
    // Rounded up to whole pixels for the reduced copy: 1001 pixels at zoom 0.5 give 501, where the
    // direct draw below keeps 500.5.
    const QSize scaled(std::max(1, int(std::ceil(img.width() * zoom))),
                       std::max(1, int(std::ceil(img.height() * zoom))));
    if (resample != 0 && zoom < 1.0) {
        // Area-averaged reduction: a bilinear draw would skip pixels and alias.
        dc.drawImage(rect.topLeft(), img.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        dc.setRenderHint(QPainter::SmoothPixmapTransform, resample != 0);
        dc.drawImage(QRectF(rect.topLeft(), QSizeF(img.width() * zoom, img.height() * zoom)), img);
    }
    dc.restore();
    return true;
}

} // namespace

bool ql_cDrawImage(ImageSession* session, QPainter& dc, const QRect& rect, int flag) {
    if (!session || rect.isEmpty()) return false;
    const QImage img = session->image();
    if (img.isNull()) return false;
    dc.save();
    // One side larger than rect is enough: 4000x100 into 800x600 shrinks across and grows down in
    // the same smooth scaling.
    if (flag != 0 && (img.width() > rect.width() || img.height() > rect.height()))
        dc.drawImage(rect.topLeft(),
                     img.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else {
        dc.setRenderHint(QPainter::SmoothPixmapTransform, flag != 0);
        dc.drawImage(rect, img);
    }
    dc.restore();
    return true;
}

bool ql_cDrawImageEx(ImageSession* session, QPainter& dc, const QRect& rect, double zoom, int alpha,
                     int resample) {
    return session && DrawAtZoom(session->image(), dc, rect, zoom, alpha, resample);
}

bool ql_cDrawImageEx_sRGB(ImageSession* session, QPainter& dc, const QRect& rect, double zoom, int alpha,
                          int resample) {
    return session && DrawAtZoom(ToSrgb(session->image()), dc, rect, zoom, alpha, resample);
}

QList<qint64> HistogramCounts(const QImage& source, int channel) {
    QList<qint64> bins(256, 0);
    if (source.isNull()) return bins;
    QImage img = source;
    // 4000x3000 becomes 512x384, so the counts add up to the sampled pixels, not the source's.
    // Fast scaling picks existing pixels and blends no new values into the bins.
    if (img.width() > 512 || img.height() > 512)
        img = img.scaled(512, 512, Qt::KeepAspectRatio, Qt::FastTransformation);
    img = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            int v;
            switch (channel) {
            case 2:
                v = qRed(p);
                break;
            case 3:
                v = qGreen(p);
                break;
            case 4:
                v = qBlue(p);
                break;
            default:
                // The weights add up to 1000 and 500 rounds to nearest: pure red gives 76, white
                // exactly 255, so the index stays within the 256 bins.
                v = (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114 + 500) / 1000; // Rec. 601 luma
                break;
            }
            ++bins[v];
        }
    }
    return bins;
}

bool DrawHistogram(const QImage& source, QPainter& dc, const QRect& rect, int heightPercent, int skipExtremes,
                   int mode, int, int) {
    if (source.isNull() || rect.width() < 2 || rect.height() < 2 || (mode != 1 && mode != 2)) return false;
    const QList<int> channels = mode == 1 ? QList<int>{1} : QList<int>{2, 3, 4};
    QList<QList<qint64>> counts;
    // Starts at 1 so the division below is defined even when the counted bins are all empty, as
    // for a black picture with skipExtremes.
    qint64 top = 1;
    for (int c : channels) {
        counts << HistogramCounts(source, c);
        // All channels share one peak, which keeps their heights comparable in mode 2.
        for (int i = skipExtremes ? 1 : 0; i < (skipExtremes ? 255 : 256); ++i)
            top = std::max(top, counts.last()[i]);
    }
    const double fullHeight = rect.height() * std::clamp(heightPercent, 1, 1000) / 100.0;
    dc.save();
    dc.setClipRect(rect, Qt::IntersectClip);
    dc.setPen(Qt::NoPen);
    // Overlapping bars add up: red over green shows as (200, 170, 0) on black.
    if (mode == 2) dc.setCompositionMode(QPainter::CompositionMode_Plus);
    static const QColor colours[] = {QColor(190, 190, 190), QColor(200, 0, 0), QColor(0, 170, 0),
                                     QColor(0, 0, 230)};
    for (int k = 0; k < channels.size(); ++k) {
        dc.setBrush(colours[channels[k] - 1]);
        for (int i = 0; i < 256; ++i) {
            // Capped because a skipped extreme bin can exceed top, and heightPercent can exceed
            // 100.
            const double h = std::min<double>(rect.height(), fullHeight * double(counts[k][i]) / double(top));
            // Multiplying before dividing makes neighbouring bins share an edge without gaps;
            // below 256 pixels of width several bins fall on one column.
            const int x0 = rect.left() + i * rect.width() / 256;
            const int x1 = rect.left() + (i + 1) * rect.width() / 256;
            // QRect::bottom() is the last row inside, hence the + 1 for the lower edge.
            if (h > 0) dc.drawRect(QRectF(x0, rect.bottom() + 1 - h, std::max(1, x1 - x0), h));
        }
    }
    dc.restore();
    return true;
}

bool DrawHistogram(ImageSession* session, QPainter& dc, const QRect& rect, int heightPercent,
                   int skipExtremes, int mode, int reserved1, int reserved2) {
    return session &&
           DrawHistogram(session->image(), dc, rect, heightPercent, skipExtremes, mode, reserved1, reserved2);
}

void DrawGradientLine(QPainter& dc, const QPoint& from, const QPoint& to, int width, const QColor& fromColor,
                      const QColor& toColor, int startOpacity, int endOpacity, double gamma) {
    // A pen of width 0 would still draw a one-pixel line in Qt.
    if (width < 1) return;
    QLinearGradient g(from, to);
    const double gm = gamma > 0 ? gamma : 1.0;
    // Qt blends linearly between stops, so nine of them approximate the gamma curve: with gamma 2
    // the midpoint has b = 0.25, and opacity 100 to 0 stands at 75 percent there.
    const int steps = 8;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double b = std::pow(t, gm);
        QColor c;
        c.setRgbF(fromColor.redF() + (toColor.redF() - fromColor.redF()) * b,
                  fromColor.greenF() + (toColor.greenF() - fromColor.greenF()) * b,
                  fromColor.blueF() + (toColor.blueF() - fromColor.blueF()) * b,
                  std::clamp((startOpacity + (endOpacity - startOpacity) * b) / 100.0, 0.0, 1.0));
        g.setColorAt(t, c);
    }
    dc.save();
    // Flat caps end the line at its endpoints; Qt's default square cap would add half the width at
    // both ends.
    QPen pen(QBrush(g), width, Qt::SolidLine, Qt::FlatCap);
    dc.setPen(pen);
    dc.drawLine(from, to);
    dc.restore();
}
