#include "viewing/SelectFiles.h"

void SelectFilesBrowserForm(TFormSelectImage_OwnerInfo& info, const QString& titleKey, QStringList& results,
                            TSelectFilesKind kind) {
    results.clear();
    if (kind < sfkSave) SelectFilesSystemDialog(info, titleKey, results, kind);
}
