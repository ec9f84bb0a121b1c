#pragma once
// The system file-open dialog behind one small facade: file types in order, a title, a start folder, the
// chosen type and one or several files. It is always Qt's own dialog: the desktop's dialogs match the type
// masks with case, which would hide a camera's "IMG_0001.JPG" under "*.jpg". Main thread only.
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

// "JPEG" with "*.jpg;*.jpeg" -> "JPEG (*.jpg *.jpeg)"; "*.*" stands for every file ("*"), also those without
// an extension. Brackets in the name are kept; the dialog reads the masks from the last pair.
QString QtNameFilter(const QString& name, const QString& masks);

class TqOpenDialog {
public:
    // Several files may be chosen until SetMultiSelect(false).
    TqOpenDialog();

    void AddFilter(const QString& name, const QString& mask);
    void SetTitle(const QString& title);
    // A folder that does not exist is ignored: the dialog opens where it would without one.
    void SetDefaultFolder(const QString& folder);
    // 0-based, in the order the filters were added; an index outside them keeps the first.
    void SetFilterIndex(int index);
    int GetFilterIndex() const { return FFilterIndex; }
    void SetMultiSelect(bool on) { FMultiSelect = on; }
    bool MultiSelect() const { return FMultiSelect; }

    // The filters as the dialog shows them.
    const QStringList& NameFilters() const { return FFilters; }

    // Shows the dialog modally over owner. True when files were chosen; then GetFiles gives them in the
    // dialog's order and GetFilterIndex the type shown when it closed. Cancel gives false and no files.
    bool Execute(QWidget* owner);
    QStringList GetFiles() const { return FFiles; }

    // Set up the way Execute shows it (for a look at it, and for the tests that drive it).
    void Prepare(QFileDialog& dialog) const;

private:
    QStringList FFilters;
    QString FTitle;
    QString FFolder;
    QStringList FFiles;
    int FFilterIndex = 0;
    bool FMultiSelect = true;
};
