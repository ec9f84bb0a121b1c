#pragma once
// One bound for every picture decode. A file's header says how big its picture is, and that is outside
// input: a picture above the budget is decoded at a smaller scale where the decoder can do that without
// first making the whole (JPEG by its DCT scaling), and refused otherwise, always before anything of that
// size is allocated. The largest camera sensors stay well below it.
#include <QByteArray>
#include <QImage>
#include <QSize>

class QImageReader;

inline constexpr qint64 MaxDecodePixels = 200'000'000;
// What a decoder may allocate for one picture of the budget at 8 bytes a pixel (16-bit RGBA).
inline constexpr qint64 MaxDecodeBytes = MaxDecodePixels * 8;

bool FitsPixelBudget(qint64 width, qint64 height);

// Whether coded picture data of this many bytes is too little for a picture of this size, for the codings
// that spend at least a bit on every 8 x 8 block of pixels: Huffman-coded JPEG and the camera RAW codings. A
// header that claims more describes data that is not there: decoding it would only make and fill a picture of
// nothing, at the claimed size. Arithmetic coding is below that bound (a flat picture codes in far less):
// such JPEGs are held by the pixel budget alone.
bool CodedDataTooShort(qint64 bytes, qint64 width, qint64 height);

// Why the calling thread's last load gave no picture.
enum class TQlLoadError {
    None,
    Unreadable, // not a picture we read, or the decoder failed
    TooLarge,   // above the pixel budget and not decodable scaled
    Damaged,    // the header claims more than the file can hold
    // Not a load error: a JPEG coded arithmetically is decoded, but never turned without loss (the turn would
    // write it back Huffman-coded, another and larger file than the user's).
    ArithmeticCoding,
};
TQlLoadError ql_GetLastLoadError();
void ql_SetLastLoadError(TQlLoadError error);

// The size a JPEG of the given size is decoded at: its own within the budget, else its largest DCT scale
// (n/8 of each side) that fits.
QSize JpegSizeWithinBudget(const QSize& size);

// Puts the reader within the budget before it reads: a JPEG above it gets its scaled size, anything else
// above it is refused (false, the error set). A reader that cannot tell the size from the header is left to
// the allocation limit every reader has.
bool BoundImageReader(QImageReader& reader);

// A picture from bytes in memory (a stored thumbnail, an embedded preview) within the budget; null when the
// bytes are no picture of that format or it is refused.
QImage DecodeImageBytes(const QByteArray& bytes, const char* format);
