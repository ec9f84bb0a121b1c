/*
 * Sends events through DeliverGuarded to an object whose handler throws, and checks what the user
 * sees. Each case delivers the same event twice: the first throws, and must give false, leave the
 * busy state and show one box. The second must arrive normally and add no box. The box and busy
 * hooks are global, so each case puts them back.
 */
#include "main/app/OvApplication.h"
#include "main/app/SystemMessage.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Throws from its event handler while armed, as a faulty slot or handler would.
class TThrower : public QObject {
public:
    std::function<void()> Throw;
    int Delivered = 0;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        // Disarmed before the call: a throw skips the count below, and the next delivery finds
        // Throw empty and is counted.
        if (auto t = std::exchange(Throw, nullptr)) t();
        ++Delivered;
        return true;
    }
};

struct TBoxSpy {
    QStringList texts;
    QList<QMessageBox::StandardButton> buttons;
    TSystemMessageBoxFn old;
    TBoxSpy() {
        // The hook keeps this pointer, so a spy must stay where it was built until its destructor
        // restores the old function.
        old = SetSystemMessageBox([this](const QString& text, QMessageBox::StandardButton b) {
            texts << text;
            buttons << b;
        });
    }
    ~TBoxSpy() { SetSystemMessageBox(old); }
};

} // namespace

TEST(InternalError, ExceptionFromAnEventHandlerShowsTheBoxAndDeliveryGoesOn) {
    const struct {
        const char* name;
        std::function<void()> raise;
        QString text;
    } cases[] = {
        {"std exception", [] { throw std::runtime_error("disk on fire"); },
         "Internal error!\r\ndisk on fire"},
        {"anything else", [] { throw 42; }, "Internal error!\r\nUnknown exception."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBoxSpy box;
        QStringList order;
        // Notes how many boxes exist when the busy state is left; 0 proves that this comes before
        // the box.
        SetLeaveBusyHandler(
            [&order, &box] { order << QString("busy left, boxes %1").arg(box.texts.size()); });
        TThrower target;
        target.Throw = c.raise;
        QEvent ev(QEvent::User);
        auto deliver = [&] { return QCoreApplication::instance()->notify(&target, &ev); };

        EXPECT_FALSE(DeliverGuarded(deliver));
        ASSERT_EQ(box.texts, QStringList{c.text});
        EXPECT_EQ(box.buttons.value(0), QMessageBox::Cancel);
        EXPECT_EQ(order, QStringList{"busy left, boxes 0"});

        // The next event reaches the same object as if nothing had happened.
        EXPECT_TRUE(DeliverGuarded(deliver));
        EXPECT_EQ(target.Delivered, 1);
        EXPECT_EQ(box.texts.size(), 1);
        // The handler refers to order and box, which end with this pass.
        SetLeaveBusyHandler(nullptr);
    }
}
