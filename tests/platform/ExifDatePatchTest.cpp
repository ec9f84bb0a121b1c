#include "platform/metadata/ExifDatePatch.h"
#include "MetadataTestUtil.h"
#include "platform/metadata/ByteSource.h"
#include "support/ChildTask.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {
using mdtest::Segment;
const QByteArray NewDate = "2014:05:06 07:08:09";

// A JPEG head of SOI, an EXIF segment (IFD0 with DateTime and the EXIF pointer, the EXIF directory with
// DateTimeOriginal, then the two values) and the start of the image data, shaped by the options.
struct TLayout {
    bool Big = false;
    bool DateTime = true;
    bool Original = true;
    bool ExifPointer = true;
    quint16 DateType = 2;
    quint32 DateCount = 20;
    bool DuplicateDate = false;
    bool DateInTable = false;  // the DateTime value points into the IFD0 table
    bool DatePastEnd = false;  // the DateTime value runs past the segment
    bool SecondExif = false;   // another EXIF segment follows
    bool SharedValue = false;  // both tags point at one value
    bool Ifd0Original = false; // IFD0 holds a DateTimeOriginal too (as NEFs do)
    bool NoIfd0 = false;       // the header gives IFD0 at 0: the directories stand where they were, unnamed
};

using mdtest::TTiffWriter;

QByteArray MakeJpeg(const TLayout& l) {
    TTiffWriter w(l.Big);
    w.Bytes += l.Big ? "MM" : "II";
    w.U16(42);
    w.U32(l.NoIfd0 ? 0 : 8);
    QList<int> ifd0Tags;
    if (l.DateTime) ifd0Tags << 0x0132;
    if (l.DuplicateDate) ifd0Tags << 0x0132;
    if (l.ExifPointer) ifd0Tags << 0x8769;
    if (l.Ifd0Original) ifd0Tags << 0x9003;
    const quint32 ifd0Size = 2 + 12 * quint32(ifd0Tags.size()) + 4;
    const quint32 exifIfd = 8 + ifd0Size;
    const quint32 exifSize = 2 + (l.Original ? 12 : 0) + 4;
    const quint32 dateValue = exifIfd + exifSize;
    const quint32 originalValue = l.SharedValue ? dateValue : dateValue + 24;
    const quint32 end = dateValue + 48;
    w.U16(quint16(ifd0Tags.size()));
    for (const int tag : ifd0Tags) {
        if (tag == 0x0132)
            w.Entry(0x0132, l.DateType, l.DateCount,
                    l.DateInTable   ? 10
                    : l.DatePastEnd ? end - 10
                                    : dateValue);
        else if (tag == 0x9003)
            w.Entry(0x9003, 2, 20, originalValue);
        else
            w.Entry(0x8769, 4, 1, exifIfd);
    }
    w.U32(0);
    w.U16(l.Original ? 1 : 0);
    if (l.Original) w.Entry(0x9003, 2, 20, originalValue);
    w.U32(0);
    QByteArray values(48, '\0');
    values.replace(0, 19, "2008:05:30 15:56:01");
    values.replace(24, 19, "2008:05:30 15:56:02");
    w.Bytes += values;

    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += Segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    jpeg += Segment(0xE1, QByteArray("Exif\0\0", 6) + w.Bytes);
    if (l.SecondExif) jpeg += Segment(0xE1, QByteArray("Exif\0\0", 6) + w.Bytes);
    jpeg += Segment(0xDB, QByteArray(65, '\1'));
    jpeg += Segment(0xDA, QByteArray(10, '\0'));
    jpeg += QByteArray(100, '\x55');
    jpeg += "\xFF\xD9";
    return jpeg;
}

bool Find(const QByteArray& data, TExifDateSpots& spots) {
    return FindJpegExifDateSpots(data.constData(), data.size(), spots);
}
} // namespace

TEST(ExifDatePatch, FindsBothDatesInEitherByteOrderAndRefusesEveryOtherLayout) {
    struct TCase {
        const char* What;
        TLayout Layout;
        bool Patchable;
    };
    const auto with = [](auto change) {
        TLayout l;
        change(l);
        return l;
    };
    const TCase cases[] = {
        {"Intel byte order", TLayout{}, true},
        {"Motorola byte order", with([](TLayout& l) { l.Big = true; }), true},
        {"one value shared by both tags", with([](TLayout& l) { l.SharedValue = true; }), true},
        {"no DateTime", with([](TLayout& l) { l.DateTime = false; }), false},
        {"no DateTimeOriginal", with([](TLayout& l) { l.Original = false; }), false},
        {"no EXIF directory", with([](TLayout& l) { l.ExifPointer = false; }), false},
        {"19 bytes", with([](TLayout& l) { l.DateCount = 19; }), false},
        {"21 bytes", with([](TLayout& l) { l.DateCount = 21; }), false},
        {"not ASCII", with([](TLayout& l) { l.DateType = 7; }), false},
        {"DateTime twice", with([](TLayout& l) { l.DuplicateDate = true; }), false},
        {"value inside a directory", with([](TLayout& l) { l.DateInTable = true; }), false},
        {"value past the segment", with([](TLayout& l) { l.DatePastEnd = true; }), false},
        {"two EXIF segments", with([](TLayout& l) { l.SecondExif = true; }), false},
        {"DateTimeOriginal in IFD0 too", with([](TLayout& l) { l.Ifd0Original = true; }), false},
        {"IFD0 at offset 0", with([](TLayout& l) { l.NoIfd0 = true; }), false},
        {"Motorola, no DateTimeOriginal", with([](TLayout& l) {
             l.Big = true;
             l.Original = false;
         }),
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray jpeg = MakeJpeg(c.Layout);
        TExifDateSpots spots;
        ASSERT_EQ(Find(jpeg, spots), c.Patchable);
        if (!c.Patchable) {
            EXPECT_EQ(spots.DateTime, -1);
            // A header that names no IFD0 leaves nothing to read: the block holds no date any reader finds.
            std::vector<TExifDate> dates;
            if (c.Layout.NoIfd0) {
                EXPECT_TRUE(ListExifDates(jpeg.constData(), jpeg.size(), dates));
                EXPECT_TRUE(dates.empty());
            }
            continue;
        }
        EXPECT_EQ(jpeg.mid(int(spots.DateTime), 20), QByteArray("2008:05:30 15:56:01\0", 20));
        EXPECT_EQ(jpeg.mid(int(spots.DateTimeOriginal), 20), c.Layout.SharedValue
                                                                 ? QByteArray("2008:05:30 15:56:01\0", 20)
                                                                 : QByteArray("2008:05:30 15:56:02\0", 20));
        QByteArray patched = jpeg;
        ASSERT_TRUE(PatchExifDates(patched, spots, NewDate));
        EXPECT_EQ(patched.mid(int(spots.DateTime), 20), NewDate + '\0');
        EXPECT_EQ(patched.mid(int(spots.DateTimeOriginal), 20), NewDate + '\0');
        EXPECT_EQ(patched.size(), jpeg.size());
    }
}

namespace {
// A fuller EXIF block (Intel order) with every kind of structure a date could land on: IFD0 (Make,
// DateTime, EXIF and GPS pointers) at 8, IFD1 (thumbnail) at 100, the EXIF directory (DateTimeOriginal,
// DateTimeDigitized, MakerNote, Interop pointer) at 140, Interop at 200, GPS at 220, the four strings at
// 240/260/280/300, the thumbnail at 400..416 and the maker note at 440..472. Each field moves one pointer.
struct TFullLayout {
    quint32 Make = 240, DateTime = 260, Original = 280, Digitized = 300;
    quint32 ExifIfd = 140, Ifd1Next = 0;
    quint32 DigitizedCount = 20;
    bool DigitizedTwice = false; // the maker note's slot holds a second DateTimeDigitized
    QByteArray Xmp;              // an XMP segment (its whole body) after the EXIF segment
};

QByteArray MakeFullJpeg(const TFullLayout& l) {
    TTiffWriter w(false);
    const auto at = [&w](int offset) {
        while (w.Bytes.size() < offset)
            w.Bytes += '\0';
    };
    w.Bytes += "II";
    w.U16(42);
    w.U32(8);
    w.U16(4);
    w.Entry(0x010F, 2, 20, l.Make);
    w.Entry(0x0132, 2, 20, l.DateTime);
    w.Entry(0x8769, 4, 1, l.ExifIfd);
    w.Entry(0x8825, 4, 1, 220);
    w.U32(100);
    at(100);
    w.U16(2);
    w.Entry(0x0201, 4, 1, 400);
    w.Entry(0x0202, 4, 1, 16);
    w.U32(l.Ifd1Next);
    at(140);
    w.U16(4);
    w.Entry(0x9003, 2, 20, l.Original);
    w.Entry(0x9004, 2, l.DigitizedCount, l.Digitized);
    if (l.DigitizedTwice)
        w.Entry(0x9004, 2, 20, l.Digitized);
    else
        w.Entry(0x927C, 7, 32, 440);
    w.Entry(0xA005, 4, 1, 200);
    w.U32(0);
    at(200);
    w.U16(1);
    w.Entry(0x0001, 2, 4, 0x00383952); // "R98" inline
    w.U32(0);
    at(220);
    w.U16(1);
    w.Entry(0x0000, 1, 4, 0x00000202);
    w.U32(0);
    at(240);
    w.Bytes += QByteArray("Maker Name Co. Ltd.\0", 20);
    w.Bytes += QByteArray("2008:05:30 15:56:01\0", 20);
    w.Bytes += QByteArray("2008:05:30 15:56:02\0", 20);
    w.Bytes += QByteArray("2008:05:30 15:56:03\0", 20);
    at(400);
    w.Bytes += QByteArray("\xFF\xD8\xFF\xD9", 4) + QByteArray(12, '\x11');
    at(440);
    w.Bytes += QByteArray(32, '\x22');
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += Segment(0xE1, QByteArray("Exif\0\0", 6) + w.Bytes);
    if (!l.Xmp.isEmpty()) jpeg += Segment(0xE1, l.Xmp);
    jpeg += Segment(0xDA, QByteArray(10, '\0'));
    jpeg += QByteArray(100, '\x55');
    jpeg += "\xFF\xD9";
    return jpeg;
}

QByteArray XmpSegment(const char* signature, const QByteArray& packet) {
    return QByteArray(signature) + '\0' + packet;
}
} // namespace

TEST(ExifDatePatch, RefusesADateThatSharesBytesWithAnyOtherDirectoryValueOrBlock) {
    struct TCase {
        const char* What;
        TFullLayout Layout;
        bool Patchable;
    };
    const auto with = [](auto change) {
        TFullLayout l;
        change(l);
        return l;
    };
    const TCase cases[] = {
        {"every structure apart", TFullLayout{}, true},
        {"both dates on one value of their own", with([](TFullLayout& l) { l.Original = 260; }), true},
        {"DateTime on the GPS directory", with([](TFullLayout& l) { l.DateTime = 220; }), false},
        {"DateTime on the thumbnail directory", with([](TFullLayout& l) { l.DateTime = 100; }), false},
        {"DateTime on the thumbnail", with([](TFullLayout& l) { l.DateTime = 396; }), false},
        {"DateTimeOriginal on the Interop directory", with([](TFullLayout& l) { l.Original = 200; }), false},
        {"DateTimeOriginal inside the maker note", with([](TFullLayout& l) { l.Original = 445; }), false},
        {"Make shares DateTime", with([](TFullLayout& l) { l.Make = 260; }), false},
        {"Make starts inside DateTime", with([](TFullLayout& l) { l.Make = 265; }), false},
        // Its text ends at 259: what it declares past its NUL nobody reads.
        {"Make declared over DateTime past its NUL", with([](TFullLayout& l) { l.Make = 250; }), true},
        {"DateTimeDigitized shares DateTimeOriginal", with([](TFullLayout& l) { l.Digitized = 280; }), false},
        {"DateTimeDigitized on the thumbnail", with([](TFullLayout& l) { l.Digitized = 404; }), false},
        {"DateTimeDigitized of 19 bytes", with([](TFullLayout& l) { l.DigitizedCount = 19; }), false},
        {"DateTimeDigitized twice", with([](TFullLayout& l) { l.DigitizedTwice = true; }), false},
        {"XMP without capture dates", with([](TFullLayout& l) {
             l.Xmp = XmpSegment("http://ns.adobe.com/xap/1.0/",
                                "<x:xmpmeta><rdf:RDF xmp:Rating=\"3\"/></x:xmpmeta>");
         }),
         true},
        {"XMP with its own capture date", with([](TFullLayout& l) {
             l.Xmp = XmpSegment("http://ns.adobe.com/xap/1.0/",
                                "<x:xmpmeta xmp:CreateDate=\"2008-05-30T15:56:03\"></x:xmpmeta>");
         }),
         false},
        {"XMP with the date the photo was taken", with([](TFullLayout& l) {
             l.Xmp = XmpSegment("http://ns.adobe.com/xap/1.0/",
                                "<photoshop:DateCreated>2008-05-30</photoshop:DateCreated>");
         }),
         false},
        {"extended XMP", with([](TFullLayout& l) {
             l.Xmp = XmpSegment("http://ns.adobe.com/xmp/extension/", QByteArray(40, 'x'));
         }),
         false},
        {"both dates and DateTimeDigitized on one value", with([](TFullLayout& l) {
             l.Original = 260;
             l.Digitized = 260;
         }),
         false},
        {"EXIF pointer back to IFD0", with([](TFullLayout& l) { l.ExifIfd = 8; }), false},
        {"thumbnail directory chained back to IFD0", with([](TFullLayout& l) { l.Ifd1Next = 8; }), false},
        {"thumbnail directory chained to the EXIF directory", with([](TFullLayout& l) { l.Ifd1Next = 140; }),
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray jpeg = MakeFullJpeg(c.Layout);
        TExifDateSpots spots;
        ASSERT_EQ(Find(jpeg, spots), c.Patchable);
        if (!c.Patchable) continue;
        constexpr int tiff = 2 + 4 + 6; // SOI, marker and length, "Exif\0\0"
        EXPECT_EQ(spots.DateTime, tiff + c.Layout.DateTime);
        EXPECT_EQ(spots.DateTimeOriginal, tiff + c.Layout.Original);
        EXPECT_EQ(spots.DateTimeDigitized, tiff + c.Layout.Digitized);
        // The digitised date moves by the shift from its own value; the other two take the new date.
        QByteArray patched = jpeg;
        ASSERT_TRUE(PatchExifDates(patched, spots, NewDate, -3600 - 2));
        EXPECT_EQ(patched.mid(int(spots.DateTimeDigitized), 20), QByteArray("2008:05:30 14:56:01\0", 20));
        EXPECT_EQ(patched.mid(int(spots.DateTimeOriginal), 20), NewDate + '\0');
    }
}

TEST(ExifDatePatch, DatesMoveByWholeSecondsKeepingTheirForm) {
    const struct {
        const char* Text;
        qint64 Seconds;
        const char* Exif; // ShiftExifDateText, empty: refused
    } exif[] = {{"2008:05:30 15:56:01", 3723, "2008:05:30 16:58:04"},
                {"2008:12:31 23:59:59", 1, "2009:01:01 00:00:00"},
                {"2008:03:01 00:00:00", -1, "2008:02:29 23:59:59"}, // a leap year
                {"2008:05:30 15:56:01", 0, "2008:05:30 15:56:01"},
                {"    :  :     :  :  ", 5, ""},
                {"0000:00:00 00:00:00", 5, ""},
                {"2008:13:30 15:56:01", 5, ""},
                {"9999:12:31 23:59:59", 1, ""},
                {"2008:05:30 15:56", 5, ""}};
    for (const auto& c : exif)
        EXPECT_EQ(ShiftExifDateText(c.Text, c.Seconds), QByteArray(c.Exif)) << c.Text << " " << c.Seconds;
    const QTime capturedAt(15, 56, 1);
    const struct {
        const char* Text;
        qint64 Seconds;
        const char* Xmp;
    } xmp[] = {{"2008-05-30T15:56:01", -3600, "2008-05-30T14:56:01"},
               {"2008-05-30T15:56:01-04:00", 3723, "2008-05-30T16:58:04-04:00"},
               {"2008-05-30T15:56:01.25Z", 60, "2008-05-30T15:57:01.25Z"},
               {"2008-05-30T23:30+09:00", 3600, "2008-05-31T00:30+09:00"},
               {"2008:05:10 20:55:15+09:00", -21, "2008:05:10 20:54:54+09:00"},
               {"2008-05-30", -16 * 3600, "2008-05-29"}, // a day alone, taken at the capture's time
               {"2008-05-30", 3600, "2008-05-30"},
               {"2008-05", 3600, ""},
               {"2008", 3600, ""},
               {"yesterday", 3600, ""}};
    for (const auto& c : xmp)
        EXPECT_EQ(ShiftXmpDateText(c.Text, c.Seconds, capturedAt), QString(c.Xmp))
            << c.Text << " " << c.Seconds;
}

TEST(ExifDatePatch, RefusesCutHeadsBrokenFilesAndWrongDates) {
    const QByteArray jpeg = MakeJpeg(TLayout{});
    TExifDateSpots spots;
    ASSERT_TRUE(Find(jpeg, spots));
    // The head must reach past the EXIF segment, to the image data.
    EXPECT_FALSE(FindJpegExifDateSpots(jpeg.constData(), spots.DateTimeOriginal + 10, spots));
    EXPECT_FALSE(Find(jpeg.mid(2), spots));  // no start of image
    EXPECT_FALSE(Find(QByteArray(), spots)); // nothing at all
    EXPECT_FALSE(Find(QByteArray(4096, '\xFF'), spots));
    for (const QString& name : QDir(ovtest::testFixture("broken")).entryList(QDir::Files)) {
        SCOPED_TRACE(qPrintable(name));
        const QByteArray bytes = ovtest::readFile(ovtest::testFixture("broken/" + name));
        TExifDateSpots ignored;
        FindJpegExifDateSpots(bytes.constData(), bytes.size(), ignored); // survives, whatever it answers
    }

    ASSERT_TRUE(Find(jpeg, spots));
    for (const QByteArray& date : {QByteArray("2014:05:06 07:08:0"), QByteArray("2014:05:06 07:08:09Z")}) {
        QByteArray copy = jpeg;
        EXPECT_FALSE(PatchExifDates(copy, spots, date));
        EXPECT_EQ(copy, jpeg);
    }
    QByteArray shortHead = jpeg.left(int(spots.DateTimeOriginal) + 5);
    const QByteArray before = shortHead;
    EXPECT_FALSE(PatchExifDates(shortHead, spots, NewDate));
    EXPECT_EQ(shortHead, before);
}

TEST(ExifDatePatch, RealCameraFilesReadBackWithTheNewDatesAndNothingElseChanged) {
    const QString dir = ovtest::sandboxRoot() + "/exifpatch";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // Kodak stores DateTimeOriginal without its NUL (19 bytes); the paint program writes no dates; Nikon and
    // Pentax also keep capture dates in XMP, which only the metadata library rewrites.
    const QStringList notPatchable{"Kodak_CX7530.jpg", "PaintTool_sample.jpg", "Nikon_D70.jpg",
                                   "Pentax_K10D.jpg"};
    const qint64 shift = -(3600 + 7 * 60 + 21); // the camera ran 1 h 7 min 21 s ahead
    const QStringList names = QDir(ovtest::testFixture("cameras")).entryList({"*.jpg"}, QDir::Files);
    ASSERT_GE(names.size(), 10);
    int written = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(qPrintable(name));
        const QString source = ovtest::testFixture("cameras/" + name);
        const QByteArray original = ovtest::readFile(source);
        TExifDateSpots spots;
        const bool patchable = Find(original, spots);
        EXPECT_EQ(patchable, !notPatchable.contains(name));
        if (!patchable) continue;
        QByteArray patched = original;
        ASSERT_TRUE(PatchExifDates(patched, spots, NewDate, shift));
        for (int i = 0; i < original.size(); ++i) {
            const auto in = [i](qint64 at) { return at >= 0 && i >= at && i < at + 20; };
            const bool inDate =
                in(spots.DateTime) || in(spots.DateTimeOriginal) || in(spots.DateTimeDigitized);
            if (!inDate) {
                ASSERT_EQ(patched[i], original[i]) << "byte " << i;
            }
        }
        ASSERT_TRUE(ovtest::writeFile(dir + "/" + name, patched));
        ++written;
    }
    // One independent reader over all copies and all sources: the new dates in both tags, the digitised
    // date moved by the shift, any warning as before.
    const auto table = [](const QString& folder) {
        QMap<QString, QStringList> rows;
        const QByteArray out =
            ovtest::runTool("exiftool", {"-T", "-FileName", "-DateTimeOriginal", "-ModifyDate", "-CreateDate",
                                         "-Warning", folder});
        for (const QByteArray& line : out.split('\n')) {
            const QStringList cells = QString::fromUtf8(line).split('\t');
            if (cells.size() == 5) rows[cells[0]] = cells.mid(1);
        }
        return rows;
    };
    const auto copies = table(dir), sources = table(ovtest::testFixture("cameras"));
    ASSERT_EQ(copies.size(), written);
    for (auto it = copies.begin(); it != copies.end(); ++it) {
        SCOPED_TRACE(qPrintable(it.key()));
        const QStringList& before = sources.value(it.key());
        ASSERT_EQ(before.size(), 4);
        EXPECT_EQ(it.value()[0], QString::fromLatin1(NewDate));
        EXPECT_EQ(it.value()[1], QString::fromLatin1(NewDate));
        EXPECT_EQ(it.value()[2], QString::fromLatin1(ShiftExifDateText(before[2].toLatin1(), shift)));
        EXPECT_EQ(it.value()[3], before[3]);
    }
}

namespace {
template <class F> TLayout Layout(F change) {
    TLayout l;
    change(l);
    return l;
}

// The Intel-order entry of a 20-byte ASCII date of a tag, as it stands in a directory.
QByteArray DateEntry(quint16 tag) {
    return QByteArray(1, char(tag & 0xFF)) + char(tag >> 8) + QByteArray("\x02\x00\x14\x00\x00\x00", 6);
}
} // namespace

// Every capture date of every EXIF block, as readers other than the metadata library find them, with the
// two that take a copy's new time told apart.
TEST(ExifDatePatch, ListsTheCaptureDatesOfEveryBlockAndDirectory) {
    std::vector<TExifDate> dates;
    const QByteArray two = MakeJpeg(Layout([](TLayout& l) { l.SecondExif = true; }));
    ASSERT_TRUE(ListExifDates(two.constData(), two.size(), dates));
    ASSERT_EQ(dates.size(), 4u);
    for (std::size_t i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dates[i].Block, int(i / 2));
        // The time line reads the first block: a further one's dates move by the shift.
        EXPECT_EQ(dates[i].TakesNewTime, i < 2);
        EXPECT_EQ(dates[i].Tag, i % 2 ? 0x9003 : 0x0132);
        EXPECT_EQ(dates[i].Text, i % 2 ? "2008:05:30 15:56:02" : "2008:05:30 15:56:01");
        ASSERT_GE(dates[i].At, 0);
        EXPECT_EQ(two.mid(int(dates[i].At), 20), dates[i].Text + '\0');
    }
    // A NEF: IFD0's image date and its own DateTimeOriginal, the EXIF directory's two.
    const QByteArray nef = ovtest::readFile(ovtest::testFixture("formats/Nikon.nef"));
    ASSERT_TRUE(ListExifDates(nef.constData(), nef.size(), dates));
    QStringList found;
    for (const TExifDate& d : dates)
        found << QString("%1 %2 %3 %4")
                     .arg(QString::fromLatin1(d.Directory))
                     .arg(d.Tag, 0, 16)
                     .arg(d.TakesNewTime)
                     .arg(QString::fromLatin1(d.Text));
    EXPECT_EQ(found,
              (QStringList{"IFD0 132 1 2005:08:25 13:09:05", "IFD0 9003 0 2004:06:09 16:02:35",
                           "IFD0/EXIF 9003 1 2004:06:09 16:02:35", "IFD0/EXIF 9004 0 2004:06:09 16:02:35"}));
    // What lies beyond a damaged directory is not known: the list says so.
    QByteArray damaged = two;
    damaged.replace(damaged.lastIndexOf(QByteArray("\x69\x87\x04\x00", 4)) + 8, 4,
                    QByteArray("\xF0\xFF\x00\x00", 4));
    EXPECT_FALSE(ListExifDates(damaged.constData(), damaged.size(), dates));
    EXPECT_EQ(dates.size(), 3u);
    EXPECT_FALSE(ListExifDates("GIF89a", 6, dates));
}

// Other programs read every EXIF segment of a JPEG: the dates of each are written over in place, or the
// plan is refused and nothing written.
TEST(ExifDatePatch, FurtherExifSegmentsTakeTheNewDatesInPlaceOrNotAtAll) {
    const QByteArray jpeg = MakeJpeg(Layout([](TLayout& l) { l.SecondExif = true; }));
    const qsizetype second = jpeg.indexOf("Exif", jpeg.indexOf("Exif") + 4);
    ASSERT_GT(second, 0);
    const auto plan = [](const QByteArray& bytes, qint64 shift) {
        return PlanDateWrites(ListFileDates(TMemoryByteSource(bytes)), NewDate, shift, QTime(12, 0));
    };
    const auto apply = [](QByteArray bytes, const TDatePlan& p) {
        for (const TDateWrite& w : p.Writes)
            bytes.replace(qsizetype(w.At), w.Bytes.size(), w.Bytes);
        return bytes;
    };
    const TDatePlan both = plan(jpeg, -60);
    ASSERT_EQ(both.Refusal, TDatePlanRefusal::None);
    const QByteArray patched = apply(jpeg, both);
    EXPECT_EQ(patched.size(), jpeg.size());
    std::vector<TExifDate> dates;
    ASSERT_TRUE(ListExifDates(patched.constData(), patched.size(), dates));
    ASSERT_EQ(dates.size(), 4u);
    for (const TExifDate& d : dates)
        EXPECT_EQ(d.Text, d.Block == 0      ? NewDate
                          : d.Tag == 0x0132 ? "2008:05:30 15:55:01"
                                            : "2008:05:30 15:55:02")
            << d.Block << " " << d.Tag;
    // Nothing but the four values changed.
    int changed = 0;
    for (qsizetype i = 0; i < jpeg.size(); ++i)
        changed += jpeg[i] != patched[i];
    EXPECT_LE(changed, 4 * 19);

    const struct {
        const char* What;
        QByteArray From, To; // what the second segment's entries become
        TDatePlanRefusal Why;
    } cases[] = {
        // 19 bytes without a NUL still hold the date in the same form.
        {"a date of 19 bytes", DateEntry(0x0132), DateEntry(0x0132).replace(4, 1, "\x13"),
         TDatePlanRefusal::None},
        // 18 bytes hold no whole date: it stays as it is.
        {"a date of 18 bytes", DateEntry(0x0132), DateEntry(0x0132).replace(4, 1, "\x12"),
         TDatePlanRefusal::None},
        {"a digitised date the shift takes past 9999", DateEntry(0x9003), DateEntry(0x9004),
         TDatePlanRefusal::OutOfRange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QByteArray bytes = jpeg;
        const qsizetype at = bytes.indexOf(c.From, second);
        ASSERT_GT(at, 0);
        bytes.replace(at, c.From.size(), c.To);
        if (c.To == DateEntry(0x9004))
            bytes.replace(bytes.lastIndexOf("2008:05:30 15:56:02"), 19, "9999:12:31 23:59:30");
        const TDatePlan p = plan(bytes, 60);
        EXPECT_EQ(p.Refusal, c.Why);
        EXPECT_EQ(p.Writes.empty(), c.Why != TDatePlanRefusal::None);
    }
}

// Every XMP packet of a JPEG is read, not the first one alone; extended XMP is put together from its parts
// before it is read, and parts that do not make it whole leave the list incomplete.
TEST(ExifDatePatch, XmpDatesOfEveryPacketAreListed) {
    const auto packet = [](const QByteArray& properties) {
        return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
               "xmlns:xmp='http://ns.adobe.com/xap/1.0/' " +
               properties + "/></rdf:RDF></x:xmpmeta>";
    };
    const QByteArray dated = Segment(
        0xE1, XmpSegment("http://ns.adobe.com/xap/1.0/", packet("xmp:CreateDate='2008-05-30T15:56:03'")));
    const QByteArray plain =
        Segment(0xE1, XmpSegment("http://ns.adobe.com/xap/1.0/", packet("xmp:Rating='3'")));
    const QByteArray broken =
        Segment(0xE1, XmpSegment("http://ns.adobe.com/xmp/extension/", QByteArray(40, 'x')));
    const QByteArray named = Segment(0xE1, XmpSegment("http://ns.adobe.com/xmp/extension/",
                                                      QByteArray(40, 'x') + "<exif:DateTimeOriginal>"));
    const QByteArray soi("\xFF\xD8", 2), image = Segment(0xDA, QByteArray(10, '\0')) + "\xFF\xD9";
    const struct {
        const char* What;
        QByteArray Segments;
        int Dates;
        bool OutOfReach;
    } cases[] = {{"one packet with dates", dated, 1, false},
                 {"a second packet with dates", plain + dated, 1, false},
                 {"two packets with dates", dated + dated, 2, false},
                 {"extended XMP that is not whole", plain + broken, 0, true},
                 {"extended XMP that is not whole, naming a date", plain + named, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TFileDateList list = ListFileDates(TMemoryByteSource(soi + c.Segments + image));
        EXPECT_EQ(int(list.Dates.size()), c.Dates);
        EXPECT_TRUE(list.Complete);
        EXPECT_EQ(list.DatesOutOfReach, c.OutOfReach);
    }
}

// Work on a block grows with its size, not with its dates times its entries times its dates: dates are only
// listed (and checked) up to a number no camera comes near.
TEST(ExifDatePatch, ABlockWithMoreCaptureDatesThanAnyCameraWritesIsNotListed) {
    const struct {
        int Dirs, Entries, Dates;
        bool Listed;
    } cases[] = {{1, 64, 64, true}, {3, 40, 64, true}, {1, 65, 65, false}, {2, 40, 65, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Dirs << " directories, " << c.Dates << " dates");
        const QByteArray tiff = mdtest::ManyEntriesTiff(c.Dirs, c.Entries, c.Dates);
        std::vector<TExifDate> dates;
        bool tooMany = false;
        EXPECT_EQ(ListExifDates(tiff.constData(), tiff.size(), dates, &tooMany), c.Listed);
        EXPECT_EQ(tooMany, !c.Listed);
        if (!c.Listed) {
            EXPECT_TRUE(dates.empty());
            continue;
        }
        ASSERT_EQ(dates.size(), std::size_t(c.Dates));
        // Each on a value of its own, and so free to be written over.
        for (const TExifDate& d : dates)
            EXPECT_EQ(tiff.mid(int(d.At), 20), QByteArray("2008:05:30 15:56:01\0", 20));
    }
}

OV_CHILD_TASK(listExifDates) {
    const QByteArray bytes = ovtest::readFile(args.value(0));
    std::vector<TExifDate> dates;
    bool tooMany = false;
    const bool listed = ListExifDates(bytes.constData(), bytes.size(), dates, &tooMany);
    const auto patchable =
        std::count_if(dates.begin(), dates.end(), [](const TExifDate& d) { return d.At >= 0; });
    std::printf("%d %d %zu %d\n", int(listed), int(tooMany), dates.size(), int(patchable));
    return 0;
}

// Hostile blocks: tens of thousands of capture dates, or the most dates listed among every directory a walk
// takes, each directory as full as it can be. Each is done in well under a second; the limit only tells
// that from work that grows with the entries times the dates.
TEST(ExifDatePatch, HugeDirectoriesFullOfDatesCostNoMoreThanTheirSize) {
    const QString dir = ovtest::sandboxRoot() + "/exifpatch-huge";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const struct {
        const char* Name;
        QByteArray Tiff;
        const char* Result;
    } cases[] = {
        {"dates.tif", mdtest::ManyEntriesTiff(1, 65535, 65535), "0 1 0 0\n"},
        {"entries.tif", mdtest::ManyEntriesTiff(16, 65535, 64), "1 0 64 64\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(ovtest::writeFile(dir + "/" + c.Name, c.Tiff));
        const ovtest::ChildRun run = ovtest::runChildTask("listExifDates", {dir + "/" + c.Name}, 20000);
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.endsWith(c.Result)) << run.output.toStdString();
    }
}
