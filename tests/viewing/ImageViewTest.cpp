// The image viewer window: loading real camera files and rotated ones upright, broken and missing files,
// the window with its picture fitted and its information panel, stepping through the file list, and the
// bounds it remembers.
#include "viewing/ImageView.h"
#include "common/AppSettings.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "support/TestSupport.h"
#include "viewing/ImgContainer.h"
#include "viewing/InfoFrame.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ImageViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    }
    void SetUp() override {
        Settings.ViewerLeft = Settings.ViewerTop = Settings.ViewerWidth = Settings.ViewerHeight = -32000;
        Settings.ViewerMaximized = 0;
        Settings.ViewerInfoWidth = 0;
        Settings.ViewerInfoVisible = 1;
    }
    void TearDown() override {
        view.reset();
        for (ImageSession* s : sessions)
            FreeImageSession(s);
    }
    ImageSession* Load(const QString& file) {
        QString error;
        ImageSession* s = LoadViewerImage(file, error);
        EXPECT_NE(s, nullptr) << file.toStdString() << " " << error.toStdString();
        if (s) sessions.push_back(s);
        return s;
    }
    // The viewer shown for the file, drawn.
    void Open(const QString& file) {
        view = std::make_unique<TFormImageView>();
        view->ShowImage(file, Load(file), false);
        view->show();
        // Shown once it is active: faded in with its first picture drawn.
        EXPECT_TRUE(QTest::qWaitFor([this] { return view->Shown; }, 10000));
    }
    std::unique_ptr<TFormImageView> view;
    std::vector<ImageSession*> sessions;
};

// Mean grey difference of two pictures on 60 x 45 copies.
int MeanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.scaled(60, 45).convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(60, 45).convertToFormat(QImage::Format_RGB32);
    qint64 diff = 0;
    for (int j = 0; j < 45; ++j)
        for (int i = 0; i < 60; ++i)
            diff += std::abs(qGray(x.pixel(i, j)) - qGray(y.pixel(i, j)));
    return int(diff / (60 * 45));
}

TEST_F(ImageViewTest, RotatedFilesLoadUpright) {
    ImageSession* upright = Load(ovtest::testFixture("orientation/landscape_1.jpg"));
    ASSERT_TRUE(upright);
    const QImage reference = upright->image();
    const QImage turned = reference.mirrored(true, true);
    const QImage mirrored = reference.mirrored(true, false);
    for (int n = 2; n <= 8; ++n) {
        ImageSession* s = Load(ovtest::testFixture(QStringLiteral("orientation/landscape_%1.jpg").arg(n)));
        ASSERT_TRUE(s);
        int w = 0, h = 0;
        ASSERT_TRUE(GetSessionSize(s, w, h));
        EXPECT_EQ(QSize(w, h), QSize(600, 450)) << n;
        // Much nearer the upright picture than its half-turned or mirrored forms.
        const int d = MeanDifference(s->image(), reference);
        EXPECT_LT(2 * d, MeanDifference(s->image(), turned)) << n;
        EXPECT_LT(2 * d, MeanDifference(s->image(), mirrored)) << n;
    }
}

TEST_F(ImageViewTest, MissingUnsupportedAndBrokenFilesGiveTheirReason) {
    QTemporaryDir dir;
    QString error;
    EXPECT_EQ(LoadViewerImage(dir.filePath("gone.jpg"), error), nullptr);
    EXPECT_EQ(error, "ER_FILE_NOT_FOUND");
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("notes.txt"), "just text"));
    EXPECT_EQ(LoadViewerImage(dir.filePath("notes.txt"), error), nullptr);
    EXPECT_EQ(error, "ER_DATA_NOT_SUPPORTED");
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("garbage.jpg"), QByteArray(4000, 'x')));
    EXPECT_EQ(LoadViewerImage(dir.filePath("garbage.jpg"), error), nullptr);
    EXPECT_EQ(error, "ER_Q_CANNOT_LOAD");
    // Damaged camera files: a picture (what could be read of it) or the reason, never a crash.
    for (const QString& name : QDir(ovtest::testFixture("broken")).entryList(QDir::Files)) {
        ImageSession* s = LoadViewerImage(ovtest::testFixture("broken/" + name), error);
        if (s) {
            int w = 0, h = 0;
            EXPECT_TRUE(GetSessionSize(s, w, h)) << name.toStdString();
            FreeImageSession(s);
        } else {
            EXPECT_EQ(error, "ER_Q_CANNOT_LOAD") << name.toStdString();
        }
    }
}

TEST_F(ImageViewTest, ShowsACameraFileFittedWithItsInformation) {
    const QString file = ovtest::testFixture("cameras/Canon_PowerShot_S40.jpg");
    Open(file);
    EXPECT_EQ(view->windowTitle(), file);
    EXPECT_DOUBLE_EQ(view->windowOpacity(), 1.0);
    EXPECT_TRUE(view->Shown);
    TImageContainer* c = view->ImageContainer;
    EXPECT_EQ(c->ScaleMode(), stFitWindow);
    EXPECT_NEAR(c->Scale(), c->GetFitWindowScale(), 1e-9);
    EXPECT_TRUE(c->Layer()->BackBufferValid);
    // The picture is drawn: the middle of the view is not the background.
    const QImage& buffer = c->Layer()->BackBuffer;
    EXPECT_NE(QColor(buffer.pixel(buffer.width() / 2, buffer.height() / 2)), c->Color());
    EXPECT_EQ(c->DragByMouse, dbmRight);
    EXPECT_EQ(c->ResampleModel(), rmQualityAdaptive);
    EXPECT_DOUBLE_EQ(c->DragAccelerator, 3.0);
    ASSERT_TRUE(view->InfoFrame);
    EXPECT_EQ(view->InfoFrame->FileName, file);
    EXPECT_EQ(std::max(view->InfoFrame->Preview.width(), view->InfoFrame->Preview.height()), 300);
    EXPECT_TRUE(view->PanelImageInfo->isVisible());
    EXPECT_EQ(view->btShowInfo->text(), GetLanguageTextCap("ALS_IMAGE_INFO_HIDE"));
    // The OK button sits at the bar's right, the information button left of it.
    EXPECT_EQ(view->btCancel->geometry().right() + 1, view->PanelBottom->width() - 11);
    EXPECT_EQ(view->btShowInfo->geometry().right() + 1, view->btCancel->x() - 7);
    view->btCancel->click();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), QDialog::Rejected);
}

// The window reads the file it opens with once: its first activation lays the information panel out again
// for the size the window took, from what was read. Each file stepped to is read.
TEST_F(ImageViewTest, OpeningReadsTheFileOnceAndThePanelShowsItsTags) {
    const QString first = ovtest::testFixture("cameras/Canon_PowerShot_S40.jpg");
    const QString second = ovtest::testFixture("cameras/Nikon_D70.jpg");
    view = std::make_unique<TFormImageView>();
    QStringList read;
    view->InfoFrame->OnBeforeLoad = [&read](QString& name) { read << name; };
    view->SetFileList({first, second}, 0);
    view->ShowImage(first, Load(first), false);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->Shown; }, 10000));
    EXPECT_EQ(read.join(", ").toStdString(), first.toStdString());
    const auto model = [this] {
        QTreeWidgetItem* row = view->InfoFrame->FindRow(view->InfoFrame->vstExif, "Exif.Image.Model");
        return row ? row->text(1) : QString();
    };
    EXPECT_EQ(model(), QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", "-Model", first})).trimmed());
    ASSERT_TRUE(view->StepFile(1));
    EXPECT_EQ(read.join(", ").toStdString(), (first + ", " + second).toStdString());
    EXPECT_EQ(model(), QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", "-Model", second})).trimmed());
}

TEST_F(ImageViewTest, AHiddenPanelLoadsThePendingFileOnceWhenShown) {
    Settings.ViewerInfoVisible = 0;
    const QString file = ovtest::testFixture("cameras/Nikon_D70.jpg");
    Open(file);
    EXPECT_FALSE(view->PanelImageInfo->isVisible());
    EXPECT_EQ(view->PendingInfoFile, file);
    EXPECT_TRUE(view->InfoFrame->FileName.isEmpty());
    view->btShowInfo->click();
    EXPECT_TRUE(view->PanelImageInfo->isVisible());
    EXPECT_EQ(view->InfoFrame->FileName, file);
    EXPECT_TRUE(view->PendingInfoFile.isEmpty());
    EXPECT_EQ(Settings.ViewerInfoVisible, 1);
    view->InfoFrame->FileName = "marker";
    view->btShowInfo->click();
    view->btShowInfo->click();
    EXPECT_EQ(view->InfoFrame->FileName, "marker"); // not loaded again
}

TEST_F(ImageViewTest, StepsThroughTheFileListAndTellsAboutABrokenFile) {
    QTemporaryDir dir;
    const QString a = ovtest::testFixture("cameras/Canon_PowerShot_S40.jpg");
    const QString broken = dir.filePath("damaged.jpg");
    ASSERT_TRUE(ovtest::writeFile(broken, QByteArray(3000, 'z')));
    const QString b = ovtest::testFixture("orientation/landscape_6.jpg");
    Open(a);
    view->SetFileList({a, broken, b}, 0);
    EXPECT_FALSE(view->StepFile(-1)); // nothing before the first
    EXPECT_FALSE(view->StepFile(1));
    EXPECT_EQ(view->FileIndex, 1);
    EXPECT_EQ(view->windowTitle(), broken);
    EXPECT_TRUE(view->FileMessage->isVisible());
    EXPECT_TRUE(view->FileMessage->text().startsWith(GetLanguageText("ER_Q_CANNOT_LOAD", true)));
    EXPECT_EQ(view->ImageContainer->Session(), nullptr);
    EXPECT_TRUE(view->StepFile(1));
    EXPECT_EQ(view->windowTitle(), b);
    EXPECT_FALSE(view->FileMessage->isVisible());
    int w = 0, h = 0;
    ASSERT_TRUE(GetSessionSize(view->ImageContainer->Session(), w, h));
    EXPECT_EQ(QSize(w, h), QSize(600, 450)); // shown upright
    EXPECT_EQ(view->ImageContainer->ScaleMode(), stFitWindow);
    EXPECT_FALSE(view->StepFile(1)); // nothing after the last
    // Keys: Left goes back (past the broken file), Home to the first.
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_EQ(view->FileIndex, 1);
    QTest::keyClick(view.get(), Qt::Key_Home);
    EXPECT_EQ(view->FileIndex, 0);
    EXPECT_EQ(view->windowTitle(), a);
    QTest::keyClick(view.get(), Qt::Key_1);
    EXPECT_DOUBLE_EQ(view->ImageContainer->Scale(), 1.0);
    QTest::keyClick(view.get(), Qt::Key_0);
    EXPECT_EQ(view->ImageContainer->ScaleMode(), stFitWindow);
}

TEST_F(ImageViewTest, MonitorTest) {
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        QRect r;
        bool on;
    } cases[] = {
        {QRect(s.left() + 100, s.top() + 100, 10, 10), true},          // the corner of the shrunk area
        {QRect(s.left() + 99 - 20, s.top() + 99 - 20, 21, 21), false}, // just outside it
        {QRect(s.right() - 100, s.bottom() - 100, 50, 50), true},      // the far corner, edge included
        {QRect(s.right() - 99, s.bottom() - 99, 50, 50), false},       {QRect(-5000, -5000, 200, 200), false},
        {QRect(s.left() - 2600, s.top() + 200, 6000, 100), true}, // only the centre lies inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFormImageView::IsWindowRectOnMonitor(c.r.left(), c.r.top(), c.r.width(), c.r.height()),
                  c.on)
            << c.r.x() << "," << c.r.y();
}

TEST_F(ImageViewTest, RemembersItsBounds) {
    const QString file = ovtest::testFixture("cameras/Canon_PowerShot_S40.jpg");
    // Stored bounds on the screen are taken; a width under 800 or a height under 700 is not.
    Settings.ViewerLeft = 40;
    Settings.ViewerTop = 30;
    Settings.ViewerWidth = 820;
    Settings.ViewerHeight = 699;
    Open(file);
    EXPECT_EQ(view->geometry().topLeft(), QPoint(40, 30));
    EXPECT_EQ(view->geometry().width(), 820);
    EXPECT_EQ(view->geometry().height(), view->DefaultBounds.height());
    view->setGeometry(60, 50, 700, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->geometry() == QRect(60, 50, 700, 400); }, 10000));
    view->reject();
    EXPECT_EQ(QRect(Settings.ViewerLeft, Settings.ViewerTop, Settings.ViewerWidth, Settings.ViewerHeight),
              QRect(60, 50, 700, 400));
    EXPECT_EQ(Settings.ViewerMaximized, 0);
    EXPECT_GE(Settings.ViewerInfoWidth, 300);

    // Closed maximised: the last normal bounds are kept, and the next opening is maximised.
    Settings.ViewerWidth = 900;
    Settings.ViewerHeight = 720;
    Open(file);
    const QRect normal = view->geometry();
    view->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isMaximized(); }, 10000));
    view->reject();
    EXPECT_EQ(Settings.ViewerMaximized, 1);
    EXPECT_EQ(QRect(Settings.ViewerLeft, Settings.ViewerTop, Settings.ViewerWidth, Settings.ViewerHeight),
              normal);
    Open(file);
    EXPECT_TRUE(view->isMaximized());
    view->reject();

    // Off every monitor: the default size, centred.
    Settings.ViewerMaximized = 0;
    Settings.ViewerLeft = -31999;
    Settings.ViewerTop = -20000;
    Open(file);
    EXPECT_TRUE(view->Centred);
    EXPECT_EQ(view->geometry().size(), view->DefaultBounds.size());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(view->geometry().center()));
}

} // namespace

namespace {

TEST(ViewerLoading, PictureFormatsLoadAndVideosAreRefused) {
    for (const char* name : {"BMP.bmp", "PNG.png", "GIF.gif", "ExifTool.tif"}) {
        QString error;
        ImageSession* s = LoadViewerImage(ovtest::testFixture(QString("formats/") + name), error);
        int w = 0, h = 0;
        EXPECT_TRUE(s && GetSessionSize(s, w, h) && w > 0 && h > 0) << name << " " << error.toStdString();
        if (s) FreeImageSession(s);
    }
    // The camera RAW samples carry almost no picture data: a picture or the load failure, never a crash.
    for (const char* name : {"CanonRaw.cr2"}) {
        QString error;
        ImageSession* s = LoadViewerImage(ovtest::testFixture(QString("formats/") + name), error);
        if (s)
            FreeImageSession(s);
        else
            EXPECT_EQ(error, "ER_Q_CANNOT_LOAD") << name;
    }
    for (const char* name : {"QuickTime.mov", "RIFF.avi"}) {
        QString error;
        EXPECT_EQ(LoadViewerImage(ovtest::testFixture(QString("formats/") + name), error), nullptr) << name;
        EXPECT_EQ(error, "ER_DATA_NOT_SUPPORTED") << name;
    }
}

} // namespace
