/*
 * Blends and shades colours, and draws a bevel or a thin line in two of them. Each setter asks for
 * a repaint only when its value changed. paintEvent then lets LineColors choose the two colours,
 * from the background colour or else from the palette, and draws the shape in one-pixel lines.
 */
#include "controls/ColorBevel.h"

#include <QPainter>
#include <cmath>

QColor ColorFromBgr(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The result is built from three channels, so the alpha of both inputs is dropped and the colour
// is opaque. The clamp matters when x lies outside 0 to 1.
QColor BlendColors(const QColor& a, const QColor& b, double x) {
    auto mix = [x](int ca, int cb) {
        const int v = int(std::nearbyint(x * ca + (1.0 - x) * cb));
        return std::clamp(v, 0, 255);
    };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

QColor ShadeColorBy(const QColor& c, double x) {
    if (x > 0) return BlendColors(c, Qt::white, 1.0 - x);
    return BlendColors(c, Qt::black, x + 1.0);
}

TColorBevel::TColorBevel(QWidget* parent) : QWidget(parent) {
    resize(50, 50);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void TColorBevel::SetShape(TBevelShape v) {
    if (v == FShape) return;
    FShape = v;
    update();
}

void TColorBevel::SetStyle(TBevelStyle v) {
    if (v == FStyle) return;
    FStyle = v;
    update();
}

void TColorBevel::SetBgColor(const QColor& v) {
    if (v == FBgColor) return;
    FBgColor = v;
    update();
}

void TColorBevel::LineColors(QColor& first, QColor& second) const {
    QColor light, dark;
    if (!FBgColor.isValid()) {
        light = palette().color(QPalette::Light);
        dark = palette().color(QPalette::Dark);
    } else {
        // The light line is the background colour itself, so on a surface of that colour only the
        // dark line stands out.
        light = ShadeColorBy(FBgColor, 0);
        dark = ShadeColorBy(FBgColor, -0.2);
    }
    first = FStyle == bsLowered ? dark : light;
    second = FStyle == bsLowered ? light : dark;
}

void TColorBevel::paintEvent(QPaintEvent*) {
    if (FShape == bsSpacer) return;
    QColor c1, c2;
    LineColors(c1, c2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int w = width(), h = height();
    auto line = [&p](const QColor& c, int x1, int y1, int x2, int y2) {
        p.setPen(QPen(c, 0));
        p.drawLine(x1, y1, x2, y2);
    };
    // A bevel rectangle: bottom-left, top-left, top-right in the first colour, then round to bottom-left in
    // the second.
    auto bevelRect = [&](int l, int t, int r, int b, const QColor& first, const QColor& second) {
        line(first, l, b, l, t);
        line(first, l, t, r, t);
        line(second, r, t, r, b);
        line(second, r, b, l, b);
    };
    switch (FShape) {
    case bsBox:
        bevelRect(0, 0, w - 1, h - 1, c1, c2);
        break;
    case bsFrame:
        // The second rectangle sits one pixel further up and left and is drawn last, so its colour
        // wins where the two cross.
        bevelRect(1, 1, w - 1, h - 1, c2, c2);
        bevelRect(0, 0, w - 2, h - 2, c1, c1);
        break;
    case bsTopLine:
        line(c1, 0, 0, w - 1, 0);
        line(c2, 0, 1, w - 1, 1);
        break;
    case bsBottomLine:
        line(c1, 0, h - 2, w - 1, h - 2);
        line(c2, 0, h - 1, w - 1, h - 1);
        break;
    case bsLeftLine:
        line(c1, 0, 0, 0, h - 1);
        line(c2, 1, 0, 1, h - 1);
        break;
    case bsRightLine:
        line(c1, w - 2, 0, w - 2, h - 1);
        line(c2, w - 1, 0, w - 1, h - 1);
        break;
    case bsSpacer:
        break;
    }
}

TColorBevel* NewSeparatorLine(QWidget* parent, const QString& name) {
    auto* line = new TColorBevel(parent);
    line->setObjectName(name);
    line->SetShape(TColorBevel::bsTopLine);
    // Exactly the rows 0 and 1 that bsTopLine paints.
    line->setFixedHeight(2);
    return line;
}
