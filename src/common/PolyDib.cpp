/*
 * Fills an information record for an image file and draws the picture held by an imaging session.
 * The constructor makes the session, a load puts pixels into it, and GetFileInfo then joins the
 * file's header data with the size of the loaded pixels. Metadata is added last, since GetFileInfo
 * starts by clearing the record. The drawing methods work from the session's pixels and from the
 * sizes in Info, so a successful load has to come before them.
 */
#include "common/PolyDib.h"

#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/ImageLoading.h"
#include "common/SmallTypes.h"
#include "platform/imaging/ImageDrawing.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/ImagingDebug.h"
#include "platform/metadata/QlioHelper.h"

#include <QFileInfo>
#include <algorithm>

// Assigning a fresh record brings back the declared defaults, so DateTime returns to NoDateTime
// and not to zero.
void ClearInfo(TImgInfo& info) {
    info = TImgInfo{};
}

// Only the full size is rearranged; Width and Height decide the direction. A full size of 4000 x
// 3000 with a loaded 120 x 160 becomes 3000 x 4000. Equal sides take the second branch, which puts
// the smaller side in FullWidth.
void NormalizeOrientation(TImgInfo& info) {
    const int big = std::max(info.FullWidth, info.FullHeight);
    const int small = std::min(info.FullWidth, info.FullHeight);
    if (info.Height < info.Width) {
        info.FullWidth = big;
        info.FullHeight = small;
    } else {
        info.FullWidth = small;
        info.FullHeight = big;
    }
}

// A failed read or an exception leaves the description empty, so callers need no handling of their
// own.
void GetIccProfileInfo(const QString& fileName, QString& description) {
    description.clear();
    try {
        QString d;
        if (ql_cGetImageICCProfile_InfoW(fileName, d)) description = d.trimmed();
    } catch (...) {
        description.clear();
    }
}

void GetIccProfileName(const QString& fileName, QString& description) {
    GetIccProfileInfo(fileName, description);
}

// The sides scale independently, so the proportions follow rect. Saving and restoring the painter
// keeps the smoothing hint from reaching the caller's later drawing.
void StretchBitmap(const QImage& bitmap, QPainter& canvas, const QRect& rect) {
    if (bitmap.isNull() || rect.isEmpty()) return;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    canvas.drawImage(rect, bitmap);
    canvas.restore();
}

// The order matters: GetFileInfo clears the record and would wipe metadata read before it. No
// picture is loaded here, only the file's facts are gathered.
void LoadImageInfo(const QString& fileName, bool withMetadata, TImgInfo& info) {
    TPolyDib dib;
    dib.GetFileInfo(fileName, info);
    if (withMetadata) dib.LoadMetadata(fileName, info);
}

TCustomPolyDib::TCustomPolyDib() : Session(ql_cNewSession()) {}

// The object owns its session, which is why copying is deleted: two owners would destroy it twice.
// The picture is unloaded before the session goes.
TCustomPolyDib::~TCustomPolyDib() {
    if (Session) {
        ql_cUnload(Session);
        ql_cDestroySession(Session);
    }
}

void TCustomPolyDib::Draw(QPainter& dc, const QRect& rect) {
    if (IsEmpty() || !Session) return;
    try {
        // The larger ratio wins, so the zoom is enough for the more demanding side: a 799 x 449
        // rect over a 400 x 300 picture gives 800/400 = 2.0 and 450/300 = 1.5, hence 2.0. The
        // IsEmpty test above keeps both divisors from being zero.
        const double zoom =
            std::max(double(rect.width() + 1) / Info.Width, double(rect.height() + 1) / Info.Height);
        ql_cDrawImageEx(Session, dc, rect, zoom, 255, ResampleMode);
    } catch (...) {
    }
}

void TCustomPolyDib::DrawSRGB(QPainter& dc, const QRect& rect, int) {
    if (IsEmpty() || !Session) return;
    try {
        const double zoom =
            std::max(double(rect.width() + 1) / Info.Width, double(rect.height() + 1) / Info.Height);
        ql_cDrawImageEx_sRGB(Session, dc, rect, zoom, 255, ResampleMode);
    } catch (...) {
    }
}

// Until the pixels are loaded Info is untouched, so a refused or unreadable file leaves the
// previous record in place. Missing metadata does not make the load fail.
bool TCustomPolyDib::LoadThumbnail(const QString& fileName, int size, bool withMetadata) {
    try {
        ql_cSetFastScaleThumbnails(Session, false);
        PrintToDebugWindow(QStringLiteral("LoadThumbnail ") + fileName, {double(size)},
                           QStringLiteral("Safe"));
        if (!IsLoadableImageFile(fileName, true) && !IsRawFile(fileName)) return false;
        if (!ql_cLoadThumbnailExW(Session, fileName, size, size, ThumbMode)) return false;
        // Filled only after the load, because GetFileInfo asks the session for the loaded size.
        TImgInfo info;
        GetFileInfo(fileName, info);
        Info = info;
        if (withMetadata) LoadMetadata(fileName, Info);
        NormalizeOrientation(Info);
        return true;
    } catch (...) {
        return false;
    }
}

// Memory data has no file header to consult, so the full size equals the loaded size. The other
// fields of Info keep their values.
bool TCustomPolyDib::LoadJpegFromMemory(const QByteArray& data, int) {
    if (!ql_cLoadJpegFromMemory(Session, data)) return false;
    int w = 0, h = 0;
    if (!ql_cGetDimentions(Session, w, h)) return false;
    Info.Width = Info.FullWidth = w;
    Info.Height = Info.FullHeight = h;
    return true;
}

bool TCustomPolyDib::LoadMetadata(const QString& fileName, TImgInfo& info) {
    return LoadMetadataInto(fileName, info, nullptr);
}

// With a session the metadata comes from it and fileName is not used; with null the file is
// opened. False means the source could not be opened and info is unchanged. An exception while
// reading keeps the fields set so far and still gives true.
bool TCustomPolyDib::LoadMetadataInto(const QString& fileName, TImgInfo& info, ImageSession* session) {
    TQlioHelper meta;
    const bool opened =
        session ? meta.LoadFromSession(session) : meta.LoadFromFile(fileName);
    if (!opened) return false;
    try {
        meta.BuildTagMap();
        info.Rating = quint8(meta.GetIntProp(qpRating));
        info.LibraryText = meta.GetStringProp(qpLibProp5);
        info.LensModel = meta.GetStringProp(qpLensModel);
        info.FocalLength = meta.GetDoubleProp(qpFocalLength);
        info.Artist = meta.GetStringProp(qpArtist);
        info.Copyright = meta.GetStringProp(qpCopyright);
        info.Description = meta.GetStringProp(qpDescription);
        info.ExposureTime = meta.GetDoubleProp(qpExposureTime);
        info.FNumber = meta.GetDoubleProp(qpFNumber);
        info.IsoSpeed = qint16(meta.GetIntProp(qpIsoSpeed));
        info.ExposureBias = meta.GetDoubleProp(qpExposureBias);
        info.ExposureProgram = quint8(meta.GetIntProp(qpExposureProgram));
        info.Flash = qint16(meta.GetIntProp(qpFlash));
        info.FocalLength35 = meta.GetDoubleProp(TQlioProp(16));
        info.ExposureMode = qint16(meta.GetIntProp(qpExposureMode));
        info.SceneType = qint16(meta.GetIntProp(qpSceneType));
        info.WhiteBalance = qint16(meta.GetIntProp(qpWhiteBalance));
        info.LightSource = qint16(meta.GetIntProp(qpLightSource));
        info.Orientation = qint16(meta.GetIntProp(qpOrientation));
        info.Make = meta.GetStringProp(qpMake);
        info.Model = meta.GetStringProp(qpModel);
        info.DateTime = ExifDateToDateTime(meta.GetStringProp(qpDateTime));
        info.Latitude = meta.GetDoubleProp(qpGpsLatitude);
        info.Longitude = meta.GetDoubleProp(qpGpsLongitude);
        info.Keywords = meta.GetIptcKeywords().join('\n');
        info.BylineTitle = meta.GetIptcTagString("Iptc.Application2.BylineTitle");
    } catch (...) {
    }
    // Placed after the catch so that the tag map and the source are released even when a property
    // read throws.
    meta.FreeTagMap();
    meta.Unload();
    return true;
}

// The base constructor has already made the session, so its options can be set here.
TPolyDib::TPolyDib() {
    ql_cSetAutoRotate(Session, true);
    ql_cSetFastScaleThumbnails(Session, false);
    ql_cSetJPEGParams(Session, 100, 1.0, 1, 0);
}

void TPolyDib::Draw(QPainter& dc, const QRect& rect) {
    TCustomPolyDib::Draw(dc, rect);
}

// Passes no zoom or resampling mode, and unlike Draw lets exceptions through to the caller.
void TPolyDib::DrawPlain(QPainter& dc, const QRect& rect) {
    if (!IsEmpty()) ql_cDrawImage(Session, dc, rect, DrawFlag);
}

// Loads no pixels itself. If the header cannot be read, the record stays cleared, with zero sizes.
void TCustomPolyDib::GetFileInfo(const QString& fileName, TImgInfo& info) {
    ClearInfo(info);
    int w = 0, h = 0, bits = 0, channels = 0;
    QString profile;
    if (!ql_cGetImageFileInfo_IL(fileName, w, h, bits, channels, &profile)) return;
    info.FullWidth = w;
    info.FullHeight = h;
    info.FileName = fileName;
    // Bits per channel times channels: 8 bits in 3 channels give 24.
    info.BitsPerPixel = bits * channels;
    info.IccProfileName = profile.trimmed();
    // The code follows the extension alone, not the content.
    info.FormatCode = quint8(GetFileFormatByExt(QChar('.') + QFileInfo(fileName).suffix()));
    const QFileInfo fi(fileName);
    if (fi.exists()) {
        // Sizes are 64-bit here; the old record kept only the low half.
        info.FileSize = fi.size();
        info.FileDate = FileTimeToDateTime(fi.lastModified());
    }
    // A loaded picture, such as a thumbnail, gives its own size; with none in the session, the
    // size from the header stands in. The session must therefore hold this file's picture or
    // nothing, or the sizes would mix two files.
    int sw = 0, sh = 0;
    if (ql_cGetDimentions(Session, sw, sh) && sw > 0 && sh > 0) {
        info.Width = sw;
        info.Height = sh;
    } else {
        info.Width = info.FullWidth;
        info.Height = info.FullHeight;
    }
    NormalizeOrientation(info);
}

void TPolyDib::SetAutoRotate(bool on) {
    ql_cSetAutoRotate(Session, on);
}

// Releases the picture but keeps the session for another load. Info is not cleared, so IsEmpty
// goes on answering from the old sizes.
void TPolyDib::FreeSession() {
    if (Session) ql_cUnload(Session);
}
