#pragma once
// The modal one-line input box: a prompt, an edit of limited length, OK and Cancel. OK closes it only when
// the text holds more than blanks; Enter is OK, Esc is Cancel.
#include "controls/ParentForm.h"

#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

class TfmEditBox : public TfmParent {
    Q_OBJECT
public:
    explicit TfmEditBox(QWidget* owner = nullptr);

    QLabel* lbNewName = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    // Pickers the box carries hidden, for a date or a time instead of a text.
    QDateEdit* DateEdit = nullptr;
    QTimeEdit* TimeEdit = nullptr;

    // Sets the language texts of the buttons and the hint (also when the box is shown).
    void ApplyLanguage() override;
    // OK: accepted only with a text that is not blank; else the edit flashes and keeps the focus.
    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// The box grows with the edit's font: width factor |height| / 18, at most 1.5; above 1 the edit becomes
// ceil(1.5 |height|) pixels high (else it keeps its 30).
struct TEditBoxScale {
    double Factor = 1;
    int EditHeight = 30;
};
TEditBoxScale EditBoxScale(int fontPixelHeight);

// Shows the box: caption, prompt, start text and length limit; afterwards text holds the edit's text (also
// when cancelled). formCreated, when given, adjusts the box before it is shown. 1 for OK, 2 for Cancel.
int ExecuteEditBox(QWidget* owner, const QString& caption, const QString& prompt, int maxLength,
                   QString& text, const std::function<void(QWidget*)>& formCreated = {});

// Replaces the box's modal run in tests: given the prepared box, it returns the result.
extern std::function<int(TfmEditBox&)> EditBoxHook;
