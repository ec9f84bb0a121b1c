#include "common/SessionHelpers.h"

#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/SmallTypes.h"
#include "common/StartupParams.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/JpegMarkers.h"
#include "platform/metadata/OrientationPatch.h"
#include "platform/metadata/QlioHelper.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {
std::vector<ImageSession*>& ExcludedSessions() {
    static std::vector<ImageSession*> list;
    return list;
}
QElapsedTimer& PerfTimer() {
    static QElapsedTimer t;
    return t;
}
} // namespace

ImageSession* NewImageSession(ImageSession* session) {
    if (!session) session = ql_cNewSession();
    ql_cSetJPEGParams(session, 100, 1.0, 1, 0);
    ql_cSetFastScaleThumbnails(session, false);
    return session;
}

void FreeImageSession(ImageSession* session) {
    if (!session) return;
    RemoveExcludedSession(session);
    ql_cUnload(session);
    ql_cDestroySession(session);
}

void ExcludeSession(ImageSession* session) {
    auto& list = ExcludedSessions();
    if (session && std::find(list.begin(), list.end(), session) == list.end()) list.push_back(session);
}

void RemoveExcludedSession(ImageSession* session) {
    auto& list = ExcludedSessions();
    list.erase(std::remove(list.begin(), list.end(), session), list.end());
}

bool IsSessionExcluded(ImageSession* session) {
    const auto& list = ExcludedSessions();
    return session && std::find(list.begin(), list.end(), session) != list.end();
}

bool GetSessionSize(ImageSession* session, int& width, int& height) {
    width = 0;
    height = 0;
    if (!session || IsSessionExcluded(session)) return false;
    if (!ql_cGetDimentions(session, width, height)) {
        width = height = 0;
        return false;
    }
    return width >= 1 && height >= 1;
}

bool IsSessionEmpty(ImageSession* session) {
    int w = 0, h = 0;
    return !GetSessionSize(session, w, h);
}

void CreateSessionWindow(ImageSession* session, HQliw& window) {
    FreeSessionWindow(window);
    if (!IsSessionEmpty(session)) window = QLIW_CreateFromPolyImage(session, 0);
}

void FreeSessionWindow(HQliw& window) {
    if (window) QLIW_Delete(window);
    window = nullptr;
}

bool DrawSessionWindow(HQliw window, QPainter& dc, const QRect& rect, const QColor& background, double zoom,
                       int resample, int flag, double x, double y) {
    return window && QLIW_Draw(window, dc, rect, x, y, zoom, background, flag, resample);
}

bool IsHighBitDepthSession(ImageSession* session) {
    return session && ql_cGetImageBPP(session) > 47;
}

bool IsRgbSession(ImageSession* session) {
    TQlImageInfo info;
    return session && !IsSessionExcluded(session) && ql_cGetImageInfo(session, info) &&
           info.colorModel == QL_CM_RGB;
}

bool IsSupportedImageFile(const QString& fileName) {
    return ql_cIsSupportedImageFileW(fileName);
}

bool PrepareSessionForDisplay(ImageSession* session) {
    if (IsSessionEmpty(session)) return false;
    if (IsRgbSession(session) && IsHighBitDepthSession(session)) {
        ql_cOpChangeBitsPerPixel(session, 24);
        if (IsSessionEmpty(session)) return false;
        QLIW_InvalidateBySession(session);
    }
    const int bpp = ql_cGetImageBPP(session);
    if (bpp == 24 || bpp == 48 || bpp == 64) return true;
    if (!ql_cImageHasAlpha(session)) {
        ql_cOpChangeBitsPerPixel(session, 24);
        if (IsRgbSession(session) && ql_cImageHasICCProfile(session))
            LoadIccProfileFile(GetDefaultSrgbProfile(), session);
        QLIW_InvalidateBySession(session);
    }
    return true;
}

QString GetMonitorIccProfile(int display) {
    // Qt gives no profile file of a screen; a profile the desktop set for the screen would be named by the
    // colour manager. Without one the screen is taken as sRGB.
    Q_UNUSED(display);
    return GetDefaultSrgbProfile();
}

bool LoadIccProfileFile(const QString& path, ImageSession* session) {
    if (path.isEmpty() || !session) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    if (size <= 0 || size >= 2147483647) return false;
    const QByteArray bytes = f.readAll();
    if (bytes.size() != size) return false;
    return ql_cLoadICCProfile(session, bytes);
}

std::span<const TFTStruct> FileFormatTable() {
    static const TFTStruct rows[] = {
        {49, ".AWD", "Microsoft FAX"},
        {0, ".BMP|.DIB", "Windows/OS2 Bitmap"},
        {37, ".BRK|.BRT", "Brooktrout FAX"},
        {15, ".BW|.RGB|.RGBA", "SGI Format"},
        {36, ".CAL|.CALS|.CAM", "Casio QVxx"},
        {52, ".CRW|.CR2", "Canon Raw"},
        {62, ".DB", "Windows XP Thumbnails"},
        {48, ".DCR", "Kodak Professional"},
        {72, ".KDC", "Kodak Digital Camera"},
        {53, ".KPDC", "Kodak Digital Camera"},
        {70, ".DNG", "Adobe Digital NeGative"},
        {3, ".DCX", "Adobe Digital NeGative"},
        {29, ".EMF|.WMF", "Windows Metafile"},
        {74, ".ERF", "Epson ERF"},
        {34, ".FPX", "FlashPix"},
        {39, ".FXD|.FXM|.FXR|.FXS", "WinFax"},
        {66, ".GIF", "Graphics Interchange Format"},
        {73, ".HDR", "Radiance Picture File Format"},
        {56, ".J2C|.J2K|.JP2|.JPC|.JPF|.JPX", "JPEG 2000"},
        {4, ".JPE|.JPG|.JPEG|.THM", "JPEG"},
        {42, ".ICO", "Windows Icon"},
        {35, ".IFF", "Commodore-Amiga IFF"},
        {38, ".IMG|.LV", "LaserView Fax"},
        {50, ".MBM", "Psion MultiBitMap"},
        {55, ".MRW", "Konica Minolta Raw"},
        {47, ".NEF", "Nikon Raw"},
        {57, ".ORF", "Olympus Raw"},
        {7, ".PBM", "Portable Bitmap"},
        {6, ".PCD", "Photo-CD"},
        {33, ".PCT|.PIC|.PICT", "Apple Picture Format"},
        {8, ".PCX", "ZSoft PCX"},
        {31, ".PDD|.PSD", "Adobe Photoshop Format"},
        {61, ".PEF", "Pentax Raw"},
        {9, ".PGM", "Portable Greymap"},
        {10, ".PMP", "Sony Image Format"},
        {11, ".PNG", "Portable Network Graphics"},
        {13, ".PNM|.PPM", "Portable Pixelmap"},
        {40, ".PSP|.PSPIMAGE", "Paint Shop Pro Format"},
        {58, ".RAF", "FujiFilm Raw"},
        {64, ".RAS", "Leica and Panasonic Raw"},
        {14, ".SFW", "Seattle Filmworks Format"},
        {63, ".SRF|.SR2|.ARW", "Sony Raw"},
        {16, ".TGA", "Truevision TARGA"},
        {18, ".TIF|.TIFF", "Tagged Interchange File Format"},
        {41, ".WBM|.WBMP", "WAP WBMP"},
        {60, ".X3F", "Foveon Image Format"},
        {43, ".XBM", "X Bitmap"},
        {44, ".XBM", "X PixMap"},
        {45, ".XWD", "X Windows Dump"},
        {125, ".SRW", "Samsung Raw File"},
        {126, ".RW2", "Panasonic RAW Image"},
        {128, ".MOS", "Leaf Camera RAW"},
        {129, ".MPO", "Multi-Picture"},
        {130, ".JPS", "JPEG Stereo Image"},
        {131, ".PNS", "PNG Stereo Image"},
        {132, ".LRW", "Leica Raw"},
        {133, ".IIQ", "Phase One IIQ"},
    };
    return rows;
}

namespace {
// The extension text of a row holds the extension as one of its '|'-separated entries.
bool RowHasExtension(const TFTStruct& row, const QString& ext) {
    return QString::fromLatin1(row.Extensions).split('|').contains(ext);
}
} // namespace

bool GetImageFileFormat(const QString& fileName, int& code, QString& name) {
    code = 30;
    name.clear();
    const QString suffix = QFileInfo(fileName).suffix();
    const QString ext = suffix.isEmpty() ? QString() : QChar('.') + suffix.toUpper();
    bool fromTable = false;
    if (!ext.isEmpty()) {
        for (const TFTStruct& row : FileFormatTable())
            if (RowHasExtension(row, ext)) {
                code = row.Code;
                name = QString::fromLatin1(row.Name);
                fromTable = true;
                break;
            }
    }
    if (code == 30 && ext == QLatin1String(".RAW")) {
        code = 127;
        name = QStringLiteral("Generic RAW");
    }
    int answer = 30;
    if (ql_cGetImageFileFormat(fileName, answer)) {
        if (code == 30)
            code = answer;
        else if (fromTable && answer != code && answer != 30)
            code = 30;
    }
    if (code == 30) {
        name.clear();
    } else if (name.isEmpty() || !fromTable) {
        name.clear();
        for (const TFTStruct& row : FileFormatTable())
            if (row.Code == code) {
                name = QString::fromLatin1(row.Name);
                break;
            }
        if (name.isEmpty() && code == 127) name = QStringLiteral("Generic RAW");
    }
    return code != 30;
}

bool GetImageFileSize(const QString& fileName, int& width, int& height) {
    int bits = 0, channels = 0;
    if (!ql_cGetImageFileInfo_IL(fileName, width, height, bits, channels) || width < 0 || height < 0) {
        width = height = 0;
        return false;
    }
    return width >= 1 && height >= 1;
}

bool GetExifPixelSize(const QString& fileName, int& width, int& height) {
    width = height = 0;
    TQlioHelper meta;
    if (!meta.LoadFromFile(fileName) || !meta.BuildTagMap()) return false;
    width = meta.GetMapTagInt("Exif.Photo.PixelXDimension");
    height = meta.GetMapTagInt("Exif.Photo.PixelYDimension");
    return width > 0 && height > 0;
}

int RotatedOrientation(int a, int operation) {
    if (a == 104) return a;
    if (a >= 100) {
        int c = a + (operation == 1 ? 1 : operation == 2 ? 3 : operation == 3 ? 2 : 0);
        if (c > 103) c -= 4;
        return c;
    }
    switch (operation) {
    case 1:
        return 101;
    case 2:
        return 103;
    case 3:
        return 102;
    default:
        return a > 0 ? 1 : a;
    }
}

bool ApplyRotationToOrientation(TQlioHelper& metadata, int operation) {
    const int a = metadata.GetIntProp(qpOrientation);
    const int c = RotatedOrientation(a, operation);
    if (c == a) return false;
    return metadata.SetIntProp(qpOrientation, c);
}

namespace {
// The orientation the metadata library reads from bytes; -1 where it cannot read them.
int LibraryOrientation(const QByteArray& bytes) {
    TQlioHelper meta;
    if (!meta.LoadFromData(bytes) || !meta.BuildTagMap()) return -1;
    return meta.GetIntProp(qpOrientation);
}

bool RefuseOrientation(const QString& fileName, TTurnRefusal refusal, const char* what, const char* log) {
    qWarning("The orientation of %s is not written: %s", qPrintable(fileName), log);
    ql_SetLastTurnRefusal(refusal, what);
    return false;
}

// The file's orientation after a turn by operation (finalOrientation where above 0), written over its own
// bytes in its own type; the pixel dimensions swapped where the turn swaps them. False, the file as it was
// and the reason kept for the notice, where the orientation has no place of its own in the file or the
// library does not read back the one written.
bool WriteOrientationInPlace(const QString& fileName, int operation, int finalOrientation, bool swap) {
    // Read once: the library reads the same bytes that are patched below.
    QFile f(fileName);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    f.close();
    // The program shows the orientation the metadata library reads: where it reads none, the turn the user
    // asked for cannot be known to match what other readers show.
    const int read = LibraryOrientation(bytes);
    if (read < 0)
        return RefuseOrientation(fileName, TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_METADATA",
                                 "its metadata cannot be read");
    // A file its owner may not write is not written, whoever runs the program.
    if (!(QFile::permissions(fileName) & QFileDevice::WriteOwner)) return false;
    TOrientationSpots spots;
    const bool ownBlock = FindOrientationSpots(bytes, spots);
    const bool blockFound = spots.BlockFound;
    if (!ownBlock) spots = TOrientationSpots();
    const int old = spots.OrientationAt >= 0 ? spots.Orientation : 0;
    int wanted = finalOrientation > 0 ? finalOrientation : RotatedOrientation(old, operation);
    // Without an orientation of its own the file shows its pixels as they stand; the program's own marks
    // (above 100) go only where the file has a place for them.
    if (spots.OrientationAt < 0 && (wanted <= 1 || wanted > 100)) wanted = 1;
    QByteArray patched = bytes;
    switch (PatchOrientation(patched, wanted, swap)) {
    case TOrientationWrite::Written:
        break;
    case TOrientationWrite::NoPlace:
        return RefuseOrientation(fileName, TTurnRefusal::WouldLose, "ALS_ROTATE_WHAT_ORIENTATION",
                                 "it has no orientation of its own to write over");
    case TOrientationWrite::Unwritable:
        return RefuseOrientation(fileName, TTurnRefusal::WouldLose, "ALS_ROTATE_WHAT_ORIENTATION",
                                 "its orientation entry cannot take the new value where it stands");
    case TOrientationWrite::SizesDontFit:
        return RefuseOrientation(fileName, TTurnRefusal::WouldLose, "ALS_ROTATE_WHAT_EXIF_SIZE",
                                 "its EXIF pixel dimensions cannot take each other's value");
    }
    // What every reader will show: the library reads it back as planned (no orientation counts as upright),
    // else an orientation stands where the program does not write (a text chunk, a block it cannot walk).
    const int back = patched == bytes ? read : LibraryOrientation(patched); // the same bytes read the same
    if (back != wanted && !(wanted == 1 && back == 0)) {
        if (!ownBlock && blockFound)
            return RefuseOrientation(fileName, TTurnRefusal::NotWhole, "ALS_ROTATE_WHAT_EXIF",
                                     "the library reads one where the program finds no EXIF block to walk");
        return RefuseOrientation(fileName, TTurnRefusal::WouldLose, "ALS_ROTATE_WHAT_ORIENTATION",
                                 "the library would read another orientation than the one written");
    }
    if (patched == bytes) return true;
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(patched) == patched.size() &&
           f.flush();
}
} // namespace

bool UpdateOrientationTag(const QString& fileName, int operation) {
    return WriteOrientationInPlace(fileName, operation, 0, false);
}

int OrientationToRotateOp(int o, int mode) {
    int op = 0;
    if (mode == 0 || mode == 1) op = o == 3 ? 3 : o == 6 ? 1 : o == 8 ? 2 : 0;
    if ((mode == 1 || mode == 2) && op == 0) op = o == 101 ? 1 : o == 102 ? 3 : o == 103 ? 2 : 0;
    return op;
}

int GetFileRotateOp(const QString& fileName, int mode) {
    TQlioHelper meta;
    if (!meta.LoadFromFile(fileName) || !meta.BuildTagMap()) return 0;
    return OrientationToRotateOp(meta.GetIntProp(qpOrientation), mode);
}

namespace {
// The lossless steps that turn a picture stored with EXIF orientation o into the way it is shown.
std::vector<int> OrientationSteps(int o) {
    switch (o) {
    case 2:
        return {QL_FLIP_HORIZONTAL};
    case 3:
        return {QL_ROTATE_180};
    case 4:
        return {QL_FLIP_VERTICAL};
    case 5:
        return {QL_ROTATE_CW, QL_FLIP_HORIZONTAL};
    case 6:
        return {QL_ROTATE_CW};
    case 7:
        return {QL_ROTATE_CW, QL_FLIP_VERTICAL};
    case 8:
        return {QL_ROTATE_CCW};
    default:
        return {};
    }
}

// The file's date two seconds after the noted one, at the two-second steps of a DOS date (none outside its
// years). Set on the instant itself: through local time the hour repeated when summer time ends would come
// back an hour early, and a noted :58 would make a :60 no clock holds.
void SetDateTwoSecondsLater(const QString& fileName, const QDateTime& noted) {
    if (DateTimeToDos(noted.toLocalTime()) == 0) return;
    qint64 secs = noted.toSecsSinceEpoch();
    secs -= ((secs % 2) + 2) % 2;
    struct timespec times[2];
    times[0].tv_sec = time_t(secs + 2);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(fileName).constData(), times, 0);
}

// Every change of a user's photo: on a copy beside it that takes its place in one rename, its folder held.
bool RewritePhoto(const QString& fileName, const std::function<bool(const QString& copy)>& edit) {
    return RewriteFileSafely(QFileInfo(fileName).absoluteFilePath(), [&edit](const QString& copy) {
        // A read-only photo changes as well; the copy gets the photo's mode back before the rename.
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
        return edit(copy);
    });
}

// Whether the orientation of the file changes for an operation: false where nothing would be written. An
// orientation the library reads where the program cannot write it changes too, so that it is refused.
bool OrientationWouldChange(const QString& fileName, int operation) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    const int read = LibraryOrientation(bytes);
    if (read < 0) return false;
    TOrientationSpots spots;
    const int stored =
        FindOrientationSpots(bytes, spots) && spots.OrientationAt >= 0 ? spots.Orientation : read;
    const int wanted = RotatedOrientation(stored, operation);
    return wanted != stored && wanted != 0;
}

bool RotateFile(const QString& fileName, const std::vector<int>& steps, bool trim, int finalOrientation,
                int tagOperation) {
    if (!SafeFileExists(fileName)) return false;
    const QDateTime noted = QFileInfo(fileName).lastModified();
    if (steps.empty()) {
        // Nothing to turn: only an orientation that changes is written.
        const bool ok = !OrientationWouldChange(fileName, tagOperation) ||
                        RewritePhoto(fileName, [&](const QString& copy) {
                            return UpdateOrientationTag(copy, tagOperation);
                        });
        if (ok) SetDateTwoSecondsLater(fileName, noted);
        return ok;
    }
    // libtiff-based programs refuse the program's own values above 100; the turned pixels are upright.
    int code = 30;
    ql_cGetImageFileFormat(fileName, code);
    if (finalOrientation <= 0 && code == 18) finalOrientation = 1;
    // A BMP keeps no metadata, so no orientation of its own to show it turned twice: its pixels are the turn.
    const bool keepsOrientation = code != 0;
    // The turn is made on a copy under a name of the program's own, which then takes the file's place in one
    // rename: killed at any step, the photo is whole under its name, and no other file is touched.
    const bool ok = RewritePhoto(fileName, [&](const QString& copy) {
        for (const int step : steps) {
            if (!ql_cRotateImageFileW(copy, copy, step, trim)) return false;
            RewriteStep();
        }
        if (!keepsOrientation) return true;
        // Turned pixels under the old orientation would show turned twice: then the photo stays as it was.
        int quarterTurns = 0;
        for (const int step : steps)
            quarterTurns += step == QL_ROTATE_CW || step == QL_ROTATE_CCW;
        return WriteOrientationInPlace(copy, tagOperation, finalOrientation, quarterTurns % 2 == 1);
    });
    if (ok) SetDateTwoSecondsLater(fileName, noted);
    return ok;
}

int RotateCode(int operation) {
    switch (operation) {
    case 1:
        return QL_ROTATE_CW;
    case 2:
        return QL_ROTATE_CCW;
    case 3:
        return QL_ROTATE_180;
    default:
        return -1;
    }
}
} // namespace

bool GetLosslessBlockSize(const QString& fileName, int& width, int& height) {
    width = height = 0;
    int w = 0, h = 0, bits = 0;
    if (!GetImageFileDims(fileName, w, h, bits)) return false;
    const JpegHeaderFacts facts = ReadJpegHeaderFacts(fileName);
    width = facts.valid && facts.mcuWidth > 0 ? facts.mcuWidth : 1;
    height = facts.valid && facts.mcuHeight > 0 ? facts.mcuHeight : 1;
    return true;
}

bool RotationNeedsCropChoice(const QString& fileName) {
    // A picture that is not turned at all has nothing to crop: the user is not asked about it.
    if (ql_GetRotationRefusal(fileName) != TQlLoadError::None) return false;
    int w = 0, h = 0, bits = 0, bw = 0, bh = 0;
    if (!GetImageFileDims(fileName, w, h, bits) || !GetLosslessBlockSize(fileName, bw, bh)) return false;
    return w % bw != 0 || h % bh != 0;
}

bool RotateImageFileLossless(const QString& fileName, int operation, bool trim) {
    ql_SetLastTurnRefusal(TTurnRefusal::None);
    if (!SafeFileExists(fileName)) return false;
    if (operation == 0) return RotateFile(fileName, {}, trim, 0, 0);
    const int code = RotateCode(operation);
    if (code < 0) return false;
    // A picture shown turned or mirrored by its tag is first brought upright, so that it turns the way the
    // user sees it; it is then stored upright (orientation 1).
    int orientation = 0;
    {
        TQlioHelper meta;
        if (meta.LoadFromFile(fileName) && meta.BuildTagMap()) orientation = meta.GetIntProp(qpOrientation);
    }
    std::vector<int> steps = OrientationSteps(orientation);
    if (!steps.empty()) {
        steps.push_back(code);
        return RotateFile(fileName, steps, trim, 1, operation);
    }
    return RotateFile(fileName, {code}, trim, 0, operation);
}

bool AutoRotateImageFile(const QString& fileName, bool trim, bool& failed) {
    failed = false;
    ql_SetLastTurnRefusal(TTurnRefusal::None);
    const int op = GetFileRotateOp(fileName, 0);
    if (op == 0) return false;
    const int code = RotateCode(op);
    failed = !RotateFile(fileName, {code}, trim, 0, op);
    return !failed;
}

bool CanRotateImageFile(const QString& fileName) {
    return ql_IsRotatableImageKind(fileName);
}

TDoublePoint MakeDoublePoint(double x, double y) {
    return {x, y};
}

void RefreshCursor() {
    if (qApp && QThread::currentThread() == qApp->thread()) QCursor::setPos(QCursor::pos());
}

QColor MixColors(const QColor& c1, const QColor& c2, float ratio) {
    const double r = ratio;
    auto mix = [r](int a, int b) { return std::clamp(int(std::nearbyint(r * a + (1.0 - r) * b)), 0, 255); };
    return QColor(mix(c1.red(), c2.red()), mix(c1.green(), c2.green()), mix(c1.blue(), c2.blue()));
}

QColor ShadeColor(const QColor& color, float amount) {
    if (amount > 0) return MixColors(color, Qt::white, 1.0f - amount);
    return MixColors(color, Qt::black, amount + 1.0f);
}

void FlipBitmapVertical(QImage& bitmap) {
    if (bitmap.format() != QImage::Format_RGB888 && bitmap.depth() != 24) return;
    bitmap.mirror(false, true);
}

void CropBlackMargins(QImage& bitmap) {
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0 || bitmap.depth() != 24) return;
    QRect found;
    if (!ql_DetectBlackMargins(bitmap, bitmap.rect(), found)) return;
    const int w = bitmap.width(), h = bitmap.height();
    const int left = std::max(0, found.left());
    const int top = std::max(0, found.top());
    const int right = std::min(w - 1, found.right());
    const int bottom = std::min(h - 1, found.bottom());
    if (left == 0 && top == 0 && right == w - 1 && bottom == h - 1) return;
    if (left > 0.2 * w || (w - right - 1) > 0.2 * w || top > 0.2 * h || (h - bottom - 1) > 0.2 * h) return;
    bitmap = bitmap.copy(left, top, right - left + 1, bottom - top + 1);
}

void StartPerfTimer() {
    PerfTimer().start();
}

qint64 ElapsedPerfMs() {
    QElapsedTimer& t = PerfTimer();
    if (!t.isValid()) {
        t.start();
        return 0;
    }
    const qint64 ms = t.restart();
    return ms;
}
