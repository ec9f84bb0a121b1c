#include "controls/EditBoxes.h"

#include "common/LanguageTexts.h"
#include "controls/Glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

std::function<int(TfmEditBox&)> EditBoxHook;

TfmEditBox::TfmEditBox(QWidget* owner) : TFrmBase(owner) {
    setObjectName("fmEditBox");
    setWindowFlags((windowFlags() | Qt::WindowSystemMenuHint) & ~Qt::WindowContextHelpButtonHint);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 12, 8, 8);
    root->setSpacing(8);
    lbNewName = new QLabel(this);
    lbNewName->setObjectName("lbNewName");
    lbNewName->setWordWrap(true);
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    Edit->setMinimumWidth(348);
    lbNewName->setBuddy(Edit);
    root->addWidget(lbNewName);
    root->addWidget(Edit);
    root->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(GlyphIcon(4), QString(), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(GlyphIcon(1), QString(), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &TfmEditBox::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    ApplyLanguage();
}

void TfmEditBox::ApplyLanguage() {
    btnOk->setText(GetLanguageText("ALS_OK"));
    btnOk->setToolTip(GetLanguageText("ALS_OK"));
    btnCancel->setText(GetLanguageText("ALS_FRM_CANCEL"));
    btnCancel->setToolTip(GetLanguageText("ALS_FRM_CANCEL"));
    Edit->setToolTip(GetLanguageText("hint_input_text"));
}

void TfmEditBox::btnOkClick() {
    if (!Edit->text().trimmed().isEmpty()) {
        done(1);
        return;
    }
    const QString style = Edit->styleSheet();
    Edit->setStyleSheet(QStringLiteral("QLineEdit { background: #ff4040; }"));
    QTimer::singleShot(100, Edit, [edit = Edit, style] { edit->setStyleSheet(style); });
    Edit->setFocus();
}

int ExecuteEditBox(QWidget* owner, const QString& caption, const QString& prompt, int maxLength,
                   QString& text, const std::function<void(QWidget*)>& formCreated) {
    TfmEditBox box(owner);
    if (formCreated) formCreated(&box);
    box.setWindowTitle(caption);
    box.lbNewName->setText(prompt);
    box.Edit->setMaxLength(maxLength > 0 ? maxLength : 32767);
    box.Edit->setText(text);
    box.Edit->selectAll();
    box.Edit->setFocus();
    // Esc rejects the dialog (result 0); it means Cancel.
    int result = EditBoxHook ? EditBoxHook(box) : box.exec();
    if (result != 1) result = 2;
    text = box.Edit->text();
    return result;
}
