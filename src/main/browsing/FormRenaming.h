#pragma once
// Renaming a list of files by one template of bracket tokens: the name rule, and the dialog with the
// template, the tags, a live example and a preview of every new name.
#include "common/SmallTypes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The preset templates, in the order the template box lists them.
QStringList RenamePresetTemplates();

// The text without the characters a name cannot hold (" ' * / : < > ? \ | and control characters), then its
// first 255 characters.
QString RemoveForbiddenNameChars(const QString& text);

// The new full path of the file by the template. Tokens, replaced without regard to case: [counter] (the
// counter text), [name] (the name without folder and extension), [year4] [year2] [month] [day] [hours]
// [minutes] [seconds] of the date. dateTime is the date to use (a day count); NoDateTime takes the file's
// capture date. With sample, path is the name itself ("filename"), the date is now and no folder or extension
// is added. An empty result keeps the old name; the extension is kept as it was. With avoidClash a name that
// is taken by anything but the file itself gets " [1]", " [2]", ... before the extension.
void getNewFileNameForRenaming(const QString& counter, const QString& path, QString& newName, bool avoidClash,
                               bool sample, double dateTime, const QString& templ);

// The names a batch rename gives its files, one after the other, as the rename makes them: a name taken on
// the disk, or given to a file before in the batch, gets " [1]", " [2]", ... before its extension (the first
// that is free), and the old name of a file renamed before is free again. The preview and the rename use
// the same plan, so the preview shows each file's real new name. The names already given are skipped at
// once: many files of one name cost no more each than a few.
class TRenamePlan {
public:
    // The new full path of the file by the template (see getNewFileNameForRenaming).
    QString NewPath(const QString& counter, const QString& path, double dateTime, const QString& templ);
    // The file now has (or, in a preview, is taken to have) its new name.
    void Renamed(const QString& oldPath, const QString& newPath);

private:
    QSet<QString> FGiven;           // new names of the files before
    QSet<QString> FFreed;           // their old names
    QHash<QString, int> FFirstFree; // per name: the first number not given to a file before
};

// The file's capture date as the renaming uses it (a day count): the EXIF original date, else the EXIF image
// date (read in their EXIF colon form), else the file's date, else now.
double RenameCaptureDate(const QString& path);

// The template after the token is put in at the caret: a selection (selStart >= 0, selStart < selEnd) is cut
// out first, every other occurrence of the token (with a blank before or after it) is taken out, then the
// token goes in at selStart (after the cut, counted in the text that is left) or, with selStart -1, at the
// end. The result is trimmed, so each token occurs at most once.
QString InsertTagIntoTemplate(const QString& templ, const QString& token, int selStart, int selEnd);

class TFormRenaming : public TFrmBase {
    Q_OBJECT
public:
    explicit TFormRenaming(QWidget* owner = nullptr);

    // The files to rename; set before the dialog is shown.
    QStringList Files;
    // The template the rename is to use (the template box's text, trimmed).
    QString TemplateText() const;
    // 1 Apply, 2 Cancel (also closing by the window).
    enum { mrApply = 1, mrCancelled = 2 };

    QComboBox* cmbTemplate = nullptr;
    QComboBox* cmbTags = nullptr;
    QPushButton* LbSpeedButton1 = nullptr; // adds the chosen tag
    QLabel* Label2 = nullptr;              // the example
    QTreeWidget* ListViewRenaming = nullptr;
    QLabel* lblOldName = nullptr;
    QLabel* lblNewName = nullptr;
    QPushButton* BitBtn1 = nullptr; // Apply
    QPushButton* BitBtn2 = nullptr; // Cancel

    // The chosen tag goes into the template at the template box's caret (or at its end).
    void AddTag();
    // Runs the preview now until it is complete (the dialog runs it a slice at a time).
    void FinishPreview();
    bool PreviewPending() const;

    // Called when the dialog shows and when it closes (the main window takes its single-key shortcuts away).
    std::function<void()> OnFormShow, OnFormClose;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ContinuePreview();
    void BuildControls();
    void FillList();
    void TemplateActivated(int index);
    void TemplateEdited(const QString& text);
    void TemplateChanged();
    // One slice of the preview; true when rows are left.
    bool PreviewSlice(int budgetMs);
    void ShowRow(QTreeWidgetItem* row);

    QTimer* FStartTimer = nullptr;
    QTimer* FPreviewTimer = nullptr;
    bool FTemplateChanged = false;
    bool FClosing = false;
    bool FShown = false;
    bool FEditing = false;
    int FPreviewRow = -1;     // the next row to compute; -1 when the preview is done
    TRenamePlan FPreviewPlan; // the names of the rows computed so far
    int FSelectionStart = -1, FSelectionLength = 0;
    QPointer<QWidget> FFocusBeforeList;
};
