#pragma once
// The main window's file information command: the image information window for the current file of the
// time line (Edit menu, Ctrl+I, and the time line's pop-up).
class TOvMainForm;

// Wires the Edit menu's item and the time line pop-up's item to TOvMainForm::ShowImageInfo.
void SetUpImageInfo(TOvMainForm& form);
