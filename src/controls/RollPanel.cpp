/*
 * Collapses a panel to its caption band and opens it again, paints caption and body, and lets the
 * user drag the bottom edge. The status button and a click on the caption both end in SetRollMode,
 * which flips the mode first and then either starts the animator or sets the fixed height at once.
 * While FAnimating is set, further mode changes are refused and the caption and margin setters
 * leave the height alone; AnimationFinished ends that state. UnRollHeight carries the full height
 * across the rolled state and is also written by a drag and by SetPanelHeight.
 */
#include "controls/RollPanel.h"

#include "controls/Glyphs.h"
#include "controls/ZelGraphTools.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

using namespace ZelGraphTools;

namespace {
// The status button sits this far from the panel's top left corner.
constexpr int StatusButtonOffset = 3;
} // namespace

TZelStatusButton::TZelStatusButton(QWidget* parent) : QToolButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// An index below 0, or a list other than 16 or 24, leaves the icon null, so setIcon removes the
// picture of the previous state.
void TZelStatusButton::ShowStatus(bool rolled) {
    const TZelStatus& s = rolled ? RolledStatus : UnrolledStatus;
    QIcon icon;
    if (s.ImageIndex >= 0 && ImageList == 24) icon = GlyphIcon(s.ImageIndex);
    if (s.ImageIndex >= 0 && ImageList == 16) icon = SmallGlyphIcon(s.ImageIndex);
    setIcon(icon);
    setToolTip(s.Hint);
}

TZelRollPanel::TZelRollPanel(QWidget* parent) : QWidget(parent) {
    // Without tracking, move events come only while a button is held, and the resize cursor could
    // not appear on hovering.
    setMouseTracking(true);
    const QColor btnFace = palette().color(QPalette::Button);
    // Taken from the palette once; a later palette change does not reach these colours.
    FBorderColor = FCaptionColorFrom = FCaptionColorTo = FPanelColorTo = btnFace;

    FAnimator = new TZelAnimator(this);
    FAnimator->Options.Duration = 200;
    FAnimator->Options.AnimatedProperty = apHeight;
    FAnimator->Options.Quadratic = true;
    FAnimator->Options.EaseOut = false;
    FAnimator->Options.Target = this;
    FAnimator->OnFinish = [this](TZelAnimator*) { AnimationFinished(); };

    FStatusButton = new TZelStatusButton(this);
    FStatusButton->setObjectName(QStringLiteral("StatusButton"));
    FStatusButton->hide();
    // The mode is read at the click, so one connection serves both directions.
    connect(FStatusButton, &QToolButton::clicked, this,
            [this] { SetRollMode(FRollMode == rmRoll ? rmUnroll : rmRoll); });
    // Needs the status button to exist, as it sets its geometry; it also sets the content margins
    // for the first time.
    SetCaptionHeight(FCaptionHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TZelRollPanel::SetCaption(const QString& caption) {
    if (caption == FCaption) return;
    FCaption = caption;
    update();
}

void TZelRollPanel::SetCaptionHeight(int height) {
    FCaptionHeight = std::max(0, height);
    // The offset is kept above and below: a caption height of 16 gives a button of 10 and an icon
    // of 6. A caption of 6 or less gives size 0.
    const int side = std::max(0, FCaptionHeight - 2 * StatusButtonOffset);
    FStatusButton->setGeometry(StatusButtonOffset, StatusButtonOffset, side, side);
    FStatusButton->setIconSize(QSize(std::max(0, side - 4), std::max(0, side - 4)));
    UpdateContentMargins();
    // During an animation the height belongs to the animator, so it is not touched here.
    if (FRollMode == rmRoll && !FAnimating) setFixedHeight(RolledHeight());
    update();
}

void TZelRollPanel::SetMargin(int margin) {
    FMargin = std::max(0, margin);
    UpdateContentMargins();
    if (FRollMode == rmRoll && !FAnimating) setFixedHeight(RolledHeight());
    update();
}

void TZelRollPanel::SetGlobalPadding(int padding) {
    FGlobalPadding = std::max(0, padding);
    UpdateContentMargins();
}

void TZelRollPanel::SetForcedBottomMargin(bool on) {
    FForcedBottomMargin = on;
    UpdateContentMargins();
    update();
}

// The colour setters pass their field by reference; an equal value causes no repaint.
void TZelRollPanel::SetColor(QColor& field, const QColor& value) {
    if (field == value) return;
    field = value;
    update();
}

void TZelRollPanel::SetMarginColor(const QColor& c) {
    SetColor(FMarginColor, c);
}
void TZelRollPanel::SetBorderColor(const QColor& c) {
    SetColor(FBorderColor, c);
}
void TZelRollPanel::SetCaptionColorFrom(const QColor& c) {
    SetColor(FCaptionColorFrom, c);
}
void TZelRollPanel::SetCaptionColorTo(const QColor& c) {
    SetColor(FCaptionColorTo, c);
}
void TZelRollPanel::SetPanelColorFrom(const QColor& c) {
    SetColor(FPanelColorFrom, c);
}
void TZelRollPanel::SetPanelColorTo(const QColor& c) {
    SetColor(FPanelColorTo, c);
}
void TZelRollPanel::SetCaptionFontColor(const QColor& c) {
    SetColor(FCaptionFontColor, c);
}

void TZelRollPanel::SetCaptionGradientMode(TGradientMode m) {
    FCaptionGradientMode = m;
    update();
}
void TZelRollPanel::SetCaptionGradientType(TGradientType t) {
    FCaptionGradientType = t;
    update();
}
void TZelRollPanel::SetPanelGradientMode(TGradientMode m) {
    FPanelGradientMode = m;
    update();
}
void TZelRollPanel::SetPanelGradientType(TGradientType t) {
    FPanelGradientType = t;
    update();
}
void TZelRollPanel::SetAllowResize(bool on) {
    FAllowResize = on;
    update();
}

// With the defaults (padding 3, margin 0, caption 16) the children start at y 19 and keep 3 pixels
// free at the other sides.
void TZelRollPanel::UpdateContentMargins() {
    setContentsMargins(FGlobalPadding, FGlobalPadding + FMargin + FCaptionHeight, FGlobalPadding,
                       FGlobalPadding + (FForcedBottomMargin ? 1 : 0));
}

// The vertical size policy is fixed, so a layout gives the panel this height: the one it already
// has.
QSize TZelRollPanel::sizeHint() const {
    return QSize(QWidget::sizeHint().width(), height());
}

void TZelRollPanel::SetPanelHeight(int height) {
    if (FRollMode == rmRoll && !FAnimating) {
        UnRollHeight = std::max(RolledHeight(), height);
        setFixedHeight(RolledHeight());
        return;
    }
    setFixedHeight(std::max(RolledHeight(), height));
}

void TZelRollPanel::HideChildControls() {
    // The status button belongs to the caption band, which stays; every other child remembers whether it was
    // shown, so that the unroll brings back only those.
    FHiddenByRoll.clear();
    // isHidden asks for the child's own flag, so children of a panel that is not on screen yet
    // still count as shown and are remembered. Child windows such as dialogs are left alone.
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || w == FStatusButton || w->isHidden()) continue;
        FHiddenByRoll << w;
        w->hide();
    }
}

// The list is emptied before anything is shown, so a second call does nothing. A child destroyed
// meanwhile has become null, and one moved to another parent is skipped.
void TZelRollPanel::RestoreChildControls() {
    for (const QPointer<QWidget>& w : std::exchange(FHiddenByRoll, {}))
        if (w && w->parentWidget() == this) w->show();
}

// The status fields and ImageList are plain members; a change to them shows after this call or at
// the next mode change.
void TZelRollPanel::UpdateStatusButton() {
    FStatusButton->ShowStatus(FRollMode == rmRoll);
}

void TZelRollPanel::SetRollMode(TRollMode mode) {
    if (mode == FRollMode || FAnimating || !FAnimator->IsIdle()) return;
    // Before a layout placed it, the panel's height is the one it was given.
    const int current = height();
    if (mode == rmRoll) {
        // Must be taken before the height shrinks, as the unroll returns to it.
        UnRollHeight = current;
        if (HideChildren) HideChildControls();
        FRollMode = rmRoll;
        UpdateStatusButton();
        if (Animate && isVisible()) {
            FAnimating = true;
            FAnimator->Options.EaseOut = true;
            FAnimator->Start(current, RolledHeight());
        } else {
            // The handler already sees the new RollMode(), but still the old height.
            if (OnBeforeChangeRollStatus) OnBeforeChangeRollStatus(this, rmRoll);
            setFixedHeight(RolledHeight());
            if (OnChangeRollStatus) OnChangeRollStatus(this, rmRoll);
        }
    } else {
        FRollMode = rmUnroll;
        UpdateStatusButton();
        // An UnRollHeight that was never set, or is too low, still leaves room for the caption and
        // margins.
        const int target = std::max(RolledHeight(), UnRollHeight);
        if (Animate && isVisible()) {
            FAnimating = true;
            FAnimator->Options.EaseOut = true;
            FAnimator->Start(current, target);
        } else {
            if (OnBeforeChangeRollStatus) OnBeforeChangeRollStatus(this, rmUnroll);
            setFixedHeight(target);
            // Children come back only at full height, and before OnChangeRollStatus, so its
            // handler finds them restored.
            if (HideChildren) RestoreChildControls();
            if (OnChangeRollStatus) OnChangeRollStatus(this, rmUnroll);
        }
    }
    update();
}

// FAnimating is cleared first, so Animating() is false inside the handler.
void TZelRollPanel::AnimationFinished() {
    FAnimating = false;
    if (HideChildren && FRollMode == rmUnroll) RestoreChildControls();
    update();
    if (OnChangeRollStatus) OnChangeRollStatus(this, FRollMode);
}

void TZelRollPanel::FillArea(QPainter& p, TGradientMode mode, TGradientType type, const QColor& from,
                             const QColor& to, int left, int top, int right, int bottom) {
    // Automatic mode ignores the second colour. gmNone is handled by the caller.
    const QColor end = mode == gmAuto ? LightenColor(from, 40) : to;
    if (type == gtVertical)
        FillGradientColumns(p, from, end, left, top, right, bottom);
    else
        FillGradientRows(p, from, end, left, top, right, bottom);
}

void TZelRollPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int M = FMargin, CH = FCaptionHeight, W = width(), H = height();
    // Rectangles with the right and bottom edge excluded.
    const auto fill = [&p](int left, int top, int right, int bottom, const QColor& c) {
        // An empty or reversed area is skipped, as in a panel narrower than its margins.
        if (right > left && bottom > top) p.fillRect(QRect(left, top, right - left, bottom - top), c);
    };

    fill(0, 0, W, H, FMarginColor);
    p.setPen(FBorderColor);
    DrawFrame(p, M, M, W - M - 1, M + CH + 1);

    // The caption band.
    if (FCaptionGradientMode == gmNone) {
        fill(M, M + 1, W - M - 1, M + CH + 1, FCaptionColorFrom);
    } else {
        // The solid strip in the end colour and the gradient overlap, so no gap opens between
        // them. With margin 0 and caption 16 the strip covers rows 14 to 16, while the gradient
        // gets 16 as its bottom.
        const int band = int(std::floor((M + CH + 1) * 0.85));
        fill(M, band, FCaptionGradientMode == gmUser ? W - M : W - M - 1, M + CH + 1, FCaptionColorTo);
        FillArea(p, FCaptionGradientMode, FCaptionGradientType, FCaptionColorFrom, FCaptionColorTo, M, M + 1,
                 W - M - 1, int(std::ceil((M + CH + 1) * 0.9)));
    }

    // The caption text, after the status button when it shows.
    QFont f = font();
    f.setBold(true);
    f.setItalic(true);
    p.setFont(f);
    const QFontMetrics fm(f);
    const int textHeight = fm.height();
    // With margin 0 and caption 16 the text starts at 5, or at 18 when the button (x 3, width 10)
    // shows.
    const int x = M + 5 + (FStatusButton->isHidden() ? 0 : FStatusButton->x() + FStatusButton->width());
    const int dy = (CH - textHeight) / 2 - 1;
    // Text too tall for the band starts at the margin instead of above it: caption 30 and text 16
    // give 6, caption 16 and text 19 give 0, both with margin 0.
    const int y = dy < 0 ? M : M + dy;
    p.setPen(FCaptionFontColor.isValid() ? FCaptionFontColor : palette().color(QPalette::WindowText));
    const int room = std::max(0, W - M - x);
    p.drawText(QRect(x, y, room, textHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               fm.elidedText(FCaption, Qt::ElideRight, room));

    // The body.
    if (2 * M + CH + 2 < H) {
        if (FPanelGradientMode == gmNone) {
            fill(M, M + CH + 1, W - M, H - M, FPanelColorFrom);
            // Covers the last row of the caption fill, so a solid body begins one row higher than
            // a gradient one.
            fill(M, M + CH, W - M, M + CH + 1, FPanelColorFrom);
        } else {
            FillArea(p, FPanelGradientMode, FPanelGradientType, FPanelColorFrom, FPanelColorTo, M, M + CH + 1,
                     W - M - 1, H - M - 1);
        }
    }
    // With margin 0 there is no strip of margin colour at the bottom, so this line supplies it.
    if (FRollMode == rmUnroll && M == 0 && FForcedBottomMargin) {
        p.setPen(FMarginColor);
        DrawLine(p, 0, H - 1, W - 1, H - 1);
    }
}

// The band is the last 4 rows above the bottom margin: with margin 0 and height 100, y 96 to 99.
bool TZelRollPanel::InResizeBand(const QPoint& pos) const {
    return pos.x() > FMargin && pos.x() < width() - FMargin - 1 && pos.y() >= height() - FMargin - 4 &&
           pos.y() < height() - FMargin;
}

bool TZelRollPanel::InCaption(const QPoint& pos) const {
    return pos.x() > FMargin && pos.x() < width() - FMargin - 1 && pos.y() > FMargin &&
           pos.y() < FMargin + FCaptionHeight;
}

void TZelRollPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        if (FRollMode == rmUnroll && FAllowResize && InResizeBand(pos)) {
            FResizing = true;
            // The distance between pointer and height stays constant during the drag: pressed at
            // 500 with height 200 it is 300, so moving to 520 gives height 220.
            FResizeOffset = int(event->globalPosition().y()) - height();
        } else {
            // A press outside the caption clears the flag; the toggle itself waits for the
            // release.
            FCaptionPressed = InCaption(pos);
        }
    }
    QWidget::mousePressEvent(event);
}

void TZelRollPanel::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    if (FRollMode != rmUnroll || !FAllowResize) {
        if (cursor().shape() != Qt::ArrowCursor) setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(InResizeBand(pos) || FResizing ? Qt::SizeVerCursor : Qt::ArrowCursor);
    // Ends a drag whose release did not arrive here.
    if (!(event->buttons() & Qt::LeftButton)) {
        FResizing = false;
        return;
    }
    // A button held down elsewhere and moved into the band starts a drag as well.
    if (!FResizing && InResizeBand(pos)) {
        FResizing = true;
        FResizeOffset = int(event->globalPosition().y()) - height();
    }
    if (FResizing) {
        // A drag leaves at least 10 pixels below the rolled height, so the panel stays
        // distinguishable from a rolled one.
        const int h = std::max(RolledHeight() + 10, int(event->globalPosition().y()) - FResizeOffset);
        setFixedHeight(h);
        UnRollHeight = h;
        update();
    }
}

void TZelRollPanel::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // Both flags are copied and cleared before SetRollMode, which may call handlers.
    const bool wasResizing = FResizing;
    FResizing = false;
    const bool pressed = FCaptionPressed;
    FCaptionPressed = false;
    // Press and release must both fall in the caption, with no resize between them.
    if (!wasResizing && pressed && CaptionToggles && InCaption(event->position().toPoint()))
        SetRollMode(FRollMode == rmRoll ? rmUnroll : rmRoll);
}
