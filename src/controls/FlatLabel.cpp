/*
 * Paints a disabled text label itself, in one grey, because QLabel would leave it to the style's
 * disabled look; an enabled label, a pixmap or explicit rich text goes to QLabel unchanged.
 */
#include "controls/FlatLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TFlatLabel::TFlatLabel(QWidget* parent) : QLabel(parent) {}
TFlatLabel::TFlatLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QColor TFlatLabel::DisabledTextColor() {
    return QColor(0x80, 0x80, 0x80);
}

void TFlatLabel::paintEvent(QPaintEvent* e) {
    if (isEnabled() || !pixmap().isNull() || textFormat() == Qt::RichText) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    if (autoFillBackground()) p.fillRect(rect(), palette().color(backgroundRole()));
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int flags = int(alignment());
    if (wordWrap()) flags |= Qt::TextWordWrap;
    QString t = text();
    if (!wordWrap()) t = fontMetrics().elidedText(t, Qt::ElideNone, r.width(), Qt::TextShowMnemonic);
    p.setPen(DisabledTextColor());
    // TextShowMnemonic underlines the letter after an ampersand instead of printing the ampersand.
    p.drawText(r, flags | Qt::TextShowMnemonic, t);
}
