// The capture time the time line, the information panel and the save's checks share: which of a file's dates
// it takes, the wall time of XMP and IPTC dates, and the file date to the second.
#include "common/CaptureTime.h"
#include "common/FileRoutines.h"
#include "platform/metadata/QlioHelper.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QDateTime Wall(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}
} // namespace

// Each made file holds its capture date only where its name says; the zone written with an XMP or IPTC time
// is dropped, as the camera's clock showed the wall time.
TEST(CaptureTime, XmpAndIptcDatesComeAfterExifAndBeforeTheFileDate) {
    QTemporaryDir dir;
    const QDateTime fileDate = Wall(2026, 5, 9, 13, 0, 1);
    const struct {
        const char* fixture;
        QDateTime expected;
        TCaptureSource source;
    } cases[] = {
        {"capture-dates/exif-over-xmp.jpg", Wall(2006, 8, 17, 9, 24, 48), TCaptureSource::ExifOriginal},
        {"capture-dates/exif-zero-xmp.jpg", Wall(2011, 5, 6, 10, 11, 12), TCaptureSource::Xmp},
        // exif:DateTimeOriginal before photoshop:DateCreated before xmp:CreateDate.
        {"capture-dates/xmp-all.jpg", Wall(2012, 6, 7, 8, 9, 10), TCaptureSource::Xmp},
        {"capture-dates/xmp-exif.jpg", Wall(2012, 6, 7, 8, 9, 10), TCaptureSource::Xmp},
        {"capture-dates/xmp-create.jpg", Wall(2013, 7, 8, 9, 10, 0), TCaptureSource::Xmp},
        {"capture-dates/xmp.png", Wall(2015, 9, 10, 11, 12, 13), TCaptureSource::Xmp},
        {"capture-dates/xmp-over-iptc.jpg", Wall(2011, 5, 6, 10, 11, 12), TCaptureSource::Xmp},
        {"capture-dates/iptc-zone.jpg", Wall(2014, 8, 9, 11, 12, 13), TCaptureSource::Iptc},
        {"capture-dates/iptc-short-time.jpg", Wall(2014, 8, 9, 11, 12, 13), TCaptureSource::Iptc},
        {"capture-dates/iptc-date-only.jpg", Wall(2014, 8, 9), TCaptureSource::Iptc},
        // A date-only photoshop:DateCreated takes the IPTC time of the same day.
        {"capture-dates/xmp-day-iptc-time.jpg", Wall(2014, 8, 9, 11, 12, 13), TCaptureSource::Iptc},
        // An edited photo: its XMP and IPTC capture date (2009) before IFD0's DateTime (the 2023 edit), even
        // where that stands in a plain camera EXIF block.
        {"capture-dates/edited-2009.jpg", Wall(2009, 9, 9, 17, 0, 0), TCaptureSource::Xmp},
        // No original date: the digitized one before IFD0's DateTime.
        {"capture-dates/exif-digitized.jpg", Wall(2008, 5, 30, 15, 56, 1), TCaptureSource::ExifDigitized},
        // Made for the save's dates, in other forms: a fraction and a zone in XMP, IPTC alone.
        {"dates/xmp-only.jpg", Wall(2011, 9, 12, 14, 39, 47), TCaptureSource::Xmp},
        {"dates/iptc-only.jpg", Wall(2011, 9, 12, 14, 39, 47), TCaptureSource::Iptc},
        {"dates/png-itxt-exif.png", Wall(2013, 4, 5, 6, 7, 8), TCaptureSource::ExifOriginal},
        // Its EXIF directory pointer is typed SHORT: followed, the original date is read, not ModifyDate.
        {"dates/exif-pointer-short.jpg", Wall(2008, 5, 30, 15, 56, 1), TCaptureSource::ExifOriginal},
        // The metadata library cannot parse its first XMP packet: that packet's date comes from our readers.
        {"hostile/xmp-unreadable/00677_image00971_j_xmp.jpg", Wall(2008, 5, 30, 15, 56, 1),
         TCaptureSource::Xmp},
        // The metadata library cannot read a CR3: its EXIF dates come from our own readers.
        {"formats/CanonRaw.cr3", Wall(2018, 2, 21, 12, 8, 56), TCaptureSource::ExifOriginal},
        // The original date typed BYTE or UNDEFINED, the only EXIF block under a head of another form.
        {"hostile/save-dates-two/exif_dto_byte.jpg", Wall(2008, 5, 30, 15, 56, 1),
         TCaptureSource::ExifOriginal},
        {"hostile/save-dates-two/exif_dto_undefined.jpg", Wall(2008, 5, 30, 15, 56, 1),
         TCaptureSource::ExifOriginal},
        {"hostile/save-dates-two/only_exif_lowercase.jpg", Wall(2008, 5, 30, 15, 56, 1),
         TCaptureSource::ExifOriginal},
        {"hostile/save-dates-two/only_exif_ff.jpg", Wall(2008, 5, 30, 15, 56, 1),
         TCaptureSource::ExifOriginal},
        // HEIF pictures and WebP through the library, and a HEIC whose Exif item stands in two extents, which
        // the library cannot read, through our own readers.
        {"wild/phone-exif-at-end.heic", Wall(2020, 5, 4, 18, 39, 11), TCaptureSource::ExifOriginal},
        {"wild/photo.avif", Wall(2015, 10, 11, 14, 41, 44), TCaptureSource::ExifOriginal},
        {"wild/nikon-p7000-xmp.webp", Wall(2010, 10, 21, 11, 22, 48), TCaptureSource::ExifOriginal},
        {"dates/webp-exif-head.webp", Wall(2008, 5, 30, 15, 56, 1), TCaptureSource::ExifOriginal},
        {"dates/heic-exif-extents.heic", Wall(2008, 5, 30, 15, 56, 1), TCaptureSource::ExifOriginal},
        // The library reads one EXIF segment and no CIFF heap in a JPEG: the original date of a second
        // segment comes before the first one's digitized date, a CIFF capture time before the file date.
        {"hostile/save-dates-three/digitized-plus-second-original.jpg", Wall(2001, 2, 3, 4, 5, 6),
         TCaptureSource::ExifOriginal},
        {"dates/ciff-app0.jpg", Wall(2002, 7, 13, 15, 58, 28), TCaptureSource::ExifOriginal},
        // The original date typed SBYTE. An XMP date with a character reference read as the library decodes
        // it: "2008-05-30T15:56:01 02:00", no date, so the file date.
        {"hostile/save-dates-three/canon40d_dto_sbyte.jpg", Wall(2008, 5, 30, 15, 56, 1),
         TCaptureSource::ExifOriginal},
        {"hostile/save-dates-three/noexif_xmp_dto_charref.jpg", fileDate, TCaptureSource::FileDate},
        // IPTC in an AFCP trailer that another one follows.
        {"hostile/save-dates-three/noexif_afcp_then_empty_afcp.jpg", Wall(2008, 5, 30, 15, 56, 1),
         TCaptureSource::Iptc},
        {"cameras/PaintTool_sample.jpg", fileDate, TCaptureSource::FileDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QString path = ovtest::copyInto(ovtest::testFixture(c.fixture), dir.path());
        ASSERT_TRUE(ovtest::setModified(path, fileDate));
        const TCaptureTime taken = ChooseCaptureTime(path);
        EXPECT_EQ(int(taken.Source), int(c.source));
        EXPECT_EQ(DaysToQDateTime(taken.Time), c.expected);
        // Without the file's own dates the time line takes its file date.
        const TCaptureTime own = ChooseCaptureTime(path, false);
        EXPECT_EQ(int(own.Source), int(TCaptureSource::FileDate));
        EXPECT_EQ(DaysToQDateTime(own.Time), fileDate);
    }
    EXPECT_EQ(int(ChooseCaptureTime(dir.filePath("missing.jpg")).Source), int(TCaptureSource::None));
    EXPECT_EQ(int(ChooseCaptureTime(dir.path()).Source), int(TCaptureSource::None));
}

// Values that are no whole date give way to the next date in the order.
TEST(CaptureTime, PartialAndDamagedValuesGiveWayToTheNextDate) {
    QTemporaryDir dir;
    const struct {
        const char* key;
        const char* value;
        QDateTime expected; // invalid: the file date
    } cases[] = {
        {"Xmp.photoshop.DateCreated", "2011", Wall(2013, 7, 8, 9, 10, 11)},
        {"Xmp.photoshop.DateCreated", "2011-05", Wall(2013, 7, 8, 9, 10, 11)},
        {"Xmp.photoshop.DateCreated", "2011-02-30T10:11:12", Wall(2013, 7, 8, 9, 10, 11)},
        {"Xmp.photoshop.DateCreated", "2011-05-06", Wall(2011, 5, 6)},
        {"Xmp.photoshop.DateCreated", "2011-05-06T10:11:12Z", Wall(2011, 5, 6, 10, 11, 12)},
        {"Xmp.xmp.CreateDate", "yesterday", QDateTime()},
    };
    const QDateTime fileDate = Wall(2026, 5, 9, 13, 0, 1);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        const QString path = ovtest::copyInto(ovtest::testFixture("capture-dates/xmp-create.jpg"), dir.path(),
                                              QString("case%1.jpg").arg(n++));
        {
            TQlioHelper meta;
            ASSERT_TRUE(meta.LoadFromFile(path));
            ASSERT_TRUE(meta.SetTagString("Xmp.xmp.CreateDate", "2013-07-08T09:10:11"));
            ASSERT_TRUE(meta.SetTagString(c.key, c.value));
            ASSERT_TRUE(meta.SaveToFile(path));
        }
        ASSERT_TRUE(ovtest::setModified(path, fileDate));
        EXPECT_EQ(DaysToQDateTime(ChooseCaptureTime(path).Time),
                  c.expected.isValid() ? c.expected : fileDate);
    }
}

// The file date is read to the second, as `stat` shows it: neither rounded to the nearest second nor to the
// two seconds of old DOS dates; outside the years a file date can hold it gives no time.
TEST(CaptureTime, FileDatesToTheSecondWithinTheirYears) {
    QTemporaryDir dir;
    const QString path = ovtest::copyInto(ovtest::testFixture("cameras/PaintTool_sample.jpg"), dir.path());
    const struct {
        QDateTime written;
        QDateTime expected; // invalid: no time
    } cases[] = {
        {Wall(2026, 5, 9, 13, 0, 1).addMSecs(700), Wall(2026, 5, 9, 13, 0, 1)},
        {Wall(2026, 5, 9, 13, 0, 59).addMSecs(999), Wall(2026, 5, 9, 13, 0, 59)},
        {Wall(1980, 1, 1, 0, 0, 1), Wall(1980, 1, 1, 0, 0, 1)},
        {Wall(1979, 12, 31, 23, 59, 59), QDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toString(Qt::ISODateWithMs).toStdString());
        ASSERT_TRUE(ovtest::setModified(path, c.written));
        const TCaptureTime taken = ChooseCaptureTime(path);
        if (!c.expected.isValid()) {
            EXPECT_EQ(int(taken.Source), int(TCaptureSource::None));
            continue;
        }
        EXPECT_EQ(int(taken.Source), int(TCaptureSource::FileDate));
        EXPECT_EQ(DaysToQDateTime(taken.Time), c.expected);
    }
}
