#include "main/window/MainMenus.h"
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/window/OvMainForm.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {
// A shown, active main window whose close steps touch nothing of the process.
struct Window {
    TOvMainForm Form;
    QStringList Opened;
    bool Active = false;
    Window() {
        SettingsPath = ovtest::sandboxRoot() + "/menus-settings/";
        QDir().mkpath(SettingsPath);
        ovtest::QuietCloseSteps(Form);
        // With the browser hidden the start would open the add dialog of itself.
        ovtest::ShowSidePanels();
        Form.StartNewCopy = [] { return true; };
        Form.Menus().OpenAddress = [this](const QString& a) {
            Opened << a;
            return true;
        };
        Form.InitMainForm();
        Form.resize(1200, 800);
        Form.show();
        Form.FirstActivation();
        ovtest::RunFirstImageStep(Form);
        Active = ovtest::activate(Form);
        Centre()->setFocus();
        QApplication::processEvents();
    }
    QWidget* Centre() { return Form.findChild<QWidget*>("PanelCenter"); }
    QAction* Item(const char* name) { return Form.Menus().Item(QString::fromLatin1(name)); }
    // Presses a key where the keyboard is, as the user would.
    void Press(QKeyCombination key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &Form;
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        QApplication::processEvents();
    }
};

QToolButton* Button(TOvMainForm& f, const char* name) {
    return f.findChild<QToolButton*>(QString::fromLatin1(name));
}

// The source list's buttons as their menu items would be if the menus opened now (the buttons look every
// 200 ms).
bool ButtonsFollowTheMenus(TOvMainForm& f) {
    const TFileMenuState file = f.Menus().FileState();
    const TEditMenuState edit = f.Menus().EditState();
    return Button(f, "sbAdd")->isEnabled() == (file.AddCurrentFolderVisible && !f.IsBusy()) &&
           Button(f, "sbResetCurrent")->isEnabled() == edit.ResetCurrentEnabled &&
           Button(f, "sbReset")->isEnabled() == edit.ResetAllEnabled;
}

// Whether add, reset this folder and reset all are enabled, once the buttons have looked.
std::string ButtonStates(TOvMainForm& f) {
    EXPECT_TRUE(ovtest::waitFor([&f] { return ButtonsFollowTheMenus(f); }));
    std::string s;
    for (const char* name : {"sbAdd", "sbResetCurrent", "sbReset"})
        s += Button(f, name)->isEnabled() ? '1' : '0';
    return s;
}

void Click(TOvMainForm& f, const char* name) {
    QTest::mouseClick(Button(f, name), Qt::LeftButton);
    QApplication::processEvents();
}

// How far the brightest pixel of the button, as its row draws it, stands out from the row's background.
double DrawnGlyph(QToolButton* b) {
    QWidget* row = b->parentWidget();
    const QImage img = row->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    const QRect r(QPoint(int(b->x() * dpr), int(b->y() * dpr)),
                  QSize(int(b->width() * dpr), int(b->height() * dpr)));
    const double back = ovtest::luma(img.pixelColor(r.topLeft()));
    double best = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, std::abs(ovtest::luma(img.pixelColor(x, y)) - back));
    return best;
}

// Two photos of one camera in a folder of their own.
QString PhotoFolder(const QString& name) {
    const QString dir = ovtest::sandboxRoot() + "/" + name + "/";
    QDir().mkpath(dir);
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "IMG_0001.jpg");
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "IMG_0002.jpg");
    return dir;
}

// Takes the local files the desktop would open.
class TFileCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
    TFileCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~TFileCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
public slots:
    void Open(const QUrl& url) { Urls << url; }
};

struct BoxAnswers {
    QStringList Asked;
    int Answer = mrCancel;
    BoxAnswers() {
        MessageDialogHook = [this](TGJMessage& box) {
            Asked << box.TextLabel()->text();
            return Answer;
        };
    }
    ~BoxAnswers() { MessageDialogHook = nullptr; }
};
} // namespace

TEST(MainMenus, ShortcutTableHoldsItsKeysInOrder) {
    const TShortcutTable t = MakeShortcutTable();
    const struct {
        int Index;
        const char* Keys;
    } rows[] = {{0, "Space"},    {1, "Backspace"},   {2, "Ctrl+Num++"},  {3, "Ctrl+Num+-"},
                {4, "Return"},   {5, "Del"},         {6, "L"},           {7, "R"},
                {8, "Ctrl+C"},   {9, "Ctrl+V"},      {10, "Esc"},        {11, "Shift+["},
                {12, "Shift+]"}, {13, "["},          {14, "]"},          {15, "Ctrl+="},
                {16, "Ctrl+-"},  {17, "Ctrl+Num++"}, {18, "Ctrl+Num+-"}, {19, "Left"},
                {20, "Right"},   {21, "Home"},       {22, "End"},        {23, "PgUp"},
                {24, "PgDown"},  {25, "Shift+F7"},   {26, "F7"},         {27, "Ctrl+Shift+F7"},
                {28, "Shift+F4"}};
    ASSERT_EQ(std::size(rows), size_t(ShortcutCount));
    for (const auto& r : rows)
        EXPECT_EQ(t[size_t(r.Index)].toString(QKeySequence::PortableText).toStdString(), r.Keys) << r.Index;
}

TEST(MainMenus, EveryShortcutIsUniqueAndTriggersItsItem) {
    Window w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(w.Active) << "the window did not come to the front";
    BoxAnswers boxes;
    f.AddFolderFiles(PhotoFolder("keys"));
    ASSERT_EQ(f.Timeline()->GetFileCount(), 2);

    // No two items of the window share a key: Qt would run neither.
    QSet<QString> keys;
    for (QAction* a : f.findChildren<QAction*>()) {
        if (a->shortcut().isEmpty()) continue;
        const QString k = a->shortcut().toString(QKeySequence::PortableText);
        EXPECT_FALSE(keys.contains(k)) << k.toStdString();
        keys.insert(k);
    }

    const struct {
        const char* Item;
        QKeyCombination Key;
    } rows[] = {
        {"menuKeySpace", Qt::Key_Space},
        {"menuKeyReturn", Qt::Key_Return},
        {"menuKeyShiftLeftSquare", Qt::ShiftModifier | Qt::Key_BracketLeft},
        {"menuKeyShiftRightSquare", Qt::ShiftModifier | Qt::Key_BracketRight},
        {"menuKeyLeftSquare", Qt::Key_BracketLeft},
        {"menuKeyRightSquare", Qt::Key_BracketRight},
        {"menuKeyCtrlPlus", Qt::ControlModifier | Qt::Key_Equal},
        {"menuKeyCtrlMinus", Qt::ControlModifier | Qt::Key_Minus},
        {"menuKeyCtrlPlus2", Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus},
        {"menuKeyCtrlMinus2", Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus},
        {"menuKeyImageLeft", Qt::Key_Home},
        {"menuKeyImageRight", Qt::Key_End},
        {"menuKeyImageUp", Qt::Key_PageUp},
        {"menuKeyImageDown", Qt::Key_PageDown},
        {"menuClearSrc", Qt::ControlModifier | Qt::Key_Delete},
        {"menuHelp", Qt::Key_F1},
        {"menuExit", Qt::ControlModifier | Qt::Key_Q},
    };
    for (const auto& r : rows) {
        QAction* item = w.Item(r.Item);
        ASSERT_TRUE(item) << r.Item;
        QSignalSpy spy(item, &QAction::triggered);
        w.Centre()->setFocus();
        w.Press(r.Key);
        EXPECT_EQ(spy.count(), 1) << r.Item;
    }
    // The commands behind the keys ran: Ctrl+Del emptied the time line, F1 opened the help page, Ctrl+Q
    // closed the window.
    EXPECT_TRUE(f.Sync().FoldersSelected.empty());
    ASSERT_EQ(w.Opened.size(), 1);
    EXPECT_EQ(w.Opened[0], HelpAddress("ALS_URL_MARLEVANT"));
    EXPECT_TRUE(w.Opened[0].startsWith("https://"));
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.Closing());
}

TEST(MainMenus, TextFieldsAndStripsKeepTheirKeys) {
    Window w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(w.Active) << "the window did not come to the front";
    QAction* space = w.Item("menuKeySpace");
    QAction* bracket = w.Item("menuKeyLeftSquare");
    QAction* home = w.Item("menuKeyImageLeft");
    ASSERT_TRUE(space && bracket && home);
    QSignalSpy spaces(space, &QAction::triggered), brackets(bracket, &QAction::triggered),
        homes(home, &QAction::triggered);

    auto* edit = new QLineEdit(w.Centre());
    auto* spin = new QSpinBox(w.Centre());
    edit->show();
    spin->show();

    // Typing into a text field: the single keys are suspended and the text gets them.
    edit->setFocus();
    QApplication::processEvents();
    w.Press(Qt::Key_Space);
    w.Press(Qt::Key_BracketLeft);
    EXPECT_EQ(edit->text(), " [");
    EXPECT_TRUE(f.ShortcutsSuspended());
    EXPECT_TRUE(space->shortcut().isEmpty());
    spin->setFocus();
    QApplication::processEvents();
    w.Press(Qt::Key_Home);
    EXPECT_TRUE(f.ShortcutsSuspended());
    // The menu shortcuts with Ctrl stay: Ctrl+Del is still the clear command's, the field's word delete
    // aside.
    EXPECT_FALSE(w.Item("menuClearSrc")->shortcut().isEmpty());

    // The keyboard back on the centre: the keys come back and are taken again.
    w.Centre()->setFocus();
    QApplication::processEvents();
    w.Press(Qt::Key_Space);
    EXPECT_FALSE(f.ShortcutsSuspended());
    EXPECT_EQ(spaces.count(), 1);
    EXPECT_EQ(brackets.count(), 0);
    EXPECT_EQ(homes.count(), 0);

    // A focused strip keeps its own navigation keys.
    f.Timeline()->setFocus();
    QApplication::processEvents();
    w.Press(Qt::Key_Home);
    w.Press(Qt::Key_Space);
    EXPECT_EQ(homes.count(), 0);
    EXPECT_EQ(spaces.count(), 1);

    // While a modal window is up the focus rule does nothing.
    edit->setFocus();
    QApplication::processEvents();
    f.RestoreShortcuts();
    QDialog modal(&f);
    modal.setModal(true);
    modal.show();
    QApplication::processEvents();
    EXPECT_FALSE(f.UpdateShortcutsForFocus(Qt::Key_Space));
    EXPECT_FALSE(f.ShortcutsSuspended());
    // ... and the main window's keys stay with it: the dialog has the keyboard.
    const int before = spaces.count();
    QTest::keyClick(&modal, Qt::Key_Space);
    QTest::keyClick(&modal, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(spaces.count(), before);
    modal.close();
}

TEST(MainMenus, BusyWindowRefusesTheCommandsThatChangeTheLists) {
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.AddFolderFiles(PhotoFolder("busy"));
    ASSERT_EQ(f.Timeline()->GetFileCount(), 2);
    f.Sync().FoldersSelected[0].Shift = 1.0L / 24;

    f.SetBusy(true);
    // By key, from the menu and through the items the menus open with.
    ASSERT_TRUE(w.Active) << "the window did not come to the front";
    w.Press(Qt::ControlModifier | Qt::Key_Delete);
    w.Item("menuClearSrc")->trigger();
    w.Item("menuResetShiftAll")->trigger();
    EXPECT_EQ(f.Timeline()->GetFileCount(), 2);
    EXPECT_EQ(f.Sync().FoldersSelected[0].Shift, 1.0L / 24);
    f.Menus().menuFileClick();
    f.Menus().A1Click();
    EXPECT_FALSE(w.Item("menuClearSrc")->isEnabled());
    EXPECT_FALSE(w.Item("menuResetShiftAll")->isEnabled());
    EXPECT_FALSE(w.Item("menuUseAsSource")->isEnabled());

    EXPECT_TRUE(boxes.Asked.isEmpty());

    // The key finds the item as the menu would show it now, without the menu being opened in between; the
    // shift not saved is asked about first.
    f.SetBusy(false);
    boxes.Answer = mrYes;
    w.Press(Qt::ControlModifier | Qt::Key_Delete);
    EXPECT_EQ(f.Timeline()->GetFileCount(), 0);
    EXPECT_TRUE(f.Sync().FoldersSelected.empty());
    EXPECT_EQ(boxes.Asked, QStringList{GetLanguageTextCap("ALS_CLEAR_SRC_UNSAVED_SHIFTS")});
}

TEST(MainMenus, EditItemsFollowTheCurrentFileAndTheShifts) {
    TTimeSyncModel m;
    m.FoldersSelected.resize(2);
    m.FoldersSelected[0].FolderPath = "/a/";
    m.FoldersSelected[1].FolderPath = "/b/";
    m.FilesSelected.resize(2);
    m.FilesSelected[0].FilePath = "/a/1.jpg";
    m.FilesSelected[0].FolderPath = "/a/";
    m.FilesSelected[1].FilePath = "/b/2.jpg";
    m.FilesSelected[1].FolderPath = "/b/";
    const struct {
        int File, Folder;
        long double Shift;
        const char* Source;
        bool Busy;
        bool UseAsSource, Targets, ResetCurrent, ResetAll;
    } rows[] = {
        // nothing current: nothing to work on
        {-1, -1, 0, "", false, false, false, false, false},
        // a file: it can be the source; no shift, nothing to reset
        {0, -1, 0, "", false, true, false, false, false},
        {0, -1, 0.5, "", false, true, false, true, true},
        // a folder is current: its shift can always be reset
        {-1, 1, 0, "", false, false, false, true, false},
        // the source in another folder: the target items show
        {1, -1, 0, "/a/1.jpg", false, true, true, false, false},
        // the source in the same folder, or the picked image itself: no targets
        {0, -1, 0, "/a/1.jpg", false, true, false, false, false},
        // busy: nothing that starts work
        {0, -1, 0.5, "/b/2.jpg", true, false, true, false, false},
    };
    for (const auto& r : rows) {
        m.CurrentFileIndex = r.File;
        m.CurrentFolderIndex = r.Folder;
        m.FoldersSelected[1].Shift = r.Shift;
        const TEditMenuState s = EditMenuState(m, QString::fromLatin1(r.Source), r.Busy);
        const int row = int(&r - rows);
        EXPECT_EQ(s.Picked, r.File >= 0 ? m.FilesSelected[size_t(r.File)].FilePath : QString()) << row;
        EXPECT_EQ(s.UseAsSourceEnabled, r.UseAsSource) << row;
        EXPECT_EQ(s.TargetsVisible, r.Targets) << row;
        EXPECT_EQ(s.ResetCurrentEnabled, r.ResetCurrent) << row;
        EXPECT_EQ(s.ResetAllEnabled, r.ResetAll) << row;
    }

    // The file menu: adding the browser's files needs the browser shown with files; clearing needs items.
    EXPECT_FALSE(FileMenuState(true, 0, 5, false).AddCurrentFolderVisible);
    EXPECT_FALSE(FileMenuState(false, 3, 5, false).AddCurrentFolderVisible);
    EXPECT_TRUE(FileMenuState(true, 3, 0, false).AddCurrentFolderVisible);
    EXPECT_FALSE(FileMenuState(true, 3, 0, false).ClearSrcEnabled);
    EXPECT_TRUE(FileMenuState(true, 3, 5, false).ClearSrcEnabled);
}

TEST(MainMenus, OpeningTheEditMenuPicksTheCurrentFile) {
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.Menus().A1Click();
    EXPECT_FALSE(w.Item("menuUseAsSource")->isEnabled());
    EXPECT_FALSE(w.Item("menuUseAsTargetBefore")->isVisible());
    EXPECT_FALSE(w.Item("menuResetShiftAll")->isEnabled());
    f.Menus().menuFileClick();
    EXPECT_FALSE(w.Item("menuClearSrc")->isEnabled());

    f.AddFolderFiles(PhotoFolder("edit"));
    f.Sync().CurrentFolderIndex = -1;
    f.Sync().CurrentFileIndex = 1;
    f.Menus().A1Click();
    EXPECT_EQ(f.PickedImagePath, f.Sync().FilesSelected[1].FilePath);
    EXPECT_TRUE(w.Item("menuUseAsSource")->isEnabled());
    w.Item("menuUseAsSource")->trigger();
    EXPECT_EQ(f.SourceImagePath, f.Sync().FilesSelected[1].FilePath);
    f.Menus().menuFileClick();
    EXPECT_TRUE(w.Item("menuClearSrc")->isEnabled());
}

TEST(MainMenus, HintsShowTheirShortcutsInTheStatusLine) {
    const QKeySequence ctrlDel(Qt::ControlModifier | Qt::Key_Delete);
    EXPECT_EQ(HintWithShortcut("Clear source list", ctrlDel),
              "Clear source list (" + ctrlDel.toString(QKeySequence::NativeText) + ")");
    EXPECT_EQ(HintWithShortcut("Exit", QKeySequence()), "Exit");

    Window w;
    TOvMainForm& f = w.Form;
    QAction* clear = w.Item("menuClearSrc");
    ASSERT_TRUE(clear);
    // A hovered menu item tells the menu bar that opened it.
    clear->showStatusText(w.Form.Menus().MenuBar());
    EXPECT_EQ(f.StatusText(), "  " + HintWithShortcut(GetLanguageTextCap("ALS_CLEAR_SRC_LIST"), ctrlDel));
    EXPECT_TRUE(f.StatusText().endsWith("(" + ctrlDel.toString(QKeySequence::NativeText) + ")"));
}

TEST(MainMenus, CaptionsGetMnemonicsOfTheirOwn) {
    const struct {
        const char* Caption;
        const char* UsedBefore;
        const char* Result;
    } rows[] = {
        {"File", "", "&File"},
        {"Edit", "f", "&Edit"},
        {"Exit", "e", "E&xit"},
        {"Clear source list", "", "&Clear source list"},
        {"Copy & paste", "c", "Copy && &paste"},
        {"Help contents", "hc", "H&elp contents"},
    };
    for (const auto& r : rows) {
        QString used = QString::fromLatin1(r.UsedBefore);
        EXPECT_EQ(WithMnemonic(QString::fromLatin1(r.Caption), used).toStdString(), r.Result) << r.Caption;
    }

    // The menu bar sits in the dock's first tool bar with File, Edit and Help.
    Window w;
    auto* bar = w.Form.findChild<QToolBar*>("AdvToolBar1");
    ASSERT_TRUE(bar);
    QMenuBar* menus = w.Form.Menus().MenuBar();
    ASSERT_TRUE(menus && bar->isAncestorOf(menus));
    QStringList titles;
    for (QAction* a : menus->actions())
        titles << a->text();
    EXPECT_EQ(titles.size(), 3);
    QSet<QChar> mnemonics;
    for (const QString& t : titles) {
        const int amp = t.indexOf('&');
        ASSERT_GE(amp, 0) << t.toStdString();
        EXPECT_FALSE(mnemonics.contains(t[amp + 1].toLower()));
        mnemonics.insert(t[amp + 1].toLower());
    }
}

TEST(MainMenus, LanguageChoiceIsStoredAndRestartsWhenAsked) {
    const QString savedProgram = ProgramPath;
    const QString program = ovtest::sandboxRoot() + "/menus-program/";
    QDir().mkpath(program + "library/languages");
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(program + "library/languages/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("English.lng", "ALS_LANG_APPLY_WARNING=Restart to use the new language.\n");
    write("german.lng", "ALS_LANG_APPLY_WARNING=Neustart f\xc3\xbcr die neue Sprache.\n");
    ProgramPath = program;
    LoadCurrentLanguageFile(program + "library/languages/English.lng");
    LanguageIndex = EnglishLanguage;

    {
        Window w;
        TOvMainForm& f = w.Form;
        BoxAnswers boxes;
        f.Menus().menuLanguageClick();
        EXPECT_TRUE(w.Item("menuLang0")->isVisible());
        EXPECT_TRUE(w.Item("menuLang0")->isChecked());
        EXPECT_TRUE(w.Item("menuLang2")->isVisible());
        EXPECT_FALSE(w.Item("menuLang2")->isChecked());
        EXPECT_FALSE(w.Item("menuLang1")->isVisible());

        // Cancel: stored for the next start, the program goes on.
        f.Menus().menuLang0Click(2);
        ASSERT_EQ(boxes.Asked.size(), 1);
        EXPECT_EQ(boxes.Asked[0], "Restart to use the new language.\n \nNeustart f\u00fcr die neue Sprache.");
        EXPECT_EQ(readIniEntryInteger("Language", -1, "Global"), 2);
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.RestartWanted());
        // The running language is still the one shown.
        EXPECT_EQ(GetLanguageText("ALS_LANG_APPLY_WARNING"), "Restart to use the new language.");

        // Restart: the window closes and asks for the new copy.
        boxes.Answer = mrYes;
        f.Menus().menuLang0Click(1); // a language without a file is stored all the same
        EXPECT_EQ(boxes.Asked.value(1), "Restart to use the new language.");
        EXPECT_EQ(readIniEntryInteger("Language", -1, "Global"), 1);
        EXPECT_TRUE(f.RestartWanted());
        EXPECT_FALSE(f.isVisible());
    }
    {
        // The running language chosen again asks once, in that language.
        Window w;
        BoxAnswers boxes;
        w.Form.Menus().menuLang0Click(EnglishLanguage);
        EXPECT_EQ(boxes.Asked, QStringList{"Restart to use the new language."});
        EXPECT_EQ(readIniEntryInteger("Language", -1, "Global"), EnglishLanguage);
        EXPECT_FALSE(w.Form.RestartWanted());
        EXPECT_TRUE(w.Form.isVisible());
    }
    writeIniEntryString("Language", QString(), "Global");
    SetCurrentLanguage(nullptr);
    ProgramPath = savedProgram;
}

// Each menu of the bar opens from it; with OV_SHOT_DIR set (a run under X) each is also saved for a look.
TEST(MainMenus, MenusOpenForALook) {
    const QString dir = qEnvironmentVariable("OV_SHOT_DIR");
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.AddFolderFiles(PhotoFolder("look"));
    f.Sync().FoldersSelected[0].Shift = 1.0L / 24;
    f.Sync().CurrentFileIndex = 0;
    for (const char* name : {"menuFile", "A1", "menuQuest"}) {
        auto* menu = f.findChild<QMenu*>(name);
        ASSERT_TRUE(menu);
        QMenuBar* bar = f.Menus().MenuBar();
        bar->setActiveAction(menu->menuAction());
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 10000)) << name;
        if (!menu->actions().isEmpty()) menu->setActiveAction(menu->actions().value(1));
        if (!dir.isEmpty()) {
            QTest::qWait(100);
            ovtest::runToolExitCode("import", {"-window", "root", dir + "/menu_" + name + ".png"});
        }
        menu->close();
    }
    SetCurrentLanguage(nullptr);
}

TEST(MainMenus, HelpMenuOpensTheAboutBox) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    Window w;
    QMenu* help = w.Form.findChild<QMenu*>("menuQuest");
    ASSERT_TRUE(help);
    QAction* about = w.Item("menuAbout");
    ASSERT_TRUE(about);
    EXPECT_EQ(help->actions().last(), about);
    EXPECT_TRUE(about->isVisible());
    // Help contents and the home page open one address: only the first is offered.
    EXPECT_TRUE(w.Item("menuHelp")->isVisible());
    EXPECT_FALSE(w.Item("menuHomeDovrenix")->isVisible());
    for (const char* other : {"menuForum", "QuenvarHomePage1"})
        EXPECT_TRUE(w.Item(other)->isVisible()) << other;
    EXPECT_EQ(about->text().remove('&'), GetLanguageTextCap("ALS_ABOUT_PROGRAM"));
    QString shown;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_TRUE(box);
        shown = box->objectName();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    about->trigger();
    EXPECT_EQ(shown, "AboutBox1");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    SetCurrentLanguage(nullptr);
}

// Without a program that opens web pages, every help item says so and shows its address, selectable.
TEST(MainMenus, HelpItemsThatCannotOpenShowTheAddress) {
    Window w;
    w.Form.Menus().OpenAddress = [&w](const QString& a) {
        w.Opened << a;
        return false;
    };
    QStringList selectable;
    BoxAnswers boxes;
    MessageDialogHook = [&](TGJMessage& box) {
        boxes.Asked << box.TextLabel()->text();
        if (box.TextLabel()->textInteractionFlags() & Qt::TextSelectableByMouse) selectable << "yes";
        return int(mrOk);
    };
    TMainMenus& m = w.Form.Menus();
    const struct {
        std::function<void()> Click;
        QString Address;
    } rows[] = {{[&] { m.menuHelpClick(); }, HelpAddress("ALS_URL_MARLEVANT")},
                {[&] { m.menuHomeDovrenixClick(); }, HelpAddress("ALS_URL_MARLEVANT")},
                {[&] { m.menuForumClick(); }, HelpAddress("ALS_URL_FORUM")},
                {[&] { m.QuenvarHomePage1Click(); }, HelpAddress("ALS_URL_QUENVAR")},
                {[&] { m.OpenTutorials(true); }, TutorialAddress()}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Address.toStdString());
        const int before = int(boxes.Asked.size());
        r.Click();
        ASSERT_EQ(boxes.Asked.size(), before + 1);
        EXPECT_EQ(w.Opened.last(), r.Address);
        EXPECT_TRUE(boxes.Asked.last().endsWith("\n" + r.Address)) << boxes.Asked.last().toStdString();
    }
    EXPECT_EQ(selectable.size(), int(std::size(rows)));
}

TEST(MainMenus, TutorialsOpenOnTheWebOrFromThisComputer) {
    const QString savedProgram = ProgramPath;
    ProgramPath = ovtest::sandboxRoot() + "/tutorial-program/";
    QDir().mkpath(ProgramPath);
    Window w;
    BoxAnswers boxes;
    // The item stays hidden; without the video the web page opens at once.
    EXPECT_FALSE(w.Item("menuTutorials")->isVisible());
    w.Form.Menus().menuTutorialsClick();
    EXPECT_TRUE(boxes.Asked.isEmpty());
    EXPECT_EQ(w.Opened, QStringList{TutorialAddress()});
    // With the video installed the user is asked; Cancel does nothing, online opens the page.
    QDir().mkpath(ProgramPath + "tutorials");
    QFile video(TutorialVideoPath());
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.close();
    boxes.Answer = mrCancel;
    w.Form.Menus().menuTutorialsClick();
    EXPECT_EQ(boxes.Asked.size(), 1);
    EXPECT_EQ(w.Opened.size(), 1);
    boxes.Answer = mrYes;
    w.Form.Menus().menuTutorialsClick();
    EXPECT_EQ(w.Opened, (QStringList{TutorialAddress(), TutorialAddress()}));
    // Offline: the desktop plays the installed video.
    {
        TFileCatcher files;
        boxes.Answer = mrThird;
        w.Form.Menus().menuTutorialsClick();
        EXPECT_EQ(files.Urls, QList<QUrl>{QUrl::fromLocalFile(TutorialVideoPath())});
        EXPECT_EQ(w.Opened.size(), 2);
    }
    // The video asked for but gone: the error names it.
    QFile::remove(TutorialVideoPath());
    w.Form.Menus().OpenTutorials(false);
    ASSERT_EQ(boxes.Asked.size(), 4);
    EXPECT_TRUE(boxes.Asked[3].contains("ostrevan_tutorials.avi")) << boxes.Asked[3].toStdString();
    ProgramPath = savedProgram;
}

#include "MainMenusTest.moc"

// The three buttons sit after the source list's caption, above the list, with their glyphs and the hints of
// their menu items.
TEST(SourceListButtons, SitAfterTheSourceListCaptionWithTheirHints) {
    Window w;
    QWidget* list = w.Form.findChild<QWidget*>("PanelSrcList");
    ASSERT_NE(list, nullptr);
    const auto* caption = list->findChild<QLabel*>("panelSrcListHeader");
    const auto* tree = list->findChild<QTreeWidget*>("FileTree");
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(tree, nullptr);
    const struct {
        const char* Name;
        const char* Hint;
    } rows[] = {{"sbAdd", "ALS_ADD_FOLDER_TO_SRC"},
                {"sbResetCurrent", "ALS_RESET_CURRENT_SHIFT"},
                {"sbReset", "ALS_RESET_ALL_SHIFT"}};
    int left = caption->mapTo(list, caption->rect().topRight()).x() - 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        QToolButton* b = Button(w.Form, r.Name);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(list->isAncestorOf(b));
        EXPECT_TRUE(b->isVisible());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->toolTip(), GetLanguageTextCap(r.Hint));
        // In the caption's row, one after the other, above the list.
        const QRect at(b->mapTo(list, QPoint(0, 0)), b->size());
        EXPECT_GT(at.left(), left);
        EXPECT_LE(at.bottom(), tree->mapTo(list, QPoint(0, 0)).y());
        EXPECT_LE(at.height(), caption->height());
        left = at.right();
        // Disabled, its glyph is drawn clearly dimmer than enabled (the dark palette alone hardly dims a
        // light glyph).
        b->setEnabled(false);
        const double disabled = DrawnGlyph(b);
        b->setEnabled(true);
        const double enabled = DrawnGlyph(b);
        EXPECT_GT(enabled, 60);
        EXPECT_LT(disabled, enabled * 0.6);
    }
    ovtest::screenshot(w.Form, "source-list-buttons");
}

// Enabled as their menu items would be, and a click runs the item's command, its question included.
TEST(SourceListButtons, EnabledAsTheirMenuItemsAndAClickRunsTheirCommand) {
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    // Nothing on the time line, nothing in the browser: nothing to add or reset.
    const QString empty = ovtest::sandboxRoot() + "/buttons-empty/";
    QDir().mkpath(empty);
    ASSERT_TRUE(f.OpenBrowserFolder(empty, QString(), false));
    ASSERT_TRUE(ovtest::waitFor([&] { return ovtest::BrowserFileCount(f) == 0; }));
    EXPECT_EQ(ButtonStates(f), "000");

    // The browser shows a camera's photos: the add button puts them on the time line.
    const QString camera = PhotoFolder("buttons-camera");
    ASSERT_TRUE(f.OpenBrowserFolder(camera, QString(), false));
    ASSERT_TRUE(ovtest::waitFor([&] { return ovtest::BrowserFileCount(f) == 2; }));
    EXPECT_EQ(ButtonStates(f), "100");
    Click(f, "sbAdd");
    ASSERT_EQ(f.Timeline()->GetFileCount(), 2);
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 1u);

    // A file shown and no shift: nothing to reset; the folder shown: its shift can always be reset.
    f.Sync().CurrentFolderIndex = -1;
    f.Sync().CurrentFileIndex = 0;
    EXPECT_EQ(ButtonStates(f), "100");
    f.Sync().CurrentFolderIndex = 0;
    f.Sync().CurrentFileIndex = -1;
    EXPECT_EQ(ButtonStates(f), "110");
    const long double byHand = 1.0L / 24;
    f.Sync().FoldersSelected[0].Shift = byHand;
    EXPECT_EQ(ButtonStates(f), "111");

    // Reset all asks about the shift not saved: No keeps it, Yes drops it.
    Click(f, "sbReset");
    EXPECT_EQ(boxes.Asked, QStringList{GetLanguageTextCap("ALS_RESET_ALL_UNSAVED_SHIFTS")});
    EXPECT_EQ(f.Sync().FoldersSelected[0].Shift, byHand);
    boxes.Answer = mrYes;
    Click(f, "sbReset");
    EXPECT_EQ(boxes.Asked.size(), 2);
    EXPECT_EQ(f.Sync().FoldersSelected[0].Shift, 0);
    EXPECT_EQ(ButtonStates(f), "110");

    // Reset this folder the same way; a shift the last save used goes without a question.
    f.Sync().FoldersSelected[0].Shift = byHand;
    boxes.Asked.clear();
    Click(f, "sbResetCurrent");
    EXPECT_EQ(boxes.Asked, QStringList{GetLanguageTextCap("ALS_RESET_CURRENT_UNSAVED_SHIFT")});
    EXPECT_EQ(f.Sync().FoldersSelected[0].Shift, 0);
    f.Sync().FoldersSelected[0].Shift = byHand;
    f.SavedShifts.insert(f.Sync().FoldersSelected[0].FolderPath, byHand);
    boxes.Asked.clear();
    EXPECT_EQ(ButtonStates(f), "111");
    Click(f, "sbResetCurrent");
    EXPECT_TRUE(boxes.Asked.isEmpty());
    EXPECT_EQ(f.Sync().FoldersSelected[0].Shift, 0);

    // Busy: nothing that starts work, and a click does nothing.
    f.Sync().FoldersSelected[0].Shift = byHand;
    f.SetBusy(true);
    EXPECT_EQ(ButtonStates(f), "000");
    Click(f, "sbReset");
    EXPECT_EQ(f.Sync().FoldersSelected[0].Shift, byHand);
    f.SetBusy(false);
    EXPECT_EQ(ButtonStates(f), "111");

    // The browser hidden: its files cannot be added (the menu item is hidden then).
    f.tsbLeftSignClick(true);
    ASSERT_FALSE(f.LeftPanelShown());
    EXPECT_EQ(ButtonStates(f), "011");
    f.Menus().menuFileClick();
    EXPECT_FALSE(f.Menus().Item("menuAddCurrentFolder")->isVisible());

    // An empty source list has nothing to reset.
    boxes.Answer = mrYes;
    f.menuClearSrcClick();
    ASSERT_TRUE(f.Sync().FoldersSelected.empty());
    EXPECT_EQ(ButtonStates(f), "000");
}
