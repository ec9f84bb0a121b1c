#pragma once
// The program's dark look, all from one base colour. The "stylers" are the colour records that the main
// window's tool bars and menus are painted from (through a style sheet, see StylerStyleSheet); the scheme
// fills them once at start-up and the per-control look derives its design colours from them.
#include <QColor>
#include <QFont>
#include <QString>

// A two-colour gradient; an invalid colour is "none".
struct TStylerGradient {
    QColor From, To;
    bool Vertical = true;
    int Steps = 0; // 0: smooth
};

// One state of a glowing button: the upper gradient and its mirror (the lower half).
struct TGlowState {
    TStylerGradient Fill, Mirror;
    QColor Border;
};

struct TGlowAppearance {
    TGlowState Normal, Hot, Pressed, Disabled, Checked;
};

// The tool bars' styler.
struct TToolBarStyler {
    bool CustomStyle = false;
    QString FontName; // every font of the styler that follows the system font
    QColor ButtonCaptionColor;
    TStylerGradient Dock;  // the area behind the tool bars
    TStylerGradient Color; // the tool bars themselves
    QColor BorderColor, BorderColorHot;
    TStylerGradient RightHandle, RightHandleHot, RightHandleDown;
    QColor FloatingBorderColor;
    int FloatingBorderWidth = 0;
    TGlowAppearance Glow, CompactGlow;
    bool FlatDotsGrip = false;
    bool DockLine = true;
    // The tool bar's own buttons.
    TStylerGradient ButtonNormal, ButtonPressed, ButtonHot, ButtonChecked;
    QColor ButtonPressedBorder, ButtonHotBorder, ButtonCheckedBorder;
    QColor ButtonTextColor;
};

// The colours of a selected or hovered menu entry.
struct TMenuItemAppearance {
    TStylerGradient Fill, Mirror;
    QColor Border;
    QColor Extra[4];
    QColor CheckBorder, RadioBorder;
    QColor FontColor;
};

// The menus' styler.
struct TMenuStyler {
    bool CustomStyle = false;
    QFont Font;
    bool UseSystemFont = true;
    QColor FontColor;
    TStylerGradient Background;
    QColor MenuBorderColor;
    // The menu bar's entries.
    TStylerGradient RootItem;
    QColor RootSelectedBorder, RootHoverBorder, RootFontColor, RootHoverTextColor, RootSelectedTextColor;
    QColor RootHoverColors[4], RootSelectedColors[4];
    TMenuItemAppearance SelectedItem;
    // The stripe that holds the icons at the left of a menu.
    TStylerGradient IconBar;
    QColor IconBarColors[4];
    QColor IconBarCheckBorder, IconBarRadioBorder, IconBarSeparator;
    int IconBarSize = 0;
    TStylerGradient Separator;
    TStylerGradient ButtonHover, ButtonPressed;
    QColor ButtonHoverBorder, ButtonPressedBorder;
};

// The application's and the forms' stylers only switch to the custom style.
struct TApplicationStyler {
    bool CustomStyle = false;
};
struct TFormStyler {
    bool CustomStyle = false;
};

class TBlackColorScheme {
public:
    static constexpr quint32 BaseColor = 0x404040; // $BBGGRR

    TBlackColorScheme();

    QColor DarkColor, MidColor, LightColor, TextColor;
    TApplicationStyler* ApplicationStyler = nullptr;
    TFormStyler* FormStyler = nullptr;
    TToolBarStyler* ToolBarStyler = nullptr;
    TMenuStyler* MenuStyler = nullptr;

    // Custom style for the application and the forms, then the tool bars and the menus; a missing styler
    // is skipped.
    void Apply();

private:
    void ApplyToolBarStyler(TToolBarStyler& s) const;
    void ApplyMenuStyler(TMenuStyler& s) const;
};

// The style sheet that paints the tool bars and the menus from the stylers; its rules name only QToolBar,
// QMenuBar and QMenu, so it may be set on a whole window.
QString StylerStyleSheet(const TToolBarStyler& toolBar, const TMenuStyler& menu);
