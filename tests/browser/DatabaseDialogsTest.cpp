/*
 * Checks that a progress dialog can be cancelled by button or by Escape, and that the installed
 * database prompts answer by themselves when a worker thread calls them.
 */
#include "browser/database/DataBaseDialogs.h"
#include "browser/database/DataBasePrompts.h"
#include "controls/QProgBar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

TEST(DatabaseDialogs, ProgressDialogCancels) {
    for (const bool byEscape : {false, true}) {
        // A new dialog for each pass, since Cancelled set by the button click would carry over
        // into the Escape pass.
        TfmSimpleProgress dialog;
        EXPECT_EQ(dialog.size(), QSize(314, 121));
        EXPECT_FALSE(dialog.isModal());
        EXPECT_EQ(dialog.prsBar->maximum(), 100);
        dialog.show();
        EXPECT_FALSE(dialog.Cancelled);
        if (byEscape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.BtnCancel, Qt::LeftButton);
        EXPECT_TRUE(dialog.Cancelled);
    }
}

TEST(DatabaseDialogs, InstalledPromptsStaySilentOffTheGuiThread) {
    // Kept so that the last line can put the defaults back for later tests.
    const TDataBasePrompts before = DefaultDataBasePrompts();
    InstallDataBaseDialogs("Title");
    const TDataBasePrompts prompts = DefaultDataBasePrompts();
    // Starts true, so the false expected below can only come from Ask.
    bool answer = true;
    std::thread worker([&] {
        prompts.Error("no box from a worker");
        answer = prompts.Ask("no question from a worker");
        prompts.ProgressBegin("c", "m", "x");
        EXPECT_TRUE(prompts.ProgressStep(5));
        prompts.ProgressEnd();
    });
    // The worker writes answer by reference, so it must have ended before answer is read.
    worker.join();
    EXPECT_FALSE(answer);
    SetDefaultDataBasePrompts(before);
}
