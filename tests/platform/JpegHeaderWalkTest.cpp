// The walks over a JPEG's header (its segments, the imaging layer's facts, the metadata library's reading)
// on a camera file with bytes between its segments: stray bytes and fill are passed over up to the budget,
// not beyond.
#include "platform/imaging/JpegMarkers.h"
#include "platform/metadata/ByteSource.h"
#include "platform/metadata/JpegSegments.h"
#include "platform/metadata/QlioHelper.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray CameraJpeg() {
    return ovtest::readFile(ovtest::testFixture("cameras/Canon_40D.jpg"));
}

// The markers of the segments a lenient walk gives, and whether it reached the image data.
bool Markers(const TByteSource& source, std::vector<int>& markers) {
    markers.clear();
    return WalkJpegSegments(
        source, 0, source.Size(),
        [&](const TJpegSegment& s) {
            markers.push_back(s.Marker);
            return true;
        },
        true);
}

bool FileMarkers(const QString& file, std::vector<int>& markers) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    const TFileByteSource source(fd);
    const bool walked = source.Valid() && Markers(source, markers);
    ::close(fd);
    return walked;
}

} // namespace

TEST(JpegHeaderWalk, BytesBetweenSegmentsArePassedOverUpToTheBudget) {
    const QByteArray photo = CameraJpeg();
    ASSERT_FALSE(photo.isEmpty());
    std::vector<int> expected;
    ASSERT_TRUE(Markers(TMemoryByteSource(photo), expected));
    const JpegHeaderFacts facts = ReadJpegHeaderFactsFromData(photo);
    ASSERT_TRUE(facts.valid);
    const qsizetype budget = qsizetype(MaxJpegStrayBytes);
    const QByteArray rst("\xFF\xD0", 2);
    const struct {
        const char* name;
        QByteArray between; // right after the start of image
        bool found;         // by the segment walk and the facts
        char library;       // 'y' the library reads the EXIF after them, 'n' it reads nothing, '-' not asked
    } cases[] = {
        {"nothing", {}, true, 'y'},
        {"a few stray bytes", QByteArray(1000, '\0'), true, 'y'},
        {"stray bytes that cross a block", QByteArray(40000, '\x17'), true, 'y'},
        {"stray bytes to the budget", QByteArray(budget, '\0'), true, '-'},
        {"stray bytes past the budget", QByteArray(budget + 1, '\0'), false, '-'},
        {"a run of zeros twice the budget", QByteArray(2 * budget, '\0'), false, 'n'},
        {"fill to the budget", QByteArray(budget, '\xFF'), true, '-'},
        {"fill past the budget", QByteArray(budget + 1, '\xFF'), false, '-'},
        {"a hundred markers without a length", rst.repeated(100), true, '-'},
        {"more markers than the budget", rst.repeated(MaxJpegHeaderMarkers), false, '-'},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = photo.left(2) + c.between + photo.mid(2);
        const QString file = dir.filePath("photo.jpg");
        ASSERT_TRUE(ovtest::writeFile(file, bytes));
        std::vector<int> markers;
        const bool walked = Markers(TMemoryByteSource(bytes), markers);
        EXPECT_EQ(walked, c.found);
        if (c.found) {
            // The markers without a length are segments of their own, before the camera's.
            const std::vector<int> camera(markers.end() - qsizetype(expected.size()), markers.end());
            EXPECT_EQ(camera, expected);
        }
        std::vector<int> fromFile;
        EXPECT_EQ(FileMarkers(file, fromFile), walked);
        EXPECT_EQ(fromFile, markers);
        for (const JpegHeaderFacts& f : {ReadJpegHeaderFactsFromData(bytes), ReadJpegHeaderFacts(file)}) {
            EXPECT_EQ(f.valid, c.found);
            EXPECT_EQ(f.width, c.found ? facts.width : 0);
            EXPECT_EQ(f.iccProfile.isEmpty(), !c.found);
        }
        if (c.library == '-') continue;
        TQlioHelper meta;
        const bool read = meta.LoadFromFile(file) && meta.BuildTagMap();
        EXPECT_EQ(read ? meta.GetMapTagString("Exif.Photo.DateTimeOriginal") : QString(),
                  c.library == 'y' ? "2008:05:30 15:56:01" : "");
    }
}

TEST(JpegHeaderWalk, TheLibraryReadsUpToALongRunAndWritesNothingIntoSuchAFile) {
    // A run of zeros after the EXIF segment: the library reads what stands before it, as it would read a
    // file cut off there, and does not write over what it has not read.
    const QByteArray photo = CameraJpeg();
    quint64 icc = 0;
    WalkJpegSegments(TMemoryByteSource(photo), 0, quint64(photo.size()), [&](const TJpegSegment& s) {
        if (s.Marker == 0xE2 && icc == 0) icc = s.At;
        return true;
    });
    ASSERT_GT(icc, 0u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("recovered.jpg");
    const QByteArray bytes = photo.left(qsizetype(icc)) + QByteArray(2 * qsizetype(MaxJpegStrayBytes), '\0') +
                             photo.mid(qsizetype(icc));
    ASSERT_TRUE(ovtest::writeFile(file, bytes));
    TQlioHelper meta;
    ASSERT_TRUE(meta.LoadFromFile(file));
    ASSERT_TRUE(meta.BuildTagMap());
    EXPECT_EQ(meta.GetMapTagString("Exif.Photo.DateTimeOriginal"), "2008:05:30 15:56:01");
    ASSERT_TRUE(meta.SetTagString("Exif.Image.Artist", "Someone"));
    EXPECT_FALSE(meta.SaveToFile(file));
    EXPECT_EQ(ovtest::readFile(file), bytes);
    // Read from memory, the same.
    TQlioHelper memory;
    ASSERT_TRUE(memory.LoadFromData(bytes));
    QByteArray written;
    EXPECT_FALSE(memory.SaveToData(bytes, written));
    // The photo as it was is written as before.
    const QString whole = dir.filePath("photo.jpg");
    ASSERT_TRUE(ovtest::writeFile(whole, photo));
    TQlioHelper plain;
    ASSERT_TRUE(plain.LoadFromFile(whole));
    ASSERT_TRUE(plain.SetTagString("Exif.Image.Artist", "Someone"));
    EXPECT_TRUE(plain.SaveToFile(whole));
}
