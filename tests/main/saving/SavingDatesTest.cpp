#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "main/saving/SaveRun.h"
#include "main/saving/Saving.h"
#include "platform/metadata/ByteSource.h"
#include "platform/MetadataTestUtil.h"
#include "platform/metadata/FileDates.h"
#include "support/CopyJudge.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>

namespace {
QString Fresh(const QString& name) {
    const QString dir = ovtest::sandboxRoot() + "/savedates/" + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

double Days(const QDateTime& t) {
    return QDateTimeToDays(t);
}

// A plan item as the time line makes it: the new time is the capture time moved by the shift.
TSavePlanItem Item(const QString& source, const QString& folder, const QDateTime& captured, qint64 shift) {
    TSavePlanItem i;
    i.Source = source;
    i.Folder = IncludeTrailingSlash(folder);
    i.Name = QFileInfo(source).fileName();
    i.NewTime = i.FileTime = Days(captured.addSecs(shift));
    i.WriteExif = true;
    i.ShiftSeconds = shift;
    return i;
}

// The date spans of a file as the module lists them, and of its digests and checksums.
std::vector<TFileSpan> DateSpans(const QByteArray& bytes) {
    const TFileDateList list = ListFileDates(TMemoryByteSource(bytes));
    std::vector<TFileSpan> spans;
    for (const TFileDate& d : list.Dates)
        spans.insert(spans.end(), d.Spans.begin(), d.Spans.end());
    for (const TDateFixup& f : list.Fixups)
        for (const quint64 at : f.At)
            spans.push_back({at, 32});
    return spans;
}

// Offsets where the copy differs from its source that no date stands on; -1 for another size.
QList<qsizetype> ChangesBesideDates(const QByteArray& source, const QByteArray& copy) {
    if (source.size() != copy.size()) return {-1};
    const std::vector<TFileSpan> spans = DateSpans(source);
    QList<qsizetype> out;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] == copy[i]) continue;
        const bool onDate = std::any_of(spans.begin(), spans.end(), [i](const TFileSpan& s) {
            return quint64(i) >= s.At && quint64(i) < s.At + s.Size;
        });
        if (!onDate) out << i;
    }
    return out;
}

QString Tool(const QStringList& args) {
    return QString::fromUtf8(ovtest::runTool("exiftool", args)).trimmed();
}

const QDateTime Shot(QDate(2008, 5, 30), QTime(15, 56, 1), Qt::UTC);
} // namespace

// Every RAW kind the program lists gets its dates written over where they stand: the copy is its source
// with those bytes changed and no other, and another program reads the new time in its capture date.
TEST(SavingDates, EveryRawKindGetsItsDatesInPlaceAndNothingElseChanges) {
    const QString dir = Fresh("raw");
    const qint64 shift = 86400 + 2 * 3600 + 3 * 60 + 4;
    const struct {
        const char* File;
        QDateTime Captured;
        const char* Tag; // where another program reads the capture date
    } cases[] = {
        {"FujiFilm.raf", {QDate(2007, 5, 22), QTime(13, 58, 30), Qt::UTC}, "ExifIFD:DateTimeOriginal"},
        {"Minolta.mrw", {QDate(2004, 11, 18), QTime(23, 14, 58), Qt::UTC}, "ExifIFD:DateTimeOriginal"},
        {"CanonRaw.crw", {QDate(2003, 11, 10), QTime(17, 39, 26), Qt::UTC}, "CanonRaw:DateTimeOriginal"},
        {"CanonRaw.cr3", {QDate(2018, 2, 21), QTime(12, 8, 56), Qt::UTC}, "ExifIFD:DateTimeOriginal"},
        {"Panasonic.rw2", {QDate(2008, 8, 6), QTime(15, 21, 56), Qt::UTC}, "ExifIFD:DateTimeOriginal"},
        {"CanonRaw.cr2", {QDate(2005, 8, 3), QTime(18, 59, 18), Qt::UTC}, "ExifIFD:DateTimeOriginal"},
        {"Nikon.nef", {QDate(2004, 6, 9), QTime(16, 2, 35), Qt::UTC}, "IFD0:DateTimeOriginal"},
        {"DNG.dng", {QDate(2005, 8, 3), QTime(18, 59, 18), Qt::UTC}, "XMP-exif:DateTimeOriginal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const QString src = ovtest::copyInto(ovtest::testFixture(QString("formats/") + c.File), dir);
        const QByteArray before = ovtest::readFile(src);
        QString written;
        TNotSaved failure;
        ASSERT_EQ(SaveOneFile(Item(src, dir + "/out", c.Captured, shift), &written, &failure),
                  TSaveResult::Saved)
            << int(failure.Why);
        const QByteArray copy = ovtest::readFile(written);
        EXPECT_NE(copy, before);
        EXPECT_EQ(ChangesBesideDates(before, copy), QList<qsizetype>());
        EXPECT_EQ(ovtest::readFile(src), before);
        const QString moved = c.Captured.addSecs(shift).toString("yyyy:MM:dd HH:mm:ss");
        EXPECT_EQ(Tool({"-s3", QString("-") + c.Tag, written}).left(19), moved);
        EXPECT_EQ(Tool({"-s3", "-Warning", written}), Tool({"-s3", "-Warning", src}));
    }
}

// A RAW kind the date readers do not know and a Photoshop file both hold EXIF, but the program cannot write
// dates into them: each is copied as it is, with its new name and file date, and the summary says why.
TEST(SavingDates, AKindWhoseDatesCannotBeWrittenIsCopiedAsItIsAndTheSummarySaysWhy) {
    const QString dir = Fresh("unknown");
    const QString raw = dir + "/shot.x3f";
    ASSERT_TRUE(ovtest::writeFile(raw, QByteArray("FOVb") + QByteArray(4096, '\x01')));
    const QString psd = ovtest::copyInto(ovtest::testFixture("wild/photoshop-xmp.psd"), dir);
    std::vector<TSavePlanItem> plan{Item(raw, dir + "/out", Shot, 60), Item(psd, dir + "/out", Shot, 60)};
    const std::atomic<bool> cancel{false};
    const TSaveSummary s = RunSavePlan(plan, cancel);
    EXPECT_EQ(s.Saved, 2);
    EXPECT_EQ(s.KindNotWritten, 2);
    EXPECT_EQ(s.KindNotWrittenKinds, QStringList({"X3F", "PSD"}));
    EXPECT_EQ(s.WithoutExif, 0);
    for (const QString& source : {raw, psd})
        EXPECT_EQ(ovtest::readFile(dir + "/out/" + QFileInfo(source).fileName()), ovtest::readFile(source));
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    EXPECT_TRUE(SaveSummaryText(s).contains("The program cannot write dates into files of their kind (X3F, PSD)."))
        << qPrintable(SaveSummaryText(s));
}

// XMP and IPTC capture dates move with the EXIF ones, each in its own form: an IPTC time that passes
// midnight takes its date along, a date alone goes to the day of the moved capture time, a zone stays;
// the IPTC digest is made again, and no other byte changes.
TEST(SavingDates, XmpAndIptcDatesMoveInTheirOwnFormsWithACurrentDigest) {
    const QString dir = Fresh("xmpiptc");
    const QString src = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "tagged.jpg");
    ASSERT_EQ(ovtest::runToolExitCode("exiftool",
                                      {"-q", "-overwrite_original", "-IPTC:DateCreated=2008:05:30",
                                       "-IPTC:TimeCreated=15:56:01+02:00", "-IPTC:DigitalCreationDate=2008:05:30",
                                       "-IPTC:DigitalCreationTime=15:56:01+02:00",
                                       "-XMP-photoshop:DateCreated=2008:05:30",
                                       "-XMP-exif:DateTimeDigitized=2008:05:30 15:56:01+02:00",
                                       "-XMP-xmp:ModifyDate=2008:05:30 16:00:00+02:00", "-IPTCDigest=new", src}),
              0);
    const QByteArray before = ovtest::readFile(src);
    const qint64 shift = 9 * 3600; // 15:56 becomes 00:56 the next day
    QString written;
    TNotSaved failure;
    ASSERT_EQ(SaveOneFile(Item(src, dir + "/out", Shot, shift), &written, &failure), TSaveResult::Saved)
        << int(failure.Why);
    const QStringList values =
        Tool({"-s3", "-IPTC:DateCreated", "-IPTC:TimeCreated", "-IPTC:DigitalCreationDate",
              "-IPTC:DigitalCreationTime", "-XMP-photoshop:DateCreated", "-XMP-exif:DateTimeDigitized",
              "-XMP-xmp:ModifyDate", "-ExifIFD:DateTimeOriginal", written})
            .split('\n');
    EXPECT_EQ(values,
              QStringList({"2008:05:31", "00:56:01+02:00", "2008:05:31", "00:56:01+02:00", "2008:05:31",
                           "2008:05:31 00:56:01+02:00", "2008:05:31 00:56:01+02:00", "2008:05:31 00:56:01"}));
    EXPECT_EQ(Tool({"-s3", "-IPTCDigest", written}), Tool({"-s3", "-CurrentIPTCDigest", written}));
    EXPECT_NE(Tool({"-s3", "-IPTCDigest", written}), Tool({"-s3", "-IPTCDigest", src}));
    EXPECT_EQ(Tool({"-s3", "-Warning", written}), Tool({"-s3", "-Warning", src}));
    const QByteArray copy = ovtest::readFile(written);
    const QList<qsizetype> beside = ChangesBesideDates(before, copy);
    // The 16 digest bytes are the only change beside the dates.
    ASSERT_LE(beside.size(), 16);
    if (!beside.isEmpty()) {
        EXPECT_LE(beside.back() - beside.front(), 15);
    }
}

// Where the file holds no capture date the two EXIF dates are added, and every other byte stays: an IPTC
// block the metadata library would have dropped, a JPEG's EXIF block that lacks the dates.
TEST(SavingDates, AFileWithoutACaptureDateGetsTheTwoDatesAndKeepsEveryOtherByte) {
    const QString dir = Fresh("added");
    const QString plain = mdtest::PlainJpeg(dir);
    ASSERT_FALSE(plain.isEmpty());
    const QByteArray bytes = ovtest::readFile(plain);
    const QByteArray empty =
        QByteArray("Photoshop 3.0\0", 14) + "8BIM" + QByteArray("\x04\x04\0\0\0\0\0\0", 8);
    const QString withIptc = dir + "/iptc.jpg";
    ASSERT_TRUE(ovtest::writeFile(withIptc, bytes.left(2) + mdtest::Segment(0xED, empty) + bytes.mid(2)));
    const QString withExif =
        ovtest::copyInto(ovtest::testFixture("no-date/exif-trailer.jpg"), dir, "exif.jpg");
    for (const QString& source : {plain, withIptc, withExif}) {
        SCOPED_TRACE(qPrintable(source));
        const QByteArray before = ovtest::readFile(source);
        QString written;
        TNotSaved failure;
        ASSERT_EQ(SaveOneFile(Item(source, dir + "/out", Shot, 60), &written, &failure), TSaveResult::Saved)
            << int(failure.Why);
        EXPECT_EQ(Tool({"-s3", "-ExifIFD:DateTimeOriginal", "-IFD0:ModifyDate", written}),
                  "2008:05:30 15:57:01\n2008:05:30 15:57:01");
        EXPECT_EQ(ovtest::JudgeAddedBytes(before, ovtest::readFile(written)), QStringList());
        EXPECT_EQ(Tool({"-s3", "-Warning", written}), Tool({"-s3", "-Warning", source}));
    }
}
