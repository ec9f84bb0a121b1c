#pragma once
// Reading the few JPEG header facts the imaging layer needs without decoding the picture: the frame header,
// the EXIF orientation, the embedded ICC profile and the multi-picture index.
#include <QByteArray>
#include <QList>
#include <QString>

struct JpegHeaderFacts {
    bool valid = false; // a frame header (SOFn) was found
    int width = 0;
    int height = 0;
    int components = 0;    // 1 grey, 3 YCbCr/RGB, 4 CMYK/YCCK
    int precision = 0;     // bits per sample (8 or 12)
    int frameMarker = 0;   // the SOFn marker (0xC0 baseline, 0xC2 progressive, 0xC9.. arithmetic coding)
    qint64 scanStart = -1; // where the first scan's header begins, -1 when none was reached
    qint64 streamSize = 0; // bytes of the whole stream
    // The block (MCU) the picture is coded in: 8 times the largest sampling factors (16 x 16 for 4:2:0); a
    // lossless turn moves whole blocks only.
    int mcuWidth = 0;
    int mcuHeight = 0;
    int orientation = 0;   // EXIF IFD0 orientation, 0 when absent
    QByteArray iccProfile; // reassembled from the APP2 "ICC_PROFILE" chunks, empty when absent
    // Multi-picture index: absolute file offsets and sizes of the pictures after the first one; empty without
    // one.
    QList<qint64> mpOffsets;
    QList<qint64> mpSizes;
    bool mpStereo = false; // the index names a disparity or multi-angle picture (a real stereo file)
};

// Whether the bytes start like a JPEG stream: its start-of-image marker.
bool IsJpegSignature(const QByteArray& head);

// Walks the markers of the JPEG file up to its first scan. Reads only the header segments. Bytes between
// segments are skipped up to the next marker, as the decoder skips them, so the frame it decodes is the
// frame found here; past MaxJpegStrayBytes of them, or MaxJpegHeaderMarkers markers, the walk ends with
// what it found (no frame: a file that holds nothing but its start of image and a run of zeros).
JpegHeaderFacts ReadJpegHeaderFacts(const QString& path);
JpegHeaderFacts ReadJpegHeaderFactsFromData(const QByteArray& data);

// Whether the frame is coded arithmetically (SOF9 to SOF11, SOF13 to SOF15) rather than with Huffman tables.
bool JpegArithmeticCoded(const JpegHeaderFacts& facts);

// Whether the data after the first scan's start is too short for the frame the header claims. Every
// Huffman-coded JPEG spends at least one bit on each 8 x 8 block of its first component, so a stream with
// fewer bits than that cannot hold the picture: its header is damaged, however the decoder would fill it.
// Arithmetic-coded frames are never taken as too short.
bool JpegDataTooShort(const JpegHeaderFacts& facts);

// The orientation value (1-8) of an EXIF block (the APP1 payload after "Exif\0\0"), 0 when it has none.
int ExifOrientationFromTiff(const QByteArray& tiff);
