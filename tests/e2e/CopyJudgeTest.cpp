// The judge of corrected copies, tried on copies made by hand: a date written over its own bytes with the
// right value passes, and each kind of fault a save could make is named.
#include "support/CopyJudge.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// One day, 2 hours, 3 minutes and 4 seconds: 93784 in all. Day, hour, minute and second each
// change by a different amount, so a value that moved only in part cannot look right.
constexpr qint64 Shift = ((24 + 2) * 60 + 3) * 60 + 4;
// Canon_40D.jpg's capture time 2008:05:30 15:56:01 moved by the shift.
const QDateTime NewTime(QDate(2008, 5, 31), QTime(17, 59, 5), Qt::UTC);

// One replacement of text in a file's raw bytes. From has to occur in the file, and To may be no
// longer than From, since the value is written over the same bytes.
struct TEdit {
    const char* From;
    const char* To;
    // True changes the first occurrence and leaves later ones old. In Canon_40D.jpg the same time
    // text stands more than once, so this is how a case moves DateTimeOriginal but keeps
    // CreateDate.
    bool FirstOnly = false;
};

// Writes the IPTC digest of a Photoshop block again for the IPTC it holds.
bool RenewIptcDigest(QByteArray& bytes) {
    // Gives the offset of a resource's data, or -1 where the block has no such id. Signature 4, id
    // 2, padded empty name 2 and size 4 bytes make the 12 to skip; a resource with a name would
    // need more.
    const auto resource = [&](char id) -> qsizetype {
        const qsizetype at = bytes.indexOf(QByteArray("8BIM\x04", 5) + id);
        return at < 0 ? -1 : at + 12; // signature, id, empty name, size
    };
    const qsizetype iptc = resource('\x04');
    const qsizetype digest = resource('\x25');
    if (iptc < 0 || digest < 0) return false;
    // The size is the big-endian 32-bit number in the four bytes just before the data. Reading
    // through unsigned char keeps bytes above 127 from becoming negative.
    const auto size = [&](qsizetype data) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + data - 4);
        return qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    // The MD5 is 16 bytes and goes over the old 16, so nothing behind it moves. It covers the IPTC
    // as it is now, which is why this has to run after the edits.
    bytes.replace(digest, 16, QCryptographicHash::hash(bytes.mid(iptc, size(iptc)), QCryptographicHash::Md5));
    return true;
}

// Each case edits a fixture's bytes, writes them as the copy and compares the tag listings of both
// files. The faulty cases differ from a faithful one in a single point, so that the expected words
// can be tied to it.
TEST(CopyJudge, PassesAFaithfulCopyAndNamesEachFault) {
    // The two dates follow different rules: the capture time is moved by the shift, while
    // ModifyDate is set to the new capture time. Moved by the shift, 2008:07:31 10:38:11 would
    // become 2008:08:01 12:41:15, which a case below expects to be named as a fault.
    const std::vector<TEdit> exifRight = {{"2008:05:30 15:56:01", "2008:05:31 17:59:05"},
                                          {"2008:07:31 10:38:11", "2008:05:31 17:59:05"}};
    // Every XMP date of xmp-attributes.jpg but xmp:CreateDate, then that one.
    const std::vector<TEdit> xmpRightButOne = {
        {"\"2008-05-30T15:56:01.25+02:00\"", "\"2008-05-31T17:59:05.25+02:00\""},
        {"\"2008-05-30T15:56:01+02:00\"", "\"2008-05-31T17:59:05+02:00\""},
        {"tiff:DateTime=\"2008-07-31T10:38:11\"", "tiff:DateTime=\"2008-05-31T17:59:05\""},
        {"\"2008-07-31T10:38:11.5-05:00\"", "\"2008-05-31T17:59:05.5-05:00\""}};
    // Kept apart from the other XMP dates so that the case with the dropped zone can put its own
    // edit in this one's place.
    const std::vector<TEdit> xmpCreate = {{"\"2008-05-30T15:56:01Z\"", "\"2008-05-31T17:59:05Z\""}};
    // The first list is taken by value, so the shared lists stay unchanged from case to case. The
    // edits of b are applied after those of a.
    const auto plus = [](std::vector<TEdit> a, const std::vector<TEdit>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* name;
        const char* file;
        std::vector<TEdit> edits;
        // Whether the IPTC digest is written again after the edits. Two cases with equal edits
        // differ in this flag alone: one passes, the other has a stale digest.
        bool renewDigest;
        const char* fault; // a part of the judge's words; nullptr: faithful
    } cases[] = {
        {"dates moved in place", "cameras/Canon_40D.jpg", exifRight, false, nullptr},
        {"CreateDate left old",
         "cameras/Canon_40D.jpg",
         {{"2008:05:30 15:56:01", "2008:05:31 17:59:05", true},
          {"2008:07:31 10:38:11", "2008:05:31 17:59:05"}},
         false,
         "ExifIFD:CreateDate: source '2008:05:30 15:56:01', copy '2008:05:30 15:56:01', expected "
         "'2008:05:31 17:59:05'"},
        {"ModifyDate moved, not set",
         "cameras/Canon_40D.jpg",
         {{"2008:05:30 15:56:01", "2008:05:31 17:59:05"}, {"2008:07:31 10:38:11", "2008:08:01 12:41:15"}},
         false,
         "IFD0:ModifyDate: source '2008:07:31 10:38:11', copy '2008:08:01 12:41:15', expected '2008:05:31 "
         "17:59:05'"},
        {"another tag changed", "cameras/Canon_40D.jpg",
         plus(exifRight, {{"Canon EOS 40D", "Canon EOS 4XD"}}), false,
         "IFD0:Model: source 'Canon EOS 40D', copy 'Canon EOS 4XD'"},
        {"IPTC moved with its digest", "dates/iptc-standard.jpg",
         plus(exifRight, {{"20080530", "20080531"}, {"155601+0200", "175905+0200"}}), true, nullptr},
        {"IPTC digest left stale", "dates/iptc-standard.jpg",
         plus(exifRight, {{"20080530", "20080531"}, {"155601+0200", "175905+0200"}}), false,
         "but its IPTC's digest is"},
        {"IPTC time left old", "dates/iptc-agency.jpg", plus(exifRight, {{"20080530", "20080531"}}), false,
         "IPTC:TimeCreated: source '15:56:01', copy '15:56:01', expected '17:59:05'"},
        {"XMP moved and set", "dates/xmp-attributes.jpg", plus(plus(exifRight, xmpRightButOne), xmpCreate),
         false, nullptr},
        {"XMP zone dropped", "dates/xmp-attributes.jpg",
         plus(plus(exifRight, xmpRightButOne), {{"\"2008-05-30T15:56:01Z\"", "\"2008-05-31T17:59:05\" "}}),
         false,
         "XMP-xmp:CreateDate: source '2008:05:30 15:56:01Z', copy '2008:05:31 17:59:05', expected "
         "'2008:05:31 17:59:05Z'"},
        {"XMP metadata date moved", "dates/xmp-attributes.jpg",
         plus(plus(plus(exifRight, xmpRightButOne), xmpCreate),
              {{"\"2008-07-31T10:38:11-05:00\"", "\"2008-05-31T17:59:05-05:00\""}}),
         false, "XMP-xmp:MetadataDate"},
        {"date-only value to the new day", "dates/xmp-partial-dates.jpg",
         plus(exifRight, {{"\"2008-05-30\"", "\"2008-05-31\""}}), false, nullptr},
        {"year-only value moved", "dates/xmp-partial-dates.jpg",
         plus(exifRight, {{"\"2008-05-30\"", "\"2008-05-31\""}, {"\"2008\"", "\"2009\""}}), false,
         "XMP-xmp:CreateDate: source '2008', copy '2009', expected '2008'"},
    };
    const QString dir = ovtest::sandboxRoot() + "/judge/";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // An ASSERT that fails in this loop leaves the whole test, so the cases after it do not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = ovtest::testFixture(c.file);
        QByteArray bytes = ovtest::readFile(source);
        for (const TEdit& e : c.edits) {
            const QByteArray from(e.From), to(e.To);
            // Without this check an edit whose text is missing would change nothing, and the case
            // would try something other than its name says. The search runs over the bytes as
            // earlier edits left them.
            ASSERT_TRUE(bytes.contains(from)) << e.From;
            // leftJustified pads but does not cut, so a longer value would push the following
            // bytes along and break the offsets and sizes in the file. The dropped zone brings its
            // own trailing space, because the NUL used as padding is not allowed in XML.
            ASSERT_LE(to.size(), from.size()) << e.To;
            // The copy keeps its length: each value goes over its own bytes.
            const QByteArray value = to.leftJustified(from.size(), '\0');
            if (e.FirstOnly)
                bytes.replace(bytes.indexOf(from), from.size(), value);
            else
                bytes.replace(from, value);
        }
        // Comes after the loop because the digest has to match the IPTC with all its edits in
        // place.
        if (c.renewDigest) {
            ASSERT_TRUE(RenewIptcDigest(bytes));
        }
        const QString copy = dir + QFileInfo(source).fileName();
        ASSERT_TRUE(ovtest::writeFile(copy, bytes));
        // The judge sees the two tag listings, not the bytes. It returns one text per fault, and
        // an empty list means a faithful copy.
        const QStringList found =
            ovtest::JudgeCopy(ovtest::ReadAllTags(source), ovtest::ReadAllTags(copy), Shift, NewTime);
        if (!c.fault) {
            EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join('\n'));
        } else {
            // Exactly one line may hold the expected words; lines about something else do not fail
            // the case.
            EXPECT_EQ(found.filter(QString::fromLatin1(c.fault)).size(), 1) << qPrintable(found.join('\n'));
        }
    }
}

// A date moved in an extended XMP packet makes the packet's MD5, its GUID, new: the copy passes only with
// that MD5 in the main packet and every part.
TEST(CopyJudge, AnExtendedPacketsGuidIsItsNewMd5Everywhere) {
    const QString dir = ovtest::sandboxRoot() + "/judge-extended/";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString source = ovtest::testFixture("dates/xmp-extended.jpg");
    const ovtest::TTagListing before = ovtest::ReadAllTags(source);
    const QByteArray oldGuid = before.ExtendedXmpDigest.toLatin1();
    // Makes sure the fixture is consistent to begin with: the GUID in its main packet is the MD5
    // of its extended packet.
    ASSERT_EQ(before.Values.value("XMP-xmpNote:HasExtendedXMP"), QStringList{oldGuid});
    QByteArray moved = ovtest::readFile(source);
    // Old and new texts have equal lengths, so the packet's size and the offsets of its parts stay
    // valid. The GUIDs are not touched here and still name the old MD5.
    for (const auto& [from, to] : {std::pair{"2008:05:30 15:56:01", "2008:05:31 17:59:05"},
                                   {"2008:07:31 10:38:11", "2008:05:31 17:59:05"},
                                   {"2008-05-30T15:56:01+02:00", "2008-05-31T17:59:05+02:00"},
                                   {"2008-05-30T15:56:01.5+02:00", "2008-05-31T17:59:05.5+02:00"}})
        moved.replace(from, to);
    const QString copy = dir + "copy.jpg";
    ASSERT_TRUE(ovtest::writeFile(copy, moved));
    // The digest is worked out from the packet's content, so it is already the new one although
    // the copy still carries the old GUID. The check that it differs from oldGuid proves this.
    const QByteArray newGuid = ovtest::ReadAllTags(copy).ExtendedXmpDigest.toLatin1();
    ASSERT_EQ(newGuid.size(), 32);
    ASSERT_NE(newGuid, oldGuid);
    // Renews the first places from the front, one per round: each replacement removes the old GUID
    // there, so the next search finds the following one. This needs a guid that differs from the
    // old one, and no more rounds than there are places. With 2 of 3, the last part keeps the old
    // GUID.
    const auto withGuids = [&](int renewed, const QByteArray& guid) {
        QByteArray b = moved;
        for (int i = 0; i < renewed; ++i)
            b.replace(b.indexOf(oldGuid), guid.size(), guid);
        return b;
    };
    const int places = int(moved.count(oldGuid)); // the main packet and each part
    ASSERT_EQ(places, 3);
    // The old GUID and the 32 letters A stand alike in all places, yet both fail: agreement
    // between the packets is not enough, the GUID must also be the MD5 of the content.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* fault; // nullptr: faithful
    } cases[] = {
        {"GUID renewed everywhere", withGuids(places, newGuid), nullptr},
        {"GUID left old", moved, "but its extended packet's MD5 is"},
        {"a part left with the old GUID", withGuids(places - 1, newGuid), "a part of the copy names GUID"},
        {"GUID renewed to another value", withGuids(places, QByteArray(32, 'A')),
         "but its extended packet's MD5 is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ovtest::writeFile(copy, c.bytes));
        const QStringList found = ovtest::JudgeCopy(before, ovtest::ReadAllTags(copy), Shift, NewTime);
        if (!c.fault) {
            EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join('\n'));
        } else {
            EXPECT_GE(found.filter(QString::fromLatin1(c.fault)).size(), 1) << qPrintable(found.join('\n'));
        }
    }
}

// Where a file holds no date at all, its copy gets the capture date and the modify date at the new time and
// nothing else; the EXIF block may be laid out anew for them.
TEST(CopyJudge, AFileWithoutDatesGetsBothNewDates) {
    const QString dir = ovtest::sandboxRoot() + "/judge-add/";
    QDir(dir).removeRecursively();
    const QString source = ovtest::copyInto(ovtest::testFixture("cameras/PaintTool_sample.jpg"), dir + "in");
    // Read once from the untouched source and used for each case. The two checks below confirm
    // that the file really starts without dates.
    const ovtest::TTagListing before = ovtest::ReadAllTags(source);
    EXPECT_FALSE(ovtest::HoldsCopyDates(before));
    EXPECT_FALSE(ovtest::HeldCaptureTime(before).isValid());
    const struct {
        QStringList args;
        const char* fault;
    } cases[] = {
        {{"-DateTimeOriginal=2008:05:31 17:59:05", "-ModifyDate=2008:05:31 17:59:05"}, nullptr},
        {{"-DateTimeOriginal=2008:05:31 17:59:05"}, "IFD0:ModifyDate: the source holds no capture date"},
        {{"-DateTimeOriginal=2008:05:31 17:59:05", "-ModifyDate=2008:05:31 17:59:05",
          "-XMP:CreateDate=2008:05:31 17:59:05"},
         "XMP-xmp:CreateDate: source nothing"}};
    // The dates have no bytes to be written over here, so exiftool adds them. The copy is taken
    // from the source again in each round, so that the cases do not build on one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const QString copy = ovtest::copyInto(source, dir + "out");
        ASSERT_EQ(ovtest::runToolExitCode("exiftool", QStringList{"-q", "-overwrite_original"} + c.args +
                                                          QStringList{copy}),
                  0);
        const QStringList found = ovtest::JudgeCopy(before, ovtest::ReadAllTags(copy), Shift, NewTime);
        if (!c.fault) {
            EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join('\n'));
        } else {
            EXPECT_EQ(found.filter(QString::fromLatin1(c.fault)).size(), 1) << qPrintable(found.join('\n'));
        }
    }
}

// The chunk of type in a PNG, whole (length, type, data, CRC); empty where it holds none.
QByteArray PngChunkOf(const QByteArray& png, const QByteArray& type) {
    // The walk starts behind the 8-byte PNG signature and goes on while there is room for the
    // smallest chunk, 12 bytes with no data.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
        // The stored length counts the data alone; 12 more bytes are the length, type and CRC
        // fields. An IHDR with 13 data bytes takes 25, so the chunk after it starts at 8 + 25 =
        // 33.
        const qsizetype size = 12 + (qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        if (png.mid(at + 4, 4) == type) return png.mid(at, size);
        at += size;
    }
    return {};
}

// A PNG whose eXIf stands after its image data, given a second eXIf with the two dates before the image
// data as a save once did: readers then take only the new one, and the judge says what they lost.
TEST(CopyJudge, NamesASecondExifBlockAndWhatItHides) {
    const QString dir = ovtest::sandboxRoot() + "/judge-second/";
    QDir(dir).removeRecursively();
    const QString source =
        ovtest::copyInto(ovtest::testFixture("hostile/save-dates-three/late-exif.png"), dir + "in");
    // This second picture only serves to have exiftool make a well-formed eXIf chunk with the two
    // dates in it.
    const QString dated = ovtest::copyInto(ovtest::testFixture("formats/PNG.png"), dir + "dated");
    ASSERT_EQ(ovtest::runToolExitCode("exiftool",
                                      {"-q", "-overwrite_original", "-DateTimeOriginal=2008:05:31 17:59:05",
                                       "-ModifyDate=2008:05:31 17:59:05", dated}),
              0);
    const QByteArray added = PngChunkOf(ovtest::readFile(dated), "eXIf");
    ASSERT_FALSE(added.isEmpty());
    QByteArray bytes = ovtest::readFile(source);
    // The search finds the type field of the first IDAT, and the chunk begins 4 bytes earlier with
    // its length. The added chunk brings its own length and CRC, so nothing else needs to be
    // recalculated.
    bytes.insert(bytes.indexOf("IDAT") - 4, added);
    const QString copy = dir + "copy.png";
    ASSERT_TRUE(ovtest::writeFile(copy, bytes));
    const QStringList found =
        ovtest::JudgeCopy(ovtest::ReadAllTags(source), ovtest::ReadAllTags(copy), Shift, NewTime);
    EXPECT_EQ(
        found.filter("a warning the source does not give: IFD0 pointer references previous IFD0").size(), 1)
        << qPrintable(found.join('\n'));
    EXPECT_EQ(found.filter("IFD0:Software: source 'test', copy nothing").size(), 1)
        << qPrintable(found.join('\n'));
    // Counts the chunks in the raw bytes, which shows the doubled block itself and not just its
    // effect on the tags read.
    EXPECT_EQ(ovtest::JudgeAddedBytes(ovtest::readFile(source), bytes).filter("holds 2 eXIf chunks").size(),
              1);
}

// What the time line must read where EXIF gives no capture date, and which forms cannot take a shift.
TEST(CopyJudge, ReadsTheHeldCaptureTimeAndTheFormsThatCannotMove) {
    const struct {
        const char* file;
        const char* capture;
    } cases[] = {
        {"cameras/Canon_40D.jpg", "2008:05:30 15:56:01"},
        {"broken/67-0_length_string.jpg", "2016:09:12 10:05:31"},
        {"dates/xmp-only.jpg", "2011:09:12 14:39:47"},
        {"dates/iptc-only.jpg", "2011:09:12 14:39:47"},
        {"formats/CanonRaw.crw", "2003:11:10 17:39:26"},
        // XMP and IPTC before IFD0's ModifyDate; a date-only XMP date takes the IPTC time of its day.
        {"capture-dates/edited-2009.jpg", "2009:09:09 17:00:00"},
        {"capture-dates/xmp-day-iptc-time.jpg", "2014:08:09 11:12:13"},
        {"capture-dates/exif-digitized.jpg", "2008:05:30 15:56:01"}};
    // A file without a readable time would give an empty text here and so fail against its
    // expected one.
    for (const auto& c : cases) {
        const ovtest::TTagListing tags = ovtest::ReadAllTags(ovtest::testFixture(c.file));
        EXPECT_EQ(ovtest::HeldCaptureTime(tags).toString("yyyy:MM:dd HH:mm:ss"), c.capture) << c.file;
        EXPECT_TRUE(ovtest::DatesThatCannotMove(tags, Shift, NewTime).isEmpty()) << c.file;
    }
    // The value 15:56+02:00 has no seconds, and the shift ends in 4 seconds, so the moved time
    // does not fit its form. A shift of 3600 does fit: 15:56 becomes 16:56.
    const ovtest::TTagListing minutes = ovtest::ReadAllTags(ovtest::testFixture("dates/xmp-minutes.jpg"));
    EXPECT_EQ(
        ovtest::DatesThatCannotMove(minutes, Shift, NewTime),
        QStringList{"XMP-xmp:CreateDate '2008:05:30 15:56+02:00' cannot take its new value in its form"});
    EXPECT_TRUE(ovtest::DatesThatCannotMove(minutes, 3600, NewTime).isEmpty());
}
} // namespace
