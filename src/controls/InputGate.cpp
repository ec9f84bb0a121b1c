/*
 * Filters the events of the whole application while an instance exists and swallows shortcuts and
 * user input meant for one window, except for one open control and its children. Paint and timer
 * events pass, as does input to other windows.
 */
#include "controls/InputGate.h"

#include "common/FileRoutines.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QShortcut>

namespace {
// The widget a shortcut belongs to.
QWidget* ShortcutOwner(QObject* receiver) {
    // A shortcut event is sent to the shortcut or action object, not to a widget, so its widget
    // has to be found before windows can be compared.
    if (auto* shortcut = qobject_cast<QShortcut*>(receiver))
        return qobject_cast<QWidget*>(shortcut->parent());
    if (auto* action = qobject_cast<QAction*>(receiver))
        for (QObject* o : action->associatedObjects())
            if (auto* w = qobject_cast<QWidget*>(o)) return w;
    return qobject_cast<QWidget*>(receiver ? receiver->parent() : nullptr);
}
} // namespace

TInputGate::TInputGate(QWidget* window, QWidget* open) : FWindow(window), FOpen(open) {
    qApp->installEventFilter(this);
}

TInputGate::~TInputGate() {
    qApp->removeEventFilter(this);
}

bool TInputGate::eventFilter(QObject* watched, QEvent* event) {
    // The guarded pointer turns null when the window is destroyed; the gate then lets everything
    // through.
    if (!FWindow) return false;
    QWidget* target = nullptr;
    if (event->type() == QEvent::Shortcut)
        target = ShortcutOwner(watched);
    else if (IsUserInputEvent(event->type()) && watched->isWidgetType())
        target = static_cast<QWidget*>(watched);
    if (!target || target->window() != FWindow) return false;
    // Returning true swallows the event. Without an open control, all input to the window is
    // blocked.
    return !FOpen || (target != FOpen && !FOpen->isAncestorOf(target));
}
