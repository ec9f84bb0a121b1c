/*
 * Maps a value between FMin and FMax to a knob on a track and back, in a widget painted from
 * pictures built at run time. The mouse, key and wheel handlers work out a value and hand it to
 * SetPositionBy, which marks the change as the user's before SetPosition clamps it, notifies,
 * refreshes the hint and repaints. Drawing and hit testing both build on TrackLimit and the knob's
 * size, so a change to one side has to be matched on the other. FDragging, FFirstMove and
 * FResetPressed carry a gesture from press to release.
 */
#include "controls/SlideBar.h"

#include "platform/imaging/ImageDrawing.h"

#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace {
constexpr int KnobSide = 13;
constexpr int ResetSide = 12;
constexpr int TrackEnd = 4;

QPixmap NewPicture(int w, int h) {
    QPixmap pm(w, h);
    // A new QPixmap starts with undefined pixels; clearing it lets the antialiased edges blend
    // into whatever lies behind the slider.
    pm.fill(Qt::transparent);
    return pm;
}

// A round knob, lit from above, in the style's colour (grey for the plain one).
QPixmap DrawKnob(TThumbStyle style) {
    QPixmap pm = NewPicture(KnobSide, KnobSide);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // tsCircle gets its grey here because KnobColor answers white for it, the colour its track
    // lines start from.
    const QColor base = style == tsCircle ? QColor(150, 150, 150) : KnobColor(style);
    QRadialGradient g(QPointF(KnobSide * 0.38, KnobSide * 0.3), KnobSide * 0.7);
    g.setColorAt(0, base.lighter(175));
    g.setColorAt(0.55, base);
    g.setColorAt(1, base.darker(180));
    p.setBrush(g);
    p.setPen(QPen(QColor(20, 20, 20), 1));
    // The half-pixel inset keeps the 1-pixel outline inside the picture: with a side of 13 it runs
    // from 0.5 to 12.5.
    p.drawEllipse(QRectF(0.5, 0.5, KnobSide - 1, KnobSide - 1));
    return pm;
}

// A short upright tick.
QPixmap DrawDividerMark() {
    QPixmap pm = NewPicture(3, 11);
    QPainter p(&pm);
    // The dark block leaves a 1-pixel rim around the light core, so the tick stands out on light
    // and dark backgrounds alike.
    p.fillRect(0, 0, 3, 11, QColor(20, 20, 20, 200));
    p.fillRect(1, 1, 1, 9, QColor(235, 235, 235));
    return pm;
}

// A circular arrow: back to the divider.
QPixmap DrawResetIcon() {
    QPixmap pm = NewPicture(ResetSide, ResetSide);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(2, 2, ResetSide - 4, ResetSide - 4);
    p.setPen(QPen(QColor(225, 225, 225), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at 100 degrees and sweeps 290, which leaves a gap from 30 to 100 degrees; the
    // arrow head sits at its start, near the top.
    p.drawArc(ring, 100 * 16, 290 * 16);
    QPainterPath head;
    head.moveTo(ResetSide * 0.5 - 2.8, 0.6);
    head.lineTo(ResetSide * 0.5 + 1.2, 2.0);
    head.lineTo(ResetSide * 0.5 - 1.8, 4.9);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 225, 225));
    p.drawPath(head);
    return pm;
}

QPixmap DrawTrackPiece(int width) {
    QPixmap pm = NewPicture(width, 3);
    QPainter p(&pm);
    p.fillRect(0, 0, width, 3, QColor(255, 255, 255, 70));
    return pm;
}
} // namespace

QColor KnobColor(TThumbStyle style) {
    switch (style) {
    case tsCircle1R:
        return QColor(255, 0, 0);
    case tsCircle1G:
        return QColor(0, 255, 0);
    case tsCircle1B:
        return QColor(0x33, 0x99, 0xFF); // $FF9933 in blue-green-red order
    default:
        return QColor(255, 255, 255);
    }
}

TSlidePictures SlideBarPictures(TThumbStyle style) {
    TSlidePictures s;
    // Only the knob depends on the style; the other pictures come out the same for each.
    s.Knob = DrawKnob(style);
    s.Divider = DrawDividerMark();
    s.Reset = DrawResetIcon();
    s.BgCenter = DrawTrackPiece(8);
    s.BgLeft = DrawTrackPiece(TrackEnd);
    s.BgRight = DrawTrackPiece(TrackEnd);
    return s;
}

TSlideBar::TSlideBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would arrive only while a button is held, and the hint and
    // cursor could not follow a hovering mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    FPictures = SlideBarPictures(FThumbStyle);
    setCursor(Qt::PointingHandCursor);
}

QSize TSlideBar::sizeHint() const {
    return QSize(120, 19);
}

// ---- Properties ----

void TSlideBar::SetMin(int value) {
    FMin = value;
    update();
}

void TSlideBar::SetMax(int value) {
    FMax = value;
    update();
}

void TSlideBar::SetPositionBy(int value, bool byUser) {
    // Has to be set before the call, since SetPosition passes the flag to OnChangeEx and then
    // clears it.
    FChangedByUser = byUser;
    SetPosition(value);
}

void TSlideBar::SetPosition(int value) {
    bool changed = false;
    if (value < FMin || value > FMax) {
        // With a range of 0 to 100 and the position at 100, a value of 105 stores 100 again and
        // still fires both events.
        FPosition = value < FMin ? FMin : FMax;
        changed = true;
    } else if (value != FPosition) {
        FPosition = value;
        changed = true;
    }
    if (changed) {
        if (OnChange) OnChange(this);
        if (OnChangeEx) OnChangeEx(this, FChangedByUser);
    }
    // Cleared even when nothing changed, so a later SetPosition from code is not reported as the
    // user's.
    FChangedByUser = false;
    // While the pointer is on the active reset icon its own hint stays; otherwise the number in
    // the hint follows the new position.
    if (!FOverReset) SetHintText(PositionHint());
    // Paints at once instead of queueing, so the knob keeps up with a run of drag or wheel steps.
    repaint();
}

void TSlideBar::SetDivider(int value) {
    // NoDivider is tested by itself because a wide enough range could contain that number.
    if (value < FMin || value > FMax || value == NoDivider) {
        FDivider = NoDivider;
    } else {
        FDivider = value;
        // Only OnChange reports a divider; OnChangeEx is kept for the position.
        if (OnChange) OnChange(this);
    }
    update();
}

bool TSlideBar::DividerShown() const {
    // The range is tested again because SetMin and SetMax leave FDivider as it is, so a stored
    // divider can fall outside and come back when the range widens.
    return FDivider != NoDivider && FDivider >= FMin && FDivider <= FMax && FDivider != FPosition;
}

void TSlideBar::SetDrawResetIcon(bool on) {
    // Switching the icon on shortens the track, so the knob and the value under a given point
    // shift although the position stays.
    FDrawResetIcon = on;
    update();
}

void TSlideBar::SetDefaultDrawing(bool on) {
    FDefaultDrawing = on;
    update();
}

void TSlideBar::SetBgndMode(TSlideBgndMode mode) {
    FBgndMode = mode;
    update();
}

void TSlideBar::SetThumbStyle(TThumbStyle style) {
    FThumbStyle = style;
    FPictures = SlideBarPictures(style);
    update();
}

void TSlideBar::SetThickness(quint8 value) {
    if (value < 1 || value > 5) return;
    FThickness = value;
    update();
}

void TSlideBar::SetStyle(TBarStyle style) {
    FStyle = style;
    update();
}

void TSlideBar::SetLook(const TSlideBarLook& look) {
    FLook = look;
    update();
}

void TSlideBar::SetLabels(const QStringList& labels) {
    FLabels = labels;
    update();
}

void TSlideBar::SetHandCursor(bool on) {
    FHandCursor = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// ---- Geometry ----

int TSlideBar::TrackLimit() const {
    // A width of 120 with the 12-pixel icon gives 106, which is also where paintEvent draws the
    // icon.
    return FDrawResetIcon ? width() - 2 - FPictures.Reset.width() : width();
}

int TSlideBar::ThumbLeftFor(int value) const {
    const int kw = FPictures.Knob.width();
    const int room = TrackLimit() - kw;
    // An empty range places the knob at the start.
    if (FMax == FMin || room <= 0) return 0;
    // At width 120 without the icon, the 13-pixel knob has 107 pixels of room; value 50 of 0 to
    // 100 gives 53.5, and nearbyint rounds halves to even, so left is 54. The clamp holds the knob
    // on the track when the value lies outside the range.
    const double left = std::nearbyint(double(value - FMin) * room / double(FMax - FMin));
    return std::clamp(int(left), 0, room);
}

QRect TSlideBar::ThumbRect() const {
    const QSize k = FPictures.Knob.size();
    if (FOrientation == orVertical) {
        // Measured from the bottom, as the position of a point is.
        const int room = height() - k.height();
        // The start of a vertical bar is its bottom, and an empty range leaves the knob there. At
        // height 120, position 25 of 0 to 100 rises 27 of 107 pixels, so top is 80.
        int top = room;
        if (FMax != FMin && room > 0)
            top = room -
                  std::clamp(int(std::nearbyint(double(FPosition - FMin) * room / (FMax - FMin))), 0, room);
        return QRect(QPoint((width() - k.width()) / 2, top), k);
    }
    return QRect(QPoint(ThumbLeftFor(FPosition), (height() - k.height()) / 2), k);
}

int TSlideBar::PositionFromPoint(const QPoint& point) const {
    const int kw = FPictures.Knob.width(), kh = FPictures.Knob.height();
    double f = 0;
    if (FOrientation == orVertical) {
        const int range = height() - 2 * (kh / 2) + 2;
        if (range > 0) f = double(height() - point.y() - kh / 2 + 1) / range;
    } else {
        // The span is 2 pixels longer than the knob's travel. At width 120 without the icon it is
        // 109: x up to 4 gives the minimum, x from 113 the maximum, and x = 60 gives 56/109, which
        // is 51 in a range of 0 to 100.
        const int range = TrackLimit() - kw + 2;
        if (range > 0) f = double(point.x() - kw / 2 + 2) / range;
    }
    f = std::clamp(f, 0.0, 1.0);
    const int value = FMin + int(std::nearbyint(double(FMax - FMin) * f));
    // std::clamp needs its lower bound first, so the ends are sorted in case FMin is above FMax.
    return std::clamp(value, std::min(FMin, FMax), std::max(FMin, FMax));
}

int TSlideBar::DividerX() const {
    return ThumbLeftFor(FDivider) + FPictures.Knob.width() / 2;
}

bool TSlideBar::ResetIconActive() const {
    return FDrawResetIcon && DividerShown();
}

bool TSlideBar::OverResetIcon(const QPoint& point) const {
    // Needs no test of FDrawResetIcon: without the icon TrackLimit equals the width, and no x
    // satisfies both conditions.
    return FOrientation == orHorizontal && point.x() >= TrackLimit() && point.x() < width();
}

// ---- Hints ----

QString TSlideBar::PositionHint() const {
    return HintPosition.isEmpty() ? QString::number(FPosition) : HintPosition;
}

void TSlideBar::SetHintText(const QString& text) {
    // HandleMove calls this for every mouse move; returning on equal text keeps an open tooltip
    // from being shown again each time.
    if (text == FHint) return;
    FHint = text;
    setToolTip(text);
    // A hint that shows follows at once.
    if (QToolTip::isVisible() && underMouse()) {
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), text, this);
    }
}

// ---- Input ----

void TSlideBar::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    if (OverResetIcon(point)) {
        // The icon is pressed only while it shows; right of the track nothing else happens.
        if (event->button() == Qt::LeftButton && ResetIconActive()) FResetPressed = true;
        event->accept();
        return;
    }
    FDragging = true;
    // Makes the press itself move the knob, even if the pointer is at the coordinate where the
    // last drag ended.
    FFirstMove = true;
    HandleMove(point, event->buttons());
    // HandleMove moves the knob only for a held left button, so a plain right click goes straight
    // to the divider, or does nothing when none is shown.
    if (event->button() == Qt::RightButton) {
        FDragging = false;
        if (DividerShown()) SetPositionBy(FDivider, true);
    }
    event->accept();
}

void TSlideBar::HandleMove(const QPoint& point, Qt::MouseButtons buttons) {
    const bool overIcon = OverResetIcon(point);
    FOverReset = overIcon && ResetIconActive();
    if (FOverReset) {
        setCursor(FHandCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);
        SetHintText(HintReset);
    } else if (!overIcon) {
        setCursor(FHandCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);
        SetHintText(PositionHint());
    } else {
        // The icon's place while the icon is hidden: it takes no clicks, so it shows a plain arrow
        // and no hint.
        setCursor(Qt::ArrowCursor);
        SetHintText(QString());
    }
    if ((buttons & Qt::LeftButton) && FDragging) {
        // Only the coordinate along the track counts; a mouse that moves purely across it sets
        // nothing. A drag that runs past the end or over the icon stays at the limit through
        // PositionFromPoint.
        const int x = FOrientation == orVertical ? point.y() : point.x();
        if (FFirstMove || x != FLastDragX) {
            FFirstMove = false;
            FLastDragX = x;
            SetPositionBy(PositionFromPoint(point), true);
        }
    }
}

void TSlideBar::mouseMoveEvent(QMouseEvent* event) {
    HandleMove(event->position().toPoint(), event->buttons());
    event->accept();
}

void TSlideBar::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (OverResetIcon(point)) {
        // A reset needs both press and release on the icon, and the icon must still be active. A
        // drag that ends here keeps the position of its last move.
        const bool reset = FResetPressed && event->button() == Qt::LeftButton && ResetIconActive();
        FResetPressed = false;
        FDragging = false;
        if (reset) {
            // The position changes first, so OnReset already sees the divider value, after
            // OnChange and OnChangeEx.
            SetPositionBy(FDivider, true);
            if (OnReset) OnReset(this);
        }
        event->accept();
        return;
    }
    FResetPressed = false;
    if (event->button() == Qt::LeftButton) {
        int value;
        if (FDragging) {
            value = PositionFromPoint(point);
        } else {
            // One step toward the pointer.
            const QRect thumb = ThumbRect();
            // Values grow upward on a vertical bar while y grows downward, so a point below the
            // knob's centre means a step down.
            const bool before =
                FOrientation == orVertical ? point.y() > thumb.center().y() : point.x() < thumb.center().x();
            value = std::clamp(FPosition + (before ? -1 : 1), FMin, FMax);
        }
        FDragging = false;
        SetPositionBy(value, true);
    }
    event->accept();
}

void TSlideBar::leaveEvent(QEvent* event) {
    // Otherwise SetPosition would go on treating the pointer as being on the icon and leave the
    // hint unchanged.
    FOverReset = false;
    QWidget::leaveEvent(event);
}

int TSlideBar::KeyStep(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Combinations with these modifiers return 0, so they stay free for shortcuts.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
    const bool shift = mods & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Equal: // the plus key without Shift
        return shift ? 0 : 1;
    case Qt::Key_Plus: // may need Shift on the keyboard's layout
        return 1;
    case Qt::Key_Down:
        return shift ? 0 : -1;
    case Qt::Key_Minus:
        return -1;
    default:
        return 0;
    }
}

bool TSlideBar::event(QEvent* event) {
    // The keys are the slider's before the window's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride && KeyStep(static_cast<QKeyEvent*>(event)) != 0) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which then reaches
        // keyPressEvent.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void TSlideBar::keyPressEvent(QKeyEvent* event) {
    const int step = KeyStep(event);
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Consumed at the limits too.
    if (step > 0 && FPosition < FMax) SetPositionBy(FPosition + 1, true);
    // The limit test keeps SetPosition from reporting a change at the end of the range. If the
    // range was cut to 0 to 10 while the position is 50, a step down asks for 49 and lands on 10.
    if (step < 0 && FPosition > FMin) SetPositionBy(FPosition - 1, true);
    event->accept();
}

void TSlideBar::wheelEvent(QWheelEvent* event) {
    if (!EnabledMouseWheel) {
        event->ignore();
        return;
    }
    // Fine-grained wheels send small deltas, so the rest is kept: three of 50 make 150, which
    // gives one step and leaves 30. Unlike the keys, a step past the end goes to SetPosition,
    // which clamps and reports it.
    FWheelDelta += event->angleDelta().y();
    while (std::abs(FWheelDelta) >= 120) {
        const int step = FWheelDelta > 0 ? 1 : -1;
        FWheelDelta -= step * 120;
        SetPositionBy(FPosition + step, true);
    }
    event->accept();
}

void TSlideBar::resizeEvent(QResizeEvent* event) {
    // Geometry, hit testing and painting all read this stored value, so they turn together.
    FOrientation = width() >= height() ? orHorizontal : orVertical;
    QWidget::resizeEvent(event);
}

void TSlideBar::changeEvent(QEvent* event) {
    // paintEvent fades a disabled control, so the switch needs a repaint.
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

// ---- Painting ----

void TSlideBar::PaintTrack(QPainter& p) {
    const QPixmap& center = FPictures.BgCenter;
    switch (FBgndMode) {
    case sbCentered:
        p.drawPixmap((width() - center.width()) / 2, (height() - center.height()) / 2, center);
        break;
    case sbTile:
        if (center.width() < 1 || center.height() < 1)
            p.drawPixmap(rect(), center);
        else
            p.drawTiledPixmap(rect(), center);
        break;
    case sbStretch:
        p.drawPixmap(rect(), center);
        break;
    case sbCenterTiled: {
        if (FOrientation == orVertical) {
            const int x = (width() - FPictures.BgLeft.width()) / 2;
            p.drawPixmap(x, 0, FPictures.BgLeft);
            p.drawPixmap(x, height() - FPictures.BgRight.height(), FPictures.BgRight);
            p.drawTiledPixmap(QRect(x, FPictures.BgLeft.height(), center.width(),
                                    height() - FPictures.BgLeft.height() - FPictures.BgRight.height()),
                              center);
            break;
        }
        // Two lines from the knob outward, fading from the knob's colour to white.
        const int y = height() / 2 - 1;
        // With the knob's left at 54 the centre is 60, so at width 120 without the icon the lines
        // run from 59 to 4 and from 61 to 116. The end pieces lend only their widths here, as
        // margins.
        const int centre = ThumbRect().center().x();
        const QColor from = KnobColor(FThumbStyle);
        DrawGradientLine(p, QPoint(centre - 1, y), QPoint(FPictures.BgLeft.width(), y), 3, from, Qt::white,
                         100, 20, 1.0);
        DrawGradientLine(p, QPoint(centre + 1, y), QPoint(TrackLimit() - FPictures.BgRight.width(), y), 3,
                         from, Qt::white, 100, 20, 1.0);
        break;
    }
    }
}

void TSlideBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!isEnabled()) p.setOpacity(0.45);
    if (FDefaultDrawing) {
        // A plain track in the line colour and a knob in the focus colour.
        const int y = height() / 2;
        p.fillRect(QRect(0, y - 1, TrackLimit(), 2), FLook.LineColor);
        p.fillRect(ThumbRect(), hasFocus() ? FLook.FocusColor : FLook.NonFocusColor);
        return;
    }
    PaintTrack(p);
    if (FOrientation == orHorizontal) {
        if (DividerShown()) {
            const QPixmap& mark = FPictures.Divider;
            p.drawPixmap(DividerX() - mark.width() / 2, (height() - mark.height()) / 2, mark);
        }
        if (ResetIconActive())
            p.drawPixmap(width() - 14, (height() - FPictures.Reset.height()) / 2, FPictures.Reset);
    }
    // Drawn last so that it covers the inner ends of the track lines and any part of the divider
    // mark it overlaps.
    p.drawPixmap(ThumbRect().topLeft(), FPictures.Knob);
}
