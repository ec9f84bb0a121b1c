/*
 * Polls the application's top-level windows every 100 ms and fails the running test when a modal
 * one stays visible past the limit. A timer calls check(), which keeps a list of the modal windows
 * now open, each with a clock started by the poll that first saw it. The polls need a running
 * event loop, which a dialog's own exec() provides while it blocks the test.
 */
#include "support/DialogWatch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace ovtest {

namespace {
DialogWatch* theWatch = nullptr;
}

DialogWatch* dialogWatch() { return theWatch; }
void setDialogWatch(DialogWatch* watch) { theWatch = watch; }

QString describeWindow(QWidget* w) {
    QStringList parts;
    if (!w->windowTitle().isEmpty()) parts << QStringLiteral("\"%1\"").arg(w->windowTitle());
    // isVisibleTo() leaves out labels hidden within the window, whether or not the window itself
    // is on screen.
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w) && !l->text().trimmed().isEmpty()) parts << l->text().trimmed();
    QStringList buttons;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(w) && !b->text().isEmpty()) buttons << b->text();
    if (!buttons.isEmpty()) parts << QStringLiteral("buttons: ") + buttons.join(QStringLiteral(", "));
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), parts.join(QStringLiteral(" | ")));
}

DialogWatch::DialogWatch(int limitMs, QObject* parent) : QObject(parent), FTimer(new QTimer(this)), FLimitMs(limitMs) {
    FTimer->setInterval(100);
    connect(FTimer, &QTimer::timeout, this, &DialogWatch::check);
    FTimer->start();
}

void DialogWatch::check() {
    // Forget windows that closed; note modal ones that opened.
    std::erase_if(FSeen, [](const Seen& s) { return !s.window || !s.window->isVisible(); });
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowModality() == Qt::NonModal) continue;
        const bool known = std::any_of(FSeen.begin(), FSeen.end(), [w](const Seen& s) { return s.window == w; });
        if (known) continue;
        Seen s{w, {}};
        s.since.start();
        FSeen.push_back(s);
    }
    for (Seen& s : FSeen) {
        if (!s.window || s.since.elapsed() < FLimitMs) continue;
        QWidget* w = s.window;
        ADD_FAILURE() << "a modal window waited for a person for " << s.since.elapsed() << " ms: "
                      << describeWindow(w).toStdString();
        // reject() ends a dialog's exec() as a cancel does, so the blocked test goes on.
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        w->close();
        // The next poll drops this entry; a window still open then is noted afresh and reported
        // again after another full limit.
        s.window = nullptr;
    }
}

} // namespace ovtest
