#pragma once
// Small drawing routines of the roll panel: lines and frames that include their end pixels, colour
// lightening and blending by percent, and gradients filled row by row or column by column.
#include <QColor>
#include <QRect>

class QPainter;

namespace ZelGraphTools {

// A line from (x1, y1) to (x2, y2) in the pen's colour, both end pixels drawn.
void DrawLine(QPainter& canvas, int x1, int y1, int x2, int y2);
// The four edges: top left to right, right top to bottom, bottom right to left, left bottom to top; the
// right and bottom coordinates are drawn too.
void DrawFrame(QPainter& canvas, int left, int top, int right, int bottom);
// The outline of the rectangle: its edge pixels.
void DrawFrame(QPainter& canvas, const QRect& rect);

// Each channel c becomes round(c + (255 - c) * percent / 100).
QColor LightenColor(const QColor& color, int percent);
// Each channel becomes round(from + (to - from) * percent / 100).
QColor BlendColors(const QColor& fromColor, const QColor& toColor, int percent);
// round((current - first) * 100 / (last - first)); 0 (the start colour) when first and last coincide.
int GradientPercent(int first, int current, int last);

// Every row from top to bottom (both included) is a line from left to right in the blend of the two colours
// by the row's place; nothing when bottom < top.
void FillGradientRows(QPainter& canvas, const QColor& fromColor, const QColor& toColor, int left, int top,
                      int right, int bottom);
// Over the rectangle's own pixels.
void FillGradientRows(QPainter& canvas, const QColor& fromColor, const QColor& toColor, const QRect& rect);
// The same column by column from left to right, each from top to bottom.
void FillGradientColumns(QPainter& canvas, const QColor& fromColor, const QColor& toColor, int left, int top,
                         int right, int bottom);
void FillGradientColumns(QPainter& canvas, const QColor& fromColor, const QColor& toColor, const QRect& rect);

} // namespace ZelGraphTools
