#pragma once
// While work runs on the main thread between calls that let the event loop turn, the window keeps painting
// and the user's input to it reaches one control only (its Cancel button): nothing else of the window can be
// started in the middle. Other windows (a question the work asks) get their input as always.
#include <QObject>
#include <QPointer>
#include <QWidget>

class TInputGate : public QObject {
public:
    TInputGate(QWidget* window, QWidget* open);
    ~TInputGate() override;
    TInputGate(const TInputGate&) = delete;
    TInputGate& operator=(const TInputGate&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> FWindow;
    QPointer<QWidget> FOpen;
};
