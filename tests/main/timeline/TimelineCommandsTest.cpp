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

// Phone pictures the browser does not list (HEIC, HEIF, AVIF, WebP): a folder of them says so when it opens,
// once, and adding the browser's folder counts them beside its videos.
TEST(TimelineCommands, AFolderOfPhonePicturesSaysTheBrowserDoesNotListThem) {
    const QString phone = ovtest::sandboxRoot() + "/phone-pictures/";
    const QString mixed = ovtest::sandboxRoot() + "/phone-mixed/";
    QDir().mkpath(phone);
    QDir().mkpath(mixed);
    const QString heic =
        ovtest::copyInto(ovtest::testFixture("wild/phone-exif-at-end.heic"), phone, "IMG_1.HEIC");
    ovtest::copyInto(ovtest::testFixture("wild/nikon-p7000-xmp.webp"), phone, "IMG_2.webp");
    ovtest::copyInto(ovtest::testFixture("wild/photo.avif"), phone, "IMG_3.avif");
    ASSERT_TRUE(ovtest::writeFile(phone + "notes.txt", "not a picture"));
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), mixed, "a.jpg");
    ovtest::copyInto(ovtest::testFixture("no-date/simple.webp"), mixed, "b.webp");
    ovtest::copyInto(ovtest::testFixture("formats/QuickTime.mov"), mixed, "c.mov");
    TNoticeWindow w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(w.Active) << "the window did not come to the front";
    const auto listed = [](const QString& n, const QString& kinds) {
        return FillLanguageText("ALS_ADD_PICTURES_NOT_LISTED",
                                {n, kinds, GetLanguageTextCap("ALS_FILE"),
                                 GetLanguageTextCap("COS_ADD_IMAGES"), GetLanguageTextCap("ALS_ALL_FILES")});
    };
    ASSERT_TRUE(listed("3", "AVIF, HEIC, WebP").contains("All files")) << listed("3", "").toStdString();
    const auto open = [&](const QString& folder, int files) {
        return w.Add([&] {
            ASSERT_TRUE(f.OpenBrowserFolder(folder, QString(), false));
            ASSERT_TRUE(ovtest::waitFor([&] {
                return f.Browser()->Model().CurrentFolder() == folder && !f.Browser()->Model().IsLoading() &&
                       ovtest::BrowserFileCount(f) == files;
            }));
            QApplication::processEvents();
        });
    };

    // The browser lists none of them: the notice says how many, of which kinds, and how to add them.
    EXPECT_EQ(open(phone, 0), listed("3", "AVIF, HEIC, WebP"));
    // The same folder listed again says nothing more.
    EXPECT_EQ(open(phone, 0), QString());
    // A folder with a photo the browser lists tells too; adding the browser's folder counts the videos and
    // the pictures it left out.
    EXPECT_EQ(open(mixed, 1), listed("1", "WebP"));
    const QString videos = FillLanguageText("ALS_ADD_VIDEOS_LEFT_OUT", {"1", GetLanguageTextCap("ALS_FILE"),
                                                                        GetLanguageTextCap("COS_ADD_IMAGES"),
                                                                        GetLanguageTextCap("ALS_ALL_FILES")});
    EXPECT_EQ(w.Add([&] { f.sbAddClick(); }), videos + " " + listed("1", "WebP"));
    EXPECT_EQ(f.Timeline()->GetFileCount(), 1);
    // Those on the time line are not counted: added as "All files" adds them, the HEIC is no longer told of.
    MessageDialogHook = [](TGJMessage&) { return int(mrNo); }; // no alignment of the phone's folder
    w.Add([&] { f.AddFilesToTimeline({heic}); });
    MessageDialogHook = nullptr;
    EXPECT_EQ(f.Timeline()->GetFileCount(), 2);
    EXPECT_EQ(open(phone, 0), listed("2", "AVIF, WebP"));

    // A folder listed behind the hidden left panel (the start folder of a first start) is told of when the
    // panel shows it, not while nobody can see it.
    f.tsbLeftSignClick(true);
    ASSERT_FALSE(f.LeftPanelShown());
    EXPECT_EQ(w.Add([&] { f.Browser()->LoadFolder(mixed); }), QString());
    EXPECT_EQ(w.Add([&] {
        f.tsbLeftSignClick(true);
        ASSERT_TRUE(ovtest::waitFor([&] { return ovtest::BrowserFileCount(f) == 1; }));
    }),
              listed("1", "WebP"));
}
