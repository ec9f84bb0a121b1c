// The time line's commands in the real main window: what adding files tells the user when it leaves files
// out or finds nothing new.
#include "main/timeline/TimelineCommands.h"

#include "browser/strip/StripView.h"
#include "common/LanguageTexts.h"
#include "controls/InfoMessage.h"
#include "controls/Messages.h"
#include "main/window/OvMainForm.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {
struct TNoticeWindow {
    TOvMainForm Form;
    bool Active = false;
    TNoticeWindow() {
        LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
        ovtest::StartQuietWindow(Form);
        Active = ovtest::activate(Form);
    }
    ~TNoticeWindow() { FreeInfoMessages(); }
    // Adds as the command does, with no notice left from before.
    QString Add(const std::function<void()>& command) {
        FreeInfoMessages();
        command();
        QApplication::processEvents();
        return ovtest::ShownNoticeText();
    }
};
} // namespace

TEST(TimelineCommands, AddingSaysWhichVideosItLeftOutAndWhenNothingWasNew) {
    const QString card = ovtest::sandboxRoot() + "/phone-card/";
    QDir().mkpath(card);
    const QStringList photos = {
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), card, "a.jpg"),
        ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), card, "b.jpg")};
    ovtest::copyInto(ovtest::testFixture("formats/QuickTime.mov"), card, "c.mov");
    ovtest::copyInto(ovtest::testFixture("formats/RIFF.avi"), card, "d.AVI");
    TNoticeWindow w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(w.Active) << "the window did not come to the front";
    ASSERT_TRUE(f.OpenBrowserFolder(card, QString(), false));
    ASSERT_TRUE(ovtest::waitFor([&] { return ovtest::BrowserFileCount(f) == 2; }));
    const QString videos = FillLanguageText("ALS_ADD_VIDEOS_LEFT_OUT", {"2", GetLanguageTextCap("ALS_FILE"),
                                                                        GetLanguageTextCap("COS_ADD_IMAGES"),
                                                                        GetLanguageTextCap("ALS_ALL_FILES")});
    const QString nothingNew = GetLanguageText("ALS_ADD_ALL_ON_TIMELINE");
    ASSERT_TRUE(videos.contains("All files")) << videos.toStdString();

    // With a photo ticked, the browser's files are the ticked ones, with no word of the videos.
    TStripModel& browser = f.Browser()->Model();
    browser.SetItemChecked(browser.IndexOfPath(photos[1]), true);
    EXPECT_EQ(w.Add([&] { f.sbAddClick(); }), QString());
    EXPECT_EQ(f.Timeline()->GetFileCount(), 1);
    EXPECT_EQ(f.Timeline()->Model().IndexOfPath(photos[1]), 0);
    browser.SetItemChecked(browser.IndexOfPath(photos[1]), false);
    // None ticked: those of the folder the browser shows go on the time line, and the notice counts the
    // folder's videos and says how to add them.
    EXPECT_EQ(w.Add([&] { f.sbAddClick(); }), videos);
    EXPECT_EQ(f.Timeline()->GetFileCount(), 2);
    // Again: nothing is new, and the videos are still not there.
    EXPECT_EQ(w.Add([&] { f.sbAddClick(); }), nothingNew + " " + videos);
    EXPECT_EQ(f.Timeline()->GetFileCount(), 2);
    // Chosen files that are all on the time line already (File > Add images, a drop): said so.
    EXPECT_EQ(w.Add([&] { f.AddFilesToTimeline(photos); }), nothingNew);
    // The ticked pictures are what the user chose: no word of the videos.
    f.Browser()->Model().SetItemChecked(f.Browser()->Model().IndexOfPath(photos[0]), true);
    EXPECT_EQ(w.Add([&] { f.sbAddClick(); }), nothingNew);
    // A video added through "All files" goes on; one new file of several is enough for silence.
    EXPECT_EQ(w.Add([&] { f.AddFilesToTimeline({photos[0], card + "c.mov"}); }), QString());
    EXPECT_EQ(f.Timeline()->GetFileCount(), 3);
    // Then only the other video is left out.
    f.Browser()->Model().SetItemChecked(f.Browser()->Model().IndexOfPath(photos[0]), false);
    EXPECT_EQ(w.Add([&] { f.sbAddClick(); }),
              nothingNew + " " +
                  FillLanguageText("ALS_ADD_VIDEOS_LEFT_OUT",
                                   {"1", GetLanguageTextCap("ALS_FILE"), GetLanguageTextCap("COS_ADD_IMAGES"),
                                    GetLanguageTextCap("ALS_ALL_FILES")}));
}
