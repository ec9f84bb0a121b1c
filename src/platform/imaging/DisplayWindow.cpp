/*
 * Prepares pictures in the monitor's colours and paints them with QPainter. The monitor profile is
 * shared by the process under a mutex, and a generation number tells each window when its prepared
 * copy is out of date. A draw first asks displayImage for that copy, then maps the picture onto
 * the device, and for smooth reductions goes through reduced, which keeps its last result. Both
 * caches are filled on demand, so changing a profile or a picture costs nothing until the next
 * draw.
 */
#include "platform/imaging/DisplayWindow.h"

#include "platform/shell/ShellPaths.h"

#include <QFile>
#include <QMutex>
#include <QtDebug>
#include <atomic>
#include <cmath>

namespace {

// Guards g_monitor and g_srgbName; the generation is atomic and is read without it.
QMutex g_profileMutex;
QColorSpace g_monitor; // invalid: sRGB
QString g_srgbName;
std::atomic<quint64> g_profileGeneration{1};

// Hands out a copy, so the slow colour conversion runs without holding the lock.
QColorSpace MonitorSpace() {
    QMutexLocker lock(&g_profileMutex);
    return g_monitor.isValid() ? g_monitor : QColorSpace(QColorSpace::SRgb);
}

// The cells are counted from the corner of area, so the pattern stays with the visible part and
// does not scroll with the picture. Cells overhanging the right and bottom edges are cut by the
// clip.
void DrawChecker(QPainter& dc, const QRectF& area) {
    const int cell = 8;
    dc.save();
    dc.setClipRect(area, Qt::IntersectClip);
    const QRect r = area.toAlignedRect();
    for (int y = r.top(); y <= r.bottom(); y += cell)
        for (int x = r.left(); x <= r.right(); x += cell) {
            const bool dark = (((x - r.left()) / cell) + ((y - r.top()) / cell)) % 2;
            dc.fillRect(QRect(x, y, cell, cell), dark ? QColor(153, 153, 153) : QColor(204, 204, 204));
        }
    dc.restore();
}

// zoom must be above 0, or the loops would not advance. With the picture at 75, the visible part
// from 100 and a zoom of 10, the first index is ceil(2.5) = 3 and the first line stands at 105.
void DrawPixelGrid(QPainter& dc, const QRectF& imageArea, const QRectF& visible, double zoom) {
    dc.save();
    dc.setClipRect(visible, Qt::IntersectClip);
    // Width 0 is a cosmetic pen: one device pixel wide under any transformation.
    dc.setPen(QPen(QColor(128, 128, 128, 110), 0));
    // A line at every whole image pixel inside the visible part.
    for (double i = std::ceil((visible.left() - imageArea.left()) / zoom);; i += 1) {
        const double x = imageArea.left() + i * zoom;
        if (x > visible.right()) break;
        dc.drawLine(QPointF(x, visible.top()), QPointF(x, visible.bottom()));
    }
    for (double j = std::ceil((visible.top() - imageArea.top()) / zoom);; j += 1) {
        const double y = imageArea.top() + j * zoom;
        if (y > visible.bottom()) break;
        dc.drawLine(QPointF(visible.left(), y), QPointF(visible.right(), y));
    }
    dc.restore();
}

} // namespace

// The copy is reused while the source key and the profile generation both match. A session is
// keyed by its generation, a bitmap by its cacheKey, which changes when the image is modified.
QImage QliwWindow::displayImage() {
    QImage source;
    quint64 key = 0;
    if (m_session) {
        source = m_session->image();
        key = m_session->generation();
    } else if (m_bitmap) {
        source = *m_bitmap;
        key = quint64(source.cacheKey());
    }
    if (source.isNull()) {
        m_display = QImage();
        return m_display;
    }
    // Read before MonitorSpace on purpose. If the profile changes in between, the copy is stored
    // under the older number and is prepared again next time; the other order could keep old
    // colours under the new number.
    const quint64 profiles = g_profileGeneration.load();
    if (!m_display.isNull() && key == m_sourceKey && profiles == m_profileGeneration) return m_display;
    const bool alpha = source.hasAlphaChannel();
    // Colours are converted with straight alpha; the premultiplied form that QPainter draws fast
    // is made only afterwards.
    QImage img = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QColorSpace from =
        source.colorSpace().isValid() ? source.colorSpace() : QColorSpace(QColorSpace::SRgb);
    const QColorSpace to = MonitorSpace();
    if (from != to) {
        // Names the space the pixels are in, since a source without a profile is taken as sRGB and
        // the conversion needs a valid starting space.
        img.setColorSpace(from);
        img.convertToColorSpace(to);
    }
    if (alpha) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_display = img;
    m_sourceKey = key;
    m_profileGeneration = profiles;
    return m_display;
}

// A newly prepared display picture has another cacheKey, so a reduction of the old one is not
// returned.
QImage QliwWindow::reduced(const QImage& display, const QRect& source, const QSize& size) {
    if (m_reduced.isNull() || m_reducedFrom != display.cacheKey() || m_reducedSource != source ||
        m_reduced.size() != size) {
        m_reduced = display.copy(source).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_reducedFrom = display.cacheKey();
        m_reducedSource = source;
    }
    return m_reduced;
}

// The caller owns the result and releases it with QLIW_Delete; a null session gives a null window.
HQliw QLIW_CreateFromPolyImage(ImageSession* session, int) {
    return session ? new QliwWindow(session) : nullptr;
}

HQliw QLIW_CreateFromBitmap(QImage* bitmap, int) {
    return bitmap ? new QliwWindow(bitmap) : nullptr;
}

void QLIW_Delete(HQliw window) {
    delete window;
}

bool QLIW_Draw(HQliw window, QPainter& dc, const QRect& rect, double x, double y, double zoom,
               const QColor& background, int flag, int resample) {
    if (!window || rect.isEmpty()) return false;
    try {
        const QImage img = window->displayImage();
        if (img.isNull()) return false;
        double s = zoom, ox = x, oy = y;
        QPointF origin = rect.topLeft();
        // Written this way so that negative and NaN zooms also mean fit. A 400 x 200 picture in a
        // 200 x 200 rect gets s = min(0.5, 1) = 0.5 and is moved down by (200 - 100) / 2 = 50.
        if (!(zoom > 0)) {
            s = std::min(double(rect.width()) / img.width(), double(rect.height()) / img.height());
            ox = oy = 0;
            origin += QPointF((rect.width() - img.width() * s) / 2, (rect.height() - img.height() * s) / 2);
        }
        // Where the whole picture would lie on the device, and the part of it inside rect.
        const QRectF imageArea(origin.x() - ox * s, origin.y() - oy * s, img.width() * s, img.height() * s);
        const QRectF visible = imageArea.intersected(QRectF(rect));
        dc.save();
        dc.setClipRect(rect, Qt::IntersectClip);
        if (!(flag & 1)) dc.fillRect(rect, background);
        if (!visible.isEmpty()) {
            // Goes under the picture, so it shows only through transparent pixels.
            if (img.hasAlphaChannel() && window->transparency == 1) DrawChecker(dc, visible);
            const QRectF src((visible.left() - imageArea.left()) / s, (visible.top() - imageArea.top()) / s,
                             visible.width() / s, visible.height() / s);
            if (resample != 0 && s < 1.0) {
                // Area-averaged reduction of the visible part: a bilinear draw would skip pixels.
                const QRect srcPixels = src.toAlignedRect().intersected(img.rect());
                // The source was widened to whole pixels, so the target is computed again from
                // them to keep the picture in place. It may reach past the visible part; the clip
                // cuts that off.
                const QRectF dst(imageArea.left() + srcPixels.left() * s,
                                 imageArea.top() + srcPixels.top() * s, srcPixels.width() * s,
                                 srcPixels.height() * s);
                // At least one pixel a side, since a very small scale could round to an empty
                // image.
                const QSize size(std::max(1, int(std::lround(dst.width()))),
                                 std::max(1, int(std::lround(dst.height()))));
                dc.drawImage(dst.topLeft(), window->reduced(img, srcPixels, size));
            } else {
                dc.setRenderHint(QPainter::SmoothPixmapTransform, resample != 0);
                dc.drawImage(visible, img, src);
            }
            if (window->session() && window->session()->pixelBorders() && s >= 8.0)
                DrawPixelGrid(dc, imageArea, visible, s);
        }
        dc.restore();
        return true;
    } catch (const std::exception& e) {
        qWarning() << "Display draw failed:" << e.what();
    }
    return false;
}

// The target must be a window over a bitmap. The picture is stretched to targetRect without
// keeping its aspect.
bool QLIW_DrawEx(HQliw target, HQliw source, const QRect& targetRect, int mode) {
    if (!target || !source || !target->bitmap() || target->bitmap()->isNull() || targetRect.isEmpty())
        return false;
    const QImage img = source->displayImage();
    if (img.isNull()) return false;
    QPainter p(target->bitmap());
    // One shrinking side is enough to scale beforehand, for the same reason as in QLIW_Draw, but
    // this result is not kept.
    if (mode == 3 && (img.width() > targetRect.width() || img.height() > targetRect.height()))
        p.drawImage(targetRect.topLeft(),
                    img.scaled(targetRect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else {
        p.setRenderHint(QPainter::SmoothPixmapTransform, mode == 3);
        p.drawImage(targetRect, img);
    }
    return true;
}

void QLIW_SetTransparency(HQliw window, int mode) {
    // Read at drawing time only, so the prepared copy stays valid.
    if (window) window->transparency = mode;
}

void QLIW_InvalidateBySession(ImageSession* session) {
    if (session) session->invalidate();
}

bool QLIW_SetMonitorColorProfileName(const QString& file) {
    QColorSpace cs;
    {
        QMutexLocker lock(&g_profileMutex);
        // For sRGB cs is left invalid, which is how g_monitor stands for it.
        const bool srgb = file.trimmed().isEmpty() || (!g_srgbName.isEmpty() && SamePath(file, g_srgbName));
        if (!srgb) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) return false;
            cs = QColorSpace::fromIccProfile(f.readAll());
            if (!cs.isValid()) return false;
        }
        // An unchanged profile leaves the generation alone, so no window has to convert its
        // picture again.
        if (cs == g_monitor) return true;
        g_monitor = cs;
    }
    // Raised after the new profile is stored, the order displayImage relies on.
    ++g_profileGeneration;
    return true;
}

// Only later calls of QLIW_SetMonitorColorProfileName compare with this name; the profile in use
// is not looked at again.
bool QLIW_SetsRGBColorProfileName(const QString& file) {
    QMutexLocker lock(&g_profileMutex);
    g_srgbName = file;
    return true;
}

QColorSpace QLIW_MonitorColorSpace() {
    return MonitorSpace();
}
