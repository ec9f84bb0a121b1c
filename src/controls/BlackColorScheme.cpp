/*
 * Derives a dark palette from one base colour, writes it into the tool bar and menu styler
 * records, and turns such records into a Qt style sheet. The constructor computes the four shades
 * first, because both fill methods build on them. StylerStyleSheet reads only the records passed
 * to it and nothing from the scheme object, so it shows the dark colours only once Apply has
 * filled those same records. An invalid QColor means "no colour" throughout and comes out as
 * transparent in the sheet.
 */
#include "controls/BlackColorScheme.h"

#include "common/SessionHelpers.h"
#include "controls/ColorBevel.h"

#include <QFontDatabase>

namespace {
// The step count is only carried in the record; CssFill does not read it, so it has no effect on
// the style sheet.
TStylerGradient Grad(const QColor& from, const QColor& to, bool vertical = true, int steps = 0) {
    return TStylerGradient{from, to, vertical, steps};
}

// Without the validity test an unset colour would come out as black, since Qt names an invalid
// colour "#000000". HexRgb drops the alpha, so a half-transparent colour becomes opaque.
QString Css(const QColor& c) {
    return c.isValid() ? c.name(QColor::HexRgb) : QStringLiteral("transparent");
}

// A fill as a style-sheet brush: the gradient, and its mirror as the lower half when there is one.
QString CssFill(const TStylerGradient& fill, const TStylerGradient* mirror = nullptr) {
    // From alone decides: when it is unset the result is transparent, even if To or the mirror has
    // a colour.
    if (!fill.From.isValid()) return QStringLiteral("transparent");
    const QColor to = fill.To.isValid() ? fill.To : fill.From;
    // Coordinates 0 to 1 span the painted box, so the gradient stretches with the widget. The
    // mirror shares this direction; its own Vertical is not read.
    const QString dir =
        fill.Vertical ? QStringLiteral("x1:0, y1:0, x2:0, y2:1") : QStringLiteral("x1:0, y1:0, x2:1, y2:0");
    // The stops at 0.5 and 0.501 almost coincide, so the colour jumps in the middle instead of
    // blending. The hot glow, for example, runs from S(L, 0.2) to L in the upper half, then stays
    // flat L below.
    if (mirror && mirror->From.isValid()) {
        const QColor mto = mirror->To.isValid() ? mirror->To : mirror->From;
        return QStringLiteral("qlineargradient(%1, stop:0 %2, stop:0.5 %3, stop:0.501 %4, stop:1 %5)")
            .arg(dir, Css(fill.From), Css(to), Css(mirror->From), Css(mto));
    }
    return QStringLiteral("qlineargradient(%1, stop:0 %2, stop:1 %3)").arg(dir, Css(fill.From), Css(to));
}

// An unset border still takes its one pixel, so a caption does not shift when a state with a
// coloured border replaces one without.
QString CssBorder(const QColor& c) {
    return c.isValid() ? QStringLiteral("1px solid %1").arg(Css(c)) : QStringLiteral("1px solid transparent");
}
} // namespace

TBlackColorScheme::TBlackColorScheme() {
    const QColor base = ColorFromBgr(BaseColor);
    DarkColor = ShadeColor(base, -0.2f);
    MidColor = ShadeColor(base, -0.1f);
    LightColor = ShadeColor(base, 0.1f);
    // Starts from white rather than the base, so a new BaseColor leaves the text colour as it is.
    TextColor = ShadeColor(QColor(255, 255, 255), -0.2f);
}

// A null styler is skipped, so a scheme may serve only some of them. The first two get just the
// CustomStyle flag; the other two have it set in their fill methods.
void TBlackColorScheme::Apply() {
    if (ApplicationStyler) ApplicationStyler->CustomStyle = true;
    if (FormStyler) FormStyler->CustomStyle = true;
    if (ToolBarStyler) ApplyToolBarStyler(*ToolBarStyler);
    if (MenuStyler) ApplyMenuStyler(*MenuStyler);
}

// Assigns values and never adjusts those already in the record, so applying the scheme again does
// not shift the shades further.
void TBlackColorScheme::ApplyToolBarStyler(TToolBarStyler& s) const {
    const QColor L = LightColor, M = MidColor, T = TextColor;
    auto S = [](const QColor& c, float a) { return ShadeColor(c, a); };
    s.CustomStyle = true;
    // The fonts that follow the system font take the desktop's interface font here.
    s.FontName = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    s.ButtonCaptionColor = T;
    s.Dock = Grad(M, S(M, 0.05f), false, 128);
    s.BorderColor = QColor();
    s.BorderColorHot = QColor();
    // These literals are in blue-green-red order and do not follow the base colour: 0x087FE8 below
    // is red E8, green 7F, blue 08, an orange.
    s.RightHandle = Grad(ColorFromBgr(0xCAC7C6), ColorFromBgr(0xB4B0AE));
    s.RightHandleHot = Grad(ColorFromBgr(0xD3F8FF), ColorFromBgr(0x76C1FF));
    s.RightHandleDown = Grad(ColorFromBgr(0x087FE8), ColorFromBgr(0x7CDAF7));
    s.FloatingBorderColor = ColorFromBgr(0xB4B0AE);
    s.FloatingBorderWidth = 1;

    // Each state lists its fill, its mirror and its border, in that order.
    TGlowAppearance& g = s.Glow;
    g.Normal = {Grad(S(L, 0.1f), L), Grad(L, L), S(L, 0.1f)};
    g.Hot = {Grad(S(L, 0.2f), L), Grad(L, L), S(L, 0.1f)};
    g.Pressed = {Grad(S(L, 0.2f), S(L, 0.2f)), Grad(S(L, 0.4f), S(L, 0.2f)), S(L, 0.1f)};
    g.Disabled = {Grad(S(L, 0.6f), S(L, 0.6f)), Grad(S(L, 0.6f), S(L, 0.7f)), QColor()};
    g.Checked = {Grad(S(L, 0.4f), S(L, 0.5f)), Grad(S(L, 0.5f), S(L, 0.6f)), QColor(0, 0, 0)};
    // Copied only after the five states are set; a later change through g would not reach
    // CompactGlow.
    s.CompactGlow = g;

    s.FlatDotsGrip = true;
    s.Color = Grad(S(M, 0.1f), M);
    s.ButtonNormal = Grad(L, L);
    s.ButtonPressed = Grad(S(L, 0.6f), S(L, 0.6f));
    s.ButtonHot = Grad(S(L, 0.2f), L);
    s.ButtonChecked = Grad(S(L, 0.4f), S(L, 0.5f));
    s.ButtonPressedBorder = L;
    s.ButtonHotBorder = S(L, 0.1f);
    s.ButtonCheckedBorder = S(L, 0.1f);
    s.ButtonTextColor = QColor(255, 255, 255);
}

void TBlackColorScheme::ApplyMenuStyler(TMenuStyler& s) const {
    const QColor L = LightColor, M = MidColor, T = TextColor;
    auto S = [](const QColor& c, float a) { return ShadeColor(c, a); };
    s.CustomStyle = true;
    s.FontColor = T;
    s.Background = Grad(S(M, 0.1f), M);
    s.MenuBorderColor = S(L, 0.1f);

    s.RootItem = Grad(L, L, true);
    s.RootSelectedBorder = S(L, 0.1f);
    s.RootHoverBorder = S(L, 0.1f);
    s.RootFontColor = T;
    s.RootHoverTextColor = T;
    s.RootSelectedTextColor = T;
    // The style sheet blends only entries 0 and 1 of these arrays, so changes to entries 2 and 3
    // do not show there.
    const QColor hover[4] = {S(L, 0.2f), L, L, S(L, -0.2f)};
    const QColor selected[4] = {S(L, 0.2f), L, S(L, 0.2f), L};
    for (int i = 0; i < 4; ++i) {
        s.RootHoverColors[i] = hover[i];
        s.RootSelectedColors[i] = selected[i];
    }

    TMenuItemAppearance& sel = s.SelectedItem;
    sel.Fill = Grad(S(L, 0.35f), S(L, 0.25f));
    sel.Mirror = Grad(S(L, 0.25f), S(L, 0.15f));
    sel.Border = QColor();
    sel.Extra[0] = S(L, 0.5f);
    sel.Extra[1] = S(L, 0.4f);
    sel.Extra[2] = S(L, 0.5f);
    sel.Extra[3] = S(L, 0.4f);
    sel.CheckBorder = L;
    sel.RadioBorder = ColorFromBgr(0x800000); // navy
    sel.FontColor = T;

    s.IconBar = Grad(M, S(M, 0.1f));
    s.IconBarColors[0] = S(L, 0.4f);
    s.IconBarColors[1] = S(L, 0.3f);
    s.IconBarColors[2] = S(L, 0.4f);
    s.IconBarColors[3] = S(L, 0.3f);
    s.IconBarCheckBorder = L;
    s.IconBarRadioBorder = L;
    s.IconBarSeparator = ColorFromBgr(0xC5C5C5);
    s.Separator = Grad(ColorFromBgr(0xC5C5C5), QColor());
    s.ButtonHover = Grad(S(L, 0.2f), L);
    s.ButtonHoverBorder = S(L, 0.1f);
    s.ButtonPressed = Grad(S(L, 0.35f), S(L, 0.25f));
    s.ButtonPressedBorder = S(L, 0.1f);
}

// Rule order matters: hover, pressed and checked selectors weigh the same, so the last match wins.
// A checked button therefore keeps its checked fill while hovered or pressed.
QString StylerStyleSheet(const TToolBarStyler& tb, const TMenuStyler& menu) {
    QString css;
    // The dock and the tool bars. Their buttons are glowing buttons drawn transparent until hovered.
    css += QStringLiteral("QToolBar { background: %1; border: none; spacing: 2px; padding: 2px; }\n")
               .arg(CssFill(tb.Color));
    css += QStringLiteral("QToolBar QToolButton { background: transparent; color: %1; border: %2; "
                          "border-radius: 2px; padding: 3px 6px; }\n")
               .arg(Css(tb.ButtonCaptionColor), CssBorder(QColor()));
    css += QStringLiteral("QToolBar QToolButton:hover { background: %1; border: %2; }\n")
               .arg(CssFill(tb.Glow.Hot.Fill, &tb.Glow.Hot.Mirror), CssBorder(tb.Glow.Hot.Border));
    css +=
        QStringLiteral("QToolBar QToolButton:pressed { background: %1; border: %2; }\n")
            .arg(CssFill(tb.Glow.Pressed.Fill, &tb.Glow.Pressed.Mirror), CssBorder(tb.Glow.Pressed.Border));
    css +=
        QStringLiteral("QToolBar QToolButton:checked { background: %1; border: %2; }\n")
            .arg(CssFill(tb.Glow.Checked.Fill, &tb.Glow.Checked.Mirror), CssBorder(tb.Glow.Checked.Border));
    // Disabled captions are greyed against the bar, not the light disabled gradient.
    css += QStringLiteral("QToolBar QToolButton:disabled { color: %1; }\n")
               .arg(Css(ShadeColor(tb.ButtonCaptionColor, -0.4f)));

    // The menu bar sits on the dock; its entries light up like the root items of the menu styler.
    css += QStringLiteral("QMenuBar { background: %1; color: %2; border: none; }\n")
               .arg(CssFill(tb.Dock), Css(menu.RootFontColor));
    css += QStringLiteral("QMenuBar::item { background: transparent; color: %1; padding: 4px 8px; "
                          "border: 1px solid transparent; }\n")
               .arg(Css(menu.RootFontColor));
    css += QStringLiteral("QMenuBar::item:selected { background: %1; color: %2; border: %3; }\n")
               .arg(CssFill(Grad(menu.RootHoverColors[0], menu.RootHoverColors[1])),
                    Css(menu.RootHoverTextColor), CssBorder(menu.RootHoverBorder));
    css += QStringLiteral("QMenuBar::item:pressed { background: %1; color: %2; border: %3; }\n")
               .arg(CssFill(Grad(menu.RootSelectedColors[0], menu.RootSelectedColors[1])),
                    Css(menu.RootSelectedTextColor), CssBorder(menu.RootSelectedBorder));

    // The menus. A selected entry is light grey, so its text is white to stay readable.
    css += QStringLiteral("QMenu { background: %1; color: %2; border: %3; padding: 2px; }\n")
               .arg(CssFill(menu.Background), Css(menu.FontColor), CssBorder(menu.MenuBorderColor));
    // The 28px left padding equals the separator's left margin below, so separator lines start
    // level with the entry texts.
    css += QStringLiteral("QMenu::item { background: transparent; padding: 4px 24px 4px 28px; "
                          "border: 1px solid transparent; }\n");
    // The fixed white means SelectedItem.FontColor has no effect here.
    css += QStringLiteral("QMenu::item:selected { background: %1; color: #ffffff; border: %2; }\n")
               .arg(CssFill(menu.SelectedItem.Fill, &menu.SelectedItem.Mirror),
                    CssBorder(menu.SelectedItem.Border));
    // Placed after the selected rule so that a disabled entry keeps its dimmed text even while
    // highlighted.
    css +=
        QStringLiteral("QMenu::item:disabled { color: %1; }\n").arg(Css(ShadeColor(menu.FontColor, -0.35f)));
    css += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 3px 6px 3px 28px; }\n")
               .arg(Css(menu.Separator.From));
    return css;
}
