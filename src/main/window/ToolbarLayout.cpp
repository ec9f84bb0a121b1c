/*
 * Picks the bars that can be placed, takes their stored positions where a reader is given, and
 * sorts them into placing order. Two small helpers derive heights from the font and from sizes
 * already in use.
 */
#include "main/window/ToolbarLayout.h"

#include <algorithm>

TToolbarLayout ToolbarLayoutFromIni(const std::vector<TToolbarCurrent>& bars,
                                    const std::function<int(const QString& key, int def)>& readInteger) {
    TToolbarLayout layout;
    for (const TToolbarCurrent& bar : bars) {
        if (bar.Name.isEmpty() || bar.Name.contains(QLatin1String("ToolBar_Hidden_"))) continue;
        if (!bar.Name.back().isDigit()) continue;
        TToolbarPlace place;
        place.Name = bar.Name;
        place.Number = bar.Name.back().digitValue();
        place.Top = readInteger ? readInteger(bar.Name + QLatin1String(".Top"), bar.Top) : bar.Top;
        place.Left = readInteger ? readInteger(bar.Name + QLatin1String(".Left"), bar.Left) : bar.Left;
        layout.Bars.push_back(place);
    }
    // Stable, so bars with equal top and left keep the order they came in.
    std::stable_sort(layout.Bars.begin(), layout.Bars.end(),
                     [](const TToolbarPlace& a, const TToolbarPlace& b) {
                         return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
                     });
    // Numbered by count from 0, not by the digit in a bar's own name.
    for (int i = 0; i < int(layout.Bars.size()); ++i)
        layout.Hidden << QStringLiteral("ToolBar_Hidden_%1").arg(i);
    return layout;
}

// For example, heights 28, 30 and 26 give max(0, 12, 4) = 12.
int ToolbarButtonGrowth(int addButtonHeight, int menuBarHeight, int buttonBarHeight) {
    return std::max({0, MinToolButtonHeight - addButtonHeight, menuBarHeight - buttonBarHeight});
}

int HeaderRowHeight(int fontHeight, int leftHeaderHeight) {
    return std::max(fontHeight + 12, leftHeaderHeight);
}
