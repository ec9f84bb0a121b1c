#include "controls/ParentForm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {
void PaintDark(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ParentFormColor());
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Taken out of the form list; a form that is not in it is a programming error.
void Unlist(QObject* form) {
    Q_ASSERT_X(FormList().IndexOf(form) >= 0, "Templates/ParentForm", "formlist Index = -1");
    FormList().Remove(form);
}
} // namespace

QColor ParentFormColor() {
    return QColor(0x33, 0x33, 0x33);
}

TfmParent::TfmParent(QWidget* owner) : TFrmBase(owner) {
    FormList().Add(this);
    PaintDark(this);
    // Invisible until the first activation, so the form never shows half drawn.
    setWindowOpacity(0);
}

TfmParent::~TfmParent() {
    Unlist(this);
}

void TfmParent::showEvent(QShowEvent* event) {
    TFrmBase::showEvent(event);
    if (!FPlaced) {
        FPlaced = true;
        const QWidget* main = CenterOnScreen ? nullptr : ApplicationMainForm();
        QRect area;
        if (main && main->isVisible())
            area = main->frameGeometry();
        else if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
            area = s->availableGeometry();
        if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Activation is not reported on every platform; the first show stands in for it.
    QTimer::singleShot(0, this, &TfmParent::FormActivate);
}

bool TfmParent::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return TFrmBase::event(event);
}

void TfmParent::FormActivate() {
    if (FActivated) return;
    FActivated = true;
    repaint();
    setWindowOpacity(1);
}

TFrParent::TFrParent(QWidget* owner) : QFrame(owner) {
    FormList().Add(this);
    PaintDark(this);
}

TFrParent::~TFrParent() {
    Unlist(this);
}
