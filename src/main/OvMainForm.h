#pragma once
#include <QMainWindow>

// The program's main window.
class TOvMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TOvMainForm(QWidget* parent = nullptr);

public slots:
    // Another start of this program: come to the front, out of the task bar when minimised.
    void HandleSecondInstance();
};
