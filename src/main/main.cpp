#include "main/OvMainForm.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TOvMainForm form;
    form.show();
    return app.exec();
}
