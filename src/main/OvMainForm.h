#pragma once
#include <QMainWindow>

// The program's main window.
class TOvMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TOvMainForm(QWidget* parent = nullptr);
};
