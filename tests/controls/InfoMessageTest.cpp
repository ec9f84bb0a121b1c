#include "controls/InfoMessage.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QPoint Away(-5000, -5000);

TfrmInfoMessage* ShownNotice(int slot, const QString& text = "Two files could not be read.") {
    auto* n = new TfrmInfoMessage;
    n->CursorPos = [] { return Away; };
    n->FadeDuration = 0;
    SetInfoMessageSlot(slot, n);
    SetInfoMessageCloseDelay(n, 5000);
    ShowInfoMessage(n, "Saving", text, 2, 100, 100);
    return n;
}
} // namespace

TEST(InfoMessage, PlacementPutsTheNamedCornerOnThePoint) {
    const QSize size(300, 102), screen(1920, 1080);
    const QPoint current(7, 8);
    struct Case {
        int Placement;
        QPoint Expected;
    } cases[] = {{0, {810, 489}}, {1, {850, 649}}, {2, {1000, 700}}, {3, {1000, 599}},
                 {4, {701, 700}}, {5, {701, 599}}, {9, current}};
    for (const Case& c : cases)
        EXPECT_EQ(InfoMessagePosition(c.Placement, size, 1000, 700, screen, current), c.Expected)
            << "placement " << c.Placement;
}

TEST(InfoMessage, FitGrowsForLongTextsWithinTheLimitsAndNarrowsShortOnes) {
    TInfoMessageFit fit;
    fit.Width = 300;
    fit.Height = 102;
    fit.FixedWidth = 98;
    fit.FixedHeight = 58; // 44 px left for the text
    fit.Screen = QSize(1920, 1080);
    // 8 px per character, 16 px per line, wrapped to the width.
    const int chars = 10000;
    auto height = [&](int w) { return 16 * ((chars * 8 + w - 1) / std::max(1, w)); };
    fit.OneLineWidth = chars * 8;
    const QSize big = FitInfoMessage(fit, height);
    EXPECT_EQ(big.width(), 1024);
    EXPECT_EQ(big.height(), 600 + fit.BottomHeight);

    // Two lines' worth of text first widens to one line, then narrows back while it keeps to two lines.
    const int twoLines = 300; // px on one line; the text room at width 300 is 202 px
    fit.OneLineWidth = twoLines;
    auto wrap = [&](int w) { return 16 * ((twoLines + w - 1) / std::max(1, w)); };
    const QSize mid = FitInfoMessage(fit, wrap);
    EXPECT_EQ(mid.height(), 102);
    EXPECT_GE(mid.width(), 300);
    EXPECT_LT(mid.width(), 300 + 98 + 1); // narrower than the one-line width
    EXPECT_LE(wrap(mid.width() - 98), 44);

    fit.OneLineWidth = 100; // fits as it is
    EXPECT_EQ(FitInfoMessage(fit, wrap), QSize(300, 102));
}

TEST(InfoMessage, SlotSearchClosesShownNoticesAndFreesClosedOnes) {
    FreeInfoMessages();
    for (int i = 0; i < InfoMessageSlotCount; ++i)
        ShownNotice(i);
    EXPECT_EQ(FindFreeInfoMessageSlot(), -1); // all closed now, freed on the next search
    for (int i = 0; i < InfoMessageSlotCount; ++i) {
        ASSERT_TRUE(InfoMessageSlot(i));
        EXPECT_EQ(InfoMessageSlot(i)->State, imsClosed);
        EXPECT_FALSE(InfoMessageSlot(i)->isVisible());
    }
    EXPECT_EQ(FindFreeInfoMessageSlot(), 0);

    ShownNotice(0);
    EXPECT_EQ(FindFreeInfoMessageSlot(), 1);

    // The mouse resting on a notice keeps it, checked again every 100 ms.
    TfrmInfoMessage* hovered = ShownNotice(2);
    hovered->CursorPos = [hovered] { return hovered->frameGeometry().center(); };
    EXPECT_EQ(FindFreeInfoMessageSlot(), 0);
    EXPECT_EQ(hovered->State, imsShown);
    EXPECT_TRUE(hovered->isVisible());
    EXPECT_EQ(hovered->CloseTimer()->interval(), 100);
    // Its close button closes it even so.
    hovered->CloseCheck(true);
    EXPECT_EQ(hovered->State, imsClosed);
    FreeInfoMessages();
    EXPECT_EQ(InfoMessageSlot(2), nullptr);
}

TEST(InfoMessage, ShowsItsTextsAndClosesAfterItsDelay) {
    FreeInfoMessages();
    TfrmInfoMessage* n = ShownNotice(0);
    EXPECT_TRUE(n->isVisible());
    EXPECT_EQ(n->CaptionLabel()->text(), "  Saving");
    EXPECT_EQ(n->TextLabel()->text(), "Two files could not be read.");
    EXPECT_GE(n->width(), InfoMessageMinWidth);
    EXPECT_GE(n->CaptionLabel()->parentWidget()->height(), 30);
    EXPECT_LE(n->CaptionLabel()->parentWidget()->height(), 48);
    SetInfoMessageCloseDelay(n, 30);
    ShowInfoMessage(n, "Saving", "Done.", 2, 0, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return n->State == imsClosed; }, 5000));
    EXPECT_EQ(n->State, imsClosed);
    EXPECT_FALSE(n->isVisible());
    FreeInfoMessages();
}

TEST(InfoMessage, ANoticeStillFadingOutIsNotFreedUnderItsFade) {
    // The fade lets other events run; a slot search among them (a resize of the main window) must not
    // free the notice whose hide is still going on.
    FreeInfoMessages();
    TfrmInfoMessage* n = ShownNotice(0);
    n->FadeDuration = 150;
    bool heldDuringFade = false;
    bool searched = false;
    QTimer::singleShot(20, [&] {
        searched = true;
        FindFreeInfoMessageSlot();
        heldDuringFade = InfoMessageSlot(0) == n;
    });
    n->CloseCheck(true);
    EXPECT_TRUE(searched);
    EXPECT_TRUE(heldDuringFade);
    EXPECT_EQ(InfoMessageSlot(0), n);
    EXPECT_EQ(n->State, imsClosed);
    // Once faded out, the next search frees it.
    EXPECT_EQ(FindFreeInfoMessageSlot(), 0);
    EXPECT_EQ(InfoMessageSlot(0), nullptr);
}
