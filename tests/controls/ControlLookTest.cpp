/*
 * Tests the dark look from its base greys up to finished widgets. A Stylers object runs the
 * scheme, which fills a tool bar styler and a menu styler; InitDesignColors derives the global
 * DesignColors from those two, and PrepareForm or ApplyPerClassLook then puts colours, focus rules
 * and sizes on real widgets. That order matters, since the later stages take their colours from
 * the earlier ones. DesignColors and UIFont are globals that outlive a single test, so the test
 * that changes the font puts it back. Where widgets are rendered to images, brightness is checked
 * instead of exact shades.
 */
#include "controls/ControlLook.h"
#include "controls/BlackColorScheme.h"
#include "controls/ColorBevel.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "controls/QProgBar.h"
#include "controls/RollPanel.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
// The pixmap gives the icon a cache key of its own, by which a test can tell whether a button
// still carries this very icon.
QIcon GlyphIconForTest() {
    QPixmap pm(8, 8);
    pm.fill(Qt::red);
    return QIcon(pm);
}

// The value must lie in 0 to 255; outside that QColor is invalid, and its name reads like black.
QColor Grey(int v) {
    return QColor(v, v, v);
}

// The scheme's stylers, coloured as the main window's theme set-up does.
struct Stylers {
    // Both stylers stand before the scheme, so they are built before it and destroyed after it,
    // and the pointers it holds stay good for its whole life.
    TToolBarStyler ToolBar;
    TMenuStyler Menu;
    TBlackColorScheme Scheme;
    // The two pointers are set before Apply, because Apply writes its colours through them. They
    // point into this same object, so a copy of a Stylers would still refer to the stylers of its
    // source.
    Stylers() {
        Scheme.ToolBarStyler = &ToolBar;
        Scheme.MenuStyler = &Menu;
        Scheme.Apply();
    }
};
} // namespace

TEST(BlackColorScheme, ColoursFromTheBaseColour) {
    Stylers s;
    // The base grey L. S(c, f) moves a channel towards 255 by the fraction f, or towards 0 when f
    // is negative: S(L, 0.1) is 83 + 172 * 0.1 = 100.2, so 100, and S(L, -0.2) is 83 * 0.8 = 66.4,
    // so 66. M is the MidColor, 58, which makes S(M, 0.1) 58 + 19.7, rounded to 78.
    const QColor L = Grey(83);
    // Colours written with a dollar sign have blue in the high byte: $D3F8FF is blue D3, green F8
    // and red FF, hence QColor(255, 248, 211).
    const struct {
        const char* what;
        QColor got, want;
    } cases[] = {
        {"DarkColor", s.Scheme.DarkColor, Grey(51)},
        {"MidColor", s.Scheme.MidColor, Grey(58)},
        {"LightColor", s.Scheme.LightColor, L},
        {"TextColor", s.Scheme.TextColor, Grey(204)},
        {"dock M", s.ToolBar.Dock.From, Grey(58)},
        {"dock S(M, 0.05)", s.ToolBar.Dock.To, Grey(68)},
        {"tool bar S(M, 0.1)", s.ToolBar.Color.From, Grey(78)},
        {"button caption T", s.ToolBar.ButtonCaptionColor, Grey(204)},
        {"glow normal S(L, 0.1)", s.ToolBar.Glow.Normal.Fill.From, Grey(100)},
        {"glow hot S(L, 0.2)", s.ToolBar.Glow.Hot.Fill.From, Grey(117)},
        {"glow pressed mirror S(L, 0.4)", s.ToolBar.Glow.Pressed.Mirror.From, Grey(152)},
        {"glow disabled S(L, 0.6)", s.ToolBar.Glow.Disabled.Fill.From, Grey(186)},
        {"glow disabled mirror S(L, 0.7)", s.ToolBar.Glow.Disabled.Mirror.To, Grey(203)},
        {"glow checked S(L, 0.5)", s.ToolBar.Glow.Checked.Fill.To, Grey(169)},
        {"hot right handle $D3F8FF", s.ToolBar.RightHandleHot.From, QColor(255, 248, 211)},
        {"menu background S(M, 0.1)", s.Menu.Background.From, Grey(78)},
        {"selected S(L, 0.35)", s.Menu.SelectedItem.Fill.From, Grey(143)},
        {"selected S(L, 0.25)", s.Menu.SelectedItem.Fill.To, Grey(126)},
        {"selected mirror S(L, 0.15)", s.Menu.SelectedItem.Mirror.To, Grey(109)},
        {"icon bar S(L, 0.3)", s.Menu.IconBarColors[1], Grey(135)},
        {"root hover S(L, -0.2)", s.Menu.RootHoverColors[3], Grey(66)},
        {"radio border navy", s.Menu.SelectedItem.RadioBorder, QColor(0, 0, 128)},
        {"separator $C5C5C5", s.Menu.Separator.From, Grey(197)},
    };
    // Names are compared so that a failure prints as #rrggbb; alpha plays no part in this form.
    for (const auto& c : cases)
        EXPECT_EQ(c.got.name(), c.want.name()) << c.what;
    // An invalid colour means that none was set. It has to be asked for directly, as its name
    // would be #000000, the same as real black.
    EXPECT_FALSE(s.Menu.Separator.To.isValid());
    EXPECT_FALSE(s.ToolBar.BorderColor.isValid());
}

// The stylers are filled by hand here, with a dock colour whose three channels differ, so that a
// mixed-up channel shows. InitDesignColors both fills DesignColors and writes new colours back
// into the tool bar styler it is given.
TEST(DesignColors, SecondColumnFromTheDockColour) {
    TToolBarStyler toolBar;
    // D and M below come from this colour: S(-0.1) gives 78.3, 54.9, 29.7, rounded to (78, 55,
    // 30), and S(0.1) gives 103.8, 80.4, 55.2, rounded to (104, 80, 55).
    toolBar.Dock.From = QColor(87, 61, 33);
    toolBar.Glow.Normal.Fill.From = Grey(100);
    toolBar.Glow.Pressed.Fill.To = Grey(117);
    TMenuStyler menu;
    menu.SelectedItem.Fill.From = Grey(143);
    InitDesignColors(4, toolBar, menu);

    // D = (78, 55, 30), M = (104, 80, 55), B = S(M, -0.4).
    const TDesignColors& c = DesignColors;
    EXPECT_EQ(c.Scheme, 4);
    // This is S(D, -0.2): 78 * 0.8 = 62.4, 55 * 0.8 = 44 and 30 * 0.8 = 24.
    EXPECT_EQ(c.PanelBackgroundColor, QColor(62, 44, 24));
    // The border goes the other way, S(D, 0.2): 78 + 177 * 0.2 = 113.4, 55 + 40 = 95 and 30 + 45 =
    // 75.
    EXPECT_EQ(c.RollPanelBorderColor, QColor(113, 95, 75));
    EXPECT_EQ(c.ComboSelectionColor, QColor(104, 80, 55));
    EXPECT_EQ(c.ViewBackgroundColor, Grey(51));
    EXPECT_EQ(c.TextColor, Grey(229));
    EXPECT_EQ(c.ProgressFinalColor, Grey(192)); // unchanged from the defaults
    // B at work: 104 * 0.6 = 62.4, 80 * 0.6 = 48 and 55 * 0.6 = 33. The tool bar runs from B up to
    // M, and the dock ends in the same M.
    EXPECT_EQ(toolBar.Color.From, QColor(62, 48, 33));
    EXPECT_EQ(toolBar.Color.To, QColor(104, 80, 55));
    EXPECT_EQ(toolBar.Dock.To, QColor(104, 80, 55));
    EXPECT_EQ(toolBar.RightHandleDown.From, toolBar.Color.From);
    // The glow buttons: pressed mirror ends in the pressed colour; disabled from S(normal, -0.1) to normal.
    EXPECT_EQ(toolBar.Glow.Pressed.Mirror.To, Grey(117));
    EXPECT_EQ(toolBar.Glow.Disabled.Fill.From, Grey(90));
    EXPECT_EQ(toolBar.Glow.Disabled.Mirror.To, Grey(100));
    EXPECT_TRUE(c.HasGlowAppearance);
    EXPECT_EQ(c.SelectedItemAppearance.Fill.From, Grey(143));

    // Going back to the defaults also has to drop the glow appearance that InitDesignColors took
    // from the stylers. The reference c names the same global, so it would show the new values
    // too.
    SetDefaultDesignColors(4);
    EXPECT_EQ(DesignColors.RollPanelColor, QColor(0xF3, 0xF3, 0xF7));   // $F7F3F3
    EXPECT_EQ(DesignColors.ProgressDefaultPosColor, QColor(255, 0, 0)); // $0000FF
    EXPECT_FALSE(DesignColors.HasGlowAppearance);
}

// One form holds a widget of each class with a rule of its own, and a single PrepareForm call has
// to treat them all. Starting values that already equal the expected ones would prove nothing, so
// some are set the other way round first.
TEST(ControlLook, PerClassTable) {
    Stylers s;
    InitDesignColors(4, s.ToolBar, s.Menu);
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* keep = new QPushButton("keep", &form);
    // Two buttons of the same class differ only in name and text here; the one named tsbKeep keeps
    // its tab stop, while btnOther loses it.
    keep->setObjectName("tsbKeep");
    auto* other = new QPushButton("other", &form);
    other->setObjectName("btnOther");
    auto* check = new QCheckBox("check", &form);
    // Starts without focus, so the tab stop found later must come from PrepareForm.
    check->setFocusPolicy(Qt::NoFocus);
    auto* radio = new QRadioButton("radio", &form);
    auto* spin = new QSpinBox(&form);
    auto* bar = new TQProgressBar(&form);
    auto* tree = new QTreeWidget(&form);
    auto* bevel = new TColorBevel(&form);
    auto* toolBar = new QToolBar(&form);
    QAction* act = toolBar->addAction("act");
    // The tool bar makes the button for an action itself, so it has to be looked up. The check for
    // null must come before the button is used.
    auto* glow = qobject_cast<QToolButton*>(toolBar->widgetForAction(act));
    ASSERT_NE(glow, nullptr);
    // The opposite start to the check box: full focus, which PrepareForm has to take away.
    glow->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w :
         std::initializer_list<QWidget*>{keep, other, check, radio, spin, bar, tree, bevel, toolBar})
        layout->addWidget(w);

    PrepareForm(&form, false);
    // Focus policies are bit sets and StrongFocus contains TabFocus, so the bit is tested, not
    // equality.
    EXPECT_TRUE(keep->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(other->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(other->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(check->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(check->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(radio->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(spin->hasFrame());
    EXPECT_EQ(bar->finalColor(), Grey(192));
    EXPECT_EQ(bar->startColor(), QColor(0, 255, 0)); // only the "Zoomer" bar takes the start colour
    EXPECT_EQ(bar->backgroundColor(), DesignColors.ProgressBackgroundColor);
    EXPECT_EQ(bar->font().pixelSize(), 13);
    EXPECT_EQ(tree->palette().color(QPalette::Base), DesignColors.PanelBackgroundColor);
    // The inactive group is read because a tree without the focus draws its selection from it. The
    // value is the menu's selected item colour, S(83, 0.35) = 143.
    EXPECT_EQ(tree->palette().color(QPalette::Inactive, QPalette::Highlight), Grey(143));
    EXPECT_EQ(bevel->BgColor(), Grey(102));
    EXPECT_EQ(glow->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(glow->autoRaise());

    // Inside the message box (the button's parent's parent) a button keeps its tab stop.
    TGJMessage box(nullptr, "text", "caption", 255, 1, 1, 0);
    auto* panel = new QWidget(&box);
    auto* inBox = new QPushButton("in box", panel);
    auto* onBox = new QPushButton("on box", &box);
    ApplyPerClassLook(inBox);
    ApplyPerClassLook(onBox);
    EXPECT_TRUE(inBox->focusPolicy() & Qt::TabFocus);
    // The parent of this button is the box itself, so its parent's parent is null and the
    // exception does not apply.
    EXPECT_FALSE(onBox->focusPolicy() & Qt::TabFocus);
}

TEST(ControlLook, CheckBoxAndLabelLayoutFollowTheFont) {
    QWidget form;
    QFont f = form.font();
    f.setPixelSize(13);
    auto* check = new QCheckBox("check", &form);
    check->setFont(f);
    check->resize(100, 17);
    // With a 13 pixel font the height is at least 20, so a box of 17 is raised; the 25 in the next
    // case is already enough and is returned as it is.
    EXPECT_EQ(GetCheckBoxHeight(check), 20);
    check->resize(100, 25);
    EXPECT_EQ(GetCheckBoxHeight(check), 25);
    auto* radio = new QRadioButton("radio", &form);
    radio->setFont(f);
    radio->resize(100, 17);
    EXPECT_EQ(GetRadioButtonHeight(radio), 20);

    // A label taller than its font moves up by the difference.
    auto* label = new QLabel("Label", &form);
    label->setFont(f);
    SetLabelTop(label, 50);
    EXPECT_GT(label->height(), 13);
    // The extra height is taken off above: a label 17 pixels high with a 13 pixel font would land
    // at 50 - 4 = 46.
    EXPECT_EQ(label->y(), 50 - (label->height() - 13));
    QFont big = f;
    big.setPixelSize(26);
    EXPECT_GT(MeasureTextHeight(big), MeasureTextHeight(f));
}

// The fault: the dark scheme's near-white text on the light default window colour.
TEST(ControlLook, PreparedFormTextsContrastWithTheWindow) {
    // The brightness limits below hold for the dark scheme, so the test stops here under another
    // one.
    ASSERT_EQ(UIColorScheme, 4);
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* bold = new QLabel("/home/user/Pictures/", &form);
    QFont bf = bold->font();
    bf.setBold(true);
    // Fonts set on a widget itself, bold here and italic on the button, stand beside widgets that
    // inherit theirs, so both kinds must end up with readable text.
    bold->setFont(bf);
    auto* plain = new QLabel("Canon_40D.jpg", &form);
    auto* button = new QPushButton("Apply", &form);
    QFont btf = button->font();
    btf.setItalic(true);
    button->setFont(btf);
    auto* edit = new QLineEdit("alias", &form);
    for (QWidget* w : std::initializer_list<QWidget*>{bold, plain, button, edit})
        layout->addWidget(w);
    PrepareForm(&form, false);
    form.resize(300, 200);
    form.show();
    // Lets the show and its layout take effect before the labels are grabbed.
    QApplication::processEvents();

    const QColor window = form.palette().color(QPalette::Window);
    EXPECT_EQ(window, QColor(49, 49, 49));
    EXPECT_TRUE(form.autoFillBackground());
    const struct {
        const char* what;
        QColor text, back;
    } pairs[] = {
        {"bold label", bold->palette().color(QPalette::WindowText), window},
        {"plain label", plain->palette().color(QPalette::WindowText), window},
        {"button", button->palette().color(QPalette::ButtonText), button->palette().color(QPalette::Button)},
        {"edit", edit->palette().color(QPalette::Text), edit->palette().color(QPalette::Base)},
    };
    // The distance is taken without sign, so this loop alone would accept dark text on a light
    // ground; the pixel checks after it settle the direction.
    for (const auto& p : pairs)
        EXPECT_GT(std::abs(ovtest::luma(p.text) - ovtest::luma(p.back)), 120) << p.what;
    // As drawn: light text on the dark window.
    EXPECT_LT(ovtest::luma(bold->grab().toImage().pixelColor(0, 0)), 60);
    EXPECT_GT(ovtest::drawnContrast(bold), 120);
    EXPECT_GT(ovtest::drawnContrast(plain), 120);
}

TEST(ControlLook, StyleSheetPaintsMenusDark) {
    Stylers s;
    QMenu menu;
    menu.setStyleSheet(StylerStyleSheet(s.ToolBar, s.Menu));
    menu.addAction("First entry");
    menu.addAction("Second entry");
    // The menu is not shown, so it needs a size of its own before it can be grabbed.
    menu.adjustSize();
    const QImage img = menu.grab().toImage();
    // Two entries share the height, so a quarter of it falls in the first one, and 4 pixels from
    // the right edge keeps clear of the text at the left.
    const QPoint inside(img.width() - 4, img.height() / 4);
    EXPECT_LT(ovtest::luma(img.pixelColor(inside)), 90);
    EXPECT_GT(ovtest::drawnContrast(&menu, inside), 110);
}

TEST(ControlLook, RollPanelTakesTheDesignColoursAndACaptionForTheFont) {
    // UIFont is shared by the whole program. The loop has only non-fatal checks, so the line that
    // restores it is reached even when one fails.
    const QFont saved = UIFont;
    const struct { int fontPixels, captionBefore, captionAfter; } cases[] = {{16, 30, 30}, {27, 30, 39}};
    for (const auto& c : cases) {
        // The font must be in place before ApplyPerClassLook, which fits the caption to it: 30 is
        // enough for 16 pixels, while 27 pixels raise it to 39.
        UIFont.setPixelSize(c.fontPixels);
        TZelRollPanel panel;
        panel.SetCaptionHeight(c.captionBefore);
        // A margin other than 0, so that the check for 0 shows a real change.
        panel.SetMargin(4);
        ApplyPerClassLook(&panel);
        EXPECT_EQ(panel.CaptionHeight(), c.captionAfter) << c.fontPixels;
        EXPECT_EQ(panel.Margin(), 0);
        EXPECT_EQ(panel.GlobalPadding(), 0);
        // Dark body, a caption that runs from a lighter shade down to the body's colour, white caption text.
        EXPECT_LT(ovtest::luma(panel.PanelColorFrom()), 80);
        EXPECT_EQ(panel.CaptionGradientMode(), gmUser);
        EXPECT_EQ(panel.CaptionGradientType(), gtHorizontal);
        // The gradient ends exactly in the body's colour, so caption and body meet without a
        // visible edge.
        EXPECT_EQ(panel.CaptionColorTo(), panel.PanelColorFrom());
        EXPECT_GT(ovtest::luma(panel.CaptionColorFrom()), ovtest::luma(panel.PanelColorFrom()));
        EXPECT_GT(ovtest::luma(panel.CaptionFontColor()) - ovtest::luma(panel.CaptionColorFrom()), 120);
        // The status button shows, with the pictures and hints of both states.
        EXPECT_FALSE(panel.StatusButton()->isHidden());
        EXPECT_EQ(panel.StatusButton()->RolledStatus.ImageIndex, 25);
        EXPECT_EQ(panel.StatusButton()->UnrolledStatus.ImageIndex, 36);
    }
    UIFont = saved;
}

TEST(ControlLook, ButtonGlyphsComeFromTheListThatFitsTheButton) {
    QWidget form;
    auto* big = new QToolButton(&form);
    big->setObjectName("sbAutoAlign");
    // The size picks the image list: 30 pixels lead to the list of 24, and the 20 of the next
    // button to the list of 16. The object name picks the picture.
    big->resize(30, 30);
    auto* small = new QToolButton(&form);
    small->setObjectName("sbAdd");
    small->resize(20, 20);
    auto* kept = new QToolButton(&form);
    kept->setObjectName("sbReset");
    kept->resize(30, 30);
    const QIcon own = GlyphIconForTest();
    kept->setIcon(own);
    ApplyMainFormGlyphs(&form);
    // 142 is a picture of the small list only; a big button keeps what it had (nothing here).
    EXPECT_TRUE(big->icon().isNull());
    // The list is recorded on the button even when no picture was found in it, and the last step
    // of this test builds on that record.
    EXPECT_EQ(big->property("ovImageList").toInt(), 24);
    EXPECT_FALSE(small->icon().isNull());
    EXPECT_EQ(small->property("ovImageList").toInt(), 16);
    // A number the list has no picture for leaves the button's own picture.
    EXPECT_EQ(kept->icon().cacheKey(), own.cacheKey());
    // An image list once given stays the button's list.
    SetButtonImage(big, 166, bil16);
    EXPECT_FALSE(big->icon().isNull());
}
