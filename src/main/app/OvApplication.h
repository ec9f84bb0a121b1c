#pragma once
// The application object: every event goes through notify(), which catches what an event handler or slot
// threw, tells the user and lets the program go on.
#include <QApplication>
#include <QString>

#include <functional>

// The text of the internal-error box for an exception's message.
QString InternalErrorText(const QString& message);

// Shows the internal-error box for message, after leaving one level of the busy state (when a handler is
// set).
void HandleApplicationException(const QString& message);

// Leaves one level of the main window's busy state; set by the main window, called before the box is shown.
void SetLeaveBusyHandler(std::function<void()> handler);

// Runs deliver() and turns any exception it throws into the internal-error box; false then.
bool DeliverGuarded(const std::function<bool()>& deliver);

class TOvApplication : public QApplication {
    Q_OBJECT
public:
    TOvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
