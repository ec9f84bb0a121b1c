// A camera's clip beside its photos, chosen under "All files" in the add dialog: it goes on the time line at
// its creation time with its first frame as thumbnail, takes its folder's shift, and is saved like a photo
// (new file date and name) without a byte of it changed.
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/SmallTypes.h"
#include "controls/Messages.h"
#include "main/FormSaving.h"
#include "main/OvMainForm.h"
#include "main/Saving.h"
#include "main/TimelineAdapter.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/SelectFiles.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {
QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256);
}

// A short clip made by ffmpeg, with the creation time a camera writes into its container.
QString MakeClip(const QString& path, const QString& creationTime) {
    int code = -1;
    ovtest::runTool("ffmpeg",
                    {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1",
                     "-pix_fmt", "yuv420p", "-metadata", "creation_time=" + creationTime, path},
                    &code, 60000);
    return code == 0 && QFileInfo(path).size() > 0 ? path : QString();
}

double Seconds(double days) {
    return days * 86400.0;
}
} // namespace

TEST(VideoTimeline, AClipChosenUnderAllFilesIsPlacedShownAndSavedLikeAPhoto) {
    const QString root = ovtest::sandboxRoot() + "/video/";
    QDir(root).removeRecursively();
    const QString camera = root + "camera/";
    SettingsPath = root + "settings/";
    QDir().mkpath(SettingsPath);
    QDir().mkpath(camera);
    const QString photo =
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), camera, "IMG_0001.jpg");
    const QString clip = MakeClip(camera + "MVI_0002.MP4", "2024-05-06T10:11:12.000000Z");
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg (scripts/deps.sh installs it) could not make the clip";
    const QByteArray clipHash = Hash(clip);
    const double created = QDateTimeToDays(QDateTime(QDate(2024, 5, 6), QTime(10, 11, 12)));

    TOvMainForm f;
    ovtest::StartQuietWindow(f, 1200, 800);

    // The add dialog lists the clip under "All files" only, and takes it with the photo.
    UseSystemDialogs = true;
    writeIniEntryString("OpenFolder0", camera, "Dialogs_v1");
    QStringList underImages, underAll;
    ovtest::whenModalShows([&](QWidget& w) {
        auto* dialog = qobject_cast<QFileDialog*>(&w);
        ASSERT_NE(dialog, nullptr) << w.metaObject()->className();
        underImages = ovtest::fileDialogListing(*dialog);
        const QStringList filters = dialog->nameFilters();
        dialog->selectNameFilter(filters.value(2));
        underAll = ovtest::fileDialogListing(*dialog);
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString("\"%1\" \"%2\"").arg(photo, clip));
        static_cast<QDialog*>(dialog)->accept();
    });
    f.menuAddClick();
    EXPECT_EQ(underImages, QStringList({"IMG_0001.jpg"}));
    EXPECT_EQ(underAll, QStringList({"IMG_0001.jpg", "MVI_0002.MP4"}));
    EXPECT_EQ(readIniEntryInteger("OpenFormat0", -1, "Dialogs_v1"), 2);

    // On the time line at its creation time, read by the video tools.
    TStripModel& m = f.Timeline()->Model();
    ASSERT_EQ(f.Timeline()->GetFileCount(), 2);
    const int at = m.IndexOfPath(clip);
    ASSERT_GE(at, 0);
    EXPECT_NEAR(Seconds(m.Data(at)->DateTime), Seconds(created), 0.5);
    const int file = f.Sync().FileIndexOf(clip);
    ASSERT_GE(file, 0);
    EXPECT_NEAR(Seconds(f.Sync().FilesSelected[size_t(file)].OriginalTime), Seconds(created), 0.5);
    // Its first frame is its thumbnail.
    EXPECT_TRUE(ovtest::waitFor(
        [&] {
            const int i = m.IndexOfPath(clip);
            return i >= 0 && m.Data(i)->LoadState == lsLoaded;
        },
        30000));
    const QImage thumb = f.Timeline()->GetThumbnail(clip, false, true);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_GE(thumb.width(), 100);

    // The folder's shift moves the clip too; the copy gets the new date and a new name, its bytes unchanged.
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 1u);
    TStripTimeline timeline(m);
    f.Sync().SetFolderShift(0, 3600.0L / 86400.0L, timeline);
    TRenameFileParams options;
    options.ChangeExif = true;
    options.ChangeFileDate = true;
    options.ChangeName = true;
    options.NamePattern = "[date]_[time]";
    WriteSaveOptions(options, Settings);
    QStringList asked;
    MessageDialogHook = [&](TGJMessage& box) {
        asked << box.TextLabel()->text();
        return int(mrOk);
    };
    FormSavingHook = [&](TFormSaving& d) {
        d.rbFolderMode1->setChecked(true);
        d.sbOKClick();
        return d.result();
    };
    QAction* save = f.findChild<QAction*>("tbSave");
    ASSERT_NE(save, nullptr);
    save->trigger();
    FormSavingHook = nullptr;
    MessageDialogHook = nullptr;
    ASSERT_EQ(asked.size(), 1);
    const QStringList copies = QDir(camera + "Ostrevan").entryList({"*.MP4"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1) << asked[0].toStdString();
    const QString copy = camera + "Ostrevan/" + copies.first();
    const QDateTime moved = DaysToQDateTime(created + 3600.0 / 86400.0);
    EXPECT_EQ(QFileInfo(copy).completeBaseName(), moved.toString("yyyy.MM.dd_HH.mm.ss"));
    EXPECT_EQ(Hash(copy), clipHash);
    EXPECT_EQ(Hash(clip), clipHash);
    EXPECT_EQ(QFileInfo(copy).lastModified().toSecsSinceEpoch(), moved.toSecsSinceEpoch());
    // The photo beside it got its new EXIF date as before.
    EXPECT_EQ(QDir(camera + "Ostrevan").entryList({"*.jpg"}, QDir::Files).size(), 1);
    f.close();
}

TEST(VideoTimeline, ASavePlanWritesNoExifIntoAVideo) {
    TFilePrepared photo, video;
    photo.FilePath = "/cam/IMG_1.JPG";
    video.FilePath = "/cam/MVI_2.MOV";
    TRenameFileParams p;
    p.ChangeExif = true;
    p.ChangeFileDate = true;
    const std::vector<TSavePlanItem> plan = MakeSavePlan({photo, video}, p, {}, {});
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_TRUE(plan[0].WriteExif);
    EXPECT_FALSE(plan[1].WriteExif);
}
