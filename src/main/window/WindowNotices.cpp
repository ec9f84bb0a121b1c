/*
 * Puts short notices at a panel's corner while the program is in front, each in a slot of its own,
 * and lets them be closed when that no longer holds.
 */
#include "main/window/WindowNotices.h"

#include "common/LanguageTexts.h"
#include "controls/Glyphs.h"
#include "controls/InfoMessage.h"
#include "controls/Messages.h"

#include <QGuiApplication>
#include <QWidget>

TfrmInfoMessage* ShowCornerNotice(QWidget* owner, const QWidget* panel, const QString& captionKey,
                                  const QString& text, int seconds, int iconKind) {
    // Tested before a slot is looked for, so a program in the background creates nothing.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return nullptr;
    const int slot = FindFreeInfoMessageSlot();
    if (slot < 0) return nullptr;
    auto* notice = new TfrmInfoMessage(owner);
    SetInfoMessageSlot(slot, notice);
    // Other kinds set no icon.
    if (iconKind == 1 || iconKind == 2)
        SetInfoMessageIcon(notice, DialogTypeIcon(iconKind == 1 ? mtWarning : mtError).pixmap(48, 48));
    SetInfoMessageCloseDelay(notice, seconds * 1000);
    SetInfoMessageAlpha(notice, 220);
    // The last pixel inside the panel, then 20 in: an 800 by 600 panel gives (779, 579) from its
    // own origin.
    const QPoint corner =
        panel->mapToGlobal(QPoint(panel->width() - 1, panel->height() - 1)) - QPoint(20, 20);
    ShowInfoMessage(notice, GetLanguageText(captionKey).trimmed(), text, 5, corner.x(), corner.y());
    return notice;
}

void CloseNoticesUnlessActive(bool keepWhileActive) {
    if (keepWhileActive && QGuiApplication::applicationState() == Qt::ApplicationActive) return;
    FindFreeInfoMessageSlot();
}
