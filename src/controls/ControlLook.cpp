/*
 * Derives the program's dark colours and puts them on the application, its windows and their
 * controls. InitDesignColors turns the filled tool-bar and menu stylers into the shared
 * DesignColors and adjusts the tool-bar styler, so it belongs after the scheme's Apply and before
 * ApplySchemeLook, which builds the palette and the style sheet. ApplyPerClassLook handles one
 * control at a time and picks a helper by its class. EffectiveDesignColors stands in for the
 * shared colours while that set-up has not run. The glyph functions set button pictures and
 * remember on each button which list was used.
 */
#include "controls/ControlLook.h"

#include "common/SessionHelpers.h"
#include "controls/ColorBevel.h"
#include "controls/FormLocalize.h"
#include "controls/Glyphs.h"
#include "controls/QProgBar.h"
#include "controls/RollPanel.h"
#include "controls/ScrollBox.h"
#include "controls/SlideBar.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <cmath>

// InitDesignColors sets HasGlowAppearance in this record, and other functions here read that flag
// as the sign that the set-up has run.
TDesignColors DesignColors;
TApplicationStyler ApplicationStyler;
TFormStyler FormStyler;
TToolBarStyler ToolBarStyler;
TMenuStyler MenuStyler;

namespace {
// Key of the dynamic property in which SetButtonImage stores the list number and from which
// SetButtonGlyph reads it back.
const char* const ImageListProperty = "ovImageList";

QColor Bgr(quint32 v) {
    return ColorFromBgr(v);
}

// The second column of the design colours, from the dock colour of a coloured tool-bar styler.
void FillDarkDesignColors(TDesignColors& c, const QColor& dock) {
    // D and M are two shades of the dock colour. The fields below are further shades of D, except
    // the combo selection, which is M itself, and the view background, which is fixed and does not
    // follow the dock.
    const QColor D = ShadeColor(dock, -0.1f);
    const QColor M = ShadeColor(dock, 0.1f);
    c.RollPanelColor = ShadeColor(D, 0.03f);
    c.RollPanelBorderColor = ShadeColor(D, 0.2f);
    c.RollPanelMarginColor = ShadeColor(D, -0.4f);
    c.ProgressBackgroundColor = ShadeColor(D, 0.03f);
    c.ComboSelectionDarkColor = ShadeColor(D, 0.03f);
    c.ComboBorderColor = ShadeColor(D, -0.3f);
    c.ComboSelectionColor = M;
    c.PanelBackgroundColor = ShadeColor(D, -0.2f);
    c.ViewBackgroundColor = Bgr(0x333333);
}

// The design colours of the dark look even before the theme set-up ran (a dialog shown on its own).
TDesignColors EffectiveDesignColors() {
    // After the set-up the shared colours are returned as they are. Before it, a local scheme
    // fills two local stylers, so showing a dialog early leaves DesignColors and the shared
    // tool-bar and menu stylers as they were.
    if (DesignColors.HasGlowAppearance) return DesignColors;
    TBlackColorScheme scheme;
    TToolBarStyler toolBar;
    TMenuStyler menu;
    scheme.ToolBarStyler = &toolBar;
    scheme.MenuStyler = &menu;
    scheme.Apply();
    TDesignColors c = DesignColors.TextColor.isValid() ? DesignColors : DefaultDesignColors(UIColorScheme);
    // The dock still has the scheme's own colour here. InitDesignColors likewise passes the dock
    // it saved before changing the styler, so both ways start from the same shade. Fields that
    // this call does not set, such as the text colour, keep their earlier values.
    FillDarkDesignColors(c, toolBar.Dock.From);
    c.SelectedItemAppearance = menu.SelectedItem;
    c.HasSelectedItemAppearance = true;
    return c;
}

bool StartsWith(const QWidget* w, const char* prefix) {
    return w->objectName().startsWith(QLatin1String(prefix));
}

// Switching on adds click focus along with the tab stop. Switching off clears the tab bit alone,
// so a control with Qt::StrongFocus can still take the focus by a click.
void SetTabStop(QWidget* w, bool on) {
    Qt::FocusPolicy p = w->focusPolicy();
    p = on ? Qt::FocusPolicy(p | Qt::TabFocus | Qt::ClickFocus) : Qt::FocusPolicy(p & ~Qt::TabFocus);
    w->setFocusPolicy(p);
}

// Looks at the direct parent only. A tool button inside another widget on a tool bar does not
// count and gets the skinned look instead.
bool OnToolBar(const QWidget* w) {
    return qobject_cast<const QToolBar*>(w->parentWidget()) != nullptr;
}

// The colours for the active and the inactive window alike.
void SetPaletteColors(QWidget* w, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colors) {
    // Starts from the widget's present palette, so roles that are not listed and the whole
    // Disabled group keep their colours.
    QPalette pal = w->palette();
    for (const auto& [role, color] : colors) {
        pal.setColor(QPalette::Active, role, color);
        pal.setColor(QPalette::Inactive, role, color);
    }
    w->setPalette(pal);
}

void ApplyGlowButtonLook(QToolButton* b) {
    if (OnToolBar(b)) b->setAutoRaise(true);
    // Buttons named with this prefix keep the focus policy they were given; LookWantsTabStop makes
    // the same exception.
    if (StartsWith(b, "tsb")) return;
    const bool tabStop = LookWantsTabStop(b, b->focusPolicy() & Qt::TabFocus);
    // Without a tab stop the button shows no focus at all.
    b->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
}

void ApplySkinnedButtonLook(QAbstractButton* b) {
    // These are prefixes, so whatever follows them in an object name may vary. The two names
    // tested below must match in full.
    static const char* const quietNames[] = {"HistoryItemCB_2_", "tmpl_history_image_", "img_history_src_",
                                             "HistoryItemIS", "HistoryItemIL"};
    const QString name = b->objectName();
    bool quiet = name == QLatin1String("btnMessageType") || name == QLatin1String("tmpl_checkbox_history2");
    for (const char* p : quietNames)
        quiet = quiet || name.startsWith(QLatin1String(p));
    if (quiet) {
        // The message box's icon and the history entries of the information panel are not for pressing.
        SetTabStop(b, false);
        const bool hand = name == QLatin1String("tmpl_checkbox_history2") ||
                          name.startsWith(QLatin1String("HistoryItemCB_2_"));
        b->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else {
        b->setCursor(Qt::PointingHandCursor);
    }
    if (!StartsWith(b, "tsb")) SetTabStop(b, LookWantsTabStop(b, b->focusPolicy() & Qt::TabFocus));
}

void ApplyProgressBarLook(TQProgressBar* bar, const TDesignColors& c) {
    bar->setBackgroundColor(c.ProgressBackgroundColor);
    bar->setShapeColor(c.ProgressBackgroundColor);
    bar->SetColorDisabled(c.ProgressDisabledColor);
    // Other progress bars keep the start colour they already have.
    if (bar->objectName() == QLatin1String("Zoomer")) bar->setStartColor(c.ProgressStartColor);
    bar->setFinalColor(c.ProgressFinalColor);
    bar->SetColorDefaultPos(c.ProgressDefaultPosColor);
    bar->setInactivePosColor(c.ProgressInactiveColor);
    // Works on a copy of the bar's font, so the family stays while the styles are cleared and the
    // size is fixed in pixels, independent of the screen's resolution.
    QFont f = bar->font();
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    f.setPixelSize(13);
    bar->setFont(f);
    SetPaletteColors(bar, {{QPalette::WindowText, c.TextColor}});
}

void ApplySlideBarLook(TSlideBar* bar) {
    bar->SetTicks(false);
    bar->SetDefaultDrawing(false);
    bar->SetPlusMinus(false);
    bar->SetDrawResetIcon(true);
    bar->SetBgndMode(sbCenterTiled);
    // Not placed by a layout: the bar takes its standard thickness.
    if (!bar->parentWidget() || !bar->parentWidget()->layout() ||
        bar->parentWidget()->layout()->indexOf(bar) < 0) {
        // The longer side tells the direction, and a square bar counts as horizontal. A bar of 200
        // by 30 becomes 19 high; one of 30 by 200 becomes 21 wide.
        if (bar->width() >= bar->height())
            bar->setFixedHeight(19);
        else
            bar->setFixedWidth(21);
    }
    if (bar->toolTip() == QLatin1String("0")) bar->setToolTip(QString());
    // The bar sets the hand itself over its track.
    bar->setCursor(Qt::ArrowCursor);
}

void ApplyTreeLook(QTreeView* tree, const TDesignColors& c) {
    const QColor back = c.PanelBackgroundColor;
    QColor selection = ShadeColor(back, 0.4f);
    if (c.HasSelectedItemAppearance && c.SelectedItemAppearance.Fill.From.isValid())
        selection = c.SelectedItemAppearance.Fill.From;
    // Focused and unfocused selections look the same; the light grey selection carries white text.
    SetPaletteColors(tree, {{QPalette::Base, back},
                            {QPalette::Window, back},
                            {QPalette::AlternateBase, ShadeColor(back, 0.1f)},
                            {QPalette::Text, c.TextColor},
                            {QPalette::Highlight, selection},
                            {QPalette::HighlightedText, QColor(255, 255, 255)}});
    // A tree view paints its items on the viewport, so the repaint is asked for there and not on
    // the view itself.
    tree->viewport()->update();
}

void ApplyRollPanelLook(TZelRollPanel* panel, const TDesignColors& c) {
    panel->SetCaptionGradientType(gtHorizontal);
    panel->SetCaptionGradientMode(gmUser);
    panel->SetMargin(0);
    panel->SetGlobalPadding(0);
    panel->SetPanelColorFrom(c.RollPanelColor);
    panel->SetCaptionColorFrom(ShadeColor(c.RollPanelColor, 0.15f));
    panel->SetCaptionColorTo(c.RollPanelColor);
    panel->SetMarginColor(c.RollPanelMarginColor);
    panel->SetBorderColor(c.RollPanelBorderColor);
    panel->SetCaptionFontColor(QColor(255, 255, 255));
    TZelStatusButton* button = panel->StatusButton();
    button->ImageList = 16;
    button->RolledStatus = {25, RollPanelHintExpand};
    button->UnrolledStatus = {36, RollPanelHintCollapse};
    button->show();
    panel->UpdateStatusButton();
    // The caption only grows: a 13 pixel font asks for at least 25, and a caption that is already
    // higher keeps its height.
    panel->SetCaptionHeight(std::max(panel->CaptionHeight(), AbsFontHeight(UIFont) + 12));
    panel->Animate = true;
    panel->update();
}

void ApplyStripLook(QWidget* strip, const TDesignColors& c) {
    // The strip control lives above this layer; it is reached through its properties.
    const uint options = strip->property("StripOptions").toUInt();
    // Bits 4 and 9 together are 0x210. Options of 0x3FF therefore become 0x1EF, and the other bits
    // pass through as they were read.
    constexpr uint copyHistory = 1u << 4, bigSelected = 1u << 9;
    strip->setProperty("StripOptions", options & ~(copyHistory | bigSelected));
    strip->setProperty("SelectionTextColor", QColor(255, 255, 255));
    strip->setProperty("GroupColor", c.PanelBackgroundColor);
    strip->setProperty("ShadowColor", QColor());
    strip->update();
}
} // namespace

// Two fields are taken from the application's palette at the moment of the call. Once
// ApplySchemeLook has installed the dark palette, the same call gives other values for the roll
// panel's margin and the panel background.
TDesignColors DefaultDesignColors(int scheme) {
    const QPalette sys = QApplication::palette();
    TDesignColors c;
    c.Scheme = scheme;
    c.ProgressStartColor = Bgr(0xC0C0C0);
    c.ProgressFinalColor = Bgr(0xC0C0C0);
    c.ProgressDisabledColor = Bgr(0x808080);
    c.ProgressInactiveColor = Bgr(0x808080);
    c.ProgressDefaultPosColor = Bgr(0x0000FF);
    c.RollPanelColor = Bgr(0xF7F3F3);
    // Blue comes first in these numbers: 0xFADAC4 is red 196, green 218 and blue 250, a pale blue.
    c.RollPanelBorderColor = Bgr(0xFADAC4);
    c.RollPanelMarginColor = sys.color(QPalette::Light);
    c.ProgressBackgroundColor = Bgr(0xF7F3F3);
    c.ComboSelectionDarkColor = Bgr(0xB39698);
    c.ComboBorderColor = Bgr(0xF7F3F3);
    c.ComboSelectionColor = Bgr(0xD5C4C6);
    c.PanelBackgroundColor = sys.color(QPalette::Button);
    c.ViewBackgroundColor = Bgr(0x808080);
    c.TextColor = ShadeColor(QColor(255, 255, 255), -0.1f);
    return c;
}

void SetDefaultDesignColors(int scheme) {
    DesignColors = DefaultDesignColors(scheme);
}

// Expects both stylers to be filled, and rewrites the tool-bar one. The dock colour is read first
// and later overwritten by its own shade, so a second call on the same styler would start from the
// shaded colour and drift away from the scheme.
void InitDesignColors(int scheme, TToolBarStyler& toolBar, const TMenuStyler& menu) {
    // Comes first because it replaces the whole record; run later, it would wipe out the derived
    // colours and the two appearances.
    SetDefaultDesignColors(scheme);
    if (!toolBar.FontName.isEmpty()) UIFont.setFamily(toolBar.FontName);
    const QColor dock = toolBar.Dock.From;
    const QColor M = ShadeColor(dock, 0.1f);
    const QColor B = ShadeColor(M, -0.4f);
    toolBar.Color.From = B;
    toolBar.Color.To = M;
    toolBar.Dock.From = M;
    toolBar.Dock.To = M;

    // A reference, so the changes below reach the tool bar's styler itself. The disabled state is
    // built from the normal fill, running from a shade of it back to the colour itself, in the
    // upper half and the mirror alike.
    TGlowAppearance& g = toolBar.Glow;
    g.Disabled.Fill.Vertical = true;
    g.Disabled.Mirror.Vertical = true;
    g.Pressed.Mirror.To = g.Pressed.Fill.To;
    g.Checked.Mirror.To = g.Checked.Fill.To;
    const QColor normal = g.Normal.Fill.From;
    g.Disabled.Fill.From = ShadeColor(normal, -0.1f);
    g.Disabled.Mirror.From = ShadeColor(normal, -0.1f);
    g.Disabled.Fill.To = normal;
    g.Disabled.Mirror.To = normal;

    // Takes the saved colour and not toolBar.Dock.From, which holds M by now.
    FillDarkDesignColors(DesignColors, dock);
    // The record is assigned after the states above are finished; assigning it earlier would leave
    // the old disabled, pressed and checked colours in DesignColors.
    DesignColors.GlowAppearance = g;
    DesignColors.HasGlowAppearance = true;
    DesignColors.SelectedItemAppearance = menu.SelectedItem;
    DesignColors.HasSelectedItemAppearance = true;
    toolBar.RightHandle = toolBar.Color;
    toolBar.RightHandleHot = toolBar.Color;
    toolBar.RightHandleDown = toolBar.Color;
}

QColor BackgroundBrushColor() {
    return QColor(49, 49, 49);
}

QPalette SchemePalette() {
    const TDesignColors c = EffectiveDesignColors();
    const QColor window = BackgroundBrushColor();
    const QColor button = ShadeColor(window, 0.15f);
    const QColor text = c.TextColor;
    const QColor disabledText = Bgr(0x808080);
    QColor selection = ShadeColor(window, 0.4f);
    if (c.HasSelectedItemAppearance && c.SelectedItemAppearance.Fill.From.isValid())
        selection = c.SelectedItemAppearance.Fill.From;

    // This constructor also works out the roles that the loop does not set, such as Light and
    // Dark, from the button colour. A TColorBevel without a background colour draws with those
    // two.
    QPalette pal(button, window);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        pal.setColor(g, QPalette::Window, window);
        pal.setColor(g, QPalette::WindowText, off ? disabledText : text);
        // A disabled field takes the window's colour, so it sinks into the form instead of looking
        // ready for input. Its text turns grey and its selection is a plain shade of the window.
        pal.setColor(g, QPalette::Base, off ? window : c.PanelBackgroundColor);
        pal.setColor(g, QPalette::AlternateBase, ShadeColor(c.PanelBackgroundColor, 0.05f));
        pal.setColor(g, QPalette::Text, off ? disabledText : text);
        pal.setColor(g, QPalette::Button, button);
        pal.setColor(g, QPalette::ButtonText, off ? disabledText : text);
        pal.setColor(g, QPalette::BrightText, QColor(255, 255, 255));
        pal.setColor(g, QPalette::Highlight, off ? ShadeColor(window, 0.2f) : selection);
        pal.setColor(g, QPalette::HighlightedText, off ? disabledText : QColor(255, 255, 255));
        pal.setColor(g, QPalette::PlaceholderText, ShadeColor(text, -0.4f));
        pal.setColor(g, QPalette::Link, QColor(120, 170, 255));
        pal.setColor(g, QPalette::LinkVisited, QColor(180, 140, 255));
    }
    return pal;
}

void SetFormBackgroundBrush(QWidget* form) {
    if (!form || !form->isWindow()) return;
    // Only the dark scheme paints the forms dark; a form that chose its own colours (the message box) keeps
    // them.
    if (UIColorScheme != 4 || form->testAttribute(Qt::WA_SetPalette)) return;
    // setPalette marks the form with WA_SetPalette, so a later call for the same form stops at the
    // test above and does not refresh its colours.
    form->setPalette(SchemePalette());
    form->setAutoFillBackground(true);
}

int MeasureTextHeight(const QFont& font) {
    // Measuring against an image ties the result to the image's resolution and not to that of a
    // screen. One pixel is enough because nothing is drawn on it, and the image is kept for later
    // calls.
    static const QImage measureBitmap(1, 1, QImage::Format_RGB32);
    return QFontMetrics(font, &measureBitmap).size(Qt::TextSingleLine, QStringLiteral("X")).height();
}

int AbsFontHeight(const QFont& font) {
    // A font set in points reports -1 as its pixel size; QFontInfo then gives the size of the font
    // that is really used.
    if (font.pixelSize() > 0) return font.pixelSize();
    return QFontInfo(font).pixelSize();
}

// Places the label so that its font height, not its box, counts from y. The box is fitted to the
// text first; if it is then 17 high with a 13 pixel font, the excess is 4 and a y of 100 puts the
// label at 96.
void SetLabelTop(QLabel* label, int y) {
    if (!label) return;
    label->adjustSize();
    const int excess = label->height() - AbsFontHeight(label->font());
    label->move(label->x(), excess > 0 ? y - excess : y);
}

// Leaves room for the text even when the box was laid out too low: a 13 pixel font gives at least
// 20. A null pointer counts as height 0.
int GetCheckBoxHeight(const QCheckBox* checkBox) {
    return checkBox ? std::max(checkBox->height(), AbsFontHeight(checkBox->font()) + 7) : 0;
}

int GetRadioButtonHeight(const QRadioButton* radioButton) {
    return radioButton ? std::max(radioButton->height(), AbsFontHeight(radioButton->font()) + 7) : 0;
}

QIcon ButtonListIcon(TButtonImageList list, int index) {
    if (list == bil24) return GlyphIcon(index);
    if (list == bil16) return SmallGlyphIcon(index);
    return QIcon();
}

void SetButtonImage(QAbstractButton* button, int index, TButtonImageList list) {
    if (!button) return;
    // The list is stored even when it has no picture for the number, so the next SetButtonGlyph
    // call looks in the same list.
    button->setProperty(ImageListProperty, int(list));
    const QIcon icon = ButtonListIcon(list, index);
    // A number we have no picture for leaves the button's picture as it is.
    if (!icon.isNull()) button->setIcon(icon);
}

void SetButtonGlyph(QAbstractButton* button, int index) {
    if (!button) return;
    auto list = TButtonImageList(button->property(ImageListProperty).toInt());
    if (list == bilNone) {
        // Before the first layout the button's height is its hint.
        const int h = button->testAttribute(Qt::WA_Resized) ? button->height() : button->sizeHint().height();
        // A height of 24 or more takes the larger pictures, 23 or less the smaller. SetButtonImage
        // then stores the choice, and once a list is stored, a later change of height no longer
        // affects it.
        list = h > 23 ? bil24 : bil16;
    }
    SetButtonImage(button, index, list);
}

void SetGlowButtonGlyph(QAbstractButton* button, int index) {
    SetButtonGlyph(button, index);
}

// An action has no height to judge by, so its picture comes from the 24 list. Without a picture
// nothing changes, not even the caption style of its tool buttons.
void SetGlowButtonGlyph(QAction* action, int index) {
    if (!action) return;
    const QIcon icon = ButtonListIcon(bil24, index);
    if (icon.isNull()) return;
    action->setIcon(icon);
    // A glow button shows its caption beside the glyph; a tool bar would otherwise drop the caption.
    for (QObject* o : action->associatedObjects())
        if (auto* bar = qobject_cast<QToolBar*>(o))
            if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void ApplyMainFormGlyphs(QWidget* mainForm) {
    if (!mainForm) return;
    static const std::pair<const char*, int> glow[] = {{"tbOpenFolder", 45}, {"tbSave", 15}};
    static const std::pair<const char*, int> buttons[] = {
        {"sbApplyTimeShift", 4}, {"sbAutoAlign", 142},      {"sbAdd", 166},           {"sbReset", 107},
        {"sbResetCurrent", 107}, {"sbResetTimeShift2", 93}, {"sbResetTimeShift", 93}, {"sbCancelEditor", 0}};
    // A name is looked up as a button first. Only if there is none are actions of that name taken,
    // and then all of them. Names the form does not have are passed over.
    for (const auto& [name, index] : glow) {
        const QString n = QString::fromLatin1(name);
        if (auto* b = mainForm->findChild<QAbstractButton*>(n))
            SetGlowButtonGlyph(b, index);
        else
            for (QAction* a : mainForm->findChildren<QAction*>(n))
                SetGlowButtonGlyph(a, index);
    }
    for (const auto& [name, index] : buttons)
        if (auto* b = mainForm->findChild<QAbstractButton*>(QString::fromLatin1(name)))
            SetButtonGlyph(b, index);
}

// The font is copied, so this belongs after InitDesignColors, which may change the family of
// UIFont; a later change would not reach the menus.
void ApplyMenuStylerFont(TMenuStyler& menu) {
    menu.UseSystemFont = false;
    menu.Font = UIFont;
    menu.IconBarSize = 32;
}

void ApplySchemeLook(QWidget* window) {
    if (ApplicationStyler.CustomStyle) {
        auto isFusion = [](const QStyle* st) {
            return st && st->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
        };
        // Fusion draws every control from the palette, so the dark palette reaches all of them.
        if (auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style())) {
            // Exchanging only the base keeps the proxy, and whatever it overrides, as the
            // application's style. The test for Fusion saves building a new style on repeated
            // calls.
            if (!isFusion(proxy->baseStyle()))
                proxy->setBaseStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        } else if (!isFusion(QApplication::style())) {
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        }
        // Follows the change of style because QApplication::setStyle may put the palette back to
        // its defaults.
        QApplication::setPalette(SchemePalette());
    }
    if (window && (ToolBarStyler.CustomStyle || MenuStyler.CustomStyle))
        window->setStyleSheet(StylerStyleSheet(ToolBarStyler, MenuStyler));
}

// Outside the "tsb" names the current setting is ignored: a button gets a tab stop only when its
// parent's parent is a TGJMessage. A button placed directly on such a form, or deeper inside it,
// gets none. The class is compared by name, so its header is not needed here.
bool LookWantsTabStop(const QWidget* button, bool current) {
    if (!button) return current;
    if (button->objectName().startsWith(QLatin1String("tsb"))) return current;
    const QWidget* parent = button->parentWidget();
    const QWidget* form = parent ? parent->parentWidget() : nullptr;
    return form && form->inherits("TGJMessage");
}

// The first matching branch ends the work, so the order of the tests matters where classes derive
// from one another. A control that matches none is left alone.
void ApplyPerClassLook(QWidget* control) {
    if (!control) return;
    const TDesignColors c = UIColorScheme == 4 ? EffectiveDesignColors() : DesignColors;
    // Must precede the general button test, because a QToolButton is a QAbstractButton too and
    // would get the skinned look. Without a glow appearance a tool-bar button is left untouched
    // but still ends here.
    if (auto* tb = qobject_cast<QToolButton*>(control); tb && OnToolBar(tb)) {
        if (DesignColors.HasGlowAppearance) ApplyGlowButtonLook(tb);
        return;
    }
    if (auto* panel = qobject_cast<TZelRollPanel*>(control)) {
        if (UIColorScheme == 4) ApplyRollPanelLook(panel, c);
        return;
    }
    // Check boxes and radio buttons are also QAbstractButtons; they are kept out here so that they
    // reach their own branches.
    if (auto* b = qobject_cast<QAbstractButton*>(control);
        b && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) {
        ApplySkinnedButtonLook(b);
        return;
    }
    if (auto* bar = qobject_cast<TQProgressBar*>(control)) {
        ApplyProgressBarLook(bar, c);
        return;
    }
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        SetTabStop(check, true);
        check->setCursor(Qt::PointingHandCursor);
        return;
    }
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
        // Radio buttons leave the tab order but can still be focused by a click if their policy
        // allowed it.
        SetTabStop(radio, false);
        radio->setCursor(Qt::PointingHandCursor);
        return;
    }
    if (auto* slider = qobject_cast<TSlideBar*>(control)) {
        ApplySlideBarLook(slider);
        return;
    }
    // Other heirs of QAbstractSpinBox, such as the date and time editors, keep their frame.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control);
        spin && (qobject_cast<QSpinBox*>(spin) || qobject_cast<QDoubleSpinBox*>(spin))) {
        spin->setFrame(false);
        return;
    }
    if (auto* box = qobject_cast<TpvScrollBox*>(control)) {
        box->horizontalScrollBar()->setTracking(true);
        box->verticalScrollBar()->setTracking(true);
        return;
    }
    if (auto* tree = qobject_cast<QTreeView*>(control)) {
        if (UIColorScheme == 4) ApplyTreeLook(tree, c);
        return;
    }
    // The image view control lives above this layer; it is reached through its colour property.
    if (control->inherits("TImageContainer")) {
        if (UIColorScheme == 4) control->setProperty("Color", c.ViewBackgroundColor);
        return;
    }
    if (control->inherits("TStripView")) {
        if (UIColorScheme == 4) ApplyStripLook(control, c);
        return;
    }
    if (auto* bevel = qobject_cast<TColorBevel*>(control)) {
        // The bevel's colour comes from a fixed grey and not from DesignColors, so it is the same
        // in every scheme.
        bevel->SetBgColor(ShadeColor(Bgr(0x808080), -0.2f));
        return;
    }
}
