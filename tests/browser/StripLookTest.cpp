#include "browser/strip/StripView.h"
#include "controls/ControlLook.h"
#include "controls/FormLocalize.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

// The dark look reaches the strip through its properties: white selection captions, the group band in the
// panel colour, its shadow from its own colour, and no copy-history or big-selection options.
TEST(StripLook, PreparedStripTakesTheDarkLook) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* strip = new TStripView(&form);
    layout->addWidget(strip);
    strip->Model().Options = DefaultStripOptions | opUseCopyHistory | opBigSelected | opUseExifDateTime;
    strip->ShadowColor = Qt::black;
    PrepareForm(&form, false);

    EXPECT_EQ(strip->SelectionTextColor, QColor(255, 255, 255));
    // Without the theme set-up the colours are those the dark scheme derives: S(S(M, -0.1), -0.2) = 42.
    EXPECT_EQ(strip->GroupColor, QColor(42, 42, 42));
    EXPECT_FALSE(strip->ShadowColor.isValid());
    EXPECT_EQ(strip->Model().Options, DefaultStripOptions | opUseExifDateTime);
}
