// The slide bar: its position and divider rules, the geometry of a known control, mouse, keys and wheel,
// the hints, and what it draws.
#include "controls/SlideBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {
// Counts the change events; byUser of the last OnChangeEx.
struct Events {
    int Change = 0, ChangeEx = 0, Reset = 0;
    bool LastByUser = false;
    void Attach(TSlideBar& bar) {
        bar.OnChange = [this](TSlideBar*) { ++Change; };
        bar.OnChangeEx = [this](TSlideBar*, bool byUser) {
            ++ChangeEx;
            LastByUser = byUser;
        };
        bar.OnReset = [this](TSlideBar*) { ++Reset; };
    }
};

// A bar of 201 x 19 pixels with the reset icon: the track ends at 187 and a point's position is measured over
// 176 pixels from x = 4.
struct Bar {
    TSlideBar bar;
    Events events;
    Bar(int min, int max, int position, int divider = NoDivider) {
        bar.resize(201, 19);
        bar.SetDrawResetIcon(true);
        bar.SetMin(min);
        bar.SetMax(max);
        bar.SetPosition(position);
        bar.SetDivider(divider);
        events.Attach(bar);
    }
};

void Wheel(QWidget* w, int delta) {
    const QPointF at(50, 9);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void Move(QWidget* w, int x, Qt::MouseButtons buttons = Qt::NoButton) {
    const QPointF at(x, 9);
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Sends a key press; true when the bar took it.
bool Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}
} // namespace

TEST(SlideBar, PositionIsClampedAndReportedEvenWhenItStays) {
    const struct {
        int start, value, expected, changes;
    } cases[] = {
        {200, 100, 120, 1}, // below the minimum
        {120, 100, 120, 1}, // below while already at the minimum: still reported
        {200, 400, 340, 1}, // above the maximum
        {340, 400, 340, 1}, // above while already at the maximum
        {200, 250, 250, 1}, // in range
        {200, 200, 200, 0}, // the same value: nothing
    };
    for (const auto& c : cases) {
        Bar b(120, 340, c.start);
        b.bar.SetPosition(c.value);
        EXPECT_EQ(b.bar.Position(), c.expected) << c.start << " -> " << c.value;
        EXPECT_EQ(b.events.Change, c.changes) << c.start << " -> " << c.value;
        EXPECT_EQ(b.events.ChangeEx, c.changes) << c.start << " -> " << c.value;
        EXPECT_FALSE(b.events.LastByUser); // set by the program
    }
    // A new range leaves the position where it is until it is set again.
    Bar b(120, 340, 300);
    b.bar.SetMax(250);
    b.bar.SetMin(260);
    EXPECT_EQ(b.bar.Position(), 300);
    EXPECT_EQ(b.events.Change, 0);
}

TEST(SlideBar, DividerShowsOnlyInRangeAndAwayFromThePosition) {
    const struct {
        int divider, position;
        bool shown;
        int stored, changes;
    } cases[] = {
        {200, 250, true, 200, 1},        // in range: stored and OnChange
        {200, 200, false, 200, 1},       // at the position: stored but not shown
        {400, 250, false, NoDivider, 0}, // out of range: none
        {NoDivider, 250, false, NoDivider, 0},
    };
    for (const auto& c : cases) {
        Bar b(120, 340, c.position);
        b.bar.SetDivider(c.divider);
        EXPECT_EQ(b.bar.Divider(), c.stored) << c.divider;
        EXPECT_EQ(b.bar.DividerShown(), c.shown) << c.divider;
        EXPECT_EQ(b.events.Change, c.changes) << c.divider;
        EXPECT_EQ(b.events.ChangeEx, 0) << c.divider; // the divider is not a change of the position
    }
}

TEST(SlideBar, GeometryOfAKnownControl) {
    Bar b(0, 11, 0);
    ASSERT_EQ(b.bar.Pictures().Knob.width(), 13);
    ASSERT_EQ(b.bar.Pictures().Reset.width(), 12);
    EXPECT_EQ(b.bar.TrackLimit(), 187);
    const struct {
        int x, expected;
    } points[] = {
        {0, 0},    // before the track: the minimum
        {4, 0},    // the first point of the track
        {12, 0},   // 0.5 rounds to the even 0
        {20, 1},   // exactly 1
        {28, 2},   // 1.5 rounds to the even 2
        {92, 6},   // 5.5 rounds to the even 6
        {180, 11}, // the end of the track
        {300, 11}, // beyond it: the maximum
    };
    for (const auto& p : points)
        EXPECT_EQ(b.bar.PositionFromPoint(QPoint(p.x, 9)), p.expected) << p.x;
    EXPECT_EQ(b.bar.ThumbRect(), QRect(0, 3, 13, 13));
    b.bar.SetPosition(11);
    EXPECT_EQ(b.bar.ThumbRect().left(), 187 - 13);
    // The divider mark stands where the knob's centre stands at the divider's value.
    b.bar.SetDivider(4);
    b.bar.SetPosition(4);
    const int knobCentre = b.bar.ThumbRect().center().x();
    b.bar.SetPosition(9);
    EXPECT_EQ(b.bar.DividerX(), knobCentre);
    // Without the reset icon the track runs to the right edge; an empty range puts the knob at the start.
    b.bar.SetDrawResetIcon(false);
    EXPECT_EQ(b.bar.TrackLimit(), 201);
    b.bar.SetMax(0);
    b.bar.SetMin(0);
    EXPECT_EQ(b.bar.ThumbRect().left(), 0);
    EXPECT_EQ(b.bar.PositionFromPoint(QPoint(100, 9)), 0);
    // A bar too small for its knob divides by nothing.
    TSlideBar tiny;
    tiny.resize(10, 19);
    tiny.SetMax(100);
    EXPECT_EQ(tiny.PositionFromPoint(QPoint(5, 9)), 0);
    EXPECT_EQ(tiny.ThumbRect().left(), 0);
}

TEST(SlideBar, MouseMovesTheKnobAndGoesBackToTheDivider) {
    Bar b(0, 11, 3, 7);
    b.bar.show();
    // A left press jumps to the point and drags from there.
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(20, 9));
    EXPECT_EQ(b.bar.Position(), 1);
    EXPECT_TRUE(b.events.LastByUser);
    Move(&b.bar, 180, Qt::LeftButton);
    EXPECT_EQ(b.bar.Position(), 11);
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(180, 9));
    EXPECT_EQ(b.bar.Position(), 11);
    EXPECT_EQ(b.events.Change, 2);

    // A right click anywhere on the track goes to the divider, as the user's change.
    b.events = {};
    b.events.Attach(b.bar);
    QTest::mouseClick(&b.bar, Qt::RightButton, {}, QPoint(60, 9));
    EXPECT_EQ(b.bar.Position(), 7);
    EXPECT_EQ(b.events.ChangeEx, 1);
    EXPECT_TRUE(b.events.LastByUser);

    // At the divider there is no mark and no icon: a click on the icon's place does nothing.
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(193, 9));
    EXPECT_EQ(b.bar.Position(), 7);
    EXPECT_EQ(b.events.Reset, 0);
    // Away from it the icon returns there and reports the reset.
    b.bar.SetPosition(2);
    QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(193, 9));
    EXPECT_EQ(b.bar.Position(), 7);
    EXPECT_EQ(b.events.Reset, 1);
    EXPECT_TRUE(b.events.LastByUser);
}

TEST(SlideBar, RightClickWithoutADividerChangesNothing) {
    Bar b(120, 340, 250);
    b.bar.show();
    QTest::mouseClick(&b.bar, Qt::RightButton, {}, QPoint(60, 9));
    EXPECT_EQ(b.bar.Position(), 250);
    EXPECT_EQ(b.events.Change, 0);
}

TEST(SlideBar, WheelStepsOnlyWhenAllowedAndReportsAtTheLimits) {
    Bar b(0, 10, 9);
    b.bar.show();
    Wheel(&b.bar, 120);
    EXPECT_EQ(b.bar.Position(), 9); // the wheel is off by default
    b.bar.EnabledMouseWheel = true;
    const struct {
        int delta, expected, changes;
    } steps[] = {{120, 10, 1}, {120, 10, 2}, {-240, 8, 4}, {-60, 8, 4}, {-60, 7, 5}};
    for (const auto& s : steps) {
        Wheel(&b.bar, s.delta);
        EXPECT_EQ(b.bar.Position(), s.expected) << s.delta;
        EXPECT_EQ(b.events.ChangeEx, s.changes) << s.delta;
        EXPECT_TRUE(b.events.LastByUser);
    }
}

TEST(SlideBar, KeysStepAndAreTakenEvenAtTheLimits) {
    Bar b(0, 2, 1);
    b.bar.show();
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool taken;
        int expected;
    } keys[] = {
        {Qt::Key_Up, Qt::NoModifier, true, 2},
        {Qt::Key_Plus, Qt::KeypadModifier, true, 2}, // at the maximum: taken, no change
        {Qt::Key_Down, Qt::NoModifier, true, 1},
        {Qt::Key_Minus, Qt::NoModifier, true, 0},
        {Qt::Key_Down, Qt::NoModifier, true, 0}, // at the minimum
        {Qt::Key_Equal, Qt::NoModifier, true, 1},
        {Qt::Key_Plus, Qt::ShiftModifier, true, 2}, // '+' typed with Shift
        {Qt::Key_Down, Qt::ControlModifier, false, 2},
        {Qt::Key_Up, Qt::ShiftModifier, false, 2},
        {Qt::Key_Insert, Qt::NoModifier, false, 2},
        {Qt::Key_Left, Qt::NoModifier, false, 2},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(Key(&b.bar, k.key, k.mods), k.taken) << k.key;
        EXPECT_EQ(b.bar.Position(), k.expected) << k.key;
    }
    EXPECT_EQ(b.events.ChangeEx, 5);
    EXPECT_TRUE(b.events.LastByUser);
    // The keys reach the bar before the window's shortcuts.
    QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_Minus, Qt::NoModifier);
    QApplication::sendEvent(&b.bar, &over);
    EXPECT_TRUE(over.isAccepted());
}

TEST(SlideBar, HintsFollowThePointer) {
    Bar b(0, 11, 3, 7);
    b.bar.HintReset = "reset";
    b.bar.show();
    b.bar.SetPosition(4);
    EXPECT_EQ(b.bar.CurrentHint(), "4"); // the position as a number
    b.bar.HintPosition = "Size: 5";
    b.bar.SetPosition(5);
    EXPECT_EQ(b.bar.toolTip(), "Size: 5");
    Move(&b.bar, 193);
    EXPECT_EQ(b.bar.CurrentHint(), "reset");
    EXPECT_EQ(b.bar.cursor().shape(), Qt::PointingHandCursor);
    Move(&b.bar, 40);
    EXPECT_EQ(b.bar.CurrentHint(), "Size: 5");
    // With the knob at the divider the icon's place has no hint.
    b.bar.SetPosition(7);
    Move(&b.bar, 193);
    EXPECT_TRUE(b.bar.CurrentHint().isEmpty());
    EXPECT_EQ(b.bar.cursor().shape(), Qt::ArrowCursor);
}

TEST(SlideBar, DrawsKnobTrackMarkAndResetIcon) {
    // On a black parent: bright pixels are what the bar drew.
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::black);
    parent.setPalette(pal);
    parent.resize(201, 19);
    auto* bar = new TSlideBar(&parent);
    bar->setGeometry(0, 0, 201, 19);
    bar->SetDrawResetIcon(true);
    bar->SetMax(11);
    bar->SetPosition(2);
    bar->SetDivider(8);
    const auto bright = [](const QImage& img, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(img.pixel(x, y)) > 120) ++n;
        return n;
    };
    const QRect icon(189, 3, 12, 13);
    const QRect mark(bar->DividerX() - 1, 0, 3, 19);
    QImage img = parent.grab().toImage();
    EXPECT_GT(bright(img, icon), 10);
    EXPECT_GT(bright(img, mark.adjusted(0, 0, 0, -11)), 0); // the mark reaches above the track
    EXPECT_GT(bright(img, bar->ThumbRect()), 20);
    // The track: bright next to the knob, fading toward the ends.
    const int y = 19 / 2 - 1;
    const int near = qGray(img.pixel(bar->ThumbRect().right() + 3, y));
    const int far = qGray(img.pixel(175, y));
    EXPECT_GT(near, far);
    EXPECT_GT(far, 0);

    // At the divider: neither the icon nor the mark.
    bar->SetPosition(8);
    img = parent.grab().toImage();
    EXPECT_EQ(bright(img, icon), 0);
    bar->SetPosition(2);
    bar->SetDivider(400);
    img = parent.grab().toImage();
    EXPECT_EQ(bright(img, icon), 0);
}
