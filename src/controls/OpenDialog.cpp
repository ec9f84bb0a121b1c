/*
 * Collects filters, a title and a start folder, applies them to a fresh Qt file dialog on each
 * run, and keeps the files and the type picked. Execute builds the dialog, lets Prepare configure
 * it, runs it modally and reads the result back. Filters have to be added before an index is set,
 * because the index is checked against the list as it stands at that moment. The type picked in
 * one run is preselected in the next.
 */
#include "controls/OpenDialog.h"

#include "common/FileUtils.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QtDebug>

// Blank parts and repeats are dropped, so "*.jpg; *.jpg;" gives the single pattern "*.jpg". With
// no pattern left the filter accepts every file.
QString QtNameFilter(const QString& name, const QString& masks) {
    QStringList patterns;
    for (const QString& m : masks.split(';', Qt::SkipEmptyParts)) {
        QString p = m.trimmed();
        if (p == QLatin1String("*.*")) p = QStringLiteral("*");
        if (!p.isEmpty() && !patterns.contains(p)) patterns << p;
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    return QStringLiteral("%1 (%2)").arg(name.trimmed(), patterns.join(' '));
}

TqOpenDialog::TqOpenDialog() = default;

void TqOpenDialog::AddFilter(const QString& name, const QString& mask) {
    FFilters << QtNameFilter(name, mask);
}

void TqOpenDialog::SetTitle(const QString& title) {
    FTitle = title;
}

void TqOpenDialog::SetDefaultFolder(const QString& folder) {
    FFolder = folder;
}

void TqOpenDialog::SetFilterIndex(int index) {
    FFilterIndex = index >= 0 && index < FFilters.size() ? index : 0;
}

void TqOpenDialog::Prepare(QFileDialog& dialog) const {
    PrepareFileDialog(dialog);
    dialog.setFileMode(FMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!FTitle.isEmpty()) dialog.setWindowTitle(FTitle);
    if (!FFolder.isEmpty() && QFileInfo(FFolder).isDir()) dialog.setDirectory(FFolder);
    if (!FFilters.isEmpty()) {
        // A list of thirty masks says nothing a reader takes in: long lists show their names only.
        const bool longMasks = std::any_of(FFilters.begin(), FFilters.end(),
                                           [](const QString& f) { return f.size() - f.indexOf('(') > 52; });
        // One filter with more than 52 characters from its first bracket to its end hides the
        // masks of all of them; "JPEG (*.jpg *.jpeg)" counts 14.
        dialog.setOption(QFileDialog::HideNameFilterDetails, longMasks);
        dialog.setNameFilters(FFilters);
        dialog.selectNameFilter(FFilters.value(FFilterIndex, FFilters.first()));
    }
}

bool TqOpenDialog::Execute(QWidget* owner) {
    // Stale names of an earlier run must never pass for this one's choice.
    FFiles.clear();
    QFileDialog dialog(owner);
    Prepare(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    // With the masks hidden the dialog names the type by its name alone.
    const QString shown = dialog.selectedNameFilter();
    // The full text is tried first, then the name without its masks, where the first of two equal
    // names wins. Without a match the earlier index stays.
    int type = int(FFilters.indexOf(shown));
    for (int i = 0; i < FFilters.size() && type < 0; ++i)
        if (FFilters[i].left(FFilters[i].lastIndexOf(QLatin1String(" ("))) == shown) type = i;
    if (chosen.isEmpty()) return false;
    FFiles = chosen;
    if (type >= 0) FFilterIndex = type;
    return true;
}
