#include "platform/metadata/PngChunks.h"

#include <QStringList>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
// Length, type, data and a CRC the layout check does not read.
QByteArray Chunk(const char* type, const QByteArray& data) {
    QByteArray c(4, '\0');
    qToBigEndian(quint32(data.size()), c.data());
    return c + QByteArray(type, 4) + data + QByteArray(4, '\0');
}

// A PNG of the given chunks between the signature and IEND ("IHDR", "IDAT", "eXIf", "zexif" for the EXIF
// text chunk, "tEXt" for a comment).
QByteArray Png(const QStringList& chunks) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (const QString& c : chunks) {
        if (c == "zexif")
            png += Chunk("zTXt", QByteArray("Raw profile type exif\0\0", 23) + "x");
        else if (c == "tEXt")
            png += Chunk("tEXt", QByteArray("comment\0a note", 14));
        else
            png += Chunk(qPrintable(c), QByteArray(13, '\1'));
    }
    return png + Chunk("IEND", QByteArray());
}
} // namespace

TEST(PngChunks, ExifMustStandBeforeTheImageData) {
    const struct {
        const char* What;
        QByteArray Bytes;
        bool Before;
    } cases[] = {
        {"eXIf before the data", Png({"IHDR", "eXIf", "IDAT"}), true},
        {"EXIF text before the data", Png({"IHDR", "zexif", "IDAT", "IDAT"}), true},
        {"no EXIF", Png({"IHDR", "IDAT"}), true},
        {"a comment after the data", Png({"IHDR", "eXIf", "IDAT", "tEXt"}), true},
        {"eXIf after the data", Png({"IHDR", "IDAT", "eXIf"}), false},
        {"EXIF text after the data", Png({"IHDR", "IDAT", "zexif"}), false},
        {"EXIF before and after", Png({"IHDR", "eXIf", "IDAT", "eXIf"}), false},
        {"cut inside a chunk", Png({"IHDR", "eXIf", "IDAT"}).left(40), false},
        {"no image data", Png({"IHDR", "eXIf"}).chopped(12), false},
        {"not a PNG", QByteArray("\xFF\xD8\xFF\xE1", 4), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PngExifBeforeImageData(c.Bytes), c.Before) << c.What;
}
