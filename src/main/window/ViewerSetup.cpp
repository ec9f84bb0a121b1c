/*
 * Loads an image and shows it in a modal viewer, and ties the window's mouse, keyboard and menu
 * gestures to that. Each gesture finds a path in its own way and hands it to one shared request,
 * which checks the window's state and calls the OnViewImage hook; the hook runs ViewImage.
 * ViewImage loads first and builds the viewer only when the load succeeded, so a failure ends in a
 * message alone. One flag, held from the start of the load until the viewer has closed, keeps a
 * second view from starting in between.
 */
#include "main/window/ViewerSetup.h"

#include "browser/strip/StripView.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "controls/Messages.h"
#include "main/services/WindowServices.h"
#include "main/window/MainMenus.h"
#include "main/window/OvMainForm.h"
#include "viewing/ImageView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {
// Shared by the whole process. Every way out of ViewImage after it is set must clear it again, or
// no image could be opened any more.
bool Viewing = false;

// The file the user points at in the strip that has the keyboard.
QString FocusedFile(const TStripView* strip) {
    // Without the keyboard focus the strip gives an empty path, which lets the Enter handler ask
    // one strip after the other.
    if (!strip || !strip->hasFocus()) return QString();
    const TStripModel& m = strip->Model();
    const int focused = m.FocusedIndex();
    if (focused < 0 || focused >= m.Count() || m.Data(focused)->IsFolder) return QString();
    return m.Data(focused)->FullPath;
}

QString ViewItemCaption() {
    return QStringLiteral("%1 (%2)").arg(GetLanguageTextCap("ALS_VIEW_IMAGE"),
                                         GetLanguageTextCap("ALS_SHORTCUT_1"));
}
} // namespace

// The index counts files only, not strip positions: with a folder, a.jpg and b.jpg in the strip,
// b.jpg is item 2 but gets index 1. When a path occurs twice, the first one counts.
QStringList StripFileList(const TStripView* strip, const QString& path, int& index) {
    index = -1;
    QStringList files;
    if (!strip) return files;
    const TStripModel& m = strip->Model();
    for (int i = 0; i < m.Count(); ++i) {
        const TStripItemDataObj* d = m.Data(i);
        if (!d || d->IsFolder) continue;
        if (index < 0 && d->FullPath == path) index = int(files.size());
        files << d->FullPath;
    }
    return files;
}

bool ViewImage(TWindowServices& window, const QString& path) {
    if (path.isEmpty() || Viewing) return false;
    // The load may turn the event loop (an outside RAW converter): no second view starts meanwhile.
    Viewing = true;
    QString error;
    window.SetBusy(true);
    // The loader reports percent, the bar runs to 1000: 45 percent becomes 450.
    ImageSession* session =
        LoadViewerImage(path, error, [&window](int percent) { window.SetProgress(percent * 10, 1000); });
    window.SetProgress(0, 1000);
    window.SetBusy(false);
    // A close asked during the load goes first: no message or viewer in its way.
    if (!session || window.CloseRequested()) {
        // The two cases share this exit: the load failed, or it worked but the window is to close.
        // Only the first shows a message, and only when no close was asked. The flag is cleared
        // last, so nothing opens a second view while the error box is up.
        FreeImageSession(session);
        if (!window.CloseRequested()) ShowErrorMessage(GetLanguageText(error, true));
        window.HideWaitPanel();
        Viewing = false;
        return false;
    }
    {
        // The inner block destroys the viewer before the session it was showing is freed below.
        TFormImageView viewer(window.Window());
        viewer.Browser = window.Browser();
        viewer.OnFormShow = [&window] { window.SuspendShortcuts(); };
        viewer.OnFormClose = [&window] { window.RestoreShortcuts(); };
        viewer.OnBusy = [&window](bool busy) { window.SetBusy(busy); };
        int index = -1;
        // Next and previous step through the strip the file was opened from: the one with the keyboard,
        // else the browser, else the time line.
        TStripView* first = window.Browser();
        TStripView* second = window.Timeline();
        if (second && second->hasFocus()) std::swap(first, second);
        QStringList files = StripFileList(first, path, index);
        // The second strip is searched only when the first does not hold the path. If neither
        // does, the list is the second strip's and the index stays -1.
        if (index < 0) files = StripFileList(second, path, index);
        viewer.SetFileList(files, index);
        viewer.ShowImage(path, session, false);
        window.HideWaitPanel();
        viewer.exec();
    }
    FreeImageSession(session);
    window.HideWaitPanel();
    Viewing = false;
    return true;
}

void SetUpImageViewer(TOvMainForm& form) {
    form.OnViewImage = [&form](const QString& path) { ViewImage(form, path); };
    // Copied into the handlers below, so it outlives this function; it holds the form by
    // reference, and the form is also the context of the connections that use it.
    auto request = [&form](const QString& path) {
        // An open modal window, the viewer included, blocks the request before the hook is
        // reached.
        if (path.isEmpty() || form.Closing() || QApplication::activeModalWidget()) return;
        if (form.OnViewImage) form.OnViewImage(path);
    };
    if (TStripView* browser = form.Browser()) {
        QObject::connect(browser, &TStripView::AfterItemDblClick, &form, [browser, request](bool handled) {
            const int focused = browser->Model().FocusedIndex();
            // A double click that was already handled is left alone. The index is tested before
            // Data is asked for the item.
            if (handled || focused < 0 || browser->Model().Data(focused)->IsFolder) return;
            request(browser->Model().Data(focused)->FullPath);
        });
        QObject::connect(browser, &TStripView::ItemMouseDown, &form,
                         [browser, request](int index, Qt::MouseButton button) {
                             const TStripModel& m = browser->Model();
                             if (button != Qt::MiddleButton || index < 0 || index >= m.Count() ||
                                 m.Data(index)->IsFolder)
                                 return;
                             request(m.Data(index)->FullPath);
                         });
    }
    // Enter opens the file the strip with the keyboard points at.
    if (QAction* enter = form.Menus().Item(QStringLiteral("menuKeyReturn")))
        QObject::connect(enter, &QAction::triggered, &form, [&form, request] {
            QString path = FocusedFile(form.Browser());
            if (path.isEmpty()) path = FocusedFile(form.Timeline());
            request(path);
        });
    // The View image items work on the picked image: the time line's current file.
    auto viewPicked = [&form, request] {
        // Being busy stops these menu items only; the shared request does not test it.
        if (!form.IsBusy()) request(form.PickedImagePath);
    };
    if (QAction* item = form.Menus().Item(QStringLiteral("menuViewImage")))
        QObject::connect(item, &QAction::triggered, &form, viewPicked);
    if (auto* popup = form.findChild<QMenu*>(QStringLiteral("PopupMenu_StripView"))) {
        auto* item = new QAction(ViewItemCaption(), popup);
        item->setObjectName(QStringLiteral("pmViewImage"));
        // On an empty menu value(0) is null and the item is appended. Otherwise it goes to the
        // front, the former first item becomes value(1), and the separator lands between the two.
        popup->insertAction(popup->actions().value(0), item);
        popup->insertSeparator(popup->actions().value(1));
        QObject::connect(item, &QAction::triggered, &form, viewPicked);
        // The state is worked out at each opening, since the picked image changes while the menu
        // exists.
        QObject::connect(popup, &QMenu::aboutToShow, item,
                         [item, &form] { item->setEnabled(!form.PickedImagePath.isEmpty()); });
    }
}
