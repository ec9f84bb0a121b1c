#pragma once
// The per-control look of the dark scheme: the design colours taken from the tool-bar styler, the window
// background of every prepared form, the per-class adjustments that the form preparation applies to every
// control, and a few layout helpers that follow the size of the interface font.
#include "controls/BlackColorScheme.h"

#include <QColor>
#include <QPalette>

class QAbstractButton;
class QAction;
class QCheckBox;
class QFont;
class QIcon;
class QLabel;
class QRadioButton;
class QWidget;

struct TDesignColors {
    int Scheme = 0;
    QColor ProgressStartColor, ProgressFinalColor, ProgressDisabledColor, ProgressInactiveColor,
        ProgressDefaultPosColor;
    QColor RollPanelColor, RollPanelBorderColor, RollPanelMarginColor;
    QColor ProgressBackgroundColor;
    QColor ComboSelectionDarkColor, ComboBorderColor, ComboSelectionColor;
    QColor PanelBackgroundColor;
    QColor ViewBackgroundColor;
    QColor TextColor;
    // Empty until the dark scheme's stylers are known.
    bool HasGlowAppearance = false;
    TGlowAppearance GlowAppearance;
    bool HasSelectedItemAppearance = false;
    TMenuItemAppearance SelectedItemAppearance;
};

extern TDesignColors DesignColors;
// The stylers the main window's tool bars and menus are painted from; filled by the theme set-up.
extern TApplicationStyler ApplicationStyler;
extern TFormStyler FormStyler;
extern TToolBarStyler ToolBarStyler;
extern TMenuStyler MenuStyler;

// The first column: the colours before the dark scheme's stylers are known.
TDesignColors DefaultDesignColors(int scheme);
void SetDefaultDesignColors(int scheme);
// Derives the design colours from the dock colour of toolBar (after the dark scheme coloured it), and
// adjusts the tool-bar styler's colours and glow buttons the way the dark look wants them.
void InitDesignColors(int scheme, TToolBarStyler& toolBar, const TMenuStyler& menu);

// RGB (49, 49, 49): the background of every prepared window.
QColor BackgroundBrushColor();
// The palette of the dark look: window, text, edit, button and selection colours from the design colours.
QPalette SchemePalette();
// Gives the form the window background; under the dark scheme a form that did not choose its own colours
// takes the whole dark palette, so that its texts contrast with it.
void SetFormBackgroundBrush(QWidget* form);

// Height of "X" in font: one text line.
int MeasureTextHeight(const QFont& font);
// Auto-sizes the label and moves it up by what its height exceeds the font's pixel height.
void SetLabelTop(QLabel* label, int y);
int GetCheckBoxHeight(const QCheckBox* checkBox);
int GetRadioButtonHeight(const QRadioButton* radioButton);
// The pixel height of a font (the absolute font height of the dialogs' rules).
int AbsFontHeight(const QFont& font);

// Image lists of the buttons: the 16- and the 24-pixel list.
enum TButtonImageList { bilNone = 0, bil16 = 16, bil24 = 24 };
// A glyph of one list; a null icon for an unknown number.
QIcon ButtonListIcon(TButtonImageList list, int index);
// Without an image list the button takes the 24-pixel list when it is higher than 23 pixels, else the
// 16-pixel one; then the image of index.
void SetButtonGlyph(QAbstractButton* button, int index);
void SetGlowButtonGlyph(QAbstractButton* button, int index);
// A tool-bar action shows the 24-pixel list.
void SetGlowButtonGlyph(QAction* action, int index);
void SetButtonImage(QAbstractButton* button, int index, TButtonImageList list);
// The images of the main window's buttons, found by name (missing ones are skipped).
void ApplyMainFormGlyphs(QWidget* mainForm);
// The menus take the interface font; the icon stripe is 32 pixels.
void ApplyMenuStylerFont(TMenuStyler& menu);

// The stylers put to work: with the application styler's custom style the program runs on the Fusion style
// (kept under a proxy style the program already set) with the dark palette; window's tool bars and menus are
// painted from the tool-bar and menu stylers.
void ApplySchemeLook(QWidget* window);

// The per-class look; the form preparation calls it for every control it handles.
void ApplyPerClassLook(QWidget* control);
// Whether a button gets a tab stop under the per-class look: "tsb" buttons keep theirs, others have one
// only inside the message box.
bool LookWantsTabStop(const QWidget* button, bool current);
