#pragma once
// Imaging sessions: one decoded picture (a QImage, never a QPixmap, so any thread may use a session) with the
// settings that shape how it is loaded. A session is used by one thread at a time; its state is guarded so
// that a display window on the GUI thread may read the picture while another thread replaces it.
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QMutex>
#include <QRect>
#include <QString>
#include <atomic>
#include <functional>

// Progress of a load in percent (0..100).
using QlProgressCallback = std::function<void(int percent)>;

class ImageSession {
public:
    ImageSession() = default;
    ImageSession(const ImageSession&) = delete;
    ImageSession& operator=(const ImageSession&) = delete;

    QImage image() const; // a shallow copy, cheap
    // Replaces the picture; sourceFile is the file it came from (empty for a picture made in memory).
    void setImage(const QImage& image, const QString& sourceFile = QString());
    void clear();
    bool isEmpty() const;
    QString sourceFile() const;

    // The file whose metadata belongs to the picture: the one named by ql_OpenMetaDataFromFile, else the file
    // the picture was loaded from (a converted RAW copy is loaded, but the metadata stays with the original).
    QString metadataSource() const;
    void setMetadataSource(const QString& file);

    bool autoRotate() const { return m_autoRotate; }
    void setAutoRotate(bool on) { m_autoRotate = on; }
    bool fastScale() const { return m_fastScale; }
    void setFastScale(bool on) { m_fastScale = on; }
    bool pixelBorders() const { return m_pixelBorders; }
    void setPixelBorders(bool on) { m_pixelBorders = on; }

    struct JpegParams {
        int quality = 90;
        double scale = 1.0;
        int smoothing = 1;
        int flags = 0;
    };
    JpegParams jpegParams() const;
    void setJpegParams(const JpegParams& p);

    // Changes whenever the picture changes or its display copies are declared stale.
    quint64 generation() const { return m_generation.load(); }
    void invalidate() { ++m_generation; }

private:
    mutable QMutex m_mutex;
    QImage m_image;
    QString m_sourceFile;
    QString m_metadataSource;
    JpegParams m_jpeg;
    std::atomic<bool> m_autoRotate{false};
    std::atomic<bool> m_fastScale{false};
    std::atomic<bool> m_pixelBorders{false};
    std::atomic<quint64> m_generation{1};
};

// A session handle; nullptr is "no session".
using HQlSession = ImageSession*;

// Sessions.
ImageSession* ql_cNewSession();
void ql_cUnload(ImageSession* session);
void ql_cDestroySession(ImageSession* session);
// Stored for a later JPEG save of the session (quality 1..100, scale, smoothing, flags).
bool ql_cSetJPEGParams(ImageSession* session, int quality, double scale, int smoothing, int flags);
void ql_cSetAutoRotate(ImageSession* session, bool on);
void ql_cSetFastScaleThumbnails(ImageSession* session, bool on);
// Waits for the imaging layer's background work (the global thread pool) before the program ends.
void ql_DeleteAllThreads();

// Loading. frame selects the picture of a multi-picture file (0 or -1: the first). Any format that
// QImageReader reads, camera RAW through the full decoder, and the further pictures of a multi-picture
// (stereo) JPEG.
bool ql_cLoadImageW(ImageSession* session, const QString& file, int frame,
                    const QlProgressCallback& progress = {});
// A picture that fits into width x height, aspect kept, never enlarged (a side <= 0 does not limit). JPEG is
// decoded at the smallest DCT scale that still covers the box; RAW files give their embedded preview (a
// half-size decode when they have none). The orientation tag is applied when the session rotates
// automatically. mode is accepted for the callers' sake (3: thumbnail for the browser, 6: for the image
// object); both fit alike.
bool ql_cLoadThumbnailExW(ImageSession* session, const QString& file, int width, int height, int mode);
bool ql_cLoadJpegFromMemory(ImageSession* session, const QByteArray& data);

// Information about the session's picture.
bool ql_cGetDimentions(ImageSession* session, int& width, int& height);
// 1, 8, 16, 24, 32, 48 or 64; 0 without a picture.
int ql_cGetImageBPP(ImageSession* session);
bool ql_cImageHasAlpha(ImageSession* session);

enum TQlColorModel { QL_CM_NONE = 0, QL_CM_RGB = 1, QL_CM_GRAY = 2 };
struct TQlImageInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int colorModel = QL_CM_NONE;
};
bool ql_cGetImageInfo(ImageSession* session, TQlImageInfo& info);

// A 256-byte fingerprint of the picture: its 16 x 16 grey miniature, one byte per cell, rows top to bottom.
// Pictures that look alike give bytes that differ little.
bool GetBinaryHash(ImageSession* session, QByteArray& hash);

// Converts the picture to 1, 8, 16, 24, 32, 48 or 64 bits per pixel (24: opaque RGB, 32: RGB with alpha).
bool ql_cOpChangeBitsPerPixel(ImageSession* session, int bitsPerPixel);

// The part of area inside a dark frame: rows and columns at the edges whose every pixel has no channel above
// threshold are left out. False when the image or the area is empty or nothing but the frame is left.
bool ql_DetectBlackMargins(const QImage& image, const QRect& area, QRect& content, int threshold = 24);

// Colour profiles of the session's picture.
bool ql_cImageHasICCProfile(ImageSession* session);
// Tags the picture with the profile (the pixels stay as they are). False for bytes that are no usable
// profile.
bool ql_cLoadICCProfile(ImageSession* session, const QByteArray& profile);

// Draws the pictures of sessions (with the pixel grid of ql_DisplayPixelBorders when zoomed far in).
void ql_DisplayPixelBorders(ImageSession* session, bool on);

// Metadata: the file whose metadata the session's picture carries.
void ql_OpenMetaDataFromFile(ImageSession* session, const QString& file);
QString ql_GetMetaDataSourceFile(ImageSession* session);

// The process-wide options of the built-in RAW decoder: white balance (1: automatic, 0: as shot), highlight
// mode, interpolation quality, output colour space (1 sRGB, 2 Adobe RGB, 4 ProPhoto RGB) and option bits
// (bit 0: decode at half size).
void IL_SetDCRAWOptions(int autoWhiteBalance, int highlights, int interpolation, int outputColor, int option);
// The DNG options have no effect: LibRaw decodes DNG files itself. DNG_UseForLoadAndSave keeps its flag,
// which the RAW file test reads.
void IL_SetDNGOptions(int a, int b, int c, double d, int e);
void IL_SetDNGInterpolation(int interpolation);
void DNG_UseForLoadAndSave(bool on);
bool DNG_IsUsedForLoadAndSave();
