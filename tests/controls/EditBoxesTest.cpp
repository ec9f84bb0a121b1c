// The one-line input box: its limit and texts, a blank text refused, Enter and Esc, the text handed back.
#include "controls/EditBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace {
// Runs f on the box once it is shown modally.
void WhenShown(std::function<void(TfmEditBox*)> f) {
    QTimer::singleShot(0, [f] {
        auto* box = qobject_cast<TfmEditBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        f(box);
    });
}
} // namespace

TEST(EditBox, OkNeedsTextEscCancelsAndTheTextComesBack) {
    EditBoxHook = nullptr; // this test answers the real box itself
    QString text = "start";
    int prepared = 0;
    WhenShown([](TfmEditBox* box) {
        EXPECT_EQ(box->windowTitle(), QString("Caption"));
        EXPECT_EQ(box->lbNewName->text(), QString("Prompt"));
        EXPECT_EQ(box->Edit->maxLength(), 5);
        EXPECT_EQ(box->Edit->text(), QString("start"));
        box->Edit->setText("   ");
        box->btnOk->click(); // blank: stays open
        EXPECT_TRUE(box->isVisible());
        box->Edit->setText("note");
        QTest::keyClick(box->Edit, Qt::Key_Return);
    });
    EXPECT_EQ(ExecuteEditBox(nullptr, "Caption", "Prompt", 5, text, [&prepared](QWidget*) { ++prepared; }),
              1);
    EXPECT_EQ(text, QString("note"));
    EXPECT_EQ(prepared, 1);

    WhenShown([](TfmEditBox* box) {
        box->Edit->setText("typed");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(ExecuteEditBox(nullptr, "C", "P", 400, text), 2);
    EXPECT_EQ(text, QString("typed"));
}

TEST(EditBox, GrowsWithTheFontUpToOneAndAHalf) {
    const struct {
        int fontHeight;
        double factor;
        int editHeight;
    } cases[] = {{13, 1.0, 30}, {18, 1.0, 30}, {-27, 1.5, 41}, {24, 24 / 18.0, 36}, {40, 1.5, 60}};
    for (const auto& c : cases) {
        const TEditBoxScale s = EditBoxScale(c.fontHeight);
        EXPECT_DOUBLE_EQ(s.Factor, c.factor) << c.fontHeight;
        EXPECT_EQ(s.EditHeight, c.editHeight) << c.fontHeight;
    }
    // The box itself: 1.5 times as wide and a 41-pixel edit for a font of 27 pixels.
    int plainWidth = 0;
    for (const int pixels : {13, 27}) {
        EditBoxHook = [&](TfmEditBox& box) {
            if (pixels == 13) {
                plainWidth = box.width();
                EXPECT_EQ(box.Edit->height(), 30);
            } else {
                EXPECT_EQ(box.width(), int(std::ceil(plainWidth * 1.5)));
                EXPECT_EQ(box.Edit->height(), 41);
            }
            return 2;
        };
        QString text;
        ExecuteEditBox(nullptr, "C", "P", 10, text, [pixels](QWidget* form) {
            QFont f = form->font();
            f.setPixelSize(pixels);
            form->setFont(f);
        });
    }
    EditBoxHook = nullptr;
}
