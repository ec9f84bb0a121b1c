#pragma once
// Thumbnails of images and videos for the browser and the time line, and the two keys under which the
// catalogue stores them. Everything here works on QImage and byte buffers only, so the strip's loader threads
// may call it in parallel; no routine keeps state between calls.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class TCustomPolyDib;
struct TImgInfo;

inline constexpr int ThumbMaxSide = 300;
inline constexpr int ThumbJpegQuality = 70;
// Stream modes of the thumbnail makers.
inline constexpr int ThumbModeBmp = 0;
inline constexpr int ThumbModeJpeg = 1;

// ---- Thumbnails ----

// The thumbnail of any file as JPEG bytes (longest side at most 300, quality 70, turned upright, sRGB):
// videos (by name, or all files with forceVideo) through their first ffmpeg frame, everything else through
// MakeImageThumb. The info describes the file; its latitude and longitude start at 361 (no position). raw,
// when given, receives the picture before its JPEG encoding: the drawn thumbnail of an image, the whole frame
// of a video. out is empty when nothing could be made.
void MakeSafeThumb(const QString& fileName, QByteArray& out, TImgInfo& info, QImage* raw = nullptr,
                   bool forceVideo = false);
// The thumbnail of an image file: a thumbnail load of at most 300 pixels a side with metadata, drawn by
// DrawThumbToStream.
void MakeImageThumb(const QString& fileName, QByteArray& out, TImgInfo& info, QImage* raw = nullptr);
// The object's picture fitted into maxSide (a picture that fits keeps its size), converted to sRGB, as BMP
// (mode 0) or JPEG quality 70 (mode 1); raw receives the drawn picture. False only when the JPEG could not be
// made.
bool DrawThumbToStream(TCustomPolyDib& image, int maxSide, int mode, QByteArray& out, QImage* raw = nullptr);
// A picture fitted into maxSide the same way (sides of 1 pixel become 2), as BMP or JPEG quality 70.
bool BitmapToThumbStream(const QImage& bitmap, int maxSide, int mode, QByteArray& out);
// The desktop's thumbnail of a file from the freedesktop.org thumbnail cache ($XDG_CACHE_HOME/thumbnails, by
// the MD5 of the file's URI): only one made from the file as it is now (its Thumb::MTime is the file's
// modification time), the 256-pixel size first, then the larger ones, the 128-pixel one last; transparent
// parts lie on background. The cache is the desktop's: it is only read. Null when there is none.
QImage GetShellThumbnail(const QString& path, const QColor& background);

// ---- JPEG and BMP bytes ----

// Empty on error.
QByteArray BitmapToJpegStream(const QImage& bitmap, int quality);
// Replace the bytes by the other format; on error false and the bytes emptied.
bool BmpStreamToJpeg(QByteArray& stream, int quality);
bool JpegStreamToBmp(QByteArray& stream);
// On error the bitmap is emptied.
void LoadBitmapFromJpegStream(const QByteArray& stream, QImage& bitmap);

// The rectangle of a width x height picture fitted into box, aspect kept: centred in the box, or from
// (margin, margin) when not, each side inset by margin. A zero side gives the box shrunk by the margin; an
// empty result is grown back by the margin.
void FitRectProportional(int width, int height, const QRect& box, int margin, bool centre, QRect& out);

// ---- Catalogue keys ----

// Two upper-case hexadecimal digits per byte.
QString BytesToHex(const char* bytes, int count);
// The content key: MD5 over 300 sampled bytes (start, middle, end) and the last-write DOS time plus the size,
// as 32 upper-case hexadecimal digits. Empty when the file does not exist. The byte layout is fixed: stored
// catalogue keys must keep matching.
QString GetFileFingerprint(const QString& fileName);
// The path key: MD5 over the low bytes of the path's last 300 characters that are no blank, '.', '/', ':' or
// '\', taken from the end, and the path's length.
QString GetPathFingerprint(const QString& path);
