#pragma once
// The main window's two side panels: each has a narrow tab strip at the window's edge whose one button hides
// or shows it; a hidden panel leaves only its strip, and the splitter's handle beside it goes with it.
#include <QString>

class QWidget;

// The width of a side's tab strip.
constexpr int TabStripWidth = 16;
// The smallest width of a side panel's splitter.
constexpr int SidePanelMinWidth = 200;
// The glyphs of the tab buttons: shown on the left / hidden on the right, and the other way round.
constexpr int TabGlyphLeft = 42;
constexpr int TabGlyphRight = 36;

// The folder tree's width in a left panel of leftPanelWidth: the panel less the tab strip and the browser's
// splitter, less the browser's width; at least 1.
int LeftTreeWidth(int leftPanelWidth, int stripWidth, int splitterWidth, int browserWidth);

class QLabel;
class QToolButton;

// A side's tab strip in the layer, with its one button (returned); the strip is the button's parent.
QToolButton* NewTabStrip(QWidget* layer, const char* stripName, const char* buttonName, int tag);
// A panel's header line: a caption on the panel's background.
QLabel* NewPanelHeader(QWidget* parent, const char* name);
