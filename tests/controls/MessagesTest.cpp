/*
 * Tests the message box in three layers: the tables that turn a set, kind or type number into
 * buttons, check box, countdown and caption; the sizing and placing arithmetic; and the real modal
 * box. MessageDialog blocks until the box closes, so a test queues its answer with WhenShown first
 * and then makes the call. Where MessageDialogHook is set, it answers in place of the user, so
 * tests of the real box clear it first. The hook, the countdown interval and the idle counters are
 * global, and the tests that change them put them back.
 */
#include "controls/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Runs f on the box once it is shown modally.
void WhenShown(std::function<void(TGJMessage*)> f) {
    // The timer must be started before the blocking call: it fires in the box's own event loop,
    // when the box is the active modal widget. The function is captured by value, as WhenShown has
    // returned by then.
    QTimer::singleShot(0, [f] {
        auto* box = qobject_cast<TGJMessage*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        f(box);
    });
}
// Counts from 0, unlike the default button number passed to MessageDialog, which counts from 1.
// Gives null when the box has no such button.
QPushButton* Button(TGJMessage* box, int i) {
    return box->findChild<QPushButton*>(QStringLiteral("MessageBut%1").arg(i));
}
} // namespace

// The order of rows is part of the contract, because a default button is named by its position.
// The result belongs to the set and not to the caption: Cancel gives 2 in set 2 but 7 in set 25,
// so a caller has to know which set it asked for. Unknown sets such as 4 or 255 give an empty
// list.
TEST(MessageButtons, SetsListCaptionsResultsAndGlyphsInOrder) {
    const struct {
        int set;
        std::vector<std::tuple<const char*, int, int>> rows;
    } cases[] = {
        {1, {{"ALS_MESSAGE_BUTTON_OK", 1, 4}}},
        {2, {{"ALS_MESSAGE_BUTTON_OK", 1, 4}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, 1}}},
        {3, {{"ALS_MESSAGE_BUTTON_YES", 6, 4}, {"ALS_MESSAGE_BUTTON_NO", 7, 1}}},
        {22, {{"ALS_TO_CONTINUE", 6, 15}, {"ALS_MESSAGE_BUTTON_ABORT", 7, 16}}},
        {23, {{"ALS_TO_PROCESS", 6, 15}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, 1}}},
        {24, {{"ALS_PROCEED", 7, 4}, {"ALS_SAVE", 6, 5}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, 1}}},
        {25, {{"ALS_DELETE", 6, 26}, {"ALS_MESSAGE_BUTTON_CANCEL", 7, 1}}},
        {26,
         {{"ALS_SOURCE_IMAGES", 6, -1}, {"ALS_OUTPUT_IMAGES", 7, -1}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, -1}}},
        {27, {{"DCRAW", 6, -1}, {"Adobe RAW/DNG", 10, -1}, {"ALS_MESSAGE_BUTTON_CANCEL", 7, -1}}},
        {28, {{"ALS_SAVE", 6, 5}, {"ALS_DONT_SAVE", 7, -1}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, 1}}},
        {29, {{"ALS_VIEW", 6, 17}, {"ALS_MESSAGE_BUTTON_CANCEL", 7, 1}, {"ALS_DOWNLOAD", 10, 99}}},
        {30, {{"ALS_MESSAGE_BUTTON_OK", 1, 4}, {"ALS_SHOW_QUEUE", 7, -1}}},
        {31, {{"ALS_DOWNLOAD", 6, 99}, {"ALS_MESSAGE_BUTTON_CANCEL", 7, 1}}},
        {32, {{"ALS_CROP_MARGINS", 6, -1}, {"ALS_DONT_CROP", 7, -1}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, -1}}},
        {33, {{"ALS_MESSAGE_BUTTON_ABORT", 7, 16}}},
        {34, {{"ALS_SAVE", 6, 5}, {"ALS_DONT_SAVE", 7, -1}}},
        {40,
         {{"ALS_TUTORIAL_ONLINE", 6, -1},
          {"ALS_TUTORIAL_OFFLINE", 10, -1},
          {"ALS_MESSAGE_BUTTON_CANCEL", 2, -1}}},
        {47, {{"ALS_RESTART", 6, -1}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, -1}}},
        {49,
         {{"ALS_CURRENT_VIEW", 6, -1}, {"ALS_APPLY_TO_ALL", 10, -1}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, -1}}},
        {50, {{"ALS_CHECK_SOLUTION", 6, 126}, {"ALS_MESSAGE_BUTTON_CANCEL", 2, 1}}},
        {0, {}},
        {4, {}},
        {255, {}},
    };
    for (const auto& c : cases) {
        const TMsgButtons b = GetMessageButtonSet(c.set);
        // Fatal, since the loop below indexes both lists with the same i and would run past the
        // end of the shorter one.
        ASSERT_EQ(b.size(), c.rows.size()) << "set " << c.set;
        for (size_t i = 0; i < b.size(); ++i) {
            EXPECT_EQ(b[i].CaptionKey, std::get<0>(c.rows[i])) << "set " << c.set << " row " << i;
            EXPECT_EQ(b[i].ModalResult, std::get<1>(c.rows[i])) << "set " << c.set << " row " << i;
            EXPECT_EQ(b[i].Glyph, std::get<2>(c.rows[i])) << "set " << c.set << " row " << i;
        }
    }
    // Only sets 40 and 50 carry hints.
    EXPECT_EQ(GetMessageButtonSet(40)[0].HintKey, "ALS_TUTORIAL_ONLINE_TT");
    EXPECT_EQ(GetMessageButtonSet(40)[1].HintKey, "ALS_TUTORIAL_OFFLINE_TT");
    EXPECT_EQ(GetMessageButtonSet(50)[0].HintKey, "ALS_CHECK_SOLUTION");
    EXPECT_TRUE(GetMessageButtonSet(3)[0].HintKey.isEmpty());
}

// One number serves two features: 1 to 4 choose a check box text, a negative number starts a
// countdown of that many seconds, and 0 or 5 bring neither.
TEST(MessageButtons, CheckKindsCountdownAndCaptions) {
    // Indexed by kind, with empty entries for the two kinds that show nothing.
    const char* keys[] = {"",
                          "ALS_MESSAGE_CHECKBOX_DONTSHOW",
                          "ALS_THIS_ACTION_FOR_OTHER",
                          "ALS_DONTSHOW_THIS_SESSION",
                          "ALS_REMEMBER_CHOICE",
                          ""};
    for (int kind = 0; kind <= 5; ++kind) {
        const TMsgCheckBox c = GetMessageCheckBox(kind);
        EXPECT_EQ(c.Shown, kind >= 1 && kind <= 4) << kind;
        EXPECT_EQ(c.CaptionKey, keys[kind]) << kind;
        EXPECT_FALSE(c.Ticked);
        EXPECT_FALSE(GetMessageCountdown(kind).Shown);
    }
    // The sign only marks the countdown, so -5 means 5 seconds, and no check box is shown with it.
    const TMsgLabel l = GetMessageCountdown(-5);
    EXPECT_TRUE(l.Shown);
    EXPECT_EQ(l.Seconds, 5);
    EXPECT_EQ(l.HintKey, "ALS_TIME_REMAINING_TT");
    EXPECT_FALSE(GetMessageCheckBox(-5).Shown);

    const struct {
        int type;
        const char* key;
    } captions[] = {{0, "ALS_QUESTION"}, {1, "ALS_WARNING"},       {2, "ALS_INFORMATION"},
                    {3, "ALS_ERROR"},    {255, "ALS_INFORMATION"}, {7, ""}};
    for (const auto& c : captions)
        EXPECT_EQ(GetMessageCaptionKey(QString(), c.type), c.key) << c.type;
    // A caption given by the caller wins over the one for the type.
    EXPECT_EQ(GetMessageCaptionKey("ALS_SAVE", 0), "ALS_SAVE");
}

// Ticks raise a counter up to the limit, at which the user counts as idle, and input sets activity
// going again. A limit of 0 turns the counting off.
TEST(UserIdle, GateClosesAtTheLimitAndInputReopensIt) {
    UserIdleLimit = 0;
    UserIdleTicks = 0;
    for (int i = 0; i < 5000; ++i)
        CountUserIdleTick();
    // After 5000 ticks the user is still active. The counter did not move either: it is not reset
    // before the next part, where two more ticks stay below a limit of 3.
    EXPECT_TRUE(IsUserActive(-1));

    UserIdleLimit = 3;
    CountUserIdleTick();
    CountUserIdleTick();
    EXPECT_TRUE(IsUserActive(0));
    // The third tick reaches the limit of 3, and that is already enough to close the gate.
    CountUserIdleTick();
    EXPECT_FALSE(IsUserActive(0));
    CountUserIdleTick();
    EXPECT_EQ(UserIdleTicks, 3); // saturates at the limit

    // Installed only now, so the ticks above were counted without input getting in between. Events
    // sent with sendEvent are handled before it returns, so the state can be read straight after.
    InstallUserIdleFilter();
    QWidget w;
    w.show();
    // A key release or a button release alone does not count as input.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&w, &release);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&w, &up);
    // A middle button press is ignored as well; the left-out events together must leave the gate
    // closed.
    QMouseEvent middle(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::MiddleButton,
                       Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &middle);
    EXPECT_FALSE(IsUserActive());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
    EXPECT_TRUE(IsUserActive());
    // The key press has just opened the gate, so it is closed again by hand; otherwise the right
    // button check would pass whatever the press did.
    UserIdleTicks = 3;
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &right);
    EXPECT_TRUE(IsUserActive());
    // Filter and counters are put back, so later tests start with idle counting off.
    RemoveUserIdleFilter();
    UserIdleLimit = 0;
    UserIdleTicks = 0;
}

TEST(MessageFit, LongTextWidensInStepsThenGrowsTaller) {
    // A text of 6000 px on one line, 20 px a line.
    TMessageFitInput in;
    in.LeftColumn = 76;
    in.RightColumn = 182;
    in.ButtonsBottom = 85;
    in.MonitorWidth = 1000;
    in.OneLineTextWidth = 0; // several lines: no one-line widening
    // Lines are rounded up: at a width of 350 the text needs 6349 / 350 = 18 lines, so 360 pixels.
    in.TextHeightForWidth = [](int w) { return 20 * ((6000 + w - 1) / w); };
    const TMessageFitResult r = FitMessageBox(in);
    // The narrowest form is 76 + 182 + 350 = 608 wide, and it grows from there in steps of 20.
    // Under the bound of 940 below, the widest result that passes is 608 + 16 * 20 = 928.
    EXPECT_EQ((r.ClientWidth - (76 + 182 + 350)) % 20, 0);
    EXPECT_LE(r.ClientWidth, 900 + 20 + 20);
    EXPECT_GT(r.ClientWidth, 76 + 182 + 350);
    // The text starts 11 pixels from the top and needs the same space below it.
    const int textBottom = 11 + in.TextHeightForWidth(r.CentreColumn);
    EXPECT_GE(r.ClientHeight - 20, textBottom + 11); // grown to hold the text and its spacer
    // Without the extra 20, the height starts at 120 and grows in steps of 10.
    EXPECT_EQ((r.ClientHeight - 20 - 120) % 10, 0);

    // A short text keeps the 350 px column and a height that fits the buttons.
    in.TextHeightForWidth = [](int) { return 20; };
    const TMessageFitResult s = FitMessageBox(in);
    EXPECT_EQ(s.CentreColumn, 350);
    // The text needs only 11 + 20 + 11 = 42 pixels, so the buttons, which end at 85, decide the
    // height.
    EXPECT_NEAR(s.ClientHeight - 20, 85, 2);

    // One long line widens the form by the difference first.
    in.OneLineTextWidth = 500;
    // The line is 150 wider than the 350 column, so the column grows by just that and not in steps
    // of 20.
    EXPECT_EQ(FitMessageBox(in).CentreColumn, 500);
}

TEST(MessageBox, EscCloseBoxAndClicksGiveTheirResults) {
    MessageDialogHook = nullptr; // this test answers the real box itself
    WhenShown([](TGJMessage* box) { QTest::keyClick(box, Qt::Key_Escape); });
    // Set 3 offers only Yes and No, so mrCancel tells the caller that the box was left without a
    // choice.
    EXPECT_EQ(MessageDialog("ALS_X", "", mtQuestion, 3, 1), mrCancel);

    WhenShown([](TGJMessage* box) { box->close(); });
    EXPECT_EQ(MessageDialog("ALS_X", "", mtQuestion, 3, 1), mrCancel);

    WhenShown([](TGJMessage* box) { Button(box, 1)->click(); });
    EXPECT_EQ(MessageDialog("ALS_X", "", mtQuestion, 3, 1), mrNo);

    // Layout: buttons stacked 37 px apart, at least 160 px wide, the focus on the default button.
    WhenShown([](TGJMessage* box) {
        EXPECT_EQ(Button(box, 0)->geometry(), QRect(11, 11, Button(box, 0)->width(), 30));
        // The first button starts at 11, and 37 further down is 48: a height of 30 and a gap of 7.
        EXPECT_EQ(Button(box, 1)->y(), 48);
        EXPECT_GE(Button(box, 0)->width(), 160);
        // The call below passes 2 as default button, which is index 1 here.
        EXPECT_TRUE(Button(box, 1)->isDefault());
        EXPECT_EQ(Button(box, 2), nullptr);
        Button(box, 0)->click();
    });
    EXPECT_EQ(MessageDialog("ALS_X", "ALS_SAVE", mtWarning, 3, 2), mrYes);

    // No buttons at all: only Esc closes it.
    WhenShown([](TGJMessage* box) {
        EXPECT_TRUE(box->findChildren<QPushButton*>().isEmpty());
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // Set 99 does not exist, so the box has no buttons and Esc still has to give a result.
    EXPECT_EQ(MessageDialog("ALS_X", "", mtNone, 99, 0), mrCancel);
}

TEST(MessageBox, CheckStateIsReportedOnlyWhenTicked) {
    MessageDialogHook = nullptr; // this test answers the real box itself
    // Starts at a value the dialog does not report, so the 1 below must have been written by it.
    qint32 state = -1;
    WhenShown([](TGJMessage* box) {
        ASSERT_TRUE(box->CheckBox()->isVisible());
        box->CheckBox()->setChecked(true);
        Button(box, 0)->click();
    });
    EXPECT_EQ(MessageDialog("ALS_X", "", mtQuestion, 3, 1, 1, &state), mrYes);
    EXPECT_EQ(state, 1);

    WhenShown([](TGJMessage* box) { Button(box, 0)->click(); });
    MessageDialog("ALS_X", "", mtQuestion, 3, 1, 1, &state);
    // The variable still held 1 from the call before, so an unticked box has to write 0 and not
    // leave it alone.
    EXPECT_EQ(state, 0);

    // Kind 0 has no check box; ticking the hidden one does not count.
    WhenShown([](TGJMessage* box) {
        EXPECT_FALSE(box->CheckBox()->isVisible());
        box->CheckBox()->setChecked(true);
        Button(box, 0)->click();
    });
    MessageDialog("ALS_X", "", mtQuestion, 3, 1, 0, &state);
    EXPECT_EQ(state, 0);
}

// When the time runs out, the box answers with the result of its default button. Set 3 has two
// buttons, so 1 gives Yes and 2 gives No, while 0 and 5 name no button and end in mrCancel.
TEST(MessageBox, CountdownClosesWithTheDefaultResult) {
    MessageDialogHook = nullptr; // this test answers the real box itself
    // Shortened from a second to 20 ms, so a countdown from 3 takes a fraction of a second in each
    // case.
    TGJMessage::CountdownIntervalMs = 20;
    const struct {
        int defaultButton;
        int expected;
    } cases[] = {{1, mrYes}, {2, mrNo}, {0, mrCancel}, {5, mrCancel}};
    for (const auto& c : cases) {
        WhenShown([](TGJMessage* box) {
            EXPECT_FALSE(box->CheckBox()->isVisible());
            EXPECT_TRUE(box->RemainingLabel()->isVisible());
            EXPECT_EQ(box->Counter(), 3);
        });
        EXPECT_EQ(MessageDialog("ALS_X", "", mtQuestion, 3, c.defaultButton, -3), c.expected)
            << c.defaultButton;
    }
    // The interval is static and would speed up later boxes if it stayed short.
    TGJMessage::CountdownIntervalMs = 1000;
}

TEST(MessageBox, TypeNoneHasNoIconAndANarrowMargin) {
    TGJMessage none(nullptr, "ALS_X", "", mtNone, 1, 1, 0);
    EXPECT_EQ(none.findChild<QWidget*>("Panel3")->width(), 11);
    // The box is built but not shown, so isVisible would be false for its children in either case;
    // isHidden tells whether the icon itself was hidden.
    EXPECT_TRUE(none.findChild<QLabel*>("btnMessageType")->isHidden());
    TGJMessage error(nullptr, "ALS_X", "", mtError, 1, 1, 0);
    EXPECT_EQ(error.findChild<QWidget*>("Panel3")->width(), 76);
    EXPECT_FALSE(error.findChild<QLabel*>("btnMessageType")->pixmap().isNull());
}

TEST(MessageBox, ErrorAndDeferredMessagesGoThroughTheBox) {
    std::vector<std::pair<QString, int>> shown;
    // Takes the place of the user and records each box. It holds a reference to the local list, so
    // it must be cleared before the test ends.
    MessageDialogHook = [&](TGJMessage& box) {
        shown.push_back({box.windowTitle(), box.findChildren<QPushButton*>().size()});
        return mrOk;
    };
    ShowErrorMessage(QString());
    // An empty text opens no box at all.
    EXPECT_TRUE(shown.empty());
    ShowErrorMessage("ALS_X");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, 1);
    DeferredMessages = {{"a", 0}, {"b", 1}, {"c", 7}};
    ShowDeferredMessages();
    // One box was there before, so three queued messages added only two. The queue still ends
    // empty, so the message that got no box is not kept for later.
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_TRUE(DeferredMessages.empty());
    MessageDialogHook = nullptr;
}

// Only the position changes, not the size. The area ends at 1010 and 710, so a box of 100 by 50 at
// (980, 690) moves back to 1010 - 100 = 910 and 710 - 50 = 660. The wide box first moves right to
// 10, then left to 1010 - 1200 = -190.
TEST(MessageFit, DraggedBoxIsKeptInside) {
    const QRect inside(10, 10, 1000, 700);
    const struct {
        QRect proposed, expected;
    } cases[] = {{{0, 0, 100, 50}, {10, 10, 100, 50}},
                 {{980, 690, 100, 50}, {910, 660, 100, 50}},
                 {{200, 200, 100, 50}, {200, 200, 100, 50}},
                 // Wider than the area: the right edge wins, as the last shift to the left is applied after.
                 {{0, 0, 1200, 50}, {-190, 10, 1200, 50}}};
    for (const auto& c : cases)
        EXPECT_EQ(KeepMessageInside(c.proposed, inside), c.expected);
}
