#pragma once
// The system message box: fixed English texts shown before the language texts or the main window exist, and
// the internal-error box. Tests replace the box to see what would be shown.
#include <QMessageBox>
#include <QString>

#include <functional>

using TSystemMessageBoxFn = std::function<void(const QString& text, QMessageBox::StandardButton button)>;

// The program's title, also the caption of the system message box.
// The program's name with its version (the one the about box shows).
inline constexpr const char* ApplicationTitle = "Quenvar Ostrevan " OV_VERSION;

// An error box with the one button given; returns when it is closed.
void ShowSystemError(const QString& text, QMessageBox::StandardButton button = QMessageBox::Ok);

// Puts fn in place of the real box and returns the one that was in place (empty means the real box).
TSystemMessageBoxFn SetSystemMessageBox(TSystemMessageBoxFn fn);
