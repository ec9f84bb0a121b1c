/*
 * Lets the user choose how corrected copies are named, dated and placed, and keeps those choices
 * in the shared options behind RenameFileParams(). The constructor builds and connects the
 * controls, reads the stored options and shows them; from then on each control's signal writes its
 * own field and refreshes the example line or the Apply button. The name filter strips refused
 * characters while text is entered, and the token menu inserts placeholders into the pattern.
 * Apply checks the target folder before closing, and the stored settings are written only when the
 * dialog ends with mrOk.
 */
#include "main/saving/FormSaving.h"

#include "common/AppSettings.h"
#include "common/FileOperations.h"
#include "common/LanguageTexts.h"
#include "controls/ColorBevel.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "main/dialogs/FileChoosers.h"
#include "platform/shell/ShellPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

// Empty until something assigns it. Test it before a call, since calling an empty std::function
// throws.
std::function<int(TFormSaving&)> FormSavingHook;

namespace {
// The dot is refused along with the path separators, so a typed pattern or subfolder can hold
// neither an extension nor "..".
const QString RefusedChars = QStringLiteral("\\/:*.?\"<>|");

// Offered in the pattern box's drop-down list. A new one must avoid the characters in
// RefusedChars, or the filter strips them once it is picked.
const char* const ReadyPatterns[] = {"[name]",        "[####]",         "[###]-[name]",
                                     "[date]_[time]", "[date] ([###])", "[year2]-[month]-[day] ([###])"};

// One placeholder of the token menu. The tag ties a menu action to its row here, so tags must stay
// unique; they need not follow the row order, as [folder] with 100 shows.
struct TTokenItem {
    int Tag;
    // Inserted into the pattern as it stands, and also shown after the caption in the menu.
    const char* Token;
    // Language key of the menu caption.
    const char* Key;
};
// Menu order; the tag tells the token.
const TTokenItem TokenItems[] = {
    {100, "[folder]", "ALS_FOLDER_ALIAS"},
    {0, "[name]", "ALS_ORIGINAL_NAME"},
    {1, "[counter]", "ALS_NUM_IN_ORDER"},
    {2, "[year4]", "ALS_YEAR_4"},
    {3, "[year2]", "ALS_YEAR_2"},
    {4, "[month]", "ALS_MONTH"},
    {5, "[day]", "ALS_DAY"},
    {6, "[hours]", "ALS_HOUR"},
    {7, "[minutes]", "ALS_MINUTES"},
    {8, "[seconds]", "ALS_SECONDS"},
    {9, "[date]", "ALS_DATE"},
    {10, "[time]", "ALS_TIME"},
};

// Finds the row by its tag, not by its index. An unknown tag gives an empty string, which
// InsertPatternTokenByTag takes as nothing to insert.
QString TokenOfTag(int tag) {
    for (const TTokenItem& t : TokenItems)
        if (t.Tag == tag) return QString::fromLatin1(t.Token);
    return QString();
}

// Codes below 32 are control characters such as tabs and line breaks, which pasted text can bring
// in.
bool Refused(QChar c) {
    return RefusedChars.contains(c) || c.unicode() < 32;
}

// A separator line between the dialog's sections, with room above and below it.
void AddSeparator(QVBoxLayout* layout, QWidget* parent, const char* name) {
    layout->addSpacing(7);
    layout->addWidget(NewSeparatorLine(parent, QString::fromLatin1(name)));
    layout->addSpacing(7);
}
} // namespace

// Cleans the text in place instead of rejecting it, so a paste with one bad character keeps the
// rest. The cursor moves back by one for each character removed before it: "a:b" with the cursor
// at 2 becomes "ab" with the cursor at 1.
QValidator::State TFileNameCharFilter::validate(QString& input, int& pos) const {
    QString kept, dropped;
    int newPos = pos;
    for (int i = 0; i < input.size(); ++i) {
        if (Refused(input[i])) {
            // Characters removed at or after the cursor do not shift it.
            if (i < pos) --newPos;
            dropped += input[i];
            continue;
        }
        kept += input[i];
    }
    input = kept;
    pos = newPos;
    // The callback runs inside validation, before the field has received the cleaned text, so it
    // must not edit the field itself.
    if (!dropped.isEmpty() && OnLeftOut) OnLeftOut(dropped);
    // The cleaned text is acceptable even when empty; an empty pattern is handled by
    // UpdateOkButton and a bad subfolder by sbOKClick.
    return Acceptable;
}

QString TFileNameCharFilter::RefusedCharacters() {
    return RefusedChars;
}

// There is no cursor to keep here, so a throwaway position is passed.
void TFileNameCharFilter::fixup(QString& input) const {
    int pos = 0;
    validate(input, pos);
}

// Returns the text with the token put in place of the selection, or at selStart when selLength is
// 0, with spaces added where it would touch other text. With "AB", a start of 1 and "[day]" the
// result is "A [day] B" and the cursor is 7, right after the token.
QString InsertPatternToken(const QString& text, int selStart, int selLength, const QString& token,
                           bool boxWasActive, int* cursor) {
    // When the user was not in the box, its cursor and selection mean nothing, so the token goes
    // to the end and the cursor after it.
    if (!boxWasActive) {
        const QString out = text.isEmpty() ? token : text + QLatin1Char(' ') + token;
        if (cursor) *cursor = int(out.size());
        return out;
    }
    // The start is clamped first because the limit for the length depends on it; a selection
    // reaching past the end is cut to what is there.
    selStart = qBound(0, selStart, int(text.size()));
    selLength = qBound(0, selLength, int(text.size()) - selStart);
    const QString before = text.left(selStart);
    const QString after = text.mid(selStart + selLength);
    QString piece = token;
    if (!before.isEmpty() && !before.endsWith(QLatin1Char(' ')) && !before.endsWith(QLatin1Char('\n')))
        piece.prepend(QLatin1Char(' '));
    // Taken after the leading space is added but before the trailing one, so the cursor lands
    // directly behind the token.
    const int end = int(before.size() + piece.size());
    if (!after.isEmpty() && !after.startsWith(QLatin1Char(' ')) && !after.startsWith(QLatin1Char('\r')))
        piece.append(QLatin1Char(' '));
    if (cursor) *cursor = end;
    return before + piece + after;
}

TFormSaving::TFormSaving(QWidget* owner, const TFilePrepared& first, const TFoldersSelected& folders)
    : TFrmBase(owner), FFirst(first), FFolders(folders) {
    setObjectName("FormSaving");
    setWindowTitle(QStringLiteral("Apply new date and time"));
    setModal(true);
    BuildControls();
    PrepareForm(this);
    // The first item added to an empty combo box becomes current, and its signal writes "[name]"
    // into the working options. The stored options are therefore read after this loop, not before
    // it.
    for (const char* p : ReadyPatterns)
        cbFileTemplate->addItem(QString::fromLatin1(p));
    ReadSaveOptions(Settings, RenameFileParams());
    ShowOptions();
}

// The widgets made here have the dialog or its pattern panel as parent, so Qt deletes them with
// it. The control signals are connected at the end because the handlers reach across controls:
// UpdateOkButton, for one, reads two other check boxes, the pattern and the Apply button.
void TFormSaving::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(11, 11, 11, 11);

    auto* options = new QLabel(GetLanguageTextCap("ALS_SAVING_OPTIONS") + QLatin1Char(':'), this);
    options->setObjectName("LabelSavingOptions");
    outer->addWidget(options);

    cbChangeName = new QCheckBox(GetLanguageTextCap("ALS_CHANGE_FILE_NAME"), this);
    cbChangeName->setObjectName("cbChangeName");
    outer->addWidget(cbChangeName);

    FPatternPanel = new QWidget(this);
    FPatternPanel->setObjectName("PanelPattern");
    auto* patternLayout = new QVBoxLayout(FPatternPanel);
    patternLayout->setContentsMargins(20, 0, 0, 0);
    auto* patternRow = new QHBoxLayout;
    cbFileTemplate = new QComboBox(FPatternPanel);
    cbFileTemplate->setObjectName("cbFileTemplate");
    cbFileTemplate->setEditable(true);
    // Pressing Enter in the box must not add the typed pattern to the ready ones.
    cbFileTemplate->setInsertPolicy(QComboBox::NoInsert);
    cbFileTemplate->setMinimumWidth(320);
    cbFileTemplate->setToolTip(GetLanguageTextCap("IMP_PATTERN_HINT") + QLatin1Char('\n') +
                               LeftOutNameCharsText(TFileNameCharFilter::RefusedCharacters()));
    // InsertPatternTokenByTag cuts its text to this same length; change both together.
    cbFileTemplate->lineEdit()->setMaxLength(1024);
    auto* patternFilter = new TFileNameCharFilter(cbFileTemplate);
    // What a name cannot hold vanishes as it is typed: the example line says why.
    patternFilter->OnLeftOut = [this](const QString& dropped) {
        // Characters add up over successive edits, so the note stays in the example line after
        // later valid typing.
        FLeftOut += dropped;
        UpdateExample();
    };
    cbFileTemplate->setValidator(patternFilter);
    sbAddFileTemplate = new QToolButton(FPatternPanel);
    sbAddFileTemplate->setObjectName("sbAddFileTemplate");
    sbAddFileTemplate->setText(QStringLiteral("+"));
    sbAddFileTemplate->setToolTip(GetLanguageTextCap("IMP_ADD_VAR"));
    // Clicking this button must leave the focus where it was, or the pressed handler below could
    // not tell whether the user was in the pattern box.
    sbAddFileTemplate->setFocusPolicy(Qt::NoFocus);
    sbAddFileTemplate->setFixedHeight(cbFileTemplate->sizeHint().height());
    patternRow->addWidget(cbFileTemplate, 1);
    patternRow->addWidget(sbAddFileTemplate);
    patternLayout->addLayout(patternRow);
    Label5 = new QLabel(FPatternPanel);
    Label5->setObjectName("Label5");
    patternLayout->addWidget(Label5);
    outer->addWidget(FPatternPanel);

    cbChangeFileAge = new QCheckBox(GetLanguageTextCap("ALS_CHANGE_FILE_DATETIME"), this);
    cbChangeFileAge->setObjectName("cbChangeFileAge");
    outer->addWidget(cbChangeFileAge);
    cbChangeExif = new QCheckBox(GetLanguageTextCap("ALS_CHANGE_FILE_EXIF"), this);
    cbChangeExif->setObjectName("cbChangeExif");
    outer->addWidget(cbChangeExif);

    AddSeparator(outer, this, "BevelOptions");
    auto* target = new QLabel(GetLanguageTextCap("ALS_TARGET_FOLDER") + QLatin1Char(':'), this);
    target->setObjectName("LabelTargetFolder");
    // Kept so that showEvent can make them bold once the form's font is set.
    FSectionLabels = {options, target};
    outer->addWidget(target);

    // The three mode buttons share the dialog as parent, which is what makes Qt treat them as one
    // exclusive group although they sit in different layouts.
    rbFolderMode0 = new QRadioButton(GetLanguageTextCap("ALS_FRM_Q_PATH_SAME"), this);
    rbFolderMode0->setObjectName("rbFolderMode0");
    outer->addWidget(rbFolderMode0);
    auto* row1 = new QHBoxLayout;
    rbFolderMode1 = new QRadioButton(GetLanguageTextCap("ALS_FRM_Q_PATH_NEW_MANY"), this);
    rbFolderMode1->setObjectName("rbFolderMode1");
    EditOutputSubfolder = new QLineEdit(this);
    EditOutputSubfolder->setObjectName("EditOutputSubfolder");
    EditOutputSubfolder->setMaxLength(1024);
    // With separators refused, this holds one folder name and not a path. No callback is set, so
    // characters vanish here without a note.
    EditOutputSubfolder->setValidator(new TFileNameCharFilter(EditOutputSubfolder));
    row1->addWidget(rbFolderMode1);
    row1->addWidget(EditOutputSubfolder, 1);
    outer->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    rbFolderMode2 = new QRadioButton(GetLanguageTextCap("ALS_USER_DEFINED"), this);
    rbFolderMode2->setObjectName("rbFolderMode2");
    // A whole path goes in here: separators must stay typeable; OK checks the folder instead.
    EditOutputDir = new QLineEdit(this);
    EditOutputDir->setObjectName("EditOutputDir");
    EditOutputDir->setMaxLength(2048);
    sbSelectRootFolder = new QToolButton(this);
    sbSelectRootFolder->setObjectName("sbSelectRootFolder");
    sbSelectRootFolder->setText(QStringLiteral("..."));
    sbSelectRootFolder->setToolTip(GetLanguageTextCap("IMP_HINT_SELECT_FOLDER"));
    row2->addWidget(rbFolderMode2);
    row2->addWidget(EditOutputDir, 1);
    row2->addWidget(sbSelectRootFolder);
    outer->addLayout(row2);

    AddSeparator(outer, this, "BevelButtons");
    auto* buttons = new QHBoxLayout;
    sbOK = new QPushButton(GetLanguageTextCap("ALS_APPLY"), this);
    sbOK->setObjectName("sbOK");
    sbOK->setEnabled(false);
    sbOK->setDefault(true);
    sbCancel = new QPushButton(GetLanguageTextCap("ALS_FRM_CLOSE"), this);
    sbCancel->setObjectName("sbCancel");
    buttons->addStretch(1);
    buttons->addWidget(sbOK);
    buttons->addSpacing(60);
    buttons->addWidget(sbCancel);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    PatternMenu = new QMenu(this);
    PatternMenu->setObjectName("PopupMenuPattern");
    for (const TTokenItem& t : TokenItems) {
        QAction* a = PatternMenu->addAction(GetLanguageTextCap(t.Key) + QLatin1Char(' ') + t.Token);
        // Lets the aboutToShow handler recognise an entry without comparing its translated text.
        a->setData(t.Tag);
        connect(a, &QAction::triggered, this, [this, tag = t.Tag] { InsertPatternTokenByTag(tag); });
    }
    connect(PatternMenu, &QMenu::aboutToShow, this, [this] {
        // Tag 1 is [counter]: its entry is hidden whenever the menu opens, though the token table
        // still holds it.
        for (QAction* a : PatternMenu->actions())
            if (a->data().toInt() == 1) a->setVisible(false);
    });

    // These are the case numbers of CheckBoxClick, in the order of the boxes below.
    const int tags[] = {0, 1, 2};
    QCheckBox* boxes[] = {cbChangeName, cbChangeFileAge, cbChangeExif};
    for (int i = 0; i < 3; ++i)
        connect(boxes[i], &QCheckBox::toggled, this,
                [this, tag = tags[i]](bool on) { CheckBoxClick(tag, on); });
    connect(cbFileTemplate, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        RenameFileParams().NamePattern = text;
        UpdateExample();
        UpdateOkButton();
    });
    // One switch toggles two buttons and so calls the handler twice. It reads the buttons' state
    // anew each time, so the last call leaves the right mode.
    for (QRadioButton* rb : {rbFolderMode0, rbFolderMode1, rbFolderMode2})
        connect(rb, &QRadioButton::toggled, this, [this] { FolderModeClick(); });
    connect(EditOutputSubfolder, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Once done() has begun, a late text change must not alter the options that were just
        // accepted.
        if (FClosing) return;
        RenameFileParams().SubFolder = text;
        EditOutputSubfolder->setToolTip(text);
    });
    connect(EditOutputDir, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (FClosing) return;
        RenameFileParams().OutputFolder = text;
        EditOutputDir->setToolTip(text);
    });
    // The focus is noted at the press, before the menu opens, and used when a token is picked.
    connect(sbAddFileTemplate, &QToolButton::pressed, this,
            [this] { FPatternWasActive = cbFileTemplate->hasFocus(); });
    connect(sbAddFileTemplate, &QToolButton::released, this,
            [this] { PatternMenu->popup(QCursor::pos() + QPoint(8, 8)); });
    connect(sbSelectRootFolder, &QToolButton::clicked, this, [this] {
        QString folder;
        if (AskForFolder(this, folder, QString(), EditOutputDir->text(), QStringLiteral("ALS_SELECT_FOLDER"),
                         dpTargetFolder))
            OutputFolderChosen(folder);
    });
    connect(sbOK, &QPushButton::clicked, this, &TFormSaving::sbOKClick);
    connect(sbCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TFormSaving::ShowOptions() {
    // The controls' signals write into the working options, so take a copy to show from.
    const TRenameFileParams p = RenameFileParams();
    cbFileTemplate->setEditText(p.NamePattern);
    EditOutputSubfolder->setText(p.SubFolder);
    EditOutputDir->setText(p.OutputFolder);
    cbChangeName->setChecked(p.ChangeName);
    cbChangeFileAge->setChecked(p.ChangeFileDate);
    cbChangeExif->setChecked(p.ChangeExif);
    (p.FolderMode == 1 ? rbFolderMode1 : p.FolderMode == 2 ? rbFolderMode2 : rbFolderMode0)->setChecked(true);
    // Undoes whatever the signals wrote into the working options while the controls were being
    // filled.
    RenameFileParams() = p;
    // A check box set to the state it already has sends no signal, so an unticked "change name"
    // would otherwise leave the panel enabled.
    FPatternPanel->setEnabled(p.ChangeName);
    UpdateExample();
    UpdateOkButton();
}

void TFormSaving::CheckBoxClick(int tag, bool checked) {
    TRenameFileParams& p = RenameFileParams();
    switch (tag) {
    case 0:
        p.ChangeName = checked;
        // Greyed, not hidden: the rows below keep their places under the mouse.
        FPatternPanel->setEnabled(checked);
        break;
    case 1:
        p.ChangeFileDate = checked;
        break;
    case 2:
        p.ChangeExif = checked;
        break;
    }
    UpdateOkButton();
}

// Takes only an existing folder. Setting the text and the button is enough, since their signals
// store the path and the mode in the options.
void TFormSaving::OutputFolderChosen(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    EditOutputDir->setText(IncludeTrailingSlash(folder));
    // A folder chosen is where the copies are meant to go.
    rbFolderMode2->setChecked(true);
}

// 0 keeps the source's folder, 1 uses the named subfolder and 2 the folder the user gave;
// sbOKClick checks the target by these same numbers.
void TFormSaving::FolderModeClick() {
    RenameFileParams().FolderMode = rbFolderMode1->isChecked() ? 1 : rbFolderMode2->isChecked() ? 2 : 0;
}

// Apply needs at least one change to make. Renaming counts only with a pattern, but an empty
// pattern does not block a run that changes just the dates.
void TFormSaving::UpdateOkButton() {
    sbOK->setEnabled((cbChangeName->isChecked() && !cbFileTemplate->currentText().isEmpty()) ||
                     cbChangeFileAge->isChecked() || cbChangeExif->isChecked());
}

// Expands the pattern for the first file with its new time and the number 1. An empty result shows
// no example, while the note on left-out characters can still appear on its own.
void TFormSaving::UpdateExample() {
    const QString pattern = cbFileTemplate->currentText();
    QString name = ExpandSavePattern(pattern, FFirst.FilePath, 1, FFirst.NewTime, FFolders).trimmed();
    // Show what the copy will be called, after the same clean-up the run does.
    if (!name.isEmpty()) name = MakeSafeFileName(name, QFileInfo(FFirst.FilePath).fileName());
    QString text =
        name.isEmpty() ? QString() : GetLanguageTextCap("ALS_EXAMPLE") + QStringLiteral(":  ") + name;
    if (!FLeftOut.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + LeftOutNameCharsText(FLeftOut);
    Label5->setText(text);
    Label5->setToolTip(name);
}

void TFormSaving::InsertPatternTokenByTag(int tag) {
    const QString token = TokenOfTag(tag);
    if (token.isEmpty()) return;
    QLineEdit* edit = cbFileTemplate->lineEdit();
    // selectionStart() is -1 when nothing is selected, so the cursor position stands in for it.
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int length = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
    int cursor = 0;
    const QString text = InsertPatternToken(edit->text(), start, length, token, FPatternWasActive, &cursor);
    cbFileTemplate->setEditText(text.left(1024));
    // Set after the text, because replacing the text moves the cursor, and clamped in case the
    // length limit cut the token off.
    edit->setCursorPosition(qMin(cursor, int(edit->text().size())));
    if (FPatternWasActive) cbFileTemplate->setFocus();
}

// Checks the target folder only where the user names one. On failure the dialog stays open with
// the entries as they are.
void TFormSaving::sbOKClick() {
    const TRenameFileParams& p = RenameFileParams();
    bool ok = true;
    if (p.FolderMode == 1) {
        ok = IsValidSubFolderName(p.SubFolder);
    } else if (p.FolderMode == 2) {
        // One absolute folder; a relative one would land wherever the program happens to run.
        const QString folder = p.OutputFolder.trimmed();
        // A missing folder is created at this point, before any copy is made, so a path that
        // cannot be created is reported while it can still be corrected.
        ok = !folder.isEmpty() && QDir::isAbsolutePath(folder) &&
             (QFileInfo(folder).isDir() || QDir().mkpath(folder));
    }
    if (!ok) {
        ShowErrorMessage(QStringLiteral("EnqueueStacks.Incorrect_save_path"));
        return;
    }
    done(mrOk);
}

void TFormSaving::showEvent(QShowEvent* event) {
    TFrmBase::showEvent(event);
    // The fonts and size are fitted at the first showing only, so a later one keeps the size the
    // user gave the dialog.
    if (FFitted) return;
    FFitted = true;
    // After the form's font is set, so that these keep its family and colour.
    for (QLabel* l : FSectionLabels) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    QFont f = Label5->font();
    f.setItalic(true);
    Label5->setFont(f);
    // Bold and italic text can need more room, so the size is worked out after the fonts are
    // changed.
    adjustSize();
    sbOK->setFocus();
}

// The flag goes up before anything else so that signals sent during closing leave the text options
// alone. Any result but mrOk leaves the stored settings untouched, and the next dialog reads them
// afresh.
void TFormSaving::done(int result) {
    FClosing = true;
    if (result == mrOk) WriteSaveOptions(RenameFileParams(), Settings);
    TFrmBase::done(result);
}
