// The second reading of a corrected copy: what the metadata library reads in the copy against what it read in
// the source. Each copy here is its source with its planned dates written over in place, then edited the way
// a faulty write would leave it.
#include "main/saving/CopyReading.h"
#include "common/FileRoutines.h"
#include "main/saving/CopyDates.h"
#include "main/saving/Saving.h"
#include "platform/MetadataTestUtil.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/FileDates.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
QString Fresh(const QString& name) {
    const QString dir = ovtest::sandboxRoot() + "/copyreading/" + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

constexpr qint64 Shift = ((24 + 2) * 60 + 3) * 60 + 4;

// An edit of the copy's bytes, given its source's; same length.
using TEdit = std::function<void(const QByteArray& source, QByteArray& copy)>;

// Writes over the copy, at the place of `at` in the source, the bytes `with`.
TEdit Overwrite(const QByteArray& at, const QByteArray& with) {
    return [at, with](const QByteArray& source, QByteArray& copy) {
        const qsizetype i = source.indexOf(at);
        ASSERT_GE(i, 0) << at.constData();
        copy.replace(i, with.size(), with);
    };
}

// Puts the source's own bytes back over the copy from the place of `at` for `size` bytes.
TEdit Restore(const QByteArray& at, qsizetype size) {
    return [at, size](const QByteArray& source, QByteArray& copy) {
        const qsizetype i = source.indexOf(at);
        ASSERT_GE(i, 0) << at.constData();
        copy.replace(i, size, source.mid(i, size));
    };
}

// An XMP packet whose photoshop:DateCreated is a list of two, as an edited photo holds it.
const QByteArray SeqPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
    "<photoshop:DateCreated><rdf:Seq><rdf:li>2008-05-30T15:56:01</rdf:li><rdf:li>2008-05-30</rdf:li>"
    "</rdf:Seq></photoshop:DateCreated></rdf:Description></rdf:RDF></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

struct TReadResult {
    bool Held = false;
    QByteArray Why;
};

// The fixture's copy (with the packet added, where given) with its plan written and the edit made, judged by
// the second reading.
TReadResult ReadBack(const QString& fixture, const QByteArray& packet, const TEdit& edit) {
    TReadResult r;
    const QString dir = Fresh(QFileInfo(fixture).completeBaseName());
    const QString source = ovtest::copyInto(ovtest::testFixture(fixture), dir);
    QByteArray bytes = ovtest::readFile(source);
    if (!packet.isEmpty()) {
        bytes.insert(2, mdtest::Segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet));
        EXPECT_TRUE(ovtest::writeFile(source, bytes));
    }
    const TFileDateList listed = ListFileDates(TMemoryByteSource(bytes));
    // The capture time is the first listed original date; its new time is that moved by the shift.
    QByteArray newDate;
    QTime captured(12, 0);
    for (const TFileDate& d : listed.Dates)
        if (d.Block == TDateBlockKind::Exif && d.Kind == TDateKind::Original && newDate.isEmpty())
            newDate = ShiftExifDateText(d.Text, Shift);
    if (newDate.isEmpty()) newDate = "2011:01:02 03:04:05";
    const TDatePlan plan = PlanDateWrites(listed, newDate, Shift, captured);
    EXPECT_EQ(int(plan.Refusal), int(TDatePlanRefusal::None)) << plan.Why.constData();
    const QString copyPath = dir + "/copy" + QFileInfo(fixture).suffix().prepend('.');
    EXPECT_TRUE(ovtest::writeFile(copyPath, bytes));
    const int fd = ::open(QFile::encodeName(copyPath).constData(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(WriteCopyDates(fd, plan));
    ::close(fd);
    QByteArray copy = ovtest::readFile(copyPath);
    if (edit) edit(bytes, copy);
    EXPECT_TRUE(ovtest::writeFile(copyPath, copy));
    const auto reading = [](const QString& path) {
        const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const TLibraryReading read = ReadLibraryEntries(in);
        ::close(in);
        return read;
    };
    const TLibraryReading before = reading(source), after = reading(copyPath);
    EXPECT_TRUE(before.Read);
    r.Held = CopyReadsAsSource(before, after, listed, plan, newDate, false, &r.Why);
    return r;
}
} // namespace

// A copy whose dates were written as planned reads as its source did; each change the library can see, and
// the date module's re-listing cannot, refuses it and names the key.
TEST(CopyReading, EachChangeTheLibraryReadsRefusesTheCopy) {
    const struct {
        const char* Name;
        const char* Fixture;
        QByteArray Packet; // an XMP packet added to the source
        TEdit Edit;
        const char* Key; // in the reason; null: the copy holds what its source held
    } cases[] = {
        {"as planned, EXIF and XMP", "dates/xmp-attributes.jpg", {}, {}, nullptr},
        {"as planned, EXIF and IPTC with its digest", "dates/iptc-standard.jpg", {}, {}, nullptr},
        {"as planned, 6-byte IPTC times", "dates/iptc-agency.jpg", {}, {}, nullptr},
        {"as planned, XMP and IPTC only", "capture-dates/xmp-over-iptc.jpg", {}, {}, nullptr},
        {"as planned, an XMP list", "dates/iptc-standard.jpg", SeqPacket, {}, nullptr},
        // The packet's head no longer names XMP: every XMP entry is gone.
        {"lost XMP packet",
         "dates/xmp-attributes.jpg",
         {},
         Overwrite(QByteArray("http://ns.adobe.com/xap/1.0/", 29),
                   QByteArray("http://ns.adobe.com/xap/1.1/", 28)),
         "Xmp."},
        // The second item of the list keeps its old date.
        {"unmoved XMP list item", "dates/iptc-standard.jpg", SeqPacket,
         Restore("<rdf:li>2008-05-30</rdf:li>", 27), "Xmp.photoshop.DateCreated[2]"},
        {"changed tag that is no date",
         "dates/xmp-attributes.jpg",
         {},
         Overwrite("Canon EOS 40D", "Canon EOS 40E"),
         "Exif.Image.Model"},
        // rdf:about becomes a property of the same length.
        {"extra key",
         "dates/xmp-attributes.jpg",
         {},
         Overwrite("rdf:about=\"\"", "xmp:Nick=\"1\""),
         "Xmp.xmp.Nick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TReadResult r = ReadBack(QString::fromLatin1(c.Fixture), c.Packet, c.Edit);
        if (!c.Key) {
            EXPECT_TRUE(r.Held) << r.Why.constData();
            continue;
        }
        EXPECT_FALSE(r.Held);
        EXPECT_TRUE(r.Why.contains(c.Key)) << r.Why.constData();
    }
}
