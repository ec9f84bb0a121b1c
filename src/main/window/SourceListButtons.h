#pragma once
// The source list's header: its caption, then the buttons that add the browser's files and reset the shifts.
// They run the time line's commands of their menu items (File > Add the browser's files, Edit > the two
// resets) and are enabled as those items would be if their menu opened now; a timer keeps them so while the
// window is open.
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QToolButton;
class TMainMenus;
class TTimelineCommands;
class TWindowServices;

class TSourceListHeader : public QWidget {
public:
    // menus: the window's menus, null until they are made.
    TSourceListHeader(QWidget* parent, TWindowServices& window, TTimelineCommands& commands,
                      std::function<const TMainMenus*()> menus);
    QLabel* Caption() const { return FCaption; }
    // The buttons take the enabled state their menu items would have now.
    void UpdateSourceListButtons();

private:
    TWindowServices& FWindow;
    TTimelineCommands& FCommands;
    std::function<const TMainMenus*()> FMenus;
    QLabel* FCaption = nullptr;
    QToolButton* FSbAdd = nullptr;
    QToolButton* FSbResetCurrent = nullptr;
    QToolButton* FSbReset = nullptr;
    QTimer* FTimer = nullptr;
};
