#pragma once
// Which names are videos, stereo pictures and camera RAW files (by extension only), and the kind of a phone's
// picture by its content.
#include <QString>

bool IsVideoFileName(const QString& nameOrExtension);
// The kind of container a video's extension names ("MP4", "QuickTime (MOV)", "AVI"); empty for other names.
QString VideoContainerName(const QString& nameOrExtension);
bool IsStereoFileExt(const QString& nameOrExtension);
// Any extension of the camera RAW table (".tif" and ".tiff" included).
bool IsRawFileName(const QString& nameOrExtension);
// Whether the name gives a kind that holds no EXIF by the file-type table (GIF, BMP, PCX...), or a video. A
// name of no kind the program knows may hold some.
bool NameHoldsNoExif(const QString& fileName);
// The kind of a picture the format table has no row for, by its content: "HEIC", "HEIF" or "AVIF" (an ISO
// base media picture, by its brand) or "WebP"; empty for any other file, or one that cannot be read.
QString PhonePictureKind(const QString& path);
