/*
 * Puts windows behind the catalogue's prompts by filling a TDataBasePrompts with lambdas and
 * making it the default. Those that open a window first check the thread: elsewhere a message goes
 * to the log and a question counts as cancelled. The three progress lambdas share one dialog slot,
 * which begin fills, step updates and end empties. Cancelling only sets a flag that the next step
 * reports, so the work stops between steps, when its caller heeds the answer.
 */
#include "browser/database/DataBaseDialogs.h"

#include "browser/database/DataBasePrompts.h"
#include "controls/ControlLook.h"
#include "controls/QProgBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

TfmSimpleProgress::TfmSimpleProgress(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Caption");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);
    lbMessage = new QLabel(this);
    prsBar = new TQProgressBar(this);
    prsBar->setMaximum(100);
    prsBar->setFixedHeight(16);
    ApplyPerClassLook(prsBar);
    BtnCancel = new QPushButton(this);
    connect(BtnCancel, &QPushButton::clicked, this, &TfmSimpleProgress::BtnCancelClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbMessage);
    layout->addWidget(prsBar);
    layout->addStretch();
    layout->addLayout(buttons);
    setFixedSize(314, 121);
    // The size must be fixed before this, as half of it is the offset: on a free area of 1920 by
    // 1040 at the origin the window goes to 803, 459.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The button leaves the window open; it goes when ProgressEnd runs.
void TfmSimpleProgress::BtnCancelClick() {
    Cancelled = true;
}

// Escape and the close button cancel like the button does.
void TfmSimpleProgress::reject() {
    // The base class only hides the window, so a later step can still read the flag.
    BtnCancelClick();
    QDialog::reject();
}

namespace {
// Without an application object no thread counts as the GUI thread.
bool OnGuiThread() {
    return qApp && QThread::currentThread() == qApp->thread();
}
} // namespace

void InstallDataBaseDialogs(const QString& title) {
    TDataBasePrompts prompts;
    const auto tell = [title](QMessageBox::Icon icon) {
        return [title, icon](const QString& text) {
            if (!OnGuiThread()) {
                qWarning("catalogue: %s", qUtf8Printable(text));
                return;
            }
            QMessageBox box(icon, title, text, QMessageBox::Ok);
            // Plain text keeps a name or path with angle brackets from being read as markup.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
    };
    prompts.ShowError = tell(QMessageBox::Critical);
    prompts.ShowInfo = tell(QMessageBox::Information);
    prompts.AskOkCancel = [title](const QString& text) {
        if (!OnGuiThread()) return false;
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok | QMessageBox::Cancel);
        box.setTextFormat(Qt::PlainText);
        return box.exec() == QMessageBox::Ok;
    };
    // The shared pointer gives all three lambdas, and copies of them, the same slot; a captured
    // unique_ptr would make them impossible to copy.
    auto dialog = std::make_shared<std::unique_ptr<TfmSimpleProgress>>();
    prompts.ProgressBegin = [dialog](const QString& caption, const QString& message, const QString& cancel) {
        if (!OnGuiThread()) return;
        *dialog = std::make_unique<TfmSimpleProgress>();
        TfmSimpleProgress& d = **dialog;
        d.setWindowTitle(caption);
        d.lbMessage->setText(message);
        d.BtnCancel->setText(cancel);
        // Positions run from 0 to 10 here, in place of the constructor's 100.
        d.prsBar->setMaximum(10);
        d.prsBar->setPosition(0);
        d.show();
        QCoreApplication::processEvents();
    };
    prompts.ProgressStep = [dialog](int position) {
        // With no dialog, as after a begin on another thread, the work is told to go on.
        if (!*dialog) return true;
        TfmSimpleProgress& d = **dialog;
        d.prsBar->setPosition(position);
        d.repaint();
        // The caller's work holds up the event loop, so a click on Cancel is delivered here,
        // before the flag is read.
        QCoreApplication::processEvents();
        return !d.Cancelled;
    };
    prompts.ProgressEnd = [dialog] { dialog->reset(); };
    SetDefaultDataBasePrompts(prompts);
}
