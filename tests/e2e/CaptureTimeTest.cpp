// Photos whose capture time stands only in XMP or IPTC, or only in their file date, and photos of the kinds
// whose EXIF stands in their own containers (HEIC, AVIF, WebP), through the real main window: on the time
// line at that time to the second, and their copies dated by it plus the shift.
#include "browser/strip/StripView.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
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

namespace {
// An empty folder of photos under a fresh sandbox of its own, the program's settings beside it.
QString PhotoFolder(const QString& sandbox) {
    const QString root = ovtest::sandboxRoot() + '/' + sandbox + '/';
    QDir(root).removeRecursively();
    SettingsPath = root + "settings/";
    QDir().mkpath(SettingsPath);
    QDir().mkpath(root + "camera/");
    return root + "camera/";
}
} // namespace

TEST(CaptureTimes, XmpIptcAndOddSecondFileDatesStandOnTheTimeLineAndMoveIntoTheCopies) {
    const QString camera = PhotoFolder("capture-times");
    const QString xmp =
        ovtest::copyInto(ovtest::testFixture("capture-dates/xmp-all.jpg"), camera, "IMG_0001.jpg");
    const QString iptc =
        ovtest::copyInto(ovtest::testFixture("capture-dates/iptc-zone.jpg"), camera, "IMG_0002.jpg");
    // Edited in 2023 (IFD0's DateTime), taken in 2009 (its XMP and IPTC capture date).
    const QString edited =
        ovtest::copyInto(ovtest::testFixture("capture-dates/edited-2009.jpg"), camera, "IMG_0004.jpg");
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
    } photos[] = {{xmp, QDateTime(QDate(2012, 6, 7), QTime(8, 9, 10)), "XMP-exif:DateTimeOriginal"},
                  {edited, QDateTime(QDate(2009, 9, 9), QTime(17, 0, 0)), "XMP-photoshop:DateCreated"},
                  {iptc, QDateTime(QDate(2014, 8, 9), QTime(11, 12, 13)), "Composite:DateTimeCreated"},
                  {plain, QDateTime(QDate(2026, 5, 9), QTime(13, 0, 1)), "EXIF:DateTimeOriginal"}};

    TOvMainForm f;
    ovtest::StartQuietWindow(f, 1200, 800);
    f.AddFilesToTimeline({xmp, iptc, plain, edited});
    TStripModel& m = f.Timeline()->Model();
    ASSERT_EQ(f.Timeline()->GetFileCount(), 4);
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

// A phone's HEIC, an AVIF and a WebP, added as "All files" adds them (the browser does not list the HEIF
// kinds, having no decoder for them): on the time line at their EXIF capture time, and their copies an hour
// on carry that time moved, in EXIF and in XMP, with no word of a kind that cannot hold EXIF dates.
TEST(CaptureTimes, HeifAndWebpPicturesStandAtTheirExifTimeAndTheirCopiesCarryItMoved) {
    const QString phone = PhotoFolder("heif-times");
    const struct {
        QString path;
        QDateTime taken;
        const char* xmpTag; // a capture date the file holds again in XMP, "" for none
    } photos[] = {
        {ovtest::copyInto(ovtest::testFixture("wild/phone-exif-at-end.heic"), phone, "IMG_0001.HEIC"),
         QDateTime(QDate(2020, 5, 4), QTime(18, 39, 11)), "XMP-photoshop:DateCreated"},
        {ovtest::copyInto(ovtest::testFixture("wild/photo.avif"), phone, "IMG_0002.avif"),
         QDateTime(QDate(2015, 10, 11), QTime(14, 41, 44)), ""},
        {ovtest::copyInto(ovtest::testFixture("wild/nikon-p7000-xmp.webp"), phone, "IMG_0003.webp"),
         QDateTime(QDate(2010, 10, 21), QTime(11, 22, 48)), "XMP-exif:DateTimeOriginal"},
    };
    EXPECT_FALSE(IsSupportedMediaFile(photos[0].path, true, false));
    EXPECT_FALSE(IsSupportedMediaFile(photos[1].path, true, false));

    TOvMainForm f;
    ovtest::StartQuietWindow(f, 1200, 800);
    f.AddFilesToTimeline({photos[0].path, photos[1].path, photos[2].path});
    TStripModel& m = f.Timeline()->Model();
    ASSERT_EQ(f.Timeline()->GetFileCount(), 3);
    for (const auto& p : photos) {
        SCOPED_TRACE(p.path.toStdString());
        const int at = m.IndexOfPath(p.path);
        ASSERT_GE(at, 0);
        EXPECT_EQ(DaysToQDateTime(m.Data(at)->DateTime), p.taken);
    }

    TStripTimeline timeline(m);
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 1u);
    f.Sync().SetFolderShift(0, 3600.0L / 86400.0L, timeline);
    const QStringList asked = ovtest::SaveCopiesBeside(f, "[name]");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0].contains("EXIF")) << asked[0].toStdString();
    for (const auto& p : photos) {
        SCOPED_TRACE(p.path.toStdString());
        const QString copy = phone + "Ostrevan/" + QFileInfo(p.path).fileName();
        ASSERT_TRUE(QFileInfo::exists(copy)) << asked[0].toStdString();
        const QString moved = p.taken.addSecs(3600).toString("yyyy:MM:dd HH:mm:ss");
        EXPECT_EQ(QFileInfo(copy).lastModified().toSecsSinceEpoch(),
                  p.taken.addSecs(3600).toSecsSinceEpoch());
        EXPECT_EQ(Exiftool(copy, "EXIF:DateTimeOriginal"), moved);
        EXPECT_EQ(Exiftool(copy, "IFD0:ModifyDate"), moved);
        if (*p.xmpTag) {
            EXPECT_TRUE(Exiftool(copy, p.xmpTag).startsWith(moved)) << Exiftool(copy, p.xmpTag).toStdString();
        }
    }
    f.close();
}
