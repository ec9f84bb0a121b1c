#pragma once
// Camera RAW files through LibRaw (thread-safe build): identification, embedded previews and full decodes,
// all with the one process-wide option block that IL_SetDCRAWOptions sets.
#include <QImage>
#include <QString>
#include <functional>

struct RawIdentity {
    QString make;
    QString model;
    bool isDng = false;
    int width = 0; // as shown, i.e. already swapped for a quarter-turn flip
    int height = 0;
    int flip = 0; // LibRaw's flip code: 0 none, 3 half turn, 5 quarter turn left, 6 quarter turn right
};

// The options of the built-in RAW decoder, copied into every decoder instance.
struct RawDecoderOptions {
    int useAutoWb = 0;
    int useCameraWb = 1;
    int highlight = 0;
    int quality = 3;
    int outputColor = 1; // LibRaw's codes: 1 sRGB, 2 Adobe RGB, 4 ProPhoto RGB
    int option = 0;      // bit 0: decode at half size (fast previews of big files)
};
RawDecoderOptions CurrentRawDecoderOptions();
void SetRawDecoderOptions(const RawDecoderOptions& options);

// Whether LibRaw recognises the file as a camera RAW file; fills the identity when it does.
bool IdentifyRawFile(const QString& path, RawIdentity* identity = nullptr);

// The embedded preview (usually a JPEG) of a RAW file, turned upright when autoRotate is set.
QImage LoadRawPreview(const QString& path, bool autoRotate);

// Whether the picture a RAW file's header claims may be decoded: within the pixel budget, and no more sensor
// data than the file can hold. Checked before an outside decoder (dcraw) gets the file, as the built-in
// decoder checks it: false, with the thread's load error set (TooLarge or Damaged), when LibRaw reads the
// header and it claims more; true when it fits, or when LibRaw cannot read the header (then only the outside
// decoder's own limits hold).
bool RawHeaderClaimsFit(const QString& path);

// A full decode through the demosaicing pipeline. progress gets 0..100; halfSize halves both sides.
QImage DecodeRawFile(const QString& path, bool autoRotate, bool halfSize,
                     const std::function<void(int)>& progress = {});

// The imaging layer's file-format code of a RAW file with this make (70 for DNG, 127 when no maker row fits).
int RawFormatCodeForMake(const QString& make, bool isDng);
