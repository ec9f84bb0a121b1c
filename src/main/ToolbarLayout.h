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
