#pragma once
// The main window's widgets: the tab strips, the three panels and their splitters, the centre's header, time
// line, empty caption and wait panel, the right panel's hosts and the status line's text, slider and
// progress indicator. They are made with the form as their parent; the form keeps the pointers and wires
// them. Also the look the window is built in (the dark scheme, the tool tips, the monitor profile), and the
// tool bars' places and sizes.
#include <functional>
#include <initializer_list>

class QLabel;
class QMainWindow;
class QPoint;
class QSplitter;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TQProgressBar;
class TSlideBar;
class TStripView;
class TWaitPanel;

// How long the pointer rests before a tool tip shows.
constexpr int HintPauseMs = 4000;

class TMainLayout {
public:
    // fillSourceList puts the source list's header and tree into its container, in their place among the
    // other widgets (the keyboard's focus order follows the order widgets are made).
    using TFillSourceList = std::function<void(QWidget* container, QVBoxLayout* layout)>;
    TMainLayout(QMainWindow& form, const TFillSourceList& fillSourceList);

    QSplitter* SplitterMain = nullptr;
    QSplitter* SplitterLeft = nullptr;
    QSplitter* SplitterRight = nullptr;
    // The side layers (tab strip and panel) and the panels the tab buttons hide.
    QWidget* LayerLeft = nullptr;
    QWidget* LayerRight = nullptr;
    QWidget* PanelLeft = nullptr;
    QWidget* PanelCenter = nullptr;
    QWidget* PanelRight = nullptr;
    QToolButton* TabLeft = nullptr;
    QToolButton* TabRight = nullptr;
    QLabel* LeftHeader = nullptr;
    QLabel* RightHeader = nullptr;
    QWidget* TreeHost = nullptr;
    QWidget* ItemInfoHost = nullptr;
    QWidget* InfoHost = nullptr;
    TStripView* Browser = nullptr;
    TStripView* Timeline = nullptr;
    QLabel* Header = nullptr;
    QLabel* EmptyCaption = nullptr;
    TWaitPanel* WaitPanel = nullptr;
    QLabel* StatusText = nullptr;
    TSlideBar* Slider = nullptr;
    TQProgressBar* ProgressIndicator = nullptr;
};

// The dark look, set before the window builds its panels.
void SetUpMainTheme(QWidget* form);
// Tool tips in cream, after the pause.
void ApplyHintSettings();
// Places the tool bars from the "ToolBar" section of qp.ini.
void LoadMainToolbarLayout(QMainWindow& form);
// Sizes the tool bar buttons and the header rows (the centre's header among them) for the UI font.
void FitMainLayoutToFont(QMainWindow& form, QLabel* centreHeader);
// The monitor profile for the screen that holds the window's centre (mode 0 applies it to the strips and the
// imaging layer); true when it changed.
bool ApplyMonitorProfile(const QPoint& windowCentre, int mode, std::initializer_list<TStripView*> strips);
