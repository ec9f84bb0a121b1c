#pragma once
// Translation and font set-up of every form when it is created, the placeholder values of the language texts,
// and the user-interface font.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QObject;
class QWidget;
class TMultiLangObj;

// The program's user-interface font and its text colour.
extern QFont UIFont;
extern QColor UIFontColor;
// Colour scheme of the forms; 4 is the dark one.
extern int UIColorScheme;
void CreateUIFont();
void AfterCreateUIFont();

// Keys whose indexes become the help-context numbers of controls; entry 0 is empty.
extern QStringList TextKeys;
// Hint texts of the custom controls, read once after the language is loaded.
extern QString SliderHintUp, SliderHintDown, SliderHintReset, RollPanelHintExpand, RollPanelHintCollapse;

// Address of the program's page; a setting of ours, kept here as the built-in default.
QString DefaultProgramUrl();
void InitPlaceholders();
// The host part of an address: the scheme ("http://" or "https://") removed, up to the first '/'.
QString GetUrlHost(const QString& url);

// The per-class look of the controls is applied through this hook (ApplyPerClassLook unless replaced).
extern std::function<void(QWidget*)> ApplyControlLook;

// Dynamic properties the walk honours: "tag" (-1000 keeps a subtree untouched), "helpContext".
void PrepareForm(QWidget* form, bool translate = true, bool force = false);
void ApplySchemeFontColor(QWidget* form);
void LocalizeForm(QWidget* form, bool noTranslate, bool force, int tag);
void ApplyLookAndLanguage(QObject* component, const TMultiLangObj* language, bool noTranslate, bool force,
                          int tag);
void TranslateComponentProperties(QObject* component, const TMultiLangObj* language, bool noTranslate);
bool IsTranslatableProperty(const QString& name);
int RegisterTextKey(const QString& text);
// Adds the shortcut (of action, else of item) to the translated hint as a second line "(Ctrl+Left)"; returns
// the hint, or empty when there is no shortcut (the item is then not changed).
QString AddShortcutToHint(QAction* item, QAction* action, QString& hint);
QString AddShortcutToControlHint(QWidget* control, QAction* action, QString& hint);
// The shortcut's text with the arrow, space and backspace keys named in the running language.
QString ShortcutDisplayText(const QKeySequence& shortcut);
bool CopyPublishedProperties(const QObject* source, QObject* target);
