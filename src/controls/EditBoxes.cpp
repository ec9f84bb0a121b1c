/*
 * Asks for one line of text in a modal box. ExecuteEditBox builds the box on the stack, lets the
 * caller's callback adjust it, widens it for a large font, fills in the texts and runs it; the
 * text is read from the edit before the box goes away. The button handlers end the run with 1 or
 * 2, the numbers ExecuteEditBox gives back.
 */
#include "controls/EditBoxes.h"

#include "common/LanguageTexts.h"
#include "controls/ControlLook.h"
#include "controls/Glyphs.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

std::function<int(TfmEditBox&)> EditBoxHook;

namespace {
constexpr int BoxWidth = 359, BoxHeight = 159;
} // namespace

// A height of 24 gives 24 / 18 = 1.33 and an edit of 36 pixels; 36 gives 2, held at 1.5, with an
// edit of 54. At 18 or less the factor is set back to 1, so the box never shrinks.
TEditBoxScale EditBoxScale(int fontPixelHeight) {
    TEditBoxScale s;
    const int h = std::abs(fontPixelHeight);
    s.Factor = std::min(h / 18.0, 1.5);
    if (s.Factor > 1)
        s.EditHeight = int(std::ceil(1.5 * h));
    else
        s.Factor = 1;
    return s;
}

TfmEditBox::TfmEditBox(QWidget* owner) : TfmParent(owner) {
    setObjectName("fmEditBox");
    CenterOnScreen = true;
    setWindowFlags((windowFlags() | Qt::WindowSystemMenuHint) & ~Qt::WindowContextHelpButtonHint);
    auto* root = new QVBoxLayout(this);
    // The prompt at (7, 16), the edit below it; OK and Cancel in the bottom bar.
    root->setContentsMargins(7, 16, 4, 6);
    root->setSpacing(8);
    lbNewName = new QLabel(this);
    lbNewName->setObjectName("lbNewName");
    lbNewName->setWordWrap(true);
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    Edit->setFixedHeight(30);
    lbNewName->setBuddy(Edit);
    DateEdit = new QDateEdit(this);
    DateEdit->setObjectName("DateEdit");
    DateEdit->hide();
    TimeEdit = new QTimeEdit(this);
    TimeEdit->setObjectName("TimeEdit");
    TimeEdit->hide();
    root->addWidget(lbNewName);
    root->addWidget(Edit);
    root->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    buttons->addStretch(1);
    btnOk = new QPushButton(GlyphIcon(4), QString(), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnOk->setMinimumSize(170, 30);
    btnCancel = new QPushButton(GlyphIcon(1), QString(), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setMinimumSize(175, 30);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &TfmEditBox::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    resize(BoxWidth, BoxHeight);
    ApplyLanguage();
}

void TfmEditBox::showEvent(QShowEvent* event) {
    ApplyLanguage();
    TfmParent::showEvent(event);
}

void TfmEditBox::ApplyLanguage() {
    btnOk->setText(GetLanguageText("ALS_OK"));
    btnOk->setToolTip(GetLanguageText("ALS_OK"));
    btnCancel->setText(GetLanguageText("ALS_FRM_CANCEL"));
    btnCancel->setToolTip(GetLanguageText("ALS_FRM_CANCEL"));
    Edit->setToolTip(GetLanguageText("hint_input_text"));
    DateEdit->setToolTip(GetLanguageText("hint_input_date"));
    TimeEdit->setToolTip(GetLanguageText("hint_input_time"));
}

void TfmEditBox::btnOkClick() {
    if (!Edit->text().trimmed().isEmpty()) {
        done(1);
        return;
    }
    const QString style = Edit->styleSheet();
    Edit->setStyleSheet(QStringLiteral("QLineEdit { background: #ff4040; }"));
    // The edit is the timer's context object, so the call is dropped if the box is destroyed
    // within the 100 milliseconds.
    QTimer::singleShot(100, Edit, [edit = Edit, style] { edit->setStyleSheet(style); });
    Edit->setFocus();
}

int ExecuteEditBox(QWidget* owner, const QString& caption, const QString& prompt, int maxLength,
                   QString& text, const std::function<void(QWidget*)>& formCreated) {
    TfmEditBox box(owner);
    // The callback runs first: a font it gives the edit counts for the scale below, but a caption,
    // prompt or text it sets is overwritten.
    if (formCreated) formCreated(&box);
    const TEditBoxScale scale = EditBoxScale(AbsFontHeight(box.Edit->font()));
    if (scale.Factor > 1) {
        box.Edit->setFixedHeight(scale.EditHeight);
        box.resize(int(std::ceil(box.width() * scale.Factor)), box.height());
    }
    box.setWindowTitle(caption);
    box.lbNewName->setText(prompt);
    // A limit of zero or less means 32767, the default of QLineEdit. The limit is set before the
    // text, so a longer start text is cut to it.
    box.Edit->setMaxLength(maxLength > 0 ? maxLength : 32767);
    box.Edit->setText(text);
    box.Edit->selectAll();
    box.Edit->setFocus();
    // Esc rejects the dialog (result 0); it means Cancel.
    int result = EditBoxHook ? EditBoxHook(box) : box.exec();
    // Whatever is not 1, from the hook as well, is reported as Cancel.
    if (result != 1) result = 2;
    text = box.Edit->text();
    return result;
}
