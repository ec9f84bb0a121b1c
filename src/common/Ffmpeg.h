#pragma once
// Video frames and video metadata through the outside ffmpeg and ffprobe programs. The programs run with
// argument lists (never through a shell), without standard input and with a time limit, so a broken file or
// a dead mount cannot hold a loader thread. Each object serves one thread.
#include "common/DayCounts.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

inline constexpr int DefaultToolTimeoutMs = 20000;

struct TCapturedRun {
    bool Started = false;
    bool TimedOut = false; // stopped at the time limit
    int ExitCode = -1;     // -1 unless the program ended by itself
    QByteArray StdOut;
    QByteArray StdErr;
    qint64 ElapsedMs = 0;
};
// Runs program with its arguments in folder (empty: the current one) with standard input closed, collects
// standard output and standard error apart, and kills the program at the time limit.
TCapturedRun RunAndCapture(const QString& program, const QStringList& arguments, const QString& folder,
                           int timeoutMs = DefaultToolTimeoutMs);
// The same with both channels as one console text, split into lines. False when the program could not start
// or was stopped at the time limit; lines then hold what came until then.
bool ExecuteAndCapture(const QString& program, const QStringList& arguments, const QString& folder,
                       QStringList& lines, int timeoutMs = DefaultToolTimeoutMs);

// Frames kept as BMP (Mode 0) or JPEG quality 70 (Mode 1) bytes, each fitted into MaxSide.
class TBitmapStreamList {
public:
    quint8 Mode = 1;
    int MaxSide = 0;
    QList<QByteArray> Streams;

    void Add(const QImage& bitmap);
    void Clear() { Streams.clear(); }
    // An empty picture for an index out of range.
    QImage GetBitmap(int index) const;
    int Count() const { return int(Streams.size()); }
};

// The fields the tool reports about a video.
struct TVideoFacts {
    double Duration = 0; // days
    QString Title, Artist, Copyright, Comment;
    double CreationTime = NoDateTime; // the capture time (VideoCaptureTime), NoDateTime when absent
    int VideoWidth = 0;
    int VideoHeight = 0;
    QString ContainerName; // the tool's name of the container ("QuickTime / MOV"); ffprobe only
};
// When a video was taken, as a day count of local wall time: the QuickTime creation date, which phones write
// with their own zone ("2026-06-20T15:33:05+0200"), is the wall time it states (the clock the phone showed,
// whatever zone this machine is in); else the container's creation time, which is UTC, at that instant on
// this machine's clock (summer time included). A date without a zone counts as written; NoDateTime when
// neither reads.
double VideoCaptureTime(const QString& quickTimeDate, const QString& creationTime);

// Reads ffprobe's JSON (format duration and tags, the first video stream's size and tags; a date missing
// from the format's tags is taken from the stream's). False for text that is no such JSON.
bool ParseProbeJson(const QByteArray& json, TVideoFacts& facts);
// Reads ffmpeg's console text: each field from the line that begins with its name, the size from the video
// stream line.
void ParseToolOutput(const QString& text, TVideoFacts& facts);
// What ffprobe tells of a video (run with a time limit); false when ffprobe is missing, fails or runs out of
// time, and the facts are then left as they were.
bool ProbeVideoFacts(const QString& fileName, TVideoFacts& facts, int timeoutMs = DefaultToolTimeoutMs);
// The video's capture time (VideoCaptureTime of its container's dates); NoDateTime when it states none or
// ffprobe cannot tell.
double GetVideoCreationTime(const QString& fileName, int timeoutMs = DefaultToolTimeoutMs);

// Frames spread over a video: GetNextFrame gives the frame at Position, then moves on by Step seconds and,
// past the end, cycles through the frames already taken at the pace the tool took them.
class Tffmpeg {
public:
    int Step = 1;        // seconds between frames
    double Duration = 0; // days
    double Position = 0; // days; time of the next frame
    int FrameCount = 0;  // frames wanted over the whole video
    QString FileName;
    int FrameIndex = 0;
    int LastRunMs = 0;
    TBitmapStreamList Frames;
    int Progress = 0; // Position * 100 / Duration
    QString Title, Artist, Copyright, Comment;
    double CreationTime = NoDateTime; // the capture time (VideoCaptureTime)
    int VideoWidth = 0;
    int VideoHeight = 0;
    int TimeoutMs = DefaultToolTimeoutMs; // per tool run

    void SetFileName(const QString& name);
    void SetFrameCount(int count);
    // The next frame (opaque RGB), or an empty picture when the tool is missing, fails or runs out of time.
    QImage GetNextFrame();

private:
    void Advance();
    void ComputeStep();
    void ReadFacts(const QString& consoleText);
};
