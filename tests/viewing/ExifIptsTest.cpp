// The information lists: the information lines and the tag lists of real camera files, checked against an
// outside reader, the capture time as the time line takes it, why a file cannot be read, and the texts they
// are made of.
#include "viewing/ExifIpts.h"
#include "common/CaptureTime.h"
#include "common/FileUtils.h"
#include "common/LanguageTexts.h"
#include "common/SmallTypes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
QString Value(const QStringList& lines, const QString& key) {
    for (const QString& line : lines)
        if (line.startsWith(key + '=')) return line.mid(key.size() + 1);
    return QString();
}

QString Exiftool(const QString& file, const QString& tag) {
    return QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", "-" + tag, file})).trimmed();
}

// A local time as the panel writes it: the locale's short date and long time, no time at midnight.
QString LocaleText(const QDateTime& when) {
    const QLocale locale;
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0)) text += ' ' + locale.toString(when.time(), LongTimeFormat());
    return text;
}

class ExifIptsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QLocale::setDefault(QLocale::c());
        LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    }
};
} // namespace

TEST_F(ExifIptsTest, CameraFilesGiveTheirTagsAndTheirInformationLines) {
    for (const char* name :
         {"Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg", "Fujifilm_FinePix_E500.jpg"}) {
        SCOPED_TRACE(name);
        const QString file = ovtest::testFixture(QStringLiteral("cameras/") + name);
        TExifIptsObj obj;
        obj.FileName = file;
        obj.Reload();

        ASSERT_EQ(obj.InfoList.size(), DefaultInfoFields().size());
        for (int i = 0; i < DefaultInfoFields().size(); ++i)
            EXPECT_TRUE(obj.InfoList[i].startsWith(DefaultInfoFields()[i] + '='));
        EXPECT_EQ(Value(obj.InfoList, "ALS_FILE_NAME"), QString(name));
        EXPECT_EQ(Value(obj.InfoList, "ALS_PATH"), QFileInfo(file).path() + '/');
        EXPECT_EQ(Value(obj.InfoList, "ALS_FILE_TYPE"), QString("JPG"));
        EXPECT_EQ(Value(obj.InfoList, "ALS_COLOR_DEPTH"), QString("24/8"));
        EXPECT_EQ(
            Value(obj.InfoList, "ALS_ORIGINAL_DATETIME"),
            LocaleText(QDateTime::fromString(Exiftool(file, "DateTimeOriginal"), "yyyy:MM:dd HH:mm:ss")));

        const QString width = Exiftool(file, "ImageWidth"), height = Exiftool(file, "ImageHeight");
        EXPECT_TRUE(Value(obj.InfoList, "FILE_RESOLUTION").startsWith(width + 'x' + height + " ("))
            << Value(obj.InfoList, "FILE_RESOLUTION").toStdString();
        const QString profile = Exiftool(file, "ProfileDescription");
        EXPECT_EQ(Value(obj.InfoList, "FILE_COLOR_PROFILE"),
                  profile.isEmpty() ? QString("Not embedded") : profile);
        EXPECT_EQ(Value(obj.InfoList, "FILE_SIZE"), FormatByteSize(QFileInfo(file).size()));

        EXPECT_EQ(Value(obj.ExifList, "Exif.Image.Model"), Exiftool(file, "Model"));
        EXPECT_EQ(Value(obj.ExifList, "Exif.Image.Make"), Exiftool(file, "Make"));
        EXPECT_EQ(Value(obj.ExifList, "Exif.Photo.DateTimeOriginal"), Exiftool(file, "DateTimeOriginal"));
        EXPECT_TRUE(Value(obj.ExifList, "Exif.Photo.ExposureTime").startsWith(Exiftool(file, "ExposureTime")))
            << Value(obj.ExifList, "Exif.Photo.ExposureTime").toStdString();
        const double fnumber = Exiftool(file, "FNumber").toDouble();
        const QString shown = Value(obj.ExifList, "Exif.Photo.FNumber");
        EXPECT_NEAR(shown.mid(shown.indexOf(QRegularExpression("[0-9]"))).toDouble(), fnumber, 0.05)
            << shown.toStdString();
        // Maker notes are left out.
        for (const QString& line : obj.ExifList)
            EXPECT_FALSE(line.startsWith("Exif.Canon.") || line.startsWith("Exif.Nikon"))
                << line.toStdString();
    }
}

TEST_F(ExifIptsTest, FilesWithoutMetadataBrokenMissingAndEmpty) {
    QTemporaryDir dir;
    // A picture without any metadata: the information lines, no tags.
    const QString png =
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir.path(), "plain.png");
    {
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ASSERT_TRUE(image.save(png, "PNG"));
    }
    TExifIptsObj obj;
    obj.FileName = png;
    obj.Reload();
    EXPECT_EQ(obj.InfoList.size(), DefaultInfoFields().size());
    EXPECT_TRUE(obj.ExifList.isEmpty());
    EXPECT_TRUE(obj.IptcList.isEmpty());
    EXPECT_EQ(Value(obj.InfoList, "ALS_FILE_TYPE"), QString("PNG"));
    EXPECT_EQ(Value(obj.InfoList, "FILE_COLOR_PROFILE"), QString("Not embedded"));
    EXPECT_EQ(Value(obj.InfoList, "FILE_RESOLUTION"), QString("1920x1080 (2.1Mp, 16:9)"));
    EXPECT_TRUE(Value(obj.InfoList, "FILE_PRINT_SIZE").startsWith("6.4x3.6 "));

    // Broken files give what can be read and never throw; one whose picture cannot be read says so first.
    for (const QString& name : QDir(ovtest::testFixture("broken")).entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        obj.FileName = ovtest::testFixture("broken/" + name);
        obj.Reload();
        const bool damaged = obj.InfoList.value(0).startsWith(InfoProblemKey() + '=');
        EXPECT_EQ(obj.InfoList.size(), DefaultInfoFields().size() + (damaged ? 1 : 0));
        EXPECT_EQ(damaged, Value(obj.InfoList, "FILE_RESOLUTION").isEmpty());
        EXPECT_EQ(Value(obj.InfoList, "ALS_FILE_NAME"), name);
    }

    // An unknown extension, and bytes that are no picture: the type by extension, no sizes shown.
    const QString junk = dir.filePath("notes.xyz");
    ASSERT_TRUE(ovtest::writeFile(junk, "not a picture"));
    obj.FileName = junk;
    obj.Reload();
    EXPECT_EQ(Value(obj.InfoList, "ALS_FILE_TYPE"), QString("unknown"));
    EXPECT_TRUE(Value(obj.InfoList, "FILE_RESOLUTION").isEmpty());
    EXPECT_TRUE(Value(obj.InfoList, "FILE_PRINT_SIZE").isEmpty());
    EXPECT_TRUE(Value(obj.InfoList, "ALS_COLOR_DEPTH").isEmpty());
    EXPECT_FALSE(Value(obj.InfoList, "FILE_SIZE").isEmpty());

    // A missing file says only that; no file, or a folder, gives nothing.
    const struct {
        QString path;
        QStringList info;
    } gone[] = {
        {dir.filePath("gone.jpg"), {InfoProblemKey() + "=not found"}}, {QString(), {}}, {dir.path(), {}}};
    for (const auto& g : gone) {
        obj.FileName = g.path;
        obj.Reload();
        EXPECT_EQ(obj.InfoList, g.info);
        EXPECT_TRUE(obj.ExifList.isEmpty());
        EXPECT_TRUE(obj.IptcList.isEmpty());
    }
}

TEST_F(ExifIptsTest, VideosAreDescribedByTheVideoTool) {
    VideoProbeTimeoutMs = 60000; // time enough for a loaded machine
    // The metadata library never reads a video; what the panel lists of one comes from ffprobe.
    const struct {
        const char* file;
        QStringList facts;
        const char* container;
    } videos[] = {
        {"formats/QuickTime.mov",
         {"Video.Duration=0:00:05", "Video.Width=320", "Video.Height=240", "Video.Artist=årtist",
          "Video.Comment=çømménts"},
         "QuickTime (MOV)"},
        {"formats/RIFF.avi", {"Video.Width=320", "Video.Height=240"}, "AVI"},
    };
    for (const auto& v : videos) {
        SCOPED_TRACE(v.file);
        TExifIptsObj obj;
        obj.FileName = ovtest::testFixture(v.file);
        obj.Reload();
        ASSERT_EQ(obj.InfoList.size(), DefaultInfoFields().size());
        // The file type is the kind of container.
        EXPECT_EQ(Value(obj.InfoList, "ALS_FILE_TYPE"), QString(v.container));
        EXPECT_EQ(Value(obj.InfoList, "FILE_RESOLUTION"), QString("320x240 (0.1Mp, 4:3)"));
        EXPECT_FALSE(Value(obj.InfoList, "FILE_SIZE").isEmpty());
        for (const QString& fact : v.facts)
            EXPECT_TRUE(obj.ExifList.contains(fact))
                << fact.toStdString() << " in " << obj.ExifList.join(" | ").toStdString();
        EXPECT_FALSE(Value(obj.ExifList, "Video.CreationTime").isEmpty());
        // The time line's time of a video is its creation time.
        EXPECT_EQ(Value(obj.InfoList, "ALS_ORIGINAL_DATETIME"), Value(obj.ExifList, "Video.CreationTime"));
        for (const QString& line : obj.ExifList)
            EXPECT_TRUE(line.startsWith(VideoFactPrefix())) << line.toStdString();
        EXPECT_TRUE(obj.IptcList.isEmpty());
    }
}

// The capture time shown is the one the time line takes (XMP and IPTC dates where EXIF has none, the file
// date to the second where the file holds none, a date before 1900 too), and what keeps a file from being
// read is the first line.
TEST_F(ExifIptsTest, TheTimeLinesCaptureTimeAndWhyAFileCannotBeRead) {
    QTemporaryDir dir;
    const QDateTime fileDate = QDateTime(QDate(2026, 5, 9), QTime(13, 0, 1)).addMSecs(700);
    const struct {
        const char* fixture;
        QDateTime shown;
    } dated[] = {
        {"capture-dates/xmp-all.jpg", QDateTime(QDate(2012, 6, 7), QTime(8, 9, 10))},
        {"capture-dates/edited-2009.jpg", QDateTime(QDate(2009, 9, 9), QTime(17, 0, 0))},
        {"capture-dates/iptc-zone.jpg", QDateTime(QDate(2014, 8, 9), QTime(11, 12, 13))},
        {"capture-dates/iptc-date-only.jpg", QDateTime(QDate(2014, 8, 9), QTime(0, 0))},
        {"cameras/PaintTool_sample.jpg", QDateTime(QDate(2026, 5, 9), QTime(13, 0, 1))},
        {"hostile/dates-before-1900/y1850.jpg", QDateTime(QDate(1850, 6, 1), QTime(12, 0))},
    };
    for (const auto& d : dated) {
        SCOPED_TRACE(d.fixture);
        const QString path = ovtest::copyInto(ovtest::testFixture(d.fixture), dir.path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(fileDate, QFileDevice::FileModificationTime));
        f.close();
        TExifIptsObj obj;
        obj.FileName = path;
        obj.Reload();
        EXPECT_EQ(Value(obj.InfoList, "ALS_ORIGINAL_DATETIME"), LocaleText(d.shown));
        EXPECT_FALSE(obj.InfoList.value(0).startsWith(InfoProblemKey()));
    }

    // Bytes that are no picture under a picture's name: damaged. A file the user may not read, as a user
    // meets it (run as root, the test drops to another user, whom permissions bind).
    const QString shared = ovtest::sandboxRoot() + "/info-unreadable/";
    const QString junk = shared + "junk.jpg";
    ASSERT_TRUE(QDir().mkpath(shared) && ovtest::writeFile(junk, "not a picture"));
    const QString locked =
        ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), shared, "locked.jpg");
    ::chmod(QFile::encodeName(junk).constData(), 0644);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const struct {
        QString path;
        const char* why;
    } unreadable[] = {{junk, "ALS_ERROR_DAMAGED"}, {locked, "ALS_ERROR_ACCESS_DENIED"}};
    ovtest::ScopedUserRights::openForOthers({shared});
    ovtest::ScopedUserRights user;
    for (const auto& u : unreadable) {
        SCOPED_TRACE(u.path.toStdString());
        TExifIptsObj obj;
        obj.FileName = u.path;
        obj.Reload();
        ASSERT_FALSE(obj.InfoList.isEmpty());
        EXPECT_EQ(obj.InfoList[0], InfoProblemKey() + '=' + GetLanguageText(u.why));
        // What can be known of it is still shown.
        EXPECT_EQ(Value(obj.InfoList, "ALS_FILE_NAME"), QFileInfo(u.path).fileName());
        EXPECT_FALSE(Value(obj.InfoList, "ALS_ORIGINAL_DATETIME").isEmpty());
    }
}

// The panel reads a picture's metadata once for its tag lists and its capture time, and the time is the one
// the time line takes, whichever reader finds it (the quick EXIF reading, the metadata library, the
// program's own date readers where the library misses the first date or cannot read the file).
TEST_F(ExifIptsTest, TheCaptureTimeIsTheTimeLinesWhicheverReaderFindsIt) {
    QTemporaryDir dir;
    QStringList files;
    for (const char* folder : {"cameras", "capture-dates", "dates", "wild", "no-date"})
        for (const QString& name : QDir(ovtest::testFixture(folder)).entryList(QDir::Files))
            if (!QStringList{"md", "py", "sh"}.contains(QFileInfo(name).suffix()))
                files << ovtest::copyInto(ovtest::testFixture(QString(folder) + '/' + name), dir.path(),
                                          QString(folder) + '-' + name);
    // Nothing but a start of image and zeros: no reader finds a date.
    const QString zeros = dir.filePath("recovered.jpg");
    ASSERT_TRUE(ovtest::writeFile(zeros, QByteArray("\xFF\xD8", 2) + QByteArray(2 << 20, '\0')));
    files << zeros;
    ASSERT_GT(files.size(), 40);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        TExifIptsObj obj;
        obj.FileName = file;
        obj.Reload();
        const TCaptureTime taken = ChooseCaptureTime(file);
        ASSERT_TRUE(HasDateTime(taken.Time));
        EXPECT_EQ(Value(obj.InfoList, "ALS_ORIGINAL_DATETIME").toStdString(),
                  LocaleText(DaysToQDateTime(taken.Time)).toStdString());
    }
}

TEST_F(ExifIptsTest, IptcTagsAreListedWithRepeatsMerged) {
    QTemporaryDir dir;
    const QString file = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir.path());
    int code = -1;
    ovtest::runTool(
        "exiftool",
        {"-overwrite_original", "-IPTC:Keywords=one", "-IPTC:Keywords=two", "-IPTC:ObjectName=Title", file},
        &code);
    ASSERT_EQ(code, 0);
    TExifIptsObj obj;
    obj.FileName = file;
    obj.Reload();
    EXPECT_EQ(Value(obj.IptcList, "Iptc.Application2.Keywords"), QString("one, two"));
    EXPECT_EQ(Value(obj.IptcList, "Iptc.Application2.ObjectName"), QString("Title"));
}

TEST_F(ExifIptsTest, TextsOfTheInformation) {
    struct {
        int w, h;
        QString resolution;
    } cases[] = {
        {4000, 3000, "4000x3000 (12.0Mp, 4:3)"}, {3000, 4000, "3000x4000 (12.0Mp, 4:3)"},
        {3008, 2000, "3008x2000 (6.0Mp, 3:2)"},  {1920, 1080, "1920x1080 (2.1Mp, 16:9)"},
        {1000, 1000, "1000x1000 (1.0Mp)"},       {100, 68, "100x68 (0.0Mp)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InfoResolutionText(c.w, c.h), c.resolution) << c.w << "x" << c.h;
    // Width first in both units.
    EXPECT_EQ(InfoPrintSizeText(1920, 1080), QString("6.4x3.6 inches  / 16.3x9.1 cm"));
    EXPECT_EQ(InfoPrintSizeText(1600, 1200), QString("5.3x4.0 inches  / 13.5x10.2 cm"));
    EXPECT_EQ(InfoColorDepthText(24), QString("24/8"));
    EXPECT_EQ(InfoColorDepthText(48), QString("48/16"));
    EXPECT_EQ(InfoColorDepthText(8), QString("8/2"));

    EXPECT_EQ(GetFormatName(4), QString("JPG"));
    EXPECT_EQ(GetFormatName(30), QString("unknown"));
    EXPECT_EQ(GetFormatName(70), QString("DNG"));
    EXPECT_EQ(GetFormatName(73), QString("RAD"));
    EXPECT_EQ(GetFormatName(74), QString("unknown"));

    EXPECT_EQ(TExifIptsObj::GetFieldCaption("ALS_FILE_NAME"), GetLanguageText("ALS_FILE_NAME"));
    EXPECT_NE(TExifIptsObj::GetFieldCaption("ALS_FILE_NAME"), QString("ALS_FILE_NAME"));
    EXPECT_EQ(TExifIptsObj::GetFieldCaption("EXIF_NoSuchText"), QString("NoSuchText"));
    EXPECT_EQ(TExifIptsObj::GetFieldCaption("Exif.Photo.FNumber"), QString("Exif.Photo.FNumber"));
    EXPECT_EQ(DefaultExifFields().size(), 19);
    EXPECT_EQ(DefaultIptcFields().size(), 6);
}
