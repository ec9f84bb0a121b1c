// Reading metadata of real camera files, checked against exiftool as an independent reader.
#include "platform/MetadataTestUtil.h"
#include "platform/imaging/ImageSniff.h"
#include "platform/imaging/ImagingSession.h"
#include "platform/metadata/QlioHelper.h"
#include "platform/metadata/QlioLib.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include "support/ChildTask.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

namespace {

// Loads camera pictures, other formats, damaged input and cut-off videos through TQlioHelper and
// compares the answers with exiftool's output or with fixed values. The usual path is a fresh
// helper, a load from a file, from memory or from a session, then reads by property id or by tag
// key. ExiftoolTable collects the reference values of a whole folder in one run of the tool.
// Videos that could hang are read on a detached thread or in a child process, so that a hang fails
// the test instead of blocking it. Tests that change process-wide state, the current directory or
// the library's ready flag, restore it before they check their results.
struct TExiftoolRow {
    QString make, model, original, modified, orientation;
};

// exiftool -T over a folder: one tab-separated row per file, "-" for a missing tag.
QMap<QString, TExiftoolRow> ExiftoolTable(const QString& dir) {
    QMap<QString, TExiftoolRow> rows;
    // The order of the columns fixes the indexes used below, from FileName at 0 to Orientation at
    // 5. The "#" asks for the plain number, which toInt can compare with the property.
    const QByteArray out =
        ovtest::runTool("exiftool", {"-T", "-FileName", "-Make", "-Model", "-DateTimeOriginal", "-ModifyDate",
                                     "-Orientation#", dir});
    for (const QByteArray& line : out.split('\n')) {
        const QStringList f = QString::fromUtf8(line).split('\t');
        // The output ends with a newline, so the last split part is empty and has a single field.
        // Without this check f[5] would be out of range.
        if (f.size() < 6) continue;
        // A dash becomes empty text, because that is what the helper is expected to return for a
        // tag that is absent.
        auto v = [&](int i) { return f[i].trimmed() == "-" ? QString() : f[i].trimmed(); };
        rows[f[0]] = {v(1), v(2), v(3), v(4), v(5)};
    }
    return rows;
}

} // namespace

TEST(MetadataRead, CameraFilesMatchExiftool) {
    const QString dir = ovtest::testFixture("cameras");
    const auto expected = ExiftoolTable(dir);
    // If exiftool failed and printed nothing, the loop below would compare nothing and the test
    // would pass.
    ASSERT_GE(expected.size(), 10) << "exiftool did not list the camera files";
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(dir + "/" + it.key()));
        // Other tests call GetMapTagString straight after a load; here the reads run between
        // BuildTagMap and FreeTagMap.
        ASSERT_TRUE(md.BuildTagMap());
        EXPECT_EQ(md.GetMapTagString("Exif.Image.Make"), it->make);
        EXPECT_EQ(md.GetStringProp(qpMake), it->make);
        EXPECT_EQ(md.GetStringProp(qpModel), it->model);
        EXPECT_EQ(md.GetMapTagString("Exif.Photo.DateTimeOriginal"), it->original);
        // The date property prefers the modification date.
        EXPECT_EQ(md.GetStringProp(qpDateTime), it->modified.isEmpty() ? it->original : it->modified);
        // For a file without the tag the expected text is empty and toInt gives 0, which is also
        // what the property has to return then.
        EXPECT_EQ(md.GetIntProp(qpOrientation), it->orientation.toInt());
        md.FreeTagMap();
        md.Unload();
        // Unload has to clear the loaded state at once, not only when the helper goes out of scope
        // at the end of the pass.
        EXPECT_FALSE(md.IsLoaded());
    }
}

TEST(MetadataRead, OrientationOfEveryValue) {
    // EXIF defines the orientations 1 to 8. The number in the file name is the expected value:
    // landscape_6.jpg has to give 6, both by property id and by key.
    for (int o = 1; o <= 8; ++o) {
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(ovtest::testFixture(QString("orientation/landscape_%1.jpg").arg(o))));
        EXPECT_EQ(md.GetIntProp(qpOrientation), o);
        EXPECT_EQ(md.GetMapTagInt("Exif.Image.Orientation"), o);
    }
}

TEST(MetadataRead, TypedValuesOfACameraFile) {
    // Values as exiftool prints them numerically for the same file.
    const QString file = ovtest::testFixture("cameras/Canon_40D.jpg");
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(file));
    // With "#" exiftool prints a fraction as a decimal number, so 1/160 s arrives as 0.00625 and
    // can be compared as a double.
    EXPECT_DOUBLE_EQ(md.GetDoubleProp(qpExposureTime), mdtest::Exiftool(file, "ExposureTime#").toDouble());
    EXPECT_DOUBLE_EQ(md.GetDoubleProp(qpFNumber), mdtest::Exiftool(file, "FNumber#").toDouble());
    EXPECT_DOUBLE_EQ(md.GetDoubleProp(qpFocalLength), mdtest::Exiftool(file, "FocalLength#").toDouble());
    EXPECT_EQ(md.GetIntProp(qpIsoSpeed), mdtest::Exiftool(file, "ISO#").toInt());
    EXPECT_EQ(md.GetIntProp(qpFlash), mdtest::Exiftool(file, "Flash#").toInt());
    EXPECT_EQ(md.GetIntProp(qpExposureProgram), mdtest::Exiftool(file, "ExposureProgram#").toInt());
    // Interpreted text for display, typed reads for computation.
    EXPECT_EQ(md.GetMapTagString("Exif.Photo.ExposureTime"), "1/160 s");
    EXPECT_EQ(md.GetMapTagInt("Exif.Photo.PixelXDimension"),
              mdtest::Exiftool(file, "ExifImageWidth").toInt());
    // Properties answer only their own type.
    EXPECT_TRUE(md.GetStringProp(qpExposureTime).isEmpty());
    // Asking for the wrong type is no error. The text property read as an integer gives 0, and the
    // integer property read as a double gives 0.0.
    EXPECT_EQ(md.GetIntProp(qpMake), 0);
    EXPECT_EQ(md.GetDoubleProp(qpOrientation), 0.0);
    // The ids 6 and 27 have no value to give, and a neighbouring property must not answer for
    // them. The writing tests expect the setters to refuse both ids as well.
    EXPECT_TRUE(md.GetStringProp(6).isEmpty());
    EXPECT_EQ(md.GetIntProp(27), 0);
}

TEST(MetadataRead, OtherFormats) {
    struct {
        const char* file;
        const char* make;
        // Empty where no capture date is expected, as in the TIFF row; the comparison below then
        // demands empty text.
        const char* original;
    } cases[] = {
        {"formats/CanonRaw.cr2", "Canon", "2005:08:03 18:59:18"},
        {"formats/Nikon.nef", "NIKON CORPORATION", "2004:06:09 16:02:35"},
        {"formats/DNG.dng", "Canon", "2005:08:03 18:59:18"},
        {"formats/Panasonic.rw2", "Panasonic", "2008:08:06 15:21:56"},
        {"formats/ExifTool.tif", "Canon", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TQlioHelper md;
        ASSERT_TRUE(md.LoadFromFile(ovtest::testFixture(c.file)));
        EXPECT_EQ(md.GetStringProp(qpMake), c.make);
        EXPECT_EQ(md.GetMapTagString("Exif.Photo.DateTimeOriginal"), c.original);
    }
    // Videos and pictures without metadata: a load may succeed or fail, but never yields a capture date here.
    for (const char* file : {"formats/QuickTime.mov", "formats/RIFF.avi", "formats/PNG.png",
                             "formats/BMP.bmp", "formats/GIF.gif", "cameras/PaintTool_sample.jpg"}) {
        SCOPED_TRACE(file);
        TQlioHelper md;
        // The result is not checked, because the reads below must give the same answers whether
        // the helper holds a file without these tags or holds nothing at all.
        md.LoadFromFile(ovtest::testFixture(file));
        EXPECT_TRUE(md.GetMapTagString("Exif.Photo.DateTimeOriginal").isEmpty());
        // A missing position has a constant of its own. Latitude 0 is a real place, the equator,
        // so code that asks for a position has to compare with the constant.
        EXPECT_EQ(md.GetDoubleProp(qpGpsLatitude), QlioNoGpsPosition);
    }
}

TEST(MetadataRead, ListsSkipMakerNotesAndMergeIptc) {
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(ovtest::testFixture("cameras/Canon_40D.jpg")));
    const QStringList all = md.GetAllTags();
    EXPECT_TRUE(all.contains("Exif.Image.Make=Canon"));
    EXPECT_TRUE(all.contains("Exif.Photo.ExposureTime=1/160 s"));
    // Maker notes would appear either as the MakerNote tag itself or as decoded tags in a group
    // named after the maker, Exif.Canon for this file.
    for (const QString& line : all) {
        EXPECT_FALSE(line.contains("MakerNote")) << line.toStdString();
        EXPECT_FALSE(line.startsWith("Exif.Canon")) << line.toStdString();
    }

    // The TIFF sample carries three IPTC keywords.
    TQlioHelper tif;
    ASSERT_TRUE(tif.LoadFromFile(ovtest::testFixture("formats/ExifTool.tif")));
    EXPECT_EQ(tif.GetIptcKeywords(), QStringList({"exiftool", "test", "picture"}));
    const QStringList iptc = tif.GetAllIptcTags();
    // IPTC stores each keyword as an entry of its own under the same key. The list shows them as
    // one line, joined by a comma and a space.
    EXPECT_TRUE(iptc.contains("Iptc.Application2.Keywords=exiftool, test, picture"))
        << iptc.join('\n').toStdString();
    // Counts the lines that start with this key, so single entries left beside the merged line
    // would be noticed.
    EXPECT_EQ(iptc.filter("Iptc.Application2.Keywords=").size(), 1);
    // Reading a repeated key as one value gives the first entry, not the merged text.
    EXPECT_EQ(tif.GetIptcTagString("Iptc.Application2.Keywords"), "exiftool");
}

TEST(MetadataRead, MergeIptcDuplicates) {
    // Only neighbours with the same key are joined, and case matters. A=1 and A=2 become "A=1, 2";
    // B=3 then stands in between, so A=4 begins a new line, and a=5 does not join it because "a"
    // is another key.
    EXPECT_EQ(TQlioHelper::MergeIptcDuplicates({"A=1", "A=2", "B=3", "A=4", "a=5", "a=6"}),
              QStringList({"A=1, 2", "B=3", "A=4", "a=5, 6"}));
    EXPECT_EQ(TQlioHelper::MergeIptcDuplicates({}), QStringList());
}

TEST(MetadataRead, LoadFromMemoryAndSession) {
    const QString file = ovtest::testFixture("cameras/Nikon_D70.jpg");
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromData(ovtest::readFile(file)));
    EXPECT_EQ(md.GetStringProp(qpModel), "NIKON D70");
    // Bytes from memory have no path, and the helper must not report one.
    EXPECT_TRUE(md.FileName().isEmpty());
    // A helper that still holds data refuses another load. Without this call the two refusals
    // below could come from the data and would say nothing about the session.
    md.Unload();

    // A session's metadata comes from the file it names, not from the picture it holds.
    ImageSession session;
    EXPECT_FALSE(md.LoadFromSession(&session));
    EXPECT_FALSE(md.LoadFromSession(nullptr));
    // The path given with the picture belongs to a file without a capture date. A date found below
    // can therefore only come from the file passed to ql_OpenMetaDataFromFile.
    session.setImage(QImage(8, 8, QImage::Format_RGB32),
                     ovtest::testFixture("cameras/PaintTool_sample.jpg"));
    ql_OpenMetaDataFromFile(&session, file);
    ASSERT_TRUE(md.LoadFromSession(&session));
    EXPECT_EQ(md.GetMapTagString("Exif.Photo.DateTimeOriginal"), "2008:03:15 09:52:01");
    EXPECT_EQ(md.FileName(), file);
}

TEST(MetadataRead, UnreadableInputFailsQuietly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath("notes.jpg");
    ASSERT_TRUE(ovtest::writeFile(text, "just some text, not a picture\n"));
    const QString empty = dir.filePath("empty.jpg");
    ASSERT_TRUE(ovtest::writeFile(empty, ""));
    const QString fifo = dir.filePath("pipe.jpg");
    // mkfifo prints nothing when it succeeds.
    ASSERT_EQ(ovtest::runTool("mkfifo", {fifo}).size(), 0);

    // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
    // does here. The loader has to recognise the pipe before an ordinary open, or this test would
    // hang.
    for (const QString& path : {dir.filePath("missing.jpg"), text, empty, dir.path(), fifo, QString()}) {
        SCOPED_TRACE(path.toStdString());
        TQlioHelper md;
        EXPECT_FALSE(md.LoadFromFile(path));
        EXPECT_FALSE(md.IsLoaded());
        // After a failed load the helper stays usable but empty: reads give the same values as for
        // absent tags, and changes are refused.
        EXPECT_FALSE(md.BuildTagMap());
        EXPECT_TRUE(md.GetMapTagString("Exif.Image.Make").isEmpty());
        EXPECT_EQ(md.GetIntProp(qpOrientation), 0);
        EXPECT_EQ(md.GetDoubleProp(qpGpsLongitude), QlioNoGpsPosition);
        EXPECT_TRUE(md.GetAllTags().isEmpty());
        EXPECT_FALSE(md.SetStringProp(qpDateTime, "2020:01:01 00:00:00"));
        // The target exists and its content is known, so a save that wrote anything from an empty
        // helper would show in the comparison after the loop.
        EXPECT_FALSE(md.SaveToFile(text));
    }
    EXPECT_EQ(ovtest::readFile(text), "just some text, not a picture\n");
    TQlioHelper md;
    EXPECT_FALSE(md.LoadFromData(QByteArray()));
    EXPECT_FALSE(md.LoadFromData("not a picture"));
}

TEST(MetadataRead, FileNamesThatLookLikeUrlsAreFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = ovtest::testFixture("cameras/Canon_40D.jpg");
    ASSERT_FALSE(ovtest::copyInto(source, dir.filePath("http:"), "example.com.jpg").isEmpty());
    ASSERT_FALSE(ovtest::copyInto(source, dir.filePath("data:"), "x.jpg").isEmpty());
    ASSERT_FALSE(ovtest::copyInto(source, dir.path(), "-").isEmpty());
    const QString cwd = QDir::currentPath();
    // The names have to be relative, because an absolute path would hide the prefix that looks
    // like a URL scheme.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Results are collected here and compared only after the directory is restored. An ASSERT
    // inside the loop would return early and leave later tests in a folder that is about to be
    // deleted. A failed load shows up as an empty entry.
    QStringList makes;
    for (const char* relative : {"http://example.com.jpg", "data:/x.jpg", "-"}) {
        TQlioHelper md;
        md.LoadFromFile(relative);
        makes.append(md.GetStringProp(qpMake));
    }
    QDir::setCurrent(cwd);
    EXPECT_EQ(makes, QStringList({"Canon", "Canon", "Canon"}));
}

TEST(MetadataRead, InvalidKeysGiveNothing) {
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(ovtest::testFixture("cameras/Canon_40D.jpg")));
    // Covers a wrong family name, an unknown group, a key without a tag, no key, a bare tag name,
    // an unknown IPTC tag and an unknown XMP namespace.
    for (const char* key : {"IPTC.ImageOrientation", "Exif.NoSuchGroup.Make", "Exif.Image", "", "Make",
                            "Iptc.Application2.NoSuchTag", "Xmp.nosuchns.Rating"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(md.GetMapTagString(key).isEmpty());
        EXPECT_EQ(md.GetMapTagInt(key), 0);
        EXPECT_FALSE(md.SetTagString(key, "x"));
        // RemoveTag returns true for a valid key whose tag is absent, so false means here that the
        // key itself was rejected.
        EXPECT_FALSE(md.RemoveTag(key));
    }
}

TEST(MetadataRead, SecondLoadWithoutUnloadIsRefused) {
    TQlioHelper md;
    ASSERT_TRUE(md.LoadFromFile(ovtest::testFixture("cameras/Canon_40D.jpg")));
    EXPECT_FALSE(md.LoadFromFile(ovtest::testFixture("cameras/Nikon_D70.jpg")));
    // The refused load also drops the first file, so the helper is empty now. That is why the next
    // load succeeds without an Unload.
    EXPECT_FALSE(md.IsLoaded());
    EXPECT_TRUE(md.LoadFromFile(ovtest::testFixture("cameras/Nikon_D70.jpg")));
}

TEST(MetadataRead, NothingWorksWhileTheLibraryIsNotReady) {
    const QString file = ovtest::testFixture("cameras/Canon_40D.jpg");
    TQlioHelper open;
    // Loaded while the library is still ready, so the empty answers below are due to the flag and
    // not to an empty helper.
    ASSERT_TRUE(open.LoadFromFile(file));
    // The flag belongs to the shared instance. Until it is set back the results are only stored,
    // because a check that returned early would leave the library switched off for all later
    // tests.
    TQlioLib::Instance().SetReady(false);
    TQlioHelper md;
    const bool loaded = md.LoadFromFile(file);
    const QString make = open.GetStringProp(qpMake);
    const QString date = open.GetMapTagString("Exif.Photo.DateTimeOriginal");
    const double lat = open.GetDoubleProp(qpGpsLatitude);
    const bool set = open.SetIntProp(qpOrientation, 3);
    const int tags = open.GetAllTags().size();
    TQlioLib::Instance().SetReady(true);
    EXPECT_TRUE(TQlioLib::Instance().Ready());
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(make.isEmpty());
    EXPECT_TRUE(date.isEmpty());
    EXPECT_EQ(lat, QlioNoGpsPosition);
    EXPECT_FALSE(set);
    EXPECT_EQ(tags, 0);
    // The data survived the pause: the same helper answers again without a new load.
    EXPECT_EQ(open.GetStringProp(qpMake), "Canon");
}

TEST(MetadataRead, BrokenFilesNeitherCrashNorChange) {
    const QDir dir(ovtest::testFixture("broken"));
    const QStringList files = dir.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        const QByteArray before = mdtest::FileHash(path);
        TQlioHelper md;
        // A refused load is acceptable for a broken file. The reads inside drop their results,
        // since they are made to find crashes.
        if (md.LoadFromFile(path)) {
            md.BuildTagMap();
            md.GetAllTags();
            md.GetAllIptcTags();
            md.GetIptcKeywords();
            // Each id is asked for in all three types, so type mismatches and ids without a value
            // are tried on damaged data too.
            for (int id = 0; id <= 27; ++id) {
                md.GetStringProp(id);
                md.GetIntProp(id);
                md.GetDoubleProp(id);
            }
            // What Exiv2 reads of the capture date agrees with exiftool.
            EXPECT_EQ(md.GetMapTagString("Exif.Photo.DateTimeOriginal"),
                      mdtest::Exiftool(path, "ExifIFD:DateTimeOriginal"));
        }
        // Stands outside the condition, because a file that was refused must be unchanged as well.
        EXPECT_EQ(mdtest::FileHash(path), before);
    }
}

TEST(MetadataRead, VideosCutShortInTheirHeaderDoNotHoldTheReader) {
    // A video file that ends inside its header (a copy or a recording broken off) once kept the reading
    // thread busy for good. The reading runs on a thread of its own so that a hang fails instead of blocking.
    const QByteArray whole = ovtest::readFile(ovtest::testFixture("formats/RIFF.avi"));
    // The longest cut is 388 bytes; with a shorter source left() would return the whole file and
    // nothing would be cut.
    ASSERT_GT(whole.size(), 400);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int size : {84, 200, 388}) {
        SCOPED_TRACE(size);
        const QByteArray cut = whole.left(size);
        const QString file = dir.filePath(QStringLiteral("cut%1.avi").arg(size));
        ASSERT_TRUE(ovtest::writeFile(file, cut));
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "from the file" : "from memory");
            // Shared with the detached thread. If the wait below runs out, the test returns while
            // the thread may still set the promise, so the promise cannot live on the test's
            // stack.
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> finished = done->get_future();
            // Everything is captured by copy for the same reason: references to file or cut would
            // dangle after an early return.
            std::thread([done, cut, file, fromFile] {
                TQlioHelper md;
                if (fromFile ? md.LoadFromFile(file) : md.LoadFromData(cut)) md.GetAllTags();
                done->set_value();
            }).detach();
            // A fatal check stops at the first hang, so no further threads are started beside one
            // that is stuck.
            ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
    }
}

// Opens each file's metadata from the file and from its bytes and lists every tag; prints "<opened from the
// file> <opened from memory>" per file.
OV_CHILD_TASK(readMetadata) {
    for (const QString& file : args) {
        TQlioHelper md;
        const bool fromFile = md.LoadFromFile(file);
        if (fromFile) md.GetAllTags();
        // Needed between the two loads, since a helper that still holds a file refuses the next
        // one.
        md.Unload();
        const bool fromData = md.LoadFromData(ovtest::readFile(file));
        if (fromData) md.GetAllTags();
        // A file refused both ways prints "0 0", the line the parent test looks for. The exit code
        // stays 0 in that case.
        std::printf("%d %d\n", int(fromFile), int(fromData));
    }
    return 0;
}

TEST(MetadataRead, VideosNeverReachTheMetadataReader) {
    // The library's video readers hang for minutes or write past their buffers on damaged files, so a video
    // is kept from them by its name and by its first bytes.
    const struct {
        const char* name;
        // The lengths are passed explicitly because the bytes contain zeros, where a plain C
        // string would end.
        QByteArray head;
        bool video;
    } heads[] = {
        {"AVI", QByteArray("RIFF\x10\0\0\0AVI LIST", 16), true},
        {"WAVE", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), true},
        {"WebP picture", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), false},
        {"MP4",
         QByteArray("\0\0\0\x18"
                    "ftypmp42\0\0\0\0",
                    16),
         true},
        // HEIF pictures are ISO base media too; their EXIF is read by the library.
        {"HEIC",
         QByteArray("\0\0\0\x18"
                    "ftypheic\0\0\0\0",
                    16),
         false},
        {"AVIF",
         QByteArray("\0\0\0\x1C"
                    "ftypavif\0\0\0\0",
                    16),
         false},
        {"CR3",
         QByteArray("\0\0\0\x18"
                    "ftypcrx \0\0\0\x01",
                    16),
         true},
        {"QuickTime movie first", QByteArray("\0\0\0\x08moov\0\0\0\0\0\0\0\0", 16), true},
        {"QuickTime 64-bit size", QByteArray("\0\0\0\x01mdat\0\0\0\0\0\0\0\x10", 16), true},
        {"Matroska", QByteArray("\x1A\x45\xDF\xA3\x9F\x42\x86\x81", 8), true},
        {"ASF", QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9", 10), true},
        {"JPEG",
         QByteArray("\xFF\xD8\xFF\xE1\0\x10"
                    "Exif\0\0",
                    12),
         false},
        {"TIFF", QByteArray("II*\0\x08\0\0\0\0\0", 10), false},
        {"JPEG 2000", QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12), false},
        {"too short", QByteArray("RIFF", 4), false},
    };
    // The first signature alone is not enough. After RIFF the four bytes at offset 8 decide, so
    // "AVI " is a video and "WEBP" is not, and after ftyp the brand at the same offset does. A
    // head that ends before it, like the bare "RIFF", counts as no video.
    for (const auto& h : heads)
        EXPECT_EQ(IsVideoContainerHead(h.head), h.video) << h.name;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    for (const QString& name : QDir(ovtest::testFixture("hostile/video")).entryList(QDir::Files)) {
        const QString file = ovtest::testFixture("hostile/video/" + name);
        // A video under a picture's name is known by its content.
        files << file << ovtest::copyInto(file, dir.path(), QFileInfo(name).completeBaseName() + ".jpg");
    }
    // Five fixtures, each under its own name and as a .jpg copy.
    ASSERT_EQ(files.size(), 10);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // Well under a second each; the limit only tells a hang from slowness.
        const ovtest::ChildRun run = ovtest::runChildTask("readMetadata", {file}, 10000);
        // In a process of its own a hang shows as timedOut and a crash as a signal, and neither
        // ends the test program.
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("0 0\n")) << run.output.toStdString();
    }
}

TEST(MetadataRead, ParallelReadersOnDifferentSets) {
    // Thumbnail workers read metadata at the same time; the XMP files exercise the shared XMP toolkit.
    const QDir dir(ovtest::testFixture("cameras"));
    QStringList files;
    // Eight rounds over the same files give the threads many chances to read the same file at
    // once.
    for (int i = 0; i < 8; ++i)
        for (const QString& name : dir.entryList(QDir::Files))
            files.append(dir.filePath(name));
    // Builds a helper for each call, so the threads share no helper, only what the library itself
    // shares. A failed load gives empty text, which is compared like any other result.
    const auto read = [](const QString& file) {
        TQlioHelper md;
        if (!md.LoadFromFile(file)) return QString();
        return md.GetStringProp(qpModel) + "|" + md.GetMapTagString("Exif.Photo.DateTimeOriginal") + "|" +
               md.GetAllTags().join(';');
    };
    QStringList expected;
    // The serial pass runs before any thread starts and supplies the reference.
    for (const QString& file : files)
        expected.append(read(file));
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // blockingMapped keeps the order of its input, so the lists can be compared entry by entry in
    // whatever order the threads finish.
    const QStringList parallel = QtConcurrent::blockingMapped<QStringList>(&pool, files, read);
    EXPECT_EQ(parallel, expected);
    // Makes sure that XMP was really read; without such tags in the files the run would not
    // exercise the shared toolkit.
    EXPECT_TRUE(expected.join(' ').contains("Xmp."));
}
