/*
 * Renders a shown TStripView into an image and compares single pixels with colours worked out by
 * hand; other tests follow the thumbnail cache, the visible range and the mouse events.
 * PaintFixture supplies a view of fixed size, and its Fill must come before Thumb, which writes
 * into the items that Fill made. Shot then paints the current state. The scheduler's timer is
 * stopped, so background steps run only where a test calls them. Positions are asked of the view
 * through ThumbRect, CheckRect and similar methods, which ties the checks to the real layout.
 */
#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"
#include "browser/strip/StripView.h"
#include "platform/sqlite/SqliteDb.h"
#include "support/TestSupport.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// Prints the colour as #rrggbb without its alpha, so two colours that differ only in alpha look
// the same in a failure message.
static void PrintTo(const QColor& c, std::ostream* os) {
    *os << c.name().toStdString();
}

namespace {

QImage Solid(int w, int h, const QColor& c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A shown strip of 700 x 520 with cells of 160 and no timers running; items whose thumbnails sit in the
// cache.
struct PaintFixture {
    TStripView view;
    PaintFixture() {
        // Without a frame the viewport has the full 700 x 520, on which the column and row counts
        // below rely.
        view.setFrameShape(QFrame::NoFrame);
        // Otherwise a tick could load, render or move the range between a test's set-up and its
        // check.
        view.SchedulerTimer()->stop();
        view.resize(700, 520);
        view.SetCellSize(QSize(160, 160));
        view.show();
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void Fill(int count, bool folders = false) {
        TStripModel& m = view.Model();
        // Lets a test call Fill again with another count. Pointers taken from Data before that are
        // no longer valid.
        m.ClearItems();
        const int group = m.AddGroup();
        m.Group(group).Caption = "Day";
        for (int i = 0; i < count; ++i) {
            auto d = std::make_unique<TStripItemDataObj>();
            // Folder paths end with a slash, as they do in the model's own listings.
            d->FullPath = QString("/t/f%1%2").arg(i).arg(folders ? "/" : ".jpg");
            d->Caption = d->FileName = QString("f%1").arg(i);
            d->IsFolder = folders;
            m.InsertGroupItem(group, std::move(d), false, false);
        }
    }
    // Gives item i a catalogued thumbnail of w x h in colour c (held in the cache).
    void Thumb(int i, int w, int h, const QColor& c) {
        TStripItemDataObj* d = view.Model().Data(i);
        d->ThumbKey = QString("KEY%1").arg(i);
        // Marked as catalogued and loaded, so the item counts as finished and its picture comes
        // from the cache entry added below.
        d->InCatalogue = true;
        d->LoadState = lsLoaded;
        view.ThumbsCache().CacheAdd(d->ThumbKey, Solid(w, h, c));
    }
    QImage Shot() { return view.viewport()->grab().toImage(); }
};

// Allows for rounding when a translucent picture is blended; the tolerance holds for each channel
// on its own.
bool Near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// Traced in a cell of 200: 100 x 50 keeps its size and is centred at (200 - 100) / 2 = 50 and (200
// - 50) / 2 = 75. 400 x 200 is halved to 200 x 100 and starts at y = 50. With big selection an
// unselected 400 x 400 loses 20 on each side, which leaves 160.
TEST(StripPaint, FitThumbRectNeverEnlargesAndKeepsTheBigMargin) {
    TStripView view;
    view.SetCellSize(QSize(200, 200));
    const QRect cell(0, 0, 200, 200);
    const struct {
        bool bigSelected;
        bool selected;
        QSize picture;
        QRect expected;
    } cases[] = {
        {false, false, {100, 50}, {50, 75, 100, 50}}, // smaller: own size, centred
        {true, false, {100, 50}, {50, 75, 100, 50}},
        {false, false, {400, 200}, {0, 50, 200, 100}}, // larger: fitted
        {true, false, {400, 400}, {20, 20, 160, 160}}, // 10 % of the cell size off each side
        {true, true, {400, 400}, {0, 0, 200, 200}},    // selected: the whole cell
    };
    for (const auto& c : cases) {
        // Assigns the whole option set, so no default option takes part.
        view.Model().Options = c.bigSelected ? TStripViewOptions(opBigSelected) : 0u;
        EXPECT_EQ(view.FitThumbRect(c.picture.width(), c.picture.height(), cell, c.selected), c.expected)
            << c.bigSelected << c.selected << " " << c.picture.width();
    }
}

TEST(StripPaint, ThumbnailShadowAndOpacity) {
    PaintFixture f;
    f.view.ShadowColor = QColor(200, 100, 40);
    f.Fill(2);
    f.Thumb(0, 100, 80, Qt::red);
    f.Thumb(1, 100, 80, Qt::red);
    // Opacity counts to 255, so 50 is about a fifth and not a half.
    f.view.Model().Data(1)->SetOpacity(50);
    const QImage shot = f.Shot();
    const QColor base = f.view.palette().color(QPalette::Base);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const QRect dest = f.view.FitThumbRect(100, 80, f.view.ThumbRect(i), false);
        // R and B lie one past the last picture column and row, unlike QRect::right and bottom.
        // That column stays background; the shadow covers R + 1 to R + 4.
        const int R = dest.left() + dest.width(), B = dest.top() + dest.height();
        // The picture: red, or 50/255 of red over the background.
        const QColor inside = shot.pixelColor(dest.center());
        // Over a white background red stays at 255, while green and blue fall to 255 - 50 = 205.
        if (i == 0)
            EXPECT_EQ(inside, QColor(Qt::red));
        else
            EXPECT_TRUE(Near(inside, QColor(255, 205, 205), 3)) << inside.name().toStdString();
        // First line 60 % (opaque) or 70 % of the shadow colour, the fourth 82.5 % or 92.5 % (halves to
        // even).
        const QColor first = i == 0 ? QColor(120, 60, 24) : QColor(140, 70, 28);
        // The shadow gets 7.5 % lighter with each line, so the fourth is three steps from the
        // first: 60 + 22.5 = 82.5 %, and 200 * 0.825 = 165 for red.
        const QColor fourth = i == 0 ? QColor(165, 82, 33) : QColor(185, 93, 37);
        EXPECT_EQ(shot.pixelColor(R + 1, dest.top() + 20), first);
        EXPECT_EQ(shot.pixelColor(R + 4, dest.top() + 20), fourth);
        EXPECT_EQ(shot.pixelColor(dest.left() + 20, B + 1), first);
        EXPECT_EQ(shot.pixelColor(dest.left() + 20, B + 4), fourth);
        // The lines start 4 pixels in and run to their end point excluded.
        EXPECT_EQ(shot.pixelColor(R + 1, dest.top() + 3), base);
        EXPECT_EQ(shot.pixelColor(R + 1, dest.top() + 4), first);
        EXPECT_EQ(shot.pixelColor(dest.left() + 3, B + 1), base);
        EXPECT_EQ(shot.pixelColor(R + 5, dest.top() + 20), base);
        EXPECT_EQ(shot.pixelColor(R, dest.top() + 20), base);
    }
}

// Item 0 is a folder with four previews, item 1 has none and item 2 is the way up.
TEST(StripPaint, PlaceholdersAndFolderPreviewQuarters) {
    PaintFixture f;
    TStripModel& m = f.view.Model();
    f.Fill(3, true);
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int q = 0; q < 4; ++q) {
        // The keys run top left, top right, bottom left, bottom right, which is also the order of
        // the centres below.
        m.Data(0)->PreviewKeys[size_t(q)] = QString("P%1").arg(q);
        f.view.ThumbsCache().CacheAdd(m.Data(0)->PreviewKeys[size_t(q)], Solid(60, 60, colours[q]));
    }
    m.Data(2)->IsParentLink = true;
    m.Data(2)->Caption = "..";
    const QImage shot = f.Shot();
    // Quarters of a 152-wide cell: half 76, margin round(76 * 0.18) = 14, gap max(2, round(0.76)) = 2.
    const QRect cell = f.view.ThumbRect(0);
    const int hw = cell.width() / 2, hh = cell.height() / 2;
    // In a width of 152 the left quarter spans 14 to 74 with its centre at 44, and the right one
    // 78 to 138 with its centre at 108.
    const QPoint centres[4] = {
        cell.topLeft() + QPoint((14 + hw - 2) / 2, (14 + hh - 2) / 2),
        cell.topLeft() + QPoint((hw + 2 + cell.width() - 14) / 2, (14 + hh - 2) / 2),
        cell.topLeft() + QPoint((14 + hw - 2) / 2, (hh + 2 + cell.height() - 14) / 2),
        cell.topLeft() + QPoint((hw + 2 + cell.width() - 14) / 2, (hh + 2 + cell.height() - 14) / 2),
    };
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(shot.pixelColor(centres[q]), colours[q]) << q;
    // No previews, and the way up: a picture in the middle half only; the corners keep the background.
    const QColor base = f.view.palette().color(QPalette::Base);
    for (int i : {1, 2}) {
        const QRect r = f.view.ThumbRect(i);
        // Three pixels outside the middle half: with a width of 152 that half starts at 38 and the
        // probe sits at 35.
        EXPECT_EQ(shot.pixelColor(r.topLeft() + QPoint(r.width() / 4 - 3, r.height() / 2)), base) << i;
        EXPECT_EQ(shot.pixelColor(r.topLeft() + QPoint(r.width() / 2, r.height() / 4 - 3)), base) << i;
    }
    // A preview that the catalogue does not have is left out, the others stay.
    f.view.ThumbsCache().Clear();
    // Only the first preview comes back, so the second quarter must not keep the green of the
    // earlier shot.
    f.view.ThumbsCache().CacheAdd("P0", Solid(60, 60, Qt::red));
    const QImage again = f.Shot();
    EXPECT_EQ(again.pixelColor(centres[0]), QColor(Qt::red));
    EXPECT_NE(again.pixelColor(centres[1]), QColor(Qt::green));
}

TEST(StripPaint, CheckMarksOnlyWithTheirSpaceAndNeverOnFolders) {
    PaintFixture f;
    TStripModel& m = f.view.Model();
    f.Fill(3);
    m.Data(2)->IsFolder = true;
    m.SetItemChecked(0, true);
    m.SetItemChecked(1, false);
    const QColor base = f.view.palette().color(QPalette::Base);
    // Reads one pixel near the top of the mark's box. Both states colour it, so it tells checked,
    // unchecked and no mark apart.
    const auto markPixel = [&](const QImage& shot, int i) {
        return shot.pixelColor(f.view.CheckRect(i).topLeft() + QPoint(8, 3));
    };
    // Without space for marks nothing may be drawn, whatever the items' check state.
    f.view.CheckType = ectNone;
    QImage shot = f.Shot();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(markPixel(shot, i), base) << i;
    f.view.CheckType = ectNoneWithSpace;
    shot = f.Shot();
    const QColor checked = markPixel(shot, 0), unchecked = markPixel(shot, 1);
    EXPECT_NE(checked, base);
    EXPECT_NE(unchecked, base);
    EXPECT_NE(checked, unchecked);
    EXPECT_EQ(markPixel(shot, 2), base);
    // The unchecked mark is drawn twice, which darkens its translucent box.
    EXPECT_LT(unchecked.lightness(), base.lightness() - 40);
}

TEST(StripPaint, GroupHeaderHasItsCaptionAndRule) {
    PaintFixture f;
    f.Fill(2);
    f.view.Model().Group(0).Caption = "WWWWWWWW";
    // The header has a rectangle only while group margins are shown; the assertion below stops the
    // test before it measures an empty one.
    f.view.SetGroupMarginsVisible(true);
    const QImage shot = f.Shot();
    const QRect r = f.view.GroupHeaderRect(0);
    ASSERT_FALSE(r.isNull());
    // The rule lies two pixels above the header's bottom edge. Comparing rgb() leaves out how the
    // two colours are stored.
    EXPECT_EQ(shot.pixelColor(r.left() + 40, r.bottom() - 2).rgb(),
              f.view.palette().color(QPalette::Mid).rgb());
    int textPixels = 0;
    const QColor base = f.view.palette().color(QPalette::Base);
    // Counts pixels that differ from the background instead of comparing glyphs, so the font does
    // not matter. The scan ends six pixels above the bottom to keep the rule out of the count.
    for (int x = r.left() + 8; x < r.left() + 80; ++x)
        for (int y = r.top(); y < r.bottom() - 6; ++y)
            textPixels += shot.pixelColor(x, y) != base;
    EXPECT_GT(textPixels, 20);
}

TEST(StripPaint, RendererPreparesOffScreenItemsOnlyWhileFew) {
    PaintFixture f;
    f.Fill(40);
    for (int i = 0; i < 40; ++i)
        f.Thumb(i, 120, 90, Qt::darkCyan);
    f.Shot(); // painting learns the cell size first
    f.view.UpdateVisibleRange();
    ASSERT_EQ(f.view.RangeStart(), 0);
    ASSERT_EQ(f.view.RangeEnd(), 15); // four columns, rows of 160 in 520: four rows touch the client area
    // Each call prepares one item outside the visible range 0 to 15, beginning with 16, and
    // returns true as long as it found something to do.
    EXPECT_TRUE(f.view.createResizedCache());
    TStripItemDataObj* d = f.view.Model().Data(16);
    EXPECT_EQ(d->DrawnKey, d->ThumbKey);
    // The picture fits into the cell, so it is rendered in its own size.
    EXPECT_EQ(d->RenderBitmap.size(), QSize(120, 90));
    // Runs until no item is left to prepare; if a finished item were offered again, the loop would
    // not end.
    while (f.view.createResizedCache()) {
    }
    EXPECT_FALSE(f.view.Model().Data(39)->RenderBitmap.isNull());

    // A rendered thumbnail is what painting shows when it scrolls into view.
    f.view.ThumbsCache().Clear();
    // Four rows of four columns scroll away, which brings item 16 to the top left.
    f.view.verticalScrollBar()->setValue(4 * 160);
    const QImage shot = f.Shot();
    EXPECT_EQ(shot.pixelColor(f.view.ThumbRect(16).center()), QColor(Qt::darkCyan));

    // The limit itself already counts as many, and from there on nothing is prepared ahead.
    f.Fill(TStripView::ManyItems);
    EXPECT_FALSE(f.view.FewItems());
    EXPECT_FALSE(f.view.createResizedCache());
}

TEST(StripPaint, CacheKeepsTheNewest501AndProfilesResetIt) {
    TStripThumbsCache cache;
    // Of 502 keys the first one added is dropped, which leaves 1 to 501.
    for (int i = 0; i < 502; ++i)
        cache.CacheAdd(QString::number(i), Solid(2, 2, Qt::red));
    EXPECT_EQ(cache.Count(), 501);
    EXPECT_EQ(cache.CacheFind("0"), nullptr);
    EXPECT_NE(cache.CacheFind("1"), nullptr);
    cache.CacheRemove("1");
    EXPECT_EQ(cache.CacheFind("1"), nullptr);

    PaintFixture f;
    f.Fill(1);
    f.Thumb(0, 50, 50, Qt::red);
    TStripItemDataObj* d = f.view.Model().Data(0);
    // Puts the item in the state that rendering leaves behind: a bitmap plus the key it was made
    // from.
    d->RenderBitmap = Solid(50, 50, Qt::red);
    d->DrawnKey = d->ThumbKey;
    f.view.SetColorProfiles("", "", "");
    EXPECT_EQ(f.view.ThumbsCache().Count(), 1); // the same profile: nothing changes
    // A new profile makes both the cached thumbnails and the rendered bitmaps stale. DrawnKey is
    // emptied as well, or the item would still pass as drawn.
    f.view.SetColorProfiles("/profiles/monitor.icc", "", "");
    EXPECT_EQ(f.view.ThumbsCache().Count(), 0);
    EXPECT_TRUE(d->RenderBitmap.isNull());
    EXPECT_TRUE(d->DrawnKey.isEmpty());
}

TEST(StripPaint, GetThumbnailReadsTheCatalogueAndMakesWithoutStoring) {
    QTemporaryDir dir;
    const QString catalogue = dir.path() + "/catalogue.db";
    ASSERT_TRUE(TDataBaseService::CreateCatalogue(catalogue));
    const QString file = dir.path() + "/a.jpg";
    ASSERT_TRUE(Solid(400, 300, Qt::blue).save(file, "JPEG", 90));
    TStripView view;
    view.SetDatabaseFile(catalogue);
    int makes = 0;
    TStripLoaderHooks hooks = DefaultStripLoaderHooks();
    // The original function is kept so that the counting hook can hand the work on to it. Direct
    // calls to make further down do not raise the count.
    const auto make = hooks.MakeThumb;
    hooks.MakeThumb = [&](const QString& p, bool video) {
        ++makes;
        return make(p, video);
    };
    view.SetLoaderHooks(hooks);
    // With the last argument true only the catalogue is asked, and the file is not in it yet, so
    // no picture is made.
    EXPECT_TRUE(view.GetThumbnail(file, false, true).isNull());
    const QImage made = view.GetThumbnail(file, false, false);
    // The 400 x 300 photo is scaled until its longer side is 300, which makes the other 225.
    EXPECT_EQ(made.size(), QSize(300, 225));
    EXPECT_EQ(makes, 1);
    EXPECT_TRUE(
        view.DataBase()->OpenThumbnail(MakeThumbKey(file, GetShellFlags(file), NoDateTime)).isEmpty());
    // Stored by a loader, it is read back without making.
    ASSERT_TRUE(view.DataBase()->InsertThumbnail(MakeThumbKey(file, GetShellFlags(file), NoDateTime),
                                                 make(file, false), 0) >= 0);
    EXPECT_FALSE(view.GetThumbnail(file, true, true).isNull());
    // Still 1: the stored picture was made through the saved function, and reading it back needed
    // no new one.
    EXPECT_EQ(makes, 1);
}

TEST(StripPaint, ScrollingWithAButtonDownOnlyMarksTheRange) {
    PaintFixture f;
    f.Fill(40);
    f.view.UpdateVisibleRange();
    ASSERT_EQ(f.view.RangeStart(), 0);
    // The button stays down during the scroll, as it does while a user drags.
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    f.view.verticalScrollBar()->setValue(3 * 160);
    EXPECT_TRUE(f.view.RangeRefreshPending());
    // The view has scrolled, but the range is only marked as out of date and keeps its old start.
    EXPECT_EQ(f.view.RangeStart(), 0);
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // The scheduler's next tick refreshes it and waits longer.
    EXPECT_EQ(f.view.ScheduleTick(), 20 + 100 + 100);
    // Three rows of four columns are above the view, so the range starts at 3 * 4 = 12.
    EXPECT_EQ(f.view.RangeStart(), 12);
    EXPECT_FALSE(f.view.RangeRefreshPending());
    // With no button held the range follows the scroll bar at once, without a tick.
    f.view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(f.view.RangeStart(), 0);
}

TEST(StripPaint, ClicksChecksAndRightPressGiveTheirEvents) {
    PaintFixture f;
    // Gives the marks their space, so that clicks into CheckRect meet a mark.
    f.view.CheckType = ectNoneWithSpace;
    f.Fill(8);
    TStripModel& m = f.view.Model();
    // Items put into a group start out checked, so the marks are cleared to give the Shift range a
    // known start.
    for (int i = 0; i < 8; ++i)
        m.SetItemChecked(i, false);
    m.Data(5)->IsFolder = true;
    QList<int> clicked, checkChanged;
    QObject::connect(&f.view, &TStripView::ItemClicked, [&](int i, Qt::MouseButton) { clicked << i; });
    QObject::connect(&f.view, &TStripView::ItemCheckChanged, [&](int i) { checkChanged << i; });
    // Aimed below the cell's centre so that the click lands on the item itself and not on its
    // check mark.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.view.ItemRect(1).center() + QPoint(0, 20));
    EXPECT_EQ(clicked, QList<int>{1});
    // Check item 3, then Shift-check item 7: 3..7 take item 3's state, but the folder stays unchecked.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.view.CheckRect(3).center());
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, f.view.CheckRect(7).center());
    // One signal for each click, naming the clicked item; the items that Shift changes in between
    // are not reported one by one.
    EXPECT_EQ(checkChanged, (QList<int>{3, 7}));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m.Item(i).Checked, i >= 3 && i <= 7 && i != 5) << i;
    EXPECT_EQ(clicked, QList<int>{1}); // a check is no click
    QTest::mousePress(f.view.viewport(), Qt::RightButton, {}, f.view.ItemRect(6).center());
    EXPECT_EQ(f.view.RightClickedItem(), 6);
    QTest::mouseRelease(f.view.viewport(), Qt::RightButton, {}, f.view.ItemRect(6).center());
    // Four columns of 160 end at x = 640 and eight items fill two rows, so this point lies beside
    // and below every item. The press must also forget the item 6 remembered before.
    QTest::mousePress(f.view.viewport(), Qt::RightButton, {}, QPoint(690, 500));
    EXPECT_EQ(f.view.RightClickedItem(), -1);
    QTest::mouseRelease(f.view.viewport(), Qt::RightButton, {}, QPoint(690, 500));
}
