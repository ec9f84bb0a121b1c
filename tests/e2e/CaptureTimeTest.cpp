// Photos whose capture time stands only in XMP or IPTC, or only in their file date, through the real main
// window: on the time line at that time to the second, the right panel and the information panel showing
// it, and their copies dated by it plus the shift.
#include "browser/strip/StripView.h"
#include "common/FileRoutines.h"
#include "common/SmallTypes.h"
#include "main/timeline/TimelineAdapter.h"
#include "main/window/OvMainForm.h"
#include "platform/MetadataTestUtil.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/InfoFrame.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>
#include <gtest/gtest.h>

using mdtest::Exiftool;

TEST(CaptureTimes, XmpIptcAndOddSecondFileDatesStandOnTheTimeLineAndMoveIntoTheCopies) {
    const QString root = ovtest::sandboxRoot() + "/capture-times/";
    QDir(root).removeRecursively();
    const QString camera = root + "camera/";
    SettingsPath = root + "settings/";
    QDir().mkpath(SettingsPath);
    QDir().mkpath(camera);
    const QString xmp =
        ovtest::copyInto(ovtest::testFixture("capture-dates/xmp-all.jpg"), camera, "IMG_0001.jpg");
    const QString iptc =
        ovtest::copyInto(ovtest::testFixture("capture-dates/iptc-zone.jpg"), camera, "IMG_0002.jpg");
    // No date of its own: its file date, an odd second with a fraction, is its time.
    const QString plain =
        ovtest::copyInto(ovtest::testFixture("cameras/PaintTool_sample.jpg"), camera, "IMG_0003.jpg");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 5, 9), QTime(13, 0, 1, 700)),
                                  QFileDevice::FileModificationTime));
    }
    const struct {
        QString path;
        QDateTime taken;
        const char* tag; // where the copy's capture date stands
    } photos[] = {{xmp, QDateTime(QDate(2011, 5, 6), QTime(10, 11, 12)), "XMP-photoshop:DateCreated"},
                  {iptc, QDateTime(QDate(2014, 8, 9), QTime(11, 12, 13)), "Composite:DateTimeCreated"},
                  {plain, QDateTime(QDate(2026, 5, 9), QTime(13, 0, 1)), "EXIF:DateTimeOriginal"}};

    TOvMainForm f;
    ovtest::StartQuietWindow(f, 1200, 800);
    f.AddFilesToTimeline({xmp, iptc, plain});
    TStripModel& m = f.Timeline()->Model();
    ASSERT_EQ(f.Timeline()->GetFileCount(), 3);
    TfrInfo* frame = f.findChild<TfrInfo*>();
    ASSERT_TRUE(frame);
    const QLocale locale;
    for (const auto& p : photos) {
        SCOPED_TRACE(p.path.toStdString());
        const int at = m.IndexOfPath(p.path);
        ASSERT_GE(at, 0);
        EXPECT_EQ(DaysToQDateTime(m.Data(at)->DateTime), p.taken);
        const int file = f.Sync().FileIndexOf(p.path);
        ASSERT_GE(file, 0);
        EXPECT_EQ(DaysToQDateTime(f.Sync().FilesSelected[size_t(file)].OriginalTime), p.taken);
        // The right panel and the information panel show that time.
        emit f.Timeline()->ItemClicked(at, Qt::LeftButton);
        EXPECT_TRUE(ovtest::waitFor([&] { return frame->FileName == p.path; }, 5000));
        const QLabel* original = f.findChild<QLabel*>("lblDTOriginal");
        ASSERT_TRUE(original);
        EXPECT_TRUE(original->text().endsWith(p.taken.toString("HH:mm:ss") + ' ' +
                                              locale.toString(p.taken.date(), QLocale::ShortFormat)))
            << original->text().toStdString();
        QTreeWidgetItem* row = frame->FindRow(frame->VSTInfo, "ALS_ORIGINAL_DATETIME");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(1), locale.toString(p.taken.date(), QLocale::ShortFormat) + ' ' +
                                    locale.toString(p.taken.time(), LongTimeFormat()));
    }

    // One hour on: each copy's file date and the capture date it holds are its own time plus the hour, to the
    // second; a date that stood only in XMP or IPTC moves there and no EXIF date is added beside it.
    TStripTimeline timeline(m);
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 1u);
    f.Sync().SetFolderShift(0, 3600.0L / 86400.0L, timeline);
    const QStringList asked = ovtest::SaveCopiesBeside(f, "[name]");
    ASSERT_EQ(asked.size(), 1);
    for (const auto& p : photos) {
        SCOPED_TRACE(p.path.toStdString());
        const QString copy = camera + "Ostrevan/" + QFileInfo(p.path).fileName();
        ASSERT_TRUE(QFileInfo::exists(copy)) << asked[0].toStdString();
        const QDateTime moved = p.taken.addSecs(3600);
        EXPECT_EQ(QFileInfo(copy).lastModified().toSecsSinceEpoch(), moved.toSecsSinceEpoch());
        EXPECT_TRUE(Exiftool(copy, p.tag).startsWith(moved.toString("yyyy:MM:dd HH:mm:ss")))
            << Exiftool(copy, p.tag).toStdString();
        if (p.path != plain) {
            EXPECT_EQ(Exiftool(copy, "EXIF:DateTimeOriginal"), QString());
        }
    }
    // The zones written with the XMP and IPTC times are kept: the copy gives one capture time.
    EXPECT_EQ(Exiftool(camera + "Ostrevan/IMG_0001.jpg", "XMP-photoshop:DateCreated"),
              "2011:05:06 11:11:12+02:00");
    EXPECT_EQ(Exiftool(camera + "Ostrevan/IMG_0002.jpg", "IPTC:TimeCreated"), "12:12:13+03:00");
    f.close();
}
