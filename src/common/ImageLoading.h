#pragma once
// Loading one image file into a session for full-size viewing, with camera RAW: the RAW maker table, the RAW
// settings ("qraw.ini"), the RAW methods (the built-in decoder, dcraw to TIFF, the DNG converter) and the
// thumbnail load of a session.
#include "platform/imaging/ImagingSession.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

struct TRawParams {
    QString Maker;
    QStringList Extensions; // lower case, without the dot
    QList<int> Codes;       // format codes of the content query
};
// The 17-row table, built once; the first matching row wins. Immutable, so any thread may read it.
const std::vector<TRawParams>& RawParamsTable();
void EnsureRawParamsTable();

bool IsExcludedExtension(const QString& extension);   // ".db", ".thm"
bool IsExtraImageExtension(const QString& extension); // ".enc", ".mos", ".rw2", ...
bool IsLoadableImageFile(const QString& fileName, bool allowEnc);
bool FindRawCamera(const QString& fileName, int& row);
bool IsRawFile(const QString& fileName);

struct TRawSettings {
    qint32 Version = 0;
    qint32 RawMethod = 2; // 0 built-in decoder, 1 dcraw, 2 DNG converter, 3 to DNG then built-in
    qint32 WhiteBalance = 1;
    qint32 Highlights = 1;
    qint32 Interpolation = 3;
    qint32 TargetColorSpace = 1;
    qint32 EmbeddedWhiteBalance = 1;
    qint32 EmbeddedHighlights = 0;
    qint32 EmbeddedInterpolation = 3;
    qint32 EmbeddedColorSpace = 1;
    qint32 EmbeddedOption = 0;
    QString DCAdd; // at most 250 characters
    std::array<std::array<qint32, 16>, 21> Data{};
};
void InitRawSettings(TRawSettings& settings);
// The program's current RAW settings record (reset with the settings record).
TRawSettings& CurrentRawSettings();
bool LoadRawSettings(const QString& iniFile, TRawSettings& settings);
bool SaveRawSettings(const QString& iniFile, const TRawSettings& settings);
void ApplyDcrawOptions(const TRawSettings& settings);
void ApplyDngOptions(quint8 optionA, quint8 optionB, quint8 interpolation, bool useDng);

// The dcraw arguments for the settings (the file comes last, added by RunDcraw).
QStringList DcrawArguments(const TRawSettings& settings);
bool RunDcraw(const QString& file, const QString& toolFolder, const TRawSettings& settings, QString& options);
// The DNG converter exists only for other systems: never found here.
bool FindDngConverter(const QString& toolFolder, QString& path, QString& version, bool pathOnlyInToolFolder);
bool RunDngConverter(const QString& source, const QString& target, const QString& toolFolder,
                     QString& options);
QString GetFileVersionText(const QString& file);

// previewOnly: only an embedded preview could be shown. failedMethod: the RAW method that failed, else -1.
bool LoadImageIntoSession(ImageSession* session, const QString& fileName, const QString& toolFolder,
                          const TRawSettings& settings, const QlProgressCallback& progress, int& failedMethod,
                          bool& previewOnly, bool allowEnc, int frame, bool skipDisplayPrep);
bool ConvertRawToTemp(ImageSession* session, QString& fileName, const QString& toolFolder,
                      const TRawSettings& settings, const QlProgressCallback& progress, int& row,
                      int& failedMethod);
bool LoadThumbnailIntoSession(ImageSession*& session, const QString& fileName, int maxWidth, int maxHeight);
bool LoadThumbnailFile(const QString& fileName, ImageSession* session, int maxWidth, int maxHeight, int mode);
// Where RAW conversions put their temporary files; stale ones (older than a day) are removed on first use.
QString RawTempFolder();
