#pragma once
// The same handling of imaging sessions everywhere: making and resetting them, telling whether one is empty
// (also while the image loader fills it), preparing a loaded picture for display, colour profiles, the
// file-format table, lossless rotation of files with their orientation tag, and small colour helpers.
#include "platform/imaging/DisplayWindow.h"
#include "platform/imaging/ImagingSession.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <span>

// A new session when none is given; then the standard settings (JPEG 100, 1.0, 1, 0; smooth thumbnails).
ImageSession* NewImageSession(ImageSession* session = nullptr);
void FreeImageSession(ImageSession* session);

// Sessions the image loader is filling: they count as empty everywhere. Main thread only.
void ExcludeSession(ImageSession* session);
void RemoveExcludedSession(ImageSession* session);
bool IsSessionExcluded(ImageSession* session);
bool IsSessionEmpty(ImageSession* session);
bool GetSessionSize(ImageSession* session, int& width, int& height);

// Display windows over sessions: made only for a session with a picture; zoom 0 fits the picture into rect.
void CreateSessionWindow(ImageSession* session, HQliw& window);
void FreeSessionWindow(HQliw& window);
bool DrawSessionWindow(HQliw window, QPainter& dc, const QRect& rect, const QColor& background, double zoom,
                       int resample, int flag, double x, double y);

bool IsHighBitDepthSession(ImageSession* session);
bool IsRgbSession(ImageSession* session);
bool IsSupportedImageFile(const QString& fileName);
// Reduces deep pictures to 24 bits and swaps an embedded profile for sRGB where the display needs it.
bool PrepareSessionForDisplay(ImageSession* session);

// The colour profile of the screen (sRGB unless the desktop names one); GetDefaultSrgbProfile is in
// common/StartupParams.h.
QString GetMonitorIccProfile(int display);
bool LoadIccProfileFile(const QString& path, ImageSession* session);

struct TFTStruct {
    quint8 Code;
    const char* Extensions; // upper case with dots, joined by '|'
    const char* Name;
};
std::span<const TFTStruct> FileFormatTable();
// Code (30 none) and format name of a file by its extension, checked against its content.
bool GetImageFileFormat(const QString& fileName, int& code, QString& name);
bool GetImageFileSize(const QString& fileName, int& width, int& height);
bool GetExifPixelSize(const QString& fileName, int& width, int& height);

// The blocks a lossless turn of the file moves: a JPEG's coding unit (8 x 8, or 16 x 16 for 4:2:0 and
// 16 x 8 for 4:2:2); 1 x 1 for the formats that are turned pixel by pixel. False when the file is not read.
bool GetLosslessBlockSize(const QString& fileName, int& width, int& height);
// Whether a lossless turn of the file leaves partial blocks at its edges (its width or height is not a
// multiple of the block), so that the user chooses between cropping them and keeping them as they are. False
// for a file whose header rules out the turn (ql_GetRotationRefusal).
bool RotationNeedsCropChoice(const QString& fileName);
// Operations: 0 none, 1 clockwise, 2 counter-clockwise, 3 half turn. The photo changes only through a copy
// beside it that takes its place in one rename (its folder held as the save holds its own, the copies a
// killed turn left there removed first), and only as a whole: a turn whose new orientation cannot be written
// leaves it as it was and fails (why, where the turn found it: ql_GetLastTurnRefusal).
bool RotateImageFileLossless(const QString& fileName, int operation, bool trim);
bool AutoRotateImageFile(const QString& fileName, bool trim, bool& failed);
// Whether the file is of a kind these routines turn (JPEG, PNG, BMP, TIFF).
bool CanRotateImageFile(const QString& fileName);
int GetFileRotateOp(const QString& fileName, int mode);
int OrientationToRotateOp(int orientation, int mode);
// Writes the orientation the file has after a turn by operation into the file itself (the turns use it on
// their copy). False when the orientation had to change and could not be written, or when a turn's (1..3)
// could not even be read; operation 0 on a file whose metadata cannot be read has nothing to change.
bool UpdateOrientationTag(const QString& fileName, int operation);
class TQlioHelper;
bool ApplyRotationToOrientation(TQlioHelper& metadata, int operation);
// The orientation written after a turn of the picture by `operation`, from the stored orientation (the
// program's own values 101..104 included).
int RotatedOrientation(int orientation, int operation);

struct TDoublePoint {
    double X = 0, Y = 0;
};
TDoublePoint MakeDoublePoint(double x, double y);
void RefreshCursor();
// round(r * c1 + (1 - r) * c2) per channel, halves to even; r is a single as in the colour tables.
QColor MixColors(const QColor& c1, const QColor& c2, float ratio);
QColor ShadeColor(const QColor& color, float amount);
void FlipBitmapVertical(QImage& bitmap);
void CropBlackMargins(QImage& bitmap);
void StartPerfTimer();
qint64 ElapsedPerfMs();
