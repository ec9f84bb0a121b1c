#pragma once
// The panel over the centre of the main window while long work runs: its text, and a Cancel that marks the
// run to stop before its next file.
#include <QElapsedTimer>
#include <QFrame>
#include <memory>

class QLabel;
class QToolButton;
class TInputGate;

class TWaitPanel : public QFrame {
public:
    // Hidden at first; centre is the panel it is placed in.
    explicit TWaitPanel(QWidget* centre);
    // The wait text (kept as the text's tool tip, the base of the percentages) and Cancel's caption.
    void SetTexts(const QString& waitText, const QString& cancelText);
    QString WaitHint() const;
    // A new run: no cancel mark yet, Cancel enabled and shown or not.
    void Prepare(bool withCancel);
    // Shows the wait text; the caller places the panel.
    void Open();
    void SetText(const QString& text);
    // The panel's place in the middle of the centre panel, on top.
    void Place();
    bool CancelRequested() const { return FCancelMark; }
    void RequestCancel() { FCancelMark = true; }
    // Input stays with Cancel alone while the work runs.
    std::unique_ptr<TInputGate> BeginCancellableWork(QWidget* window);
    // Lets the panel paint and its Cancel be heard at most every pollMs while shown; true once cancelled.
    bool Poll(int pollMs);

private:
    QLabel* FText = nullptr;
    QToolButton* FCancel = nullptr;
    bool FCancelMark = false;
    bool FCancelShown = false;
    QElapsedTimer FPolled; // when long work last let the panel paint and its Cancel be heard
};
