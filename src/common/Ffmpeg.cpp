/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print into facts about a video
 * and single frames of it. Each run blocks the calling thread up to a time limit. Facts come from
 * ffprobe's JSON or, when that fails, from the console text ffmpeg wrote beside the first frame.
 * GetNextFrame ties this together: its first run for a file also reads the facts, whose duration
 * sets the step between frames, and later calls walk through the video until the position reaches
 * the end. Fetched frames are kept by index, so the following cycles replay them without starting
 * a tool.
 */
#include "common/Ffmpeg.h"

#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/Thumbnails.h"
#include "platform/imaging/ImagingDebug.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtDebug>
#include <cmath>

// ---- Running a tool ----

namespace {

// An empty program name returns the untouched result, so callers can pass on a tool that was not
// found. Exceptions end here and give what was gathered so far.
TCapturedRun RunTool(const QString& program, const QStringList& arguments, const QString& folder,
                     int timeoutMs, QProcess::ProcessChannelMode channels) {
    TCapturedRun run;
    if (program.isEmpty()) return run;
    try {
        QElapsedTimer clock;
        clock.start();
        QProcess proc;
        proc.setProgram(program);
        proc.setArguments(arguments);
        if (!folder.isEmpty()) proc.setWorkingDirectory(folder);
        // With the null device as input, a tool that asks a question reads end of file at once
        // instead of waiting for an answer until the limit.
        proc.setStandardInputFile(QProcess::nullDevice());
        proc.setProcessChannelMode(channels);
        proc.start();
        // The start has a wait of its own, between 1 and 10 seconds whatever the limit: 500 ms
        // becomes 1000, 60000 becomes 10000. The clock already runs, so the start counts against
        // timeoutMs too.
        if (!proc.waitForStarted(std::clamp(timeoutMs, 1000, 10000))) {
            run.ElapsedMs = clock.elapsed();
            return run;
        }
        run.Started = true;
        // Waiting in slices of at most 100 ms lets the loop notice soon that the application is
        // closing. A slice that passes without the tool ending just leads to the next round.
        while (proc.state() != QProcess::NotRunning) {
            const qint64 left = timeoutMs - clock.elapsed();
            // A shutdown is reported as TimedOut as well, so callers drop the result in the same
            // way.
            if (left <= 0 || QCoreApplication::closingDown()) {
                proc.kill();
                proc.waitForFinished(5000);
                run.TimedOut = true;
                break;
            }
            proc.waitForFinished(int(std::min<qint64>(left, 100)));
        }
        // What a stopped tool wrote before it was killed is still collected, so output alone does
        // not prove a complete run.
        run.StdOut = proc.readAllStandardOutput();
        if (channels == QProcess::SeparateChannels) run.StdErr = proc.readAllStandardError();
        // A stopped or crashed tool has no exit code of its own, so the field keeps its initial
        // value.
        if (!run.TimedOut && proc.exitStatus() == QProcess::NormalExit) run.ExitCode = proc.exitCode();
        run.ElapsedMs = clock.elapsed();
        if (run.TimedOut) qWarning() << "Stopped after its time limit:" << program << arguments;
    } catch (const std::exception& e) {
        qWarning() << "Running" << program << "failed:" << e.what();
    }
    return run;
}

} // namespace

TCapturedRun RunAndCapture(const QString& program, const QStringList& arguments, const QString& folder,
                           int timeoutMs) {
    // The channels stay apart because standard output may be binary, such as a frame's BMP data,
    // which log lines mixed into it would spoil.
    return RunTool(program, arguments, folder, timeoutMs, QProcess::SeparateChannels);
}

// True means the tool started and ended within the limit; its exit code is not looked at. The
// lines are replaced in every case.
bool ExecuteAndCapture(const QString& program, const QStringList& arguments, const QString& folder,
                       QStringList& lines, int timeoutMs) {
    const TCapturedRun run = RunTool(program, arguments, folder, timeoutMs, QProcess::MergedChannels);
    // "\r\n" stands first in the pattern so that it counts as one break, and a lone "\r", used for
    // progress lines, splits too. "a\r\nb\n" gives "a", "b" and an empty rest, which the next line
    // takes off; empty output ends as an empty list.
    lines = QString::fromLocal8Bit(run.StdOut).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return run.Started && !run.TimedOut;
}

// ---- TBitmapStreamList ----

void TBitmapStreamList::Add(const QImage& bitmap) {
    // The frame is encoded with the MaxSide and Mode of this moment, while GetBitmap decodes with
    // the Mode it finds then. Mode must therefore not change between BMP (0) and JPEG while
    // streams are held.
    QByteArray stream;
    BitmapToThumbStream(bitmap, MaxSide, Mode, stream);
    Streams.append(stream);
}

// An index out of range or a stream that does not decode gives a null image.
QImage TBitmapStreamList::GetBitmap(int index) const {
    if (index < 0 || index >= Streams.size()) return QImage();
    QImage bitmap;
    if (Mode == 0)
        bitmap.loadFromData(Streams[index], "BMP");
    else
        LoadBitmapFromJpegStream(Streams[index], bitmap);
    return bitmap;
}

// ---- Reading what the tools report ----

namespace {

QString JsonText(const QJsonObject& tags, const QString& key) {
    // Containers spell tag names in different cases ("TITLE" in Matroska).
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0) return it.value().toString().trimmed();
    return QString();
}

// "hh:mm:ss" (more digits of hours allowed) as days; 0 when unreadable.
double ClockTextToDays(const QString& text) {
    // Anchored at both ends, so "N/A" or a clock with fractions is unreadable. "01:30:00" gives
    // 5400 / 86400 = 0.0625.
    static const QRegularExpression re(QStringLiteral("^(\\d+):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return 0;
    const int minutes = m.captured(2).toInt(), seconds = m.captured(3).toInt();
    if (minutes > 59 || seconds > 59) return 0;
    return (m.captured(1).toDouble() * 3600 + minutes * 60 + seconds) / 86400.0;
}

// The value of the first line that begins with name: the text after the first ':' that follows, to the end of
// that line. Lines are compared trimmed.
bool FieldValue(const QStringList& lines, const QString& name, QString& value) {
    // A line that begins with the name but has no colon after it is passed over and the search
    // goes on. Only the first colon divides, so "creation_time : 2026-06-20T13:33:05" keeps the
    // colons of its clock. Without a match, value is left as it was.
    for (const QString& line : lines) {
        if (!line.startsWith(name)) continue;
        const qsizetype colon = line.indexOf(':', name.size());
        if (colon < 0) continue;
        value = line.mid(colon + 1).trimmed();
        return true;
    }
    return false;
}

// An ISO 8601 date and time as containers write it ("2026-06-20T13:33:05.000000Z",
// "2026-06-20T15:33:05+0200", "2026-06-20 15:33:05"): the date and time as written and, when a zone is given,
// its offset from UTC.
bool ReadContainerDate(const QString& text, QDate& date, QTime& time, bool& zoned, int& offsetSecs) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?(?:[.,]\\d+)?\\s*"
                       "(Z|[+-]\\d{2}(?::?\\d{2})?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return false;
    date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Missing seconds are captured as empty text, which toInt reads as 0: "15:33" is 15:33:00.
    // Fractions are matched but dropped.
    time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return false;
    const QString zone = m.captured(7);
    zoned = !zone.isEmpty();
    offsetSecs = 0;
    if (zoned && zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        // "+02:00" and "+0200" both become "0200", and "+02" leaves the minutes empty, so 0.
        // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600.
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt(), minutes = digits.mid(2, 2).toInt();
        // The date and time are already filled in here, so a caller may use them only when the
        // result is true.
        if (hours > 14 || minutes > 59) return false;
        offsetSecs = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return true;
}

// The day count of a date the container states, or NoDateTime: the wall time as written when wallTime is set
// or the text names no zone, else the instant it names on this machine's clock. Other forms ("2013:12:07
// 10:11:12") are read as EXIF dates, as written.
double ContainerDateToDays(const QString& text, bool wallTime) {
    QDate date;
    QTime time;
    bool zoned = false;
    int offset = 0;
    if (text.isEmpty()) return NoDateTime;
    if (!ReadContainerDate(text, date, time, zoned, offset)) return ExifDateToDateTime(text);
    if (wallTime || !zoned) return WallTimeToDays(date, time);
    // Taking the offset off gives UTC: 15:33:05+0200 becomes 13:33:05, the same instant as
    // 13:33:05Z.
    return QDateTimeToDays(QDateTime(date, time, Qt::UTC).addSecs(-offset));
}

// These two names are also spelled out in the entries ProbeVideoFacts asks for; a change here
// needs the same change there, or the JSON will lack the tag.
const QString QuickTimeDateTag = QStringLiteral("com.apple.quicktime.creationdate");
const QString CreationTimeTag = QStringLiteral("creation_time");

} // namespace

// The QuickTime date comes first because it carries the clock of the place of recording:
// "2026-06-20T15:33:05+0200" stays 15:33:05 on a machine in any zone. The creation time is usually
// UTC and has to be converted. It is also used when the first is empty or unreadable, and
// NoDateTime results when neither can be read.
double VideoCaptureTime(const QString& quickTimeDate, const QString& creationTime) {
    const double wall = ContainerDateToDays(quickTimeDate, true);
    return HasDateTime(wall) ? wall : ContainerDateToDays(creationTime, false);
}

// Only text that is no JSON object fails. Missing entries become empty texts, zeros or NoDateTime,
// so "{}" succeeds.
bool ParseProbeJson(const QByteArray& json, TVideoFacts& facts) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject root = doc.object();
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    bool ok = false;
    const double seconds = format.value(QStringLiteral("duration")).toString().toDouble(&ok);
    facts.Duration = ok && seconds > 0 && std::isfinite(seconds) ? seconds / 86400.0 : 0;
    facts.ContainerName = format.value(QStringLiteral("format_long_name")).toString().trimmed();
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    facts.Title = JsonText(tags, QStringLiteral("title"));
    facts.Artist = JsonText(tags, QStringLiteral("artist"));
    facts.Copyright = JsonText(tags, QStringLiteral("copyright"));
    facts.Comment = JsonText(tags, QStringLiteral("comment"));
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    // The probe selects "v:0", so the first entry is the first video stream.
    const QJsonObject video = streams.isEmpty() ? QJsonObject() : streams.first().toObject();
    facts.VideoWidth = video.value(QStringLiteral("width")).toInt();
    facts.VideoHeight = video.value(QStringLiteral("height")).toInt();
    // Some containers keep their dates with the video stream only.
    const QJsonObject streamTags = video.value(QStringLiteral("tags")).toObject();
    // Each key falls back to the stream on its own, so a QuickTime date found only there still
    // goes before the container's creation time.
    const auto date = [&](const QString& key) {
        const QString text = JsonText(tags, key);
        return text.isEmpty() ? JsonText(streamTags, key) : text;
    };
    facts.CreationTime = VideoCaptureTime(date(QuickTimeDateTag), date(CreationTimeTag));
    return true;
}

// Fields the text does not mention keep the values the caller gave them. Lines are trimmed first
// because the tool indents them and FieldValue compares their beginnings.
void ParseToolOutput(const QString& text, TVideoFacts& facts) {
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString& line : lines)
        line = line.trimmed();
    QString value;
    // The line goes on after the clock: "00:01:30.50, start: 0.000000" is cut to "00:01:30",
    // without its hundredths.
    if (FieldValue(lines, QStringLiteral("Duration"), value))
        facts.Duration = ClockTextToDays(value.left(8).trimmed());
    if (FieldValue(lines, QStringLiteral("title"), value)) facts.Title = value;
    if (FieldValue(lines, QStringLiteral("artist"), value)) facts.Artist = value;
    if (FieldValue(lines, QStringLiteral("copyright"), value)) facts.Copyright = value;
    if (FieldValue(lines, QStringLiteral("comment"), value)) facts.Comment = value;
    QString quickTimeDate, creationTime;
    FieldValue(lines, QuickTimeDateTag, quickTimeDate);
    FieldValue(lines, CreationTimeTag, creationTime);
    if (!quickTimeDate.isEmpty() || !creationTime.isEmpty())
        facts.CreationTime = VideoCaptureTime(quickTimeDate, creationTime);
    // The size is the first "<w>x<h>" of the video stream line; the codec and pixel-format parts before it
    // hold commas and hex tags of their own ("(avc1 / 0x31637661), yuv420p(tv, bt709)").
    static const QRegularExpression size(QStringLiteral("(?<![\\w.])(\\d{2,5})x(\\d{2,5})(?![\\w.])"));
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("Stream #"))) continue;
        const qsizetype video = line.indexOf(QLatin1String(": Video:"));
        if (video < 0) continue;
        // The search begins at ": Video:". In "h264 (avc1 / 0x31637661), yuv420p, 1920x1080" the
        // hex tag fails for having one digit before its x, and 1920x1080 matches.
        const QRegularExpressionMatch m = size.match(line, video);
        if (m.hasMatch()) {
            facts.VideoWidth = m.captured(1).toInt();
            facts.VideoHeight = m.captured(2).toInt();
        }
        // Only the first video line counts, even when no size was found in it, so the stream lines
        // of ffmpeg's own output further down are not taken.
        break;
    }
}

// ---- Tffmpeg ----

void Tffmpeg::SetFileName(const QString& name) {
    // Replay goes by frame index alone, so frames of the former file must go, or they would be
    // shown for the new one. Duration and Step keep their old values until the new file's first
    // frame brings its facts.
    Frames.Clear();
    FileName = name;
    Position = 0;
    FrameIndex = 0;
    Progress = 0;
}

void Tffmpeg::SetFrameCount(int count) {
    FrameCount = count;
    Position = 0;
    FrameIndex = 0;
    Progress = 0;
    // The duration may not be known yet; ReadFacts computes the step again once it is.
    ComputeStep();
}

void Tffmpeg::ComputeStep() {
    // The small addition keeps a whole number of seconds whole: 90 / 86400 * 86400 may come out
    // just under 90, and truncation would then lose a second.
    const qint64 seconds = qint64(std::trunc(Duration * 86400.0 + 1e-6));
    // 95 seconds and 10 frames give a step of 9. With fewer seconds than frames, or no frame
    // count, the step is 1, never 0, which would hold the position still.
    Step = FrameCount > 0 && seconds >= FrameCount ? int(seconds / FrameCount) : 1;
}

void Tffmpeg::Advance() {
    ++FrameIndex;
    // Computed from the index rather than added up, so rounding errors do not gather. With 90
    // seconds and a step of 9, index 10 lands on exactly 90 and starts the cycle over; with an
    // unknown duration (0) every advance returns to the first frame.
    Position = double(FrameIndex) * Step / 86400.0;
    // A video that ends on a whole step has no frame at its end: the cycle starts over there.
    if (Position >= Duration) {
        FrameIndex = 0;
        Position = 0;
    }
    Progress = Duration > 0 ? int(Position * 100.0 / Duration) : 0;
}

bool ProbeVideoFacts(const QString& fileName, TVideoFacts& facts, int timeoutMs) {
    const QString probe = FindToolProgram(QStringLiteral("ffprobe"));
    if (probe.isEmpty() || fileName.isEmpty()) return false;
    const QStringList args = {
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-show_entries"),
        QStringLiteral("format=duration,format_long_name:format_tags=title,artist,copyright,comment,"
                       "creation_time,com.apple.quicktime.creationdate:stream=width,"
                       "height:stream_tags=creation_time,com.apple.quicktime.creationdate"),
        QStringLiteral("-select_streams"),
        QStringLiteral("v:0"),
        QStringLiteral("-of"),
        QStringLiteral("json"),
        QStringLiteral("file:") + QFileInfo(fileName).absoluteFilePath()};
    const TCapturedRun run = RunAndCapture(probe, args, QCoreApplication::applicationDirPath(), timeoutMs);
    TVideoFacts read;
    // The answer is read into a local record first, so a failed probe leaves the caller's facts
    // untouched.
    if (run.ExitCode != 0 || !ParseProbeJson(run.StdOut, read)) return false;
    facts = read;
    return true;
}

double GetVideoCreationTime(const QString& fileName, int timeoutMs) {
    TVideoFacts facts;
    return ProbeVideoFacts(fileName, facts, timeoutMs) ? facts.CreationTime : NoDateTime;
}

void Tffmpeg::ReadFacts(const QString& consoleText) {
    TVideoFacts facts;
    // Without ffprobe the console text of the frame run tells the same.
    if (!ProbeVideoFacts(FileName, facts, TimeoutMs)) ParseToolOutput(consoleText, facts);
    Duration = facts.Duration;
    Title = facts.Title;
    Artist = facts.Artist;
    Copyright = facts.Copyright;
    Comment = facts.Comment;
    CreationTime = facts.CreationTime;
    VideoWidth = facts.VideoWidth;
    VideoHeight = facts.VideoHeight;
    // Must follow the new Duration and precede the Advance in GetNextFrame, which already moves by
    // this step.
    ComputeStep();
}

// A null image means failure. The position has not moved then, so the next call tries the same
// place again.
QImage Tffmpeg::GetNextFrame() {
    try {
        // Frames are added in index order, so an index below the count has been fetched already
        // and needs no tool run.
        if (FrameIndex < Frames.Count()) {
            // Replayed frames come at the pace the tool gave them.
            if (LastRunMs > 0) QThread::msleep(ulong(LastRunMs));
            QImage frame = Frames.GetBitmap(FrameIndex);
            Advance();
            return frame;
        }
        const QString ffmpeg = FindToolProgram(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty() || FileName.isEmpty()) return QImage();
        // "file:" keeps a name that begins with '-' or looks like "proto:..." a plain file name.
        const QString input = QStringLiteral("file:") + QFileInfo(FileName).absoluteFilePath();
        // "-ss" before "-i" makes ffmpeg seek in the input instead of decoding everything up to
        // the position. One video frame then goes to standard output as a BMP.
        const QStringList args = {QStringLiteral("-hide_banner"),
                                  QStringLiteral("-nostdin"),
                                  QStringLiteral("-ss"),
                                  QString::number(Position * 86400.0, 'f', 3),
                                  QStringLiteral("-i"),
                                  input,
                                  QStringLiteral("-an"),
                                  QStringLiteral("-sn"),
                                  QStringLiteral("-frames:v"),
                                  QStringLiteral("1"),
                                  QStringLiteral("-f"),
                                  QStringLiteral("image2pipe"),
                                  QStringLiteral("-c:v"),
                                  QStringLiteral("bmp"),
                                  QStringLiteral("-")};
        PrintToDebugWindow(QStringLiteral("ffmpeg frame ") + FileName, {Position * 86400.0},
                           QStringLiteral("SafeThumb"));
        const TCapturedRun run =
            RunAndCapture(ffmpeg, args, QCoreApplication::applicationDirPath(), TimeoutMs);
        LastRunMs = int(run.ElapsedMs);
        // The exit code is not consulted: output that decodes as a picture is accepted.
        if (run.TimedOut || run.StdOut.isEmpty()) return QImage();
        QImage frame = QImage::fromData(run.StdOut, "BMP");
        if (frame.isNull()) return QImage();
        // Later cycles replay the first frame from the list, so a tool run at position 0 happens
        // until one succeeds, and the facts are read once per file. It comes before Advance, which
        // needs the duration.
        if (Position == 0) ReadFacts(QString::fromLocal8Bit(run.StdErr));
        frame = frame.convertToFormat(QImage::Format_RGB32);
        // The limit is the frame's own longer side, so it never asks for a smaller picture.
        Frames.MaxSide = std::max(frame.width(), frame.height());
        Frames.Add(frame);
        Advance();
        return frame;
    } catch (const std::exception& e) {
        qWarning() << "Video frame failed:" << FileName << e.what();
    }
    return QImage();
}
