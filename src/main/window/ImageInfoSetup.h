#pragma once
// The main window's file information command: the image information window for the current file of the
// time line (Edit menu, Ctrl+I, and the time line's pop-up).
#include <QString>

class TOvMainForm;
class TWindowServices;

// The image information window for the file; false when none was shown (a missing file or one the program
// does not read has told the user so).
bool ShowImageInfo(TWindowServices& window, const QString& path);

// Wires the Edit menu's item and the time line pop-up's item to ShowImageInfo for the picked file.
void SetUpImageInfo(TOvMainForm& form);
