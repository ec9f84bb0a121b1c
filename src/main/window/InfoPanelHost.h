#pragma once
// The main window's information panel: made once at start-up and placed in the right panel's host, which
// then gives it the file to show.
class QWidget;
class TRightPanel;
class TfrInfo;

// The application name stored with the notes the user adds from the main window.
inline constexpr const char* InfoPanelAppName = "Ostrevan";

// The least height of the information panel below the source tree.
inline constexpr int InfoPanelMinHeight = 50;

// Makes the panel (owned by owner), fitted to the UI font, with its field lists from "InfoRecs.ini" in the
// common folder, its events answered like every other panel's, and no picture or histogram; it shows no file
// until the right panel gives it one.
TfrInfo* CreateInfoPanel(TRightPanel& rightPanel, QWidget* owner);
