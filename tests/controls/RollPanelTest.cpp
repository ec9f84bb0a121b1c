// The roll panel: rolling to the caption band and back, the events of animated and plain rolls, the caption
// click and the bottom-edge drag, the status button, the children's own visibility, the caption and body
// fills; its animator's curves and the drawing helpers beside it.
#include "controls/RollPanel.h"
#include "controls/ZelAnimator.h"
#include "controls/ZelGraphTools.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ZelGraphTools;

namespace {
struct Events {
    QStringList Log;
    void Attach(TZelRollPanel& p) {
        p.OnBeforeChangeRollStatus = [this](TZelRollPanel*, TRollMode m) {
            Log << (m == rmRoll ? "before roll" : "before unroll");
        };
        p.OnChangeRollStatus = [this](TZelRollPanel*, TRollMode m) {
            Log << (m == rmRoll ? "rolled" : "unrolled");
        };
    }
};

// A panel of 200 pixels' width with a caption of 21 and the given height, rolled without animation.
void PlainPanel(TZelRollPanel& panel, int height) {
    panel.SetCaptionHeight(21);
    panel.Animate = false;
    panel.resize(200, height);
    panel.SetPanelHeight(height);
}
} // namespace

TEST(RollPanel, RollsToItsCaptionAndBackWithOrWithoutAnimation) {
    TZelRollPanel panel;
    panel.SetCaptionHeight(21);
    auto* child = new QLabel("body", &panel);
    panel.setLayout(new QVBoxLayout);
    panel.layout()->addWidget(child);
    panel.resize(200, 300);
    panel.SetPanelHeight(300);
    panel.show();
    Events events;
    events.Attach(panel);

    panel.Animate = false;
    panel.SetRollMode(rmRoll);
    EXPECT_EQ(panel.height(), 21);
    EXPECT_EQ(panel.UnRollHeight, 300);
    EXPECT_TRUE(child->isHidden());
    panel.SetRollMode(rmRoll); // already rolled: nothing
    panel.SetRollMode(rmUnroll);
    EXPECT_EQ(panel.height(), 300);
    EXPECT_FALSE(child->isHidden());
    EXPECT_EQ(events.Log, QStringList({"before roll", "rolled", "before unroll", "unrolled"}));

    events.Log.clear();
    panel.Animate = true;
    panel.SetRollMode(rmRoll);
    EXPECT_TRUE(panel.Animating());
    panel.SetRollMode(rmUnroll); // ignored while the animation runs
    EXPECT_EQ(panel.RollMode(), rmRoll);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.Animating(); }, 5000));
    EXPECT_FALSE(panel.Animating());
    EXPECT_EQ(panel.height(), 21);
    EXPECT_EQ(events.Log, QStringList({"rolled"}));
}

TEST(RollPanel, CaptionClickTogglesAndTheEdgeDragKeepsAMinimum) {
    TZelRollPanel panel;
    PlainPanel(panel, 150);
    panel.show();
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(panel.RollMode(), rmRoll);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(panel.RollMode(), rmUnroll);
    EXPECT_EQ(panel.height(), 150);
    // A click in the body does nothing.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(100, 80));
    EXPECT_EQ(panel.RollMode(), rmUnroll);

    // Dragging the bottom edge far up stops at the caption plus 10 pixels.
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(100, 148));
    QMouseEvent move(QEvent::MouseMove, QPointF(100, -200), panel.mapToGlobal(QPointF(100, -200)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &move);
    EXPECT_EQ(panel.height(), 31);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(panel.RollMode(), rmUnroll);
}

TEST(RollPanel, CaptionTogglesOnlyWhenAllowedAndTheStatusButtonAlways) {
    TZelRollPanel panel;
    PlainPanel(panel, 150);
    panel.show();
    // A panel placed at a side of its parent does not roll by its caption.
    panel.CaptionToggles = false;
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(panel.RollMode(), rmUnroll);
    panel.StatusButton()->show();
    panel.StatusButton()->click();
    EXPECT_EQ(panel.RollMode(), rmRoll);
    // The status button sits in the caption at (3, 3), a square of the caption's height less 6.
    EXPECT_EQ(panel.StatusButton()->geometry(), QRect(3, 3, 15, 15));
    panel.SetCaptionHeight(30);
    EXPECT_EQ(panel.StatusButton()->geometry(), QRect(3, 3, 24, 24));
    EXPECT_EQ(panel.height(), 30); // rolled panels follow their caption
}

TEST(RollPanel, StatusButtonShowsThePictureAndHintOfEachState) {
    TZelRollPanel panel;
    PlainPanel(panel, 120);
    TZelStatusButton* b = panel.StatusButton();
    b->ImageList = 16;
    b->RolledStatus = {25, "expand"};
    b->UnrolledStatus = {36, "collapse"};
    b->show();
    panel.UpdateStatusButton();
    panel.show();
    const struct {
        TRollMode mode;
        const char* hint;
    } states[] = {{rmUnroll, "collapse"}, {rmRoll, "expand"}, {rmUnroll, "collapse"}};
    for (const auto& s : states) {
        panel.SetRollMode(s.mode);
        EXPECT_EQ(b->toolTip(), QString(s.hint)) << s.mode;
        EXPECT_FALSE(b->icon().isNull()) << s.mode;
        // The button stays in the caption band while the panel is rolled.
        EXPECT_FALSE(b->isHidden()) << s.mode;
    }
    // Without a picture the button shows none.
    b->RolledStatus = {-1, QString()};
    panel.SetRollMode(rmRoll);
    EXPECT_TRUE(b->icon().isNull());
    EXPECT_TRUE(b->toolTip().isEmpty());
}

TEST(RollPanel, UnrollingBringsBackOnlyTheChildrenThatWereShown) {
    TZelRollPanel panel;
    panel.SetCaptionHeight(21);
    panel.resize(200, 200);
    panel.SetPanelHeight(200);
    auto* shown = new QLabel("shown", &panel);
    auto* hidden = new QLabel("hidden", &panel);
    hidden->hide();
    panel.show();
    for (const bool animate : {false, true}) {
        panel.Animate = animate;
        panel.SetRollMode(rmRoll);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.Animating(); }, 5000));
        EXPECT_TRUE(shown->isHidden()) << animate;
        EXPECT_TRUE(hidden->isHidden()) << animate;
        panel.SetRollMode(rmUnroll);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.Animating(); }, 5000));
        EXPECT_FALSE(panel.Animating());
        EXPECT_FALSE(shown->isHidden()) << animate;
        EXPECT_TRUE(hidden->isHidden()) << animate;
        EXPECT_EQ(panel.height(), 200) << animate;
    }
}

TEST(RollPanel, RolledPanelKeepsItsHeightAndTakesANewOneForLater) {
    TZelRollPanel panel;
    PlainPanel(panel, 300);
    panel.show();
    panel.SetRollMode(rmRoll);
    panel.SetPanelHeight(180);
    EXPECT_EQ(panel.height(), 21);
    panel.SetRollMode(rmUnroll);
    EXPECT_EQ(panel.height(), 180);
}

TEST(RollPanel, LayoutLeavesTheCaptionAndThePaddingFree) {
    TZelRollPanel panel;
    panel.SetCaptionHeight(21);
    panel.SetMargin(2);
    panel.SetGlobalPadding(3);
    EXPECT_EQ(panel.contentsMargins(), QMargins(3, 3 + 2 + 21, 3, 3));
    panel.SetForcedBottomMargin(true);
    EXPECT_EQ(panel.contentsMargins(), QMargins(3, 3 + 2 + 21, 3, 4));
}

TEST(RollPanel, CaptionAndBodyFills) {
    // Margin 0, caption 20, 100 x 60: the frame's top row, the caption and the body in their colours.
    const QColor from(200, 0, 0), to(0, 0, 200), border(0, 255, 0), margin(255, 255, 0), body(10, 20, 30);
    struct Case {
        TGradientMode mode;
        TGradientType type;
        QPoint at;
        QColor expected;
    };
    const Case cases[] = {
        {gmNone, gtVertical, {50, 10}, from},  // solid caption
        {gmNone, gtVertical, {50, 0}, border}, // the frame's top row
        {gmUser, gtHorizontal, {50, 1}, from}, // rows: the first row is the start colour
        {gmUser, gtHorizontal, {50, 19}, to},  // the last gradient row is the end colour
        {gmUser, gtVertical, {0, 10}, from},   // columns: the first column is the start colour
        {gmUser, gtVertical, {99, 10}, to},    // ... and the last the end colour
        {gmAuto, gtVertical, {99, 10}, LightenColor(from, 40)}, // to a lighter start colour
        {gmNone, gtVertical, {50, 40}, body},                   // the body
    };
    for (const Case& c : cases) {
        TZelRollPanel panel;
        panel.SetCaptionHeight(20);
        panel.SetMargin(0);
        panel.resize(100, 60);
        panel.SetPanelHeight(60);
        panel.SetCaptionGradientMode(c.mode);
        panel.SetCaptionGradientType(c.type);
        panel.SetCaptionColorFrom(from);
        panel.SetCaptionColorTo(to);
        panel.SetBorderColor(border);
        panel.SetMarginColor(margin);
        panel.SetPanelColorFrom(body);
        const QImage img = panel.grab().toImage();
        EXPECT_EQ(img.pixelColor(c.at), c.expected)
            << c.mode << " " << c.type << " at " << c.at.x() << "," << c.at.y();
    }
    // With a forced bottom margin an unrolled panel draws its last row in the margin colour.
    TZelRollPanel panel;
    panel.SetCaptionHeight(20);
    panel.resize(100, 60);
    panel.SetPanelHeight(60);
    panel.SetMarginColor(margin);
    panel.SetPanelColorFrom(body);
    panel.SetForcedBottomMargin(true);
    EXPECT_EQ(panel.grab().toImage().pixelColor(50, 59), margin);
}

TEST(ZelGraphTools, ColourHelpers) {
    EXPECT_EQ(LightenColor(QColor(0, 0, 0), 40), QColor(102, 102, 102));
    EXPECT_EQ(LightenColor(QColor(255, 0, 100), 0), QColor(255, 0, 100));
    EXPECT_EQ(LightenColor(QColor(10, 20, 30), 100), QColor(255, 255, 255));
    const struct {
        int percent;
        QColor expected;
    } blends[] = {{0, QColor(0, 100, 200)}, {50, QColor(50, 125, 150)}, {100, QColor(100, 150, 100)}};
    for (const auto& b : blends)
        EXPECT_EQ(BlendColors(QColor(0, 100, 200), QColor(100, 150, 100), b.percent), b.expected)
            << b.percent;
    const struct {
        int first, current, last, expected;
    } percents[] = {{0, 0, 10, 0}, {0, 5, 10, 50}, {0, 10, 10, 100}, {10, 15, 20, 50},
                    {0, 1, 8, 12}, {0, 1, 200, 0}, {5, 5, 5, 0}};
    for (const auto& p : percents)
        EXPECT_EQ(GradientPercent(p.first, p.current, p.last), p.expected)
            << p.first << " " << p.current << " " << p.last;
}

TEST(ZelGraphTools, LinesFramesAndGradientsIncludeTheirLastPixel) {
    QImage img(12, 12, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        p.setPen(Qt::white);
        DrawFrame(p, 1, 1, 10, 10);
    }
    for (const QPoint at : {QPoint(1, 1), QPoint(10, 1), QPoint(10, 10), QPoint(1, 10), QPoint(5, 10)})
        EXPECT_EQ(img.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
    EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(11, 11), QColor(Qt::black));

    img.fill(Qt::black);
    {
        QPainter p(&img);
        FillGradientRows(p, QColor(0, 0, 0), QColor(200, 200, 200), 0, 0, 11, 10);
        FillGradientRows(p, Qt::red, Qt::red, 0, 5, 11, 4); // bottom above top: nothing
    }
    EXPECT_EQ(img.pixelColor(3, 0), QColor(0, 0, 0));
    EXPECT_EQ(img.pixelColor(3, 5), QColor(100, 100, 100));
    EXPECT_EQ(img.pixelColor(11, 10), QColor(200, 200, 200));
    EXPECT_EQ(img.pixelColor(3, 11), QColor(0, 0, 0));
}

TEST(ZelAnimator, CurvesByPercentOfTheTime) {
    TAnimationOptions easeOut, easeIn, linear;
    easeOut.EaseOut = true;
    linear.Quadratic = false;
    const struct {
        const TAnimationOptions* options;
        int percent, expected;
    } cases[] = {
        {&easeOut, 0, 300},  {&easeOut, 10, 247}, {&easeOut, 50, 91}, {&easeOut, 90, 24},
        {&easeOut, 100, 21}, {&easeIn, 0, 300},   {&easeIn, 10, 298}, {&easeIn, 50, 231},
        {&easeIn, 100, 21},  {&linear, 0, 300},   {&linear, 50, 161}, {&linear, 100, 21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnimationValue(*c.options, 300, 21, c.percent), c.expected) << c.percent;
    // Ease-out moves fastest at first: each tenth of the time covers less than the tenth before it.
    int lastMove = 1000;
    for (int e = 0; e < 100; e += 10) {
        const int move = AnimationValue(easeOut, 300, 21, e) - AnimationValue(easeOut, 300, 21, e + 10);
        EXPECT_LT(move, lastMove) << e;
        lastMove = move;
    }
}

TEST(ZelAnimator, RunsOnceAtATimeAndEndsOnItsTarget) {
    QWidget target;
    target.setFixedHeight(300);
    TZelAnimator animator;
    animator.Options.Target = &target;
    animator.Options.AnimatedProperty = apHeight;
    animator.Options.Duration = 200;
    animator.Options.EaseOut = true;
    std::vector<int> heights;
    int finished = 0;
    animator.OnFinish = [&](TZelAnimator* a) {
        ++finished;
        EXPECT_EQ(a, &animator);
    };
    EXPECT_TRUE(animator.IsIdle());
    ASSERT_TRUE(animator.Start(300, 21));
    EXPECT_FALSE(animator.IsIdle());
    EXPECT_FALSE(animator.Start(21, 300)); // one run at a time
    QElapsedTimer clock;
    clock.start();
    while (!animator.IsIdle() && clock.elapsed() < 5000) {
        QTest::qWait(5);
        heights.push_back(target.height());
    }
    EXPECT_TRUE(animator.IsIdle());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(target.height(), 21);
    EXPECT_EQ(target.minimumHeight(), target.maximumHeight());     // a fixed height stays fixed
    EXPECT_TRUE(std::is_sorted(heights.rbegin(), heights.rend())); // never back up
}
