/*
 * Drives a strip with synthetic mouse, key and drop events and compares layout, selection, checks,
 * scrolling and painted pixels with fixed expectations. Most tests build a ViewFixture, whose four
 * columns of 160-pixel cells the expected rectangles and indexes depend on; the others use a bare
 * TStripView for defaults, the catalogue connection and the role settings. A test fills the model,
 * sends input to the view or its viewport and reads the outcome back from the model. Selection,
 * focus and scroll position carry over between the steps of a test, so the order of its lines
 * matters.
 */
#include "browser/strip/StripView.h"
#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// GoogleTest finds this overload through QString's own namespace when an expectation fails;
// without it the value would not be printed as readable text.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {

// Walks the model by index, so the result is in ascending order whatever order the items were
// selected in. Expected lists must be written ascending too.
QList<int> Selected(const TStripModel& m) {
    QList<int> out;
    for (int i = 0; i < m.Count(); ++i)
        if (m.Item(i).Selected) out << i;
    return out;
}

// A shown 700 x 600 strip with cells of 160: four columns.
struct ViewFixture {
    TStripView view;
    ViewFixture() {
        // A frame would take pixels from the viewport, and the exact rectangles in the tests count
        // on the full 700 pixels of width.
        view.setFrameShape(QFrame::NoFrame);
        view.resize(700, 600);
        view.SetCellSize(QSize(160, 160));
        view.show();
        // Waits until the window is really on screen, so that layout, scrolling and painting are
        // tested at the requested size. EXPECT rather than ASSERT, because a constructor cannot
        // return early with a fatal failure.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Two groups: three items, then six.
    void FillGroups(bool margins) {
        TStripModel& m = view.Model();
        // Lets a test call FillGroups again with another margin setting, as the layout test does,
        // without doubling the items.
        m.ClearItems();
        for (int g = 0; g < 2; ++g) {
            const int group = m.AddGroup();
            m.Group(group).Caption = QString("Day %1").arg(g + 1);
            // Item indexes run on across the groups: the first group holds 0 to 2, the second 3 to
            // 8. The tests name items by these flat indexes.
            for (int i = 0; i < (g == 0 ? 3 : 6); ++i) {
                auto d = std::make_unique<TStripItemDataObj>();
                d->FullPath = QString("/t/g%1_%2.jpg").arg(g).arg(i);
                d->Caption = d->FileName = QString("g%1_%2.jpg").arg(g).arg(i);
                // Ownership of the data object passes to the model here, so d must not be used
                // afterwards.
                m.InsertGroupItem(group, std::move(d), false, false);
            }
        }
        view.SetGroupMarginsVisible(margins);
    }
    // ItemRect follows the scroll position, so the point is in viewport coordinates and must be
    // computed after any scrolling. An item scrolled out of view gives a point that cannot be
    // clicked.
    QPoint Center(int index) const { return view.ItemRect(index).center(); }
    void Click(int index, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The offset moves the click from (80, 80) to (100, 100) within a 160-pixel cell, so it
        // still lands on the same item.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, Center(index) + QPoint(20, 20));
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&view, Qt::Key(key), mods);
    }
};

} // namespace

// Uses no fixture on purpose: sizing, cell size and show() would come between the constructor and
// the values checked here.
TEST(StripView, NewStripHasItsDefaults) {
    TStripView view;
    const TStripModel& m = view.Model();
    EXPECT_EQ(m.Options, 35u);
    EXPECT_EQ(view.BigMargin, 10);
    EXPECT_EQ(m.SortMode(), istAZ);
    EXPECT_EQ(m.SortTarget(), tstFileName);
    EXPECT_TRUE(view.WorkEnabled());
    EXPECT_TRUE(m.DrawCheckBox);
    EXPECT_FALSE(m.VisibleFolders);
    EXPECT_TRUE(m.ShowVirtualItems);
    EXPECT_EQ(m.NonIgnoredExtensions, QStringList({".enc"}));
    EXPECT_EQ(view.GetMinThumbSize(), 80);
    EXPECT_EQ(QString(TStripView::Version), "3.0 (2013.12.07)");
    // The unconfigured strip takes its shadow colour from the palette; after
    // ApplyStripConfiguration the expected colour is black, as ThreeConfigurations checks.
    EXPECT_EQ(view.EffectiveShadowColor(), view.palette().color(QPalette::Base));
}

TEST(StripView, LayoutPutsEachGroupUnderItsHeaderAndHitTestsMatch) {
    ViewFixture f;
    f.FillGroups(true);
    EXPECT_EQ(f.view.ColumnCount(), 4);
    // The rows add up from the top: a 32-pixel header, one row of 160 to 192, the second header to
    // 224, then two rows to 384 and 544. Four columns use 640 of the 700 pixels, and the remaining
    // 60 belong to no item.
    EXPECT_EQ(f.view.GroupHeaderRect(0), QRect(0, 0, 700, 32));
    EXPECT_EQ(f.view.ItemRect(0), QRect(0, 32, 160, 160));
    EXPECT_EQ(f.view.ItemRect(2), QRect(320, 32, 160, 160));
    EXPECT_EQ(f.view.GroupHeaderRect(1), QRect(0, 192, 700, 32));
    EXPECT_EQ(f.view.ItemRect(3), QRect(0, 224, 160, 160));
    EXPECT_EQ(f.view.ItemRect(7), QRect(0, 384, 160, 160));
    EXPECT_EQ(f.view.ContentHeight(), 544);

    // Checks that ItemAt is the inverse of ItemRect for the nine items, across both groups.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(f.view.ItemAt(f.Center(i)), i);
    EXPECT_EQ(f.view.ItemAt(QPoint(690, 100)), -1); // right of the last column
    EXPECT_EQ(f.view.ItemAt(QPoint(500, 100)), -1); // the first group's empty place
    EXPECT_EQ(f.view.ItemAt(QPoint(10, 200)), -1);
    EXPECT_EQ(f.view.GroupHeaderAt(QPoint(10, 200)), 1);

    // Scrolled, viewport points still find their items.
    f.view.resize(700, 300);
    f.view.verticalScrollBar()->setValue(150);
    // Item 3 starts at 224 in the content, and 224 - 150 gives 74 in the viewport. The content is
    // 544 high, so a 300-pixel view has room to scroll that far.
    EXPECT_EQ(f.view.ItemRect(3).top(), 74);
    EXPECT_EQ(f.view.ItemAt(QPoint(10, 80)), 3);

    // Without group margins the groups flow on in one run of rows.
    f.view.resize(700, 600);
    f.FillGroups(false);
    // Item 3 now takes the fourth column of the first row, 3 * 160 = 480, where the grouped layout
    // left a gap. Item 4 then opens the second row.
    EXPECT_EQ(f.view.ItemRect(3), QRect(480, 0, 160, 160));
    EXPECT_EQ(f.view.ItemRect(4), QRect(0, 160, 160, 160));
    EXPECT_TRUE(f.view.GroupHeaderRect(1).isNull());

    // A strip narrower than a cell keeps its one column inside the strip.
    f.view.resize(120, 600);
    // Nine rows of 160 need a vertical scroll bar, whose width depends on the style, so the usable
    // width is read instead of being assumed to be 120.
    const int width = f.view.viewport()->width();
    ASSERT_LT(width, 160);
    EXPECT_EQ(f.view.ColumnCount(), 1);
    EXPECT_EQ(f.view.ItemRect(1), QRect(0, 160, width, 160));
    EXPECT_EQ(f.view.ItemAt(QPoint(width - 2, 170)), 1);
}

TEST(StripView, MouseSelectionChecksAndGroupHeaderClicks) {
    ViewFixture f;
    f.FillGroups(true);
    f.view.CheckType = ectNoneWithSpace;
    TStripModel& m = f.view.Model();
    f.Click(1);
    EXPECT_EQ(Selected(m), QList<int>({1}));
    f.Click(3, Qt::ControlModifier);
    EXPECT_EQ(Selected(m), QList<int>({1, 3}));
    f.Click(5, Qt::ShiftModifier);
    // The range runs from item 3, the last one clicked, to item 5 and replaces the selection, so
    // item 1 drops out.
    EXPECT_EQ(Selected(m), QList<int>({3, 4, 5}));
    EXPECT_EQ(m.FocusedIndex(), 5);

    // The check mark's place toggles the check (grouped items start checked), not the selection.
    ASSERT_TRUE(m.Item(6).Checked);
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.view.CheckRect(6).center());
    EXPECT_FALSE(m.Item(6).Checked);
    EXPECT_EQ(Selected(m), QList<int>({3, 4, 5}));

    // A plain click on a header selects its group; a click on nothing clears.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(300, 200));
    // The point lies in the second header, which spans 192 to 224, so that group's items 3 to 8
    // replace the earlier range.
    EXPECT_EQ(Selected(m), QList<int>({3, 4, 5, 6, 7, 8}));
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(690, 100));
    EXPECT_TRUE(Selected(m).isEmpty());

    // A cancelling owner stops the click.
    f.view.OnCanItemClick = [](bool& cancel) { cancel = true; };
    f.Click(0);
    EXPECT_TRUE(Selected(m).isEmpty());
}

TEST(StripView, KeyboardMovesByColumnsAndRows) {
    ViewFixture f;
    f.FillGroups(true);
    f.view.CheckType = ectNoneWithSpace;
    TStripModel& m = f.view.Model();
    f.view.setFocus();
    f.Key(Qt::Key_Right); // nothing focused yet: the first item
    EXPECT_EQ(m.FocusedIndex(), 0);
    f.Key(Qt::Key_Right);
    f.Key(Qt::Key_Right);
    EXPECT_EQ(m.FocusedIndex(), 2);
    f.Key(Qt::Key_Down); // into the next group, nearest column
    EXPECT_EQ(m.FocusedIndex(), 5);
    f.Key(Qt::Key_Down); // the short last row: its nearest item
    EXPECT_EQ(m.FocusedIndex(), 8);
    f.Key(Qt::Key_Down); // the last row: stays
    EXPECT_EQ(m.FocusedIndex(), 8);
    f.Key(Qt::Key_Up);
    // Going up from item 8 in the second column gives item 4 in the same column. The third column,
    // where the downward moves began, is not remembered.
    EXPECT_EQ(m.FocusedIndex(), 4);
    EXPECT_EQ(Selected(m), QList<int>({4}));
    f.Key(Qt::Key_End, Qt::ShiftModifier);
    // The plain Up left item 4 as the start of the range, so Shift+End extends from there to the
    // last item.
    EXPECT_EQ(Selected(m), QList<int>({4, 5, 6, 7, 8}));
    f.Key(Qt::Key_Home);
    EXPECT_EQ(Selected(m), QList<int>({0}));
    ASSERT_TRUE(m.Item(0).Checked);
    f.Key(Qt::Key_Space);
    EXPECT_FALSE(m.Item(0).Checked);
    f.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Selected(m).size(), 9);
}

TEST(StripView, SelectFileCentresTheItemAndDoubleClickOpensFolders) {
    ViewFixture f;
    QStringList files;
    for (int i = 0; i < 60; ++i)
        files << QString("/p/img%1.jpg").arg(i);
    f.view.AddFiles(files, true, true);
    TStripModel& m = f.view.Model();
    ASSERT_TRUE(f.view.SelectFile("/p/img41.jpg", false));
    EXPECT_EQ(Selected(m), QList<int>({41}));
    // Item 41 is in the eleventh of fifteen rows, far enough from both ends for the scroll bar to
    // centre it. The 600-pixel viewport has its middle at 300, and one pixel is allowed for
    // rounding.
    const QRect thumb = f.view.ThumbRect(41);
    EXPECT_LE(std::abs(thumb.center().y() - 300), 1);
    EXPECT_FALSE(f.view.SelectFile("/p/IMG41.jpg", false)); // names differ by case: another file
    // A failed lookup also clears the selection that item 41 had.
    EXPECT_TRUE(Selected(m).isEmpty());
    EXPECT_TRUE(f.view.SelectFile("/p/img3.jpg", true));
    // With true as the second argument the file is found and scrolled to, but nothing is selected.
    EXPECT_TRUE(Selected(m).isEmpty());
    // The item is in the first row, which cannot be centred, so the bar stops at its minimum.
    EXPECT_EQ(f.view.verticalScrollBar()->value(), 0);
    m.SetWorkEnabled(false);
    EXPECT_FALSE(f.view.SelectFile("/p/img41.jpg", false));
    m.SetWorkEnabled(true);

    QTemporaryDir dir;
    ovtest::writeFile(dir.path() + "/top/sub/a.jpg", "x");
    ovtest::writeFile(dir.path() + "/top/b.jpg", "x");
    m.VisibleFolders = true;
    f.view.BrowseFolder(dir.path() + "/top/");
    ASSERT_EQ(m.Count(), 3); // .., sub, b.jpg
    bool handled = false;
    QObject::connect(&f.view, &TStripView::AfterItemDblClick, [&](bool h) { handled = h; });
    f.Click(1);
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, f.Center(1));
    EXPECT_TRUE(handled);
    EXPECT_EQ(m.CurrentFolder(), dir.path() + "/top/sub/");
    // The parent link of a plain listing leads back up.
    f.Click(0);
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, f.Center(0));
    EXPECT_EQ(m.CurrentFolder(), dir.path() + "/top/");
    // A file is not opened by the strip itself.
    f.Click(2);
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, f.Center(2));
    // The flag was true after the sub-folder opened, so a later signal must have carried false to
    // reset it.
    EXPECT_FALSE(handled);
}

TEST(StripView, MissingCatalogueKeepsTheOpenConnection) {
    QTemporaryDir dir;
    const QString catalogue = dir.path() + "/catalogue.db";
    ASSERT_TRUE(TDataBaseService::CreateCatalogue(catalogue));
    TStripView view;
    EXPECT_EQ(view.DataBase(), nullptr);
    view.SetDatabaseFile(catalogue);
    ASSERT_NE(view.DataBase(), nullptr);
    // A lookup in the newly created catalogue shows that the connection works; a key that is not
    // stored gives an empty array.
    EXPECT_EQ(view.DataBase()->OpenThumbnail("0123456789ABCDEF0123456789ABCDEF"), QByteArray());
    TpvDataBaseHelper* open = view.DataBase();
    view.SetDatabaseFile(dir.path() + "/gone.db");
    // The same pointer shows that the helper was kept, although DatabaseFile() already reports the
    // new path. The two can therefore disagree after a missing file is set.
    EXPECT_EQ(view.DataBase(), open);
    EXPECT_EQ(view.DatabaseFile(), dir.path() + "/gone.db");
}

TEST(StripView, ThreeConfigurations) {
    const struct {
        TStripRole role;
        TStripViewOptions options;
        TTargetSortType target;
        TStripCheckType checks;
        int loaders;
    } cases[] = {
        {srBrowser, opSpyUpdate | opSpyDelete | opSpyAdd | opUseCopyHistory, tstFileName, ectNoneWithSpace,
         1},
        {srTimeline, opUseExifDateTime, tstFileDate, ectNoneWithSpace, 2},
        {srSelectDialog, opSpyUpdate | opSpyDelete | opSpyAdd, tstFileName, ectNone, 0},
    };
    for (const auto& c : cases) {
        TStripView view;
        ApplyStripConfiguration(view, c.role);
        const TStripModel& m = view.Model();
        // The whole option set is compared, so an extra flag fails the test just as a missing one
        // does.
        EXPECT_EQ(m.Options, c.options) << c.role;
        EXPECT_EQ(m.SortTarget(), c.target) << c.role;
        EXPECT_EQ(view.CheckType, c.checks) << c.role;
        EXPECT_EQ(view.MaxLoaders, c.loaders) << c.role;
        EXPECT_EQ(m.SortMode(), istAZ);
        EXPECT_FALSE(m.IsAcceptedFile("a.thm"));
        EXPECT_TRUE(m.IsAcceptedFile("a.enc"));
        EXPECT_EQ(view.EffectiveShadowColor(), QColor(Qt::black));
        EXPECT_TRUE(view.LoadAllImages);
    }
}

TEST(StripView, DropsReachTheOwnerWithTheirTargetItem) {
    ViewFixture f;
    f.FillGroups(true);
    f.view.SetDragDropEnabled(true);
    QList<int> dropped;
    // The owner decides: a target of -1, meaning no item under the cursor, is refused.
    f.view.OnDragOver = [](const QMimeData*, int target) { return target >= 0; };
    f.view.OnDragDrop = [&](const QMimeData* data, int target, Qt::DropAction) {
        EXPECT_EQ(data->text(), "x");
        dropped << target;
    };
    QMimeData data;
    data.setText("x");
    for (const QPoint& at : {f.Center(4), QPoint(690, 100)}) {
        // A drop is preceded by its enter event, as in a real drag. The events only point to the
        // mime data, which must outlive them.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view.viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.view.viewport(), &drop);
        EXPECT_EQ(drop.isAccepted(), f.view.ItemAt(at) >= 0);
    }
    // The refused drop at (690, 100) must not reach OnDragDrop at all, so only item 4 is recorded.
    EXPECT_EQ(dropped, QList<int>({4}));
}

TEST(StripView, PaintsRenderedThumbnailsWithTheirOpacity) {
    ViewFixture f;
    f.FillGroups(true);
    TStripModel& m = f.view.Model();
    f.view.viewport()
        ->grab(); // the first paint learns the cell size (and drops what was rendered for another)
    for (int i : {0, 1}) {
        m.Data(i)->RenderBitmap = QImage(100, 100, QImage::Format_RGB32);
        m.Data(i)->RenderBitmap.fill(Qt::red);
        // Rendered from the item's own thumbnail: a picture without a key is never shown.
        m.Data(i)->ThumbKey = m.Data(i)->DrawnKey = QString("K%1").arg(i);
    }
    m.Data(1)->SetOpacity(0); // fully transparent: the background shows
    // Widget coordinates are used below as image pixels, which holds for a device pixel ratio of
    // 1.
    const QImage shot = f.view.viewport()->grab().toImage();
    const QColor base = f.view.palette().color(QPalette::Base);
    EXPECT_EQ(shot.pixelColor(f.view.ThumbRect(0).center()), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(f.view.ThumbRect(1).center()), base);
    // An item without a picture shows a placeholder in the middle, not the picture of another item.
    EXPECT_NE(shot.pixelColor(f.view.ThumbRect(2).center()), QColor(Qt::red));
    // A point near the left edge is still background, so the placeholder does not fill the
    // thumbnail area.
    EXPECT_EQ(shot.pixelColor(f.view.ThumbRect(2).topLeft() + QPoint(2, 30)), base);
}

TEST(StripView, TheSelectedItemElseTheTopOneStaysInViewWhenTheLayoutChanges) {
    // 300 items a minute apart: many screens of rows.
    const auto fill = [](ViewFixture& f) {
        TStripModel& m = f.view.Model();
        m.SetSortTarget(tstFileDate);
        QStringList files;
        for (int i = 0; i < 300; ++i)
            files << QString("/p/img%1.jpg").arg(i, 3, 10, QChar('0'));
        f.view.AddFiles(files, false, true);
        // Dates count in days, so 1 / 1440 is one minute. They are set on the data objects
        // directly, and the Resort that follows brings the order in line with them.
        for (int i = 0; i < m.Count(); ++i)
            m.Data(i)->SetDateTime(46000 + i / 1440.0);
        f.view.Resort();
    };
    struct Change {
        const char* What;
        std::function<void(ViewFixture&, const QString& path)> Apply;
    };
    // The item would leave the view if the scroll value were simply kept. For example, 360 pixels
    // hold two columns instead of four, which moves item 150 from row 37 to row 75, counted from
    // 0.
    const Change changes[] = {
        {"larger cells", [](ViewFixture& f, const QString&) { f.view.SetCellSize(QSize(300, 300)); }},
        {"smaller cells", [](ViewFixture& f, const QString&) { f.view.SetCellSize(QSize(100, 100)); }},
        {"narrower strip", [](ViewFixture& f, const QString&) { f.view.resize(360, 600); }},
        {"wider strip", [](ViewFixture& f, const QString&) { f.view.resize(1100, 600); }},
        {"re-sort that moves the item",
         [](ViewFixture& f, const QString& path) {
             TStripModel& m = f.view.Model();
             // The new time falls between items 280 and 281. Taking item 150 out shifts 151 to 280
             // down by one, so it lands at index 280, many rows further down.
             m.Data(m.IndexOfPath(path))->SetDateTime(46000 + 280.5 / 1440.0);
             f.view.Resort();
         }},
    };
    for (const Change& c : changes) {
        for (const bool selected : {true, false}) {
            SCOPED_TRACE(std::string(c.What) + (selected ? ", selected" : ", top item"));
            // A fresh strip for each combination keeps the scroll position and selection of one
            // case out of the next.
            ViewFixture f;
            fill(f);
            TStripModel& m = f.view.Model();
            // The selected item in a middle column; the top one is the first of its row.
            const QString path = selected ? "/p/img150.jpg" : "/p/img148.jpg";
            QScrollBar* bar = f.view.verticalScrollBar();
            if (selected) {
                // Selected, then scrolled until it is the last row in view.
                ASSERT_TRUE(f.view.SelectFile(path, false));
                const QRect r = f.view.ItemRect(m.IndexOfPath(path));
                // ItemRect is relative to the viewport, so this shift puts the item's bottom edge
                // 10 pixels above the lower edge of the view.
                bar->setValue(bar->value() + r.bottom() - f.view.viewport()->height() + 10);
            } else {
                // Nothing selected: the item at the top, half scrolled out.
                const QRect r = f.view.ItemRect(m.IndexOfPath(path));
                // Moves the item's top edge to -80, half a cell above the view, so the point (5,
                // 5) still hits it.
                bar->setValue(bar->value() + r.top() + r.height() / 2);
                ASSERT_EQ(f.view.ItemAt(QPoint(5, 5)), m.IndexOfPath(path));
            }
            ASSERT_TRUE(f.view.ItemRect(m.IndexOfPath(path)).intersects(f.view.viewport()->rect()));
            c.Apply(f, path);
            // The index is looked up again by path, because the re-sort case moves the item.
            const int index = m.IndexOfPath(path);
            ASSERT_GE(index, 0);
            EXPECT_TRUE(f.view.ItemRect(index).intersects(f.view.viewport()->rect()))
                << "at " << f.view.ItemRect(index).top() << " of " << f.view.viewport()->height();
            if (selected) {
                // The selection must follow the item to its new index, not stay at the old
                // position.
                EXPECT_EQ(m.FirstSelected(), index);
            }
        }
    }
}
