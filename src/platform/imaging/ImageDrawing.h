#pragma once
// Drawing the imaging layer's pictures with QPainter. Every routine here may run on a worker thread as long
// as the painter paints on a QImage; none touches a QPixmap.
#include "platform/imaging/ImagingSession.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

// Resampling codes of the draws: 0 picks the nearest pixel (fast), any other value scales smoothly.

// The whole picture stretched into rect; flag 0 draws fast, any other value smoothly.
bool ql_cDrawImage(ImageSession* session, QPainter& dc, const QRect& rect, int flag);
// The picture at the given scale from rect's top-left corner, clipped to rect, with the opacity alpha
// (0..255).
bool ql_cDrawImageEx(ImageSession* session, QPainter& dc, const QRect& rect, double zoom, int alpha,
                     int resample);
// The same after converting a copy of the picture from its colour profile to sRGB (pictures without a profile
// count as sRGB already).
bool ql_cDrawImageEx_sRGB(ImageSession* session, QPainter& dc, const QRect& rect, double zoom, int alpha,
                          int resample);

// Histogram of a picture into rect of the target. heightPercent: the fullest bin reaches that share of the
// height (100: the top). skipExtremes 1: the bins 0 and 255 do not set the scale, so clipped shadows or
// highlights do not flatten the rest. mode 1: brightness in grey; 2: red, green and blue laid over each
// other. The last two values are reserved (0). A picture is measured on a copy of at most 512 pixels a side.
bool DrawHistogram(const QImage& source, QPainter& dc, const QRect& rect, int heightPercent, int skipExtremes,
                   int mode, int reserved1 = 0, int reserved2 = 0);
bool DrawHistogram(ImageSession* session, QPainter& dc, const QRect& rect, int heightPercent,
                   int skipExtremes, int mode, int reserved1 = 0, int reserved2 = 0);
// The 256 counts of one channel (mode 1: brightness; 2..4: red, green, blue) of a picture, as DrawHistogram
// measures them.
QList<qint64> HistogramCounts(const QImage& source, int channel);

// A straight line of the given width whose colour runs from one colour to the other. The opacity runs from
// startOpacity to endOpacity percent; gamma bends the blend (1.0: even).
void DrawGradientLine(QPainter& dc, const QPoint& from, const QPoint& to, int width, const QColor& fromColor,
                      const QColor& toColor, int startOpacity, int endOpacity, double gamma);
