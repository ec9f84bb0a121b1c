#pragma once
// Display windows: a picture (a session's, or a QImage of the caller's) prepared for the screen, i.e.
// converted from its colour profile to the monitor's and to a format QPainter draws fast. The prepared copy
// is kept until the picture changes, the session is invalidated or the monitor profile changes.
#include "platform/imaging/ImagingSession.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

class QliwWindow {
public:
    explicit QliwWindow(ImageSession* session) : m_session(session) {}
    explicit QliwWindow(QImage* bitmap) : m_bitmap(bitmap) {}

    // The picture prepared for the monitor; null when the source is empty.
    QImage displayImage();
    QImage* bitmap() const { return m_bitmap; }
    ImageSession* session() const { return m_session; }
    int transparency = 0; // 0: the background colour shows under transparent pixels; 1: a checkerboard
    // The part source of the display picture reduced to size with area averaging; the last one is kept, since
    // a window is mostly drawn again at the same place and scale.
    QImage reduced(const QImage& display, const QRect& source, const QSize& size);

private:
    ImageSession* m_session = nullptr;
    QImage* m_bitmap = nullptr;
    QImage m_display;
    quint64 m_sourceKey = 0;
    quint64 m_profileGeneration = 0;
    QImage m_reduced;
    qint64 m_reducedFrom = 0;
    QRect m_reducedSource;
};

using HQliw = QliwWindow*;

// A window over a session (the session must outlive the window) or over a bitmap the caller owns.
HQliw QLIW_CreateFromPolyImage(ImageSession* session, int flags = 0);
HQliw QLIW_CreateFromBitmap(QImage* bitmap, int flags = 0);
void QLIW_Delete(HQliw window);

// Draws the window's picture into rect: the image pixel (x, y) lands on rect's top-left corner and one image
// pixel covers zoom device pixels. zoom 0 fits the whole picture into rect, centred, aspect kept. The rest of
// rect is filled with the background colour (flag bit 0 set: left as it is). resample 0 draws the nearest
// pixel, other values scale smoothly. With the session's pixel borders on and a zoom of 8 or more a pixel
// grid is drawn.
bool QLIW_Draw(HQliw window, QPainter& dc, const QRect& rect, double x, double y, double zoom,
               const QColor& background, int flag, int resample);
// Draws the whole picture of source into targetRect of target's bitmap. mode 3 scales smoothly, other modes
// take the nearest pixel.
bool QLIW_DrawEx(HQliw target, HQliw source, const QRect& targetRect, int mode);
void QLIW_SetTransparency(HQliw window, int mode);
// Every window over the session prepares its picture again before the next draw.
void QLIW_InvalidateBySession(ImageSession* session);

// The monitor's colour profile (an ICC file) for every display window of the process. Empty, or the file
// named by QLIW_SetsRGBColorProfileName, means sRGB. False (and no change) for a file that is no usable
// profile.
bool QLIW_SetMonitorColorProfileName(const QString& file);
bool QLIW_SetsRGBColorProfileName(const QString& file);
QColorSpace QLIW_MonitorColorSpace();
