#pragma once
// How the imaging layer decides which decoder a file goes to: by its content, never by its name.
#include "platform/imaging/RawDecoder.h"

#include <QByteArray>
#include <QString>

enum class ImageKind { None, Jpeg, Qt, Raw };

struct ImageSniff {
    ImageKind kind = ImageKind::None;
    QByteArray qtFormat; // QImageReader's format name ("png", "tiff", ...) for Jpeg and Qt
    RawIdentity raw;     // for Raw
};

ImageSniff SniffImageFile(const QString& path);

// Raises QImageReader's allocation limit once, so that big TIFFs and panoramas load.
void EnsureImageReaderSetup();
