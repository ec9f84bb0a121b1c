#include "controls/RollPanel.h"

#include <QChildEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

TZelRollPanel::TZelRollPanel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    CaptionColor = palette().color(QPalette::Button);
    BorderColor = palette().color(QPalette::Mid);
    PanelColor = palette().color(QPalette::Base);
    FAnimator = new QVariantAnimation(this);
    FAnimator->setEasingCurve(QEasingCurve::OutQuad);
    connect(FAnimator, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFixedHeight(value.toInt()); });
    connect(FAnimator, &QVariantAnimation::finished, this, &TZelRollPanel::AnimationFinished);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TZelRollPanel::SetCaption(const QString& caption) {
    if (caption == FCaption) return;
    FCaption = caption;
    update();
}

void TZelRollPanel::SetCaptionHeight(int height) {
    FCaptionHeight = std::max(0, height);
    UpdateContentMargins();
    if (FRollMode == rmRoll && !FAnimating) setFixedHeight(RolledHeight());
    update();
}

void TZelRollPanel::SetMargin(int margin) {
    FMargin = std::max(0, margin);
    UpdateContentMargins();
    update();
}

void TZelRollPanel::SetGlobalPadding(int padding) {
    FGlobalPadding = std::max(0, padding);
    UpdateContentMargins();
}

void TZelRollPanel::UpdateContentMargins() {
    setContentsMargins(FMargin + FGlobalPadding, FMargin + FCaptionHeight + FGlobalPadding,
                       FMargin + FGlobalPadding, FMargin + FGlobalPadding);
}

QSize TZelRollPanel::sizeHint() const {
    return QSize(QWidget::sizeHint().width(), height());
}

void TZelRollPanel::SetPanelHeight(int height) {
    setFixedHeight(std::max(RolledHeight(), height));
}

void TZelRollPanel::SetChildrenVisible(bool visible) {
    for (QObject* child : children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) w->setVisible(visible);
}

void TZelRollPanel::SetRollMode(TRollMode mode) {
    if (mode == FRollMode || FAnimating) return;
    if (mode == rmRoll) {
        UnRollHeight = height();
        if (HideChildren) SetChildrenVisible(false);
        FRollMode = rmRoll;
        if (Animate && isVisible()) {
            FAnimating = true;
            FAnimator->setDuration(Duration);
            FAnimator->setStartValue(height());
            FAnimator->setEndValue(RolledHeight());
            FAnimator->start();
        } else {
            if (OnBeforeChangeRollStatus) OnBeforeChangeRollStatus(this, rmRoll);
            setFixedHeight(RolledHeight());
            if (OnChangeRollStatus) OnChangeRollStatus(this, rmRoll);
        }
    } else {
        FRollMode = rmUnroll;
        if (Animate && isVisible()) {
            FAnimating = true;
            FAnimator->setDuration(Duration);
            FAnimator->setStartValue(height());
            FAnimator->setEndValue(std::max(RolledHeight(), UnRollHeight));
            FAnimator->start();
        } else {
            if (OnBeforeChangeRollStatus) OnBeforeChangeRollStatus(this, rmUnroll);
            setFixedHeight(std::max(RolledHeight(), UnRollHeight));
            if (HideChildren) SetChildrenVisible(true);
            if (OnChangeRollStatus) OnChangeRollStatus(this, rmUnroll);
        }
    }
    update();
}

void TZelRollPanel::AnimationFinished() {
    FAnimating = false;
    if (HideChildren && FRollMode == rmUnroll) SetChildrenVisible(true);
    if (OnChangeRollStatus) OnChangeRollStatus(this, FRollMode);
}

void TZelRollPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int m = FMargin;
    const QRect all = rect();
    p.fillRect(all, palette().color(QPalette::Window));
    if (height() > RolledHeight()) p.fillRect(all.adjusted(m, m + FCaptionHeight, -m, -m), PanelColor);
    const QRect caption(m, m, width() - 2 * m, FCaptionHeight);
    p.fillRect(caption, CaptionColor);
    p.setPen(BorderColor);
    p.drawRect(caption.adjusted(0, 0, -1, -1));
    if (FRollMode == rmUnroll && height() > RolledHeight()) p.drawRect(all.adjusted(m, m, -m - 1, -m - 1));

    // A small arrow tells which way a click goes.
    const int arrow = std::max(4, FCaptionHeight / 5);
    const QPoint c(m + 8 + arrow / 2, m + FCaptionHeight / 2);
    QPolygon tri;
    if (FRollMode == rmUnroll)
        tri << QPoint(c.x() - arrow, c.y() - arrow / 2) << QPoint(c.x() + arrow, c.y() - arrow / 2)
            << QPoint(c.x(), c.y() + arrow / 2 + 1);
    else
        tri << QPoint(c.x() - arrow / 2, c.y() - arrow) << QPoint(c.x() - arrow / 2, c.y() + arrow)
            << QPoint(c.x() + arrow / 2 + 1, c.y());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::ButtonText));
    p.drawPolygon(tri);
    p.setRenderHint(QPainter::Antialiasing, false);

    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(palette().color(QPalette::ButtonText));
    const int textLeft = m + 16 + arrow * 2;
    const QRect textRect(textLeft, m, width() - textLeft - m - 4, FCaptionHeight);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FCaption, Qt::ElideRight, textRect.width()));
}

bool TZelRollPanel::InResizeBand(const QPoint& pos) const {
    return pos.x() > FMargin && pos.x() < width() - FMargin - 1 && pos.y() >= height() - FMargin - 4 &&
           pos.y() < height() - FMargin;
}

void TZelRollPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        if (FRollMode == rmUnroll && AllowResize && InResizeBand(pos)) {
            FResizing = true;
            FResizeOffset = int(event->globalPosition().y()) - height();
        } else {
            FCaptionPressed = pos.y() >= FMargin && pos.y() <= FMargin + FCaptionHeight;
        }
    }
    QWidget::mousePressEvent(event);
}

void TZelRollPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (FRollMode == rmUnroll && AllowResize) {
        setCursor(InResizeBand(pos) || FResizing ? Qt::SizeVerCursor : Qt::ArrowCursor);
        if (!(event->buttons() & Qt::LeftButton)) FResizing = false;
        if (FResizing) {
            const int h = std::max(RolledHeight() + 10, int(event->globalPosition().y()) - FResizeOffset);
            setFixedHeight(h);
            UnRollHeight = h;
        }
    } else if (cursor().shape() != Qt::ArrowCursor) {
        setCursor(Qt::ArrowCursor);
    }
    QWidget::mouseMoveEvent(event);
}

void TZelRollPanel::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const bool wasResizing = FResizing;
    FResizing = false;
    const QPoint pos = event->position().toPoint();
    const bool inCaption = pos.x() > FMargin && pos.x() < width() - FMargin - 1 && pos.y() >= FMargin &&
                           pos.y() <= FMargin + FCaptionHeight;
    if (!wasResizing && FCaptionPressed && inCaption) SetRollMode(FRollMode == rmRoll ? rmUnroll : rmRoll);
    FCaptionPressed = false;
}
