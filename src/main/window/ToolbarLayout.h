#pragma once
// Where the tool bars go at start, from the "ToolBar" section of qp.ini: "<name>.Top" and "<name>.Left".
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct TToolbarPlace {
    QString Name;
    int Number = 0; // the digit the bar's name ends in
    int Top = 0;
    int Left = 0;
};

struct TToolbarLayout {
    // The bars to place, in the order they are placed: by stored top, then by stored left.
    std::vector<TToolbarPlace> Bars;
    // "ToolBar_Hidden_0", "ToolBar_Hidden_1", ... one for each placed bar.
    QStringList Hidden;
};

struct TToolbarCurrent {
    QString Name;
    int Top = 0;
    int Left = 0;
};

// Only bars whose name ends in a digit and does not contain "ToolBar_Hidden_" are placed; a missing key
// keeps the bar's current value. readInteger(key, default) reads the "ToolBar" section.
TToolbarLayout ToolbarLayoutFromIni(const std::vector<TToolbarCurrent>& bars,
                                    const std::function<int(const QString& key, int def)>& readInteger);

// ---- Fitting the bars to the font ----

// The add button is at least this high; buttons this wide are square and grow in width too.
constexpr int MinToolButtonHeight = 40;
constexpr int SquareToolButtonWidth = 30;
// How much the buttons of the button bar grow: enough to reach the least height, or to match the menu bar's
// bar when that is higher; never less than 0.
int ToolbarButtonGrowth(int addButtonHeight, int menuBarHeight, int buttonBarHeight);
// The header rows: the font's height plus 12, not lower than the left header already is.
int HeaderRowHeight(int fontHeight, int leftHeaderHeight);
