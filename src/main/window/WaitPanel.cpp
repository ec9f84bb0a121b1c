/*
 * Shows progress text over the window's centre and turns a click on Cancel into a mark that the
 * running work polls. Prepare comes before Open and Place, because text, alignment and geometry
 * depend on whether Cancel is shown. BeginCancellableWork then limits input, and the work calls
 * Poll between its steps.
 */
#include "main/window/WaitPanel.h"

#include "controls/InputGate.h"
#include "main/window/MainWindowState.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

TWaitPanel::TWaitPanel(QWidget* centre) : QFrame(centre) {
    setObjectName("PanelWait");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 8, 10, 8);
    FText = new QLabel(this);
    FText->setObjectName("PanelWait_Inner");
    FText->setTextFormat(Qt::PlainText);
    row->addWidget(FText, 1);
    FCancel = new QToolButton(this);
    FCancel->setObjectName("sbCancelOperation");
    row->addWidget(FCancel);
    // The click stops nothing by itself; the button stays disabled until the next Prepare.
    connect(FCancel, &QToolButton::clicked, this, [this] {
        FCancel->setEnabled(false);
        FCancelMark = true;
    });
    hide();
}

void TWaitPanel::SetTexts(const QString& waitText, const QString& cancelText) {
    FText->setToolTip(waitText);
    FCancel->setText(cancelText);
}

QString TWaitPanel::WaitHint() const {
    return FText->toolTip();
}

void TWaitPanel::Prepare(bool withCancel) {
    FCancelMark = false;
    FCancelShown = withCancel;
    FCancel->setEnabled(true);
}

void TWaitPanel::Open() {
    FText->setAlignment(FCancelShown ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    SetText(FText->toolTip());
    show();
}

void TWaitPanel::SetText(const QString& text) {
    const QString t = WaitPanelText(text, FCancelShown);
    if (FText->text() != t) FText->setText(t);
}

void TWaitPanel::Place() {
    const QWidget* centre = parentWidget();
    const TWaitPanelGeometry g = WaitPanelGeometry(centre->width(), FCancelShown, 12);
    // Set before the height is asked for, because a layout leaves hidden widgets out of its size
    // hint.
    FCancel->setVisible(g.CancelVisible);
    const int h = sizeHint().height();
    setGeometry(g.Left, (centre->height() - h) / 2, g.Width, h);
    raise();
}

std::unique_ptr<TInputGate> TWaitPanel::BeginCancellableWork(QWidget* window) {
    auto gate = std::make_unique<TInputGate>(window, FCancel);
    FCancelMark = false;
    // With no valid time stored, the first Poll handles events at once.
    FPolled.invalidate();
    return gate;
}

// With pollMs 100, a call 40 ms after the last round only returns the mark. The time starts after
// the events are handled, so slow handling does not shorten the pause. A hidden panel handles no
// events here.
bool TWaitPanel::Poll(int pollMs) {
    if (isVisible() && (!FPolled.isValid() || FPolled.elapsed() >= pollMs)) {
        QCoreApplication::processEvents();
        FPolled.start();
    }
    return FCancelMark;
}
