#pragma once
// The shifts as the copies were last saved: what closing, the resets and clearing the source list compare the
// time line's shifts with before they drop one.
#include "main/timeline/TimeSync.h"

#include <QHash>
#include <QString>

// The shift of each folder as its copies were last saved, by folder path; a folder not in it counts as saved
// with no shift (as it was added).
using TSavedShifts = QHash<QString, long double>;
// Whether closing would lose a shift: a folder whose shift is not the one last saved.
bool ShiftsUnsaved(const TFoldersSelected& folders, const TSavedShifts& saved);
// Whether setting the folder's shift to 0, or taking the folder off the list, loses work: its shift is not 0
// and not the one last saved.
bool UnsavedShiftDropped(const TFolderSelected& folder, const TSavedShifts& saved);
bool UnsavedShiftsDropped(const TFoldersSelected& folders, const TSavedShifts& saved);
