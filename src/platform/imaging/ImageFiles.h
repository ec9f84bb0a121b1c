#pragma once
// Questions about image files that need no decoded picture: size and depth, format by content, whether the
// extension is one we can decode, the embedded colour profile; and the lossless rotation of a file.
#include "platform/imaging/ImageBudget.h"

#include <QByteArray>
#include <QString>

// Width, height, bits per channel and channel count from the file's header, without decoding the picture.
// JPEG and PNG give the size as stored; a RAW file gives it as shown (quarter-turn flips swapped), 16 x 3.
// profile, when given, receives the description ql_cGetImageICCProfile_InfoW gives, from the same walk over
// a JPEG's header.
bool ql_cGetImageFileInfo_IL(const QString& file, int& width, int& height, int& bitsPerChannel, int& channels,
                             QString* profile = nullptr);

// The file-format code of the file's content (the extension plays no part): 4 JPEG, 11 PNG, 18 TIFF, 0 BMP,
// 66 GIF, 42 ICO, 7 PBM, 9 PGM, 13 PPM, 43 XBM, 44 XPM, 16 TGA, 41 WBMP, 56 JPEG 2000, 31 PSD, 129 a stereo
// multi-picture JPEG, the maker's code for a camera RAW file (70 DNG, 127 a RAW of no known maker);
// 30 and false when nothing is recognised.
bool ql_cGetImageFileFormat(const QString& file, int& code);

// Whether the file's extension names a format we can decode. Never opens the file: it is asked for every
// entry of a folder.
bool ql_cIsSupportedImageFileW(const QString& file);

// The description of the colour profile embedded in the file; false (empty) when it has none.
// profile, when given, receives the profile's bytes.
bool ql_cGetImageICCProfile_InfoW(const QString& file, QString& description, QByteArray* profile = nullptr);
// The description text of ICC profile bytes (the 'desc' tag, version 2 or 4); empty when there is none.
QString IccProfileDescription(const QByteArray& profile);

// Lossless rotation and flip of a JPEG file into target (may be the source itself). The DCT blocks are moved,
// not re-encoded; every marker (EXIF, ICC, ...) and what follows the picture (further MPF pictures, an AFCP
// trailer) is kept, the offsets that count on the picture's length moved. A PNG keeps its chunks, its picture
// data coded anew (PngTurn); a BMP is turned pixel for pixel, its headers kept (BmpTurn); a TIFF gets its
// pictures written anew turned, every other byte kept (TiffTurn). trim drops the partial blocks at the edges
// that cannot be moved; without it they stay where they were. The target is written through a temporary file
// and renamed. A refusal keeps its reason (ql_GetLastTurnRefusal).
enum TQlRotateOp {
    QL_ROTATE_CW = 0,
    QL_ROTATE_CCW = 1,
    QL_ROTATE_180 = 2,
    QL_FLIP_HORIZONTAL = 3,
    QL_FLIP_VERTICAL = 4
};
bool ql_cRotateImageFileW(const QString& source, const QString& target, int operation, bool trim);
// Whether the file is of a kind ql_cRotateImageFileW turns (JPEG, PNG, BMP, TIFF), told by its content.
bool ql_IsRotatableImageKind(const QString& source);
// Why the file's header alone rules out turning it: TooLarge above the pixel budget, ArithmeticCoding for a
// JPEG coded arithmetically, Damaged when it claims a larger picture than its data could code (or than the
// file holds); None otherwise (the turn may still fail).
TQlLoadError ql_GetRotationRefusal(const QString& source);

// Why the calling thread's last turn left the photo as it was, as the turn itself found it (the header
// check above cannot see these). What is a language key ("ALS_...") or a name shown as it stands (a coding
// such as "CCITT fax").
enum class TTurnRefusal {
    None,
    Unreadable, // its picture could not be read
    Coding,     // its picture is stored in a way the program cannot turn without changing it (What)
    WouldLose,  // turning it would lose its What
    NotWhole,   // its What (an MPF index, a trailer) cannot be read whole
};
struct TTurnWhy {
    TTurnRefusal Refusal = TTurnRefusal::None;
    QByteArray What;
};
TTurnWhy ql_GetLastTurnRefusal();
void ql_SetLastTurnRefusal(TTurnRefusal refusal, const QByteArray& what = {});
