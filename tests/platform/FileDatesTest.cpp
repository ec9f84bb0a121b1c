#include "platform/metadata/FileDates.h"
#include "MetadataTestUtil.h"
#include "platform/metadata/ByteSource.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {
using mdtest::Segment;
const QByteArray NewDate = "2014:05:06 07:08:09";

TFileDateList List(const QByteArray& bytes) {
    return ListFileDates(TMemoryByteSource(bytes));
}

// "container | place | text" of each date, CIFF seconds in hex.
QStringList Rows(const TFileDateList& list) {
    QStringList rows;
    for (const TFileDate& d : list.Dates)
        rows << QString::fromLatin1(d.Container + " | " + d.Place + " | " +
                                    (d.Form == TDateForm::CiffSeconds ? d.Text.toHex() : d.Text));
    return rows;
}

// The file with the plan's values and then its fixups written in.
QByteArray Applied(QByteArray bytes, const TDatePlan& plan) {
    for (const TDateWrite& w : plan.Writes)
        bytes.replace(qsizetype(w.At), w.Bytes.size(), w.Bytes);
    for (const std::vector<TDateFixup>& pass : FixupPasses(plan.Fixups)) {
        std::vector<TDateWrite> fixes;
        EXPECT_TRUE(PlanFixupWrites(TMemoryByteSource(bytes), pass, fixes));
        for (const TDateWrite& w : fixes)
            bytes.replace(qsizetype(w.At), w.Bytes.size(), w.Bytes);
    }
    return bytes;
}

QByteArray Jpeg(const QList<QByteArray>& segments) {
    QByteArray jpeg("\xFF\xD8", 2);
    for (const QByteArray& s : segments)
        jpeg += s;
    jpeg += Segment(0xDB, QByteArray(65, '\1'));
    jpeg += Segment(0xDA, QByteArray(10, '\0'));
    return jpeg + QByteArray(100, '\x55') + "\xFF\xD9";
}

QByteArray Be32(quint32 v) {
    QByteArray b;
    for (int i = 3; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}

QByteArray XmpSegment(const QByteArray& packet) {
    return Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

QByteArray Packet(const QByteArray& descriptions) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
           descriptions + "</rdf:RDF></x:xmpmeta>";
}

// IPTC datasets of record 2.
QByteArray Dataset(int number, const QByteArray& value) {
    QByteArray d;
    d += char(0x1C);
    d += char(2);
    d += char(number);
    d += char(value.size() >> 8);
    d += char(value.size() & 0xFF);
    return d + value;
}

QByteArray Resource(quint16 id, const QByteArray& data) {
    QByteArray r = "8BIM";
    r += char(id >> 8);
    r += char(id & 0xFF);
    r += QByteArray(2, '\0'); // an empty name, padded
    r += Be32(quint32(data.size())) + data;
    if (data.size() % 2) r += '\0';
    return r;
}

// A TIFF whose EXIF directory pointer is typed SHORT, as some writers have it: IFD0 with its DateTime,
// the EXIF directory with DateTimeOriginal.
QByteArray TiffWithShortExifPointer(bool big) {
    const auto u16 = [big](quint16 v) {
        QByteArray b(2, '\0');
        b[big ? 0 : 1] = char(v >> 8);
        b[big ? 1 : 0] = char(v & 0xFF);
        return b;
    };
    const auto u32 = [&](quint32 v) {
        return big ? u16(quint16(v >> 16)) + u16(quint16(v)) : u16(quint16(v)) + u16(quint16(v >> 16));
    };
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, const QByteArray& value) {
        return u16(tag) + u16(type) + u32(count) + value;
    };
    // IFD0 at 8 (2 entries, 30 bytes), its DateTime at 38, the EXIF directory at 58, its date at 76.
    QByteArray t = QByteArray(big ? "MM" : "II") + u16(42) + u32(8);
    t += u16(2) + entry(0x0132, 2, 20, u32(38)) + entry(0x8769, 3, 1, u16(58) + u16(0)) + u32(0);
    t += QByteArray("2001:02:03 04:05:06", 20);
    t += u16(1) + entry(0x9003, 2, 20, u32(76)) + u32(0);
    return t + QByteArray("2000:01:02 03:04:05", 20);
}

QByteArray Fixture(const QString& name) {
    return ovtest::readFile(ovtest::testFixture(name));
}
} // namespace

// Each container's readers find the dates an independent reader shows, in the block and place they stand,
// and each listed span holds the value's bytes.
TEST(FileDates, ListsEveryDateOfEachContainerWhereItStands) {
    const struct {
        const char* File;
        const char* Format;
        QStringList Rows;
    } cases[] = {
        {"formats/FujiFilm.raf",
         "RAF",
         {"RAF JPEG APP1 | IFD0 132 | 2007:05:22 13:58:30",
          "RAF JPEG APP1 | IFD0/EXIF 9003 | 2007:05:22 13:58:30",
          "RAF JPEG APP1 | IFD0/EXIF 9004 | 2007:05:22 13:58:30"}},
        {"formats/Minolta.mrw",
         "MRW",
         {"MRW TTW | IFD0 132 | 2004:11:18 23:14:58", "MRW TTW | IFD0/EXIF 9003 | 2004:11:18 23:14:58",
          "MRW TTW | IFD0/EXIF 9004 | 2004:11:18 23:14:58"}},
        // 2003:11:10 17:39:26 as seconds since 1970, little-endian.
        {"formats/CanonRaw.crw", "CRW", {"CRW CIFF | 180E | 4ecdaf3f"}},
        {"formats/CanonRaw.cr3",
         "CR3",
         {"CR3 CMT1 | IFD0 132 | 2018:02:21 12:08:56", "CR3 CMT2 | EXIF 9003 | 2018:02:21 12:08:56",
          "CR3 CMT2 | EXIF 9004 | 2018:02:21 12:08:56"}},
        {"formats/Panasonic.rw2",
         "RW2",
         {"RW2 | IFD0/EXIF 9003 | 2008:08:06 15:21:56", "RW2 | IFD0/EXIF 9004 | 2008:08:06 15:21:56",
          "RW2 preview APP1 | IFD0 132 | 2008:08:06 15:21:56",
          "RW2 preview APP1 | IFD0/EXIF 9003 | 2008:08:06 15:21:56",
          "RW2 preview APP1 | IFD0/EXIF 9004 | 2008:08:06 15:21:56"}},
        {"formats/DNG.dng",
         "TIFF",
         {"TIFF | IFD0 132 | 2005:08:03 18:59:18", "TIFF | IFD0/EXIF 9003 | 2005:08:03 18:59:18",
          "TIFF | IFD0/EXIF 9004 | 2005:08:03 18:59:18",
          "TIFF XMP | exif:DateTimeOriginal element | 2005-08-03T18:59:18-04:00",
          "TIFF XMP | exif:DateTimeDigitized element | 2005-08-03T18:59:18-04:00",
          "TIFF XMP | tiff:DateTime element | 2005-08-03T18:59:18-04:00"}},
        {"formats/ExifTool.tif",
         "TIFF",
         {"TIFF | IFD0 132 | 2004:02:20 08:07:49", "TIFF IPTC | 2:55 | 20040220"}},
        {"formats/Nikon.nef",
         "TIFF",
         {"TIFF | IFD0 132 | 2005:08:25 13:09:05", "TIFF | IFD0 9003 | 2004:06:09 16:02:35",
          "TIFF | IFD0/EXIF 9003 | 2004:06:09 16:02:35", "TIFF | IFD0/EXIF 9004 | 2004:06:09 16:02:35"}},
        {"cameras/Nikon_D70.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:03:44", "JPEG APP1 | IFD0/EXIF 9003 | 2008:03:15 09:52:01",
          "JPEG XMP | exif:DateTimeOriginal element | 2008-03-15T09:52:01-04:00",
          "JPEG XMP | xmp:ModifyDate element | 2008-03-15T15:18:33-04:00",
          "JPEG XMP | xmp:CreateDate element | 2008-03-15T09:52:01-04:00"}},
        {"dates/exif-pointer-short.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:38:11", "JPEG APP1 | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "JPEG APP1 | IFD0/EXIF 9004 | 2008:05:30 15:56:01"}},
        // Damaged where no date stands (a GPS entry of type 0, an Interop pointer back at IFD0), or a date
        // under a text's declared bytes past its NUL, or under a maker note's.
        {"wild/nikon-d1x.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2003:08:06 18:04:34", "JPEG APP1 | IFD0/EXIF 9003 | 2003:08:06 18:04:34",
          "JPEG APP1 | IFD0/EXIF 9004 | 2003:08:06 18:04:34", "JPEG APP13 IPTC | 2:55 | 20030806",
          "JPEG APP13 IPTC | 2:60 | 180434-0500"}},
        {"wild/kodak-proback.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2004:03:13 12:33:04", "JPEG APP1 | IFD0 9003 | 2004:03:13 12:33:04",
          "JPEG APP1 | IFD0/EXIF 9003 | 2004:03:13 12:33:04",
          "JPEG APP1 | IFD0/EXIF 9004 | 2004:03:13 12:33:04"}},
        {"wild/trust-powercam.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2003:08:04 21:13:58", "JPEG APP1 | IFD0/EXIF 9003 | 2003:08:04 21:13:58",
          "JPEG APP1 | IFD0/EXIF 9004 | 2003:08:04 21:13:58"}},
        {"wild/traveler-sx330z.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2001:12:00 00:00:00", "JPEG APP1 | IFD0/EXIF 9003 | 2002:01:20 13:52:46",
          "JPEG APP1 | IFD0/EXIF 9004 | 2002:01:20 13:52:44"}},
        // Dates typed BYTE or UNDEFINED, read as their text.
        {"hostile/save-dates-two/exif_dto_byte.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:38:11", "JPEG APP1 | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "JPEG APP1 | IFD0/EXIF 9004 | 2008:05:30 15:56:01"}},
        {"hostile/save-dates-two/exif_dto_undefined.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:38:11", "JPEG APP1 | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "JPEG APP1 | IFD0/EXIF 9004 | 2008:05:30 15:56:01"}},
        {"hostile/save-dates-two/exif_createdate_undefined.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:38:11", "JPEG APP1 | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "JPEG APP1 | IFD0/EXIF 9004 | 2008:05:30 15:56:01"}},
        {"hostile/save-dates-three/canon40d_dto_sbyte.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:38:11", "JPEG APP1 | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "JPEG APP1 | IFD0/EXIF 9004 | 2008:05:30 15:56:01"}},
        // An IPTC record in a JPEG's IFD0, as agency software writes it.
        {"dates/exif-ifd0-iptc.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:38:11", "JPEG APP1 | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "JPEG APP1 | IFD0/EXIF 9004 | 2008:05:30 15:56:01", "JPEG APP1 IPTC | 2:55 | 20080530",
          "JPEG APP1 IPTC | 2:60 | 155601+0200", "JPEG APP1 IPTC | 2:62 | 20080530",
          "JPEG APP1 IPTC | 2:63 | 155601+0200"}},
        // The CIFF heap of an old compact camera's JPEG: 2002:07:13 15:58:28.
        {"dates/ciff-app0.jpg", "JPEG", {"JPEG APP0 CIFF | 180E | 244e303d"}},
        // Two AFCP trailers one after the other, in the order the file holds them.
        {"hostile/save-dates-three/canon40d_two_afcp_trailers.jpg",
         "JPEG",
         {"JPEG APP1 | IFD0 132 | 2008:07:31 10:38:11", "JPEG APP1 | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "JPEG APP1 | IFD0/EXIF 9004 | 2008:05:30 15:56:01", "JPEG AFCP IPTC | 2:55 | 20080530",
          "JPEG AFCP IPTC | 2:60 | 155601+0200", "JPEG AFCP IPTC | 2:62 | 20080530",
          "JPEG AFCP IPTC | 2:63 | 155601", "JPEG AFCP IPTC | 2:55 | 20080530",
          "JPEG AFCP IPTC | 2:60 | 155601+0200", "JPEG AFCP IPTC | 2:62 | 20080530",
          "JPEG AFCP IPTC | 2:63 | 155601"}},
        {"hostile/save-dates-three/noexif_afcp_then_empty_afcp.jpg",
         "JPEG",
         {"JPEG AFCP IPTC | 2:55 | 20080530", "JPEG AFCP IPTC | 2:60 | 155601+0200",
          "JPEG AFCP IPTC | 2:62 | 20080530", "JPEG AFCP IPTC | 2:63 | 155601"}},
        // Written with a character reference: listed as it stands, though it cannot be written over.
        {"hostile/save-dates-three/noexif_xmp_dto_charref.jpg",
         "JPEG",
         {"JPEG XMP | exif:DateTimeOriginal attribute | 2008-05-30T15:56:01&#x2B;02:00"}},
        {"formats/PNG.png", "PNG", {}},
        {"wild/nikon-p7000-xmp.webp",
         "WEBP",
         {"WEBP EXIF | IFD0 132 | 2010:10:21 11:22:48", "WEBP EXIF | IFD0/EXIF 9003 | 2010:10:21 11:22:48",
          "WEBP EXIF | IFD0/EXIF 9004 | 2010:10:21 11:22:48",
          "WEBP XMP | exif:DateTimeOriginal attribute | 2010-10-21T11:22:48+01:00",
          "WEBP XMP | xmp:ModifyDate attribute | 2010-10-21T11:22:48+01:00",
          "WEBP XMP | xmp:CreateDate attribute | 2010-10-21T11:22:48+01:00"}},
        {"dates/webp-exif-head.webp",
         "WEBP",
         {"WEBP EXIF | IFD0 132 | 2008:07:31 10:38:11", "WEBP EXIF | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "WEBP EXIF | IFD0/EXIF 9004 | 2008:05:30 15:56:01",
          "WEBP XMP | exif:DateTimeOriginal attribute | 2008-05-30T15:56:01",
          "WEBP XMP | xmp:CreateDate attribute | 2008-05-30T15:56:01",
          "WEBP XMP | xmp:ModifyDate attribute | 2008-07-31T10:38:11"}},
        {"wild/phone-exif-at-end.heic",
         "HEIC",
         {"HEIC Exif | IFD0 132 | 2020:05:04 18:39:11", "HEIC Exif | IFD0/EXIF 9003 | 2020:05:04 18:39:11",
          "HEIC Exif | IFD0/EXIF 9004 | 2020:05:04 18:39:11",
          "HEIC XMP | xmp:CreateDate element | 2020-05-04T18:39:11.644",
          "HEIC XMP | xmp:ModifyDate element | 2020-05-04T18:39:11",
          "HEIC XMP | photoshop:DateCreated element | 2020-05-04T18:39:11.644"}},
        // DateTimeOriginal's value stands in both extents of its Exif item.
        {"dates/heic-exif-extents.heic",
         "HEIC",
         {"HEIC Exif | IFD0 132 | 2008:07:31 10:38:11", "HEIC Exif | IFD0/EXIF 9003 | 2008:05:30 15:56:01",
          "HEIC Exif | IFD0/EXIF 9004 | 2008:05:30 15:56:01",
          "HEIC XMP | photoshop:DateCreated attribute | 2008-05-30T15:56:01",
          "HEIC XMP | xmp:ModifyDate attribute | 2008-07-31T10:38:11"}},
        // Its XMP item holds no date.
        {"wild/photo.avif",
         "AVIF",
         {"AVIF Exif | IFD0 132 | 2015:10:11 14:41:44", "AVIF Exif | IFD0/EXIF 9003 | 2015:10:11 14:41:44",
          "AVIF Exif | IFD0/EXIF 9004 | 2015:10:11 14:41:44"}},
        {"formats/GIF.gif", "", {}},
        {"formats/QuickTime.mov", "", {}},
    };
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "SHORT EXIF pointer, big-endian" : "SHORT EXIF pointer, little-endian");
        const TFileDateList list = List(TiffWithShortExifPointer(big));
        EXPECT_TRUE(list.Complete);
        EXPECT_EQ(Rows(list), QStringList({"TIFF | IFD0 132 | 2001:02:03 04:05:06",
                                           "TIFF | IFD0/EXIF 9003 | 2000:01:02 03:04:05"}));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const QByteArray bytes = Fixture(c.File);
        const TFileDateList list = List(bytes);
        EXPECT_EQ(list.Format, QString(c.Format));
        EXPECT_TRUE(list.Complete);
        EXPECT_FALSE(list.DatesOutOfReach);
        EXPECT_EQ(Rows(list), c.Rows);
        for (const TFileDate& d : list.Dates) {
            // One span a value, but where an item's extent ends within it.
            QByteArray held;
            for (const TFileSpan& s : d.Spans)
                held += bytes.mid(qsizetype(s.At), qsizetype(s.Size));
            EXPECT_EQ(d.Spans.size(),
                      QString(c.File).endsWith("extents.heic") && d.Place.endsWith("9003") ? 2u : 1u)
                << d.Place.constData();
            EXPECT_EQ(held.left(d.Text.size()), d.Text);
        }
    }
}

// Each form takes its new value in its own length: the new time where it goes, the shift elsewhere; a
// fraction, a zone, a 6-byte IPTC time as written; a date alone to the day of the moved capture time;
// a year alone as it is.
TEST(FileDates, EachFormTakesItsNewValueInItsOwnLength) {
    const auto date = [](TDateForm form, const char* place, const QByteArray& text, bool takesNew = false,
                         TDateBlockKind block = TDateBlockKind::Xmp) {
        TFileDate d;
        d.Block = block;
        d.Form = form;
        d.Place = place;
        d.Kind = QByteArray(place).startsWith("IFD0 132") || QByteArray(place).startsWith("xmp:ModifyDate")
                     ? TDateKind::Modify
                     : TDateKind::Original;
        d.Text = text;
        // An EXIF value has room for its NUL, and for a date where it holds less.
        d.Length = form == TDateForm::ExifText ? quint64(std::max<qsizetype>(text.size() + 1, 20))
                                               : quint64(text.size());
        d.TakesNewTime = takesNew;
        d.Spans.push_back({0, d.Length});
        return d;
    };
    const qint64 shift = 2 * 3600 + 30 * 60; // 2 h 30 min
    const struct {
        std::vector<TFileDate> Dates;
        std::vector<QByteArray> Expected;
    } cases[] = {
        {{date(TDateForm::ExifText, "IFD0 132", "2008:05:30 15:56:01", true, TDateBlockKind::Exif)},
         {NewDate}},
        {{date(TDateForm::ExifText, "IFD0/EXIF 9004", "2008:05:30 22:56:01", false, TDateBlockKind::Exif)},
         {"2008:05:31 01:26:01"}},
        {{date(TDateForm::ExifText, "IFD0/EXIF 9004", "2008:05:30 15:56:01.25", false, TDateBlockKind::Exif)},
         {"2008:05:30 18:26:01.25"}},
        {{date(TDateForm::ExifText, "IFD0/EXIF 9004", "    :  :     :  :  ", false, TDateBlockKind::Exif)},
         {"    :  :     :  :  "}},
        // A value that is no date takes the new one, ended by its NUL.
        {{date(TDateForm::ExifText, "IFD0 132", "", true, TDateBlockKind::Exif)}, {NewDate}},
        {{date(TDateForm::XmpText, "exif:DateTimeOriginal element", "2008-05-30T22:56:01.5+02:00")},
         {"2008-05-31T01:26:01.5+02:00"}},
        {{date(TDateForm::XmpText, "xmp:CreateDate attribute", "2008-05-30T22:56")}, {"2008-05-31T01:26"}},
        // Captured at 22:00: 2 h 30 min later is the next day.
        {{date(TDateForm::XmpText, "photoshop:DateCreated element", "2008-05-30")}, {"2008-05-31"}},
        {{date(TDateForm::XmpText, "photoshop:DateCreated element", "2008")}, {"2008"}},
        {{date(TDateForm::XmpText, "photoshop:DateCreated element", "2008-05")}, {"2008-05"}},
        {{date(TDateForm::XmpText, "xmp:ModifyDate element", "2001-01-01T00:00:00-04:00", true)},
         {"2014-05-06T07:08:09-04:00"}},
        // EXIF separators with a "T" make no date other readers know: a modify date of them stays, as does a
        // capture date of zeros.
        {{date(TDateForm::XmpText, "xmp:ModifyDate element", "2023:01:04T12:40:17-05:00", true)},
         {"2023:01:04T12:40:17-05:00"}},
        {{date(TDateForm::XmpText, "exif:DateTimeOriginal element", "0000-00-00T00:00:00")},
         {"0000-00-00T00:00:00"}},
        {{date(TDateForm::IptcDate, "2:55", "20080530", false, TDateBlockKind::Iptc),
          date(TDateForm::IptcTime, "2:60", "225601+0200", false, TDateBlockKind::Iptc)},
         {"20080531", "012601+0200"}},
        {{date(TDateForm::IptcDate, "2:62", "20080530", false, TDateBlockKind::Iptc),
          date(TDateForm::IptcTime, "2:63", "225601", false, TDateBlockKind::Iptc)},
         {"20080531", "012601"}},
        // A date without its time moves with the capture's time of day; a time alone round the clock.
        {{date(TDateForm::IptcDate, "2:55", "20080530", false, TDateBlockKind::Iptc)}, {"20080531"}},
        {{date(TDateForm::IptcTime, "2:60", "235959", false, TDateBlockKind::Iptc)}, {"022959"}},
        // A fraction and a zone stay as written; a time beside a date of zeros stays with it.
        {{date(TDateForm::IptcDate, "2:55", "20080530", false, TDateBlockKind::Iptc),
          date(TDateForm::IptcTime, "2:60", "225601.054-0600", false, TDateBlockKind::Iptc)},
         {"20080531", "012601.054-0600"}},
        {{date(TDateForm::IptcDate, "2:55", "20080530", false, TDateBlockKind::Iptc),
          date(TDateForm::IptcTime, "2:60", "225601.5", false, TDateBlockKind::Iptc)},
         {"20080531", "012601.5"}},
        {{date(TDateForm::IptcDate, "2:55", "00000000", false, TDateBlockKind::Iptc),
          date(TDateForm::IptcTime, "2:60", "111213+0300", false, TDateBlockKind::Iptc)},
         {"00000000", "111213+0300"}},
        {{date(TDateForm::CiffSeconds, "180E", QByteArray("\0\0\0\0", 4), true, TDateBlockKind::Ciff)},
         {QByteArray::fromHex("598a6853")}}, // 1399360089: 2014-05-06 07:08:09
        // A JPEG's CIFF capture time moves by the shift; one of zeros is none and stays.
        {{date(TDateForm::CiffSeconds, "180E", QByteArray::fromHex("244e303d"), false, TDateBlockKind::Ciff)},
         {QByteArray::fromHex("4c71303d")}}, // 1026575908 + 9000
        {{date(TDateForm::CiffSeconds, "180E", QByteArray("\0\0\0\0", 4), false, TDateBlockKind::Ciff)},
         {QByteArray("\0\0\0\0", 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dates.front().Text.constData());
        TFileDateList list;
        list.Format = "test";
        list.Dates = c.Dates;
        for (std::size_t i = 0; i < list.Dates.size(); ++i)
            list.Dates[i].Spans[0].At = 100 * i;
        const TDatePlan plan = PlanDateWrites(list, NewDate, shift, QTime(22, 0));
        EXPECT_EQ(plan.Refusal, TDatePlanRefusal::None) << plan.Why.constData();
        EXPECT_EQ(plan.Expected, c.Expected);
        for (const TDateWrite& w : plan.Writes) {
            const TFileDate& d = list.Dates[w.At / 100];
            EXPECT_EQ(w.Bytes, d.Form == TDateForm::ExifText ? plan.Expected[w.At / 100] + '\0'
                                                             : plan.Expected[w.At / 100]);
        }
    }
}

// A value that cannot take its new date, a date the shift takes out of range, a value shared by two dates
// that part ways, and dates that cannot be written alone refuse the plan with their reason.
TEST(FileDates, DatesThatCannotTakeTheirValueRefuseThePlan) {
    const auto exif = [](const char* text, quint64 length, quint64 at, bool takesNew) {
        TFileDate d;
        d.Form = TDateForm::ExifText;
        d.Place = "IFD0/EXIF 9004";
        d.Text = text;
        d.Length = length;
        d.TakesNewTime = takesNew;
        d.Spans.push_back({at, length});
        return d;
    };
    TFileDate ciff;
    ciff.Block = TDateBlockKind::Ciff;
    ciff.Form = TDateForm::CiffSeconds;
    ciff.Text = QByteArray(4, '\0');
    ciff.Length = 4;
    ciff.TakesNewTime = true;
    ciff.Spans.push_back({0, 4});
    TFileDate minutes;
    minutes.Block = TDateBlockKind::Xmp;
    minutes.Form = TDateForm::XmpText;
    minutes.Text = "2008-05-30T15:56+02:00";
    minutes.Length = quint64(minutes.Text.size());
    minutes.Spans.push_back({0, minutes.Length});
    TFileDate unplaced = exif("2008:05:30 15:56:01", 20, 0, false);
    unplaced.Spans.clear();
    // XMP values that are no one date the plan can write: a list, a text of their own, a character reference.
    const auto xmp = [](const char* place, const QByteArray& text, bool verbatim = true) {
        TFileDate d;
        d.Block = TDateBlockKind::Xmp;
        d.Form = TDateForm::XmpText;
        d.Place = place;
        d.Kind = QByteArray(place).startsWith("xmp:ModifyDate") ? TDateKind::Modify : TDateKind::Original;
        d.TakesNewTime = d.Kind == TDateKind::Modify;
        d.Text = text;
        d.Verbatim = verbatim;
        d.Length = quint64(text.size());
        d.Spans.push_back({0, d.Length});
        return d;
    };
    const struct {
        const char* What;
        std::vector<TFileDate> Dates;
        QByteArray Date;
        qint64 Shift;
        TDatePlanRefusal Why;
    } cases[] = {
        {"too short for the new date",
         {exif("2008:05", 8, 0, true)},
         NewDate,
         0,
         TDatePlanRefusal::NotWritable},
        {"past 9999",
         {exif("9999:12:31 23:00:00", 20, 0, false)},
         NewDate,
         7200,
         TDatePlanRefusal::OutOfRange},
        {"CIFF before 1970", {ciff}, "1969:12:31 23:59:59", 0, TDatePlanRefusal::OutOfRange},
        {"CIFF after 2106", {ciff}, "2106:02:08 00:00:00", 0, TDatePlanRefusal::OutOfRange},
        {"one value, two new texts",
         {exif("2008:05:30 15:56:01", 20, 0, true), exif("2008:05:30 15:56:01", 20, 0, false)},
         NewDate,
         60,
         TDatePlanRefusal::SharedValue},
        {"two values overlapping, both written",
         {exif("2008:05:30 15:56:01", 20, 0, true), exif("2008:05:30 15:56:01", 20, 15, true)},
         NewDate,
         0,
         TDatePlanRefusal::SharedValue},
        {"a written value over one that keeps its text",
         {exif("2008:05:30 15:56:01", 20, 0, true), exif("2008:05:30 15:56:01", 20, 15, false)},
         NewDate,
         0,
         TDatePlanRefusal::SharedValue},
        {"no place to write", {unplaced}, NewDate, 60, TDatePlanRefusal::NotWritable},
        {"a time to the minute, moved by seconds", {minutes}, NewDate, 64, TDatePlanRefusal::NotWritable},
        {"a list of two dates",
         {xmp("photoshop:DateCreated attribute", "2009-09-09T17:00:00, 2009-09-09")},
         NewDate,
         60,
         TDatePlanRefusal::NotWritable},
        {"a text that is no date",
         {xmp("xmp:CreateDate element", "yesterday")},
         NewDate,
         60,
         TDatePlanRefusal::NotWritable},
        {"EXIF separators with a T in a capture date",
         {xmp("exif:DateTimeOriginal element", "2023:01:04T12:40:17")},
         NewDate,
         60,
         TDatePlanRefusal::NotWritable},
        {"a character reference in a capture date",
         {xmp("exif:DateTimeOriginal attribute", "2008-05-30T15:56:01&#x2B;02:00", false)},
         NewDate,
         60,
         TDatePlanRefusal::NotWritable},
        {"a character reference in a modify date",
         {xmp("xmp:ModifyDate attribute", "2008-05-30T15:56:01&#x2B;02:00", false)},
         NewDate,
         60,
         TDatePlanRefusal::NotWritable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TFileDateList list;
        list.Format = "test";
        list.Dates = c.Dates;
        const TDatePlan plan = PlanDateWrites(list, c.Date, c.Shift, QTime(12, 0));
        EXPECT_EQ(plan.Refusal, c.Why);
        EXPECT_TRUE(plan.Writes.empty());
    }
    // An unplaced date that stays as it is needs no place.
    TFileDateList list;
    list.Format = "test";
    list.Dates = {unplaced};
    EXPECT_EQ(PlanDateWrites(list, NewDate, 0, QTime(12, 0)).Refusal, TDatePlanRefusal::None);
    list.Complete = false;
    EXPECT_EQ(PlanDateWrites(list, NewDate, 0, QTime(12, 0)).Refusal, TDatePlanRefusal::Unreadable);
}

// XMP properties are found by their namespace URI whatever the prefix, top-level only, in attribute and
// element form, each entry of one entered twice; a history entry or a like-named property of another
// namespace is not a capture date.
TEST(FileDates, XmpDatesByNamespaceInEitherFormTopLevelOnly) {
    const QByteArray packet = Packet(
        "<rdf:Description rdf:about='' xmlns:e='http://ns.adobe.com/exif/1.0/' "
        "xmlns:x2='http://ns.adobe.com/xap/1.0/' xmlns:ext='http://iptc.org/std/Iptc4xmpExt/2008-02-29/' "
        "xmlns:stEvt='http://ns.adobe.com/xap/1.0/sType/ResourceEvent#' "
        "xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/' "
        "e:DateTimeOriginal='2010-01-02T03:04:05' x2:MetadataDate='2010-01-02T03:04:05' "
        "ext:AODateCreated='2010-01-02'>"
        "<x2:CreateDate>2010-01-02T03:04:06Z</x2:CreateDate>"
        "<x2:CreateDate> 2010-01-02T03:04:07 </x2:CreateDate>"
        "<xmpMM:History><rdf:Seq><rdf:li stEvt:when='2010-01-02T03:04:08'>"
        "<x2:CreateDate>2010-01-02T03:04:09</x2:CreateDate></rdf:li></rdf:Seq></xmpMM:History>"
        "</rdf:Description>"
        "<rdf:Description rdf:about='' xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'>"
        "<photoshop:DateCreated>2010-01-02</photoshop:DateCreated></rdf:Description>"
        "<rdf:Description rdf:about='' xmlns:exif='urn:not-exif'><exif:DateTimeOriginal>2010-01-02T03:04:10"
        "</exif:DateTimeOriginal></rdf:Description>");
    const QByteArray jpeg = Jpeg({XmpSegment(packet)});
    const TFileDateList list = List(jpeg);
    EXPECT_TRUE(list.Complete);
    EXPECT_EQ(Rows(list), QStringList({"JPEG XMP | exif:DateTimeOriginal attribute | 2010-01-02T03:04:05",
                                       "JPEG XMP | xmp:CreateDate element | 2010-01-02T03:04:06Z",
                                       "JPEG XMP | xmp:CreateDate element | 2010-01-02T03:04:07",
                                       "JPEG XMP | photoshop:DateCreated element | 2010-01-02"}));
    // Both entries move; nothing else of the packet changes.
    const TDatePlan plan = PlanDateWrites(list, NewDate, 3600, QTime(3, 4, 5));
    ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None);
    const QByteArray moved = Applied(jpeg, plan);
    EXPECT_EQ(Rows(List(moved)),
              QStringList({"JPEG XMP | exif:DateTimeOriginal attribute | 2010-01-02T04:04:05",
                           "JPEG XMP | xmp:CreateDate element | 2010-01-02T04:04:06Z",
                           "JPEG XMP | xmp:CreateDate element | 2010-01-02T04:04:07",
                           "JPEG XMP | photoshop:DateCreated element | 2010-01-02"}));
    EXPECT_EQ(moved.size(), jpeg.size());
    EXPECT_TRUE(moved.contains("x2:MetadataDate='2010-01-02T03:04:05'"));
    EXPECT_TRUE(moved.contains("stEvt:when='2010-01-02T03:04:08'"));
    EXPECT_TRUE(moved.contains("<x2:CreateDate>2010-01-02T03:04:09</x2:CreateDate>"));
}

// IPTC spread over two Photoshop segments, a dataset or the digest split between them, is found whole and
// written in both parts; a digest that described it is made again, a stale one stays stale.
TEST(FileDates, IptcAcrossSegmentsMovesWithItsDigest) {
    const QByteArray iptc = Dataset(0, QByteArray("\0\4", 2)) + Dataset(55, "20081231") +
                            Dataset(60, "233000+0100") + Dataset(62, "20081231") + Dataset(63, "233000");
    const QByteArray movedIptc = Dataset(0, QByteArray("\0\4", 2)) + Dataset(55, "20090101") +
                                 Dataset(60, "003000+0100") + Dataset(62, "20090101") + Dataset(63, "003000");
    const QByteArray current = QCryptographicHash::hash(iptc, QCryptographicHash::Md5);
    const QByteArray stale(16, '\x11');
    const struct {
        const char* What;
        QByteArray Digest;
        int CutIntoDigest; // bytes of the digest before the border; 0: the border cuts TimeCreated
        QByteArray Expected;
    } cases[] = {
        {"current", current, 0, QCryptographicHash::hash(movedIptc, QCryptographicHash::Md5)},
        {"current, cut", current, 7, QCryptographicHash::hash(movedIptc, QCryptographicHash::Md5)},
        {"stale", stale, 0, stale},
        {"stale, cut", stale, 7, stale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray block = Resource(0x0404, iptc) + Resource(0x0425, c.Digest);
        const QByteArray header("Photoshop 3.0\0", 14);
        const qsizetype cut =
            c.CutIntoDigest ? block.indexOf(c.Digest) + c.CutIntoDigest : block.indexOf("233000+0100") + 3;
        const QByteArray jpeg =
            Jpeg({Segment(0xED, header + block.left(cut)), Segment(0xED, header + block.mid(cut))});
        const TFileDateList list = List(jpeg);
        ASSERT_TRUE(list.Complete);
        ASSERT_EQ(Rows(list),
                  QStringList({"JPEG APP13 IPTC | 2:55 | 20081231", "JPEG APP13 IPTC | 2:60 | 233000+0100",
                               "JPEG APP13 IPTC | 2:62 | 20081231", "JPEG APP13 IPTC | 2:63 | 233000"}));
        EXPECT_EQ(list.Dates[1].Spans.size(), c.CutIntoDigest ? 1u : 2u);
        const TDatePlan plan = PlanDateWrites(list, NewDate, 3600, QTime(23, 30));
        ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None);
        const QByteArray moved = Applied(jpeg, plan);
        EXPECT_EQ(Rows(List(moved)),
                  QStringList({"JPEG APP13 IPTC | 2:55 | 20090101", "JPEG APP13 IPTC | 2:60 | 003000+0100",
                               "JPEG APP13 IPTC | 2:62 | 20090101", "JPEG APP13 IPTC | 2:63 | 003000"}));
        const qsizetype digestAt = jpeg.indexOf(c.Digest.left(c.CutIntoDigest ? c.CutIntoDigest : 16));
        // The digest as it reads in the copy, the second segment's head passed over where the border cuts it.
        QByteArray digest = moved.mid(digestAt, c.CutIntoDigest ? c.CutIntoDigest : 16);
        if (c.CutIntoDigest)
            digest += moved.mid(digestAt + c.CutIntoDigest + 4 + header.size(), 16 - c.CutIntoDigest);
        EXPECT_EQ(digest.toHex(), c.Expected.toHex());
        // Without a change the digest is left as it is.
        EXPECT_TRUE(PlanDateWrites(list, NewDate, 0, QTime(23, 30)).Fixups.empty());
    }
}

// Two Photoshop segments that are each a whole block (a segment written twice, or two programs' blocks) hold
// a digest each: every one that matched an IPTC record is made again, a stale one stays stale.
TEST(FileDates, EachDigestOfWholePhotoshopSegmentsMovesWithItsIptc) {
    const auto record = [](const QByteArray& date, const QByteArray& time, const QByteArray& caption) {
        return Dataset(0, QByteArray("\0\4", 2)) + Dataset(55, date) + Dataset(60, time) +
               Dataset(120, caption);
    };
    const auto md5 = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5); };
    const QByteArray first = record("20081231", "233000+0100", "a"),
                     second = record("20081230", "233000+0100", "b");
    const QByteArray stale(16, '\x11');
    const struct {
        const char* What;
        QByteArray Second, SecondDigest;
        QByteArray MovedSecond; // what the second digest must read
    } cases[] = {
        {"the same block twice", first, md5(first), md5(record("20090101", "003000+0100", "a"))},
        {"two blocks", second, md5(second), md5(record("20081231", "003000+0100", "b"))},
        {"the second digest stale", second, stale, stale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray header("Photoshop 3.0\0", 14);
        const QByteArray jpeg =
            Jpeg({Segment(0xED, header + Resource(0x0404, first) + Resource(0x0425, md5(first))),
                  Segment(0xED, header + Resource(0x0404, c.Second) + Resource(0x0425, c.SecondDigest))});
        const TFileDateList list = List(jpeg);
        ASSERT_TRUE(list.Complete);
        ASSERT_EQ(list.Dates.size(), 4u);
        const TDatePlan plan = PlanDateWrites(list, NewDate, 3600, QTime(23, 30));
        ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None);
        const QByteArray moved = Applied(jpeg, plan);
        EXPECT_EQ(moved.mid(jpeg.indexOf(md5(first)), 16).toHex().toStdString(),
                  md5(record("20090101", "003000+0100", "a")).toHex().toStdString());
        EXPECT_EQ(moved.mid(jpeg.lastIndexOf(c.SecondDigest), 16).toHex().toStdString(),
                  c.MovedSecond.toHex().toStdString());
    }
}

// A TIFF's Photoshop block may hold only the digest of the IPTC entry (33723) beside it: made again where it
// matched that entry, left as it was where it was stale.
TEST(FileDates, ATiffsDigestOfItsIptcEntryMovesWithIt) {
    const QByteArray tiff = Fixture("dates/tiff-iptc-digest.tif");
    const qsizetype iptcAt = tiff.indexOf("\x1C\x02");
    const qsizetype digestAt = tiff.indexOf(QByteArray("8BIM\x04\x25", 6)) + 12;
    const QByteArray current = tiff.mid(digestAt, 16);
    ASSERT_EQ(current.toHex(), "82a5301def77e837ceb56158abd65512");
    const QByteArray stale = QByteArray(tiff).replace(digestAt, 16, QByteArray(16, '\x11'));
    for (const QByteArray& bytes : {tiff, stale}) {
        const bool matched = bytes == tiff;
        SCOPED_TRACE(matched ? "current" : "stale");
        const TFileDateList list = List(bytes);
        ASSERT_TRUE(list.Complete);
        ASSERT_EQ(Rows(list),
                  QStringList({"TIFF | IFD0 132 | 2004:02:20 08:07:49", "TIFF IPTC | 2:55 | 20040220"}));
        const TDatePlan plan = PlanDateWrites(list, NewDate, 26 * 3600, QTime(8, 7, 49));
        ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None);
        const QByteArray moved = Applied(bytes, plan);
        EXPECT_EQ(Rows(List(moved)).value(1), "TIFF IPTC | 2:55 | 20040221");
        // The IPTC entry's bytes as they stand (71 LONGs), MD5 of the moved ones where it matched.
        const QByteArray iptc = moved.mid(iptcAt, 4 * 71);
        EXPECT_EQ(moved.mid(digestAt, 16).toHex(),
                  matched ? QCryptographicHash::hash(iptc, QCryptographicHash::Md5).toHex()
                          : QByteArray(16, '\x11').toHex());
    }
}

// Every IPTC resource of a Photoshop block is read, and resources under the signatures other programs
// write are passed over as Photoshop's own: the list stays whole.
TEST(FileDates, EveryIptcResourceOfAPhotoshopBlockIsRead) {
    QByteArray other = Resource(0x03ED, QByteArray(16, '\7'));
    other.replace(0, 4, "PHUT");
    const QByteArray block = Resource(0x0404, Dataset(55, "20081231")) + other +
                             Resource(0x0404, Dataset(62, "20081230") + Dataset(63, "101112"));
    const TFileDateList list = List(Jpeg({Segment(0xED, QByteArray("Photoshop 3.0\0", 14) + block)}));
    EXPECT_TRUE(list.Complete);
    EXPECT_EQ(Rows(list),
              QStringList({"JPEG APP13 IPTC | 2:55 | 20081231", "JPEG APP13 IPTC | 2:62 | 20081230",
                           "JPEG APP13 IPTC | 2:63 | 101112"}));
    ASSERT_EQ(list.Dates.size(), 3u);
    EXPECT_NE(list.Dates[0].BlockIndex, list.Dates[1].BlockIndex);
}

// Each way XMP writes a value is listed where it stands and moved; a date property in a form the reader
// does not know is not passed over: the list is marked incomplete.
TEST(FileDates, XmpValueFormsAreListedAndMovedOrTheListIsIncomplete) {
    const QByteArray ns = "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                          "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' xmlns:q='urn:q'>";
    const struct {
        const char* Property;
        QStringList Rows; // each "place | old | moved"; empty where the list is incomplete
    } cases[] = {
        {"<xmp:CreateDate><![CDATA[2010-01-02T03:04:05]]></xmp:CreateDate>",
         {"xmp:CreateDate element CDATA | 2010-01-02T03:04:05 | 2010-01-02T04:04:05"}},
        {"<xmp:CreateDate rdf:parseType='Resource'><q:note>x</q:note>"
         "<rdf:value> 2010-01-02T03:04:05Z </rdf:value></xmp:CreateDate>",
         {"xmp:CreateDate element rdf:value | 2010-01-02T03:04:05Z | 2010-01-02T04:04:05Z"}},
        {"<xmp:CreateDate><rdf:Description rdf:value='2010-01-02T03:04:05' q:note='x'/></xmp:CreateDate>",
         {"xmp:CreateDate element rdf:value | 2010-01-02T03:04:05 | 2010-01-02T04:04:05"}},
        {"<photoshop:DateCreated><rdf:Seq>\n <rdf:li>2009-09-09T17:00:00</rdf:li>\n"
         " <rdf:li>2009-09-09</rdf:li>\n</rdf:Seq></photoshop:DateCreated>",
         {"photoshop:DateCreated rdf:li 1 | 2009-09-09T17:00:00 | 2009-09-09T18:00:00",
          "photoshop:DateCreated rdf:li 2 | 2009-09-09 | 2009-09-09"}},
        {"<xmp:CreateDate><rdf:Bag><rdf:li><![CDATA[2010-01-02T03:04:05]]></rdf:li></rdf:Bag></"
         "xmp:CreateDate>",
         {"xmp:CreateDate rdf:li 1 CDATA | 2010-01-02T03:04:05 | 2010-01-02T04:04:05"}},
        {"<xmp:CreateDate><rdf:Alt><rdf:li xml:lang='x-default'>2010-01-02T03:04:05</rdf:li></rdf:Alt>"
         "</xmp:CreateDate>",
         {"xmp:CreateDate rdf:li 1 | 2010-01-02T03:04:05 | 2010-01-02T04:04:05"}},
        {"<xmp:CreateDate><q:when>2010-01-02T03:04:05</q:when></xmp:CreateDate>", {}},
        {"<xmp:CreateDate>2010-01-02<![CDATA[T03:04:05]]></xmp:CreateDate>", {}},
        {"<xmp:CreateDate><rdf:Seq><q:item>2010-01-02T03:04:05</q:item></rdf:Seq></xmp:CreateDate>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Property);
        const QByteArray jpeg = Jpeg({XmpSegment(Packet(ns + c.Property + "</rdf:Description>"))});
        const TFileDateList list = List(jpeg);
        EXPECT_EQ(list.Complete, !c.Rows.isEmpty());
        if (c.Rows.isEmpty()) continue;
        const TDatePlan plan = PlanDateWrites(list, NewDate, 3600, QTime(17, 0));
        ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None) << plan.Why.constData();
        const TFileDateList moved = List(Applied(jpeg, plan));
        QStringList rows;
        for (std::size_t i = 0; i < list.Dates.size() && i < moved.Dates.size(); ++i)
            rows << QString::fromLatin1(list.Dates[i].Place + " | " + list.Dates[i].Text + " | " +
                                        moved.Dates[i].Text);
        EXPECT_EQ(rows, c.Rows);
        EXPECT_EQ(moved.Dates.size(), list.Dates.size());
    }
}

// A packet whose structure is broken where its properties stand (an end tag that closes another element than
// the innermost, the RDF inside a wrapper that is no x:xmpmeta, an element in the RDF that is no description,
// a date or an RDF name whose prefix is never declared) is one other readers place their own way: the list is
// incomplete. Breaks where no property can
// stand, and names readers do not take for dates, leave it whole.
TEST(FileDates, XmpPacketsBrokenWhereTheirPropertiesStandLeaveTheListIncomplete) {
    const QByteArray rdf = "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'";
    const QByteArray ns = "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:q='urn:q'";
    const QByteArray date = "<exif:DateTimeOriginal>2010-01-02T03:04:05</exif:DateTimeOriginal>";
    const auto wrapped = [&](const QByteArray& descriptionBody) {
        return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF " + rdf + "><rdf:Description rdf:about='' " +
               ns + ">" + descriptionBody + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    const struct {
        const char* What;
        QByteArray Packet;
        bool Complete;
    } cases[] = {
        {"well formed", wrapped("<q:a>1</q:a>" + date), true},
        {"an end tag of a misspelt name", wrapped("<q:a>1</q:ab>" + date), false},
        {"an end tag whose start tag is broken", wrapped(":q:a>1</q:a>" + date), false},
        {"an end tag of an outer element", wrapped("<q:a><q:b>1</q:a></q:b>" + date), false},
        {"the x:xapmeta wrapper of old writers",
         "<x:xapmeta xmlns:x='adobe:ns:meta/'><rdf:RDF " + rdf + "><rdf:Description rdf:about='' " + ns +
             ">" + date + "</rdf:Description></rdf:RDF></x:xapmeta>",
         true},
        {"the RDF without a wrapper",
         "<rdf:RDF " + rdf + "><rdf:Description rdf:about='' " + ns + ">" + date +
             "</rdf:Description></rdf:RDF>",
         true},
        {"a wrapper of another namespace",
         "<x:xmpmeta xmlns:x='adobe:ns:mota/'><rdf:RDF " + rdf + "><rdf:Description rdf:about='' " + ns +
             ">" + date + "</rdf:Description></rdf:RDF></x:xmpmeta>",
         false},
        {"a misspelt description",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF " + rdf + "><rdf:Descriptiom rdf:about='' " + ns +
             ">" + date + "</rdf:Descriptiom></rdf:RDF></x:xmpmeta>",
         false},
        {"a misspelt end tag after the RDF",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF " + rdf + "><rdf:Description rdf:about='' " + ns +
             ">" + date + "</rdf:Description></rdf:RDF></x:xmpmetb>",
         true},
        {"a date attribute of an undeclared prefix",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF " + rdf +
             "><rdf:Description rdf:about='' photoshop:DateCreated='2010-01-02'/></rdf:RDF></x:xmpmeta>",
         false},
        {"a date element of an undeclared prefix",
         wrapped("<photoshop:DateCreated>2010-01-02</photoshop:DateCreated>"), false},
        {"another attribute of an undeclared prefix",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF " + rdf +
             "><rdf:Description rdf:about='' xmpNoTe:HasExtendedXMP='0'/></rdf:RDF></x:xmpmeta>",
         true},
        {"the RDF of an undeclared prefix",
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
         "xmlnz:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
         "<rdf:Description rdf:about='' " +
             ns + ">" + date + "</rdf:Description></rdf:RDF></x:xmpmeta>",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TFileDateList list = List(Jpeg({XmpSegment(c.Packet)}));
        EXPECT_EQ(list.Complete, c.Complete);
        if (c.Complete && c.Packet.contains("exif:DateTimeOriginal")) {
            EXPECT_EQ(Rows(list),
                      QStringList({"JPEG XMP | exif:DateTimeOriginal element | 2010-01-02T03:04:05"}));
        }
    }
}

// An APP1 segment whose head is no XMP namespace but that holds a packet all the same is one other readers
// read: with dates in it the list is incomplete; a packet without any leaves it whole.
TEST(FileDates, AnXmpPacketUnderAnotherApp1HeadIsNoPacketLeftUnread) {
    const QByteArray withDate =
        Packet("<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/' "
               "exif:DateTimeOriginal='2010-01-02T03:04:05'/>");
    const QByteArray withoutDate =
        Packet("<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='x'/>");
    const QByteArray head("http8//ns.adobe.com/xap/1.0/\0", 29);
    EXPECT_FALSE(List(Jpeg({Segment(0xE1, head + withDate)})).Complete);
    EXPECT_FALSE(
        List(Jpeg({Segment(0xE1, QByteArray("XMP\0", 4) + "<?xpacket begin='' ?>" + withDate)})).Complete);
    const TFileDateList without = List(Jpeg({Segment(0xE1, head + withoutDate)}));
    EXPECT_TRUE(without.Complete);
    EXPECT_TRUE(without.Dates.empty());
}

// A time to the minute that a shift with seconds moves takes them from its packet's padding: what stood
// between the value and the padding moves right, the packet keeps its length. Without room enough the
// plan is refused.
TEST(FileDates, XmpValueGrowsIntoItsPacketsPadding) {
    const struct {
        int Padding;
        int Minutes; // values written to the minute
        bool Moves;
    } cases[] = {{0, 1, false}, {2, 1, false}, {3, 1, true}, {5, 2, false}, {6, 2, true}, {100, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 blanks, %2 values").arg(c.Padding).arg(c.Minutes).toStdString());
        const QByteArray second = c.Minutes > 1 ? "2010-01-02T05:06" : "2010-01-02T05:06:07";
        const QByteArray packet =
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>" +
            Packet("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                   "xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmp:CreateDate='2010-01-02T03:04+02:00'>"
                   "<xmp:MetadataDate>2010-01-02T03:04</xmp:MetadataDate>"
                   "<xmp:ModifyDate>" +
                   second + "</xmp:ModifyDate></rdf:Description>") +
            QByteArray(c.Padding, ' ') + "<?xpacket end='w'?>";
        const QByteArray jpeg = Jpeg({XmpSegment(packet)});
        const TFileDateList list = List(jpeg);
        ASSERT_EQ(list.Dates.size(), 2u);
        const TDatePlan plan = PlanDateWrites(list, NewDate, 3604, QTime(3, 4));
        if (!c.Moves) {
            EXPECT_EQ(plan.Refusal, TDatePlanRefusal::NotWritable);
            EXPECT_FALSE(plan.Why.isEmpty());
            continue;
        }
        ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None) << plan.Why.constData();
        const QByteArray moved = Applied(jpeg, plan);
        EXPECT_EQ(Rows(List(moved)),
                  QStringList({"JPEG XMP | xmp:CreateDate attribute | 2010-01-02T04:04:04+02:00",
                               "JPEG XMP | xmp:ModifyDate element | 2014-05-06T07:08:09"}));
        EXPECT_EQ(moved.size(), jpeg.size());
        EXPECT_EQ(moved.indexOf("<?xpacket end='w'?>"), jpeg.indexOf("<?xpacket end='w'?>"));
        EXPECT_TRUE(moved.contains("<xmp:MetadataDate>2010-01-02T03:04</xmp:MetadataDate>"));
        EXPECT_TRUE(moved.contains(QByteArray(c.Padding - 3 * c.Minutes, ' ') + "<?xpacket end='w'?>"));
        EXPECT_EQ(moved.left(jpeg.indexOf("2010-01-02T03:04+02:00")),
                  jpeg.left(jpeg.indexOf("2010-01-02T03:04+02:00")));
    }
}

// A date in extended XMP changes the packet whose MD5 is its GUID: the GUID is written again in the main
// packet and in every part. Where the main packet does not name it, the dates are out of reach.
TEST(FileDates, ExtendedXmpDatesCarryTheirGuidAlong) {
    const QByteArray extended =
        Packet("<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'>"
               "<exif:DateTimeDigitized>2011-04-05T06:07:08</exif:DateTimeDigitized></rdf:Description>");
    const QByteArray guid = QCryptographicHash::hash(extended, QCryptographicHash::Md5).toHex().toUpper();
    const auto part = [&](qsizetype from, qsizetype size) {
        return Segment(0xE1, QByteArray("http://ns.adobe.com/xmp/extension/\0", 35) + guid +
                                 Be32(quint32(extended.size())) + Be32(quint32(from)) +
                                 extended.mid(from, size));
    };
    const qsizetype half = extended.size() / 2;
    const QByteArray main =
        Packet("<rdf:Description rdf:about='' xmlns:xmpNote='http://ns.adobe.com/xmp/note/' "
               "xmpNote:HasExtendedXMP='" +
               guid + "'/>");
    const QByteArray jpeg = Jpeg({XmpSegment(main), part(half, extended.size()), part(0, half)});
    const TFileDateList list = List(jpeg);
    ASSERT_TRUE(list.Complete);
    ASSERT_EQ(Rows(list),
              QStringList({"JPEG extended XMP | exif:DateTimeDigitized element | 2011-04-05T06:07:08"}));
    const TDatePlan plan = PlanDateWrites(list, NewDate, -60, QTime(6, 7, 8));
    ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None);
    const QByteArray moved = Applied(jpeg, plan);
    QByteArray newPacket = extended;
    newPacket.replace("2011-04-05T06:07:08", "2011-04-05T06:06:08");
    const QByteArray newGuid = QCryptographicHash::hash(newPacket, QCryptographicHash::Md5).toHex().toUpper();
    EXPECT_EQ(moved.count(newGuid), 3);
    EXPECT_EQ(moved.count(guid), 0);
    EXPECT_EQ(Rows(List(moved)),
              QStringList({"JPEG extended XMP | exif:DateTimeDigitized element | 2011-04-05T06:06:08"}));

    QByteArray unnamed = jpeg;
    unnamed.replace("HasExtendedXMP", "HasExtendedXYZ");
    const TFileDateList refused = List(unnamed);
    EXPECT_TRUE(refused.DatesOutOfReach);
    EXPECT_EQ(PlanDateWrites(refused, NewDate, -60, QTime(6, 7, 8)).Refusal, TDatePlanRefusal::OutOfReach);
}

namespace {
QByteArray Chunk(const QByteArray& type, const QByteArray& data) {
    const QByteArray body = type + data;
    return Be32(quint32(data.size())) + body +
           Be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// A TIFF block of IFD0 with DateTimeOriginal alone.
QByteArray DateTiff(const QByteArray& date) {
    mdtest::TTiffWriter w(false);
    w.Bytes += "II";
    w.U16(42);
    w.U32(8);
    w.U16(1);
    w.Entry(0x9003, 2, 20, 26);
    w.U32(0);
    return w.Bytes + date + '\0';
}

bool CrcsHold(const QByteArray& png) {
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = quint32(uchar(png[at])) << 24 | quint32(uchar(png[at + 1])) << 16 |
                               quint32(uchar(png[at + 2])) << 8 | uchar(png[at + 3]);
        const QByteArray body = png.mid(at + 4, qsizetype(length) + 4);
        if (png.mid(at + 8 + qsizetype(length), 4) !=
            Be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())))))
            return false;
        at += 12 + qsizetype(length);
    }
    return true;
}
} // namespace

// In a PNG, an eXIf or plain iTXt chunk takes its new dates with its CRC made again, after IEND too; dates
// in a compressed chunk or a hex text profile are listed (for a copy's check) but cannot be written in place.
TEST(FileDates, PngChunksTakeTheirDatesWithTheirCrcOrAreOutOfReach) {
    const QByteArray signature("\x89PNG\r\n\x1A\n", 8);
    const QByteArray ihdr = Chunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    const QByteArray xmp = Packet("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                                  "xmp:CreateDate='2012-03-04T05:06:07'/>");
    const QByteArray itxt = Chunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp);
    const QByteArray png = signature + ihdr + Chunk("eXIf", DateTiff("2012:03:04 05:06:07")) + itxt +
                           Chunk("IDAT", QByteArray(12, '\0')) + Chunk("IEND", QByteArray());
    const TFileDateList list = List(png);
    ASSERT_EQ(Rows(list), QStringList({"PNG eXIf | IFD0 9003 | 2012:03:04 05:06:07",
                                       "PNG iTXt XMP | xmp:CreateDate attribute | 2012-03-04T05:06:07"}));
    const TDatePlan plan = PlanDateWrites(list, NewDate, 1, QTime(5, 6, 7));
    ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None);
    EXPECT_EQ(plan.Fixups.size(), 2u);
    const QByteArray moved = Applied(png, plan);
    EXPECT_TRUE(CrcsHold(moved));
    EXPECT_EQ(Rows(List(moved)),
              QStringList({"PNG eXIf | IFD0 9003 | 2012:03:04 05:06:08",
                           "PNG iTXt XMP | xmp:CreateDate attribute | 2012-03-04T05:06:08"}));

    // The same EXIF as a compressed hex profile, as other programs write it.
    const QByteArray hex = QByteArray("Exif\0\0", 6) + DateTiff("2012:03:04 05:06:07");
    const QByteArray profile =
        "\nexif\n" + QByteArray::number(hex.size()).rightJustified(8) + "\n" + hex.toHex() + "\n";
    QByteArray deflated = qCompress(profile).mid(4); // the zlib stream without Qt's length
    const QByteArray ztxt = Chunk("zTXt", QByteArray("Raw profile type exif\0\0", 23) + deflated);
    const QByteArray compressed =
        signature + ihdr + ztxt + Chunk("IDAT", QByteArray(12, '\0')) + Chunk("IEND", {});
    const TFileDateList out = List(compressed);
    EXPECT_TRUE(out.DatesOutOfReach);
    EXPECT_EQ(Rows(out), QStringList({"PNG text EXIF | IFD0 9003 | 2012:03:04 05:06:07"}));
    EXPECT_EQ(PlanDateWrites(out, NewDate, 1, QTime(5, 6, 7)).Refusal, TDatePlanRefusal::OutOfReach);

    // Chunks some writers put after IEND are read as any other; bytes there that are no chunk are left, but
    // a chunk there cut short leaves the list incomplete.
    const QByteArray picture = signature + ihdr + Chunk("IDAT", QByteArray(12, '\0')) + Chunk("IEND", {});
    const QStringList rows{"PNG iTXt XMP | xmp:CreateDate attribute | 2012-03-04T05:06:07"};
    const struct {
        const char* Name;
        QByteArray Bytes;
        bool Complete;
        QStringList Rows;
    } afterEnd[] = {
        {"XMP after IEND", picture + itxt, true, rows},
        {"XMP after IEND, then bytes that are no chunk", picture + itxt + QByteArray(16, '\0'), true, rows},
        {"XMP after IEND cut short", picture + itxt.left(itxt.size() - 40), false, {}},
    };
    for (const auto& c : afterEnd) {
        SCOPED_TRACE(c.Name);
        const TFileDateList after = List(c.Bytes);
        EXPECT_EQ(after.Complete, c.Complete);
        EXPECT_EQ(Rows(after), c.Rows);
    }
}

namespace {
// A source that counts what is read of it.
class TCountingSource : public TByteSource {
public:
    explicit TCountingSource(const TByteSource& s) : S(s) {}
    quint64 Size() const override { return S.Size(); }
    bool Read(quint64 at, quint64 n, unsigned char* out) const override {
        Read_ += n;
        return S.Read(at, n, out);
    }
    mutable quint64 Read_ = 0;

private:
    const TByteSource& S;
};
} // namespace

// A RAW of 60 MB whose directories stand after its image data: its dates are found through the file, a
// few pages of it read.
TEST(FileDates, ABigFilesDatesAreFoundWithoutReadingItWhole) {
    const QString path = ovtest::sandboxRoot() + "/big.tif";
    constexpr quint32 Data = 60 * 1024 * 1024;
    mdtest::TTiffWriter head(false);
    head.Bytes += "II";
    head.U16(42);
    head.U32(8 + Data);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head.Bytes);
        ASSERT_TRUE(f.resize(8 + Data));
        ASSERT_TRUE(f.seek(8 + Data));
        // The date value's offset, moved past the data.
        mdtest::TTiffWriter w(false);
        w.U16(1);
        w.Entry(0x9003, 2, 20, 8 + Data + 18);
        w.U32(0);
        f.write(w.Bytes + "2015:06:07 08:09:10" + '\0');
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const TFileByteSource file(fd);
    const TCountingSource counted(file);
    const TFileDateList list = ListFileDates(counted);
    ::close(fd);
    EXPECT_EQ(Rows(list), QStringList({"TIFF | IFD0 9003 | 2015:06:07 08:09:10"}));
    EXPECT_LT(counted.Read_, 64u * 1024);
}

// Claims that run past the file, loops and counts no file holds end each reader within the file's size;
// every cut and many damaged bytes of each sample are survived.
TEST(FileDates, DamagedContainersCostNoMoreThanTheirSize) {
    const QByteArray crw = Fixture("formats/CanonRaw.crw");
    QByteArray bigCount = crw;
    {
        // The root heap's table claims 65535 records.
        const quint32 header = quint32(uchar(crw[2])) | quint32(uchar(crw[3])) << 8;
        const qsizetype end = crw.size();
        const quint32 table = quint32(uchar(crw[end - 4])) | quint32(uchar(crw[end - 3])) << 8 |
                              quint32(uchar(crw[end - 2])) << 16 | quint32(uchar(crw[end - 1])) << 24;
        bigCount[qsizetype(header + table)] = '\xFF';
        bigCount[qsizetype(header + table + 1)] = '\xFF';
    }
    QByteArray cr3 = Fixture("formats/CanonRaw.cr3");
    QByteArray bigBox = cr3;
    bigBox.replace(bigBox.indexOf("moov") - 4, 4, Be32(0x7FFFFFF0));
    QByteArray mrw = Fixture("formats/Minolta.mrw");
    QByteArray bigBlock = mrw;
    bigBlock.replace(bigBlock.indexOf(QByteArray("\0TTW", 4)) + 4, 4, Be32(0x7FFFFFF0));
    const QByteArray iptcClaim =
        Jpeg({Segment(0xED, QByteArray("Photoshop 3.0\0", 14) +
                                Resource(0x0404, QByteArray("\x1C\x02\x37\x80\x04\x7F\xFF\xFF\xFF", 9)))});
    for (const QByteArray& damaged : {bigCount, bigBox, bigBlock, iptcClaim}) {
        const TFileDateList list = List(damaged);
        EXPECT_FALSE(list.Complete);
        EXPECT_NE(PlanDateWrites(list, NewDate, 0, QTime(0, 0)).Refusal, TDatePlanRefusal::None);
    }
    QStringList samples{"formats/FujiFilm.raf",        "formats/Minolta.mrw",
                        "formats/CanonRaw.crw",        "formats/CanonRaw.cr3",
                        "formats/Panasonic.rw2",       "formats/DNG.dng",
                        "formats/ExifTool.tif",        "formats/PNG.png",
                        "cameras/Nikon_D70.jpg",       "wild/nikon-p7000-xmp.webp",
                        "wild/phone-exif-at-end.heic", "wild/photo.avif"};
    for (const QString& name : samples) {
        SCOPED_TRACE(qPrintable(name));
        const QByteArray bytes = Fixture(name);
        for (qsizetype cut = 0; cut < bytes.size(); cut += std::max<qsizetype>(1, bytes.size() / 300))
            List(bytes.left(cut));
        for (qsizetype at = 0; at < std::min<qsizetype>(bytes.size(), 4096); at += 7) {
            QByteArray flipped = bytes;
            flipped[at] = char(flipped[at] ^ 0xFF);
            const TFileDateList list = List(flipped);
            for (const TFileDate& d : list.Dates)
                for (const TFileSpan& s : d.Spans)
                    EXPECT_LE(s.At + s.Size, quint64(flipped.size()));
        }
    }
}

namespace {
struct TExtraEntry {
    quint16 Tag, Type;
    quint32 Count, Value;
};
// A small TIFF: IFD0 at 8 with one extra entry, its DateTime at 70 and its EXIF directory at 90 with
// DateTimeOriginal at 108; 20 free bytes at 50 (free) and a GPS directory at 128 whose only entry is of
// type 0.
QByteArray SmallTiff(const TExtraEntry& extra, const QByteArray& free = QByteArray(20, '\0'),
                     const QByteArray& dateTime = "2001:02:03 04:05:06") {
    mdtest::TTiffWriter w(false);
    w.Bytes += "II";
    w.U16(42);
    w.U32(8);
    w.U16(3);
    w.Entry(extra.Tag, extra.Type, extra.Count, extra.Value);
    w.Entry(0x0132, 2, 20, 70);
    w.Entry(0x8769, 4, 1, 90);
    w.U32(0);
    w.Bytes += free.leftJustified(20, '\0', true);
    w.Bytes += dateTime.leftJustified(20, '\0', true);
    w.U16(1);
    w.Entry(0x9003, 2, 20, 108);
    w.U32(0);
    w.Bytes += QByteArray("2000:01:02 03:04:05", 20);
    w.U16(1);
    w.Entry(0x0000, 0, 4, 0);
    w.U32(0);
    return w.Bytes;
}
} // namespace

// A directory that holds none of the dates (GPS, Interop) being unreadable, or an entry of a type nobody
// knows, leaves the list whole; one that may lead to a date does not.
TEST(FileDates, DamageWhereNoDateStandsLeavesTheListWhole) {
    const struct {
        const char* What;
        TExtraEntry Extra;
        bool Complete;
    } cases[] = {
        {"a GPS pointer of 0", {0x8825, 4, 1, 0}, true},
        {"an Interop pointer back at IFD0", {0xA005, 4, 1, 8}, true},
        {"a GPS entry of type 0", {0x8825, 4, 1, 128}, true},
        {"an IFD0 entry of type 0", {0x0100, 0, 1, 0}, true},
        {"an EXIF pointer of type 0", {0x8769, 0, 1, 90}, false},
        {"a date of type 0", {0x9003, 0, 20, 50}, false},
        {"a sub-IFD pointer of 0", {0x014A, 4, 1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TFileDateList list = List(SmallTiff(c.Extra));
        EXPECT_EQ(list.Complete, c.Complete);
        QStringList rows = Rows(list);
        rows.removeAll("TIFF | IFD0 9003 | "); // the date of type 0, listed where it stands
        EXPECT_EQ(rows, QStringList({"TIFF | IFD0 132 | 2001:02:03 04:05:06",
                                     "TIFF | IFD0/EXIF 9003 | 2000:01:02 03:04:05"}));
        EXPECT_EQ(PlanDateWrites(list, NewDate, 60, QTime(0, 0)).Refusal == TDatePlanRefusal::None,
                  c.Complete);
    }
}

// A date overlapped by another value is written only where that value is a text whose NUL comes before the
// date, or a maker note over the date's own text; any other overlap leaves it unwritable.
TEST(FileDates, ADateUnderAnotherValueIsWrittenOnlyPastItsNulOrUnderAMakerNote) {
    const QByteArray date = "2001:02:03 04:05:06", noDate = "2001:12:00 00:00:00";
    const struct {
        const char* What;
        TExtraEntry Extra;
        QByteArray Free, DateTime;
        bool Writable;
    } cases[] = {
        {"a text of 33 bytes ended before the date", {0x0110, 2, 33, 50}, QByteArray("Gemini11"), date, true},
        {"a text running into the date", {0x0110, 2, 33, 50}, QByteArray(20, 'x'), date, false},
        {"an undefined value over the date", {0xC000, 7, 33, 50}, QByteArray("Gemini11"), date, false},
        {"a maker note over the date", {0x927C, 7, 33, 50}, QByteArray("Gemini11"), date, true},
        {"a maker note over a value that is no date", {0x927C, 7, 33, 50}, QByteArray(), noDate, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray tiff = SmallTiff(c.Extra, c.Free, c.DateTime);
        const TFileDateList list = List(tiff);
        ASSERT_EQ(list.Dates.size(), 2u);
        EXPECT_TRUE(list.Complete);
        EXPECT_EQ(list.Dates[0].Writable(), c.Writable);
        EXPECT_TRUE(list.Dates[1].Writable());
        if (!c.Writable) continue;
        const TDatePlan plan = PlanDateWrites(list, NewDate, 60, QTime(0, 0));
        ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None) << plan.Why.constData();
        const QByteArray copy = Applied(tiff, plan);
        // The other value's own bytes up to its NUL stay.
        EXPECT_EQ(copy.mid(50, 20), tiff.mid(50, 20));
        EXPECT_EQ(copy.mid(70, 20), NewDate + '\0');
    }
}

// An EXIF segment headed as some writers have it is read like one with the standard head; the main block,
// whose IFD0 DateTime and original date take the new time, is the first with the standard head, or else the
// first of all.
TEST(FileDates, TheMainExifBlockIsTheFirstStandardOneOrElseTheFirst) {
    const QByteArray two = Fixture("hostile/save-dates-two/second_exif_lowercase.jpg");
    const qsizetype first = two.indexOf(QByteArray("Exif\0\0", 6)), second = two.indexOf("exif");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    QByteArray swapped = two;
    swapped.replace(first, 6, QByteArray("Exif\0\xFF", 6));
    swapped.replace(second, 6, QByteArray("Exif\0\0", 6));
    QByteArray neither = two;
    neither.replace(first, 6, QByteArray("exif\0\0", 6));
    neither.replace(second, 6, QByteArray("eXif\0\xFF", 6));
    const struct {
        const char* What;
        QByteArray Bytes;
        std::vector<bool> TakesNewTime; // IFD0 DateTime and the EXIF directory's two dates, each block
    } cases[] = {
        {"a further block headed exif", two, {true, true, false, false, false, false}},
        {"the standard head second", swapped, {false, false, false, true, true, false}},
        {"no standard head", neither, {true, true, false, false, false, false}},
        {"the only block headed Exif 0 ff",
         Fixture("hostile/save-dates-two/only_exif_ff.jpg"),
         {true, true, false}},
        {"the only block headed exif",
         Fixture("hostile/save-dates-two/only_exif_lowercase.jpg"),
         {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TFileDateList list = List(c.Bytes);
        EXPECT_TRUE(list.Complete);
        std::vector<bool> takes;
        for (const TFileDate& d : list.Dates) {
            EXPECT_TRUE(d.Writable()) << d.Place.constData();
            if (d.Block == TDateBlockKind::Exif) takes.push_back(d.TakesNewTime);
        }
        EXPECT_EQ(takes, c.TakesNewTime);
        EXPECT_EQ(PlanDateWrites(list, NewDate, 60, QTime(0, 0)).Refusal, TDatePlanRefusal::None);
    }
}

// A segment headed "Exif" and a NUL in a way our readers do not take (another byte after the NUL, a few bytes
// of garbage before it) is one other readers read as EXIF: the list is incomplete.
TEST(FileDates, AnExifSegmentOfAHeadOursDoNotTakeLeavesTheListIncomplete) {
    const QByteArray tiff = TiffWithShortExifPointer(false);
    const struct {
        QByteArray Head;
        bool Complete;
    } cases[] = {
        {QByteArray("Exif\0\0", 6), true},    {QByteArray("EXIF\0\0", 6), true},
        {QByteArray("Exif\0\xFF", 6), true},  {QByteArray("Exif\0\x01", 6), false},
        {QByteArray("xyExif\0\0", 8), false}, {QByteArray("ExiF\0\x20", 6), false},
        {QByteArray("Exit\0\0", 6), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Head.toHex().toStdString());
        const TFileDateList list = List(Jpeg({Segment(0xE1, c.Head + tiff)}));
        EXPECT_EQ(list.Complete, c.Complete);
        EXPECT_EQ(list.Dates.size(), c.Complete && !c.Head.startsWith("Exit") ? 2u : 0u);
    }
}

// The further pictures of a multi-picture file hold dates of their own, which move by the shift; an index
// that cannot be followed leaves the list incomplete.
TEST(FileDates, AMultiPictureFilesFurtherPicturesAreListedOrTheListIsIncomplete) {
    const QByteArray mpf = Fixture("dates/mpf.jpg");
    const qsizetype header = mpf.indexOf(QByteArray("MPF\0", 4)) + 4;
    ASSERT_GT(header, 4);
    // The second entry of the index: its size and offset, little-endian.
    const qsizetype second = header + 50 + 16;
    const auto with = [&](qsizetype at, quint32 v) {
        QByteArray b = mpf;
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    const TFileDateList list = List(mpf);
    EXPECT_TRUE(list.Complete);
    QStringList further;
    for (const TFileDate& d : list.Dates)
        if (d.Container.contains("MPF")) {
            further << QString::fromLatin1(d.Container + " | " + d.Place + " | " + d.Text);
            EXPECT_FALSE(d.TakesNewTime);
            EXPECT_TRUE(d.Writable());
        }
    EXPECT_EQ(further, QStringList({"JPEG MPF picture APP1 | IFD0 132 | 2008:07:31 17:20:21",
                                    "JPEG MPF picture APP1 | IFD0/EXIF 9003 | 2007:06:15 04:42:32",
                                    "JPEG MPF picture APP1 | IFD0/EXIF 9004 | 2007:06:15 04:42:32"}));
    const quint32 offset = quint32(mpf.size() - header) - 3565;
    const struct {
        const char* What;
        QByteArray Bytes;
    } damaged[] = {
        {"an offset into the first picture", with(second + 8, 16)},
        {"an offset past the file", with(second + 8, offset + 4000)},
        {"a size past the file", with(second + 4, 4000)},
        {"an offset to no picture", with(second + 8, offset + 2)},
        {"more pictures than the index holds", with(header + 8 + 2 + 24 + 4, 16 * 1000)},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.What);
        const TFileDateList d = List(c.Bytes);
        EXPECT_FALSE(d.Complete);
        EXPECT_EQ(PlanDateWrites(d, NewDate, 60, QTime(0, 0)).Refusal, TDatePlanRefusal::Unreadable);
    }
}

// The IPTC of an AFCP trailer after the picture is listed where it stands and moves in place; a trailer whose
// offsets lead outside it, or of a form not read, leaves the list incomplete.
TEST(FileDates, AnAfcpTrailersIptcIsListedOrTheListIsIncomplete) {
    const QByteArray afcp = Fixture("formats/AFCP.jpg");
    const qsizetype pointer = afcp.size() - 8; // the foot's offset of the head
    const qsizetype head =
        qsizetype(quint32(uchar(afcp[pointer])) << 24 | quint32(uchar(afcp[pointer + 1])) << 16 |
                  quint32(uchar(afcp[pointer + 2])) << 8 | uchar(afcp[pointer + 3]));
    const qsizetype iptc = afcp.indexOf("IPTC", head); // its entry: tag, size, offset
    const qsizetype picture = afcp.indexOf("\xFF\xDA");
    ASSERT_GT(head, picture);
    ASSERT_EQ(iptc, head + 12);
    const auto with = [&](qsizetype at, const QByteArray& v) {
        return QByteArray(afcp).replace(at, v.size(), v);
    };

    const TFileDateList list = List(afcp);
    EXPECT_TRUE(list.Complete);
    EXPECT_EQ(Rows(list), QStringList({"JPEG AFCP IPTC | 2:55 | 20051223"}));
    const TDatePlan plan = PlanDateWrites(list, NewDate, 26 * 3600, QTime(0, 0));
    ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None);
    EXPECT_EQ(Rows(List(Applied(afcp, plan))), QStringList({"JPEG AFCP IPTC | 2:55 | 20051224"}));

    const struct {
        const char* What;
        QByteArray Bytes;
    } damaged[] = {
        {"a head past the file", with(pointer, Be32(0x7FFFFFF0))},
        {"a head in the picture", with(pointer, Be32(quint32(picture + 8)))},
        {"a head among the segments", with(pointer, Be32(2))},
        {"IPTC past the file", with(iptc + 8, Be32(0x7FFFFFF0))},
        {"IPTC in the picture", with(iptc + 8, Be32(quint32(picture + 8)))},
        {"IPTC running past the file", with(iptc + 4, Be32(quint32(afcp.size())))},
        {"more entries than the trailer holds", with(head + 6, QByteArray("\xFF\xFF", 2))},
        {"the little-endian form", with(pointer - 4, "AXS*")},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.What);
        const TFileDateList d = List(c.Bytes);
        EXPECT_FALSE(d.Complete);
        EXPECT_EQ(PlanDateWrites(d, NewDate, 60, QTime(0, 0)).Refusal, TDatePlanRefusal::Unreadable);
    }

    // A chain of two: the earlier one's foot stands just before the last one's head. Each is read, and moves;
    // one of the chain that cannot be read whole leaves the list incomplete.
    const QByteArray chain = Fixture("hostile/save-dates-three/canon40d_two_afcp_trailers.jpg");
    const qsizetype last = chain.lastIndexOf("AXS!", chain.size() - 13);
    const qsizetype earlierFoot = last - 12;
    ASSERT_EQ(chain.mid(earlierFoot, 4), "AXS!");
    const TFileDateList both = List(chain);
    EXPECT_TRUE(both.Complete);
    ASSERT_EQ(both.Dates.size(), 11u);
    const TDatePlan moved = PlanDateWrites(both, NewDate, 26 * 3600, QTime(0, 0));
    ASSERT_EQ(moved.Refusal, TDatePlanRefusal::None);
    const QStringList rows = Rows(List(Applied(chain, moved)));
    EXPECT_EQ(rows.filter("AFCP IPTC | 2:55 | 20080531").size(), 2) << rows.join('\n').toStdString();
    const auto chainWith = [&](qsizetype at, const QByteArray& v) {
        return QByteArray(chain).replace(at, v.size(), v);
    };
    for (const QByteArray& bytes : {chainWith(earlierFoot + 4, Be32(quint32(last + 4))),
                                    chainWith(earlierFoot + 4, Be32(1)), chainWith(earlierFoot, "AXS*")}) {
        const TFileDateList d = List(bytes);
        EXPECT_FALSE(d.Complete);
        EXPECT_EQ(PlanDateWrites(d, NewDate, 60, QTime(0, 0)).Refusal, TDatePlanRefusal::Unreadable);
    }
}

// A value of the outer file that stands on a preview's date, or a CIFF capture time pointing into another
// record, leaves that date unwritable: the copy is refused rather than the other value changed.
TEST(FileDates, ADateOnAnotherContainersValueIsNotWritten) {
    const QByteArray rw2 = Fixture("formats/Panasonic.rw2");
    const TFileDateList before = List(rw2);
    const auto preview = std::find_if(before.Dates.begin(), before.Dates.end(), [](const TFileDate& d) {
        return d.Container.contains("preview") && d.Place == "IFD0 132";
    });
    ASSERT_NE(preview, before.Dates.end());
    ASSERT_TRUE(preview->Writable());
    // Point IFD0's Make at the preview's DateTime.
    QByteArray onPreview = rw2;
    const auto u16 = [&](qsizetype at) { return quint16(uchar(rw2[at]) | uchar(rw2[at + 1]) << 8); };
    const qsizetype ifd0 = qsizetype(u16(4) | quint32(u16(6)) << 16);
    bool found = false;
    for (qsizetype e = ifd0 + 2; e < ifd0 + 2 + 12 * u16(ifd0); e += 12)
        if (u16(e) == 0x010F) {
            const quint32 at = quint32(preview->Spans[0].At);
            for (int i = 0; i < 4; ++i)
                onPreview[e + 8 + i] = char((at >> (8 * i)) & 0xFF);
            found = true;
        }
    ASSERT_TRUE(found);
    const std::size_t previewIndex = std::size_t(preview - before.Dates.begin());
    const TFileDateList after = List(onPreview);
    ASSERT_EQ(after.Dates.size(), before.Dates.size());
    for (std::size_t i = 0; i < after.Dates.size(); ++i) {
        SCOPED_TRACE((after.Dates[i].Container + ' ' + after.Dates[i].Place).constData());
        EXPECT_EQ(after.Dates[i].Writable(), i != previewIndex);
    }
    EXPECT_EQ(PlanDateWrites(after, NewDate, 60, QTime(0, 0)).Refusal, TDatePlanRefusal::NotWritable);

    for (const char* crw : {"hostile/save-dates-two/crw_date_record_over_imageinfo_width.crw",
                            "hostile/save-dates-two/crw_date_record_over_imageinfo_rotation.crw"}) {
        SCOPED_TRACE(crw);
        const TFileDateList list = List(Fixture(crw));
        EXPECT_TRUE(list.Complete);
        ASSERT_EQ(list.Dates.size(), 1u);
        EXPECT_FALSE(list.Dates[0].Writable());
        EXPECT_EQ(PlanDateWrites(list, NewDate, 60, QTime(0, 0)).Refusal, TDatePlanRefusal::NotWritable);
    }
}

namespace {
QByteArray BeN(quint64 v, int n) {
    QByteArray b;
    for (int i = n - 1; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}
QByteArray Box(const QByteArray& type, const QByteArray& data) {
    return Be32(quint32(8 + data.size())) + type + data;
}
QByteArray FullBox(const QByteArray& type, int version, const QByteArray& data) {
    return Box(type, char(version) + QByteArray(3, '\0') + data);
}

// How a made HEIC lays out its Exif item (a TIFF block after "Exif\0\0") and its XMP item.
struct THeifForm {
    const char* Name;
    int IlocVersion = 1;
    int OffsetSize = 4, LengthSize = 4, BaseSize = 0;
    int InfeVersion = 2;
    int ExifMethod = 0;
    bool SplitExif = false; // the Exif item in two extents with other bytes between, cut inside a date
    quint64 PastEnd = 0;    // the Exif extent placed this far past the data
    bool NoIloc = false;
    qsizetype Keep = 0; // bytes of the file kept (0: all of it; below 0: all but that many)
    bool Complete = true;
    // The content encoding the XMP item's entry names: whatever its bytes look like, they are no text to
    // read or write in place.
    const char* XmpEncoding = nullptr;
};

QByteArray MadeHeif(const THeifForm& f) {
    // IFD0's DateTime stands at 38 of the TIFF block, so at 48 of the item.
    const QByteArray exif = Be32(6) + QByteArray("Exif\0\0", 6) + TiffWithShortExifPointer(false);
    const QByteArray xmp = Packet("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
                                  "xmp:CreateDate='2002-03-04T05:06:07'/>");
    const qsizetype split = f.SplitExif ? 48 + 5 : exif.size();
    const QByteArray between = f.SplitExif ? QByteArray(7, '\x77') : QByteArray();
    const QByteArray data = exif.left(split) + between + exif.mid(split) + xmp;
    const auto infe = [&f](quint32 id, const QByteArray& type, const QByteArray& rest) {
        return FullBox("infe", f.InfeVersion,
                       BeN(id, f.InfeVersion == 3 ? 4 : 2) + BeN(0, 2) + type + '\0' + rest);
    };
    const QByteArray iinf =
        FullBox("iinf", 0,
                BeN(2, 2) + infe(1, "Exif", {}) +
                    infe(2, "mime",
                         QByteArray("application/rdf+xml\0", 20) +
                             (f.XmpEncoding ? QByteArray(f.XmpEncoding) + '\0' : QByteArray())));
    const QByteArray ftyp = Box("ftyp", "heic" + Be32(0) + "mif1heic");
    const QByteArray hdlr = FullBox("hdlr", 0, Be32(0) + "pict" + QByteArray(13, '\0'));
    // The locations once the data's place is known; the meta box has the same size whatever they say.
    const auto iloc = [&](quint64 dataAt) {
        const int idSize = f.IlocVersion == 2 ? 4 : 2;
        const auto item = [&](quint32 id, int method, const std::vector<TFileSpan>& extents) {
            QByteArray e = BeN(id, idSize);
            if (f.IlocVersion >= 1) e += BeN(quint64(method), 2);
            const quint64 base = f.BaseSize ? extents.front().At : 0;
            e += BeN(0, 2) + BeN(base, f.BaseSize) + BeN(extents.size(), 2);
            for (const TFileSpan& x : extents)
                e += BeN(x.At - base, f.OffsetSize) + BeN(x.Size, f.LengthSize);
            return e;
        };
        const quint64 n = quint64(exif.size()), s = quint64(split);
        const std::vector<TFileSpan> exifAt =
            f.SplitExif
                ? std::vector<TFileSpan>{{dataAt, s}, {dataAt + s + quint64(between.size()), n - s}}
                : std::vector<TFileSpan>{{dataAt + (f.PastEnd ? quint64(data.size()) + f.PastEnd : 0), n}};
        return FullBox("iloc", f.IlocVersion,
                       char(f.OffsetSize << 4 | f.LengthSize) + QByteArray(1, char(f.BaseSize << 4)) +
                           BeN(2, idSize) + item(1, f.ExifMethod, exifAt) +
                           item(2, 0, {{dataAt + quint64(data.size() - xmp.size()), quint64(xmp.size())}}));
    };
    const auto meta = [&](quint64 dataAt) {
        return FullBox("meta", 0, hdlr + iinf + (f.NoIloc ? QByteArray() : iloc(dataAt)));
    };
    const QByteArray file = ftyp + meta(quint64(ftyp.size() + meta(0).size() + 8)) + Box("mdat", data);
    return f.Keep == 0 ? file : file.left(f.Keep > 0 ? f.Keep : file.size() + f.Keep);
}

// A WebP's chunk of a type, with its pad byte.
QByteArray RiffChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray size(4, '\0');
    for (int i = 0; i < 4; ++i)
        size[i] = char((data.size() >> (8 * i)) & 0xFF);
    return type + size + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}
// The WebP with its RIFF size set to what follows it, less trim.
QByteArray WithRiffSize(QByteArray webp, int trim = 0) {
    const qint64 n = webp.size() - 8 - trim;
    for (int i = 0; i < 4; ++i)
        webp[4 + i] = char((n >> (8 * i)) & 0xFF);
    return webp;
}
} // namespace

// A HEIC's Exif and XMP items are found through every form of their tables, in one extent or in several (a
// date cut by an extent's end is written in its two parts); a table this reader does not know, an item made
// another way, stored compressed or standing past the end, a file cut short leave the list incomplete and the
// copy refused.
TEST(FileDates, HeifItemsAreReadThroughTheirTablesOrTheListIsIncomplete) {
    const QStringList rows{"HEIC Exif | IFD0 132 | 2001:02:03 04:05:06",
                           "HEIC Exif | IFD0/EXIF 9003 | 2000:01:02 03:04:05",
                           "HEIC XMP | xmp:CreateDate attribute | 2002-03-04T05:06:07"};
    const THeifForm forms[] = {
        {"iloc version 0", 0},
        {"iloc version 1, base offsets, 8-byte offsets and lengths", 1, 8, 8, 4},
        {"iloc version 2, item entries version 3", 2, 4, 4, 0, 3},
        {"Exif item in two extents", 1, 4, 4, 0, 2, 0, true},
        {"Exif item made from the meta box's own data", 1, 4, 4, 0, 2, 1, false, 0, false, 0, false},
        {"iloc version 3", 3, 4, 4, 0, 2, 0, false, 0, false, 0, false},
        {"item entry version 4", 1, 4, 4, 0, 4, 0, false, 0, false, 0, false},
        {"Exif extent past the end", 1, 4, 4, 0, 2, 0, false, 1000, false, 0, false},
        {"no iloc", 1, 4, 4, 0, 2, 0, false, 0, true, 0, false},
        {"cut inside the meta box", 1, 4, 4, 0, 2, 0, false, 0, false, 60, false},
        {"cut inside the XMP item", 1, 4, 4, 0, 2, 0, false, 0, false, -30, false},
        {"XMP item with a content encoding", 1, 4, 4, 0, 2, 0, false, 0, false, 0, false, "deflate"},
    };
    for (const THeifForm& f : forms) {
        SCOPED_TRACE(f.Name);
        const QByteArray bytes = MadeHeif(f);
        const TFileDateList list = List(bytes);
        EXPECT_EQ(list.Format, QString("HEIC"));
        EXPECT_EQ(list.Complete, f.Complete);
        const TDatePlan plan = PlanDateWrites(list, NewDate, 3600, QTime(12, 0));
        if (!f.Complete) {
            EXPECT_EQ(plan.Refusal, TDatePlanRefusal::Unreadable);
            continue;
        }
        EXPECT_EQ(Rows(list), rows);
        for (const TFileDate& d : list.Dates) {
            QByteArray held;
            for (const TFileSpan& s : d.Spans)
                held += bytes.mid(qsizetype(s.At), qsizetype(s.Size));
            EXPECT_TRUE(held.startsWith(d.Text)) << d.Place.constData();
        }
        EXPECT_EQ(list.Dates.front().Spans.size(), f.SplitExif ? 2u : 1u);
        ASSERT_EQ(plan.Refusal, TDatePlanRefusal::None) << plan.Why.constData();
        const TFileDateList copy = List(Applied(bytes, plan));
        QByteArray why;
        EXPECT_TRUE(CopyDatesAsPlanned(list, plan, copy, &why)) << why.constData();
        EXPECT_EQ(copy.Dates.front().Text, NewDate);
    }
}

// A WebP's chunks are read with their pad bytes; a RIFF size that is not the file's or a chunk cut short
// leave the list incomplete.
TEST(FileDates, WebpChunksAreReadWholeOrTheListIsIncomplete) {
    const QByteArray webp = Fixture("wild/nikon-p7000-xmp.webp");
    const QStringList rows = Rows(List(webp));
    ASSERT_EQ(rows.size(), 6);
    const qsizetype vp8 = webp.indexOf("VP8 ");
    QByteArray padded = webp;
    padded.insert(vp8, RiffChunk("ICCP", "abc"));
    const struct {
        const char* Name;
        QByteArray Bytes;
        bool Complete;
    } cases[] = {
        {"a chunk of odd size before the EXIF chunk, padded", WithRiffSize(padded), true},
        {"two bytes after the RIFF data", webp + QByteArray(2, '\0'), false},
        {"the RIFF size short of the file", WithRiffSize(webp, 12), false},
        {"cut inside the XMP chunk", WithRiffSize(webp.left(webp.size() - 100)), false},
        {"cut inside the EXIF chunk", webp.left(webp.indexOf("EXIF") + 100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TFileDateList list = List(c.Bytes);
        EXPECT_EQ(list.Format, QString("WEBP"));
        EXPECT_EQ(list.Complete, c.Complete);
        if (c.Complete)
            EXPECT_EQ(Rows(list), rows);
        else
            EXPECT_EQ(PlanDateWrites(list, NewDate, 0, QTime(0, 0)).Refusal, TDatePlanRefusal::Unreadable);
    }
}
