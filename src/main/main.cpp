/*
 * Creates the application object first, then the instance object; the start-up steps' result
 * becomes the exit code.
 */
#include "main/app/OvApplication.h"
#include "main/app/StartUp.h"
#include "main/window/OvMainForm.h"
#include "platform/single_instance/SingleInstance.h"

int main(int argc, char** argv) {
    TOvApplication app(argc, argv);
    TSingleInstance instance(QStringLiteral("OneCopy_Ostrevan_1"));
    return RunStartUp(DefaultStartUpSteps(instance, RunMainWindow));
}
