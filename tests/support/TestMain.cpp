// Test entry: every test process gets its own HOME and XDG folders so no test touches a real user's files.
#include "support/ChildTask.h"
#include "support/DialogWatch.h"
#include "support/Sandbox.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir sandbox(QDir::tempPath() + "/ovtest-XXXXXX");
    if (!sandbox.isValid())
        return 2;
    const QByteArray root = sandbox.path().toUtf8();
    ovtest::pointHomeAt(sandbox.path());
    setenv("OV_TEST_SANDBOX", root.constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    // A copy started by a test to run one task apart.
    if (const int child = ovtest::runChildTaskFromArguments(argc, argv); child >= 0) return child;
    ::testing::InitGoogleTest(&argc, argv);
    // A modal window left open this long is waiting for a person: the test fails with its texts.
    const int dialogLimitMs = qEnvironmentVariableIntValue("OV_TEST_DIALOG_MS") > 0
                                  ? qEnvironmentVariableIntValue("OV_TEST_DIALOG_MS")
                                  : 4000;
    ovtest::DialogWatch watch(dialogLimitMs);
    ovtest::setDialogWatch(&watch);
    const int rc = RUN_ALL_TESTS();
    ovtest::setDialogWatch(nullptr);
    return rc;
}
