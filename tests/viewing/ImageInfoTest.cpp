// The image information window: its size on the screen, the picture from the catalogue or rendered from the
// file, a file that gives no picture, and its field lists kept in the settings folder.
#include "viewing/ImageInfo.h"

#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"
#include "browser/strip/StripItemData.h"
#include "browser/strip/StripLoader.h"
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "controls/RollPanel.h"
#include "support/TestSupport.h"
#include "viewing/InfoFrame.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// The settings and common folders of the test, and a catalogue.
struct Folders {
    // Declared before Catalogue because members are initialised in that order and Catalogue is
    // built from Root.
    QString Root = ovtest::sandboxRoot() + "/imageinfo/";
    QString Catalogue = Root + "catalogue.db";
    Folders() {
        // These paths are shared by the whole program, so each test makes its Folders before its
        // window. The closing slash matters: file names are appended directly.
        SettingsPath = Root + "settings/";
        CommonPath = Root + "common/";
        QDir().mkpath(SettingsPath);
        QDir().mkpath(CommonPath);
        // A catalogue already at this path is kept with the thumbnails stored in it, so a test
        // that needs a file without one must use a name no other test has stored.
        if (!QFile::exists(Catalogue)) {
            EXPECT_TRUE(TDataBaseService::CreateCatalogue(Catalogue));
        }
    }
    QString Photo(const QString& name) const {
        return ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), Root + "photos/", name);
    }
};

// A browser with the catalogue that counts every thumbnail it is asked to make.
struct Browser {
    TStripView View;
    std::atomic<int> Made{0};
    explicit Browser(const Folders& f) {
        TStripLoaderHooks hooks = DefaultStripLoaderHooks();
        // The default hook is copied out before it is replaced, and captured by value because this
        // local ends with the constructor. Calling hooks.MakeThumb inside the lambda instead would
        // not reach the default one.
        const auto make = hooks.MakeThumb;
        hooks.MakeThumb = [this, make](const QString& path, bool video) {
            ++Made;
            return make(path, video);
        };
        View.SetLoaderHooks(hooks);
        View.SetDatabaseFile(f.Catalogue);
    }
    // Stores a plain picture as the file's thumbnail.
    void Store(const QString& file, const QImage& picture) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));
        ASSERT_NE(View.DataBase(), nullptr);
        // The window finds the picture only if its own lookup arrives at this same key, so the
        // path stored must be the path shown later.
        const QString key = MakeThumbKey(file, GetShellFlags(file), NoDateTime);
        ASSERT_FALSE(key.isEmpty());
        ASSERT_GE(View.DataBase()->InsertThumbnail(key, jpeg, 0), 0);
    }
};

QImage Plain(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

int LongSide(const QImage& img) {
    return std::max(img.width(), img.height());
}

// A disabled panel counts as rolled up whatever its roll mode says.
bool Rolled(const TZelRollPanel* panel) {
    return panel->RollMode() == rmRoll || !panel->isEnabled();
}

} // namespace

TEST(ImageInfo, WindowIsAFixedWidthAndMostOfTheScreenHigh) {
    const struct {
        int Screen;
        // The height is nine tenths of the screen and the picture a fifth of that, rounded down:
        // 1080 gives 972, and 972 / 5 = 194.4 gives 194.
        QSize Window;
        int Picture;
    } rows[] = {{1080, {640, 972}, 194}, {800, {640, 720}, 144}, {1440, {640, 1296}, 259}, {0, {640, 0}, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(ImageInfoWindowSize(r.Screen), r.Window) << r.Screen;
        EXPECT_EQ(ImageInfoPictureSize(r.Window.height()), r.Picture) << r.Screen;
    }
    Folders f;
    TFormImageInfo window;
    const QSize expected = ImageInfoWindowSize(QGuiApplication::primaryScreen()->geometry().height());
    // The window does not go below 200 pixels, even where nine tenths of the screen is less.
    EXPECT_EQ(window.size(), QSize(640, std::max(200, expected.height())));
    EXPECT_EQ(window.PictureSize(), ImageInfoPictureSize(window.height()));
    EXPECT_TRUE(window.InfoFrame->ImagePanelVisible);
}

TEST(ImageInfo, StoredThumbnailIsShownWithoutReadingTheFile) {
    Folders f;
    Browser browser(f);
    const QString photo = f.Photo("stored.jpg");
    // Size and colour both differ from the camera photo, so the checks below tell which of the two
    // was shown.
    browser.Store(photo, Plain(150, 100, QColor(220, 20, 20)));
    TFormImageInfo window;
    window.Browser = &browser.View;
    window.ShowFileInfo(photo);
    const QImage& shown = window.InfoFrame->Preview;
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(150, 100));
    const QColor centre = shown.pixelColor(75, 50);
    // The bounds leave room for JPEG loss around the stored 220 red and 20 green.
    EXPECT_GT(centre.red(), 190);
    EXPECT_LT(centre.green(), 50);
    EXPECT_EQ(window.InfoFrame->FileName, photo);
    EXPECT_EQ(browser.Made.load(), 0); // the window never has one made
}

TEST(ImageInfo, WithoutAStoredThumbnailThePictureIsRenderedToAFifthOfTheWindow) {
    Folders f;
    Browser browser(f);
    // A picture larger than the limit, with a transparent half, and the camera photo.
    QImage big(1200, 800, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    // The temporary painter is destroyed at the end of this statement, which finishes the drawing
    // before the image is saved. Only columns 0 to 599 are painted; the rest stays transparent.
    QPainter(&big).fillRect(0, 0, 600, 800, QColor(20, 40, 200));
    const QString png = f.Root + "photos/half.png";
    QDir().mkpath(f.Root + "photos/");
    ASSERT_TRUE(big.save(png));
    const QString photo = f.Photo("rendered.jpg");

    TFormImageInfo window;
    window.Browser = &browser.View;
    // A set height makes the limit independent of the screen the test runs on.
    window.resize(640, 972);
    ASSERT_EQ(window.PictureSize(), 194);
    window.ShowFileInfo(png);
    // A copy, not a reference, so that it stays the PNG's picture when the window moves on to the
    // photo.
    const QImage shown = window.InfoFrame->Preview;
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(LongSide(shown), 194);
    // The lower bound catches a picture made needlessly small: 1200 x 800 fitted into 194 is about
    // 194 x 129.
    EXPECT_GE(LongSide(shown), 190);
    EXPECT_EQ(shown.format(), QImage::Format_RGB888);
    // The transparent half is drawn on middle grey.
    EXPECT_EQ(shown.pixel(shown.width() - 3, shown.height() / 2) & 0xFFFFFF, InfoPreviewBackground);
    // Three pixels in from the left is the blue half, whose red is 20, well under that of the
    // grey.
    EXPECT_LT(shown.pixelColor(3, shown.height() / 2).red(), 60);
    EXPECT_EQ(browser.Made.load(), 0);

    window.ShowFileInfo(photo);
    EXPECT_FALSE(window.InfoFrame->Preview.isNull());
    EXPECT_LE(LongSide(window.InfoFrame->Preview), 194);
    EXPECT_EQ(window.InfoFrame->FileName, photo);

    // The render on its own: a limit of its own, and no picture without a size.
    QImage bitmap;
    ASSERT_TRUE(RenderImageFileToBitmap(photo, bitmap, 60));
    EXPECT_LE(LongSide(bitmap), 60);
    EXPECT_GT(LongSide(bitmap), 0);
    // A limit of 0 is a failure, not a request for the full size.
    EXPECT_FALSE(RenderImageFileToBitmap(photo, bitmap, 0));
}

TEST(ImageInfo, UnreadableFileShowsItsInformationWithoutAPicture) {
    Folders f;
    const QString broken = f.Root + "photos/broken.jpg";
    ASSERT_TRUE(ovtest::writeFile(broken, QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(4000, '\0')));
    QImage bitmap;
    EXPECT_FALSE(RenderImageFileToBitmap(broken, bitmap, 194));

    TFormImageInfo window;
    // A child of a window that is not shown is never visible, so without this the lbNoFiles checks
    // could not tell the two states apart.
    window.show();
    window.ShowFileInfo(broken);
    QApplication::processEvents();
    TfrInfo* frame = window.InfoFrame;
    EXPECT_TRUE(frame->Preview.isNull());
    EXPECT_EQ(frame->FileName, broken);
    EXPECT_TRUE(Rolled(frame->rpImage));
    EXPECT_TRUE(Rolled(frame->rpHistogram));
    EXPECT_GT(frame->VSTInfo->topLevelItemCount(), 0); // the information is there all the same
    EXPECT_FALSE(frame->lbNoFiles->isVisible());

    // A file that is gone: the panel's state without a file, and no message.
    window.ShowFileInfo(f.Root + "photos/gone.jpg");
    QApplication::processEvents();
    EXPECT_TRUE(frame->FileName.isEmpty());
    EXPECT_TRUE(frame->lbNoFiles->isVisible());
    window.close();
}

TEST(ImageInfo, FieldListsAreKeptInTheSettingsFolder) {
    Folders f;
    const QString own = SettingsPath + "InfoRecs.ini", shared = CommonPath + "InfoRecs.ini";
    // Lists left by an earlier window would make the checks at the end meaningless.
    QFile::remove(own);
    QFile::remove(shared);
    {
        // The window is gone before the files are looked for, so a list written as late as its
        // destruction still counts.
        TFormImageInfo window;
        EXPECT_EQ(window.InfoFrame->InfoRecsFile, own);
    }
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_FALSE(QFile::exists(shared));
}

TEST(ImageInfo, OkClosesTheWindowAndGivesTheShortcutsBack) {
    Folders f;
    // Loaded before the window is made, as its title and button are compared with the English
    // texts.
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    const QString photo = f.Photo("shown.jpg");
    TFormImageInfo window;
    int shown = 0, closed = 0;
    window.OnFormShow = [&] { ++shown; };
    window.OnFormClose = [&] { ++closed; };
    window.ShowFileInfo(photo);
    EXPECT_EQ(window.windowTitle(), "File information");
    EXPECT_EQ(window.btCancel->text(), "OK");
    // Registered before exec, which does not return until the window closes; the checks run while
    // it is open.
    ovtest::whenModalShows([&](QWidget& modal) {
        EXPECT_EQ(&modal, &window);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(closed, 0);
        // The button sits 11 pixels down, centred in its panel.
        const int left = (window.PanelBottom->width() - window.btCancel->width()) / 2;
        EXPECT_EQ(window.btCancel->pos(), QPoint(left, 11));
        // The 22 is the 11 pixels above the button and the same below it.
        EXPECT_EQ(window.PanelBottom->height(), window.btCancel->height() + 22);
        // Ends the modal loop; without it exec would keep waiting.
        window.btCancel->click();
    });
    // The button reads OK but closes with the cancel result.
    EXPECT_EQ(window.exec(), int(mrCancel));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(closed, 1);
    // The language is shared by the program, so it is reset for the tests that follow.
    SetCurrentLanguage(nullptr);
}
