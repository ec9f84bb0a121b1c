/*
 * Gives a form its font, colours, texts and shortcut hints. PrepareForm sets up the interface font
 * and the window colours, then walks the tree of children from the form down. At an object it
 * handles, the walk first translates the texts, then sets a widget's font and calls the look hook,
 * or adds an action's shortcut to its hint. Marks kept as dynamic properties on the objects stop a
 * repeated pass from translating them again. InitPlaceholders belongs before the first form,
 * because it empties the key list whose positions the objects store.
 */
#include "controls/FormLocalize.h"

#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "controls/ColorBevel.h"
#include "controls/ControlLook.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <QtDebug>

QFont UIFont;
QColor UIFontColor;
int UIColorScheme = 4;
// The empty first entry keeps number 0 free, so a helpContext of 0 means that an object has no
// key.
QStringList TextKeys{QString()};
QString SliderHintUp, SliderHintDown, SliderHintReset, RollPanelHintExpand, RollPanelHintCollapse;
std::function<void(QWidget*)> ApplyControlLook = ApplyPerClassLook;

namespace {
const char* const TextProperties[] = {"text",      "title",           "windowTitle", "toolTip",
                                      "statusTip", "placeholderText", "whatsThis"};
const char* const TranslatedMark = "ovTranslated";

int TagOf(const QObject* o) {
    return o->property("tag").toInt();
}
} // namespace

void CreateUIFont() {
    UIFont = QApplication::font();
    if (!UIFontColor.isValid()) UIFontColor = QApplication::palette().color(QPalette::WindowText);
    AfterCreateUIFont();
}

void AfterCreateUIFont() {}

QString DefaultProgramUrl() {
    return QStringLiteral("https://www.quenvar.com/redirect.php?id=ostrevan_quenvar");
}

// Cuts the scheme and everything from the first slash on: "host/page?id=1" gives "host". Without a
// slash the trimmed rest is returned whole.
QString GetUrlHost(const QString& url) {
    QString s = url;
    s.remove(QStringLiteral("https://"), Qt::CaseInsensitive);
    s.remove(QStringLiteral("http://"), Qt::CaseInsensitive);
    s = s.trimmed();
    const int slash = s.indexOf('/');
    return slash < 0 ? s : s.left(slash);
}

void InitPlaceholders() {
    TextKeys = QStringList{QString()};
    SetPlaceholderValue("%PROGRAMNAME", "Quenvar Ostrevan");
    const QString url = GetLanguageTextDef("ALS_URL_QUENVAR", DefaultProgramUrl());
    SetPlaceholderValue("%PROGRAMURL", url);
    SetPlaceholderValue("%PROGRAMURLSHORT", GetUrlHost(url));
    SetPlaceholderValue("%COMPANY", GetLanguageText("ALS_COMPANY_NAME", true));
    SetPlaceholderValue("%COMPANYSHORT", GetLanguageText("ALS_COMPANY_NAME_SHORT", true));
    SliderHintUp = GetLanguageText("ALS_SLIDER_UP", true);
    SliderHintDown = GetLanguageText("ALS_SLIDER_DOWN", true);
    SliderHintReset = GetLanguageText("ALS_SLIDER_RESET", true);
    RollPanelHintExpand = GetLanguageText("ALS_EXPAND_PANEL", true);
    RollPanelHintCollapse = GetLanguageText("ALS_COLLAPSE_PANEL", true);
}

bool IsTranslatableProperty(const QString& name) {
    static const QStringList never = {
        "Name",       "ImeName",           "HelpKeyword", "HelpFile",     "Category",
        "InitialDir", "DefaultICCProfile", "CacheDir",    "DefaultExt",   "FileName",
        "Filter",     "RegKeyStr",         "postStr",     "getStr",       "URL",
        "Version",    "CaptionTemplate",   "StatusText",  "RequestMethod"};
    return !never.contains(name, Qt::CaseSensitive);
}

// The number is the key's place in TextKeys: the first key after the empty entry gets 1. Equal
// texts are appended again and get numbers of their own. ALS_CLOSE_MENU gets 0, the number for no
// key.
int RegisterTextKey(const QString& text) {
    const QString key = StripTrailingPunctuation(text);
    if (key == QLatin1String("ALS_CLOSE_MENU")) return 0;
    TextKeys.append(key);
    return int(TextKeys.size()) - 1;
}

QString ShortcutDisplayText(const QKeySequence& shortcut) {
    if (shortcut.isEmpty()) return QString();
    QStringList parts;
    for (int i = 0; i < shortcut.count(); ++i) {
        const QKeyCombination combo = shortcut[i];
        QString keyName;
        switch (combo.key()) {
        case Qt::Key_Left:
            keyName = GetLanguageTextCap("KEY_LEFT");
            break;
        case Qt::Key_Right:
            keyName = GetLanguageTextCap("KEY_RIGHT");
            break;
        case Qt::Key_Up:
            keyName = GetLanguageTextCap("KEY_UP");
            break;
        case Qt::Key_Down:
            keyName = GetLanguageTextCap("KEY_DOWN");
            break;
        case Qt::Key_Space:
            keyName = GetLanguageTextCap("ALS_SPACE");
            break;
        case Qt::Key_Backspace:
            keyName = GetLanguageTextCap("ALS_BKSPACE");
            break;
        default:
            parts << QKeySequence(combo).toString(QKeySequence::NativeText);
            continue;
        }
        // Only the key itself is named in the language; the modifiers keep their usual text.
        const QString mods = QKeySequence(QKeyCombination(combo.keyboardModifiers(), Qt::Key_A))
                                 .toString(QKeySequence::NativeText)
                                 .chopped(1);
        // For Ctrl+Left, the sequence with A in place of the arrow reads "Ctrl+A"; without its
        // last character "Ctrl+" remains, and the language's name for the key follows. Without
        // modifiers the prefix is empty.
        parts << mods + keyName;
    }
    return parts.join(QStringLiteral(", "));
}

namespace {
QString CombineHintAndShortcut(const QString& translatedHint, const QKeySequence& shortcut) {
    // The line break with a bracket marks a hint that already carries its shortcut; it is returned
    // as it is, so that no second shortcut is added.
    if (translatedHint.contains(QStringLiteral("\r\n("))) return translatedHint;
    const QString text = ShortcutDisplayText(shortcut).trimmed();
    // An empty result tells the callers to leave the tool tip alone.
    if (text.isEmpty()) return QString();
    return QStringLiteral("%1%2(%3)").arg(translatedHint, QStringLiteral("\r\n"), text);
}
} // namespace

QString AddShortcutToHint(QAction* item, QAction* action, QString& hint) {
    hint.clear();
    if (!item) return hint;
    // QAction gives its text when no tool tip was set, so a tool tip equal to the text counts as
    // none.
    const QString translated =
        GetLanguageTextCap(item->toolTip() == item->text() ? QString() : item->toolTip());
    if (translated.trimmed().isEmpty()) return hint;
    const QKeySequence shortcut = action ? action->shortcut() : item->shortcut();
    hint = CombineHintAndShortcut(translated, shortcut);
    if (!hint.isEmpty()) item->setToolTip(hint);
    return hint;
}

// The shortcut comes from the action alone, so without one there is nothing to add. hint and the
// return value carry the same text, empty when the tool tip was left unchanged.
QString AddShortcutToControlHint(QWidget* control, QAction* action, QString& hint) {
    hint.clear();
    if (!control || !action) return hint;
    const QString translated = GetLanguageTextCap(control->toolTip());
    if (translated.trimmed().isEmpty()) return hint;
    hint = CombineHintAndShortcut(translated, action->shortcut());
    if (!hint.isEmpty()) control->setToolTip(hint);
    return hint;
}

void TranslateComponentProperties(QObject* component, const TMultiLangObj* language, bool noTranslate) {
    // Without a loaded language nothing is marked or numbered, so a later pass can still do the
    // whole work.
    if (!component || !IsLanguageLoaded(language)) return;
    try {
        const QMetaObject* mo = component->metaObject();
        auto readText = [&](const char* name) {
            const int i = mo->indexOfProperty(name);
            return i < 0 ? QString() : mo->property(i).read(component).toString();
        };
        // Caption and hint are read before the translation, because the keys registered at the end
        // come from the untranslated texts. The title stands in for controls such as group boxes,
        // which have no text property.
        QString caption = readText("text");
        if (caption.isEmpty()) caption = readText("title");
        const QString hint = readText("toolTip").trimmed();

        // Texts are translated once per object, so a second pass over the same form changes nothing.
        if (!noTranslate && !component->property(TranslatedMark).toBool()) {
            component->setProperty(TranslatedMark, true);
            for (const char* name : TextProperties) {
                const int i = mo->indexOfProperty(name);
                if (i < 0 || !IsTranslatableProperty(QString::fromLatin1(name))) continue;
                const QMetaProperty p = mo->property(i);
                if (!p.isWritable() || p.metaType().id() != QMetaType::QString) continue;
                const QString value = p.read(component).toString();
                if (value.isEmpty()) continue;
                p.write(component, TranslateText(value, language, true));
            }
            if (auto* combo = qobject_cast<QComboBox*>(component)) {
                for (int i = 0; i < combo->count(); ++i)
                    combo->setItemText(i, TranslateText(combo->itemText(i), language, true));
                // Translation can change the alphabetical order, hence the new sort. QComboBox has
                // no such property itself, so "sorted" has to be set on it as a dynamic one.
                if (combo->property("sorted").toBool()) combo->model()->sort(0);
            } else if (auto* list = qobject_cast<QListWidget*>(component)) {
                for (int i = 0; i < list->count(); ++i)
                    list->item(i)->setText(TranslateText(list->item(i)->text(), language, true));
                if (list->isSortingEnabled()) list->sortItems();
            } else if (auto* tree = qobject_cast<QTreeWidget*>(component)) {
                if (QTreeWidgetItem* header = tree->headerItem())
                    for (int c = 0; c < header->columnCount(); ++c)
                        header->setText(c, TranslateText(header->text(c), language, true));
                for (QTreeWidgetItemIterator it(tree); *it; ++it)
                    for (int c = 0; c < (*it)->columnCount(); ++c)
                        if (!(*it)->text(c).isEmpty())
                            (*it)->setText(c, TranslateText((*it)->text(c), language, true));
            } else if (auto* tabs = qobject_cast<QTabWidget*>(component)) {
                for (int i = 0; i < tabs->count(); ++i) {
                    tabs->setTabText(i, TranslateText(tabs->tabText(i), language, true));
                    if (!tabs->tabToolTip(i).isEmpty())
                        tabs->setTabToolTip(i, TranslateText(tabs->tabToolTip(i), language, true));
                }
            }
        }

        // The help-context number is given once, from the caption or else the hint as they stood.
        if (component->property("helpContext").toInt() != 0) return;
        const bool noHint = hint.isEmpty() || hint == QLatin1String("0");
        if (qobject_cast<QAction*>(component)) {
            // An action prefers its hint: "Open" with the hint "Open a file" registers the hint,
            // but a caption such as "ALS_OPEN" wins over it. A widget takes its caption whenever
            // it has one.
            if (caption.startsWith(QLatin1String("ALS_")) || (!caption.isEmpty() && noHint))
                component->setProperty("helpContext", RegisterTextKey(caption));
            else if (!noHint)
                component->setProperty("helpContext", RegisterTextKey(hint));
        } else if (component->isWidgetType()) {
            if (!caption.isEmpty())
                component->setProperty("helpContext", RegisterTextKey(caption));
            else if (!noHint)
                component->setProperty("helpContext", RegisterTextKey(hint));
        }
    } catch (const std::exception& e) {
        qWarning() << "TranslateComponentProperties:" << e.what();
    }
}

namespace {
void HandleComponent(QObject* component, const TMultiLangObj* language, bool noTranslate, bool force) {
    // With noTranslate a forced pass still sends widgets through, only to number their keys;
    // actions are left out.
    if (!noTranslate || (force && component->isWidgetType()))
        TranslateComponentProperties(component, language, noTranslate);
    if (auto* w = qobject_cast<QWidget*>(component)) {
        QFont f = UIFont;
        f.setBold(w->font().bold());
        f.setItalic(w->font().italic());
        f.setUnderline(w->font().underline());
        // Has to be read before setFont, which sets this attribute itself.
        const bool ownFont = w->testAttribute(Qt::WA_SetFont);
        // An interface font sized in points has no pixel size; a control sized in pixels then
        // keeps its own size.
        if (w->font().pixelSize() > 0 && f.pixelSize() <= 0) f.setPixelSize(w->font().pixelSize());
        w->setFont(f);
        if (ownFont && UIFontColor.isValid()) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::WindowText, UIFontColor);
            pal.setColor(QPalette::ButtonText, UIFontColor);
            w->setPalette(pal);
        }
        if (ApplyControlLook) ApplyControlLook(w);
    }
    if (auto* a = qobject_cast<QAction*>(component)) {
        // Done once per action, since a second pass would send the finished hint through the
        // language lookup again.
        if (!a->property("ovHintDone").toBool()) {
            a->setProperty("ovHintDone", true);
            QString hint;
            AddShortcutToHint(a, nullptr, hint);
        }
    }
}
} // namespace

// With tag 0 everything is handled except controls tagged -1000 and what lies under them. With
// another tag, only widgets that carry it or lie under a widget that does are handled; objects
// that are no widgets, such as actions, are not.
void ApplyLookAndLanguage(QObject* component, const TMultiLangObj* language, bool noTranslate, bool force,
                          int tag) {
    if (!component) return;
    bool handle = tag == 0;
    bool excluded = false;
    if (auto* w = qobject_cast<QWidget*>(component)) {
        // The climb stops below the outermost widget, whose own tag is therefore not looked at.
        // The nearest match decides.
        for (QWidget* c = w; c && c->parentWidget(); c = c->parentWidget()) {
            if (TagOf(c) == -1000) {
                handle = false;
                excluded = true;
                break;
            }
            if (tag != 0 && TagOf(c) == tag) {
                handle = true;
                break;
            }
        }
    }
    if (handle) {
        HandleComponent(component, language, noTranslate, force);
    } else if (tag == 0 || excluded) {
        // An excluded branch ends here. When a tag merely did not match, the walk goes on, since a
        // control deeper down may carry it.
        return;
    }
    // A copy of the list, so that handling a child may add others without disturbing the loop.
    const QObjectList children = component->children();
    for (QObject* child : children)
        ApplyLookAndLanguage(child, language, noTranslate, force, tag);
}

void LocalizeForm(QWidget* form, bool noTranslate, bool force, int tag) {
    ApplyLookAndLanguage(form, CurrentLanguage().get(), noTranslate, force, tag);
}

void ApplySchemeFontColor(QWidget*) {
    if (UIColorScheme != 4) return;
    // The design text colour; before the theme set-up it still has its default.
    UIFontColor = DesignColors.TextColor.isValid() ? DesignColors.TextColor
                                                   : ShadeColor(QColor(255, 255, 255), -0.1f);
}

void PrepareForm(QWidget* form, bool translate, bool force) {
    if (!form) return;
    // CreateUIFont fills an unset colour from the palette; under scheme 4 the next step replaces
    // it. Both must come before the walk, which reads the font and the colour.
    if (UIFont.family().isEmpty()) CreateUIFont();
    if (UIColorScheme == 4) ApplySchemeFontColor(form);
    // The window colours come first: controls that take a palette of their own copy the form's.
    SetFormBackgroundBrush(form);
    LocalizeForm(form, !translate, force, 0);
}

// Copies inherited properties as well, since the meta-object counts them. A property the target
// lacks, cannot write or holds in another type is passed over and does not count as a failure;
// false means a missing object or a refused write, after which the rest is still copied.
bool CopyPublishedProperties(const QObject* source, QObject* target) {
    if (!source || !target) return false;
    bool ok = true;
    const QMetaObject* sm = source->metaObject();
    const QMetaObject* tm = target->metaObject();
    static const QStringList skip = {"name",       "objectname",      "picture",
                                     "hotpicture", "disabledpicture", "skindata"};
    for (int i = 0; i < sm->propertyCount(); ++i) {
        const QMetaProperty sp = sm->property(i);
        // Names are compared in lower case, so objectName is caught and the target keeps its own
        // name.
        if (skip.contains(QString::fromLatin1(sp.name()).toLower()) || !sp.isReadable()) continue;
        const int ti = tm->indexOfProperty(sp.name());
        if (ti < 0) continue;
        const QMetaProperty tp = tm->property(ti);
        if (!tp.isWritable() || tp.metaType() != sp.metaType()) continue;
        if (!tp.write(target, sp.read(source))) ok = false;
    }
    return ok;
}
