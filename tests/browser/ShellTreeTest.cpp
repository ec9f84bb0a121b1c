#include "browser/tree/ShellTree.h"
#include "browser/tree/RepaintThread.h"
#include "common/FileRoutines.h"
#include "platform/shell/ShellPaths.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

void MakeFolder(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

QStringList ChildNames(QTreeWidgetItem* item) {
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

bool IconIsGrey(QTreeWidgetItem* item) {
    const QImage img = item->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qAlpha(c) > 40 && (std::abs(qRed(c) - qGreen(c)) > 8 || std::abs(qGreen(c) - qBlue(c)) > 8))
                return false;
        }
    return true;
}

struct TFolderChange {
    QString Path;
    bool ByProgram = false;
};

// A tree over a folder in the sandbox home:
//   Alpha/ (a JPEG)   beta9/   beta10/   .hidden/   deep/level1/level2/ (a JPEG)   textonly/ (a .txt)
//   onlyhidden/.inner/   empty/
struct TreeFixture {
    QTemporaryDir dir{QDir::homePath() + QStringLiteral("/tree-XXXXXX")};
    QString root;
    std::unique_ptr<TFrShellTree> frame;
    QList<TFolderChange> changes;

    explicit TreeFixture(bool showHidden = false) {
        root = IncludeTrailingSlash(dir.path());
        for (const char* f : {"Alpha", "beta9", "beta10", ".hidden", "deep/level1/level2", "textonly",
                              "onlyhidden/.inner", "empty"})
            MakeFolder(root + QString::fromLatin1(f));
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), root + "Alpha");
        ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), root + "deep/level1/level2");
        ovtest::writeFile(root + "textonly/notes.txt", "not a picture");
        frame = std::make_unique<TFrShellTree>();
        frame->ShowHiddenFolders = showHidden;
        frame->OnFolderChanged = [this](const QString& path, const TExtNodeData* data, bool byProgram) {
            EXPECT_NE(data, nullptr);
            changes << TFolderChange{path, byProgram};
        };
        frame->resize(420, 700);
        frame->Initialize(nullptr);
        frame->RepaintThread()->PauseMs = 1;
        frame->SetRepaintActive(true);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    QTreeWidgetItem* Node(const QString& relative) const { return frame->FindNode(root + relative); }
    const TExtNodeData* Data(const QString& relative) const { return TFrShellTree::NodeData(Node(relative)); }
    // Until the worker has scanned everything queued and its answers are applied.
    void WaitScans() const {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            if (frame->RepaintThread()->Idle()) break;
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
    }
    QTreeWidgetItem* OpenRoot() {
        frame->SelectFolder(root, false, true);
        QTreeWidgetItem* item = frame->FindNode(root);
        EXPECT_NE(item, nullptr);
        if (item) item->setExpanded(true);
        WaitScans();
        return item;
    }
};

} // namespace

TEST(ShellTree, RootsAreTheUsersPlacesThenTheFileSystem) {
    MakeFolder(QDir::homePath() + "/Pictures");
    TreeFixture f;
    QTreeWidget* tree = f.frame->TreeView();
    ASSERT_GE(tree->topLevelItemCount(), 3);
    EXPECT_EQ(TFrShellTree::NodeData(tree->topLevelItem(0))->Kind, TShellNodeKind::Home);
    EXPECT_EQ(TFrShellTree::NodeData(tree->topLevelItem(0))->Path, IncludeTrailingSlash(QDir::homePath()));
    const TExtNodeData* last = TFrShellTree::NodeData(tree->topLevelItem(tree->topLevelItemCount() - 1));
    EXPECT_EQ(last->Kind, TShellNodeKind::Root);
    EXPECT_EQ(last->Path, "/");
    QTreeWidgetItem* pictures = f.frame->FindNode(QDir::homePath() + "/Pictures");
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->parent(), nullptr);
    // Nothing below a root is listed before it is opened.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_EQ(tree->topLevelItem(i)->childCount(), 0) << i;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const TExtNodeData* d = TFrShellTree::NodeData(tree->topLevelItem(i));
        EXPECT_TRUE(d->Fixed);
        EXPECT_TRUE(tree->topLevelItem(i)->font(0).bold());
    }
}

TEST(ShellTree, OpeningANodeListsItsFoldersInNaturalOrderWithoutHiddenOnes) {
    for (const bool hidden : {false, true}) {
        TreeFixture f(hidden);
        QTreeWidgetItem* item = f.OpenRoot();
        ASSERT_NE(item, nullptr);
        QStringList expected{"Alpha", "beta9", "beta10", "deep", "empty", "onlyhidden", "textonly"};
        if (hidden) expected.prepend(".hidden");
        EXPECT_EQ(ChildNames(item), expected) << hidden;
        // Below the opened node nothing is listed yet.
        EXPECT_EQ(f.Node("deep")->childCount(), 0);
        EXPECT_EQ(f.Data("beta10")->Path, f.root + "beta10/");
    }
}

TEST(ShellTree, ExpandButtonsOnlyWhereTheScanFoundSubFolders) {
    TreeFixture f;
    f.OpenRoot();
    EXPECT_EQ(f.Node("deep")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    for (const char* leaf : {"Alpha", "beta9", "empty", "textonly", "onlyhidden"})
        EXPECT_EQ(f.Node(leaf)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator) << leaf;
    // Roots keep theirs.
    QTreeWidget* tree = f.frame->TreeView();
    EXPECT_EQ(tree->topLevelItem(tree->topLevelItemCount() - 1)->childIndicatorPolicy(),
              QTreeWidgetItem::ShowIndicator);

    TreeFixture shown(true);
    shown.OpenRoot();
    EXPECT_EQ(shown.Node("onlyhidden")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

TEST(ShellTree, FoldersWithOrLeadingToPicturesAreColouredAndMarked) {
    TreeFixture f;
    f.OpenRoot();
    // Directly holding a JPEG: coloured and marked.
    EXPECT_FALSE(f.Data("Alpha")->Grey);
    EXPECT_TRUE(f.Data("Alpha")->HasImagesMark);
    EXPECT_FALSE(IconIsGrey(f.Node("Alpha")));
    // Only a text file, or nothing: grey.
    for (const char* name : {"textonly", "empty", "beta9"}) {
        EXPECT_TRUE(f.Data(name)->Grey) << name;
        EXPECT_FALSE(f.Data(name)->HasImagesMark) << name;
        EXPECT_TRUE(IconIsGrey(f.Node(name))) << name;
    }
    EXPECT_TRUE(f.frame->ImageFolders().contains(f.root + "Alpha/"));
    EXPECT_FALSE(f.frame->ImageFolders().contains(f.root + "textonly/"));
    // The test folder itself leads to Alpha: coloured, without the mark.
    EXPECT_FALSE(TFrShellTree::NodeData(f.frame->FindNode(f.root))->Grey);
    EXPECT_FALSE(TFrShellTree::NodeData(f.frame->FindNode(f.root))->HasImagesMark);

    // Two levels down: once the way is listed, the folders on it turn coloured.
    EXPECT_TRUE(f.Data("deep")->Grey);
    f.Node("deep")->setExpanded(true);
    f.WaitScans();
    f.Node("deep/level1")->setExpanded(true);
    f.WaitScans();
    EXPECT_TRUE(f.Data("deep/level1/level2")->HasImagesMark);
    for (const char* way : {"deep", "deep/level1"}) {
        EXPECT_FALSE(f.Data(way)->Grey) << way;
        EXPECT_FALSE(f.Data(way)->HasImagesMark) << way;
        EXPECT_FALSE(IconIsGrey(f.Node(way))) << way;
    }
    // A dark look keeps the difference, with the icons drawn for it.
    QPalette dark = f.frame->TreeView()->palette();
    dark.setColor(QPalette::Base, QColor(40, 40, 40));
    f.frame->TreeView()->setPalette(dark);
    EXPECT_FALSE(IconIsGrey(f.Node("Alpha")));
    EXPECT_TRUE(IconIsGrey(f.Node("textonly")));
    // Collapsing lets go of the children but not of what the scan found.
    f.Node("deep")->setExpanded(false);
    EXPECT_EQ(f.Node("deep")->childCount(), 0);
    EXPECT_FALSE(f.Data("deep")->Grey);
}

TEST(ShellTree, SelectFolderOpensTheWayAndReportsByProgram) {
    TreeFixture f;
    f.frame->SelectFolder(f.root + "deep/level1/level2", false, true);
    QTreeWidgetItem* current = f.frame->TreeView()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(TFrShellTree::NodeData(current)->Path, f.root + "deep/level1/level2/");
    EXPECT_TRUE(f.Node("deep")->isExpanded());
    EXPECT_TRUE(f.Node("deep/level1")->isExpanded());
    ASSERT_EQ(f.changes.size(), 1);
    EXPECT_EQ(f.changes[0].Path, f.root + "deep/level1/level2/");
    EXPECT_TRUE(f.changes[0].ByProgram);
    EXPECT_EQ(f.frame->GetSelectedFolder(), f.root + "deep/level1/level2/");

    // A hidden folder is not listed: the way to it opens, the current folder stays, the event still comes.
    f.changes.clear();
    f.frame->SelectFolder(f.root + ".hidden", false, false);
    EXPECT_EQ(TFrShellTree::NodeData(f.frame->TreeView()->currentItem())->Path,
              f.root + "deep/level1/level2/");
    ASSERT_EQ(f.changes.size(), 1);
    EXPECT_TRUE(f.changes[0].ByProgram);

    // An empty path clears the selection.
    f.frame->SelectFolder(QString(), false, false);
    EXPECT_EQ(f.frame->TreeView()->currentItem(), nullptr);
    EXPECT_TRUE(f.frame->SelectedPath().isEmpty());
}

TEST(ShellTree, SelectFolderStartsFromTheRootThatHoldsItClosest) {
    const QString pictures = QDir::homePath() + "/Pictures/";
    MakeFolder(pictures + "event/cameraA");
    TreeFixture f;
    f.frame->SelectFolder(pictures + "event/cameraA", false, false);
    QTreeWidgetItem* item = f.frame->TreeView()->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TFrShellTree::NodeData(item)->Path, pictures + "event/cameraA/");
    while (item->parent())
        item = item->parent();
    EXPECT_EQ(TFrShellTree::NodeData(item)->Kind, TShellNodeKind::Pictures);
    // A folder outside home goes through the file system root.
    f.frame->SelectFolder("/usr/share", false, false);
    item = f.frame->TreeView()->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TFrShellTree::NodeData(item)->Path, "/usr/share/");
    EXPECT_EQ(TFrShellTree::NodeData(item->parent()->parent())->Kind, TShellNodeKind::Root);
}

TEST(ShellTree, ClicksAndKeysReportTheFolderByTheUser) {
    TreeFixture f;
    f.OpenRoot();
    f.changes.clear();
    QTreeWidget* tree = f.frame->TreeView();
    QTreeWidgetItem* alpha = f.Node("Alpha");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(alpha).center());
    ASSERT_TRUE(ovtest::waitFor([&] { return f.changes.size() == 1; }, 10000));
    EXPECT_EQ(f.changes[0].Path, f.root + "Alpha/");
    EXPECT_FALSE(f.changes[0].ByProgram);
    // A second click on the same folder says nothing new.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(alpha).center());
    QTest::qWait(20); // time for a report that must not come
    EXPECT_EQ(f.changes.size(), 1);
    // A right click leaves the current folder as it is.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, Qt::NoModifier,
                      tree->visualItemRect(f.Node("textonly")).center());
    QTest::qWait(20); // time for a change that must not come
    EXPECT_EQ(tree->currentItem(), alpha);
    EXPECT_EQ(f.changes.size(), 1);
    // The keyboard reports once it rests.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(f.changes.size(), 1);
    ASSERT_TRUE(ovtest::waitFor([&] { return f.changes.size() == 2; }, 10000));
    EXPECT_EQ(f.changes[1].Path, f.root + "beta9/");
}

TEST(ShellTree, RefreshFollowsFoldersThatGoComeAndAreRenamed) {
    TreeFixture f;
    f.OpenRoot();
    // A folder removed while shown leaves the tree; new ones come in name order.
    ASSERT_TRUE(QDir(f.root + "textonly").removeRecursively());
    MakeFolder(f.root + "gamma");
    MakeFolder(f.root + "zeta");
    f.frame->UpdateFolderNodes();
    f.WaitScans();
    EXPECT_EQ(f.Node("textonly"), nullptr);
    EXPECT_EQ(ChildNames(f.frame->FindNode(f.root)),
              (QStringList{"Alpha", "beta9", "beta10", "deep", "empty", "gamma", "onlyhidden", "zeta"}));

    // The selected folder removed: its previous sibling takes over and the owner is told.
    f.frame->SelectFolder(f.root + "empty", false, false);
    f.changes.clear();
    ASSERT_TRUE(QDir(f.root + "empty").removeRecursively());
    f.frame->UpdateFolderNodes();
    EXPECT_EQ(f.Node("empty"), nullptr);
    EXPECT_EQ(TFrShellTree::NodeData(f.frame->TreeView()->currentItem())->Path, f.root + "deep/");
    ASSERT_FALSE(f.changes.isEmpty());
    EXPECT_EQ(f.changes.last().Path, f.root + "deep/");

    // The selected folder renamed: the node keeps its place under the new name.
    f.frame->SelectFolder(f.root + "beta9", false, false);
    f.changes.clear();
    ASSERT_TRUE(QDir().rename(f.root + "beta9", f.root + "beta99"));
    f.frame->UpdateFolderNodes(f.root + "beta9", f.root + "beta99");
    EXPECT_EQ(f.Node("beta9"), nullptr);
    ASSERT_NE(f.Node("beta99"), nullptr);
    EXPECT_EQ(f.Node("beta99")->text(0), "beta99");
    EXPECT_EQ(ChildNames(f.frame->FindNode(f.root)).count("beta99"), 1);
    // A folder renamed behind the tree's back: one node under the new name after a refresh.
    ASSERT_TRUE(QDir().rename(f.root + "zeta", f.root + "omega"));
    f.frame->UpdateFolderNodes();
    EXPECT_EQ(f.Node("zeta"), nullptr);
    EXPECT_EQ(ChildNames(f.frame->FindNode(f.root)).count("omega"), 1);
    EXPECT_EQ(f.frame->TreeView()->currentItem(), f.Node("beta99"));
    ASSERT_EQ(f.changes.size(), 1);
    EXPECT_EQ(f.changes[0].Path, f.root + "beta99/");

    // A folder with pictures removed loses its place in the known picture folders.
    ASSERT_TRUE(QDir(f.root + "Alpha").removeRecursively());
    f.frame->UpdateFolderNodes();
    f.WaitScans();
    EXPECT_EQ(f.Node("Alpha"), nullptr);
    EXPECT_FALSE(f.frame->ImageFolders().contains(f.root + "Alpha/"));
}

TEST(ShellTree, AnOwnerThatMovesTheTreeWhenARefreshMovesTheSelectionLeavesTheWalkSound) {
    // The owner is told only once the walk is over: here it points the tree at the file system, which
    // closes the user's places and frees the nodes the walk stands on (caught by the address sanitizer).
    for (const bool renamed : {false, true}) {
        TreeFixture f;
        f.OpenRoot();
        f.frame->SelectFolder(f.root + "deep/level1/level2", false, false);
        int told = 0;
        f.frame->OnFolderChanged = [&](const QString& path, const TExtNodeData* data, bool byProgram) {
            ASSERT_NE(data, nullptr);
            if (byProgram) return;
            ++told;
            EXPECT_EQ(path, f.root + (renamed ? "deep/level1/moved/" : "deep/level1/"));
            f.frame->SelectFolder(QStringLiteral("/"), false, false);
        };
        if (renamed) {
            ASSERT_TRUE(QDir().rename(f.root + "deep/level1/level2", f.root + "deep/level1/moved"));
            f.frame->UpdateFolderNodes(f.root + "deep/level1/level2", f.root + "deep/level1/moved");
        } else {
            ASSERT_TRUE(QDir(f.root + "deep/level1/level2").removeRecursively());
            f.frame->UpdateFolderNodes();
        }
        EXPECT_EQ(told, 1);
        EXPECT_EQ(TFrShellTree::NodeData(f.frame->TreeView()->currentItem())->Path, "/");
        EXPECT_EQ(f.Node("deep"), nullptr); // closed with the user's places
    }
}

TEST(ShellTree, FoldersWithOddNamesListTheirOwnContentAndAreSelectedByPath) {
    QTemporaryDir dir(QDir::homePath() + "/odd-XXXXXX");
    const QString root = IncludeTrailingSlash(dir.path());
    // "a\b" is a name of its own beside the folder "a" that holds "b".
    MakeFolder(root + "a/b/plain");
    const QString names[] = {"a\\b", "line\nbreak", QString(240, 'n'), QString::fromUtf8("Fotos ✓ 2024")};
    for (const QString& name : names)
        MakeFolder(root + name + "/inner");
    TFrShellTree frame;
    frame.Initialize(nullptr);
    frame.SelectFolder(root, false, false);
    QTreeWidgetItem* top = frame.TreeView()->currentItem();
    ASSERT_NE(top, nullptr);
    top->setExpanded(true);
    for (const QString& name : names) {
        QTreeWidgetItem* node = nullptr;
        for (int i = 0; i < top->childCount() && !node; ++i)
            if (top->child(i)->text(0) == name) node = top->child(i);
        ASSERT_NE(node, nullptr) << name.toStdString();
        EXPECT_EQ(TFrShellTree::NodeData(node)->Path, root + name + "/") << name.toStdString();
        node->setExpanded(true);
        EXPECT_EQ(ChildNames(node), QStringList{"inner"}) << name.toStdString();
        frame.SelectFolder(root + name + "/inner", false, false);
        EXPECT_EQ(frame.GetSelectedFolder(), root + name + "/inner/") << name.toStdString();
    }
}

TEST(ShellTree, CollapsingAroundTheCurrentFolderMakesTheNodeCurrent) {
    TreeFixture f;
    f.frame->SelectFolder(f.root + "deep/level1/level2", false, false);
    f.Node("deep")->setExpanded(false);
    EXPECT_EQ(f.frame->TreeView()->currentItem(), f.Node("deep"));
    EXPECT_EQ(f.Node("deep")->childCount(), 0);
    // Opening again lists the folder afresh.
    f.Node("deep")->setExpanded(true);
    EXPECT_EQ(ChildNames(f.Node("deep")), QStringList{"level1"});
}

TEST(ShellTree, FavouritesShowExistingFoldersAndDropGoneOnes) {
    const QString ini = GetCommonFolder() + "shelltree.ini";
    QTemporaryDir keep(QDir::homePath() + "/fav-XXXXXX");
    ASSERT_TRUE(ovtest::writeFile(ini, QString("[Favorites]\r\nItem1=%1\r\nItem2=%2\r\n")
                                           .arg(keep.path(), QDir::homePath() + "/gone-folder")
                                           .toUtf8()));
    {
        TreeFixture f;
        QTreeWidgetItem* fav = f.frame->TreeView()->topLevelItem(0);
        ASSERT_EQ(TFrShellTree::NodeData(fav)->Kind, TShellNodeKind::Favorites);
        fav->setExpanded(true);
        ASSERT_EQ(fav->childCount(), 1);
        EXPECT_EQ(TFrShellTree::NodeData(fav->child(0))->Path, IncludeTrailingSlash(keep.path()));
        EXPECT_EQ(f.frame->Favourites().List, QStringList{keep.path()});
    }
    const QByteArray stored = ovtest::readFile(ini);
    EXPECT_FALSE(stored.contains("gone-folder"));
    EXPECT_TRUE(stored.contains(keep.path().toUtf8()));
    QFile::remove(ini);
}

TEST(ShellTree, WorkerIsStoppedAndJoinedWhenTheFrameGoesMidScan) {
    QTemporaryDir big(QDir::homePath() + "/big-XXXXXX");
    for (int i = 0; i < 400; ++i)
        MakeFolder(big.path() + QString("/f%1/sub").arg(i));
    std::atomic<bool> finished{false};
    {
        auto frame = std::make_unique<TFrShellTree>();
        frame->Initialize(nullptr);
        frame->SetRepaintActive(true);
        QObject::connect(
            frame->RepaintThread(), &QThread::finished, frame->RepaintThread(),
            [&finished] { finished = true; }, Qt::DirectConnection);
        frame->SelectFolder(big.path(), false, false);
        frame->FindNode(big.path())->setExpanded(true);
        QTest::qWait(30); // the worker gets into its scan, so the frame goes in the middle of it
        EXPECT_FALSE(frame->RepaintThread()->Idle());
    }
    EXPECT_TRUE(finished);
    // Answers still posted when the frame went are dropped with it.
    QTest::qWait(20);
}

TEST(ShellTree, WithExpandSelectedAClickOpensTheFolderButClosingItsParentStaysClosed) {
    TreeFixture f;
    f.frame->ExpandSelected = true;
    f.OpenRoot();
    QTreeWidget* tree = f.frame->TreeView();
    // Each click here tells the owner once it has been handled.
    auto click = [&](QTreeWidgetItem* item, bool onArrow) {
        const qsizetype told = f.changes.size();
        const QRect r = tree->visualItemRect(item);
        const QPoint at = onArrow ? QPoint(r.left() - tree->indentation() / 2, r.center().y()) : r.center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(ovtest::waitFor([&] { return f.changes.size() > told; }, 10000));
        QCoreApplication::processEvents(); // and nothing more comes of it
    };
    click(f.Node("deep"), false);
    EXPECT_TRUE(f.Node("deep")->isExpanded());
    click(f.Node("deep/level1"), false);
    EXPECT_TRUE(f.Node("deep/level1")->isExpanded());
    ASSERT_EQ(f.changes.size(), 3);
    // Closing "deep" around the current folder makes it current and tells the owner, and it stays closed.
    click(f.Node("deep"), true);
    EXPECT_FALSE(f.Node("deep")->isExpanded());
    EXPECT_EQ(tree->currentItem(), f.Node("deep"));
    ASSERT_EQ(f.changes.size(), 4);
    EXPECT_EQ(f.changes.last().Path, f.root + "deep/");
    EXPECT_FALSE(f.changes.last().ByProgram);
    // Keys walk on without opening every folder they pass.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_TRUE(ovtest::waitFor([&] { return f.changes.size() == 5; }, 10000));
    EXPECT_EQ(f.changes.last().Path, f.root + "beta10/");
    EXPECT_FALSE(f.Node("beta10")->isExpanded());
}

TEST(ShellTree, VolumesAreTheOuterMountsUnderMediaRunMediaAndMnt) {
    const QStringList points{"/",
                             "/home",
                             "/media/anna/EOS_DIGITAL",
                             "/run/media/bob/CARD 10",
                             "/mnt/data",
                             "/mnt/data/inner",
                             "/media/anna/CARD 9",
                             "/proc",
                             "/mnt",
                             "/media/anna/EOS_DIGITAL"};
    EXPECT_EQ(VolumeFoldersOf(points), (QStringList{"/media/anna/CARD 9/", "/run/media/bob/CARD 10/",
                                                    "/mnt/data/", "/media/anna/EOS_DIGITAL/"}));
    // A disk on /mnt itself is a volume when nothing is mounted inside it.
    EXPECT_EQ(VolumeFoldersOf({"/", "/mnt"}), QStringList{"/mnt/"});
}

TEST(ShellTree, VolumeRootsFollowTheMountTable) {
    QTemporaryDir card(QDir::homePath() + "/card-XXXXXX"), disk(QDir::homePath() + "/disk-XXXXXX");
    MakeFolder(card.path() + "/DCIM/100CANON");
    QStringList mounted{IncludeTrailingSlash(card.path())};
    TFrShellTree frame;
    frame.VolumeFolders = [&mounted] { return mounted; };
    frame.Initialize(nullptr);
    QTreeWidget* tree = frame.TreeView();
    auto kinds = [&] {
        QList<TShellNodeKind> out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << TFrShellTree::NodeData(tree->topLevelItem(i))->Kind;
        return out;
    };
    ASSERT_NE(frame.FindNode(card.path()), nullptr);
    EXPECT_EQ(kinds().mid(kinds().size() - 2),
              (QList<TShellNodeKind>{TShellNodeKind::Volume, TShellNodeKind::Root}));
    // A folder on the card is reached from the card's root.
    frame.SelectFolder(card.path() + "/DCIM/100CANON", false, false);
    QTreeWidgetItem* item = tree->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->parent()->parent(), frame.FindNode(card.path()));

    // A second volume comes before the file system root; a pulled card leaves, though its folder stays.
    mounted << IncludeTrailingSlash(disk.path());
    frame.UpdateFolderNodes();
    EXPECT_EQ(kinds().count(TShellNodeKind::Volume), 2);
    EXPECT_EQ(kinds().last(), TShellNodeKind::Root);
    mounted.removeFirst();
    frame.UpdateFolderNodes();
    EXPECT_EQ(frame.FindNode(card.path()), nullptr);
    EXPECT_NE(frame.FindNode(disk.path()), nullptr);
    EXPECT_EQ(tree->currentItem(), nullptr);
}

TEST(ShellTree, TheFoldersJustOpenedAreScannedFirst) {
    TFrShellTree frame;
    QTemporaryDir dir(QDir::homePath() + "/order-XXXXXX");
    for (const char* f : {"big/a1", "big/a2", "big/a3", "small/s1", "small/s2"})
        MakeFolder(dir.path() + "/" + f);
    frame.Initialize(nullptr);
    frame.SelectFolder(dir.path() + "/big", false, false);
    frame.FindNode(dir.path() + "/big")->setExpanded(true);
    frame.FindNode(dir.path() + "/small")->setExpanded(true);
    // The worker is not active yet: everything waits in the queue.
    const QStringList queued = frame.RepaintThread()->Queued();
    ASSERT_GE(queued.size(), 5);
    const QString root = IncludeTrailingSlash(dir.path());
    EXPECT_EQ(queued.mid(0, 5), (QStringList{root + "small/s1/", root + "small/s2/", root + "big/a1/",
                                             root + "big/a2/", root + "big/a3/"}));
}

TEST(ShellTree, AScanThatHangsDoesNotHoldUpTheFrameGoing) {
    QTemporaryDir dir(QDir::homePath() + "/stuck-XXXXXX");
    MakeFolder(dir.path() + "/dead-share");
    QSemaphore release;
    std::atomic<bool> inside{false};
    auto frame = std::make_unique<TFrShellTree>();
    TRepaintThread* thread = frame->RepaintThread();
    thread->StopWaitMs = 100;
    thread->Scan = [&](const QString& path, TSendRec& rec) {
        if (!path.contains("dead-share")) return;
        inside = true;
        release.tryAcquire(1, 20000);
    };
    frame->Initialize(nullptr);
    frame->SetRepaintActive(true);
    frame->SelectFolder(dir.path(), false, false);
    frame->FindNode(dir.path())->setExpanded(true);
    QElapsedTimer clock;
    clock.start();
    while (!inside && clock.elapsed() < 10000)
        QTest::qWait(5);
    ASSERT_TRUE(inside);
    frame.reset();
    // The thread was left behind inside its scan; once the file system answers it ends without posting.
    EXPECT_TRUE(thread->isRunning());
    release.release();
    EXPECT_TRUE(thread->wait(10000));
    QTest::qWait(20);
    delete thread;
}

TEST(ShellTree, OpenFoldersFollowFoldersMadeRemovedAndRenamedByOtherPrograms) {
    TreeFixture f;
    f.OpenRoot();
    f.Node("deep")->setExpanded(true);
    // Only the folders of open nodes are watched.
    QStringList watched = f.frame->WatchedFolders();
    EXPECT_TRUE(watched.contains(f.root));
    EXPECT_TRUE(watched.contains(f.root + "deep/"));
    EXPECT_TRUE(watched.contains(IncludeTrailingSlash(QDir::homePath())));
    EXPECT_FALSE(watched.contains(f.root + "deep/level1/"));
    EXPECT_FALSE(watched.contains(f.root + "Alpha/"));
    EXPECT_FALSE(watched.contains("/"));

    // Made, removed and renamed while the tree is shown, without a refresh asked for.
    MakeFolder(f.root + "gamma");
    MakeFolder(f.root + "deep/fresh");
    MakeFolder(f.root + ".secret");
    ASSERT_TRUE(QDir(f.root + "textonly").removeRecursively());
    ASSERT_TRUE(QDir().rename(f.root + "beta10", f.root + "omega"));
    EXPECT_TRUE(ovtest::waitFor(
        [&] {
            return f.Node("gamma") && f.Node("deep/fresh") && f.Node("omega") && !f.Node("textonly") &&
                   !f.Node("beta10");
        },
        5000));
    EXPECT_EQ(ChildNames(f.frame->FindNode(f.root)),
              (QStringList{"Alpha", "beta9", "deep", "empty", "gamma", "omega", "onlyhidden"}));
    EXPECT_EQ(ChildNames(f.Node("deep")), (QStringList{"fresh", "level1"}));
    EXPECT_EQ(f.Node(".secret"), nullptr);

    // The current folder renamed: its node keeps its place under the new name and the owner is told.
    f.frame->SelectFolder(f.root + "empty", false, false);
    f.changes.clear();
    ASSERT_TRUE(QDir().rename(f.root + "empty", f.root + "vacant"));
    EXPECT_TRUE(ovtest::waitFor(
        [&] {
            const TExtNodeData* d = TFrShellTree::NodeData(f.frame->TreeView()->currentItem());
            return d && d->Path == f.root + "vacant/";
        },
        5000));
    EXPECT_EQ(ChildNames(f.frame->FindNode(f.root)).count("vacant"), 1);
    ASSERT_FALSE(f.changes.isEmpty());
    EXPECT_EQ(f.changes.last().Path, f.root + "vacant/");
    // The current folder removed: the one before it takes over.
    f.changes.clear();
    ASSERT_TRUE(QDir(f.root + "vacant").removeRecursively());
    EXPECT_TRUE(ovtest::waitFor([&] { return !f.Node("vacant"); }, 5000));
    ASSERT_FALSE(f.changes.isEmpty());
    EXPECT_EQ(f.changes.last().Path.toStdString(), (f.root + "deep/").toStdString());

    // A closed node's folder is watched no longer; a folder made there shows when it is opened.
    f.Node("deep")->setExpanded(false);
    EXPECT_TRUE(ovtest::waitFor([&] { return !f.frame->WatchedFolders().contains(f.root + "deep/"); }, 5000));
    MakeFolder(f.root + "deep/later");
    f.Node("deep")->setExpanded(true);
    EXPECT_EQ(ChildNames(f.Node("deep")), (QStringList{"fresh", "later", "level1"}));
}
