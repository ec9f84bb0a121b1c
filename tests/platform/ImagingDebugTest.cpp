/*
 * Checks that debug lines reach their logging category only while a filter rule enables it, using
 * a swapped-in Qt message handler that collects lines in a global list, and that the timer counts
 * in milliseconds.
 */
#include "platform/imaging/ImagingDebug.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

namespace {
QStringList g_lines;
void Capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg) g_lines << QString::fromLatin1(context.category) + ": " + message;
}
} // namespace

TEST(ImagingDebug, LinesGoToTheirOwnCategoryOnlyWhenSwitchedOn) {
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&Capture);
    PrintToDebugWindow("before", {1}, "Safe"); // off by default
    QLoggingCategory::setFilterRules("ov.imaging.Safe.debug=true");
    PrintToDebugWindow("thumbnail", {300, 2.5}, "Safe");
    PrintToDebugWindow("other", {}, "SafeThumb");
    QLoggingCategory::setFilterRules(QString());
    PrintToDebugWindow("after", {}, "Safe");
    // The handler is process-wide, so the previous one goes back before the test ends.
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_lines, QStringList{"ov.imaging.Safe: thumbnail 300 2.5"});
}

TEST(ImagingDebug, ExactTimeCountsMilliseconds) {
    const double start = GetExactTime();
    QThread::msleep(20);
    const double elapsed = GetExactTime() - start;
    // The same sleep would read about 20000 in microseconds and 0.02 in seconds, so the two bounds
    // together pin the unit.
    EXPECT_GE(elapsed, 19.0);
    EXPECT_LT(elapsed, 5000.0); // milliseconds, not microseconds
}
