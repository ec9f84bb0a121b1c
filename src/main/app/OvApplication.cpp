/*
 * Catches exceptions thrown while Qt delivers an event and reports them in a box, so they do not
 * leave notify. The event then counts as not handled, and the busy handler, if set, runs before
 * the box.
 */
#include "main/app/OvApplication.h"

#include "main/app/SystemMessage.h"

#include <exception>

namespace {
// The static is made on first use, so the handler can be set or read at any point of the start.
std::function<void()>& LeaveBusyHandler() {
    static std::function<void()> handler;
    return handler;
}
} // namespace

QString InternalErrorText(const QString& message) {
    return QStringLiteral("Internal error!\r\n") + message;
}

void SetLeaveBusyHandler(std::function<void()> handler) {
    LeaveBusyHandler() = std::move(handler);
}

void HandleApplicationException(const QString& message) {
    qWarning("Internal error: %s", qPrintable(message));
    if (const auto& leaveBusy = LeaveBusyHandler()) leaveBusy();
    ShowSystemError(InternalErrorText(message), QMessageBox::Cancel);
}

bool DeliverGuarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const std::exception& e) {
        HandleApplicationException(QString::fromUtf8(e.what()));
    } catch (...) {
        HandleApplicationException(QStringLiteral("Unknown exception."));
    }
    return false;
}

TOvApplication::TOvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TOvApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}
