/*
 * Sets up the main window with an empty central widget and a start size, and brings it to the
 * front when the program is started again.
 */
#include "main/OvMainForm.h"

#include "main/SystemMessage.h"

#include <QWidget>

TOvMainForm::TOvMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("OvMainForm");
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
    setCentralWidget(new QWidget(this));
    resize(1100, 720);
}

void TOvMainForm::HandleSecondInstance() {
    // Un-minimise but keep a maximised or full-screen state.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}
