#include "main/browsing/BrowserSetup.h"
#include "browser/strip/StripView.h"
#include "browser/tree/RepaintThread.h"
#include "browser/tree/ShellTree.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "main/window/OvMainForm.h"
#include "platform/shell/ShellPaths.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

// Two camera folders of an event below the pictures folder of the sandbox home.
struct Cameras {
    QString Event, A, B;
    Cameras() {
        Event = IncludeTrailingSlash(QDir::homePath() + "/Pictures/wiring-event");
        A = Event + "cameraA/";
        B = Event + "cameraB/";
        QDir().mkpath(A);
        QDir().mkpath(B);
        for (const char* f : {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg"})
            ovtest::copyInto(ovtest::testFixture(QString("cameras/") + f), A);
        for (const char* f : {"Sony_HDR-HC3.jpg", "Olympus_C8080WZ.jpg"})
            ovtest::copyInto(ovtest::testFixture(QString("cameras/") + f), B);
    }
};

struct Window {
    TOvMainForm Form;
    explicit Window(const QString& recent) {
        SettingsPath = ovtest::sandboxRoot() + "/settings/";
        QDir().mkpath(SettingsPath);
        // The start folder comes from the recent folders stored in qp.ini.
        for (int i = 0; i < RecentFolderCount; ++i)
            writeIniEntryString(QString("LastFolder%1").arg(i + 1), i == 0 ? recent : QString());
        ovtest::QuietCloseSteps(Form);
        ovtest::ShowSidePanels();
        Form.InitMainForm();
        Form.resize(1300, 800);
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.FirstActivation();
        QApplication::processEvents();
    }
};

QString CurrentTreeFolder(TOvMainForm& f) {
    const TExtNodeData* d = f.FolderTree()->GetFocusedNodeData();
    return d ? d->Path : QString();
}

} // namespace

TEST(BrowserSetup, TheTreeOpensTheChosenFolderInTheBrowserAndFollowsTheBrowser) {
    const Cameras cams;
    Window w(cams.A);
    TOvMainForm& f = w.Form;
    ASSERT_NE(f.FolderTree(), nullptr);
    EXPECT_TRUE(f.FolderTree()->isVisible());

    // At start the browser opens the start folder (the recent camera folder) and the tree selects it.
    f.TimerFirstImage()->stop();
    f.FirstImageTicker() = TFirstImageTicker();
    f.TimerFirstImageTick();
    EXPECT_TRUE(ovtest::waitFor([&] { return CurrentTreeFolder(f) == cams.A; }, 10000));
    EXPECT_EQ(CurrentTreeFolder(f), cams.A);
    EXPECT_EQ(CurrentBrowserFolder, cams.A);
    EXPECT_TRUE(f.FolderTree()->RepaintThread()->Active());

    // The user picks the other camera in the tree: the browser shows its files.
    QTreeWidget* tree = f.FolderTree()->TreeView();
    QTreeWidgetItem* nodeB = f.FolderTree()->FindNode(cams.B);
    ASSERT_NE(nodeB, nullptr);
    tree->scrollToItem(nodeB);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(nodeB).center());
    ovtest::waitFor([&] { return IncludeTrailingSlash(f.Browser()->Model().CurrentFolder()) == cams.B; },
                    10000);
    EXPECT_EQ(IncludeTrailingSlash(f.Browser()->Model().CurrentFolder()), cams.B);
    EXPECT_EQ(ovtest::BrowserFileCount(f), 2);
    EXPECT_EQ(CurrentBrowserFolder, cams.B);

    // Add puts the shown folder's files on the time line.
    f.sbAddClick();
    EXPECT_TRUE(ovtest::waitFor([&] { return f.Timeline()->GetFileCount() == 2; }, 10000));
    EXPECT_EQ(f.Timeline()->GetFileCount(), 2);

    // The browser pointed elsewhere (a recent folder): the tree follows without opening anything more.
    f.OpenRecentFolder(cams.A);
    EXPECT_TRUE(ovtest::waitFor(
        [&] { return CurrentTreeFolder(f) == cams.A && ovtest::BrowserFileCount(f) == 3; }, 10000));
    EXPECT_EQ(CurrentTreeFolder(f), cams.A);
    EXPECT_EQ(ovtest::BrowserFileCount(f), 3);

    // A folder picked by program in the tree does not move the browser.
    f.FolderTree()->SelectFolder(cams.Event, false, false);
    QTest::qWait(20); // time for a move that must not come
    EXPECT_EQ(IncludeTrailingSlash(f.Browser()->Model().CurrentFolder()), cams.A);
}

TEST(BrowserSetup, OpenBrowserFolderStoresTheFolderAndLoadsOnlyWhenChanged) {
    const Cameras cams;
    Window w{QString()};
    TOvMainForm& f = w.Form;
    EXPECT_TRUE(f.OpenBrowserFolder(ExcludeTrailingSlash(cams.B), QString(), true));
    EXPECT_TRUE(ovtest::waitFor([&] { return CurrentTreeFolder(f) == cams.B; }, 10000));
    EXPECT_EQ(CurrentBrowserFolder, cams.B);
    EXPECT_EQ(CurrentTreeFolder(f), cams.B);
    // The same folder again with onlyIfChanged: nothing is loaded.
    int loads = 0;
    QObject::connect(&f.Browser()->Model(), &TStripModel::LoadFromFolder, &f, [&loads] { ++loads; });
    EXPECT_TRUE(f.OpenBrowserFolder(cams.B, QString(), true));
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(f.OpenBrowserFolder(cams.B, cams.B + "Sony_HDR-HC3.jpg", false));
    EXPECT_EQ(loads, 1);
    // A hidden folder is not in the tree: no other folder is left looking current.
    const QString hidden = cams.Event + ".hidden/";
    QDir().mkpath(hidden);
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), hidden);
    EXPECT_TRUE(f.OpenBrowserFolder(hidden, QString(), false));
    EXPECT_TRUE(ovtest::waitFor([&] { return ovtest::BrowserFileCount(f) == 1; }, 10000));
    EXPECT_EQ(CurrentBrowserFolder, hidden);
    EXPECT_EQ(ovtest::BrowserFileCount(f), 1);
    EXPECT_EQ(f.FolderTree()->GetFocusedNodeData(), nullptr);
    // A folder that is not there empties the browser and the tree selection.
    EXPECT_TRUE(f.OpenBrowserFolder(cams.Event + "missing", QString(), false));
    EXPECT_TRUE(ovtest::waitFor([&] { return ovtest::BrowserFileCount(f) == 0; }, 10000));
    EXPECT_TRUE(CurrentBrowserFolder.isEmpty());
    EXPECT_EQ(ovtest::BrowserFileCount(f), 0);
    EXPECT_EQ(f.FolderTree()->GetFocusedNodeData(), nullptr);
}

TEST(BrowserSetup, ARemovedFolderLeavesTheTreeAndTheBrowserAtAPlaceThatIsThere) {
    const Cameras cams;
    const QString doomed = cams.Event + "doomed/";
    QDir().mkpath(doomed);
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), doomed);
    Window w(doomed);
    TOvMainForm& f = w.Form;
    f.TimerFirstImage()->stop();
    f.FirstImageTicker() = TFirstImageTicker();
    f.TimerFirstImageTick();
    ASSERT_TRUE(ovtest::waitFor([&] { return CurrentTreeFolder(f) == doomed; }, 10000));
    ASSERT_TRUE(QDir(doomed).removeRecursively());
    f.FolderTree()->UpdateFolderNodes();
    EXPECT_TRUE(ovtest::waitFor(
        [&] { return IncludeTrailingSlash(f.Browser()->Model().CurrentFolder()) == cams.B; }, 10000));
    EXPECT_EQ(f.FolderTree()->FindNode(doomed), nullptr);
    // Its previous sibling took over and the browser shows it.
    EXPECT_EQ(CurrentTreeFolder(f), cams.B);
    EXPECT_EQ(IncludeTrailingSlash(f.Browser()->Model().CurrentFolder()), cams.B);
}

TEST(BrowserSetup, TheBrowserFollowsChangesOfTheShownFolderOnDisk) {
    const Cameras cams;
    Window w(cams.A);
    TOvMainForm& f = w.Form;
    f.TimerFirstImage()->stop();
    f.FirstImageTicker() = TFirstImageTicker();
    f.TimerFirstImageTick();
    f.OpenRecentFolder(cams.B);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Browser()->FileWatcher()->IsWatching(cams.B); }, 10000));
    ASSERT_EQ(ovtest::BrowserFileCount(f), 2);
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), cams.B, "added.jpg");
    ASSERT_TRUE(QFile::remove(cams.B + "Sony_HDR-HC3.jpg"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const TStripModel& m = f.Browser()->Model();
            return m.IndexOfPath(cams.B + "added.jpg") >= 0 && m.IndexOfPath(cams.B + "Sony_HDR-HC3.jpg") < 0;
        },
        15000));
    EXPECT_EQ(ovtest::BrowserFileCount(f), 2);
}

TEST(BrowserSetup, TheBrowserIsSetUpForTheImageTypesWithItsCatalogue) {
    Window w{QString()};
    TStripView* browser = w.Form.Browser();
    const QStringList& types = browser->Model().ExtensionsFilter;
    EXPECT_EQ(types.size(), 34);
    EXPECT_EQ(types.value(0), ".bmp");
    EXPECT_TRUE(types.contains(".dng") && types.contains(".iiq") && types.contains(".jpeg"));
    EXPECT_TRUE(browser->Model().ShowHiddenElements());
    EXPECT_FALSE(browser->Model().ShowVirtualItems);
    EXPECT_TRUE(QFileInfo(browser->DatabaseFile()).isFile());
    EXPECT_TRUE(browser->WorkEnabled());
    // A strip of its own, freed again.
    EXPECT_FALSE(TBrowserSetup::SetupImageBrowser(nullptr));
    auto* other = new TStripView;
    EXPECT_TRUE(TBrowserSetup::SetupImageBrowser(other));
    EXPECT_EQ(other->DatabaseFile(), browser->DatabaseFile());
    TBrowserSetup::FreeImageBrowser(other);
    EXPECT_EQ(other, nullptr);
}

TEST(BrowserSetup, CollectedFilesItemsFolderAndHint) {
    const Cameras cams;
    Window w{QString()};
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(f.OpenBrowserFolder(cams.A, QString(), false));
    TStripModel& m = f.Browser()->Model();
    ASSERT_EQ(ovtest::BrowserFileCount(f), 3);
    // Nothing ticked and no item under the mouse: nothing.
    f.BrowserOperations().BrowserPopupTag = -1;
    EXPECT_TRUE(f.BrowserOperations().CollectBrowserFiles().isEmpty());
    const int nikon = m.IndexOfPath(cams.A + "Nikon_D70.jpg");
    f.BrowserOperations().BrowserPopupTag = nikon;
    EXPECT_EQ(f.BrowserOperations().CollectBrowserFiles(), QStringList{cams.A + "Nikon_D70.jpg"});
    // Ticked files win, in browser order.
    m.SetItemChecked(m.IndexOfPath(cams.A + "Pentax_K10D.jpg"), true);
    m.SetItemChecked(m.IndexOfPath(cams.A + "Canon_40D.jpg"), true);
    EXPECT_EQ(f.BrowserOperations().CollectBrowserFiles(),
              QStringList({cams.A + "Canon_40D.jpg", cams.A + "Pentax_K10D.jpg"}));
    f.BrowserSetup().UpdateBrowserHint();
    EXPECT_EQ(f.Browser()->toolTip(),
              "\"" + cams.A + "\"  (" + FillLanguageText("ALS_NUM_OF_SELECTED", {"2", "3"}) + ")");

    // The folder the items share: files alone name none; a folder item and files in one folder name it;
    // items of two folders give the folder the browser shows.
    auto fill = [&](const QStringList& paths) {
        m.ClearItems();
        const int group = m.AddGroup();
        for (const QString& p : paths) {
            auto d = std::make_unique<TStripItemDataObj>();
            d->FullPath = p;
            d->IsFolder = p.endsWith('/');
            d->Caption = d->FileName = QFileInfo(ExcludeTrailingSlash(p)).fileName();
            m.InsertGroupItem(group, std::move(d), false, false);
        }
        return f.BrowserSetup().GetBrowserItemsFolder();
    };
    QDir().mkpath(cams.A + "sub");
    EXPECT_EQ(fill({cams.A + "Canon_40D.jpg", cams.A + "Nikon_D70.jpg"}), QString());
    EXPECT_EQ(fill({cams.A + "sub/", cams.A + "Nikon_D70.jpg"}), cams.A);
    EXPECT_EQ(fill({cams.B + "sub/", cams.A + "Sony_HDR-HC3.jpg"}), CurrentBrowserFolder);
    EXPECT_EQ(CurrentBrowserFolder, cams.A);
    EXPECT_EQ(fill({cams.A}), cams.Event);
}
