// The one-line input box: its limit and texts, a blank text refused, Enter and Esc, the text handed back.
#include "controls/EditBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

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
