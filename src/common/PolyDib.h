#pragma once
// An image object: one imaging session with the information record of the file loaded into it. Each thread
// uses objects of its own.
#include "common/DayCounts.h"
#include "platform/imaging/ImagingSession.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

struct TImgInfo {
    QString FileName;
    qint64 FileSize = 0;
    quint8 FormatCode = 0;
    quint8 Reserved = 0;
    qint32 Width = 0;
    qint32 FullWidth = 0;
    qint32 Height = 0;
    qint32 FullHeight = 0;
    QString BylineTitle;
    QString Keywords; // one per line
    QString Artist;
    QString Copyright;
    QString Description;
    QString LensModel;
    quint8 Rating = 0;
    qint32 BitsPerPixel = 0;
    QString Model;
    QString Make;
    QString IccProfileName;
    double ExposureTime = 0;
    quint8 ExposureProgram = 0;
    double ExposureBias = 0;
    qint16 ExposureMode = 0;
    double FNumber = 0;
    qint16 IsoSpeed = 0;
    qint16 Flash = 0;
    double FocalLength = 0;
    double FocalLength35 = 0;
    qint16 SceneType = 0;
    qint16 WhiteBalance = 0;
    qint16 LightSource = 0;
    qint16 Orientation = 0;
    double FileDate = 0; // last write as stored (UTC wall time)
    double DateTime = NoDateTime; // the image date of its metadata
    double Latitude = 0; // signed degrees; 361 = no position
    double Longitude = 0;
    QString LibraryText;
};

void ClearInfo(TImgInfo& info);
// The full size turned like the loaded picture: landscape pictures get the larger side as width.
void NormalizeOrientation(TImgInfo& info);
void LoadImageInfo(const QString& fileName, bool withMetadata, TImgInfo& info);
// The description of the embedded colour profile, empty when there is none.
void GetIccProfileInfo(const QString& fileName, QString& description);
void GetIccProfileName(const QString& fileName, QString& description);
// The whole bitmap smoothly stretched into rect.
void StretchBitmap(const QImage& bitmap, QPainter& canvas, const QRect& rect);

class TCustomPolyDib {
public:
    TCustomPolyDib();
    virtual ~TCustomPolyDib();
    TCustomPolyDib(const TCustomPolyDib&) = delete;
    TCustomPolyDib& operator=(const TCustomPolyDib&) = delete;

    virtual void Draw(QPainter& dc, const QRect& rect);
    void DrawSRGB(QPainter& dc, const QRect& rect, int flag);

    bool LoadThumbnail(const QString& fileName, int size, bool withMetadata);
    bool LoadJpegFromMemory(const QByteArray& data, int flag = 0);
    bool LoadMetadata(const QString& fileName, TImgInfo& info);
    bool LoadMetadataInto(const QString& fileName, TImgInfo& info, ImageSession* session);
    void GetFileInfo(const QString& fileName, TImgInfo& info);

    int GetWidth() const { return Info.Width; }
    int GetHeight() const { return Info.Height; }
    int GetFullWidth() const { return Info.FullWidth; }
    int GetFullHeight() const { return Info.FullHeight; }
    bool IsEmpty() const { return Info.Width == 0 || Info.Height == 0; }

    ImageSession* Session = nullptr;
    quint8 DrawFlag = 0;
    TImgInfo Info;
    int ThumbMode = 6;
    int ResampleMode = 3;
};

class TPolyDib : public TCustomPolyDib {
public:
    TPolyDib();
    void Draw(QPainter& dc, const QRect& rect) override;
    void DrawPlain(QPainter& dc, const QRect& rect);
    void SetAutoRotate(bool on);
    void FreeSession();
};
