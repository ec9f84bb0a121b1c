#pragma once
// The base form of the program's small dialogs and the base frame of its frames: both dark, both listed in
// the process-wide form list while they live. A base form shows nothing until it is first activated, then
// shows opaque, centred on the main window.
#include "common/SmallTypes.h"

#include <QColor>
#include <QFrame>

// The background of the base form and the base frame ($333333).
QColor ParentFormColor();

class TfmParent : public TFrmBase {
    Q_OBJECT
public:
    explicit TfmParent(QWidget* owner = nullptr);
    ~TfmParent() override;

    // Sets the form's texts from the running language.
    virtual void ApplyLanguage() = 0;
    // At the first show the form is centred on the screen instead of on the main window.
    bool CenterOnScreen = false;
    // The form has been activated once and shows opaque.
    bool Activated() const { return FActivated; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FormActivate();
    bool FActivated = false;
    bool FPlaced = false;
};

class TFrParent : public QFrame {
    Q_OBJECT
public:
    explicit TFrParent(QWidget* owner = nullptr);
    ~TFrParent() override;

    // Sets the frame's texts from the running language; a frame without texts of its own does nothing.
    virtual void ApplyLanguage() = 0;
};
