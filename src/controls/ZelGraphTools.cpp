/*
 * Draws with the caller's QPainter and computes the colours for it. The gradient fills go line by
 * line: GradientPercent turns a row's or column's place into a percent, BlendColors turns that
 * into a pen colour, and DrawLine paints it. The QRect overloads only unpack the edges. Nothing is
 * kept between calls.
 */
#include "controls/ZelGraphTools.h"

#include <QPainter>
#include <cmath>

namespace ZelGraphTools {

namespace {
// Halves go to the even number in the default rounding mode. The clamp keeps a percent outside 0
// to 100 from giving a channel QColor would reject.
int RoundChannel(double v) {
    return std::clamp(int(std::nearbyint(v)), 0, 255);
}
} // namespace

void DrawLine(QPainter& canvas, int x1, int y1, int x2, int y2) {
    canvas.drawLine(x1, y1, x2, y2);
    canvas.drawPoint(x2, y2);
}

void DrawFrame(QPainter& canvas, int left, int top, int right, int bottom) {
    DrawLine(canvas, left, top, right, top);
    DrawLine(canvas, right, top, right, bottom);
    DrawLine(canvas, right, bottom, left, bottom);
    DrawLine(canvas, left, bottom, left, top);
}

void DrawFrame(QPainter& canvas, const QRect& rect) {
    DrawFrame(canvas, rect.left(), rect.top(), rect.right(), rect.bottom());
}

// At 50 percent a channel of 100 becomes 177.5, rounded to 178. Alpha is not carried over; the
// result is opaque.
QColor LightenColor(const QColor& color, int percent) {
    const auto up = [percent](int c) { return RoundChannel(c + (255 - c) * percent / 100.0); };
    return QColor(up(color.red()), up(color.green()), up(color.blue()));
}

// The difference may be negative, so channels can fall as well as rise: 200 to 100 at 25 percent
// gives 175.
QColor BlendColors(const QColor& fromColor, const QColor& toColor, int percent) {
    const auto mix = [percent](int from, int to) {
        return RoundChannel(from + (to - from) * percent / 100.0);
    };
    return QColor(mix(fromColor.red(), toColor.red()), mix(fromColor.green(), toColor.green()),
                  mix(fromColor.blue(), toColor.blue()));
}

int GradientPercent(int first, int current, int last) {
    // A single row or column would otherwise divide by zero.
    if (last == first) return 0;
    return int(std::nearbyint(double(current - first) * 100.0 / double(last - first)));
}

void FillGradientRows(QPainter& canvas, const QColor& fromColor, const QColor& toColor, int left, int top,
                      int right, int bottom) {
    if (bottom < top) return;
    // The loop changes the pen for each row; save and restore give the caller its own pen back.
    canvas.save();
    for (int y = top; y <= bottom; ++y) {
        canvas.setPen(BlendColors(fromColor, toColor, GradientPercent(top, y, bottom)));
        DrawLine(canvas, left, y, right, y);
    }
    canvas.restore();
}

void FillGradientRows(QPainter& canvas, const QColor& fromColor, const QColor& toColor, const QRect& rect) {
    FillGradientRows(canvas, fromColor, toColor, rect.left(), rect.top(), rect.right(), rect.bottom());
}

void FillGradientColumns(QPainter& canvas, const QColor& fromColor, const QColor& toColor, int left, int top,
                         int right, int bottom) {
    if (right < left) return;
    canvas.save();
    for (int x = left; x <= right; ++x) {
        canvas.setPen(BlendColors(fromColor, toColor, GradientPercent(left, x, right)));
        DrawLine(canvas, x, top, x, bottom);
    }
    canvas.restore();
}

void FillGradientColumns(QPainter& canvas, const QColor& fromColor, const QColor& toColor,
                         const QRect& rect) {
    FillGradientColumns(canvas, fromColor, toColor, rect.left(), rect.top(), rect.right(), rect.bottom());
}

} // namespace ZelGraphTools
