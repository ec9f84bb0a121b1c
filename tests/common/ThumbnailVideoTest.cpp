#include "common/Ffmpeg.h"
#include "common/FileRoutines.h"
#include "common/PolyDib.h"
#include "common/Thumbnails.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A name that a shell would have run commands from.
const QString HostileName = QStringLiteral("clip \"q\" $(touch PWNED); touch PWNED2 `touch PWNED3`.mov");

// PATH points at one private folder for the life of the object, so only the fake tools in it are found.
class PrivatePath {
public:
    explicit PrivatePath(const QString& folder) : m_saved(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(folder));
    }
    ~PrivatePath() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

bool WriteScript(const QString& path, const QByteArray& text) {
    if (!ovtest::writeFile(path, text)) return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

double MeanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull()) return 1e9;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

bool NoMarkerAnywhere(const QString& dir) {
    for (const QString& folder : {dir, QDir::currentPath(), QCoreApplication::applicationDirPath()})
        for (const char* name : {"PWNED", "PWNED2", "PWNED3"})
            if (QFile::exists(QDir(folder).filePath(name))) return false;
    return true;
}

// What ffmpeg 5.1 prints for a phone video: the pixel format holds commas, the codec tag an "x", and the
// title the word Video.
const char* ConsoleText = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mov':
  Metadata:
    major_brand     : qt
    creation_time   : 2019-05-06T07:08:09.000000Z
    title           : Holiday Video
    artist          : Jane Roe
    comment         : At the lake
  Duration: 00:01:23.45, start: 0.000000, bitrate: 17000 kb/s
  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 1920x1080 [SAR 1:1 DAR 16:9], 16000 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)
    Metadata:
      creation_time   : 2019-05-06T07:08:09.000000Z
  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 96 kb/s (default)
)";

} // namespace

// A stand-in ffmpeg prints the console text above and sends a BMP frame; it notes the arguments it got.
TEST(ThumbnailVideo, FakeToolGivesFrameAndConsoleFields) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage frame(192, 108, QImage::Format_RGB32);
    frame.fill(QColor(200, 40, 40));
    QPainter(&frame).fillRect(96, 0, 96, 108, QColor(40, 40, 200));
    const QString bmp = dir.filePath("frame.bmp");
    ASSERT_TRUE(frame.save(bmp, "BMP"));
    const QString argsFile = dir.filePath("args.txt");
    const QString tools = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(tools));
    ASSERT_TRUE(WriteScript(tools + "/ffmpeg", "#!/bin/sh\n"
                                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                   argsFile.toUtf8() + "'\n" + "/bin/cat >&2 <<'TXT'\n" +
                                                   ConsoleText + "TXT\n" + "/bin/cat '" + bmp.toUtf8() +
                                                   "'\n"));
    const QString video = dir.filePath(HostileName);
    ASSERT_TRUE(ovtest::writeFile(video, "not really a video"));
    PrivatePath path(tools);

    QByteArray out;
    TImgInfo info;
    QImage raw;
    MakeSafeThumb(video, out, info, &raw);
    ASSERT_FALSE(out.isEmpty());
    const QImage thumb = QImage::fromData(out, "JPEG");
    EXPECT_EQ(thumb.size(), QSize(192, 108));
    EXPECT_GT(qRed(thumb.pixel(10, 50)), 150);
    EXPECT_GT(qBlue(thumb.pixel(180, 50)), 150);
    EXPECT_EQ(raw.size(), QSize(192, 108));
    EXPECT_EQ(info.Width, 192);
    EXPECT_EQ(info.Height, 108);
    EXPECT_EQ(info.FullWidth, 1920);
    EXPECT_EQ(info.FullHeight, 1080);
    EXPECT_EQ(info.BylineTitle, "Holiday Video");
    EXPECT_EQ(info.Artist, "Jane Roe");
    EXPECT_EQ(info.Description, "At the lake");
    EXPECT_EQ(DaysToQDateTime(info.DateTime), QDateTime(QDate(2019, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(info.Latitude, 361);
    EXPECT_EQ(info.Longitude, 361);

    // The name arrived as one argument, untouched, and nothing ran from it.
    const QStringList args = QString::fromUtf8(ovtest::readFile(argsFile)).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(args.contains("file:" + video)) << args.join(" | ").toStdString();
    EXPECT_TRUE(args.contains("-nostdin"));
    EXPECT_TRUE(NoMarkerAnywhere(dir.path()));

    // The duration is read from its first eight characters (1 min 23 s), the frames spread over it.
    Tffmpeg ff;
    ff.SetFileName(video);
    ff.SetFrameCount(30);
    ASSERT_FALSE(ff.GetNextFrame().isNull());
    EXPECT_NEAR(ff.Duration * 86400.0, 83.0, 1e-6);
    EXPECT_EQ(ff.Step, 2);
    EXPECT_EQ(ff.FrameIndex, 1);
    EXPECT_NEAR(ff.Position * 86400.0, 2.0, 1e-6);
    EXPECT_EQ(ff.Progress, 2);
}

// Console texts the fields are read from, older and newer: the size comes from the video stream line only.
TEST(ThumbnailVideo, ConsoleTextFields) {
    const struct {
        const char* text;
        int width, height;
        double seconds;
        const char* title;
    } cases[] = {
        {ConsoleText, 1920, 1080, 83, "Holiday Video"},
        {"  Duration: 00:00:07.00, start: 0.0\n"
         "    Stream #0:0: Video: mjpeg (MJPG / 0x47504A4D), yuvj422p(pc, bt470bg/unknown/unknown), 640x480, "
         "15 fps\n",
         640, 480, 7, ""},
        {"Duration: 01:02:03.99\nStream #0:1(eng): Audio: aac, 48000 Hz\n"
         "Stream #0:0(eng): Video: hevc (Main 10) (hvc1 / 0x31637668), yuv420p10le(tv, bt2020nc/bt2020/"
         "arib-std-b67), 3840x2160, 49000 kb/s, SAR 1:1 DAR 16:9, 59.94 fps\n",
         3840, 2160, 3723, ""},
        {"garbage\n", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        TVideoFacts facts;
        ParseToolOutput(c.text, facts);
        EXPECT_EQ(facts.VideoWidth, c.width) << c.text;
        EXPECT_EQ(facts.VideoHeight, c.height) << c.text;
        EXPECT_NEAR(facts.Duration * 86400.0, c.seconds, 1e-6) << c.text;
        EXPECT_EQ(facts.Title, c.title) << c.text;
    }
    TVideoFacts facts;
    EXPECT_FALSE(ParseProbeJson("{ not json", facts));
    ASSERT_TRUE(ParseProbeJson(R"({"streams":[{"width":1280,"height":720}],
        "format":{"duration":"12.480000","tags":{"TITLE":"Big","creation_time":"2020-01-02T03:04:05.000000Z"}}})",
                               facts));
    EXPECT_EQ(facts.VideoWidth, 1280);
    EXPECT_EQ(facts.VideoHeight, 720);
    EXPECT_NEAR(facts.Duration * 86400.0, 12.48, 1e-6);
    EXPECT_EQ(facts.Title, "Big");
    EXPECT_EQ(DaysToQDateTime(facts.CreationTime), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
}

// Without ffmpeg, or with one that hangs, the result is empty and comes back at the time limit.
TEST(ThumbnailVideo, MissingOrHungToolFailsCleanly) {
    QTemporaryDir dir;
    const QString tools = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(tools));
    const QString video = dir.filePath("holiday.mp4");
    ASSERT_TRUE(ovtest::writeFile(video, "x"));
    {
        PrivatePath path(tools);
        QByteArray out;
        TImgInfo info;
        MakeSafeThumb(video, out, info);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_EQ(info.Width, 0);
        EXPECT_EQ(info.Latitude, 361);
    }
    ASSERT_TRUE(WriteScript(tools + "/ffmpeg", "#!/bin/sh\nexec /bin/sleep 30\n"));
    ASSERT_TRUE(WriteScript(tools + "/ffprobe", "#!/bin/sh\nexec /bin/sleep 30\n"));
    PrivatePath path(tools);
    Tffmpeg ff;
    ff.TimeoutMs = 1000;
    ff.SetFileName(video);
    ff.SetFrameCount(30);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(ff.GetNextFrame().isNull());
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(ff.FrameIndex, 0);

    QStringList lines;
    EXPECT_FALSE(ExecuteAndCapture(tools + "/ffmpeg", {}, QString(), lines, 500));
    EXPECT_FALSE(ExecuteAndCapture(dir.filePath("no-such-program"), {}, QString(), lines, 500));
}

// The real ffmpeg on a clip it makes itself: first frame, the fields through ffprobe, and the frame cycle.
TEST(ThumbnailVideo, RealToolFirstFrameFieldsAndCycle) {
    const QString ffmpeg = FindToolProgram("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is missing (scripts/deps.sh installs it)";
    ASSERT_FALSE(FindToolProgram("ffprobe").isEmpty()) << "ffprobe is missing (scripts/deps.sh installs ffmpeg)";
    QTemporaryDir dir;
    const QString video = dir.filePath(QString(HostileName).replace(".mov", ".mp4"));
    int code = -1;
    ovtest::runTool(ffmpeg,
                    {"-hide_banner", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                     "testsrc=duration=3:size=320x240:rate=10", "-c:v", "mpeg4", "-q:v", "2", "-metadata",
                     "title=Holiday Video", "-metadata", "creation_time=2021-07-04T10:20:30Z",
                     "file:" + video},
                    &code);
    ASSERT_EQ(code, 0);
    const QString reference = dir.filePath("first.png");
    ovtest::runTool(ffmpeg, {"-nostdin", "-v", "error", "-i", "file:" + video, "-frames:v", "1", reference},
                    &code);
    ASSERT_EQ(code, 0);

    QByteArray out;
    TImgInfo info;
    QImage raw;
    MakeSafeThumb(video, out, info, &raw);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(QImage::fromData(out, "JPEG").size(), QSize(300, 225));
    EXPECT_LT(MeanDifference(raw, QImage(reference)), 2.0);
    EXPECT_EQ(info.FullWidth, 320);
    EXPECT_EQ(info.FullHeight, 240);
    EXPECT_EQ(info.BylineTitle, "Holiday Video");
    EXPECT_EQ(DaysToQDateTime(info.DateTime), QDateTime(QDate(2021, 7, 4), QTime(10, 20, 30)));
    EXPECT_TRUE(NoMarkerAnywhere(dir.path()));

    // Three frames over three seconds: at 0, 1 and 2 s, then the stored ones again.
    Tffmpeg ff;
    ff.SetFileName(video);
    ff.SetFrameCount(3);
    const QImage first = ff.GetNextFrame();
    ASSERT_FALSE(first.isNull());
    EXPECT_NEAR(ff.Duration * 86400.0, 3.0, 0.05);
    EXPECT_EQ(ff.Step, 1);
    EXPECT_EQ(ff.Progress, 33);
    const QImage second = ff.GetNextFrame();
    ASSERT_FALSE(second.isNull());
    EXPECT_GT(MeanDifference(first, second), 10.0) << MeanDifference(first, second); // testsrc moves
    ASSERT_FALSE(ff.GetNextFrame().isNull());
    EXPECT_EQ(ff.FrameIndex, 0);
    EXPECT_EQ(ff.Frames.Count(), 3);
    const QImage again = ff.GetNextFrame();
    EXPECT_LT(MeanDifference(again, first), 6.0); // kept as JPEG
    EXPECT_EQ(ff.Frames.Count(), 3);
}

// Old cameras wrote AVI (Motion JPEG with PCM sound, or the codecs of Windows itself): ffmpeg reads them all,
// so no reader of its own is needed for AVI.
TEST(ThumbnailVideo, RealToolReadsTheAviKindsOfOldCameras) {
    const QString ffmpeg = FindToolProgram("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is missing (scripts/deps.sh installs it)";
    QTemporaryDir dir;
    const struct {
        const char* codec;
        QStringList extra;
    } kinds[] = {
        {"mjpeg", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le", "-q:v", "3"}},
        {"rawvideo", {"-pix_fmt", "bgr24"}},
        {"msvideo1", {}},
        {"cinepak", {}},
    };
    for (const auto& k : kinds) {
        const QString video = dir.filePath(QString("clip_%1.avi").arg(k.codec));
        QStringList args = {"-hide_banner", "-nostdin", "-v", "error",
                            "-f",           "lavfi",    "-i", "testsrc=duration=1:size=320x240:rate=10"};
        args << k.extra << "-c:v" << k.codec << "-shortest" << ("file:" + video);
        int code = -1;
        ovtest::runTool(ffmpeg, args, &code);
        ASSERT_EQ(code, 0) << k.codec;
        const QString reference = dir.filePath(QString("first_%1.png").arg(k.codec));
        ovtest::runTool(
            ffmpeg, {"-nostdin", "-v", "error", "-i", "file:" + video, "-frames:v", "1", reference}, &code);
        ASSERT_EQ(code, 0) << k.codec;

        QByteArray out;
        TImgInfo info;
        QImage raw;
        MakeSafeThumb(video, out, info, &raw);
        ASSERT_FALSE(out.isEmpty()) << k.codec;
        EXPECT_EQ(QImage::fromData(out, "JPEG").size(), QSize(300, 225)) << k.codec;
        // The frame as ffmpeg itself gives it; Video-1 keeps 15 bits a pixel, which the two pictures round
        // apart a little.
        EXPECT_LT(MeanDifference(raw, QImage(reference)), 6.0) << k.codec;
        EXPECT_EQ(info.FullWidth, 320) << k.codec;
        EXPECT_EQ(info.FullHeight, 240) << k.codec;
    }
}

namespace {
// The wall time of a day count, "yyyy-MM-dd HH:mm:ss", read without a time zone.
QString Wall(double days) {
    const qint64 secs = std::llround(days * 86400.0);
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addSecs(secs).toString("yyyy-MM-dd HH:mm:ss");
}

// A one-second clip made by ffmpeg with the given metadata ("key=value" each).
QString MakeClip(const QString& path, const QStringList& metadata, bool quickTimeKeys) {
    QStringList args = {"-hide_banner", "-nostdin", "-v",
                        "error",        "-y",       "-f",
                        "lavfi",        "-i",       "testsrc=size=160x120:rate=10",
                        "-t",           "1",        "-pix_fmt",
                        "yuv420p"};
    for (const QString& m : metadata)
        args << "-metadata" << m;
    // Keys of their own (the QuickTime creation date) are written only when asked for.
    if (quickTimeKeys)
        args << "-movflags"
             << "use_metadata_tags";
    int code = -1;
    ovtest::runTool("ffmpeg", args << "file:" + path, &code, 60000);
    return code == 0 ? path : QString();
}
} // namespace

// A phone writes the container's creation time in UTC and, in a QuickTime file, its own clock with its zone:
// the time line takes the phone's clock where it is written, else the UTC time on this machine's clock.
TEST(ThumbnailVideo, TheCaptureTimeIsTheLocalWallTimeOfTheContainersDates) {
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    const struct {
        const char* quickTime;
        const char* creation;
        const char* wall;
    } cases[] = {
        {"", "2026-06-20T13:33:05.000000Z", "2026-06-20 15:33:05"},                  // summer time: 2 h ahead
        {"", "2026-01-10T13:33:05Z", "2026-01-10 14:33:05"},                         // winter: 1 h
        {"", "2026-03-29T01:30:00Z", "2026-03-29 03:30:00"},                         // just after the change
        {"", "2026-06-20T23:30:00Z", "2026-06-21 01:30:00"},                         // the next day here
        {"2026-06-20T15:33:05+0200", "2026-06-20T13:33:05Z", "2026-06-20 15:33:05"}, // the phone's clock
        {"2026-06-20T09:33:05-0400", "2026-06-20T13:33:05Z", "2026-06-20 09:33:05"}, // a phone in New York
        {"2026-06-20T15:33:05+05:30", "", "2026-06-20 15:33:05"},
        {"", "2026-06-20 15:33:05", "2026-06-20 15:33:05"}, // no zone: as written
        {"", "2026:06:20 15:33:05", "2026-06-20 15:33:05"}, // the EXIF form, as written
        {"garbage", "2026-06-20T13:33:05Z", "2026-06-20 15:33:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quickTime) + " / " + c.creation);
        EXPECT_EQ(Wall(VideoCaptureTime(c.quickTime, c.creation)), c.wall);
    }
    EXPECT_FALSE(HasDateTime(VideoCaptureTime("", "")));
    EXPECT_FALSE(HasDateTime(VideoCaptureTime("garbage", "2026-13-40T10:00:00Z")));

    // ffprobe may give a date with the video stream only; the format's date wins where both are.
    TVideoFacts facts;
    ASSERT_TRUE(
        ParseProbeJson(R"({"streams":[{"width":8,"height":8,"tags":{"creation_time":"2026-06-20T13:33:05Z"}}],
        "format":{"duration":"1.0","format_long_name":"QuickTime / MOV","tags":{}}})",
                       facts));
    EXPECT_EQ(Wall(facts.CreationTime), "2026-06-20 15:33:05");
    EXPECT_EQ(facts.ContainerName, "QuickTime / MOV");
    ASSERT_TRUE(ParseProbeJson(
        R"({"streams":[{"tags":{"com.apple.quicktime.creationdate":"2026-06-20T10:00:00+0200"}}],
        "format":{"tags":{"com.apple.quicktime.creationdate":"2026-06-20T15:33:05+0200"}}})",
        facts));
    EXPECT_EQ(Wall(facts.CreationTime), "2026-06-20 15:33:05");
    // The console text of ffmpeg tells the same.
    TVideoFacts console;
    ParseToolOutput("  Metadata:\n    creation_time   : 2026-06-20T13:33:05Z\n"
                    "    com.apple.quicktime.creationdate: 2026-06-20T09:33:05-0400\n",
                    console);
    EXPECT_EQ(Wall(console.CreationTime), "2026-06-20 09:33:05");
    ParseToolOutput("  Metadata:\n    creation_time   : 2026-06-20T13:33:05.000000Z\n", console);
    EXPECT_EQ(Wall(console.CreationTime), "2026-06-20 15:33:05");
}

// Clips made by ffmpeg with each kind of date tag, read through ffprobe and through the thumbnail maker.
TEST(ThumbnailVideo, RealClipsWithEachKindOfDateTag) {
    ASSERT_FALSE(FindToolProgram("ffmpeg").isEmpty()) << "ffmpeg is missing (scripts/deps.sh installs it)";
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    QTemporaryDir dir;
    const struct {
        const char* name;
        QStringList metadata;
        bool quickTimeKeys;
        const char* wall;
    } clips[] = {
        {"phone.mp4", {"creation_time=2026-06-20T13:33:05Z"}, false, "2026-06-20 15:33:05"},
        {"phone.mov", {"creation_time=2026-06-20T13:33:05Z"}, false, "2026-06-20 15:33:05"},
        {"iphone.mov",
         {"creation_time=2026-06-20T13:33:05Z", "com.apple.quicktime.creationdate=2026-06-20T15:33:05+0200"},
         true,
         "2026-06-20 15:33:05"},
        {"abroad.mov",
         {"creation_time=2026-06-20T13:33:05Z", "com.apple.quicktime.creationdate=2026-06-20T09:33:05-0400"},
         true,
         "2026-06-20 09:33:05"},
        {"plain.mp4", {}, false, ""},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        const QString clip = MakeClip(dir.filePath(c.name), c.metadata, c.quickTimeKeys);
        ASSERT_FALSE(clip.isEmpty());
        const double when = GetVideoCreationTime(clip);
        EXPECT_EQ(HasDateTime(when) ? Wall(when) : QString(), c.wall);
        QByteArray out;
        TImgInfo info;
        MakeSafeThumb(clip, out, info);
        ASSERT_FALSE(out.isEmpty());
        EXPECT_EQ(info.DateTime, when);
    }
}
