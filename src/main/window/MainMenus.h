#pragma once
// The main window's menu bar (File, Edit, Help) in its own tool bar, the hidden key items that take their
// keys from the shortcut table, and the rule that takes those single-key shortcuts away while a text field
// has the keyboard. Menu items are enabled and captioned when their menu opens.
#include "main/dialogs/WebPages.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class TOvMainForm;
class TTimeSyncModel;

// ---- The shortcut table ----

constexpr int ShortcutCount = 29;
using TShortcutTable = std::array<QKeySequence, ShortcutCount>;
// The keys in their fixed order: 0 Space, 1 Backspace, 2 Ctrl+Num +, ... 28 Shift+F4.
TShortcutTable MakeShortcutTable();

// One hidden key item: its name and the table entry it takes its key from (-1: none).
struct TKeyItem {
    const char* Name;
    int Key;
};
// The key items that are built, in the order they are made.
const std::vector<TKeyItem>& KeyItems();

// ---- What a menu shows when it opens ----

struct TFileMenuState {
    bool AddCurrentFolderVisible = false;
    bool ClearSrcEnabled = false;
};
// Adding the browser's folder needs the browser shown with a file in it; clearing needs items on the time
// line. Nothing that starts work is enabled while busy.
TFileMenuState FileMenuState(bool leftPanelShown, int browserFiles, int timelineItems, bool busy);

struct TEditMenuState {
    QString Picked; // the image the commands work on: the current file
    bool UseAsSourceEnabled = false;
    bool TargetsVisible = false;
    bool ResetCurrentEnabled = false;
    bool ResetAllEnabled = false;
};
TEditMenuState EditMenuState(const TTimeSyncModel& model, const QString& sourceImage, bool busy);

// A hint with its shortcut after it the way the desktop writes keys: "Clear source list (Ctrl+Del)".
QString HintWithShortcut(const QString& hint, const QKeySequence& key);
// A caption with a mnemonic: '&' before the first letter (a word's first letter preferred) not yet in used,
// which gets that letter. Ampersands of the text are kept as text.
QString WithMnemonic(const QString& caption, QString& used);

// The video tutorial installed with the program (its page on the web is in WebPages.h).
QString TutorialVideoPath();

// ---- The menus ----

class TMainMenus : public QObject {
    Q_OBJECT
public:
    explicit TMainMenus(TOvMainForm& form);

    // The tool bar that holds the menu bar ("AdvToolBar1").
    QToolBar* MenuToolBar() const { return FToolBar; }
    QMenuBar* MenuBar() const { return FMenuBar; }
    // A menu item or key item by its name ("menuClearSrc", "menuKeySpace"); null when there is none.
    QAction* Item(const QString& name) const;

    // Fills the table and gives the key items their keys.
    void BuildShortcutTable();
    const TShortcutTable& ShortcutTable() const { return FTable; }
    // Takes the keys away from the single-key items, and gives them back.
    void SuspendShortcuts();
    void RestoreShortcuts();
    bool ShortcutsSuspended() const;
    // The keyboard is in a text field: the single-key shortcuts are suspended (true); otherwise they come
    // back. Nothing while a modal window is up. editFocus is the key's code; 0 counts as not set.
    bool UpdateShortcutsForFocus(int editFocus);

    // What the File and Edit menus would show if they opened now; the source list's buttons follow them.
    TFileMenuState FileState() const;
    TEditMenuState EditState() const;
    // The handlers run when a menu opens.
    void menuFileClick();
    void A1Click();
    void menuLanguageClick();
    // The language of that number: asks to restart, then stores it.
    void menuLang0Click(int number);
    void menuExitClick();
    void menuHelpClick();
    void menuHomeDovrenixClick();
    void menuForumClick();
    void QuenvarHomePage1Click();
    // The video tutorial: asks web or this computer when the video lies in the program folder.
    void menuTutorialsClick();
    void OpenTutorials(bool fromWeb);
    // The about box, shown modally; nothing while another modal window is up.
    void menuAboutClick();

    // Opens a web page; tests replace it.
    std::function<bool(const QString& address)> OpenAddress;
    // Opens a help page; when that cannot be done the message box shows the address instead.
    void OpenHelpAddress(const QString& address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CannotOpenAddress(const QString& address);
    QAction* AddItem(QMenu* menu, const char* name, const QString& key, QString& used,
                     const QKeySequence& shortcut = QKeySequence());
    void BuildMenuBar();
    void BuildKeyItems();

    TOvMainForm& FForm;
    QToolBar* FToolBar = nullptr;
    QMenuBar* FMenuBar = nullptr;
    TShortcutTable FTable;
    std::vector<QAction*> FKeyItems;
};
