#include "main/app/SystemMessage.h"

namespace {
TSystemMessageBoxFn& CurrentBox() {
    static TSystemMessageBoxFn box;
    return box;
}
} // namespace

void ShowSystemError(const QString& text, QMessageBox::StandardButton button) {
    if (const TSystemMessageBoxFn& box = CurrentBox()) {
        box(text, button);
        return;
    }
    // The texts break lines with CR LF; a label wants LF only. Plain text: an exception's message may hold
    // '<'.
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), QString(text).remove('\r'),
                    button);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

TSystemMessageBoxFn SetSystemMessageBox(TSystemMessageBoxFn fn) {
    TSystemMessageBoxFn old = std::move(CurrentBox());
    CurrentBox() = std::move(fn);
    return old;
}
