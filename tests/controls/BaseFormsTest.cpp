// The base form and base frame (the form list, the dark colour, the first activation) and the scroll box
// that passes its scrolling on to a partner.
#include "controls/EditBoxes.h"
#include "controls/ParentForm.h"
#include "controls/ScrollBox.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class TestFrame : public TFrParent {
public:
    using TFrParent::TFrParent;
    void ApplyLanguage() override {}
};

// A box over a 1000 x 1000 page in a 200 x 200 view.
TpvScrollBox* NewBox(QWidget* parent) {
    auto* box = new TpvScrollBox(parent);
    box->resize(200, 200);
    auto* page = new QWidget;
    page->setFixedSize(1000, 1000);
    box->setWidget(page);
    box->show();
    return box;
}
} // namespace

TEST(BaseForms, FormsAndFramesAreListedWhileTheyLive) {
    const int before = FormList().Count();
    {
        TestFrame frame;
        TfmEditBox box;
        EXPECT_EQ(FormList().Count(), before + 2);
        EXPECT_GE(FormList().IndexOf(&frame), 0);
        EXPECT_GE(FormList().IndexOf(&box), 0);
        // Both are dark.
        EXPECT_EQ(frame.palette().color(QPalette::Window), QColor(0x33, 0x33, 0x33));
        EXPECT_EQ(box.palette().color(QPalette::Window), QColor(0x33, 0x33, 0x33));
        EXPECT_TRUE(frame.autoFillBackground());
    }
    EXPECT_EQ(FormList().Count(), before);
}

TEST(BaseForms, FormShowsOpaqueFromItsFirstActivation) {
    TfmEditBox box;
    EXPECT_EQ(box.windowOpacity(), 0.0);
    EXPECT_FALSE(box.Activated());
    box.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.Activated(); }, 1000));
    EXPECT_EQ(box.windowOpacity(), 1.0);
    box.hide();
}

TEST(ScrollBox, PartnersScrollTogetherAsTheirKindSays) {
    const struct {
        TSyncKind kind;
        bool horizontal, vertical;
    } cases[] = {{skBoth, true, true}, {skVScroll, false, true}, {skHScroll, true, false}};
    for (const auto& c : cases) {
        QWidget host;
        TpvScrollBox* a = NewBox(&host);
        TpvScrollBox* b = NewBox(&host);
        // Partners of each other: no endless exchange.
        a->SetSyncScrollBox(b);
        b->SetSyncScrollBox(a);
        a->SyncKind = c.kind;
        b->SyncKind = c.kind;
        a->horizontalScrollBar()->setValue(120);
        a->verticalScrollBar()->setValue(300);
        EXPECT_EQ(b->horizontalScrollBar()->value(), c.horizontal ? 120 : 0) << c.kind;
        EXPECT_EQ(b->verticalScrollBar()->value(), c.vertical ? 300 : 0) << c.kind;
        // And back the other way.
        b->verticalScrollBar()->setValue(40);
        EXPECT_EQ(a->verticalScrollBar()->value(), c.vertical ? 40 : 300) << c.kind;
        // Perform scrolls the box alone.
        a->Perform(Qt::Vertical, 77);
        EXPECT_EQ(a->verticalScrollBar()->value(), 77);
        EXPECT_EQ(b->verticalScrollBar()->value(), 40);
    }
    // A box without a partner, or whose partner is gone, scrolls alone.
    QWidget host;
    TpvScrollBox* a = NewBox(&host);
    {
        TpvScrollBox* b = NewBox(&host);
        a->SetSyncScrollBox(b);
        delete b;
    }
    a->verticalScrollBar()->setValue(10);
    EXPECT_EQ(a->verticalScrollBar()->value(), 10);
}
