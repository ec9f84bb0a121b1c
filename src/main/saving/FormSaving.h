#pragma once
// The options of one save run: what to change in the copies, their names and where they go.
#include "common/SmallTypes.h"
#include "main/saving/Saving.h"

#include <QList>
#include <QValidator>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

// Drops the characters a file or folder name cannot hold (typed or pasted alike).
class TFileNameCharFilter : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    // The characters a name cannot hold.
    static QString RefusedCharacters();
    // Told the characters just dropped, so the user learns why they did not appear.
    std::function<void(const QString& dropped)> OnLeftOut;
};

// The pattern box's new text when a token is put in: over the selection with blanks around it where the
// neighbours need one; when the box was not active, appended after a blank. cursor receives the position
// after the token.
QString InsertPatternToken(const QString& text, int selStart, int selLength, const QString& token,
                           bool boxWasActive, int* cursor = nullptr);

class TFormSaving : public TFrmBase {
    Q_OBJECT
public:
    // first: the first file of the run, for the example line; folders give its alias.
    TFormSaving(QWidget* owner, const TFilePrepared& first, const TFoldersSelected& folders);

    QCheckBox* cbChangeName = nullptr;
    QCheckBox* cbChangeFileAge = nullptr;
    QCheckBox* cbChangeExif = nullptr;
    QComboBox* cbFileTemplate = nullptr;
    QToolButton* sbAddFileTemplate = nullptr;
    QLabel* Label5 = nullptr; // the example
    QRadioButton* rbFolderMode0 = nullptr;
    QRadioButton* rbFolderMode1 = nullptr;
    QRadioButton* rbFolderMode2 = nullptr;
    QLineEdit* EditOutputSubfolder = nullptr;
    QLineEdit* EditOutputDir = nullptr;
    QToolButton* sbSelectRootFolder = nullptr;
    QPushButton* sbOK = nullptr;
    QPushButton* sbCancel = nullptr;
    QMenu* PatternMenu = nullptr;

    // Puts the token of the menu item with that tag (100 "[folder]", 0-10 the others) into the pattern.
    void InsertPatternTokenByTag(int tag);
    void sbOKClick();
    // The answer of the folder button: an existing folder goes into the edit and selects that mode.
    void OutputFolderChosen(const QString& folder);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void BuildControls();
    void ShowOptions();
    void UpdateOkButton();
    void UpdateExample();
    void CheckBoxClick(int tag, bool checked);
    void FolderModeClick();

    TFilePrepared FFirst;
    TFoldersSelected FFolders;
    QWidget* FPatternPanel = nullptr;
    QList<QLabel*> FSectionLabels;
    bool FPatternWasActive = false;
    QString FLeftOut; // the characters dropped from the pattern as they were typed
    bool FClosing = false;
    bool FFitted = false;
};

// Tests answer the dialog here instead of showing it: the hook gets the built dialog and returns the result.
extern std::function<int(TFormSaving&)> FormSavingHook;
