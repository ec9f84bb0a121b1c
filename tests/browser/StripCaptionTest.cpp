/*
 * Checks how a caption template and a file name become a caption, and how templates are
 * classified. A table drives the expansion: each row holds one call's arguments and the exact text
 * it must return, and most rows share one capture time. The second test puts literal templates to
 * the yes/no queries for default text, counter and date tokens, whose case rule matches the
 * expansion's.
 */
#include "browser/strip/CaptionTemplate.h"
#include "common/FileRoutines.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Days are counted in local time from 1899-12-30, the date that the row with value 0 prints, so
// the 1890 and 1850 rows pass negative numbers.
double Day(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTimeToDays(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
}

struct ExpandCase {
    const char* templ;
    const char* fileName;
    int counter;
    bool keepName;
    double dateTime;
    // Unless the name is kept, the extension follows the whole text, not the token: "[name]
    // [NAME]" on IMG_1.JPG gives IMG_1 IMG_1.JPG.
    const char* expected;
};

} // namespace

TEST(StripCaption, ExpandTable) {
    // Day, hour, minute and second are single digits, so a lost leading zero would show.
    const double taken = Day(2013, 12, 7, 9, 5, 3);
    const ExpandCase cases[] = {
        {"[year4]-[month]-[day] [name]", "IMG_1.JPG", 0, false, taken, "2013-12-07 IMG_1.JPG"},
        {"[###]_[name]", "IMG_1.JPG", 7, false, taken, "007_IMG_1.JPG"},
        {"[###]_[name]", "IMG_1.JPG", 1234, false, taken, "1234_IMG_1.JPG"},
        {"[###]_[name]", "IMG_1.JPG", 0, false, taken, "???_IMG_1.JPG"},
        {"[#]-[##]-[#####]", "a.jpg", 3, false, taken, "3-03-00003.jpg"},
        {"a [counter] b", "IMG_1.JPG", -1, false, taken, "a b.JPG"},
        {"a [###] b", "IMG_1.JPG", -1, false, taken, "a b.JPG"},
        {"[counter]", "x.png", 0, false, taken, "?.png"},
        {"[counter]", "x.png", 12, false, taken, "12.png"},
        {"[date] [time]", "x.jpg", 0, false, taken, "2013.12.07 09.05.03.jpg"},
        {"[year2][hours][minutes][seconds]", "x.jpg", 0, false, taken, "13090503.jpg"},
        // Tokens count only in lower case; once counted, every case of them is replaced.
        {"[NAME]", "IMG_1.JPG", 0, false, taken, "[NAME].JPG"},
        {"[name] [NAME]", "IMG_1.JPG", 0, false, taken, "IMG_1 IMG_1.JPG"},
        // Keeping the name leaves "[name]" and the extension alone.
        {"[name]_[counter]", "IMG_1.JPG", 5, true, taken, "[name]_5"},
        // Without a date only date tokens make the result empty.
        {"[date] [name]", "IMG_1.JPG", 1, false, NoDateTime, ""},
        {"[###]_[name]", "IMG_1.JPG", 2, false, NoDateTime, "002_IMG_1.JPG"},
        // Day zero and the days before it are dates like any other.
        {"[date]_[time]", "scan.jpg", 0, false, 0, "1899.12.30_00.00.00.jpg"},
        {"[date]_[time]", "scan.jpg", 0, false, Day(1890, 6, 1, 18, 30, 5), "1890.06.01_18.30.05.jpg"},
        {"[year2]-[day] [hours]", "scan.jpg", 0, false, Day(1850, 3, 9, 6), "50-09 06.jpg"},
        {"[name]", "", 1, false, taken, ""},
        {"", "IMG_1.JPG", 1, false, taken, ""},
        // A name without extension, a name given with its folder.
        {"[name]!", "README", 0, false, taken, "README!"},
        {"[name]", "/photos/trip.1/IMG_2.cr2", 0, false, taken, "IMG_2.cr2"},
    };
    for (const ExpandCase& c : cases) {
        // A mismatch does not end the loop, so later rows still run.
        EXPECT_EQ(ExpandCaptionTemplate(QString::fromUtf8(c.templ), QString::fromUtf8(c.fileName), c.counter,
                                        c.keepName, c.dateTime),
                  QString::fromUtf8(c.expected))
            << c.templ << " / " << c.fileName << " / " << c.counter;
    }
}

TEST(StripCaption, TemplateTests) {
    EXPECT_TRUE(CaptionTemplateIsDefault(""));
    EXPECT_TRUE(CaptionTemplateIsDefault("  [name] "));
    EXPECT_FALSE(CaptionTemplateIsDefault("[name]_[counter]"));
    EXPECT_TRUE(TemplateHasCounter("x[##]"));
    EXPECT_TRUE(TemplateHasCounter("[counter]"));
    EXPECT_FALSE(TemplateHasCounter("[name][COUNTER]"));
    // Time-of-day tokens count as date tokens too.
    EXPECT_TRUE(TemplateHasDateToken("[minutes]"));
    EXPECT_FALSE(TemplateHasDateToken("[name] [###]"));
}
