/*
 * Builds the menu bar and the window's single-key actions, and decides at each key press who gets
 * the key. Opening a menu runs a handler that computes the item states from the form through the
 * free functions FileMenuState and EditMenuState. The application-wide event filter emits the same
 * opening signal before a menu shortcut is matched, so keys and mouse follow one set of rules.
 * KeyItems, FKeyItems and the shortcut table are tied together by position. BuildShortcutTable
 * fills the table that RestoreShortcuts reads, so it has to run before the key actions can get
 * their keys.
 */
#include "main/window/MainMenus.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "common/SmallTypes.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "main/browsing/BrowserOperations.h"
#include "main/dialogs/AboutBox.h"
#include "main/timeline/ManualAlign.h"
#include "main/window/OvMainForm.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Items of the language menu: "menuLang0" to "menuLang10".
constexpr int LanguageItems = 11;

// Turns a menu caption into status line text. The character \x01 holds the place of an escaped &&
// while the single mnemonic marks are removed: "Save && &Exit..." ends as "Save & Exit".
QString PlainCaption(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove('&');
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    while (text.endsWith('.'))
        text.chop(1);
    return text.trimmed();
}

// These are the keys that eventFilter leaves to their actions while the browser has the keyboard,
// and claims for any other control that holds the focus.
bool IsOperationKeyItem(const QAction* a) {
    const QString name = a->objectName();
    return name == QLatin1String("menuKeyDelete") || name == QLatin1String("menuKeyRotateLeft") ||
           name == QLatin1String("menuKeyRotateRight");
}

// A null widget gives false, since qobject_cast passes null through. Spin boxes are listed because
// they take the focus themselves instead of their inner line edit.
bool IsTextField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}
} // namespace

// ---- The shortcut table ----

TShortcutTable MakeShortcutTable() {
    const auto ctrl = Qt::ControlModifier;
    const auto keypad = Qt::KeypadModifier;
    const auto shift = Qt::ShiftModifier;
    // KeyItems refers to these rows by position, so a row inserted in the middle would shift the
    // keys of the items after it; add new rows at the end. Rows 2 and 3 repeat the keys of 17 and
    // 18, and KeyItems uses the latter pair.
    return {
        QKeySequence(Qt::Key_Space),                 // 0
        QKeySequence(Qt::Key_Backspace),             // 1
        QKeySequence(ctrl | keypad | Qt::Key_Plus),  // 2
        QKeySequence(ctrl | keypad | Qt::Key_Minus), // 3
        QKeySequence(Qt::Key_Return),                // 4
        QKeySequence(Qt::Key_Delete),                // 5
        QKeySequence(Qt::Key_L),                     // 6
        QKeySequence(Qt::Key_R),                     // 7
        QKeySequence(ctrl | Qt::Key_C),              // 8
        QKeySequence(ctrl | Qt::Key_V),              // 9
        QKeySequence(Qt::Key_Escape),                // 10
        QKeySequence(shift | Qt::Key_BracketLeft),   // 11
        QKeySequence(shift | Qt::Key_BracketRight),  // 12
        QKeySequence(Qt::Key_BracketLeft),           // 13
        QKeySequence(Qt::Key_BracketRight),          // 14
        QKeySequence(ctrl | Qt::Key_Equal),          // 15
        QKeySequence(ctrl | Qt::Key_Minus),          // 16
        QKeySequence(ctrl | keypad | Qt::Key_Plus),  // 17
        QKeySequence(ctrl | keypad | Qt::Key_Minus), // 18
        QKeySequence(Qt::Key_Left),                  // 19
        QKeySequence(Qt::Key_Right),                 // 20
        QKeySequence(Qt::Key_Home),                  // 21
        QKeySequence(Qt::Key_End),                   // 22
        QKeySequence(Qt::Key_PageUp),                // 23
        QKeySequence(Qt::Key_PageDown),              // 24
        QKeySequence(shift | Qt::Key_F7),            // 25
        QKeySequence(Qt::Key_F7),                    // 26
        QKeySequence(ctrl | shift | Qt::Key_F7),     // 27
        QKeySequence(shift | Qt::Key_F4),            // 28
    };
}

// The second value is a row of MakeShortcutTable, and -1 means no key. The order matters twice:
// FKeyItems is built in the same order and paired by index, and ShortcutsSuspended looks at the
// first entry alone, which must therefore be one that has a key.
const std::vector<TKeyItem>& KeyItems() {
    // Most of these items only take their key; nothing else happens.
    static const std::vector<TKeyItem> items = {
        {"menuKeySpace", 0},
        {"menuKeyReturn", 4},
        {"menuKeyShiftLeftSquare", 11},
        {"menuKeyShiftRightSquare", 12},
        {"menuKeyLeftSquare", 13},
        {"menuKeyRightSquare", 14},
        {"menuKeyCtrlPlus", 15},
        {"menuKeyCtrlMinus", 16},
        {"menuKeyCtrlPlus2", 17},
        {"menuKeyCtrlMinus2", 18},
        {"menuKeyImageLeft", 21},
        {"menuKeyImageRight", 22},
        {"menuKeyImageUp", 23},
        {"menuKeyImageDown", 24},
        {"menuKeyLeft", -1},
        {"menuKeyRight", -1},
        // The browser's file operations (their handlers are the browser's).
        {"menuKeyDelete", 5},
        {"menuKeyRotateLeft", 6},
        {"menuKeyRotateRight", 7},
    };
    return items;
}

// ---- What a menu shows when it opens ----

TFileMenuState FileMenuState(bool leftPanelShown, int browserFiles, int timelineItems, bool busy) {
    TFileMenuState s;
    // Being busy does not hide this item; menuFileClick disables it instead.
    s.AddCurrentFolderVisible = leftPanelShown && browserFiles > 0;
    s.ClearSrcEnabled = timelineItems > 0 && !busy;
    return s;
}

// Works from its arguments alone and changes nothing, so A1Click can run it at every opening of
// the menu and for a shortcut as well.
TEditMenuState EditMenuState(const TTimeSyncModel& model, const QString& sourceImage, bool busy) {
    TEditMenuState s;
    const int file = model.CurrentFileIndex;
    // An index outside the list, such as -1 for no current file, leaves Picked empty, and the
    // rules below take that as no file.
    if (file >= 0 && file < int(model.FilesSelected.size()))
        s.Picked = model.FilesSelected[size_t(file)].FilePath;
    bool anyShift = false;
    for (const TFolderSelected& f : model.FoldersSelected)
        anyShift = anyShift || f.Shift != 0;
    const bool folderCurrent =
        model.CurrentFolderIndex >= 0 && model.CurrentFolderIndex < int(model.FoldersSelected.size());
    const bool fileCurrent = !s.Picked.isEmpty();
    s.UseAsSourceEnabled = fileCurrent && !busy;
    s.TargetsVisible = CanUseAsTarget(s.Picked, sourceImage);
    s.ResetAllEnabled = anyShift && !busy;
    // A current folder is enough, even when its shift is 0. With just a current file some folder
    // must be shifted: shifts of 0 and 0 leave the item disabled, 0 and 5 enable it.
    s.ResetCurrentEnabled = (folderCurrent || (fileCurrent && anyShift)) && !busy;
    return s;
}

QString HintWithShortcut(const QString& hint, const QKeySequence& key) {
    const QString keys = ShortcutDisplayText(key).trimmed();
    if (keys.isEmpty()) return hint;
    if (hint.isEmpty()) return keys;
    // Both texts go into one arg call, so a "%1" or "%2" inside the hint is not taken for a place
    // to fill.
    return QStringLiteral("%1 (%2)").arg(hint, keys);
}

// Marks a free letter or digit of the caption as its mnemonic and adds it in lower case to used,
// which the captions of one menu share. With used "a", "Add Folder" becomes "Add &Folder" and used
// becomes "af". When no character is free, the caption comes back without a mark.
QString WithMnemonic(const QString& caption, QString& used) {
    QString text = caption;
    // Ampersands of the caption itself are doubled first, so that Qt shows them as text and does
    // not read them as mnemonic marks.
    text.replace('&', QLatin1String("&&"));
    auto free = [&](int i) {
        const QChar c = text[i];
        // A character right after an ampersand is passed over, because a mark put there would run
        // into the escaped pair.
        return c.isLetterOrNumber() && !used.contains(c.toLower()) && (i == 0 || text[i - 1] != '&');
    };
    int pick = -1;
    // The first pass looks at the starts of words; the second takes any free character.
    for (int i = 0; i < text.size() && pick < 0; ++i)
        if ((i == 0 || !text[i - 1].isLetterOrNumber()) && free(i)) pick = i;
    for (int i = 0; i < text.size() && pick < 0; ++i)
        if (free(i)) pick = i;
    if (pick < 0) return text;
    used += text[pick].toLower();
    return text.left(pick) + '&' + text.mid(pick);
}

namespace {
// The language keys of the addresses that help contents and the home page open.
constexpr const char* HelpContentsKey = "ALS_URL_MARLEVANT";
// This is the same key as for the help contents, so both addresses are equal and BuildMenuBar
// hides the home page item. A key that leads to another address would bring it back.
constexpr const char* HomePageKey = "ALS_URL_MARLEVANT";
} // namespace

QString TutorialVideoPath() {
    return ProgramPath + QStringLiteral("tutorials/ostrevan_tutorials.avi");
}

// ---- The menus ----

TMainMenus::TMainMenus(TOvMainForm& form) : QObject(&form), FForm(form) {
    setObjectName("MainMenus");
    // The help commands open their addresses through this replaceable function; its false result
    // makes OpenHelpAddress show the address to the user.
    OpenAddress = [](const QString& address) { return OpenUrl(address); };
    BuildMenuBar();
    BuildKeyItems();
    // On the application the filter sees events of all widgets, dialogs included, so eventFilter
    // has to check which window an event belongs to.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // RestoreShortcuts reads FTable, so the form must have started; while it is closing the
        // keys are left alone.
        if (state == Qt::ApplicationActive && FForm.Started() && !FForm.Closing()) RestoreShortcuts();
    });
}

// Searches all descendants of the form and gives null when the name is not found, which the
// callers here test for. The object names set below are therefore part of how the menus work and
// must stay unique.
QAction* TMainMenus::Item(const QString& name) const {
    return FForm.findChild<QAction*>(name);
}

// The action belongs to the form and the menu merely lists it, which is how Item finds it by name.
// The caller passes the same used string for all items of one menu, and the status tip is made
// from the finished caption without its marks.
QAction* TMainMenus::AddItem(QMenu* menu, const char* name, const QString& key, QString& used,
                             const QKeySequence& shortcut) {
    auto* a = new QAction(WithMnemonic(GetLanguageTextCap(key), used), &FForm);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(shortcut);
    a->setStatusTip(HintWithShortcut(PlainCaption(a->text()), shortcut));
    menu->addAction(a);
    return a;
}

void TMainMenus::BuildMenuBar() {
    // The menu bar sits in the first tool bar of the dock, beside the add and save buttons.
    FToolBar = new QToolBar(QStringLiteral("AdvToolBar1"), &FForm);
    FToolBar->setObjectName("AdvToolBar1");
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    // The main window's own context menu lists the tool bars by these actions; hiding this one
    // keeps the user from switching off the bar that holds the menu.
    FToolBar->toggleViewAction()->setVisible(false);
    // Centred in the row, which the add and save buttons make taller than the menu bar.
    auto* holder = new QWidget(FToolBar);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    FMenuBar = new QMenuBar(holder);
    FMenuBar->setObjectName("MainMenu1");
    // On a desktop with a global menu bar Qt would otherwise move the menus out of this tool bar.
    FMenuBar->setNativeMenuBar(false);
    column->addStretch(1);
    column->addWidget(FMenuBar);
    column->addStretch(1);
    FToolBar->addWidget(holder);
    FForm.addToolBar(Qt::TopToolBarArea, FToolBar);

    // Mnemonics must differ among things shown together, so the menu titles share this string,
    // while the items of each menu share used, which is cleared before the next menu.
    QString titles;
    // File
    QMenu* file = FMenuBar->addMenu(WithMnemonic(GetLanguageTextCap("ALS_FILE"), titles));
    file->setObjectName("menuFile");
    QString used;
    QAction* addImages =
        AddItem(file, "menuAdd", "COS_ADD_IMAGES...", used, QKeySequence(Qt::ControlModifier | Qt::Key_O));
    connect(addImages, &QAction::triggered, &FForm, [this] { FForm.menuAddClick(); });
    QAction* addFolder = AddItem(file, "menuAddCurrentFolder", "ALS_ADD_FOLDER_TO_SRC", used);
    connect(addFolder, &QAction::triggered, &FForm, [this] {
        if (!FForm.IsBusy()) FForm.sbAddClick();
    });
    QAction* clear = AddItem(file, "menuClearSrc", "ALS_CLEAR_SRC_LIST", used,
                             QKeySequence(Qt::ControlModifier | Qt::Key_Delete));
    // Nothing may empty the lists while a job works through them.
    connect(clear, &QAction::triggered, &FForm, [this] {
        if (!FForm.IsBusy()) FForm.menuClearSrcClick();
    });
    QAction* recent = file->addSeparator();
    recent->setObjectName("N1");
    // Numbering starts at 1 for both the object name and the number given to f1Click. The items
    // stay hidden until the File menu's opening handler calls UpdateRecentFoldersMenu.
    for (int i = 1; i <= RecentFolderCount; ++i) {
        auto* item = new QAction(&FForm);
        item->setObjectName(QStringLiteral("menuFolder%1").arg(i));
        item->setVisible(false);
        connect(item, &QAction::triggered, &FForm, [this, i] { FForm.f1Click(i); });
        file->addAction(item);
    }
    file->addSeparator();
    QAction* exit =
        AddItem(file, "menuExit", "ALS_EXIT", used, QKeySequence(Qt::ControlModifier | Qt::Key_Q));
    connect(exit, &QAction::triggered, this, &TMainMenus::menuExitClick);
    connect(file, &QMenu::aboutToShow, this, &TMainMenus::menuFileClick);

    // Edit
    QMenu* edit = FMenuBar->addMenu(WithMnemonic(GetLanguageTextCap("ALS_EDIT"), titles));
    edit->setObjectName("A1");
    used.clear();
    QAction* view = AddItem(edit, "menuViewImage", "ALS_VIEW_IMAGE", used);
    // The key is named in the caption as text and not registered as a shortcut, so eventFilter
    // does not match it. The status tip is made anew because AddItem built it from the shorter
    // caption.
    view->setText(QStringLiteral("%1 (%2)").arg(view->text(), GetLanguageTextCap("ALS_SHORTCUT_1")));
    view->setStatusTip(PlainCaption(view->text()));
    // SetUpImageInfo finds this item by its name and connects the command, so a renamed item would
    // do nothing.
    AddItem(edit, "menuFileInfo", "ALS_FILE_INFO...", used, QKeySequence(Qt::ControlModifier | Qt::Key_I));
    QAction* source = AddItem(edit, "menuUseAsSource", "ALS_USE_AS_SRC", used);
    // The busy state is asked again at the click, since the item's enabled state dates from the
    // last time the menu's opening handler ran.
    connect(source, &QAction::triggered, &FForm, [this] {
        if (!FForm.IsBusy()) FForm.pmUseAsSourceClick();
    });
    QAction* before = AddItem(edit, "menuUseAsTargetBefore", "ALS_USE_AS_TARGET_BEFORE", used);
    connect(before, &QAction::triggered, &FForm, [this] {
        if (!FForm.IsBusy()) FForm.pmUseAsTargetClick(0);
    });
    QAction* after = AddItem(edit, "menuUseAsTargetAfter", "ALS_USE_AS_TARGET_AFTER", used);
    connect(after, &QAction::triggered, &FForm, [this] {
        if (!FForm.IsBusy()) FForm.pmUseAsTargetClick(1);
    });
    edit->addSeparator();
    QAction* resetCurrent = AddItem(edit, "menuResetShiftCurrent", "ALS_RESET_CURRENT_SHIFT", used);
    connect(resetCurrent, &QAction::triggered, &FForm, [this] {
        if (!FForm.IsBusy()) FForm.sbResetCurrentClick();
    });
    QAction* resetAll = AddItem(edit, "menuResetShiftAll", "ALS_RESET_ALL_SHIFT", used);
    connect(resetAll, &QAction::triggered, &FForm, [this] {
        if (!FForm.IsBusy()) FForm.sbResetClick();
    });
    edit->addSeparator();
    QAction* prefs =
        AddItem(edit, "menuPrefs", "ALS_PREFERENCES...", used, QKeySequence(Qt::ControlModifier | Qt::Key_K));
    connect(prefs, &QAction::triggered, &FForm, [this] { FForm.menuPrefsClick(); });
    // The submenu is a line of the Edit menu, so its mnemonic is drawn from that menu's used
    // string.
    QMenu* language = edit->addMenu(WithMnemonic(GetLanguageTextCap("ALS_LANGUAGE"), used));
    language->setObjectName("menuLanguage");
    language->menuAction()->setObjectName("menuLanguageItem");
    auto* languages = new QActionGroup(language);
    languages->setExclusive(true);
    for (int n = 0; n < LanguageItems; ++n) {
        auto* item = new QAction(QString::fromLatin1(LanguageTable[n].DisplayName), &FForm);
        item->setObjectName(QStringLiteral("menuLang%1").arg(n));
        item->setCheckable(true);
        languages->addAction(item);
        language->addAction(item);
        connect(item, &QAction::triggered, this, [this, n] { menuLang0Click(n); });
    }
    connect(edit, &QMenu::aboutToShow, this, &TMainMenus::A1Click);
    connect(language, &QMenu::aboutToShow, this, &TMainMenus::menuLanguageClick);

    // Help
    QMenu* help = FMenuBar->addMenu(WithMnemonic(GetLanguageTextCap("ALS_HELP"), titles));
    help->setObjectName("menuQuest");
    used.clear();
    QAction* show = AddItem(help, "menuHelp", "ALS_HELP_SHOW", used, QKeySequence(Qt::Key_F1));
    connect(show, &QAction::triggered, this, &TMainMenus::menuHelpClick);
    help->addSeparator();
    QAction* home = AddItem(help, "menuHomeDovrenix", "ALS_HELP_HOME", used);
    connect(home, &QAction::triggered, this, &TMainMenus::menuHomeDovrenixClick);
    // Two items that open one page would be one too many.
    home->setVisible(HelpAddress(HomePageKey) != HelpAddress(HelpContentsKey));
    QAction* forum = AddItem(help, "menuForum", "ALS_HELP_FORUM", used);
    connect(forum, &QAction::triggered, this, &TMainMenus::menuForumClick);
    QAction* maker = AddItem(help, "QuenvarHomePage1", "ALS_HELP_QUENVAR", used);
    connect(maker, &QAction::triggered, this, &TMainMenus::QuenvarHomePage1Click);
    QAction* tutorials = AddItem(help, "menuTutorials", "ALS_VIDEO_TUTORIALS...", used);
    tutorials->setStatusTip(GetLanguageTextCap("ALS_VIDEO_TUTORIALS_TT"));
    tutorials->setVisible(false);
    connect(tutorials, &QAction::triggered, this, &TMainMenus::menuTutorialsClick);
    help->addSeparator();
    QAction* about = AddItem(help, "menuAbout", "ALS_ABOUT_PROGRAM", used);
    connect(about, &QAction::triggered, this, &TMainMenus::menuAboutClick);
}

void TMainMenus::BuildKeyItems() {
    // Window actions rather than items of hidden menus: Qt ignores the shortcuts of hidden actions.
    for (const TKeyItem& k : KeyItems()) {
        auto* a = new QAction(&FForm);
        a->setObjectName(QString::fromLatin1(k.Name));
        a->setShortcutContext(Qt::WindowShortcut);
        a->setAutoRepeat(true);
        // Qt activates an action's shortcut through the widgets it has been added to; having the
        // form as parent would not be enough.
        FForm.addAction(a);
        FKeyItems.push_back(a);
    }
}

// The table is filled before the keys are handed out, because RestoreShortcuts indexes it.
void TMainMenus::BuildShortcutTable() {
    FTable = MakeShortcutTable();
    RestoreShortcuts();
}

// Takes the keys from the key items alone. Menu items such as Ctrl+O keep theirs, so they still
// work while a text field has the focus.
void TMainMenus::SuspendShortcuts() {
    for (QAction* a : FKeyItems)
        a->setShortcut(QKeySequence());
}

// Pairs both lists by index: menuKeyReturn stands second with row 4 and gets Return, while
// menuKeyLeft has -1 and gets an empty sequence. Calling it again with the keys in place gives the
// same result.
void TMainMenus::RestoreShortcuts() {
    const auto& items = KeyItems();
    for (size_t i = 0; i < items.size(); ++i)
        FKeyItems[i]->setShortcut(items[i].Key >= 0 ? FTable[size_t(items[i].Key)] : QKeySequence());
}

// The first key item speaks for them all, as they lose and regain their keys together. Without any
// key items the answer is true.
bool TMainMenus::ShortcutsSuspended() const {
    const QAction* space = FKeyItems.empty() ? nullptr : FKeyItems.front();
    return !space || space->shortcut().isEmpty();
}

// Takes the keys away while a text field of this window has the focus and gives them back
// otherwise; true means a text field has it. An editFocus of 0 skips the focus test, so suspended
// keys are restored.
bool TMainMenus::UpdateShortcutsForFocus(int editFocus) {
    // Under a modal window the keys stay as they are, so a suspension made for that window is not
    // undone by a key press.
    if (QApplication::activeModalWidget()) return false;
    if (editFocus != 0) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() == &FForm && IsTextField(focus)) {
            if (!ShortcutsSuspended()) SuspendShortcuts();
            return true;
        }
    }
    if (ShortcutsSuspended()) RestoreShortcuts();
    return false;
}

// Returns false on every path, so no event is withheld from its receiver. It works by changing the
// actions' keys and states and by accepting ShortcutOverride, which asks Qt to send the key as a
// plain key press instead of matching shortcuts.
bool TMainMenus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate && watched == &FForm && !FForm.Closing()) {
        RestoreShortcuts();
    } else if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() && !FForm.Closing()) {
        // The event climbs from the focused control to its parents: only its first delivery counts.
        auto* w = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (w->window() != &FForm || (focus && w != focus)) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Every key first tells whether a text field has the keyboard.
        UpdateShortcutsForFocus(key->key());
        // A menu item's key finds the item as its menu would show it now: the menu's opening handler runs
        // first, so the key is refused or taken by the rules of the moment.
        const QKeySequence pressed(key->keyCombination());
        // Looks at the direct items of the three menus, not into submenus. The break ends the
        // search of one menu and the next is still looked through.
        for (QAction* title : FMenuBar->actions())
            if (QMenu* menu = title->menu())
                for (const QAction* a : menu->actions())
                    if (!a->shortcut().isEmpty() && a->shortcut() == pressed) {
                        // For Ctrl+Delete this runs menuFileClick, which disables the clear item
                        // when the time line is empty; Qt then does not fire the shortcut of a
                        // disabled action.
                        emit menu->aboutToShow();
                        break;
                    }
        // A text field keeps Del, L, R and F2 for itself: they never reach the file operations there.
        if (IsTextField(w) && pressed == QKeySequence(Qt::Key_F2)) {
            event->accept();
            return false;
        }
        // The key items only take a key that the focused control does not use itself: the strips keep
        // their Home, End, page keys, Space and Enter, a focused button its Space. The browser's operation
        // keys (Del, L, R) are the browser's own; any other control keeps them (a tree finds an item by its
        // letter), and they delete or turn nothing there.
        if (w != &FForm && w->objectName() != QLatin1String("PanelCenter")) {
            // With Del pressed in the browser the event is not accepted and the key is left to its
            // action. Pressed in the folder tree, the same key is claimed for the tree.
            const bool inBrowser = KeyboardInBrowser(FForm.Browser(), w);
            for (QAction* a : FKeyItems)
                if (!a->shortcut().isEmpty() && a->shortcut() == pressed &&
                    !(IsOperationKeyItem(a) && inBrowser)) {
                    event->accept();
                    break;
                }
        }
    }
    return false;
}

// ---- Menu opening ----

TFileMenuState TMainMenus::FileState() const {
    // A strip that does not exist counts as empty, which hides the add item or disables the clear
    // item.
    const TStripView* browser = FForm.Browser();
    const TStripView* timeline = FForm.Timeline();
    return FileMenuState(FForm.LeftPanelShown(), browser ? browser->GetFileCount() : 0,
                         timeline ? timeline->Model().Count() : 0, FForm.IsBusy());
}

TEditMenuState TMainMenus::EditState() const {
    return EditMenuState(FForm.Sync(), FForm.SourceImagePath, FForm.IsBusy());
}

// Runs when the menu opens and also from eventFilter when one of its shortcuts is pressed, so it
// must not assume that the menu becomes visible.
void TMainMenus::menuFileClick() {
    const TFileMenuState s = FileState();
    if (QAction* a = Item("menuAddCurrentFolder")) {
        a->setVisible(s.AddCurrentFolderVisible);
        a->setEnabled(!FForm.IsBusy());
    }
    if (QAction* a = Item("menuClearSrc")) a->setEnabled(s.ClearSrcEnabled);
    if (QAction* a = Item("menuAdd")) a->setEnabled(!FForm.IsBusy());
    UpdateRecentFoldersMenu(&FForm);
}

void TMainMenus::A1Click() {
    const TEditMenuState s = EditState();
    FForm.PickedImagePath = s.Picked;
    if (QAction* a = Item("menuViewImage")) a->setEnabled(!s.Picked.isEmpty());
    if (QAction* a = Item("menuFileInfo")) a->setEnabled(!s.Picked.isEmpty() && !FForm.IsBusy());
    if (QAction* a = Item("menuPrefs")) a->setEnabled(!FForm.IsBusy());
    if (QAction* a = Item("menuUseAsSource")) a->setEnabled(s.UseAsSourceEnabled);
    for (const char* name : {"menuUseAsTargetBefore", "menuUseAsTargetAfter"})
        if (QAction* a = Item(QString::fromLatin1(name))) {
            a->setVisible(s.TargetsVisible);
            a->setEnabled(!FForm.IsBusy());
        }
    if (QAction* a = Item("menuResetShiftCurrent")) a->setEnabled(s.ResetCurrentEnabled);
    if (QAction* a = Item("menuResetShiftAll")) a->setEnabled(s.ResetAllEnabled);
}

void TMainMenus::menuLanguageClick() {
    for (int n = 0; n < LanguageItems; ++n) {
        QAction* a = Item(QStringLiteral("menuLang%1").arg(n));
        if (!a) continue;
        a->setText(QString::fromLatin1(LanguageTable[n].DisplayName));
        // A click checks the chosen item at once although the running language stays the same;
        // this puts the mark back on the running one at the next opening.
        a->setChecked(n == LanguageIndex);
        // A language is offered when its file exists, which is looked up anew at each opening.
        a->setVisible(QFileInfo(LanguageFilePath(ProgramPath, n)).isFile());
    }
}

// ---- Commands ----

void TMainMenus::menuLang0Click(int number) {
    if (number < 0 || number >= LanguageCount) return;
    // The question in the running language and, below it, in the chosen one.
    QString question = GetLanguageText("ALS_LANG_APPLY_WARNING");
    const QString file = LanguageFilePath(ProgramPath, number);
    if (QFileInfo(file).isFile()) {
        // The chosen language goes into an object of its own, needed for this one sentence, and
        // the running texts are still used for the rest of the dialog.
        std::shared_ptr<TMultiLangObj> chosen;
        LoadLanguageFile(chosen, file);
        // The same text twice (the running language chosen again) is said once.
        const QString other = IsLanguageLoaded(chosen)
                                  ? TranslateText("ALS_LANG_APPLY_WARNING", chosen.get(), true)
                                  : QString();
        if (!other.isEmpty() && other != question) question += QStringLiteral("\n \n") + other;
    }
    // Stored at once: without a restart the language applies at the next start.
    writeIniEntryInteger(QStringLiteral("Language"), number, QStringLiteral("Global"));
    if (MessageDialog(question, "ALS_LANGUAGE", mtInformation, 47, 1) == mrYes) {
        // The restart is asked for before the window closes, so the form knows of it by the time
        // its closing runs.
        FForm.RestartAfterLanguageChange();
        FForm.close();
    }
}

// Closing the window instead of quitting the application lets the form's close handling run first,
// which can also refuse.
void TMainMenus::menuExitClick() {
    FForm.close();
}

void TMainMenus::menuHelpClick() {
    OpenHelpAddress(HelpAddress(HelpContentsKey));
}

void TMainMenus::menuHomeDovrenixClick() {
    OpenHelpAddress(HelpAddress(HomePageKey));
}

void TMainMenus::menuForumClick() {
    OpenHelpAddress(HelpAddress("ALS_URL_FORUM"));
}

void TMainMenus::QuenvarHomePage1Click() {
    OpenHelpAddress(HelpAddress("ALS_URL_QUENVAR"));
}

// Without the video file on disk the web page opens with no question. With it the user chooses:
// mrYes opens the web page, mrThird the file, and any other answer opens nothing.
void TMainMenus::menuTutorialsClick() {
    if (!QFileInfo(TutorialVideoPath()).isFile()) {
        OpenTutorials(true);
        return;
    }
    const int answer = MessageDialog("ALS_WELCOME_TEXT", "ALS_VIDEO_TUTORIALS", mtInformation, 40, 1);
    if (answer == mrYes)
        OpenTutorials(true);
    else if (answer == mrThird)
        OpenTutorials(false);
}

void TMainMenus::OpenTutorials(bool fromWeb) {
    if (fromWeb) {
        OpenHelpAddress(TutorialAddress());
        return;
    }
    const QString video = TutorialVideoPath();
    // Checked here as well, since the file may have gone while the question was open; the user
    // then gets the error below with the path.
    if (QFileInfo(video).isFile()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(video))) CannotOpenAddress(video);
        return;
    }
    ShowErrorMessage(GetLanguageText("ER_FILE_NOT_FOUND:") + QStringLiteral("\n") +
                     ShortenText(video, 240, true));
}

void TMainMenus::OpenHelpAddress(const QString& address) {
    // An unset function counts as a failed opening, so the user gets the address either way.
    if (!OpenAddress || !OpenAddress(address)) CannotOpenAddress(address);
}

void TMainMenus::CannotOpenAddress(const QString& address) {
    // The address stands on a line of its own, so it can be selected and opened by hand.
    MessageDialog(GetLanguageText("ALS_CANNOT_OPEN_ADDRESS") + QStringLiteral("\n\n") + address, QString(),
                  mtWarning, 1, 1);
}

void TMainMenus::menuAboutClick() {
    // The box is not opened on top of another modal window.
    if (QApplication::activeModalWidget()) return;
    TAboutBox1 box(&FForm);
    box.exec();
}
