// In the test programs that have the program's own message box and input box: before every test both are
// answered by a hook that fails the test with the box's text, so a box no test expected never waits for a
// person. A test that expects a box sets its own hook.
#include "controls/EditBoxes.h"
#include "controls/Messages.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

int UnexpectedMessage(TGJMessage& box) {
    ADD_FAILURE() << "an unexpected message box: \"" << box.windowTitle().toStdString() << "\" "
                  << (box.TextLabel() ? box.TextLabel()->text().toStdString() : std::string());
    return mrCancel;
}

int UnexpectedEditBox(TfmEditBox& box) {
    ADD_FAILURE() << "an unexpected input box: \"" << box.windowTitle().toStdString() << "\" "
                  << (box.lbNewName ? box.lbNewName->text().toStdString() : std::string());
    return mrCancel;
}

class BoxGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        MessageDialogHook = UnexpectedMessage;
        EditBoxHook = UnexpectedEditBox;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        MessageDialogHook = nullptr;
        EditBoxHook = nullptr;
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new BoxGuard);
    return true;
}();

} // namespace
