#pragma once
// How the imaging layer decides which decoder a file goes to: by its content, never by its name.
#include "platform/imaging/RawDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

enum class ImageKind { None, Jpeg, Qt, Raw };

struct ImageSniff {
    ImageKind kind = ImageKind::None;
    QByteArray qtFormat; // QImageReader's format name ("png", "tiff", ...) for Jpeg and Qt
    RawIdentity raw;     // for Raw
};

ImageSniff SniffImageFile(const QString& path);

// Whether the first bytes are those of a container the RAW decoder reads for the cameras we know: TIFF and
// its camera variants (Olympus, Panasonic, Phase One), Canon's CIFF, Fuji, Minolta and Sigma. Nothing else
// reaches that decoder, whatever its name: its parsers of other containers (RIFF, QuickTime) recurse by
// what the file says.
bool IsRawContainerHead(const QByteArray& head);

// The extensions (lower case, with the dot) of the video files the program knows.
const QStringList& VideoFileExtensions();
// Whether the first bytes are those of a video container: RIFF (but a WebP picture), ISO base media (but a
// HEIF picture) and QuickTime, Matroska or ASF. Such files are read by the video tools only.
bool IsVideoContainerHead(const QByteArray& head);
// A video by its name (VideoFileExtensions) or by its content.
bool IsVideoContainerFile(const QString& path);

// Sets QImageReader's allocation limit once, to the pixel budget's bytes: big TIFFs and panoramas load, a
// header's claim beyond it does not.
void EnsureImageReaderSetup();
