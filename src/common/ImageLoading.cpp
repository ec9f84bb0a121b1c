/*
 * Loads pictures and thumbnails into an ImageSession, by the imaging library or, for camera raw
 * files, by an outside dcraw run. LoadImageIntoSession is the main path: it takes the process-wide
 * load lock, lets ConvertRawToTemp try dcraw when the settings ask for it, falls back to the
 * library where allowed, then prepares the session for display and judges whether only a preview
 * came out. FindRawCamera decides what counts as raw, and its row and the reported failedMethod
 * steer the fallback. Raw settings live in one shared object and are kept in an ini file. The
 * thumbnail functions take a shorter way, without the lock or dcraw.
 */
#include "common/ImageLoading.h"

#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/SessionHelpers.h"
#include "platform/imaging/ImageBudget.h"
#include "platform/imaging/ImageFiles.h"
#include "platform/imaging/RawDecoder.h"
#include "platform/ini/IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QtDebug>
#include <mutex>

namespace {
const QStringList& ExcludedExtensions() {
    // Entries here and in ExtraExtensions are lower case with their dot, the form LowerExtension
    // returns.
    static const QStringList l = {".db", ".thm"};
    return l;
}
const QStringList& ExtraExtensions() {
    static const QStringList l = {".enc", ".mos", ".rw2", ".srw", ".jps", ".pns", ".mpo", ".lrw", ".iiq"};
    return l;
}
QString LowerExtension(const QString& fileName) {
    const QString s = QFileInfo(fileName).suffix().toLower();
    return s.isEmpty() ? s : QChar('.') + s;
}

// dcraw's bounds, for what the header check before it cannot see: its time, and room for a picture of the
// pixel budget at its eight bytes a pixel with the sensor data and the program beside it.
constexpr int DcrawTimeoutMs = DefaultProcessTimeoutMs;
// One GiB on top of the decode budget.
constexpr qint64 DcrawAddressSpaceBytes = MaxDecodeBytes + (qint64(1) << 30);

// One load at a time; a nested call from the same thread fails at once instead of waiting for itself.
std::timed_mutex LoadLock;
// Atomic because a thread reads it before it holds the lock, while another may be writing it.
std::atomic<Qt::HANDLE> LoadOwner{nullptr};
} // namespace

const std::vector<TRawParams>& RawParamsTable() {
    // Order matters, since searches stop at the first match and hand out its index as the row.
    // Extensions stand here without a dot. For "tif", "tiff" and "raw" FindRawCamera goes by the
    // format codes in the last column, so those extensions may appear in several rows.
    static const std::vector<TRawParams> table = {
        {"Adobe DigitalNeGative", {"dng"}, {70}},
        {"Canon", {"crw", "cr2", "tif", "tiff"}, {52}},
        {"Epson", {"erf", "raw"}, {74}},
        {"Foveon", {"x3f"}, {60}},
        {"Fuji", {"raf"}, {58, 68, 69, 71}},
        {"Kodak", {"dcr", "kdc", "kpdc", "tif", "tiff"}, {72, 53}},
        {"Leica", {"raw", "lrw"}, {64, 132}},
        {"Minolta", {"mrw"}, {55}},
        {"Nikon", {"nef"}, {47}},
        {"Olympus", {"orf"}, {57}},
        {"Panasonic", {"raw", "rw2"}, {65, 126}},
        {"Pentax", {"pef"}, {61}},
        {"Phase One", {"iiq"}, {133}},
        {"Samsung", {"srw"}, {125}},
        {"Sony", {"srf", "sr2", "arw", "pmp"}, {63}},
        {"Leaf Valeo MOS", {"mos"}, {128}},
        {"Generic RAW", {"raw"}, {127}},
    };
    return table;
}

void EnsureRawParamsTable() {
    (void)RawParamsTable();
}

bool IsExcludedExtension(const QString& extension) {
    return ExcludedExtensions().contains(extension.toLower());
}
bool IsExtraImageExtension(const QString& extension) {
    return ExtraExtensions().contains(extension.toLower());
}

bool IsLoadableImageFile(const QString& fileName, bool allowEnc) {
    const QString ext = LowerExtension(fileName);
    if (IsExcludedExtension(ext)) return false;
    // Must come before the extra list, which contains ".enc" and would let it through whatever
    // allowEnc says.
    if (ext == QLatin1String(".enc")) return allowEnc;
    return IsExtraImageExtension(ext) || IsSupportedImageFile(fileName);
}

bool FindRawCamera(const QString& fileName, int& row) {
    // True can come back with row still -1 (see the end), so check row before using it as an
    // index.
    row = -1;
    if (!SafeFileExists(fileName)) return false;
    QString ext = QFileInfo(fileName).suffix().trimmed().toLower();
    // With the DNG library in charge, a .dng is treated as an ordinary picture and not as raw.
    if (DNG_IsUsedForLoadAndSave() && ext == QLatin1String("dng")) return false;
    const auto& table = RawParamsTable();
    // Any other extension settles the matter by itself; these three are used by several makers, so
    // the file's detected format decides.
    if (ext != QLatin1String("tif") && ext != QLatin1String("tiff") && ext != QLatin1String("raw")) {
        for (int i = 0; i < int(table.size()); ++i)
            if (table[i].Extensions.contains(ext)) {
                row = i;
                return true;
            }
        return false;
    }
    int code = 30;
    try {
        // 30 serves as "nothing found": a failed call still counts if it put another code there.
        if (ql_cGetImageFileFormat(fileName, code) || code != 30)
            for (int i = 0; i < int(table.size()); ++i)
                if (table[i].Codes.contains(code)) {
                    row = i;
                    return true;
                }
    } catch (...) {
    }
    // A ".raw" file of unknown format is still taken as raw, without a camera row; an unknown TIFF
    // is an ordinary picture.
    return ext == QLatin1String("raw");
}

bool IsRawFile(const QString& fileName) {
    int row = -1;
    return FindRawCamera(fileName, row);
}

void InitRawSettings(TRawSettings& s) {
    s = TRawSettings{};
}

// The reference leads to the one object of the process, so a change made through it is seen by all
// later callers.
TRawSettings& CurrentRawSettings() {
    static TRawSettings settings;
    return settings;
}

bool LoadRawSettings(const QString& iniFile, TRawSettings& s) {
    try {
        if (!QFileInfo::exists(iniFile)) {
            // A missing file is created from the values in s, which stay as they are; false then
            // means that nothing was read.
            SaveRawSettings(iniFile, s);
            return false;
        }
        IniFile ini(iniFile);
        // A file of an older version, or one without a version, is ignored as a whole and s keeps
        // its values.
        if (ini.ReadInteger("DCRaw", "Ver", 0) < s.Version) return false;
        // Each present value serves as its own default, so a missing key changes nothing.
        s.RawMethod = ini.ReadInteger("DCRaw", "RawMethod", s.RawMethod);
        s.WhiteBalance = ini.ReadInteger("DCRaw", "WhiteBalance", s.WhiteBalance);
        s.Highlights = ini.ReadInteger("DCRaw", "Highlights", s.Highlights);
        s.Interpolation = ini.ReadInteger("DCRaw", "Interpolation", s.Interpolation);
        s.TargetColorSpace = ini.ReadInteger("DCRaw", "TargetColorSpace", s.TargetColorSpace);
        s.DCAdd = ini.ReadString("DCRaw", "DCAdd", s.DCAdd).left(250).trimmed();
        // Keys are named row_column, from "0_0" to "20_15".
        for (int r = 0; r < 21; ++r)
            for (int c = 0; c < 16; ++c)
                s.Data[r][c] = ini.ReadInteger("Data", QStringLiteral("%1_%2").arg(r).arg(c), s.Data[r][c]);
        return true;
    } catch (...) {
        // Values read before the exception stay in s, so after false it may be partly updated.
        return false;
    }
}

bool SaveRawSettings(const QString& iniFile, const TRawSettings& s) {
    try {
        if (!QFileInfo::exists(iniFile) && !SafeForceDirectories(QFileInfo(iniFile).absolutePath()))
            return false;
        IniFile ini(iniFile);
        ini.BeginUpdate();
        // The chain stops at the first failed write, and ok then keeps the loops below from
        // writing more.
        bool ok = ini.WriteInteger("DCRaw", "Ver", s.Version) &&
                  ini.WriteInteger("DCRaw", "RawMethod", s.RawMethod) &&
                  ini.WriteInteger("DCRaw", "WhiteBalance", s.WhiteBalance) &&
                  ini.WriteInteger("DCRaw", "Highlights", s.Highlights) &&
                  ini.WriteInteger("DCRaw", "Interpolation", s.Interpolation) &&
                  ini.WriteInteger("DCRaw", "TargetColorSpace", s.TargetColorSpace) &&
                  ini.WriteString("DCRaw", "DCAdd", s.DCAdd.left(250));
        for (int r = 0; ok && r < 21; ++r)
            for (int c = 0; ok && c < 16; ++c)
                ok = ini.WriteInteger("Data", QStringLiteral("%1_%2").arg(r).arg(c), s.Data[r][c]);
        // EndUpdate stands first so that it runs after a failed write too, closing what
        // BeginUpdate opened.
        return ini.EndUpdate() && ok;
    } catch (...) {
        return false;
    }
}

void ApplyDcrawOptions(const TRawSettings& s) {
    // A colour space above 2 leaves the options set earlier in force.
    if (s.EmbeddedColorSpace > 2) return;
    // 0, 1 and 2 become 1, 2 and 4. The white balance below is turned round: a setting of 0 is
    // passed as 1, and 1 as 0.
    const int colour = s.EmbeddedColorSpace == 0 ? 1 : s.EmbeddedColorSpace == 1 ? 2 : 4;
    IL_SetDCRAWOptions(1 - s.EmbeddedWhiteBalance, s.EmbeddedHighlights, s.EmbeddedInterpolation, colour,
                       s.EmbeddedOption);
}

void ApplyDngOptions(quint8 optionA, quint8 optionB, quint8 interpolation, bool useDng) {
    DNG_UseForLoadAndSave(useDng);
    // optionA is capped at 2; optionB goes through unchanged.
    IL_SetDNGOptions(0, optionB, std::min<int>(optionA, 2), 0.5, 0);
    IL_SetDNGInterpolation(interpolation);
}

QStringList DcrawArguments(const TRawSettings& s) {
    const QString d = s.DCAdd.trimmed();
    const QString dd = d + ' '; // an option at the very end counts as given too
    QStringList args;
    // An option typed by the user wins: the one from the settings is left out when DCAdd already
    // holds it. White balance 0, highlights 2 and DCAdd "-q 0" give "-a -H 2 -6 -q 0 -T".
    if (s.WhiteBalance == 0 && !dd.contains(QLatin1String("-a ")))
        args << "-a";
    else if (s.WhiteBalance == 1 && !dd.contains(QLatin1String("-w ")))
        args << "-w";
    if (!dd.contains(QLatin1String("-H "))) {
        // Settings 0 and 1 are swapped on the way to dcraw, 2 to 9 pass as they are, and any other
        // value adds no -H.
        if (s.Highlights == 0)
            args << "-H"
                 << "1";
        else if (s.Highlights == 1)
            args << "-H"
                 << "0";
        else if (s.Highlights >= 2 && s.Highlights <= 9)
            args << "-H" << QString::number(s.Highlights);
    }
    if (!dd.contains(QLatin1String("-q "))) args << "-q" << QString::number(s.Interpolation);
    args << "-6";
    // The user's own options are separate arguments; they can only be options of dcraw, never a command.
    if (!d.isEmpty()) args << d.split(QChar(' '), Qt::SkipEmptyParts);
    // Makes dcraw write a TIFF, which ConvertRawToTemp then looks for under the ".tiff" name.
    args << "-T";
    return args;
}

bool RunDcraw(const QString& file, const QString& toolFolder, const TRawSettings& s, QString& options) {
    const QStringList args = DcrawArguments(s);
    // Filled in before the checks, so the caller can show the options even when dcraw is not
    // found.
    options = args.join(' ');
    const QString dcraw = FindToolProgram("dcraw");
    if (dcraw.isEmpty() || !SafeFileExists(file)) return false;
    const QString folder = toolFolder.isEmpty() ? QFileInfo(file).absolutePath() : toolFolder;
    return RunProcessAndWait(dcraw, args + QStringList{SafeFileArgument(file)}, folder, true, false,
                             DcrawTimeoutMs, DcrawAddressSpaceBytes);
}

bool FindDngConverter(const QString&, QString& path, QString& version, bool) {
    path.clear();
    version.clear();
    return false;
}

bool RunDngConverter(const QString&, const QString&, const QString&, QString& options) {
    options = QStringLiteral("-l -d");
    return false;
}

QString GetFileVersionText(const QString&) {
    return QString();
}

QString RawTempFolder() {
    QString folder = GetRawCachePath();
    if (folder.isEmpty()) folder = GetTempFolder();
    static std::once_flag cleaned;
    // Runs once per process, on the folder found by the first call. The pattern matches the names
    // MakeTempStem gives.
    std::call_once(cleaned, [folder] {
        const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
        const QFileInfoList stale = QDir(folder).entryInfoList({"temporary_qp_image_*"},
                                                               QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        // The one-day limit spares files that another running copy of the program may be using
        // now.
        for (const QFileInfo& fi : stale)
            if (fi.lastModified() < dayAgo) QFile::remove(fi.absoluteFilePath());
    });
    return folder;
}

namespace {
// A fresh stem "<folder>/temporary_qp_image_XXXXXX": its ".tmp" file is created exclusively, so no other
// program can have put a file under the names derived from it.
QString MakeTempStem(QString& tmpFile) {
    QTemporaryFile f(QDir(RawTempFolder()).filePath(QStringLiteral("temporary_qp_image_XXXXXX.tmp")));
    // Otherwise the file would vanish with f at the end of this function, and the name would be
    // free again. The caller removes it.
    f.setAutoRemove(false);
    if (!f.open()) return QString();
    tmpFile = f.fileName();
    return tmpFile.chopped(4);
}

bool LoadWithLibrary(ImageSession* session, const QString& fileName, int frame,
                     const QlProgressCallback& progress) {
    return ql_cLoadImageW(session, fileName, frame, progress);
}
} // namespace

// The picture goes straight into the session; fileName keeps its value and the temporary files are
// removed before returning. False with failedMethod untouched means dcraw was not tried, and the
// caller may use the built-in decoder.
bool ConvertRawToTemp(ImageSession* session, QString& fileName, const QString& toolFolder,
                      const TRawSettings& s, const QlProgressCallback& progress, int& row,
                      int& failedMethod) {
    if (!FindRawCamera(fileName, row)) return false;
    const QString source = fileName;
    if (s.RawMethod == 2 || s.RawMethod == 3) {
        // The converter does not exist on this system; the built-in decoder takes over (see the caller).
        return false;
    }
    if (s.RawMethod != 1) return false;
    // The same bound as the built-in decoder's, where LibRaw reads the header: dcraw would make the whole
    // claimed picture out of whatever the file holds.
    if (!RawHeaderClaimsFit(source)) {
        failedMethod = s.RawMethod;
        return false;
    }
    const QString dcraw = FindToolProgram("dcraw");
    QString tmp;
    const QString stem = MakeTempStem(tmp);
    // The stem's file may exist by now although dcraw is missing, so it has to be removed on this
    // way out.
    if (dcraw.isEmpty() || stem.isEmpty() || !SafeFileExists(source)) {
        if (!tmp.isEmpty()) QFile::remove(tmp);
        failedMethod = s.RawMethod;
        return false;
    }
    const QString tiff = stem + QStringLiteral(".tiff");
    bool ok = false;
    // QFile::copy does not overwrite, so the placeholder must go first.
    QFile::remove(tmp);
    if (QFile::copy(source, tmp)) {
        QString options;
        // dcraw writes its result beside its input, so working on the copy keeps the photo's own
        // folder untouched. Its exit alone is not trusted: the TIFF must exist and load.
        ok = RunDcraw(tmp, toolFolder.isEmpty() ? RawTempFolder() : toolFolder, s, options) &&
             QFileInfo::exists(tiff) && LoadWithLibrary(session, tiff, -1, progress);
    }
    if (!ok) failedMethod = s.RawMethod;
    QFile::remove(tmp);
    QFile::remove(tiff);
    // The name dcraw gives to output that is not TIFF.
    QFile::remove(stem + QStringLiteral(".ppm"));
    // The session was filled from the TIFF, so the metadata is taken from the camera's file.
    if (ok) ql_OpenMetaDataFromFile(session, source);
    return ok;
}

bool LoadImageIntoSession(ImageSession* session, const QString& fileName, const QString& toolFolder,
                          const TRawSettings& s, const QlProgressCallback& progress, int& failedMethod,
                          bool& previewOnly, bool allowEnc, int frame, bool skipDisplayPrep) {
    failedMethod = -1;
    previewOnly = false;
    if (!session) return false;
    const Qt::HANDLE self = QThread::currentThreadId();
    // Checked before the lock, which this thread already holds in a nested call, for instance one
    // made from the progress callback.
    if (LoadOwner.load() == self) {
        qWarning() << "LoadImageIntoSession: nested load refused" << fileName;
        return false;
    }
    std::unique_lock<std::timed_mutex> lock(LoadLock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::seconds(30)))
        qWarning() << "LoadImageIntoSession: going on after waiting for another load";
    LoadOwner = self;

    int row = -1;
    ql_cUnload(session);
    NewImageSession(session);
    ExcludeSession(session);
    const bool isRaw = IsRawFile(fileName);
    QString loadName = fileName;
    bool ok = false;
    try {
        // Raw files are asked about separately, because their extension need not be among the
        // loadable ones.
        if (IsLoadableImageFile(fileName, allowEnc) || isRaw) {
            // The frame number is used for .mpo files; the other calls pass -1.
            if (LowerExtension(fileName) == QLatin1String(".mpo")) {
                ok = LoadWithLibrary(session, fileName, frame, progress);
            } else {
                ok = ConvertRawToTemp(session, loadName, toolFolder, s, progress, row, failedMethod);
                // Without the DNG converter, methods 2 and 3 fall back to the built-in decoder as well.
                if (!ok && (row < 0 || s.RawMethod == 0 || s.RawMethod == 2 || s.RawMethod == 3)) {
                    // Up to three tries, 200 ms apart, help with a file that is briefly
                    // unreadable. The session is emptied in between, and a file that has
                    // disappeared ends the tries.
                    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
                        if (!QFileInfo::exists(loadName)) break;
                        if (attempt > 0) {
                            ql_cUnload(session);
                            QThread::msleep(200);
                        }
                        ok = LoadWithLibrary(session, loadName, -1, progress);
                        // A picture refused for what its file says stays refused.
                        const TQlLoadError error = ql_GetLastLoadError();
                        if (error == TQlLoadError::TooLarge || error == TQlLoadError::Damaged) break;
                    }
                }
            }
        }
    } catch (...) {
        ok = false;
    }
    // Reported for known cameras alone, and without replacing what ConvertRawToTemp has already
    // set.
    if (!ok && failedMethod == -1 && row >= 0) failedMethod = s.RawMethod;
    if (!ok) ql_cUnload(session);
    // The catch above swallows the exceptions of the load, so the exclusion is lifted after a
    // failed load too.
    RemoveExcludedSession(session);
    if (ok && !skipDisplayPrep && !PrepareSessionForDisplay(session)) {
        ql_cUnload(session);
        ok = false;
    }
    if (ok) {
        int w = 0, h = 0, ew = 0, eh = 0;
        if (GetSessionSize(session, w, h)) {
            const bool exifKnown = GetExifPixelSize(fileName, ew, eh);
            // A size equal to the EXIF size proves a full picture; a different or unknown one
            // needs the closer look below.
            if (!exifKnown || ew != w || eh != h) {
                int fw = 0, fh = 0;
                const bool haveFile = GetImageFileSize(loadName, fw, fh);
                // Computed as double, since the product of two int sizes could overflow.
                const double pixels = double(w) * h;
                if (!haveFile || pixels >= 0.9 * double(fw) * fh) {
                    // The size matches the file's or that is unknown, yet few pixels in a big file
                    // still point to a preview: 1600 x 1200 is 1.92 million pixels, and ten times
                    // that is below a file of 25 million bytes.
                    if (pixels < 2200000 && pixels * 10 < double(QFileInfo(loadName).size()))
                        previewOnly = true;
                } else {
                    // Less than nine tenths of the file's pixels: 1620 x 1080 out of 6000 x 4000
                    // is 1.7 million where 21.6 million are needed.
                    previewOnly = true;
                }
            }
        }
        if (isRaw) ql_OpenMetaDataFromFile(session, fileName);
    }
    if (loadName != fileName) QFile::remove(loadName);
    // Cleared while the lock is still held; it is released on return. The other way round, this
    // could wipe out the mark of the next loading thread.
    LoadOwner = nullptr;
    return ok;
}

bool LoadThumbnailFile(const QString& fileName, ImageSession* session, int maxWidth, int maxHeight,
                       int mode) {
    if (!session) return false;
    // Emptied before any check, so a refused file does not leave the previous picture in the
    // session.
    ql_cUnload(session);
    if (!IsLoadableImageFile(fileName, true) && !IsRawFile(fileName)) return false;
    if (!ql_cLoadThumbnailExW(session, fileName, maxWidth, maxHeight, mode)) {
        ql_cUnload(session);
        return false;
    }
    return true;
}

bool LoadThumbnailIntoSession(ImageSession*& session, const QString& fileName, int maxWidth, int maxHeight) {
    // The caller's pointer is replaced here, before loading, so it holds the new session even when
    // false is returned.
    session = NewImageSession(session);
    if (!LoadThumbnailFile(fileName, session, maxWidth, maxHeight, 3)) return false;
    if (!PrepareSessionForDisplay(session)) {
        // A thumbnail that cannot be prepared for display counts as not loaded, as with full
        // pictures.
        ql_cUnload(session);
        return false;
    }
    return true;
}
