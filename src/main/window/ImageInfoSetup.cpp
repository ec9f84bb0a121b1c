/*
 * Opens a modal image information window for one file and offers it from two menu items.
 * ShowImageInfo turns away unusable paths first, then fills the window under a busy guard and runs
 * it after that guard has ended. SetUpImageInfo ties both items to one handler that reads
 * PickedImagePath at the click, so the menus must exist before it is called.
 */
#include "main/window/ImageInfoSetup.h"

#include "common/FileRoutines.h"
#include "common/ImageLoading.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/services/WindowServices.h"
#include "main/window/MainMenus.h"
#include "main/window/OvMainForm.h"
#include "viewing/ImageInfo.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

bool ShowImageInfo(TWindowServices& window, const QString& path) {
    // These cases return without a message, unlike the two file checks below.
    if (path.isEmpty() || QApplication::activeModalWidget() || window.Closing()) return false;
    if (!SafeFileExists(path)) {
        ShowErrorMessage(GetLanguageText("ER_FILE_NOT_FOUND"));
        return false;
    }
    if (!IsLoadableImageFile(path, false)) {
        ShowErrorMessage(GetLanguageText("ER_DATA_NOT_SUPPORTED"));
        return false;
    }
    TFormImageInfo info(window.Window());
    {
        // Busy while the file is read; the open window itself waits for the user, not for us.
        const TBusyGuard busy(window.Busy());
        info.Browser = window.Browser();
        info.OnFormShow = [&window] {
            window.SuspendShortcuts();
            window.CloseNoticesWhenInactive();
        };
        info.OnFormClose = [&window] { window.RestoreShortcuts(); };
        info.ShowFileInfo(path);
    }
    info.exec();
    return true;
}

void SetUpImageInfo(TOvMainForm& form) {
    auto showPicked = [&form] {
        if (!form.IsBusy()) form.ShowImageInfo(form.PickedImagePath);
    };
    if (QAction* item = form.Menus().Item(QStringLiteral("menuFileInfo")))
        QObject::connect(item, &QAction::triggered, &form, showPicked);
    if (auto* popup = form.findChild<QMenu*>(QStringLiteral("PopupMenu_StripView"))) {
        auto* item = new QAction(GetLanguageTextCap("ALS_FILE_INFO..."), popup);
        item->setObjectName(QStringLiteral("pmFileInfo"));
        // Beside View image, at the top.
        const QList<QAction*> items = popup->actions();
        // With pmViewImage at index 0 the new item goes before the item at index 1. If it is
        // missing, indexOf gives -1 and the new item goes first; if it is last, value() gives null
        // and insertAction appends.
        const int view = items.indexOf(form.findChild<QAction*>(QStringLiteral("pmViewImage")));
        popup->insertAction(items.value(view + 1), item);
        QObject::connect(item, &QAction::triggered, &form, showPicked);
        QObject::connect(popup, &QMenu::aboutToShow, item, [item, &form] {
            item->setEnabled(!form.PickedImagePath.isEmpty() && !form.IsBusy());
        });
    }
}
