// A camera's clip beside its photos, chosen under "All files" in the add dialog: it goes on the time line at
// its creation time with its first frame as thumbnail, takes its folder's shift, and is saved like a photo
// (new file date and name) without a byte of it changed.
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/SmallTypes.h"
#include "controls/Messages.h"
#include "main/saving/FormSaving.h"
#include "main/saving/Saving.h"
#include "main/timeline/TimelineAdapter.h"
#include "main/window/OvMainForm.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/ExifIpts.h"
#include "viewing/InfoFrame.h"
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
#include <QLocale>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {
QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256);
}

// A short clip made by ffmpeg, with the creation time a camera writes into its container and, when given, the
// QuickTime creation date a phone writes with its own zone.
QString MakeClip(const QString& path, const QString& creationTime, const QString& quickTimeDate = QString()) {
    QStringList args = {"-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc=size=160x120:rate=10",
                        "-t",
                        "1",
                        "-pix_fmt",
                        "yuv420p",
                        "-metadata",
                        "creation_time=" + creationTime};
    if (!quickTimeDate.isEmpty())
        args << "-metadata"
             << "com.apple.quicktime.creationdate=" + quickTimeDate << "-movflags"
             << "use_metadata_tags";
    int code = -1;
    ovtest::runTool("ffmpeg", args << path, &code, 60000);
    return code == 0 && QFileInfo(path).size() > 0 ? path : QString();
}

// A fresh camera folder in the sandbox, with the settings folder beside it.
QString FreshCameraFolder(const QString& event, const QString& camera) {
    const QString root = ovtest::sandboxRoot() + "/" + event + "/";
    QDir(root).removeRecursively();
    SettingsPath = root + "settings/";
    QDir().mkpath(SettingsPath);
    QDir().mkpath(root + camera);
    return root + camera + "/";
}

// Saves the time line's copies with "[date]_[time]" names (see ovtest::SaveCopiesBeside).
QStringList SaveCopiesBeside(TOvMainForm& f) {
    return ovtest::SaveCopiesBeside(f, "[date]_[time]");
}

double Seconds(double days) {
    return days * 86400.0;
}
} // namespace

TEST(VideoTimeline, AClipChosenUnderAllFilesIsPlacedShownAndSavedLikeAPhoto) {
    const QString camera = FreshCameraFolder("video", "camera");
    const QString photo =
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), camera, "IMG_0001.jpg");
    const QString clip = MakeClip(camera + "MVI_0002.MP4", "2024-05-06T10:11:12.000000Z");
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg (scripts/deps.sh installs it) could not make the clip";
    const QByteArray clipHash = Hash(clip);
    // The container's creation time is UTC: on the time line it is that instant on this machine's clock.
    const double created = QDateTimeToDays(QDateTime(QDate(2024, 5, 6), QTime(10, 11, 12), Qt::UTC));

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
        120000)); // two runs of the video tools, slow on a loaded machine
    const QImage thumb = f.Timeline()->GetThumbnail(clip, false, true);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_GE(thumb.width(), 100);

    // The folder's shift moves the clip too; the copy gets the new date and a new name, its bytes unchanged.
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 1u);
    TStripTimeline timeline(m);
    f.Sync().SetFolderShift(0, 3600.0L / 86400.0L, timeline);
    const QStringList asked = SaveCopiesBeside(f);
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

// A phone's photos and clips in a zone with summer time: its clips stand among its photos at the time its
// clock showed (an mp4's creation time is UTC; a QuickTime file also holds the phone's own clock), the
// information panel shows that time, and the copies are named and dated by it.
TEST(VideoTimeline, PhoneClipsStandAtThePhonesOwnTimeAmongItsPhotos) {
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    const QString phone = FreshCameraFolder("phone-video", "phone");
    const QString photo =
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), phone, "IMG_0001.jpg");
    int code = -1;
    ovtest::runTool("exiftool", {"-q", "-overwrite_original", "-AllDates=2026:06:20 15:30:00", photo}, &code);
    ASSERT_EQ(code, 0);
    const QString mp4 = MakeClip(phone + "VID_0002.mp4", "2026-06-20T13:33:05Z");
    ASSERT_FALSE(mp4.isEmpty()) << "ffmpeg (scripts/deps.sh installs it) could not make the clip";
    const QString mov = MakeClip(phone + "IMG_0003.MOV", "2026-06-20T13:34:10Z", "2026-06-20T15:34:10+0200");
    ASSERT_FALSE(mov.isEmpty());
    const auto local = [](int h, int m, int s) { return QDateTime(QDate(2026, 6, 20), QTime(h, m, s)); };

    TOvMainForm f;
    ovtest::StartQuietWindow(f, 1200, 800);
    f.AddFilesToTimeline({photo, mp4, mov});
    TStripModel& m = f.Timeline()->Model();
    ASSERT_EQ(f.Timeline()->GetFileCount(), 3);
    // In the order they were taken, each at its wall time.
    QStringList order;
    for (int i = 0; i < m.Count(); ++i)
        if (!m.Data(i)->IsFolder) order << QFileInfo(m.Data(i)->FullPath).fileName();
    EXPECT_EQ(order, QStringList({"IMG_0001.jpg", "VID_0002.mp4", "IMG_0003.MOV"}));
    const struct {
        QString path;
        QDateTime when;
    } expected[] = {{photo, local(15, 30, 0)}, {mp4, local(15, 33, 5)}, {mov, local(15, 34, 10)}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path.toStdString());
        const int at = m.IndexOfPath(e.path);
        ASSERT_GE(at, 0);
        EXPECT_EQ(DaysToQDateTime(m.Data(at)->DateTime), e.when);
    }

    // The information panel shows the time the time line uses. Its video tool is given time enough for a
    // loaded machine: what is tested is the time it shows.
    VideoProbeTimeoutMs = 60000;
    TfrInfo* frame = f.findChild<TfrInfo*>();
    ASSERT_TRUE(frame);
    emit f.Timeline()->ItemClicked(m.IndexOfPath(mp4), Qt::LeftButton);
    EXPECT_TRUE(ovtest::waitFor([&] { return frame->FileName == mp4; }, 5000));
    QTreeWidgetItem* created = frame->FindRow(frame->vstExif, "Video.CreationTime");
    ASSERT_TRUE(created);
    const QLocale locale;
    EXPECT_EQ(created->text(1), locale.toString(QDate(2026, 6, 20), QLocale::ShortFormat) + ' ' +
                                    locale.toString(QTime(15, 33, 5), LongTimeFormat()));

    // The phone ran 3 min 5 s ahead: the copies are named and dated by the corrected wall time.
    TStripTimeline timeline(m);
    f.Sync().SetFolderShift(0, -185.0L / 86400.0L, timeline);
    SaveCopiesBeside(f);
    const QString out = phone + "Ostrevan/";
    const struct {
        const char* name;
        QDateTime when;
    } copies[] = {{"2026.06.20_15.26.55.jpg", local(15, 26, 55)},
                  {"2026.06.20_15.30.00.mp4", local(15, 30, 0)},
                  {"2026.06.20_15.31.05.MOV", local(15, 31, 5)}};
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name).size(), 3)
        << QDir(out).entryList().join(' ').toStdString();
    for (const auto& c : copies) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFileInfo::exists(out + c.name));
        EXPECT_EQ(QFileInfo(out + c.name).lastModified().toSecsSinceEpoch(), c.when.toSecsSinceEpoch());
    }
    // Summer time in Berlin: the clip's copy is dated 13:30 UTC.
    EXPECT_EQ(QFileInfo(out + "2026.06.20_15.30.00.mp4").lastModified().toUTC().time(), QTime(13, 30, 0));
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
