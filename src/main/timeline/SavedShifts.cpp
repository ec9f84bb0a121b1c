/*
 * Compares each folder's shift exactly with the saved one, taking 0 for a folder that has no saved
 * shift.
 */
#include "main/timeline/SavedShifts.h"

#include <algorithm>

bool ShiftsUnsaved(const TFoldersSelected& folders, const TSavedShifts& saved) {
    return std::any_of(folders.begin(), folders.end(), [&saved](const TFolderSelected& f) {
        return f.Shift != saved.value(f.FolderPath, 0.0L);
    });
}

bool UnsavedShiftDropped(const TFolderSelected& folder, const TSavedShifts& saved) {
    // With 60 s saved and the shift now 0, ShiftsUnsaved says true but this says false: dropping a
    // 0 loses nothing.
    return folder.Shift != 0 && folder.Shift != saved.value(folder.FolderPath, 0.0L);
}

bool UnsavedShiftsDropped(const TFoldersSelected& folders, const TSavedShifts& saved) {
    return std::any_of(folders.begin(), folders.end(),
                       [&saved](const TFolderSelected& f) { return UnsavedShiftDropped(f, saved); });
}
