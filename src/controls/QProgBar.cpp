/*
 * Draws a progress bar pixel by pixel into an image, using colour tables worked out beforehand.
 * setPosition turns the position into FDrawn, the filled length in pixels; paintEvent then has
 * Render draw the frame, the bar and the texts in that order. The tables hold one shaded column
 * per step along the bar and are a cache that const methods may refill through EnsureTables. That
 * cache notices only a changed size by itself, so a change of colour, look, orientation, block
 * layout or enabled state has to go through Rebuild.
 */
#include "controls/QProgBar.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace {
constexpr int HlsMax = 240;
constexpr int RgbMax = 255;
// Given to greys, which have no hue. Their saturation of 0 makes ColorHLSToRGB ignore it.
constexpr int UndefinedHue = HlsMax * 2 / 3;

// One channel over the hue circle of 240 steps: it climbs from n1 to n2 over 0..40, holds n2 up to
// 120, falls back until 160 and stays at n1. The callers shift the hue by 80 at most, so a single
// wrap is enough. The added HlsMax / 12 is half the divisor and rounds the division.
int HueToRgb(int n1, int n2, int hue) {
    if (hue < 0) hue += HlsMax;
    if (hue > HlsMax) hue -= HlsMax;
    if (hue < HlsMax / 6) return n1 + ((n2 - n1) * hue + HlsMax / 12) / (HlsMax / 6);
    if (hue < HlsMax / 2) return n2;
    if (hue < HlsMax * 2 / 3) return n1 + ((n2 - n1) * (HlsMax * 2 / 3 - hue) + HlsMax / 12) / (HlsMax / 6);
    return n1;
}

QColor Lighter(const QColor& c) {
    // 0.2 of the colour and 0.8 of white.
    const auto m = [](int v) { return int(std::lround(0.2 * v + 0.8 * 255)); };
    return QColor(m(c.red()), m(c.green()), m(c.blue()));
}
} // namespace

// Integer conversion with all three parts on a scale of 0..240. Pure red gives H 0, L 120 and S
// 240, and ColorHLSToRGB turns that back into 255, 0, 0.
THls ColorRGBToHLS(const QColor& color) {
    const int r = color.red(), g = color.green(), b = color.blue();
    const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    THls out;
    out.L = ((cMax + cMin) * HlsMax + RgbMax) / (2 * RgbMax);
    // Greys must leave here: diff would be 0 below, and for black or white one of the saturation
    // divisors as well.
    if (cMax == cMin) {
        out.S = 0;
        out.H = UndefinedHue;
        return out;
    }
    const int sum = cMax + cMin, diff = cMax - cMin;
    if (out.L <= HlsMax / 2)
        out.S = (diff * HlsMax + sum / 2) / sum;
    else
        out.S = (diff * HlsMax + (2 * RgbMax - sum) / 2) / (2 * RgbMax - sum);
    const int rDelta = ((cMax - r) * (HlsMax / 6) + diff / 2) / diff;
    const int gDelta = ((cMax - g) * (HlsMax / 6) + diff / 2) / diff;
    const int bDelta = ((cMax - b) * (HlsMax / 6) + diff / 2) / diff;
    // The strongest channel picks the third of the circle (0, 80 or 160), and the other two move
    // the hue away from it. Only the red case can go below 0, which the wrap after it corrects.
    if (r == cMax)
        out.H = bDelta - gDelta;
    else if (g == cMax)
        out.H = HlsMax / 3 + rDelta - bDelta;
    else
        out.H = 2 * HlsMax / 3 + gDelta - rDelta;
    if (out.H < 0) out.H += HlsMax;
    if (out.H > HlsMax) out.H -= HlsMax;
    return out;
}

// Lightness and saturation are clamped, the hue is not; HueToRgb wraps it. magic2 and magic1 are
// the highest and lowest channel levels, placed evenly around the lightness.
QColor ColorHLSToRGB(const THls& hls) {
    const int h = hls.H, l = std::clamp(hls.L, 0, HlsMax), s = std::clamp(hls.S, 0, HlsMax);
    if (s == 0) {
        const int v = l * RgbMax / HlsMax;
        return QColor(v, v, v);
    }
    const int magic2 =
        l <= HlsMax / 2 ? (l * (HlsMax + s) + HlsMax / 2) / HlsMax : l + s - (l * s + HlsMax / 2) / HlsMax;
    const int magic1 = 2 * l - magic2;
    const auto channel = [&](int hue) {
        return std::clamp((HueToRgb(magic1, magic2, hue) * RgbMax + HlsMax / 2) / HlsMax, 0, 255);
    };
    return QColor(channel(h + HlsMax / 3), channel(h), channel(h - HlsMax / 3));
}

// Lightness across the bar for x from 0 up to 1: it starts at 164.6, peaks near 203 a little
// before a third of the way, dips to about 145 near 0.7 and rises again towards 178.
double CylinderLightness(double x) {
    return -4342.9 * std::pow(x, 5) + 10543 * std::pow(x, 4) - 8216 * std::pow(x, 3) + 2018.1 * x * x +
           11.096 * x + 164.6;
}

// One colour per pixel across the bar, at least one even when n is 0 or negative. Kinds other than
// bkCylinder get the plain colour, and invert has no effect on them.
TCLRArray ShadeColumn(const QColor& color, int n, TQBarKind kind, TQBarLook look, bool invert) {
    n = std::max(1, n);
    TCLRArray out(size_t(n), color);
    if (kind != bkCylinder) return out;
    const THls base = ColorRGBToHLS(color);
    for (int k = 0; k < n; ++k) {
        const double c = CylinderLightness(double(k) / n);
        THls hls = base;
        // Glass takes the lightness from the curve alone, so just hue and saturation of the colour
        // survive. Otherwise the curve shifts the colour's own lightness: at k = 0 a base of 120
        // becomes 164 + 120 - 212 = 72.
        hls.L = look == blGlass ? int(std::nearbyint(c)) : int(std::trunc(c)) + base.L - 212;
        hls.L = std::clamp(hls.L, 0, HlsMax);
        if (invert) hls.L = HlsMax - hls.L;
        out[size_t(k)] = ColorHLSToRGB(hls);
    }
    return out;
}

TQProgressBar::TQProgressBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    resize(64, 16);
    Rebuild();
}

// ---- Metrics and tables ----

int TQProgressBar::CrossSize() const {
    return FOrientation == boHorizontal ? height() : width();
}

// The size has to be noted before the builders run, because BuildColors calls GradientColor, which
// calls back in here and would otherwise recurse without end. UpdateMetrics comes first since the
// other two read FLength or FBorder.
void TQProgressBar::EnsureTables() const {
    if (FTablesSize == size()) return;
    FTablesSize = size();
    UpdateMetrics();
    BuildBlocks();
    BuildColors();
}

// FLength is the inner length along the bar: 64 by 16 horizontal gives a border of 2 and a length
// of 60. A bar too small for its border gets 0.
void TQProgressBar::UpdateMetrics() const {
    FBorder = CrossSize() <= 9 ? 1 : 2;
    const int m = 2 * FBorder;
    FLength = std::max(0, (FOrientation == boHorizontal ? width() : height()) - m);
}

void TQProgressBar::BuildBlocks() const {
    FBlocks.clear();
    if (!FBlocksOn) return;
    // Each pair holds the first and last step of a block, both inclusive. With blocks of 10, gaps
    // of 2 and a length of 60 they are 2..11, 14..23 and so on; the last is cut at FLength - 1.
    // The setters enable blocks only when both sizes are at least 1, so the loop advances.
    for (int first = 2; first < FLength; first += FBlockSize + FSpaceSize)
        FBlocks.emplace_back(first, std::min(first + FBlockSize - 1, FLength - 1));
}

// The colour at step i, before shading. The two end checks also catch a length of 0, so the
// division below is never reached with it. Fractions are cut towards the start colour: from 0 to
// 255, step 30 of 60 gives 127.
QColor TQProgressBar::GradientColor(int i) const {
    EnsureTables();
    if (!isEnabled()) return FColorDisabled;
    if (FSingleColor || i <= 0) return FStartColor;
    if (i >= FLength) return FFinalColor;
    const auto channel = [&](int from, int to) {
        return from + int(std::trunc(double(to - from) * i / FLength));
    };
    return QColor(channel(FStartColor.red(), FFinalColor.red()),
                  channel(FStartColor.green(), FFinalColor.green()),
                  channel(FStartColor.blue(), FFinalColor.blue()));
}

void TQProgressBar::BuildColors() const {
    const int n = CrossSize() - 2 * FBorder + 1;
    // One entry more than the length, so that index FLength, the final colour, is valid too.
    FColors.assign(size_t(FLength + 1), {});
    for (int i = 0; i <= FLength; ++i)
        FColors[size_t(i)] = ShadeColumn(GradientColor(i), n, FBarKind, FBarLook);
    const QColor rest = isEnabled() ? FInactivePosColor : FColorDisabled;
    FRestColumn = ShadeColumn(rest, n, FBarKind, FBarLook, FBarKind == bkCylinder && FInvertInactPos);
}

void TQProgressBar::Rebuild() {
    // An invalid size never equals a widget's size, which forces EnsureTables to build everything
    // anew.
    FTablesSize = QSize();
    EnsureTables();
    update();
}

void TQProgressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    EnsureTables();
    // FDrawn is measured in pixels of the old length, so it is worked out again from the unchanged
    // position. This can call OnChange.
    setPosition(FPosition);
}

void TQProgressBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) Rebuild();
}

// ---- Position ----

void TQProgressBar::setPosition(int value) {
    EnsureTables();
    const int old = FDrawn;
    FPosition = value;
    // With a maximum of 0 the position is only remembered; setMaximum applies it later.
    if (FMaximum == 0) return;
    if (value <= 0) {
        FDrawn = 0;
    } else {
        // Values above the maximum fill the bar but do not change FPosition. With a length of 60
        // and a maximum of 200, position 50 is 25 percent, and 58 * 0.25 = 14.5 is rounded to the
        // even 14.
        FPercent = std::min(value, FMaximum) * 100.0 / FMaximum;
        const double d = (FLength - 2) * FPercent / 100.0;
        // Any positive value fills at least one pixel.
        const int drawn = d > 0 && d < 1 ? 1 : int(std::nearbyint(d));
        FDrawn = std::max(0, std::min(drawn, FLength - 2));
        if (AutoHint)
            setToolTip(ShowPosAsPct ? QString::number(FPercent) + QStringLiteral(" %")
                                    : QString::number(value));
    }
    update();
    // Fires when the filled pixel count changes, not on every new position. FDrawn is already up
    // to date when the handler runs.
    if (FDrawn != old && OnChange) OnChange(this);
    if (hideOnTerminate && value == FMaximum) QTimer::singleShot(100, this, &QWidget::hide);
}

void TQProgressBar::setMaximum(int value) {
    FMaximum = std::max(0, value);
    setPosition(FPosition);
}

// ---- Look ----

void TQProgressBar::SetColorField(QColor& field, const QColor& c) {
    field = c;
    Rebuild();
}

void TQProgressBar::setOrientation(TQBarOrientation value) {
    if (value == FOrientation) return;
    const bool wide = width() >= height();
    // The sides are swapped only if the shape does not fit yet: 64 by 16 turned vertical becomes
    // 16 by 64, while a bar already taller than wide keeps its size. A square counts as wide.
    if ((value == boHorizontal) != wide) resize(height(), width());
    FOrientation = value;
    Rebuild();
}

void TQProgressBar::setBarKind(TQBarKind value) {
    FBarKind = value;
    Rebuild();
}
void TQProgressBar::setBarLook(TQBarLook value) {
    FBarLook = value;
    Rebuild();
}
void TQProgressBar::setRoundCorner(bool on) {
    FRoundCorner = on;
    update();
}
void TQProgressBar::setShaped(bool on) {
    FShaped = on;
    update();
}
void TQProgressBar::setBackgroundColor(const QColor& c) {
    SetColorField(FBackgroundColor, c);
}
void TQProgressBar::setShapeColor(const QColor& c) {
    SetColorField(FShapeColor, c);
}
void TQProgressBar::setBarColor(const QColor& c) {
    // Both ends take the colour, so that a later setStartColor or setFinalColor compares with it
    // when deciding whether there is a gradient.
    FStartColor = FFinalColor = c;
    FSingleColor = true;
    SetColorField(FStartColor, c);
}
void TQProgressBar::setStartColor(const QColor& c) {
    FSingleColor = c == FFinalColor;
    SetColorField(FStartColor, c);
}
void TQProgressBar::setFinalColor(const QColor& c) {
    FSingleColor = c == FStartColor;
    SetColorField(FFinalColor, c);
}
void TQProgressBar::setShowInactivePos(bool on) {
    FShowInactivePos = on;
    Rebuild();
}
void TQProgressBar::setInactivePosColor(const QColor& c) {
    SetColorField(FInactivePosColor, c);
}
void TQProgressBar::setInvertInactPos(bool on) {
    FInvertInactPos = on;
    Rebuild();
}

// The sign is dropped, and a value longer than the inner length at the current size is ignored,
// leaving the old one. 0 is accepted and turns the blocks off; setSpaceSize follows the same
// rules.
void TQProgressBar::setBlockSize(int value) {
    value = std::abs(value);
    if (value > (FOrientation == boHorizontal ? width() : height()) - 2 * Border()) return;
    FBlockSize = value;
    FBlocksOn = FBlockSize >= 1 && FSpaceSize >= 1;
    Rebuild();
}

void TQProgressBar::setSpaceSize(int value) {
    value = std::abs(value);
    if (value > (FOrientation == boHorizontal ? width() : height()) - 2 * Border()) return;
    FSpaceSize = value;
    FBlocksOn = FBlockSize >= 1 && FSpaceSize >= 1;
    Rebuild();
}

void TQProgressBar::setShowFullBlock(bool on) {
    FShowFullBlock = on;
    Rebuild();
}

void TQProgressBar::setCaption(const QString& text) {
    FCaption = text;
}

void TQProgressBar::setCaptionAlign(Qt::Alignment align) {
    FCaptionAlign = align;
    setCaption(FCaption);
}

void TQProgressBar::SetColorDisabled(const QColor& c) {
    FColorDisabled = c;
    // The tables contain this colour only while the widget is disabled; enabling or disabling it
    // later rebuilds them anyway.
    if (!isEnabled()) Rebuild();
}

void TQProgressBar::SetColorDefaultPos(const QColor& c) {
    FColorDefaultPos = c;
    if (isEnabled()) Rebuild();
}

void TQProgressBar::SetDrawDefaultPos(bool on) {
    FDrawDefaultPos = on;
    Rebuild();
}

void TQProgressBar::SetDiagonal(bool on) {
    FDiagonal = on;
    Rebuild();
}

void TQProgressBar::SetBarHeightRatio(double ratio) {
    FBarHeightRatio = std::clamp(ratio, 0.1, 1.0);
    Rebuild();
}

void TQProgressBar::SetText(const QString& text) {
    const QString t = text.trimmed();
    if (t == FText) return;
    FText = t;
    update();
}

void TQProgressBar::SetTextAlign(Qt::Alignment align) {
    FTextAlign = align;
    update();
}

bool TQProgressBar::MarkerOn() const {
    return isEnabled() && FDrawDefaultPos && FColorDefaultPos.isValid();
}

// ---- Painting ----

void TQProgressBar::PaintBar(QImage& image) const {
    const int w = image.width(), h = image.height();
    const int b = FBorder, m = 2 * b;
    const bool marker = MarkerOn();
    const auto put = [&](int x, int y, const QColor& c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        // rgb() is fully opaque, so the value is also valid in the premultiplied format.
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = c.rgb();
    };
    const auto across = [](const TCLRArray& column, int k) {
        return column[size_t(std::clamp(k, 0, int(column.size()) - 1))];
    };
    if (FColors.empty() || FRestColumn.empty()) return;

    // The vertical bar ignores the blocks, the marker, the diagonal and the height ratio.
    if (FOrientation == boVertical) {
        // From the bottom up; the rest above it.
        for (int row = FLength - 1; row >= h - FDrawn && row >= 0; --row) {
            const TCLRArray& column = FColors[size_t(std::clamp(FLength - 1 - row, 0, FLength))];
            for (int x = m - 1; x <= w - m; ++x)
                put(x, row, across(column, x - (m - 1)));
        }
        if (FShowInactivePos) {
            // For a nearly empty bar the start is held at FLength; h - FDrawn - 1 would otherwise
            // reach into the bottom border.
            const int from = FDrawn <= 2 ? FLength : h - FDrawn - 1;
            for (int row = from; row >= m; --row)
                for (int x = m - 1; x <= w - m; ++x)
                    put(x, row, across(FRestColumn, x - (m - 1)));
        }
        return;
    }

    // Topmost row of a lowered bar, which keeps its bottom edge: height 16, border 2 and ratio 0.5
    // give 6 + 3 = 9, so rows 9 to 12 are painted. In diagonal mode the top climbs from there to
    // row 3 at the far end.
    const int ratioTop = int(std::nearbyint((1 - FBarHeightRatio) * (h - m))) + m - 1;
    const auto topOf = [&](int i) {
        if (FDiagonal && FBarHeightRatio < 1 && FLength > 0)
            return int(std::nearbyint((1 - double(i) / FLength) * (1 - FBarHeightRatio) * (h - m))) + m - 1;
        return ratioTop;
    };
    const auto column = [&](int i, const TCLRArray& colours, int x) {
        const int top = topOf(i);
        for (int y = top; y <= h - m; ++y)
            put(x, y, marker && i == DefaultPosition ? FColorDefaultPos : across(colours, y - top));
    };

    if (!FBlocksOn) {
        for (int i = 1; i <= FDrawn; ++i)
            column(i, FColors[size_t(std::min(i, FLength))], b + i - 1);
        if (FShowInactivePos)
            for (int i = FDrawn == 0 ? 0 : FDrawn + 1; i <= FLength - 2; ++i)
                column(i, FRestColumn, b + i - 1);
        return;
    }

    for (size_t n = 0; n < FBlocks.size(); ++n) {
        const auto [first, last] = FBlocks[n];
        // With FDrawn at 20, block 14..23 stays unfilled in full-block mode; otherwise its steps
        // 14 to 20 are filled.
        const bool reached = FShowFullBlock ? FDrawn >= last : false;
        for (int i = first; i <= last; ++i) {
            const bool filled = FShowFullBlock ? reached : i <= FDrawn;
            if (!filled && !FShowInactivePos) continue;
            const TCLRArray& colours = filled ? FColors[size_t(std::min(i, FLength))] : FRestColumn;
            // Here DefaultPosition counts blocks from 1, and the first and last column of that
            // block take the marker colour. Without blocks it is compared with the pixel step.
            const bool outline = marker && int(n) + 1 == DefaultPosition && (i == first || i == last);
            if (outline) {
                for (int y = topOf(i); y <= h - m; ++y)
                    put(b + i, y, FColorDefaultPos);
                continue;
            }
            column(i, colours, b + i);
        }
    }
}

// Text too wide to be centred or right-aligned starts at the left margin, so its beginning stays
// readable. Diagonal bars use a bold font of at most 8 points and a single pass in the palette's
// text colour; a disabled bar lightens each colour, black becoming grey 204.
void TQProgressBar::DrawBarText(QPainter& p, const QString& text, Qt::Alignment align,
                                bool centredVertically) const {
    const int m = 2 * FBorder;
    QFont f = font();
    if (FDiagonal) {
        f.setBold(true);
        if (f.pointSizeF() > 8) f.setPointSizeF(8);
    }
    p.setFont(f);
    const QFontMetrics fm(f);
    const int th = fm.height(), tw = fm.horizontalAdvance(text);
    int x = m, y = m - 1;
    if (centredVertically) y = std::max(y, int(std::ceil(height() / 2.0 - th / 2.0)) - 1);
    if (align & Qt::AlignHCenter) {
        const int cx = int(std::ceil(width() / 2.0 - tw / 2.0)) - 1;
        if (cx > m) x = cx;
    } else if (align & Qt::AlignRight) {
        const int rx = width() - m - tw - 1;
        if (rx > m) x = rx;
    }
    const QRect box(x, y, tw + 2, th);
    const auto draw = [&](int dx, int dy, const QColor& c) {
        p.setPen(isEnabled() ? c : Lighter(c));
        p.drawText(box.translated(dx, dy), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    };
    if (FDiagonal) {
        draw(0, 0, palette().color(QPalette::WindowText));
        return;
    }
    // A white halo, then the text in black.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) draw(dx, dy, Qt::white);
    draw(0, 0, Qt::black);
}

QImage TQProgressBar::Render() const {
    EnsureTables();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A widget without area gives a null image, on which no painter could be opened.
    if (image.isNull()) return image;
    {
        // The inner block ends this painter before PaintBar touches the pixels; the texts get a
        // new one afterwards.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (FShaped) {
            const int r = FRoundCorner ? 5 : 0;
            p.setPen(FShapeColor);
            p.setBrush(FBackgroundColor);
            if (r > 0)
                p.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), r, r);
            else
                p.drawRect(QRect(0, 0, width() - 1, height() - 1));
        }
    }
    PaintBar(image);
    QPainter p(&image);
    QString caption = FCaption;
    // The automatic caption replaces the set one for this drawing only, leaving FCaption
    // untouched. The percentage is cut, so 99.9 shows as 99%.
    if (AutoCaption)
        caption =
            ShowPosAsPct ? QString::number(int(FPercent)) + QLatin1Char('%') : QString::number(FPosition);
    if (!caption.isEmpty()) DrawBarText(p, caption, FCaptionAlign, true);
    if (!FText.isEmpty()) DrawBarText(p, FText, FTextAlign, false);
    return image;
}

void TQProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Render());
}
