#include "main/window/ToolbarLayout.h"

#include <QMap>
#include <gtest/gtest.h>

TEST(ToolbarLayout, PlacesNumberedBarsByStoredRowThenLeft) {
    const QMap<QString, int> ini{
        {"Bar2.Top", 0},   {"Bar2.Left", 300}, {"Bar1.Top", 30},           {"Bar3.Top", 0},
        {"Bar3.Left", 10}, {"Menu.Top", 0},    {"ToolBar_Hidden_1.Top", 0}};
    const auto read = [&](const QString& key, int def) { return ini.value(key, def); };
    // Bar1 has no stored left: it keeps its current one. "Menu" ends in no digit, the hidden bar is never
    // placed.
    const TToolbarLayout l = ToolbarLayoutFromIni(
        {{"Bar1", 0, 77}, {"Menu", 0, 0}, {"Bar2", 0, 0}, {"ToolBar_Hidden_1", 0, 0}, {"Bar3", 5, 5}}, read);
    ASSERT_EQ(l.Bars.size(), 3u);
    EXPECT_EQ(l.Bars[0].Name, "Bar3");
    EXPECT_EQ(l.Bars[0].Left, 10);
    EXPECT_EQ(l.Bars[1].Name, "Bar2");
    EXPECT_EQ(l.Bars[1].Number, 2);
    EXPECT_EQ(l.Bars[2].Name, "Bar1");
    EXPECT_EQ(l.Bars[2].Top, 30);
    EXPECT_EQ(l.Bars[2].Left, 77);
    EXPECT_EQ(l.Hidden, QStringList({"ToolBar_Hidden_0", "ToolBar_Hidden_1", "ToolBar_Hidden_2"}));
}

TEST(ToolbarLayout, NothingStoredKeepsTheCurrentOrder) {
    const TToolbarLayout l =
        ToolbarLayoutFromIni({{"A1", 0, 0}, {"A2", 0, 200}}, [](const QString&, int def) { return def; });
    ASSERT_EQ(l.Bars.size(), 2u);
    EXPECT_EQ(l.Bars[0].Name, "A1");
    EXPECT_EQ(l.Bars[1].Name, "A2");
    EXPECT_TRUE(ToolbarLayoutFromIni({}, nullptr).Bars.empty());
}

TEST(ToolbarLayout, ButtonsGrowToTheLeastHeightOrToTheMenuBar) {
    const struct {
        int Add, Menu, Buttons, Grow;
    } rows[] = {
        {30, 24, 34, 10}, // below 40: up to 40
        {40, 24, 44, 0},  // tall enough
        {46, 24, 50, 0},  // taller never shrinks
        {30, 60, 34, 26}, // a large font's menu bar is higher still: the buttons match it
        {40, 52, 44, 8},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ToolbarButtonGrowth(r.Add, r.Menu, r.Buttons), r.Grow) << r.Add << " " << r.Menu;
    EXPECT_EQ(HeaderRowHeight(16, 0), 28);
    EXPECT_EQ(HeaderRowHeight(16, 31), 31);
}
