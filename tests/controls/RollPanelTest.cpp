// The roll panel: rolling to the caption band and back, the events of animated and plain rolls, the caption
// click and the bottom-edge drag.
#include "controls/RollPanel.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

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
    for (int i = 0; i < 100 && panel.Animating(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(panel.Animating());
    EXPECT_EQ(panel.height(), 21);
    EXPECT_EQ(events.Log, QStringList({"rolled"}));
}

TEST(RollPanel, CaptionClickTogglesAndTheEdgeDragKeepsAMinimum) {
    TZelRollPanel panel;
    panel.SetCaptionHeight(21);
    panel.Animate = false;
    panel.resize(200, 150);
    panel.SetPanelHeight(150);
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
