/*
 * Asks for one new name in a modal dialog and leaves the answer in NewName. The caller sets the
 * mode and path, shows the dialog and reads its result code. Changes in the edit feed NewName
 * until closing starts. The buttons, the keys caught in the edit and the window's own closing end
 * in done(), which accepts four result codes and raises FClosing before it empties the edit, so
 * that the emptying does not wipe the name.
 */
#include "main/browsing/FormInputName.h"

#include "common/LanguageTexts.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "platform/shell/ShellPaths.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
const char* CaptionKey(int mode) {
    switch (mode) {
    case TFormInputMCName::ModeFolder:
        return "ALS_FOLDER_RENAMING";
    case TFormInputMCName::ModeNote:
        return "ALS_ADD_USR_DATA";
    case TFormInputMCName::ModeGroup:
        return "ALS_RENAME_GROUP";
    default:
        return "ALS_FILE_RENAMING";
    }
}

const char* SaveHintKey(int mode) {
    switch (mode) {
    case TFormInputMCName::ModeFolder:
        return "menu_rename_folder";
    case TFormInputMCName::ModeNote:
        return "ALS_ADD_USR_DATA";
    case TFormInputMCName::ModeGroup:
        return "ALS_RENAME_GROUP";
    default:
        return "menu_rename_file";
    }
}

// The last element of a path: the file or folder name.
QString LastElement(const QString& path) {
    // QFileInfo gives an empty name for a path ending in a slash, so the slash goes first:
    // "/photos/trip/" gives "trip".
    return QFileInfo(ExcludeTrailingSlash(path)).fileName();
}
} // namespace

TFormInputMCName::TFormInputMCName(QWidget* owner) : TFrmBase(owner) {
    setObjectName("FormInputMCName");
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(11, 11, 11, 11);
    outer->setSpacing(4);
    lblEditCaption = new QLabel(this);
    lblEditCaption->setObjectName("lblEditCaption");
    outer->addWidget(lblEditCaption);
    auto* editRow = new QHBoxLayout;
    editRow->setSpacing(11);
    edColorName = new QLineEdit(this);
    edColorName->setObjectName("edColorName");
    edColorName->setMaxLength(256);
    edColorName->setFrame(false);
    edColorName->setMinimumWidth(320);
    edColorName->installEventFilter(this);
    lblEditCaption->setBuddy(edColorName);
    btMore = new QPushButton(GlyphIcon(32), QString(), this);
    btMore->setObjectName("btMore");
    btMore->setFixedSize(28, 28);
    btMore->setToolTip(GetLanguageTextCap("ALS_MORE_SETTINGS"));
    btMore->setAutoDefault(false);
    btMore->hide();
    editRow->addWidget(edColorName, 1);
    editRow->addWidget(btMore, 0, Qt::AlignVCenter);
    outer->addLayout(editRow);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 11, 0, 0);
    btSave = new QPushButton(GlyphIcon(5), GetLanguageTextCap("ALS_OK"), this);
    btSave->setObjectName("btSave");
    btSave->setDefault(true);
    btCancel = new QPushButton(GlyphIcon(1), GetLanguageTextCap("ALS_FRM_CANCEL"), this);
    btCancel->setObjectName("btCancel");
    btCancel->setToolTip(btCancel->text());
    btCancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(btSave);
    buttons->addSpacing(60);
    buttons->addWidget(btCancel);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    PrepareForm(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x33, 0x33, 0x33));
    setPalette(pal);

    connect(edColorName, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The setText() in SetupNameDialog() lands here too, so NewName holds the old name before
        // the user types.
        if (!FClosing) NewName = text.trimmed();
    });
    connect(btSave, &QPushButton::clicked, this, [this] { done(mrSave); });
    connect(btCancel, &QPushButton::clicked, this, [this] { done(mrCancelled); });
    connect(btMore, &QPushButton::clicked, this, [this] {
        // The batch dialog takes over: no name from here.
        NewName.clear();
        done(mrMore);
    });
}

// Must run before the dialog is shown: showEvent() decides from FMode what to clear, and prepares
// the form one time.
void TFormInputMCName::SetupNameDialog(int mode, const QString& path) {
    FMode = mode;
    const QString text = GetLanguageTextCap(QString::fromLatin1(CaptionKey(mode)));
    setWindowTitle(mode == ModeNote ? text : QStringLiteral("%1 - %2").arg(text, LastElement(path)));
    btSave->setToolTip(GetLanguageTextCap(QString::fromLatin1(SaveHintKey(mode))));
    lblEditCaption->setText(GetLanguageTextCap("ALS_NEW_NAME") + QLatin1Char(':'));
    edColorName->setText(LastElement(path));
}

void TFormInputMCName::showEvent(QShowEvent* event) {
    TFrmBase::showEvent(event);
    if (FShown) return;
    FShown = true;
    if (OnFormShow) OnFormShow();
    // Clearing also empties NewName through textChanged, so a note starts blank, as does a dialog
    // whose mode was not set.
    if (FMode == 0 || FMode == ModeNote) edColorName->clear();
    btMore->setVisible(FMode == ModeFile);
    adjustSize();
    // The name without its extension is what one usually changes.
    edColorName->setFocus();
    const QString name = edColorName->text();
    const int dot = int(name.lastIndexOf('.'));
    // "cat.jpg" has its dot at 3, so "cat" is selected; ".profile" has it at 0 and "notes" has
    // none, so both are selected whole.
    edColorName->setSelection(0, dot > 0 ? dot : int(name.size()));
}

bool TFormInputMCName::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edColorName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is handled and eaten here, so QDialog does not act on it as well; with btSave
        // disabled it passes on.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && btSave->isEnabled()) {
            btSave->click();
            return true;
        }
        // Escape would otherwise reach reject() and give mrClosed; here it counts as the Cancel
        // button.
        if (key == Qt::Key_Escape) {
            done(mrCancelled);
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}

void TFormInputMCName::reject() {
    done(mrClosed);
}

// QDialog::accept() would come here with 1, which is not one of the accepted results, so it leaves
// the dialog open.
void TFormInputMCName::done(int result) {
    // Only the dialog's own results close it.
    if (result != mrClosed && result != mrSave && result != mrCancelled && result != mrMore) return;
    if (!FClosing) {
        // The flag goes up before the callback and the clear(): a second done() then skips both,
        // and NewName is no longer tied to the edit.
        FClosing = true;
        if (OnFormClose) OnFormClose();
        // The edit is emptied; the name stays as the user left it.
        edColorName->clear();
    }
    TFrmBase::done(result);
}
