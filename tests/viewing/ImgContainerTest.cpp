// The image view control: the zoom steps through the table and the fit scale, fit and actual size for usual,
// very wide, very tall and tiny pictures, scroll limits, zooming around the pointer and the middle click,
// dragging, and the drawing jobs that merge and smooth.
#include "viewing/ImgContainer.h"
#include "common/SessionHelpers.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A picture whose pixel colour tells where it lies: red = x, green = y (both modulo 256).
QImage CoordinateImage(int w, int h) {
    // Format_RGB32 stores one opaque QRgb in 32 bits, which is why a scan line can be written as
    // an array of QRgb. The constant blue of 128 survives any averaging, and the colours repeat
    // after 256 pixels, so a colour alone does not identify a pixel in a larger picture.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 255, y & 255, 128);
    }
    return img;
}

// Each test works on one control and one session, both made by Open. The session is a raw pointer
// that the fixture frees itself, while the control merely refers to it.
class ImgContainerTest : public ::testing::Test {
protected:
    // The order matters: the control lets go of the session, then is destroyed, and then the
    // session is freed, so no living control points to a freed session. Tests that open several
    // pictures call this by hand between them.
    void TearDown() override {
        if (view) view->SetSession(nullptr);
        view.reset();
        if (session) FreeImageSession(session);
    }
    // A shown control of the given size with a picture of w x h, fitted to the window.
    void Open(int W, int H, int w, int h, bool bars = true) {
        // The pointer is overwritten without freeing the old session, so TearDown must have run
        // before Open is called again in the same test.
        session = NewImageSession();
        session->setImage(CoordinateImage(w, h));
        view = std::make_unique<TImageContainer>();
        view->SetShowScrollBars(bars);
        view->SetScrollBarSize(16);
        view->resize(W, H);
        view->show();
        // The mode is set before the session arrives, so that the picture is fitted from its first
        // drawing on. The closing RedrawNow draws at once, and tests can read the back buffer
        // without running the event loop.
        view->SetScaleMode(stFitWindow);
        view->SetSession(session);
        view->RedrawNow();
    }
    // Leaves the control with stUserScale and a finished drawing, so geometry, scroll bars and
    // buffer already belong to the new scale when a test reads them.
    void SetUserScale(double s) {
        view->SetScale(s);
        view->RedrawNow();
    }
    std::unique_ptr<TImageContainer> view;
    ImageSession* session = nullptr;
};

// The fit scale acts as one more entry, placed among the table's entries by its value. A step that
// lands on it switches the mode back to stFitWindow, and a step to a table entry gives
// stUserScale.
TEST_F(ImgContainerTest, ZoomStepsFollowTheTableAndStopAtTheFitScale) {
    // 1000 x 1000 in 604 x 604 fits at 0.6.
    struct Case {
        // With 0 the test writes no scale, so the step starts in stFitWindow at 0.6.
        double start; // 0: the fitted view
        bool in;
        double scale;
        ScaleType mode;
    } cases[] = {
        {0.5, true, 0.6, stFitWindow},    // the fit scale lies between 0.5 and 0.75
        {0, true, 0.75, stUserScale},     // from the fit scale the next entry
        {0, false, 0.5, stUserScale},     //
        {0.45, true, 0.5, stUserScale},   // between entries: the next one above
        {0.45, false, 0.4, stUserScale},  // and the next one below
        {0.7, false, 0.6, stFitWindow},   //
        {0.8, false, 0.75, stUserScale},  //
        {2, true, 3, stUserScale},        //
        {2, false, 1, stUserScale},       //
        {10, true, 10, stUserScale},      // the end of the table
        {0.05, false, 0.05, stUserScale}, // the start of the table, not the fit scale
    };
    for (const Case& c : cases) {
        // A new control for each case keeps the mode and the settling time of the previous step
        // out of the next one.
        Open(604, 604, 1000, 1000);
        // The layer keeps a margin of 2 pixels on each side, so 604 leaves 600 for the picture,
        // and 600 / 1000 gives 0.6.
        ASSERT_NEAR(view->Scale(), 0.6, 1e-9);
        if (c.start > 0) SetUserScale(c.start);
        if (c.in)
            view->ZoomInStep();
        else
            view->ZoomOutStep();
        view->RedrawNow();
        EXPECT_NEAR(view->Scale(), c.scale, 1e-9) << c.start << (c.in ? " in" : " out");
        EXPECT_EQ(view->ScaleMode(), c.mode) << c.start << (c.in ? " in" : " out");
        TearDown();
        // The framework calls TearDown once more after the test body. Without this line that call
        // would free the last session a second time.
        session = nullptr;
    }
}

TEST_F(ImgContainerTest, ZoomOutAtTheFirstEntryOnlyReturnsToTheFitScale) {
    // 12000 x 100 in 604 x 604 fits at exactly 0.05, the table's first entry.
    Open(604, 604, 12000, 100);
    // The margins leave 600 pixels for 12000, which gives 0.05. The height needs no more than 5
    // pixels and does not limit the scale.
    ASSERT_NEAR(view->Scale(), 0.05, 1e-12);
    // Only the mode is written, so the fit scale is now held as a user scale. This is the one
    // state in which a step can change the mode while the number stays the same.
    view->SetScaleMode(stUserScale);
    ASSERT_EQ(view->ScaleMode(), stUserScale);
    view->ZoomOutStep();
    // The step has no entry below 0.05 to go to, but the fit scale is not above the current one,
    // so it may be taken. In the table test the fit scale of 0.6 lies above 0.05, and the same
    // step stays where it is.
    EXPECT_EQ(view->ScaleMode(), stFitWindow);
    EXPECT_NEAR(view->Scale(), 0.05, 1e-9);
}

TEST_F(ImgContainerTest, WritingTheScale) {
    Open(604, 604, 1000, 1000);
    int events = 0;
    view->OnChangeScale = [&](double) { ++events; };
    view->SetScale(0.001);
    // Scales below 0.01 are raised to 0.01, and the event is fired once for the write, not once
    // more for the correction.
    EXPECT_DOUBLE_EQ(view->Scale(), 0.01);
    EXPECT_EQ(view->ScaleMode(), stUserScale);
    EXPECT_EQ(events, 1);
    // The queue is emptied first, so that the check for an empty queue after the next write shows
    // that an unchanged scale queues no drawing.
    view->FlushJobs(false, false);
    view->SetScale(0.01);
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(view->Jobs().empty());
    // The bar size is held between 10 and 100: 5 becomes 10 and 500 becomes 100.
    view->SetScrollBarSize(5);
    EXPECT_EQ(view->ScrollBarSize(), 10);
    view->SetScrollBarSize(500);
    EXPECT_EQ(view->ScrollBarSize(), 100);
    // Both parallax values are held between -10 and 10, so 15 is cut to 10 and -12 to -10.
    view->SetStereoParallaxHor(15);
    view->SetStereoParallaxVert(-12);
    EXPECT_EQ(view->StereoParallaxHor(), 10);
    EXPECT_EQ(view->StereoParallaxVert(), -10);
    view->SetShowNavigatorToolbar(true);
    EXPECT_FALSE(view->ShowNavigatorToolbar());
}

TEST_F(ImgContainerTest, FitAndActualSizeForUsualWideTallAndTinyPictures) {
    struct Case {
        int w, h;
        // The smaller of 800 / w and 600 / h for the first five pictures. For 3000 x 4000 that is
        // 600 / 4000 = 0.15, which makes it 450 wide and puts its left edge at (804 - 450) / 2 =
        // 177. A fit of 0 stands for a picture that gets no scale.
        double fit;
        TDrawnRect drawn; // on the 804 x 604 layer, fitted
        // False where ZoomToActualSize has nothing to change, because the picture is already shown
        // at its actual size.
        bool zoomable;
    } cases[] = {
        {4000, 3000, 0.2, {2, 2, 802, 602}, true},    {3000, 4000, 0.15, {177, 2, 627, 602}, true},
        {10000, 100, 0.08, {2, 298, 802, 306}, true}, // a panorama strip
        {100, 10000, 0.06, {399, 2, 405, 602}, true}, // a tall strip
        {800, 600, 1.0, {2, 2, 802, 602}, true},      // fits at exactly 100 %
        {1, 1, 0, {401, 301, 403, 303}, false},       // shown at its size, never zoomed
        {9, 2000, 0, {397, 0, 407, 604}, false},      // too narrow for a scale: actual size
    };
    for (const Case& c : cases) {
        Open(804, 604, c.w, c.h);
        const std::string at = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_NEAR(view->GetFitWindowScale(), c.fit, 1e-9) << at;
        const TDrawnRect& r = view->Layer()->DrawnRect;
        // Built from left, top, width and height, because TDrawnRect's right edge lies one past
        // the last pixel while QRect::right() is the last pixel itself. The 1 x 1 picture would
        // lie from 401.5 to 402.5 across the layer and covers 401 to 403 in whole pixels.
        EXPECT_EQ(QRect(r.Left, r.Top, r.Width(), r.Height()),
                  QRect(c.drawn.Left, c.drawn.Top, c.drawn.Width(), c.drawn.Height()))
            << at;
        EXPECT_FALSE(view->HorzHost()->isVisible()) << at;
        EXPECT_FALSE(view->VertHost()->isVisible()) << at;
        EXPECT_FALSE(view->Draggable()) << at;
        view->ZoomToActualSize();
        view->RedrawNow();
        if (c.zoomable) {
            EXPECT_DOUBLE_EQ(view->Scale(), 1.0) << at;
            // Being larger in one direction is enough for dragging. The 800 x 600 picture stays
            // below both limits, so it cannot be dragged even at actual size.
            const bool larger = c.w > 804 || c.h > 604;
            EXPECT_EQ(view->Draggable(), larger) << at;
            // A vertical bar takes 16 pixels off the width. For 4000 x 3000 the test is 4000 >
            // 788, so the bar shows; for 100 x 10000 it is 100 > 788, and the tall strip gets no
            // horizontal bar.
            EXPECT_EQ(view->HorzHost()->isVisible(), c.w > 804 - (c.h > 604 ? 16 : 0)) << at;
            // The same rule for the height: the panorama strip has a horizontal bar, but 100 > 604
            // - 16 is false, so it gets no vertical one.
            EXPECT_EQ(view->VertHost()->isVisible(), c.h > 604 - (c.w > 804 ? 16 : 0)) << at;
            view->ZoomToFitWindow();
            view->RedrawNow();
            EXPECT_NEAR(view->Scale(), c.fit, 1e-9) << at;
        } else {
            TViewGeometry g;
            view->ComputeViewGeometry(false, g);
            // A drawn width of 0 is how the geometry reports a picture without a scale. The mode
            // stays stFitWindow although actual size was asked for.
            EXPECT_EQ(g.DrawnWidth, 0) << at;
            EXPECT_EQ(view->ScaleMode(), stFitWindow) << at;
            // The pixel itself is drawn, in the middle.
            const QImage& buffer = view->Layer()->BackBuffer;
            // For 9 x 2000 the buffer's row 300 must show image row 300, so the part that fits
            // starts at the picture's top edge. Centred vertically it would show row 998, whose
            // green is 230 instead of 44.
            EXPECT_EQ(buffer.pixel(c.drawn.Left, c.drawn.Top + (c.h > 1 ? 300 : 0)),
                      session->image().pixel(0, c.h > 1 ? 300 : 0))
                << at;
        }
        TearDown();
        session = nullptr;
    }
}

TEST_F(ImgContainerTest, TheFittedPictureIsDrawnWholeAndCentred) {
    Open(804, 604, 4000, 3000);
    const QImage& buffer = view->Layer()->BackBuffer;
    ASSERT_TRUE(view->Layer()->BackBufferValid);
    // Margins in the control's colour; the image's corners at the drawn rectangle's corners.
    EXPECT_EQ(QColor(buffer.pixel(0, 0)), view->Color());
    // The picture starts at 2, so pixel 3 is the second one drawn and stands for image columns 5
    // to 9 at a scale of 0.2. The limit of 40 leaves room for smoothing and still excludes any
    // place far from the corner.
    const QColor tl(buffer.pixel(3, 3));
    EXPECT_LT(tl.red(), 40);
    EXPECT_LT(tl.green(), 40);
    EXPECT_EQ(tl.blue(), 128);
    // The drawn rectangle ends before 802 and 602, so this pixel lies in the margin on the far
    // side.
    EXPECT_EQ(QColor(buffer.pixel(803, 603)), view->Color());
}

TEST_F(ImgContainerTest, ScrollBarsReachExactlyTheImageEdges) {
    Open(804, 604, 2000, 1500);
    SetUserScale(1);
    // At 100 % the picture is larger than the layer in both directions, so each bar shortens the
    // other's direction by its 16 pixels.
    ASSERT_TRUE(view->HorzHost()->isVisible());
    ASSERT_TRUE(view->VertHost()->isVisible());
    TViewGeometry g = view->CurrentGeometry();
    EXPECT_DOUBLE_EQ(g.VisibleWidth, 804 - 16);
    EXPECT_DOUBLE_EQ(g.VisibleHeight, 604 - 16);
    QScrollBar* h = view->HorzScrollBar();
    QScrollBar* v = view->VertScrollBar();
    // Setting the value is all a test has to do: the offset and the back buffer are read right
    // after it, with no RedrawNow in between.
    h->setValue(h->maximum());
    v->setValue(v->maximum());
    EXPECT_EQ(view->GetViewOffset(), QPoint(2000 - 788, 1500 - 588));
    // The bottom-right image pixel is the last one drawn.
    const QImage& buffer = view->Layer()->BackBuffer;
    // The offset of 1212 plus 787 is column 1999, and 912 plus 587 is row 1499. One pixel more of
    // scrolling would show an empty edge, one less would hide the last column. The buffer is held
    // by reference, so it also shows the later drawing at 0, 0.
    EXPECT_EQ(buffer.pixel(787, 587), session->image().pixel(1999, 1499));
    h->setValue(0);
    v->setValue(0);
    EXPECT_EQ(view->GetViewOffset(), QPoint(0, 0));
    EXPECT_EQ(buffer.pixel(0, 0), session->image().pixel(0, 0));
}

TEST_F(ImgContainerTest, WheelZoomKeepsThePointUnderThePointer) {
    Open(804, 604, 4000, 3000);
    const QPoint at(600, 150);
    // The comparison in the loop goes back to this first pixel and not to the previous step's, so
    // small errors must not add up over the four steps.
    const QPoint before = view->ClientToImage(at.x(), at.y());
    for (int notch = 0; notch < 4; ++notch) {
        bool handled = false;
        // The pointer position is in screen coordinates, as a wheel event delivers it. The call
        // only records the notch; the zoom step is taken in WheelTimerTick.
        view->MouseWheelZoom(120, view->Layer()->mapToGlobal(at), handled);
        EXPECT_TRUE(handled);
        view->WheelTimerTick();
        // Notches within the settling time after a step are ignored.
        handled = false;
        view->MouseWheelZoom(120, view->Layer()->mapToGlobal(at), handled);
        EXPECT_FALSE(handled);
        // The ticks are made by hand so that the settling time passes without waiting for a real
        // timer. Without them the next round's notch would be ignored and the scale would stay
        // behind.
        for (int i = 0; i < 6; ++i)
            view->JobTimerTick();
        view->RedrawNow();
        const QPoint now = view->ClientToImage(at.x(), at.y());
        // The view offset is counted in whole pixels, and at 0.3 one of them covers more than
        // three image pixels, so an exact match cannot be asked for.
        EXPECT_LE(std::abs(now.x() - before.x()), 3) << view->Scale();
        EXPECT_LE(std::abs(now.y() - before.y()), 3) << view->Scale();
    }
    EXPECT_DOUBLE_EQ(view->Scale(), 0.75); // 0.2 -> 0.3 -> 0.4 -> 0.5 -> 0.75
}

// Notches that arrive before the wheel timer fires are added up and then taken as one move of
// several table entries, with a single change of scale.
TEST_F(ImgContainerTest, NotchesWithinOneTickSkipEntries) {
    Open(804, 604, 4000, 3000);
    SetUserScale(1);
    for (int i = 0; i < 3; ++i) {
        bool handled = false;
        view->MouseWheelZoom(120, view->Layer()->mapToGlobal(QPoint(400, 300)), handled);
    }
    view->WheelTimerTick();
    // Three entries up from 1 are 2, 3 and 5; the view goes straight to 5.
    EXPECT_DOUBLE_EQ(view->Scale(), 5.0);
    // Lets the settling time pass, since the notches in the other direction would otherwise be
    // dropped. Two entries down from 5 are 3 and 2.
    for (int i = 0; i < 6; ++i)
        view->JobTimerTick();
    bool handled = false;
    view->MouseWheelZoom(-120, view->Layer()->mapToGlobal(QPoint(400, 300)), handled);
    view->MouseWheelZoom(-120, view->Layer()->mapToGlobal(QPoint(400, 300)), handled);
    view->WheelTimerTick();
    EXPECT_DOUBLE_EQ(view->Scale(), 2.0);
}

TEST_F(ImgContainerTest, MiddleClickSwitchesBetweenFitAndActualSizeAtTheClickedPixel) {
    Open(804, 604, 4000, 3000);
    const QPoint at(200, 450);
    // Taken at the fit scale, where one screen pixel covers five image pixels. The click has to
    // bring this very pixel back under the pointer at 100 %.
    const QPoint pixel = view->ClientToImage(at.x(), at.y());
    view->MiddleClick(at.x(), at.y());
    view->RedrawNow();
    EXPECT_DOUBLE_EQ(view->Scale(), 1.0);
    const QPoint now = view->ClientToImage(at.x(), at.y());
    EXPECT_LE(std::abs(now.x() - pixel.x()), 1);
    EXPECT_LE(std::abs(now.y() - pixel.y()), 1);
    // What the pointer shows is that pixel.
    const QRgb shown = view->Layer()->BackBuffer.pixel(at);
    // The pixel lies near 990, 2240, which gives about 222 and 192 modulo 256. Both are far from
    // the jump between 255 and 0, so a plain difference of colours is good enough here.
    EXPECT_LE(std::abs(qRed(shown) - (pixel.x() & 255)), 1);
    EXPECT_LE(std::abs(qGreen(shown) - (pixel.y() & 255)), 1);
    for (int i = 0; i < 6; ++i)
        view->JobTimerTick();
    view->MiddleClick(at.x(), at.y());
    EXPECT_EQ(view->ScaleMode(), stFitWindow);
    // Without a wheel mouse the click does nothing.
    view->RedrawNow();
    view->WheelMousePresent = false;
    // With these ticks a settling time cannot be the reason why the next click has no effect; what
    // is left is WheelMousePresent.
    for (int i = 0; i < 6; ++i)
        view->JobTimerTick();
    view->MiddleClick(at.x(), at.y());
    EXPECT_EQ(view->ScaleMode(), stFitWindow);
}

TEST_F(ImgContainerTest, DraggingMovesTheViewWithinItsLimits) {
    Open(804, 604, 2000, 1500);
    view->DragByMouse = dbmRight;
    // A factor of 1 makes the view travel exactly as far as the pointer, which keeps the expected
    // offsets easy to read.
    view->DragAccelerator = 1;
    SetUserScale(1);
    const QPoint start = view->GetViewOffset();
    QWidget* layer = view->Layer();
    QTest::mousePress(layer, Qt::RightButton, {}, QPoint(400, 300));
    EXPECT_TRUE(view->Dragging());
    // The event is built by hand so that it carries the held right button, as a real drag does.
    // The global position is mapped from the same point, because both must agree.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 250), layer->mapToGlobal(QPointF(300, 250)),
                     Qt::NoButton, Qt::RightButton, {});
    QApplication::sendEvent(layer, &move);
    // The picture follows the pointer, so the offset moves the other way: 100 pixels to the left
    // and 50 up add 100 and 50.
    EXPECT_EQ(view->GetViewOffset(), start + QPoint(100, 50));
    // Far beyond the edge: held at the last pixel.
    QMouseEvent far(QEvent::MouseMove, QPointF(-5000, -5000), layer->mapToGlobal(QPointF(-5000, -5000)),
                    Qt::NoButton, Qt::RightButton, {});
    QApplication::sendEvent(layer, &far);
    EXPECT_EQ(view->GetViewOffset(), QPoint(2000 - 788, 1500 - 588));
    QTest::mouseRelease(layer, Qt::RightButton, {}, QPoint(-5000, -5000));
    EXPECT_FALSE(view->Dragging());
    // The drag steps leave drawings in the queue. They are worked off before the buffer is
    // compared, or it might still show an earlier position.
    view->FlushJobs(false, false);
    view->RedrawNow();
    EXPECT_EQ(view->Layer()->BackBuffer.pixel(787, 587), session->image().pixel(1999, 1499));
    // The left button does not drag; a fully visible picture does not move.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(view->Dragging());
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(400, 300));
    view->ZoomToFitWindow();
    view->RedrawNow();
    EXPECT_FALSE(view->Draggable());
}

TEST_F(ImgContainerTest, DragAcceleratorMultipliesTheTravel) {
    Open(804, 604, 4000, 3000);
    view->DragByMouse = dbmRight;
    view->DragAccelerator = 3;
    SetUserScale(1);
    // Starts away from the left edge, as a drag to the right lowers the offset and would be
    // stopped at 0 otherwise.
    view->HorzScrollBar()->setValue(500);
    const QPoint start = view->GetViewOffset();
    ASSERT_EQ(start.x(), 500);
    QWidget* layer = view->Layer();
    QTest::mousePress(layer, Qt::RightButton, {}, QPoint(400, 300));
    QMouseEvent move(QEvent::MouseMove, QPointF(410, 300), layer->mapToGlobal(QPointF(410, 300)),
                     Qt::NoButton, Qt::RightButton, {});
    QApplication::sendEvent(layer, &move);
    // Ten pixels of pointer travel times 3 lower the offset from 500 to 470.
    EXPECT_EQ(view->GetViewOffset(), start - QPoint(30, 0));
    QTest::mouseRelease(layer, Qt::RightButton, {}, QPoint(410, 300));
}

// A session with the same picture size takes over the scroll position. A different size makes the
// old offset meaningless, and the view is centred: (1800 - 788) / 2 = 506.
TEST_F(ImgContainerTest, KeepingTheViewForAPictureOfTheSameSize) {
    Open(804, 604, 2000, 1500);
    SetUserScale(1);
    view->HorzScrollBar()->setValue(300);
    const QPoint offset = view->GetViewOffset();
    ASSERT_EQ(offset.x(), 300);
    ImageSession* same = NewImageSession();
    same->setImage(CoordinateImage(2000, 1500));
    view->AssignSession(same, true, true);
    view->RedrawNow();
    EXPECT_EQ(view->GetViewOffset(), offset);
    ImageSession* other = NewImageSession();
    other->setImage(CoordinateImage(1800, 1500));
    view->AssignSession(other, true, true);
    view->RedrawNow();
    EXPECT_EQ(view->GetViewOffset().x(), (1800 - 788) / 2);
    // The fixture's session goes back into the control before the other two are freed, since the
    // control still refers to the last one assigned.
    view->SetSession(session);
    FreeImageSession(same);
    FreeImageSession(other);
}

// Fills the event as Qt does: a move names no button as its cause, and after a release no button
// is held. sendEvent delivers it at once, so the queue can be counted right afterwards.
void Mouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, {});
    QApplication::sendEvent(w, &e);
}

TEST_F(ImgContainerTest, QueuedStepsMergeIntoOneQuickDrawThatIsSmoothedLater) {
    Open(804, 604, 2000, 1500);
    SetUserScale(0.75);
    view->DragByMouse = dbmRight;
    QWidget* layer = view->Layer();
    Mouse(layer, QEvent::MouseButtonPress, {400, 300}, Qt::RightButton);
    for (int x : {380, 360, 340})
        Mouse(layer, QEvent::MouseMove, {x, 300}, Qt::RightButton);
    Mouse(layer, QEvent::MouseButtonRelease, {340, 300}, Qt::RightButton);
    // Each of the three moves leaves one job; the press and the release add none.
    ASSERT_EQ(view->Jobs().size(), 3u);
    EXPECT_TRUE(view->Jobs().back().QuickDraw);
    const int draws = view->DrawCount();
    view->JobTimerTick();
    // One tick takes all three jobs but draws once, with the position after the last move. Drawing
    // each of them would let the picture lag behind the pointer.
    EXPECT_EQ(view->DrawCount(), draws + 1);
    EXPECT_TRUE(view->Jobs().empty());
    // The one draw shows the newest state.
    EXPECT_DOUBLE_EQ(view->CurrentGeometry().Left, view->GetViewOffset().x());
    // The quick drawing starts a countdown of 20 ticks towards the smooth one. The first 19 draw
    // nothing, and the twentieth only marks the buffer as invalid.
    EXPECT_EQ(view->Layer()->RepaintCountdown, -20);
    for (int i = 0; i < 19; ++i)
        view->JobTimerTick();
    EXPECT_EQ(view->DrawCount(), draws + 1);
    view->JobTimerTick();
    EXPECT_FALSE(view->Layer()->BackBufferValid);
    // The smooth drawing needs both the event loop, in which the layer is painted, and one more
    // tick. That is why the number of drawings is checked after the two together.
    QApplication::processEvents();
    view->JobTimerTick();
    EXPECT_EQ(view->DrawCount(), draws + 2);
    EXPECT_TRUE(view->Layer()->BackBufferValid);
}

} // namespace

namespace {

// Unlike Mouse, this leaves the button and the held buttons to the caller, who has to keep to Qt's
// convention: no button for a move, and the released one no longer among those held.
void MouseAt(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, {});
    QApplication::sendEvent(w, &e);
}

TEST_F(ImgContainerTest, TheLensMagnifiesThePixelUnderThePointerWhileItsButtonIsHeld) {
    Open(804, 604, 4000, 3000);
    view->ShowMagnifyingLens = dbmLeft;
    view->DragByMouse = dbmRight;
    QWidget* layer = view->Layer();
    const QPoint at(400, 300);
    MouseAt(layer, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(view->LensVisible());
    // The lens is a square of 200 around the pointer, so it starts 100 to the left of 400 and 100
    // above 300.
    EXPECT_EQ(view->LensRect(), QRect(300, 200, 200, 200));
    EXPECT_EQ(layer->cursor().shape(), Qt::BlankCursor);
    // At 0.2 the lens shows 100 %: its middle is the very pixel under the pointer, with no label.
    EXPECT_EQ(view->LensMagnification(), 1);
    EXPECT_TRUE(view->LensLabel().isEmpty());
    const QPoint pixel = view->ClientToImage(at.x(), at.y());
    // grab paints the layer as the user sees it, with the lens on top of the picture, so a new
    // grab is needed after each change of the lens.
    QImage shot = layer->grab().toImage();
    EXPECT_EQ(qRed(shot.pixel(at)), pixel.x() & 255);
    EXPECT_EQ(qGreen(shot.pixel(at)), pixel.y() & 255);
    EXPECT_EQ(QColor(shot.pixel(300, 250)), QColor(Qt::black)); // the frame
    // The wheel raises the magnification, once per cool-down.
    bool handled = false;
    view->MouseWheelZoom(120, layer->mapToGlobal(at), handled);
    view->MouseWheelZoom(120, layer->mapToGlobal(at), handled);
    // The second notch comes within the cool-down and is dropped; counted, it would have given 3.
    EXPECT_EQ(view->LensMagnification(), 2);
    EXPECT_EQ(view->LensLabel(), "200%");
    EXPECT_NEAR(view->Scale(), 0.2, 1e-9); // no zoom meanwhile
    shot = layer->grab().toImage();
    EXPECT_EQ(qRed(shot.pixel(at)), pixel.x() & 255);
    // At 200 % an image pixel is two screen pixels wide, so 4 pixels to the right lies the image
    // column 2 further on.
    EXPECT_EQ(qRed(shot.pixel(at + QPoint(4, 0))), (pixel.x() + 2) & 255);
    // Off the picture it hides, and comes back on it while the button is held.
    MouseAt(layer, QEvent::MouseMove, {0, 0}, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(view->LensVisible());
    EXPECT_TRUE(view->LensActive());
    MouseAt(layer, QEvent::MouseMove, {500, 400}, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->LensVisible());
    // The lens covers 400 to 599, and QRect::center rounds down to 499, hence the difference of
    // one from the pointer.
    EXPECT_EQ(view->LensRect().center(), QPoint(500, 400) - QPoint(1, 1));
    MouseAt(layer, QEvent::MouseButtonRelease, {500, 400}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(view->LensVisible());
    EXPECT_FALSE(view->LensActive());
    // The drag button shows no lens.
    MouseAt(layer, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(view->LensVisible());
    MouseAt(layer, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
}

TEST(ImgContainerLens, SizeAndLabel) {
    EXPECT_EQ(TImageContainer::LensSide(300), 300);
    // An odd side is lowered to the next even number, so that the lens has equal halves around the
    // pointer.
    EXPECT_EQ(TImageContainer::LensSide(201), 200);
    TImageContainer view;
    view.SetScale(2.5);
    // The lens magnifies by whole numbers, so a view at 2.5 gets 300 %. At 0.5 it shows 100 %, for
    // which no label is written.
    EXPECT_EQ(view.LensLabel(), "300%");
    view.SetScale(0.5);
    EXPECT_TRUE(view.LensLabel().isEmpty());
}

TEST(ImgContainerAnimation, FramesAdaptToTheZoomAndToHowLongTheLastOneTook) {
    int frames = 0;
    double f = 0;
    // The plan multiplies the scale by the same factor f in each frame, so that the zoom looks
    // even. From 1 to 2 in 10 frames f is about 1.072.
    TImageContainer::ZoomAnimationPlan(1, 2, 10, frames, f);
    EXPECT_EQ(frames, 10);
    EXPECT_NEAR(std::pow(f, 10), 2, 1e-9);
    // Within 1 % per frame: half the frames.
    TImageContainer::ZoomAnimationPlan(1, 1.05, 10, frames, f);
    // Ten frames to 1.05 would change the scale by about 0.5 % each, too little to see, so 5 are
    // enough. In the next case half of 4 would be 2, which is raised to the minimum of 3.
    EXPECT_EQ(frames, 5);
    TImageContainer::ZoomAnimationPlan(1, 1.02, 4, frames, f);
    EXPECT_EQ(frames, 3);
    // The next number of frames follows from how long the last animation took. 10 frames in 1500
    // ms took 150 ms each and drop to 3; 5 in 50 ms took 10 ms each and go up to 10. Between these
    // extremes it moves by one: 5 becomes 6 after 150 ms and 4 after 300 ms. A time of 0 changes
    // nothing.
    struct Case {
        int current;
        qint64 ms;
        int next;
    } cases[] = {{10, 1500, 3}, {5, 50, 10}, {5, 150, 6}, {10, 150, 10}, {5, 300, 4}, {3, 500, 3}, {7, 0, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(TImageContainer::NextZoomAnimationSteps(c.current, c.ms), c.next)
            << c.current << " " << c.ms;
}

TEST_F(ImgContainerTest, AZoomStepAnimatesThenDrawsSmoothly) {
    Open(804, 604, 2000, 1500);
    const int draws = view->DrawCount();
    view->ZoomInStep();
    // The first flush works off the step, the event loop lets the layer paint, and the second
    // flush takes what has been queued meanwhile. The animation must still have run only once.
    view->FlushJobs(false, false);
    QApplication::processEvents();
    view->FlushJobs(false, false);
    EXPECT_EQ(view->AnimationsRun(), 1);
    EXPECT_GT(view->DrawCount(), draws);
    EXPECT_TRUE(view->Layer()->BackBufferValid);
    // The number of frames is static, shared by all controls, and depends on how fast this machine
    // draws, so only its limits can be checked.
    EXPECT_GE(TImageContainer::ZoomAnimationSteps, TImageContainer::MinZoomAnimationSteps);
    EXPECT_LE(TImageContainer::ZoomAnimationSteps, TImageContainer::MaxZoomAnimationSteps);
}

} // namespace

namespace {

TEST_F(ImgContainerTest, TheNavigatorShowsTheWholePictureWithTheVisiblePartFramed) {
    Open(804, 604, 4000, 3000);
    view->SetShowNavigator(true);
    view->RedrawNow();
    // Fitted, no bar and so no button.
    EXPECT_FALSE(view->NavigatorButton()->isVisible());
    SetUserScale(1);
    ASSERT_TRUE(view->NavigatorButton()->isVisible());
    EXPECT_FALSE(view->NavigatorPanel()->isVisible());
    // In the corner square of the bars.
    EXPECT_EQ(view->NavigatorButton()->geometry(), QRect(804 - 16, 604 - 16, 16, 16));
    view->NavigatorButton()->click();
    ASSERT_TRUE(view->NavigatorPanel()->isVisible());
    // The longer side of the miniature is 120, and the other follows the picture: 120 x 3000 /
    // 4000 = 90.
    EXPECT_EQ(view->NavigatorPanel()->geometry(), QRect(3, 3, 120, 90));
    const QRect frame = view->Navigator()->Frame;
    EXPECT_EQ(frame.width(), 24); // ceil(120 x 788 / 4000)
    // 90 x 588 / 3000 is 17.64, rounded up like the width.
    EXPECT_EQ(frame.height(), 18);
    // A click on the miniature's middle centres the view there.
    view->NavigatorMoveTo(60, 45);
    TViewGeometry g = view->CurrentGeometry();
    // The middle of the clicked pixel counts: 60.5 x 4000 / 120 is about 2017, and 45.5 x 3000 /
    // 90 is about 1517.
    EXPECT_NEAR(g.Left + g.VisibleWidth / 2, 2017, 2);
    EXPECT_NEAR(g.Top + g.VisibleHeight / 2, 1517, 2);
    EXPECT_NEAR(view->Navigator()->Frame.center().x(), 60, 1);
    // The miniature is drawn lighter outside the frame.
    const QImage mini = view->Navigator()->grab().toImage();
    EXPECT_EQ(QColor(mini.pixel(0, 0)), QColor(Qt::white));
    view->NavigatorButton()->click();
    EXPECT_FALSE(view->NavigatorPanel()->isVisible());
    // While the view is dragged the navigator shows, and goes with the release.
    view->DragByMouse = dbmRight;
    QWidget* layer = view->Layer();
    MouseAt(layer, QEvent::MouseButtonPress, {400, 300}, Qt::RightButton, Qt::RightButton);
    // The press alone brings the navigator up, before the pointer has moved.
    EXPECT_TRUE(view->NavigatorPanel()->isVisible());
    MouseAt(layer, QEvent::MouseButtonRelease, {400, 300}, Qt::RightButton, Qt::NoButton);
    EXPECT_FALSE(view->NavigatorPanel()->isVisible());
}

TEST_F(ImgContainerTest, APortraitNavigatorIs120High) {
    Open(804, 604, 3000, 4000);
    view->SetShowNavigator(true);
    SetUserScale(1);
    view->NavigatorButton()->click();
    EXPECT_EQ(view->NavigatorPanel()->geometry(), QRect(3, 3, 90, 120));
}

} // namespace

namespace {

TEST_F(ImgContainerTest, TheWheelOverAScrollBarScrollsByTheScale) {
    Open(804, 604, 4000, 3000);
    SetUserScale(3);
    QScrollBar* bar = view->VertScrollBar();
    // Far enough from both ends for a notch in either direction to move the bar by its full
    // distance.
    bar->setValue(2000);
    const int before = bar->value();
    // Turned towards the user (a negative delta) the bar moves on, 3 x 120 positions per notch.
    QWheelEvent down(QPointF(5, 50), bar->mapToGlobal(QPointF(5, 50)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &down);
    EXPECT_EQ(bar->value(), before + 360);
    QWheelEvent up(QPointF(5, 50), bar->mapToGlobal(QPointF(5, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &up);
    EXPECT_EQ(bar->value(), before);
    EXPECT_NEAR(view->Scale(), 3, 1e-9); // scrolled, not zoomed
}

} // namespace
