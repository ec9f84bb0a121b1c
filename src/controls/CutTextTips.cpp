/*
 * Shows the whole of a text that a label or an item-view cell has no room for. Each installing
 * function hangs a filter object on the label or on the view's viewport. On a tool-tip event the
 * filter measures the text and either shows it and returns true, or returns false so that the
 * usual tool-tip handling goes on.
 */
#include "controls/CutTextTips.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QToolTip>

namespace {
// Answers the tool-tip events of one control; owned by it.
class TCutTextTipFilter : public QObject {
public:
    explicit TCutTextTipFilter(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* help = static_cast<QHelpEvent*>(event);
        if (auto* label = qobject_cast<QLabel*>(watched)) {
            if (!label->toolTip().isEmpty() || !LabelTextIsCut(label)) return false;
            QToolTip::showText(help->globalPos(), label->text(), label);
            return true;
        }
        // Item views get their help events on the viewport, so the filter sits there and finds the
        // view as its parent; the event's position is then already in the viewport coordinates
        // that indexAt expects.
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        if (!view || watched != view->viewport()) return false;
        const QModelIndex index = view->indexAt(help->pos());
        if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty()) return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.font = view->font();
        option.rect = view->visualRect(index);
        // What the cell needs against what of it is in view.
        const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
        // A cell 200 pixels wide, scrolled so that 120 remain in view, counts as 120: if it needs
        // 150 it gets the tip although the column itself would hold the text.
        const QRect shown = option.rect.intersected(view->viewport()->rect());
        if (text.isEmpty() || needed <= shown.width()) return false;
        QToolTip::showText(help->globalPos(), text, view->viewport(), shown);
        return true;
    }
};
} // namespace

bool LabelTextIsCut(const QLabel* label) {
    const QFontMetrics fm(label->font());
    const int width = label->contentsRect().width() - 2 * label->margin();
    if (!label->wordWrap()) return fm.horizontalAdvance(label->text()) > width;
    for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (fm.horizontalAdvance(word) > width) return true;
    return false;
}

void ShowCutTextInToolTip(QLabel* label) {
    label->installEventFilter(new TCutTextTipFilter(label));
}

void ShowCutTextInToolTips(QAbstractItemView* view) {
    view->viewport()->installEventFilter(new TCutTextTipFilter(view->viewport()));
}
