#include "main/OvMainForm.h"

#include <QWidget>

TOvMainForm::TOvMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("OvMainForm");
    setWindowTitle(QStringLiteral("Quenvar Ostrevan 1.0"));
    setCentralWidget(new QWidget(this));
    resize(1100, 720);
}
