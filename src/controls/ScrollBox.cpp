/*
 * Carries scroll bar movement over to the partner box: each bar's valueChanged runs Scrolled,
 * which checks SyncKind and calls the partner's Perform.
 */
#include "controls/ScrollBox.h"

#include <QScrollBar>

TpvScrollBox::TpvScrollBox(QWidget* parent) : QScrollArea(parent) {
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setTracking(true);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { Scrolled(Qt::Horizontal, value); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { Scrolled(Qt::Vertical, value); });
}

void TpvScrollBox::Perform(Qt::Orientation orientation, int value) {
    // setValue emits valueChanged before it returns, so the flag must be up first or two paired
    // boxes would answer each other; restoring the old value keeps it up through a nested call.
    const bool was = FMirroring;
    FMirroring = true;
    (orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar())->setValue(value);
    FMirroring = was;
}

void TpvScrollBox::Scrolled(Qt::Orientation orientation, int value) {
    if (FMirroring || !FSyncScrollBox || FSyncScrollBox == this) return;
    const bool wanted =
        SyncKind == skBoth || (orientation == Qt::Horizontal ? SyncKind == skHScroll : SyncKind == skVScroll);
    if (wanted) FSyncScrollBox->Perform(orientation, value);
}
