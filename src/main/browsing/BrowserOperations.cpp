/*
 * Runs what the user can do with the browser's photos: rotate, flip, copy, move, rename, delete,
 * view and tick. The pop-up items and the keys both end in RunFileOperation, which collects the
 * target files, hands them to the method for the operation and tells the result when not all went
 * well. The methods work through RunPasses, which adds progress, cancelling and failure reasons to
 * the plain two-pass rule of RunFilePasses. BrowserPopupTag carries the chosen item from mouse or
 * key to the operation, so it must be set before RunFileOperation runs. Afterwards
 * BrowserFilesChanged brings both strips and the time model up to date.
 */
#include "main/browsing/BrowserOperations.h"
#include "main/browsing/BrowserSetup.h"
#include "main/dialogs/SilencedQuestions.h"

#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileOperations.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "common/SmallTypes.h"
#include "controls/Messages.h"
#include "main/browsing/FormInputName.h"
#include "main/browsing/FormRenaming.h"
#include "main/dialogs/FileChoosers.h"
#include "main/saving/SaveRun.h"
#include "main/services/WindowServices.h"
#include "main/timeline/TimeSync.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/shell/ShellPaths.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QtDebug>
#include <cerrno>

// ---- The rules ----

TFilePasses RunFilePasses(const QStringList& files,
                          const std::function<TFileStep(const QString& file, int index, int count)>& step,
                          const std::function<bool()>& cancelRequested) {
    // What fails in the first pass is tried once more in a second and last one. When 2 of 5 files
    // fail, the second pass calls step with indexes 0 and 1 and a count of 2, so the index is the
    // place in the pass, not in the whole list. Done adds up over both passes; an empty list gives
    // no pass at all.
    TFilePasses r;
    QStringList pass = files;
    for (int round = 0; round < 2 && !pass.isEmpty(); ++round) {
        // The second pass only when it may help: nothing stopped the run and something worked (or the file
        // is the only one).
        if (round == 1 && (r.Cancelled || (r.Done == 0 && files.size() != 1))) break;
        ++r.Passes;
        QStringList failed;
        for (int i = 0; i < pass.size(); ++i) {
            // Asked before each file, so a file already begun is finished before the run stops.
            if (cancelRequested && cancelRequested()) {
                r.Cancelled = true;
                // What was not reached counts as failed too.
                failed += pass.mid(i);
                break;
            }
            switch (step(pass[i], i, int(pass.size()))) {
            case TFileStep::Done:
                ++r.Done;
                break;
            case TFileStep::Failed:
                failed << pass[i];
                break;
            // A skipped file enters neither Done nor Failed and is not tried again.
            case TFileStep::Skipped:
                break;
            }
        }
        // When the second pass is not run, this still holds the failures of the first, and they
        // become r.Failed.
        pass = failed;
    }
    r.Failed = pass;
    return r;
}

// A run where all went well stays quiet. With 10 files, 8 done and 1 skipped, 9 is less than 10
// and the notice is shown.
bool FileRunNoticeWanted(bool cancelled, int done, int skipped, int count) {
    return cancelled || done + skipped < count;
}

// Counts the file at index as finished: of 3 files, index 0 gives 33 and index 2 gives 100. The
// 64-bit product keeps a long list from overflowing, and a count of 0 gives 100 instead of a
// division by zero.
int FileRunPercent(int index, int count) {
    return count > 0 ? int(qint64(index + 1) * 100 / count) : 100;
}

// Decides what the pop-up shows without touching a widget. tagKind is 0 for no item, 1 for a file
// and 2 for a folder. Ticked files come first: the item under the mouse becomes the target only
// when nothing is ticked.
TBrowserPopupState BrowserPopupState(int files, int checked, int tagKind, bool folderIsUsable) {
    TBrowserPopupState s;
    const bool target = checked > 0 || (checked == 0 && tagKind == 1);
    s.FolderPopup = checked == 0 && tagKind == 2 && folderIsUsable;
    s.CheckItemsVisible = files >= 1 && !s.FolderPopup;
    // With 12 files, 0 ticked leaves only "check all" and "invert" enabled, 5 ticked enables all
    // three, and 12 ticked turns "check all" off.
    s.CheckAllEnabled = checked < files;
    s.UncheckAllEnabled = checked > 0;
    s.InvertEnabled = files >= 1;
    s.OperationsVisible = target;
    // Viewing needs a file under the mouse, since ticks alone do not say which one to open.
    s.ViewVisible = target && tagKind == 1;
    s.Selected = checked > 0;
    return s;
}

// The key differs because the same item works on the ticked files or on the single file under the
// mouse. Operations whose caption stays the same get an empty key here; theirs is in RotateItems.
QString BrowserOperationCaptionKey(int operation, bool selected) {
    switch (operation) {
    case boRotateCCW: // the rotate sub-menu
        return selected ? QStringLiteral("ALS_NAVPANEL_ROTATE_SELECTED") : QStringLiteral("ALS_ROTATE");
    case boRename:
        return selected ? QStringLiteral("ALS_NAVPANEL_RENAME_SELECTED...")
                        : QStringLiteral("ALS_NAVPANEL_RENAME...");
    case boCopy:
        return selected ? QStringLiteral("ALS_NAVPANEL_COPY_SELECTED...") : QStringLiteral("ALS_COPY...");
    case boMove:
        return selected ? QStringLiteral("ALS_NAVPANEL_MOVE_SELECTED...")
                        : QStringLiteral("ALS_NAVPANEL_MOVE...");
    case boDelete:
        return selected ? QStringLiteral("ALS_NAVPANEL_DELETE_SELECTED") : QStringLiteral("ALS_DELETE");
    default:
        return QString();
    }
}

// Returns -1 for the ticked files, an index from 0 up for the selected item, and -2 when there is
// nothing to work on. The caller stops at -2, while -1 goes on and lets CollectBrowserFiles find
// the ticks.
int BrowserKeyTarget(int checked, int firstSelected) {
    if (checked > 0) return -1;
    return firstSelected >= 0 ? firstSelected : -2;
}

// Renaming is left out on purpose of the rule: its key also works while the keyboard is elsewhere
// in the window.
bool KeyActsOnlyInBrowser(int operation) {
    return operation == boDelete || operation == boRotateCCW || operation == boRotateCW ||
           operation == boCopy || operation == boMove;
}

// A single file is named in the title, several are only counted. The list must not be empty for
// the title to make sense.
QString CopyMoveFolderTitle(const QStringList& files, bool move) {
    if (files.size() == 1)
        return FillLanguageText(move ? QStringLiteral("ALS_SELECT_FOLDER_TO_MOVE_FILE")
                                     : QStringLiteral("ALS_SELECT_FOLDER_TO_COPY_FILE"),
                                {QFileInfo(files.first()).fileName()});
    return FillLanguageText(move ? QStringLiteral("ALS_SELECT_FOLDER_TO_MOVE_FILES")
                                 : QStringLiteral("ALS_SELECT_FOLDER_TO_COPY_FILES"),
                            {QString::number(files.size())});
}

// The focus may sit on a child of the browser, such as its viewport, so descendants count too. No
// focus at all gives false.
bool KeyboardInBrowser(const QWidget* browser, const QWidget* focus) {
    return browser && focus && (focus == browser || browser->isAncestorOf(focus));
}

// Names the first three files and the last, so the question stays short. Four files are all named
// without dots; ten give the first three, "..." and the tenth. Each path is cut to 120 characters.
QString DeletionListText(const QStringList& files) {
    QString text = QStringLiteral("\n");
    const int n = int(files.size());
    for (int i = 0; i < n && i < 3; ++i)
        text += ShortenText(files[i], 120, true) + QLatin1Char('\n');
    if (n > 4) text += QStringLiteral("...\n");
    if (n > 3) text += ShortenText(files.last(), 120, true) + QLatin1Char('\n');
    return text;
}

// Keeps the file's kind whatever was typed. For "IMG.JPG", "beach" becomes "beach.jpg",
// "beach.png" becomes "beach.png.jpg", and "beach.jpg" stays, as case is ignored. An empty result
// means the typed text left no usable name.
QString SingleRenameName(const QString& path, const QString& typed) {
    QString name = SafeUserFileName(typed);
    if (name.isEmpty()) return QString();
    const QString old = QFileInfo(path).fileName();
    const auto extOf = [](const QString& n) {
        const int dot = int(n.lastIndexOf('.'));
        // A dot in first place begins a name, not an extension, so ".photo" counts as having none.
        return dot > 0 ? n.mid(dot) : QString();
    };
    const QString oldExt = extOf(old);
    if (extOf(name).compare(oldExt, Qt::CaseInsensitive) != 0)
        name = SafeUserFileName(name + oldExt.toLower());
    return name;
}

// The result is looked at first, because it says more than a system error. Only for other results
// does the error number decide, and 0 means the system gave no reason.
QString FileOpFailureText(TFileOpResult result, int error) {
    switch (result) {
    case TFileOpResult::SourceMissing:
        return GetLanguageText("ALS_ERROR_NOT_FOUND");
    case TFileOpResult::TargetExists:
        return GetLanguageText("ALS_FILE_WHY_NAME_TAKEN");
    case TFileOpResult::BadName:
        return GetLanguageText("ALS_FILE_WHY_BAD_NAME");
    default:
        break;
    }
    if (error == EEXIST) return GetLanguageText("ALS_SAVE_WHY_NO_FREE_NAME");
    return error != 0 ? SystemErrorText(error) : GetLanguageText("ALS_FILE_WHY_UNKNOWN");
}

// With an error number the system's own text is added; 0 leaves only the general sentence.
QString TrashFailureText(int error) {
    if (error == 0) return GetLanguageText("ALS_FILE_WHY_NO_TRASH");
    return FillPlaceholders(GetLanguageText("ALS_FILE_WHY_NO_TRASH_BECAUSE"), {SystemErrorText(error)});
}

// Goes from the plainest cause to the most special one and stops at the first that fits: file
// gone, folder not writable, the turn's own refusal, the picture's header, the kind of file, and
// at last a general text. Call it straight after the failed turn, since ql_GetLastTurnRefusal
// tells only about the latest one.
QString RotationFailureText(const QString& path) {
    if (!SafeFileExists(path)) return GetLanguageText("ALS_ERROR_NOT_FOUND");
    // The turned picture is written beside the file and takes its name.
    if (const int error = FolderWriteError(path)) return SystemErrorText(error);
    // What the turn itself found comes first: the header alone cannot tell it.
    const TTurnWhy why = ql_GetLastTurnRefusal();
    // What is either the key of a language text or a ready piece of text; the prefix tells which.
    const QString what =
        why.What.startsWith("ALS_") ? GetLanguageText(why.What) : QString::fromUtf8(why.What);
    switch (why.Refusal) {
    case TTurnRefusal::Unreadable:
        return GetLanguageText("ALS_ROTATE_WHY_UNREADABLE");
    case TTurnRefusal::Coding:
        return FillLanguageText("ALS_ROTATE_WHY_CODING", {what});
    case TTurnRefusal::WouldLose:
        return FillLanguageText("ALS_ROTATE_WHY_WOULD_LOSE", {what});
    case TTurnRefusal::NotWhole:
        return FillLanguageText("ALS_ROTATE_WHY_NOT_WHOLE", {what});
    case TTurnRefusal::None:
        break;
    }
    // Reached only when the turn named no refusal, so the file itself is examined now.
    switch (ql_GetRotationRefusal(path)) {
    case TQlLoadError::TooLarge:
        return GetLanguageText("ALS_ROTATE_WHY_TOO_LARGE");
    case TQlLoadError::Damaged:
        return GetLanguageText("ALS_ROTATE_WHY_DAMAGED");
    case TQlLoadError::ArithmeticCoding:
        return GetLanguageText("ALS_ROTATE_WHY_ARITHMETIC");
    default:
        break;
    }
    if (!CanRotateImageFile(path)) return GetLanguageText("ALS_ROTATE_WHY_KIND");
    return GetLanguageText("ALS_ROTATE_WHY_FAILED");
}

// Without failures the text comes back unchanged; otherwise a blank line, a heading and one "path:
// reason" line per failure are joined to it.
QString FileRunNoticeText(const QString& text, const QList<QPair<QString, QString>>& failures) {
    if (failures.isEmpty()) return text;
    QStringList lines;
    for (const auto& f : failures)
        lines << f.first + QStringLiteral(": ") + f.second;
    return text + QStringLiteral("\n\n") + GetLanguageTextCap("ALS_FILE_FAILED_LIST") + QLatin1Char('\n') +
           NamedFailuresText(lines);
}

// ---- The pop-up and the keys ----

namespace {
// One row of the pop-up. The names must stay as they are, because the items are later found by
// object name when their state or caption changes or a key is pressed.
struct TPopupItem {
    const char* Name;
    int Operation;
    const char* Key;      // the caption key when it never changes
    const char* Shortcut; // shown after the caption
};
// These captions never change, so the caption key is given here and SetBrowserMenuCaptions leaves
// the rows alone.
const TPopupItem RotateItems[] = {
    {"menuBrowserRotateCCW", boRotateCCW, "ALS_ROT_CCW", "L"},
    {"menuBrowserRotateCW", boRotateCW, "ALS_ROT_CW", "R"},
    {"menuBrowserFlip", boFlip, "ALS_FLIP", nullptr},
    {"menuBrowserAutorotate", boAutoRotate, "ALS_AUTOROTATE", nullptr},
};
// The caption key is null, as BrowserOperationCaptionKey picks it by whether files are ticked.
const TPopupItem FileItems[] = {
    {"menuBrowserRename", boRename, nullptr, "F2"},
    {"menuBrowserCopy", boCopy, nullptr, "F5"},
    {"menuBrowserMove", boMove, nullptr, "F6"},
    {"menuBrowserDelete", boDelete, nullptr, "Del"},
};
// Indexed by operation number, so the rows must keep the order of those numbers: 1 to 3 turn or
// flip, 4 copies, 5 moves, 6 renames, 7 deletes. Row 0 is a placeholder without a text.
const char* const InfoKeys[] = {nullptr,
                                "ALS_FILE_ROTATE_INFO",
                                "ALS_FILE_ROTATE_INFO",
                                "ALS_FILE_ROTATE_INFO",
                                "ALS_FILE_COPY_INFO",
                                "ALS_FILE_MOVE_INFO",
                                "ALS_FILE_RENAME_INFO",
                                "ALS_FILE_DELETE_INFO"};

// A menu caption with its shortcut shown after a tab (the key itself is the window's key item).
QString WithShortcut(const QString& caption, const char* shortcut) {
    // The key text is written in the platform's own form. It is display only; putting it into the
    // caption does not make the item answer the key.
    if (!shortcut) return caption;
    return caption + QLatin1Char('\t') +
           QKeySequence(QString::fromLatin1(shortcut)).toString(QKeySequence::NativeText);
}

// Turns a menu caption into a title: the shortcut after the tab, the '&' marks and any closing
// punctuation go. Used for status tips and for the caption of questions and notices.
QString PlainCaption(const QString& caption) {
    QString t = caption.section('\t', 0, 0);
    t.remove('&');
    while (!t.isEmpty() && IsTrailingPunctuation(t.back()))
        t.chop(1);
    return t.trimmed();
}

// The operation travels in the item's data, where BuildBrowserMenu put it. No item gives 0.
int OperationOf(const QAction* item) {
    return item ? item->data().toInt() : 0;
}
} // namespace

TBrowserOperations::TBrowserOperations(TWindowServices& window, TBrowserSetup& folders,
                                       TFileChoosers& choosers, TTimeSyncModel& sync, QObject* parent)
    : QObject(parent), FWindow(window), FFolders(folders), FChoosers(choosers), FSync(sync) {
    setObjectName(QStringLiteral("BrowserOperations"));
}

// Signal connections end with this object by themselves, but these callbacks hold a plain pointer
// to it and must be emptied by hand.
TBrowserOperations::~TBrowserOperations() {
    // The browser may outlive this object: its questions no longer reach it.
    if (TStripView* browser = FWindow.Browser()) {
        browser->OnCanItemClick = nullptr;
        browser->OnCanItemDblClick = nullptr;
        browser->OnCanCheckChange = nullptr;
    }
}

// Builds the pop-up once and leaves all items in it; which of them show is settled each time it
// opens. The captions made here are those for the case that nothing is ticked.
void TBrowserOperations::BuildBrowserMenu() {
    FBrowserMenu = new QMenu(FWindow.Window());
    FBrowserMenu->setObjectName("PopupMenu_Browser");
    // Each item gets its object name for later lookup, its number as data and a status tip from
    // the caption key with "_TT" added.
    auto add = [this](QMenu* menu, const char* name, int data, const QString& key, const char* shortcut) {
        auto* a = new QAction(WithShortcut(GetLanguageTextCap(key), shortcut), menu);
        a->setObjectName(QString::fromLatin1(name));
        a->setData(data);
        a->setStatusTip(GetLanguageTextCap(key + QStringLiteral("_TT")));
        menu->addAction(a);
        return a;
    };
    QAction* view = add(FBrowserMenu, "menuBrowserView", boView, QStringLiteral("ALS_VIEW_IMAGE"), nullptr);
    connect(view, &QAction::triggered, this, [this, view] { RunFileOperation(view); });
    FBrowserMenu->addSeparator()->setObjectName("menuBrowserCheckSeparator");
    const struct {
        const char* Name;
        int Check;
        const char* Key;
    } checks[] = {{"menuBrowserSelectAll", bcCheckAll, "ALS_NAVPANEL_CHECK_ALL"},
                  {"menuBrowserUnSelectAll", bcUncheckAll, "ALS_NAVPANEL_UNCHECK_ALL"},
                  {"menuBrowserInvertSelection", bcInvert, "ALS_NAVPANEL_CHECK_REVERSE"}};
    for (const auto& c : checks) {
        QAction* a = add(FBrowserMenu, c.Name, c.Check, QString::fromLatin1(c.Key), nullptr);
        connect(a, &QAction::triggered, this, [this, check = c.Check] {
            // The click handler does not look for a busy window or an open dialog itself, so it is
            // done here.
            if (!FWindow.IsBusy() && !QApplication::activeModalWidget())
                menuBrowserInvertSelectionClick(check);
        });
    }
    FBrowserMenu->addSeparator()->setObjectName("menuBrowserFileSeparator");
    QMenu* rotate = FBrowserMenu->addMenu(GetLanguageTextCap("ALS_ROTATE"));
    rotate->setObjectName("menuBrowserRotateMenu");
    // The name goes to the sub-menu's action, because that is what gets hidden and given a new
    // caption; the menu object needs a name of its own.
    rotate->menuAction()->setObjectName("menuBrowserRotate");
    for (const TPopupItem& i : RotateItems) {
        QAction* a = add(rotate, i.Name, i.Operation, QString::fromLatin1(i.Key), i.Shortcut);
        connect(a, &QAction::triggered, this, [this, a] { RunFileOperation(a); });
    }
    for (const TPopupItem& i : FileItems) {
        QAction* a = add(FBrowserMenu, i.Name, i.Operation, BrowserOperationCaptionKey(i.Operation, false),
                         i.Shortcut);
        connect(a, &QAction::triggered, this, [this, a] { RunFileOperation(a); });
    }
    // The state is worked out just before the menu shows, as ticks and files may have changed
    // since the last time.
    connect(FBrowserMenu, &QMenu::aboutToShow, this, &TBrowserOperations::PopupMenu_BrowserPopup);

    // The keys: Del, L and R are taken from text fields and dialogs like the other single keys; F2, F5 and F6
    // keep theirs (F5 and F6 act only from the browser, F2 from anywhere but a text field).
    const struct {
        const char* Name;
        int Operation;
        Qt::Key Key;
    } fixed[] = {{"menuKeyCopy", boCopy, Qt::Key_F5},
                 {"menuKeyRename", boRename, Qt::Key_F2},
                 {"menuKeyMove", boMove, Qt::Key_F6}};
    for (const auto& k : fixed) {
        auto* a = new QAction(FWindow.Window());
        a->setObjectName(QString::fromLatin1(k.Name));
        a->setShortcut(QKeySequence(k.Key));
        a->setShortcutContext(Qt::WindowShortcut);
        // A shortcut works only through a widget that holds the action, so the item is added to
        // the window without appearing in a menu.
        FWindow.Window()->addAction(a);
        connect(a, &QAction::triggered, this, [this, op = k.Operation] { menuKeyDeleteClick(op); });
    }
}

// Links the single keys, whose items are made elsewhere and found through keyItem. A name it does
// not know is passed over and that key stays without effect here.
void TBrowserOperations::ConnectKeyItems(const std::function<QAction*(const QString& name)>& keyItem) {
    const struct {
        const char* Name;
        int Operation;
    } single[] = {
        {"menuKeyDelete", boDelete}, {"menuKeyRotateLeft", boRotateCCW}, {"menuKeyRotateRight", boRotateCW}};
    for (const auto& k : single)
        if (QAction* a = keyItem(QString::fromLatin1(k.Name)))
            connect(a, &QAction::triggered, this, [this, op = k.Operation] { menuKeyDeleteClick(op); });
}

// Searches the sub-menu as well, since findChild goes through all descendants. Gives null before
// the menu is built, which RunFileOperation accepts.
QAction* TBrowserOperations::BrowserMenuItem(const QString& name) const {
    return FBrowserMenu ? FBrowserMenu->findChild<QAction*>(name) : nullptr;
}

// Must run before an operation starts, because RunFileOperation takes the title of its questions
// and notices from the item's text.
void TBrowserOperations::SetBrowserMenuCaptions(bool selected) {
    if (QAction* rotate = BrowserMenuItem("menuBrowserRotate"))
        rotate->setText(GetLanguageTextCap(BrowserOperationCaptionKey(boRotateCCW, selected)));
    for (const TPopupItem& i : FileItems)
        if (QAction* a = BrowserMenuItem(QString::fromLatin1(i.Name))) {
            const QString caption = GetLanguageTextCap(BrowserOperationCaptionKey(i.Operation, selected));
            a->setText(WithShortcut(caption, i.Shortcut));
            // Replaces the tip made at building time, so the tip follows the caption between
            // ticked files and a single one.
            a->setStatusTip(PlainCaption(caption));
        }
}

// Gathers the facts from the strip, lets BrowserPopupState decide, and applies the answer to the
// items by name.
void TBrowserOperations::PopupMenu_BrowserPopup() {
    const TStripView* browser = FWindow.Browser();
    if (!browser) return;
    const TStripModel& m = browser->Model();
    const int checked = m.GetCheckedCount();
    int tagKind = 0;
    bool folderUsable = false;
    // The tag may be negative, or the list may have become shorter since it was set, so it is
    // checked against the present count.
    if (BrowserPopupTag >= 0 && BrowserPopupTag < m.Count()) {
        const TStripItemDataObj& d = *m.Data(BrowserPopupTag);
        tagKind = d.IsFolder ? 2 : 1;
        // The link to the parent folder and a folder that no longer exists are not usable as a
        // target.
        folderUsable = d.IsFolder && !d.IsParentLink && SafeDirectoryExists(d.FullPath);
    }
    const TBrowserPopupState s = BrowserPopupState(m.GetFileCount(), checked, tagKind, folderUsable);
    // An item that is not found is passed over. Items set without a third argument are always
    // enabled and differ only in being shown.
    auto set = [this](const char* name, bool visible, bool enabled = true) {
        if (QAction* a = BrowserMenuItem(QString::fromLatin1(name))) {
            a->setVisible(visible);
            a->setEnabled(enabled);
        }
    };
    set("menuBrowserSelectAll", s.CheckItemsVisible, s.CheckAllEnabled);
    set("menuBrowserUnSelectAll", s.CheckItemsVisible, s.UncheckAllEnabled);
    set("menuBrowserInvertSelection", s.CheckItemsVisible, s.InvertEnabled);
    set("menuBrowserCheckSeparator", s.CheckItemsVisible && s.ViewVisible);
    set("menuBrowserFileSeparator", s.OperationsVisible && s.CheckItemsVisible);
    for (const char* name : {"menuBrowserRotate", "menuBrowserRename", "menuBrowserCopy", "menuBrowserMove",
                             "menuBrowserDelete"})
        set(name, s.OperationsVisible);
    set("menuBrowserView", s.ViewVisible);
    // Done last so that the captions agree with the ticks the state was made from.
    SetBrowserMenuCaptions(s.Selected);
}

// Serves every operation key, not only Del. It sets the target as a right click would, then starts
// the matching menu item, so keys and menu share one way through RunFileOperation.
void TBrowserOperations::menuKeyDeleteClick(int operation) {
    const TStripView* browser = FWindow.Browser();
    if (!browser || FWindow.Closing() || FWindow.IsBusy() || QApplication::activeModalWidget()) return;
    // The keys work on what the browser shows; a hidden browser is left alone.
    if (FFolders.BrowserPanelHidden() || !browser->isVisible()) return;
    // With the keyboard on the time line, the source list, the folder tree or in a field, the user looks at
    // another photo (or a folder) than the browser's: a key that acts on the browser's files does nothing.
    if (KeyActsOnlyInBrowser(operation) && !KeyboardInBrowser(browser, QApplication::focusWidget())) return;
    const TStripModel& m = browser->Model();
    // A leftover tag from an earlier right click is overwritten here; otherwise the key could work
    // on that item instead of the selected one.
    BrowserPopupTag = BrowserKeyTarget(m.GetCheckedCount(), m.FirstSelected());
    if (BrowserPopupTag == -2) return;
    const char* name = nullptr;
    switch (operation) {
    case boDelete:
        name = "menuBrowserDelete";
        break;
    case boCopy:
        name = "menuBrowserCopy";
        break;
    case boMove:
        name = "menuBrowserMove";
        break;
    case boRename:
        name = "menuBrowserRename";
        break;
    case boRotateCCW:
        name = "menuBrowserRotateCCW";
        break;
    case boRotateCW:
        name = "menuBrowserRotateCW";
        break;
    default:
        return;
    }
    // The menu may not have been opened since the ticks changed, and the caption is read from the
    // item in the next step.
    SetBrowserMenuCaptions(m.GetCheckedCount() > 0);
    RunFileOperation(BrowserMenuItem(QString::fromLatin1(name)));
}

// Handles all three tick commands; any value but the two named ones inverts. Of files A ticked and
// B not, inverting leaves B ticked and A not.
void TBrowserOperations::menuBrowserInvertSelectionClick(int check) {
    TStripView* browser = FWindow.Browser();
    if (!browser) return;
    const TBusyGuard busy(FWindow.Busy());
    TStripModel& m = browser->Model();
    m.BeginUpdate();
    for (int i = 0; i < m.Count(); ++i) {
        const bool folder = m.Data(i)->IsFolder;
        // Folders always end unticked, whatever the command.
        const bool now = folder                  ? false
                         : check == bcCheckAll   ? true
                         : check == bcUncheckAll ? false
                                                 : !m.Item(i).Checked;
        // Only items that change are set, and the update bracket around the loop joins the changes
        // into one.
        if (m.Item(i).Checked != now) m.SetItemChecked(i, now);
    }
    m.EndUpdate();
    FFolders.UpdateBrowserHint();
    browser->viewport()->update();
}

// ---- Mouse, scrolling and size ----

QStringList TBrowserOperations::CollectBrowserFiles() const {
    // Ticked files win over the item the menu was opened on: with three ticked, a right click on a
    // fourth still gives the three. Folders and files that cannot be opened as images are left
    // out, so the list may come back empty even with ticks.
    QStringList files;
    const TStripView* browser = FWindow.Browser();
    if (!browser) return files;
    const TStripModel& m = browser->Model();
    if (m.GetCheckedCount() > 0) {
        for (int i = 0; i < m.Count(); ++i)
            if (m.Item(i).Checked && !m.Data(i)->IsFolder && IsOpenableImageFile(m.Data(i)->FullPath))
                files << m.Data(i)->FullPath;
    } else if (BrowserPopupTag >= 0 && BrowserPopupTag < m.Count() && !m.Data(BrowserPopupTag)->IsFolder &&
               IsOpenableImageFile(m.Data(BrowserPopupTag)->FullPath)) {
        files << m.Data(BrowserPopupTag)->FullPath;
    }
    return files;
}

// The browser strip must exist by now, as it is used without a check. Its callbacks hold this
// object until the destructor empties them.
void TBrowserOperations::ConnectBrowser() {
    TStripView* browser = FWindow.Browser();
    // Ticks show in the space of a check box, and a press anywhere on a photo ticks it.
    browser->CheckType = ectNoneWithSpace;
    browser->CheckOnClick = true;
    // A click reaches the strip only where the pointer is, so it is over the browser by itself.
    browser->OnCanItemClick = [this](bool& cancel) { cancel = FWindow.Closing(); };
    // The same rule is copied for the double click, so both are refused once the window is
    // closing.
    browser->OnCanItemDblClick = browser->OnCanItemClick;
    // While the list is loading its items are still changing, so ticks are refused until it is
    // done.
    browser->OnCanCheckChange = [this](int) {
        return !FWindow.Closing() && !FWindow.Browser()->Model().IsLoading();
    };
    connect(browser, &TStripView::ItemMouseDown, this, &TBrowserOperations::ImageBrowserItemMouseDown);
    connect(browser, &TStripView::ItemCheckChanged, this, [this] {
        if (!FWindow.Closing()) FFolders.UpdateBrowserHint();
    });
    // The time line stops making thumbnails while the browser scrolls and goes on at EndScroll;
    // the two handlers belong together, as the flag would otherwise stay set.
    connect(browser, &TStripView::StartScroll, this, [this] {
        if (TStripView* timeline = FWindow.Timeline(); !FWindow.Closing() && timeline)
            timeline->ThumbsPaused = true;
    });
    connect(browser, &TStripView::EndScroll, this, [this] {
        if (TStripView* timeline = FWindow.Timeline(); !FWindow.Closing() && timeline)
            timeline->ThumbsPaused = false;
    });
    // A hidden tree is not refreshed.
    connect(&browser->Model(), &TStripModel::FolderChange, this, [this] {
        TFrShellTree* tree = FFolders.FolderTree();
        if (!FWindow.Closing() && tree && tree->isVisible()) tree->UpdateFolderNodes();
    });
    connect(&browser->Model(), &TStripModel::ListChanged, this, [this] {
        if (!FWindow.Closing()) FFolders.UpdateBrowserHint();
    });
}

// The strip reports the press of any button; only the middle one is handled here. An index outside
// the list or a folder is ignored.
void TBrowserOperations::ImageBrowserItemMouseDown(int index, Qt::MouseButton button) {
    TStripView* browser = FWindow.Browser();
    if (FWindow.Closing() || !browser || index < 0 || index >= browser->Model().Count()) return;
    TStripModel& m = browser->Model();
    if (m.Data(index)->IsFolder) return;
    // The left button's tick is the strip's own (it ticks on a press anywhere on the item).
    if (button == Qt::MiddleButton && !m.IsLoading()) {
        // Ticking on the left button here as well would undo the strip's own tick.
        m.SetItemChecked(index, !m.Item(index).Checked);
        FFolders.UpdateBrowserHint();
        browser->viewport()->update();
    }
}

// Sees events of the strip and of its viewport: the size belongs to the strip, mouse presses
// arrive at the viewport. The event's type is tested before the cast to a mouse event.
void TBrowserOperations::BrowserEvent(QObject* watched, QEvent* event) {
    TStripView* browser = FWindow.Browser();
    if (!browser) return;
    if (watched == browser && event->type() == QEvent::Resize) ImageBrowserResize();
    if (watched == browser->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && !FWindow.Closing() &&
        !FWindow.IsBusy()) {
        // The pop-up is for the item under the mouse (a file, or a folder but ".."), else for the ticked
        // files.
        const TStripModel& m = browser->Model();
        const int index = browser->ItemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Cleared for every right click, so a click beside the items or on ".." cannot reuse the
        // item of the click before.
        BrowserPopupTag = -1;
        if (index >= 0 && index < m.Count() && m.Count() > 0) {
            const TStripItemDataObj& d = *m.Data(index);
            if ((!d.IsFolder && m.GetFileCount() > 0) || (d.IsFolder && !d.IsParentLink))
                BrowserPopupTag = index;
        }
        // With neither an item nor ticks there is nothing to offer and no menu opens.
        if (BrowserPopupTag >= 0 || m.GetCheckedCount() > 0) {
            const QPoint at = QCursor::pos() + QPoint(8, 8);
            // Opened from the event loop after this press has been handled, not from inside it.
            // The window may begin to close in between, so that is asked again.
            QTimer::singleShot(0, this, [this, at] {
                if (FBrowserMenu && !FWindow.Closing()) FBrowserMenu->popup(at);
            });
        }
    }
}

// Runs at each change of the strip's size, and the result depends only on the present width and
// scroll bar.
void TBrowserOperations::ImageBrowserResize() {
    TStripView* browser = FWindow.Browser();
    if (!browser) return;
    // One column of cells as wide as the browser, between the smallest thumbnail and 312.
    const int scrollBar =
        browser->verticalScrollBar()->isVisible() ? browser->verticalScrollBar()->width() : 0;
    // A browser 220 wide with a visible scroll bar of 17 gives 220 - 17 - 4 = 199, hence cells of
    // 199 by 239. A browser narrower than the smallest thumbnail keeps that smallest width.
    int w = std::max(browser->GetMinThumbSize(), browser->width() - scrollBar - 4);
    if (w > 311) w = 312;
    browser->SetCellSize(QSize(w, w + 40));
    // Below 1.3 times the smallest thumbnail a caption would hide most of the picture.
    browser->SetCaptionsVisible(w >= 1.3 * browser->GetMinThumbSize());
}

// ---- Running an operation ----

TFilePasses TBrowserOperations::RunPasses(
    const QStringList& files, bool withPanel, const QString& progressFormat,
    const std::function<TFileStep(const QString& file, int count, QString& reason)>& step) {
    // Joins a file method to RunFilePasses. The step does the work for one file and may fill in a
    // reason; the reasons end up in FFileRunFailures, which is only added to here, so the caller
    // has to clear it before a new run.
    if (withPanel) FWindow.ShowWaitPanel(true);
    const QString wait = GetLanguageTextCap("ALS_WAIT");
    // The latest reason of each file: a second try tells why it failed again.
    QHash<QString, QString> reasons;
    QStringList skippedWithReason;
    const TFilePasses r = RunFilePasses(
        files,
        [&](const QString& file, int index, int count) {
            // Held through the event handling below too, so a key or menu click that arrives there
            // finds the window busy and cannot start a second operation.
            const TBusyGuard busy(FWindow.Busy());
            QString reason;
            const TFileStep result = step(file, count, reason);
            // A failure without a reason is stored with an empty one. That keeps it apart from a
            // file that was never reached, which has no entry and is not listed.
            if (result == TFileStep::Failed || !reason.isEmpty()) reasons.insert(file, reason);
            if (result == TFileStep::Skipped && !reason.isEmpty()) skippedWithReason << file;
            if (FWindow.WaitPanelVisible()) {
                // The second of 5 files shows 40 percent. A second pass starts again from its own,
                // shorter count.
                FWindow.SetWaitText(progressFormat.arg(wait).arg(FileRunPercent(index, count)));
                // The window stays alive and the Cancel button can be pressed.
                QCoreApplication::processEvents();
            }
            return result;
        },
        [this, withPanel] {
            // The Cancel button counts only when this run shows the panel; closing the window ends
            // a run in any case.
            return (withPanel && FWindow.CancelRequested()) || BrowserStopRotation || FWindow.Closing();
        });
    if (withPanel) {
        FWindow.SetWaitText(wait);
        FWindow.HideWaitPanel();
    }
    // In the order of the list: what failed at the end, and what was left out for a reason of its own. A file
    // a stopped run did not reach has not failed.
    const QSet<QString> failed(r.Failed.begin(), r.Failed.end());
    const QSet<QString> left(skippedWithReason.begin(), skippedWithReason.end());
    // A file that failed first and worked on the second try is in neither set, so its old reason
    // is dropped. One that failed and was then not reached again keeps the reason of the first
    // try.
    for (const QString& f : files)
        if ((failed.contains(f) || left.contains(f)) && reasons.contains(f)) {
            const QString reason = reasons.value(f);
            FFileRunFailures.append({f, reason.isEmpty() ? GetLanguageText("ALS_FILE_WHY_UNKNOWN") : reason});
        }
    return r;
}

// Ends a run: every failure goes to the log, and the list is joined to the text shown to the user.
void TBrowserOperations::ShowFileRunNotice(const QString& caption, const QString& text) {
    for (const auto& f : FFileRunFailures)
        qWarning("%s: %s: %s", qUtf8Printable(caption), qUtf8Printable(f.first), qUtf8Printable(f.second));
    const QString shown = FileRunNoticeText(text, FFileRunFailures);
    const bool failures = !FFileRunFailures.isEmpty();
    // Emptied before the notice is shown, so these failures cannot turn up again in the next one;
    // whether there were any is remembered first.
    FFileRunFailures.clear();
    if (OnFileOperationNotice)
        OnFileOperationNotice(caption, shown);
    else
        // A list of files takes longer to read; the mouse on the notice holds it.
        FWindow.ShowNoticeText(caption, shown, failures ? 15 : 4, failures ? 1 : 0);
}

// The single entry for menu items and keys. The checks for closing, an open dialog and a busy
// window come before anything is collected, and the list of files is fixed before the operation
// begins to change the strip.
void TBrowserOperations::RunFileOperation(QAction* item) {
    const TStripView* browser = FWindow.Browser();
    if (!item || !browser || FWindow.Closing() || QApplication::activeModalWidget()) return;
    if (FWindow.IsBusy()) return;
    const int operation = OperationOf(item);
    FWindow.SetBusy(true);
    const QStringList files = CollectBrowserFiles();
    FWindow.ResetBusy();
    if (files.isEmpty()) {
        ShowErrorMessage(GetLanguageText("cap_no_files_sel"));
        return;
    }
    // Taken before the work starts, so the title stays the one the user chose, even if the
    // captions change meanwhile.
    const QString caption = PlainCaption(item->text());
    FFileRunFailures.clear();
    int done = 0, skipped = 0;
    bool cancelled = false;
    // Cleared by operations that tell their result themselves or have none to tell.
    bool notice = true;
    {
        const TBusyGuard busy(FWindow.Busy());
        switch (operation) {
        case boRotateCCW:
        case boRotateCW:
        case boFlip:
            done = RotateFiles(files,
                               operation == boRotateCCW  ? -1
                               : operation == boRotateCW ? 1
                                                         : 3,
                               cancelled);
            break;
        case boCopy:
        case boMove:
            done = CopyOrMoveFiles(files, operation == boMove, cancelled);
            break;
        case boRename:
            done = RenameBrowserFiles(files, cancelled, notice);
            break;
        case boDelete:
            done = DeleteFiles(files, caption, skipped, cancelled);
            break;
        case boAutoRotate:
            AutoRotateFiles(files);
            notice = false;
            break;
        case boView: {
            // The file under the mouse is opened even when others are ticked; without one it is
            // the first collected file.
            const QString path = BrowserPopupTag >= 0 && BrowserPopupTag < browser->Model().Count() &&
                                         !browser->Model().Data(BrowserPopupTag)->IsFolder
                                     ? browser->Model().Data(BrowserPopupTag)->FullPath
                                     : files.first();
            notice = false;
            if (OnViewFile) OnViewFile(path);
            break;
        }
        default:
            notice = false;
            break;
        }
    }
    FWindow.ResetBusy();
    // The bounds keep the lookup inside InfoKeys; numbers outside 1 to 7 have no result text.
    const char* infoKey = operation >= 1 && operation <= 7 ? InfoKeys[operation] : nullptr;
    if (notice && infoKey && FileRunNoticeWanted(cancelled, done, skipped, int(files.size()))) {
        // The text is given the files done and the files asked for, such as 8 and 10.
        const QString text = FillLanguageText(QString::fromLatin1(infoKey),
                                              {QString::number(done), QString::number(files.size())});
        ShowFileRunNotice(caption, text);
    }
    // A run that needed no notice may still have left reasons, and they must not appear under the
    // next one.
    FFileRunFailures.clear();
}

// After an operation the browser and the time line show the files as they now are: files that left their
// place leave both lists, renamed files keep their items under the new name, changed files get new pictures.
void TBrowserOperations::BrowserFilesChanged(const QStringList& gone,
                                             const std::vector<std::pair<QString, QString>>& renamed,
                                             const QStringList& changed) {
    // Either strip may be absent; the other is still brought up to date.
    for (TStripView* strip : {FWindow.Browser(), FWindow.Timeline()}) {
        if (!strip) continue;
        TStripModel& m = strip->Model();
        if (!gone.isEmpty()) m.DeleteItemsByPath(gone);
        if (!renamed.empty() || !changed.isEmpty()) {
            // Built after the deletions, because they shift the indexes. Paths are cleaned on both
            // sides so that two ways of writing one path meet.
            QHash<QString, int> index;
            for (int i = 0; i < m.Count(); ++i)
                index.insert(CleanPath(m.Data(i)->FullPath), i);
            for (const auto& r : renamed)
                if (const int i = index.value(CleanPath(r.first), -1); i >= 0) m.RenameItemAt(i, r.second);
            // A file that this strip does not show is passed over.
            for (const QString& c : changed)
                if (const int i = index.value(CleanPath(c), -1); i >= 0) m.RefreshThumbnailAt(i);
        }
        strip->viewport()->update();
    }
    // The time model is told as well, and the two numbers it returns, files dropped and files
    // followed to a new name, go on to whoever listens.
    const int left = FSync.ForgetFiles(gone);
    const int followed = renamed.empty() ? 0 : FSync.FilesRenamed(renamed);
    if (OnSourceFilesChanged) OnSourceFilesChanged(left, followed);
    FFolders.UpdateBrowserHint();
}

// Returns false when the user gave no answer for this file, which counts as skipped. True means a
// turn was tried, and failed tells whether it went wrong.
bool TBrowserOperations::RotateBrowserFile(int direction, const QString& path, bool& failed) {
    failed = false;
    // Direction -1 becomes operation 2, direction 1 becomes 1, and the flip, 3, stays 3.
    const int operation = direction == -1 ? 2 : direction == 1 ? 1 : 3;
    bool crop = false;
    // The choice is 0 while the user must be asked, 1 for cropping and 2 for not cropping. A
    // remembered choice skips the question and the check that leads to it.
    if (BrowserCropChoice != 0) {
        crop = BrowserCropChoice == 1;
    } else if (RotationNeedsCropChoice(path)) {
        const TBusySuspend question(FWindow.Busy());
        qint32 ticked = 0;
        const int answer = MessageDialog(ShortenText(path, 120, true) + QStringLiteral("\n\n") +
                                             GetLanguageText("ALS_CROP_AFTER_ROTATION_QUEST"),
                                         "ALS_ROTATION", mtQuestion, 32, 1, 2, &ticked);
        // Closing the question leaves only this file alone; with the box ticked it ends the whole
        // run before the next file.
        if (answer != mrYes && answer != mrNo) {
            if (ticked) BrowserStopRotation = true;
            return false;
        }
        crop = answer == mrYes;
        // With the box ticked the answer holds for the files that follow.
        if (ticked) BrowserCropChoice = crop ? 1 : 2;
    }
    failed = !RotateImageFileLossless(path, operation, crop);
    return true;
}

// Turns the files without loss and returns how many worked. The panel appears from two files on.
int TBrowserOperations::RotateFiles(const QStringList& files, int direction, bool& cancelled) {
    // A stop asked for in an earlier rotation must not end this one before its first file.
    BrowserStopRotation = false;
    QStringList turned;
    const TFilePasses r = RunPasses(files, files.size() >= 2, QStringLiteral("%1... %2%"),
                                    [&](const QString& f, int, QString& reason) {
                                        // A missing file is skipped with a reason: it is named in
                                        // the notice, yet not tried again, as a second try would
                                        // not bring it back.
                                        if (!SafeFileExists(f)) {
                                            reason = GetLanguageText("ALS_ERROR_NOT_FOUND");
                                            return TFileStep::Skipped;
                                        }
                                        bool failed = false;
                                        if (!RotateBrowserFile(direction, f, failed))
                                            return TFileStep::Skipped;
                                        if (failed) {
                                            // Asked for right after the failed turn, before
                                            // another file's turn replaces what the imaging code
                                            // remembers.
                                            reason = RotationFailureText(f);
                                            return TFileStep::Failed;
                                        }
                                        turned << f;
                                        return TFileStep::Done;
                                    });
    cancelled = r.Cancelled;
    // Runs after a cancelled run too, since the files turned before the stop need new pictures.
    BrowserFilesChanged({}, {}, turned);
    return r.Done;
}

// Turns each photo as its stored orientation says. It takes the busy guard, clears the failures
// and shows its notice itself, so it does not lean on RunFileOperation for them.
void TBrowserOperations::AutoRotateFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    if (AskBeforeAutorotate) {
        const TBusySuspend question(FWindow.Busy());
        qint32 ticked = 0;
        // One file is asked about as one, not as "1 files".
        const QString text =
            files.size() == 1 ? GetLanguageText("ALS_AUTOROTATE_QUESTION_ONE")
                              : FillLanguageText("ALS_AUTOROTATE_QUESTION", {QString::number(files.size())});
        if (MessageDialog(text, "ALS_AUTOROTATE", mtQuestion, 3, 1, 3, &ticked) != mrYes) return;
        // Reached only after a yes, so ticking the box and refusing does not switch the question
        // off.
        AskBeforeAutorotate = ticked == 0;
    }
    QStringList turned;
    TFilePasses r;
    FFileRunFailures.clear();
    {
        const TBusyGuard busy(FWindow.Busy());
        BrowserStopRotation = false;
        r = RunPasses(files, files.size() >= 2, QStringLiteral("%1... %2%"),
                      [&](const QString& f, int, QString& reason) {
                          bool failed = false;
                          // No crop question comes here: edges are cropped only if that choice was
                          // remembered earlier. A false result has two meanings, and failed tells
                          // them apart.
                          if (AutoRotateImageFile(f, BrowserCropChoice == 1, failed)) {
                              turned << f;
                              return TFileStep::Done;
                          }
                          // A file without a stored turn has nothing to do.
                          if (!failed) return TFileStep::Skipped;
                          reason = RotationFailureText(f);
                          return TFileStep::Failed;
                      });
    }
    BrowserFilesChanged({}, {}, turned);
    // The "nothing to rotate" text is kept for a full run without a turned file. Failures are
    // still listed below it.
    const QString text = r.Done > 0 || r.Cancelled
                             ? FillLanguageText("ALS_AUTOROTATE_FOLDER_RESULT",
                                                {QString::number(r.Done), QString::number(files.size())})
                             : GetLanguageText("ALS_NO_FILES_TO_ROTATE");
    ShowFileRunNotice(GetLanguageTextCap("ALS_AUTOROTATE"), text);
}

// Asks for a folder, then copies or moves there. The number returned is compared with the number
// of files to decide on a notice.
int TBrowserOperations::CopyOrMoveFiles(const QStringList& files, bool move, bool& cancelled) {
    // The remembered folder may have been removed since the last time; the pictures folder takes
    // its place.
    if (!SafeDirectoryExists(LastCopyMoveFolder)) LastCopyMoveFolder = GetPicturesFolder();
    const TStripModel& m = FWindow.Browser()->Model();
    // The chooser gets the file the menu was opened on if it still exists, else the first of the
    // list.
    const QString first = BrowserPopupTag >= 0 && BrowserPopupTag < m.Count() &&
                                  SafeFileExists(m.Data(BrowserPopupTag)->FullPath)
                              ? m.Data(BrowserPopupTag)->FullPath
                              : files.first();
    QString folder = LastCopyMoveFolder;
    bool chosen = false;
    {
        const TBusySuspend question(FWindow.Busy());
        chosen = FChoosers.AskForFolder(folder, first, LastCopyMoveFolder, QString(), dpTargetFolder,
                                        CopyMoveFolderTitle(files, move));
    }
    // Nothing to do: no folder, or the folder the files are in (however it is written).
    if (!chosen || folder.isEmpty() || IsSameFolder(folder, QFileInfo(files.first()).path())) {
        if (TFrShellTree* tree = FFolders.FolderTree()) tree->UpdateFolderNodes();
        // Claiming all files as done keeps the notice away, because nothing was asked for.
        return int(files.size());
    }
    LastCopyMoveFolder = IncludeTrailingSlash(folder);
    QStringList moved;
    const TFilePasses r = RunPasses(
        files, files.size() >= 2, QStringLiteral("%1... %2%"), [&](const QString& f, int, QString& reason) {
            int error = 0;
            const TFileOpResult result = move ? MoveFileToFolder(f, folder, nullptr, &error)
                                              : CopyFileToFolder(f, folder, nullptr, &error);
            if (result == TFileOpResult::Done) {
                // Only moved files leave the lists; after a copy the originals are still in place.
                if (move) moved << f;
                return TFileStep::Done;
            }
            // A file already in the target folder is left where it is and gets no failure reason.
            if (result == TFileOpResult::SameFolder) return TFileStep::Skipped;
            reason = FileOpFailureText(result, error);
            return TFileStep::Failed;
        });
    cancelled = r.Cancelled;
    if (move) BrowserFilesChanged(moved, {}, {});
    if (TFrShellTree* tree = FFolders.FolderTree()) tree->UpdateFolderNodes();
    return r.Done;
}

// Deletes in up to two steps: first as the settings say, then, for what the trash refused, for
// good after a second question. Both steps add to gone and to the number returned.
int TBrowserOperations::DeleteFiles(const QStringList& files, const QString& caption, int& skipped,
                                    bool& cancelled) {
    const bool toTrash = Settings.UseRecycleBin != 0;
    if (AskBeforeDelete) {
        const TBusySuspend question(FWindow.Busy());
        qint32 ticked = 0;
        // The question says whether the files go to the trash or are lost for good.
        const QString text =
            FillLanguageText(toTrash ? "ALS_FILE_DELETING_QUEST" : "ALS_FILE_DELETING_FOREVER_QUEST",
                             {QString::number(files.size()), DeletionListText(files)});
        if (MessageDialog(text, caption, mtQuestion, 3, 2, 3, &ticked) != mrYes) {
            skipped = 1;
            if (TFrShellTree* tree = FFolders.FolderTree()) tree->UpdateFolderNodes();
            return 0;
        }
        if (ticked) AskBeforeDelete = false;
    }
    QStringList gone;
    const TFilePasses r = RunPasses(files, files.size() >= 2, QStringLiteral("%1... %2%"),
                                    [&](const QString& f, int, QString& reason) {
                                        // A file that is already gone needs no deleting and gets
                                        // no reason.
                                        if (!SafeFileExists(f)) return TFileStep::Skipped;
                                        int error = 0;
                                        if (DeleteUserFile(f, toTrash, &error)) {
                                            gone << f;
                                            return TFileStep::Done;
                                        }
                                        // The same error is worded differently, because a file the
                                        // trash refused may still be deleted for good.
                                        reason = toTrash ? TrashFailureText(error)
                                                         : FileOpFailureText(TFileOpResult::Failed, error);
                                        return TFileStep::Failed;
                                    });
    cancelled = r.Cancelled;
    int done = r.Done;
    // Files the trash did not take are deleted for good only when the user says so, and only offered where
    // the user may delete them: the others keep the trash's reason in the closing notice.
    QStringList left, shown;
    for (const QString& f : r.Failed)
        if (SafeFileExists(f) && DeleteRightError(f) == 0) left << f;
    for (const auto& f : std::as_const(FFileRunFailures))
        if (left.contains(f.first))
            shown << ShortenText(f.first, 120, true) + QStringLiteral(": ") + f.second;
    // After a cancelled run r.Failed also holds files that were never tried, so deleting them for
    // good is not offered.
    if (toTrash && !left.isEmpty() && !cancelled) {
        const TBusySuspend question(FWindow.Busy());
        const QString text = FillLanguageText(
            "ALS_FILE_DELETE_NO_TRASH_QUEST",
            {QString::number(left.size()), QLatin1Char('\n') + NamedFailuresText(shown) + QLatin1Char('\n')});
        if (MessageDialog(text, caption, mtWarning, 3, 2) == mrYes) {
            // Holds the new reasons apart from the old ones until the list is put together again.
            QHash<QString, QString> still;
            for (const QString& f : left) {
                int error = 0;
                if (DeleteUserFile(f, false, &error)) {
                    gone << f;
                    ++done;
                } else {
                    still.insert(f, FileOpFailureText(TFileOpResult::Failed, error));
                }
            }
            // What is left is named with why it could not be deleted for good either.
            QList<QPair<QString, QString>> failures;
            // Files deleted in the second step leave the failures, those refused again get the
            // newer reason, and those never offered keep their first one.
            for (const auto& f : std::as_const(FFileRunFailures))
                if (!gone.contains(f.first)) failures.append({f.first, still.value(f.first, f.second)});
            FFileRunFailures = failures;
        }
    }
    // Called once after both steps, so the strips lose all deleted files together.
    BrowserFilesChanged(gone, {}, {});
    if (TFrShellTree* tree = FFolders.FolderTree()) tree->UpdateFolderNodes();
    return done;
}

// Returns 0 when the name already fits, 1 on failure and 3 when the file was renamed. The counter
// moves on for 0 and 3 only: if the second of three files fails, the third takes number 2 and the
// retried one number 3.
int TBrowserOperations::RenameOneFile(const QString& path, int& counter, int count, const QString& templ,
                                      QString& keepPath, TRenamePlan& plan, QString* reason) {
    // The number is padded to the digits of count, so with 12 files the third gets "03".
    const QString counterText = ZeroPadNumber(counter, int(QString::number(count).size()));
    // The name the preview showed: clashes numbered in the order of the files.
    const QString newPath = plan.NewPath(counterText, path, NoDateTime, templ);
    if (SamePath(newPath, path)) {
        ++counter;
        return 0;
    }
    QString made;
    int error = 0;
    const TFileOpResult r = RenameFileNoReplace(path, QFileInfo(newPath).fileName(), &made, &error);
    if (r == TFileOpResult::NothingToDo) {
        ++counter;
        return 0;
    }
    if (r != TFileOpResult::Done) {
        if (reason) *reason = FileOpFailureText(r, error);
        // The counter is left alone here, so a failure leaves no gap in the numbers.
        return 1;
    }
    ++counter;
    // The plan is told the name really given, so it can reckon with it for the files that follow.
    plan.Renamed(path, made);
    // Hands the new path back to a caller who passed the file's old one.
    if (SamePath(keepPath, path)) keepPath = made;
    return 3;
}

void TBrowserOperations::RenameFiles(const QStringList& files, const QString& templ, int& done,
                                     QString& keepPath, bool& cancelled) {
    // Counter and plan live across both passes, so a retried file goes on with the numbering
    // instead of starting again at 1.
    int counter = 1;
    TRenamePlan plan;
    std::vector<std::pair<QString, QString>> renamed;
    // The counter's width follows the length of the pass it is in.
    const TFilePasses r = RunPasses(
        files, files.size() > 9, QStringLiteral("%1 %2%"), [&](const QString& f, int count, QString& reason) {
            // Starts as the old path, which makes RenameOneFile put the new one in its place; the
            // pair of both is what the strips need.
            QString kept = f;
            const int result = RenameOneFile(f, counter, count, templ, kept, plan, &reason);
            if (result == 3) {
                renamed.emplace_back(f, kept);
                if (SamePath(keepPath, f)) keepPath = kept;
            }
            // A file already named as the template says is done too.
            return result == 1 ? TFileStep::Failed : TFileStep::Done;
        });
    done = r.Done;
    cancelled = r.Cancelled;
    BrowserFilesChanged({}, renamed, {});
}

// One existing file gets the simple name dialog, anything else the template dialog, which the
// simple one can also open. The simple way tells its errors itself and so leaves noticeWanted
// false.
int TBrowserOperations::RenameBrowserFiles(const QStringList& files, bool& cancelled, bool& noticeWanted) {
    noticeWanted = false;
    bool batch = files.size() > 1 || !SafeFileExists(files.first());
    // After a name that could not be given, the dialog comes back with what the user typed.
    QString typed;
    while (!batch) {
        const QString path = files.first();
        TFormInputMCName dialog(FWindow.Window());
        dialog.SetupNameDialog(TFormInputMCName::ModeFile, path);
        if (!typed.isEmpty()) dialog.edColorName->setText(typed);
        dialog.OnFormShow = [this] { FWindow.SuspendShortcuts(); };
        dialog.OnFormClose = [this] { FWindow.RestoreShortcuts(); };
        int result;
        {
            const TBusySuspend question(FWindow.Busy());
            result = dialog.exec();
        }
        // The user asked for the template dialog, so the same single file goes on below.
        if (result == TFormInputMCName::mrMore) {
            batch = true;
            break;
        }
        if (result != TFormInputMCName::mrSave || dialog.NewName.isEmpty()) return 0;
        // Kept before any check, so a refused name is in the field again when the dialog returns.
        typed = dialog.NewName;
        const QString name = SingleRenameName(path, dialog.NewName);
        if (name.isEmpty()) {
            ShowErrorMessage(GetLanguageText("ALS_FILE_RENAMING_ERROR"));
            continue;
        }
        // The comparison heeds case, so changing "a.jpg" to "A.jpg" still goes on to the renaming.
        if (name == QFileInfo(path).fileName()) return 1;
        QString made;
        int error = 0;
        const TFileOpResult r = RenameFileNoReplace(path, name, &made, &error);
        switch (r) {
        case TFileOpResult::Done:
            BrowserFilesChanged({}, {{path, made}}, {});
            // Selected under its new name, after the strips have learned it.
            FFolders.SelectBrowserFile(made);
            return 1;
        case TFileOpResult::NothingToDo:
            return 1;
        case TFileOpResult::TargetExists:
            // The name is taken: the dialog asks again.
            ShowErrorMessage(GetLanguageText("ALS_FILE_EXISTS"));
            // Goes on with the loop around the switch, which opens the dialog again.
            continue;
        default:
            ShowErrorMessage(GetLanguageText("ALS_FILE_RENAMING_ERROR") + QStringLiteral("\n\n") + path +
                             QStringLiteral(": ") + FileOpFailureText(r, error));
            return 0;
        }
    }
    // From here on the caller tells the result, as several files may each have a reason of their
    // own.
    noticeWanted = true;
    // Declared outside the try block, so a number already set survives an exception and is still
    // returned.
    int done = 0;
    try {
        TFormRenaming dialog(FWindow.Window());
        dialog.Files = files;
        dialog.OnFormShow = [this] { FWindow.SuspendShortcuts(); };
        dialog.OnFormClose = [this] { FWindow.RestoreShortcuts(); };
        int result;
        {
            const TBusySuspend question(FWindow.Busy());
            result = dialog.exec();
        }
        // Leaving the dialog any other way counts all files as done, which keeps the notice away.
        if (result != TFormRenaming::mrApply) {
            // Nothing asked for: no notice.
            return int(files.size());
        }
        QString keepPath;
        RenameFiles(files, dialog.TemplateText(), done, keepPath, cancelled);
        if (TStripView* browser = FWindow.Browser(); done > 0 && browser) {
            // The browser shows its folder again in name order, on the file it showed.
            const QString folder = IncludeTrailingSlash(QFileInfo(files.first()).path());
            browser->ClearItems();
            FFolders.OpenBrowserFolder(folder, keepPath, false);
        }
    } catch (const std::exception& e) {
        // An exception ends here in the log and does not reach the event loop.
        LogError(QStringLiteral("BROWSER_ACTION_RENAME: %1").arg(QString::fromUtf8(e.what())));
    }
    return done;
}
