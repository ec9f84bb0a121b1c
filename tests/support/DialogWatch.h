#pragma once
// Guards every test process against a dialog that waits for a person.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QTimer;

namespace ovtest {

// The visible texts of a window (title, labels, buttons), for a failure message.
QString describeWindow(QWidget* w);

// Watches the application's windows: a modal one that stays open longer than the limit fails the running test
// with its texts and is closed, so the test goes on instead of waiting for CI's time limit.
class DialogWatch : public QObject {
public:
    explicit DialogWatch(int limitMs, QObject* parent = nullptr);
    int limitMs() const { return FLimitMs; }
    void setLimitMs(int ms) { FLimitMs = ms; }
    // Called by the timer; public so a test of the watch can run it directly.
    void check();

private:
    struct Seen {
        QPointer<QWidget> window;
        QElapsedTimer since;
    };
    QTimer* FTimer;
    std::vector<Seen> FSeen;
    int FLimitMs;
};

// The process's watch (made by the test entry).
DialogWatch* dialogWatch();
void setDialogWatch(DialogWatch* watch);

} // namespace ovtest
