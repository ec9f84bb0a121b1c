#pragma once
// The main window's image viewer command: the checks and the load of the file, the viewer shown modally over
// the window, and the gestures that ask for it (double click and middle button on the browser, Enter on a
// strip, the View image items of the Edit menu and the time line's pop-up).
#include <QString>
#include <QStringList>

class TOvMainForm;
class TWindowServices;
class TStripView;

// Opens the file in the viewer: a missing file gives "ER_FILE_NOT_FOUND", a file the loader does not read
// "ER_DATA_NOT_SUPPORTED", a failed load "ER_Q_CANNOT_LOAD" (each in the error box, without a viewer).
// False when no viewer was shown.
bool ViewImage(TWindowServices& window, const QString& path);

// The file items of the strip, in its order, and the place of path among them (-1 when it is not there).
QStringList StripFileList(const TStripView* strip, const QString& path, int& index);

// Points the window's view hook at ViewImage and wires the gestures and menu items.
void SetUpImageViewer(TOvMainForm& form);
