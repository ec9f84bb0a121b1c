// The guards of the test programs themselves: a box or dialog that no test expects fails the test with its text
// within seconds instead of waiting for a person.
#include "controls/Messages.h"
#include "support/DialogWatch.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Runs f while collecting the failures it reports instead of failing this test.
template <class F> std::vector<std::string> FailuresOf(F f) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        f();
    }
    std::vector<std::string> texts;
    for (int i = 0; i < results.size(); ++i) texts.push_back(results.GetTestPartResult(i).message());
    return texts;
}

} // namespace

TEST(TestGuards, AnUnexpectedMessageBoxFailsTheTestWithItsText) {
    QElapsedTimer clock;
    clock.start();
    int result = -1;
    const auto failures = FailuresOf([&] {
        result = MessageDialog(QStringLiteral("The disk is full."), QStringLiteral("Saving"), mtError, 1, 1);
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("The disk is full."), std::string::npos) << failures[0];
    EXPECT_EQ(result, mrCancel);
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(TestGuards, AModalDialogLeftOpenFailsTheTestAndIsClosed) {
    ovtest::DialogWatch* watch = ovtest::dialogWatch();
    ASSERT_NE(watch, nullptr);
    const int saved = watch->limitMs();
    watch->setLimitMs(300);
    QElapsedTimer clock;
    clock.start();
    int result = -1;
    const auto failures = FailuresOf([&] {
        QDialog d;
        d.setWindowTitle(QStringLiteral("Pick a folder"));
        auto* layout = new QVBoxLayout(&d);
        layout->addWidget(new QLabel(QStringLiteral("Where shall the copies go?"), &d));
        result = d.exec();
    });
    watch->setLimitMs(saved);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Pick a folder"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("Where shall the copies go?"), std::string::npos) << failures[0];
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_LT(clock.elapsed(), 10000);
}
