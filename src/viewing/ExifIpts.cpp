/*
 * Turns one file name into the "key=value" lines of an information panel: file facts, metadata
 * tags and IPTC tags. Reload empties the three lists and hands over to LoadFromFile, which first
 * settles whether the file is there and readable and then takes either the video path or the
 * picture path. Both paths leave their findings in the text members and end in BuildInfoList,
 * which joins them to the keys of DefaultInfoFields by position. The text members are emptied at
 * the start of a load, so a fact that is not found stays empty instead of showing the previous
 * file's.
 */
#include "viewing/ExifIpts.h"

#include "common/CaptureTime.h"
#include "common/Ffmpeg.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/LanguageTexts.h"
#include "common/MediaNames.h"
#include "common/PolyDib.h"
#include "common/SmallTypes.h"
#include "platform/imaging/ImageSniff.h"
#include "platform/metadata/QlioHelper.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cmath>

namespace {
// The position in this table is the format code: 4 gives "JPG", 11 gives "PNG" and 30 gives
// "unknown". A new name can therefore only go at the end; one put in the middle would rename every
// code after it.
const char* const FormatNames[] = {
    "BMP_Compressed",
    "BMP_FieldMapped",
    "BMP_Uncompressed",
    "DCX",
    "JPG",
    "JPG_Progressive",
    "PCD",
    "PBM",
    "PCX",
    "PGM",
    "PMP",
    "PNG",
    "PNG_Interlaced",
    "PPM",
    "SFW",
    "SGI",
    "TGA_Uncompressed",
    "TGA_Compressed",
    "TIFF_Uncompressed",
    "TIFF_CCITTRLE",
    "TIFF_CCITTFAX3",
    "TIFF_CCITTFAX4",
    "TIFF_CCITTRLEW",
    "TIFF_JPEG",
    "TIFF_LZW",
    "TIFF_NEXT",
    "TIFF_Old_JPEG",
    "TIFF_PACKBITS",
    "TIFF_THUNDERSCAN",
    "WMF",
    "unknown",
    "PSD",
    "SUN",
    "PICT",
    "FPX",
    "IFF",
    "CALS",
    "BROOK_TROUT",
    "LASERVIEW",
    "WINFAX",
    "PSP",
    "WBMP",
    "ICO",
    "XBM",
    "XPM",
    "XWD",
    "QV10",
    "NEF",
    "DCS",
    "AWD",
    "MBM_Uncompressed",
    "MBM_Compressed",
    "CRW",
    "KPDC",
    "TIFF_ZIP",
    "MRW",
    "JP2",
    "ORF",
    "RAF",
    "RAW",
    "FOV",
    "PEF",
    "WTHDB",
    "SRF",
    "LEICA",
    "PDMC",
    "GIF",
    "GIF_Interlaced",
    "RAF5",
    "RAF7",
    "DNG",
    "RAF20",
    "KDC",
    "RAD",
};
// A row lost or added by accident would still compile and give wrong names without a sign, so the
// count is pinned. The highest valid code is 73.
static_assert(std::size(FormatNames) == 74);

// The decimal sign follows the default locale, so 12.04 becomes "12.0" in English and "12,0" in
// German. Such a text is for showing and not for parsing back.
QString OneDecimal(double value) {
    return QLocale().toString(value, 'f', 1);
}

// The language is asked for on each call instead of being kept, so a text made after a change of
// language is in the new one.
QString PlainText(const QString& key) {
    return LookupLangText(CurrentLanguage().get(), key);
}

// An invalid time gives an empty text, which the callers treat as a fact that is not known. A time
// of exactly 00:00:00 counts as a date without a time and shows the date alone.
QString DateTimeText(const QDateTime& when) {
    if (!when.isValid()) return QString();
    const QLocale locale;
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0)) text += QLatin1Char(' ') + locale.toString(when.time(), LongTimeFormat());
    return text;
}

// The capture time as the time line takes it; empty when there is none.
QString CaptureTimeText(const TCaptureTime& taken) {
    return HasDateTime(taken.Time) ? DateTimeText(DaysToQDateTime(taken.Time)) : QString();
}

// The file's last write in local time: the time a file manager shows for it.
QString FileDateText(const QString& fileName) {
    return DateTimeText(QFileInfo(fileName).lastModified());
}

// "h:mm:ss" of a duration in days.
QString DurationText(double days) {
    // Rounded to whole seconds before the split so that the carry is right: 59.6 seconds become 60
    // and read "0:01:00", not "0:00:60". Hours are not wrapped at a day, so 1.5 days read
    // "36:00:00".
    const qint64 seconds = qint64(std::nearbyint(days * 86400.0));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// What the video tool tells of a video, as "Video.<field>=value" lines.
QStringList VideoFactLines(const TVideoFacts& facts) {
    // The order here must match the names below, because the two arrays are joined by index. An
    // empty text marks a fact as not known, and its line is then left out, so a width of 0 makes
    // no "Video.Width" line.
    const QString values[] = {
        facts.Duration > 0 ? DurationText(facts.Duration) : QString(),
        HasDateTime(facts.CreationTime) ? DateTimeText(DaysToQDateTime(facts.CreationTime)) : QString(),
        facts.VideoWidth > 0 ? QString::number(facts.VideoWidth) : QString(),
        facts.VideoHeight > 0 ? QString::number(facts.VideoHeight) : QString(),
        facts.Title,
        facts.Artist,
        facts.Copyright,
        facts.Comment};
    static const char* const names[] = {"Duration", "CreationTime", "Width",     "Height",
                                        "Title",    "Artist",       "Copyright", "Comment"};
    QStringList lines;
    for (size_t i = 0; i < std::size(names); ++i)
        if (!values[i].isEmpty())
            lines << VideoFactPrefix() + QLatin1String(names[i]) + QLatin1Char('=') + values[i];
    return lines;
}
} // namespace

// Read anew by each video load, so a changed value counts from the next file on.
int VideoProbeTimeoutMs = 5000;

QString VideoFactPrefix() {
    return QStringLiteral("Video.");
}

// A code outside the table, a negative one included, gives the same name as code 30 instead of
// reading past the array.
QString GetFormatName(int code) {
    if (code < 0 || code >= int(std::size(FormatNames))) return QStringLiteral("unknown");
    return QString::fromLatin1(FormatNames[code]);
}

// The key at position i gets the value at position i in BuildInfoList. A key that is added,
// removed or moved here needs the same change in the values there, or the rows show each other's
// texts.
const QStringList& DefaultInfoFields() {
    static const QStringList fields = {"ALS_FILE_NAME",     "ALS_PATH",        "ALS_FILE_TYPE",
                                       "FILE_SIZE",         "menu_file_date",  "ALS_ORIGINAL_DATETIME",
                                       "FILE_RESOLUTION",   "FILE_PRINT_SIZE", "ALS_COLOR_DEPTH",
                                       "FILE_COLOR_PROFILE"};
    return fields;
}

// The keys have the three-part form of Exiv2: family, group and tag, joined by dots.
const QStringList& DefaultExifFields() {
    static const QStringList fields = {"Exif.Image.Make",
                                       "Exif.Image.Model",
                                       "Exif.Photo.ISOSpeedRatings",
                                       "Exif.Photo.Flash",
                                       "Exif.Photo.ExposureTime",
                                       "Exif.Photo.FNumber",
                                       "Exif.Photo.FocalLength",
                                       "Exif.Photo.FocalLengthIn35mmFilm",
                                       "Exif.Image.DateTime",
                                       "Exif.Photo.ExposureProgram",
                                       "Exif.Photo.ExposureMode",
                                       "Exif.Photo.MeteringMode",
                                       "Exif.Photo.Saturation",
                                       "Exif.Photo.Sharpness",
                                       "Exif.Photo.Contrast",
                                       "Exif.Photo.WhiteBalance",
                                       "Exif.Photo.LightSource",
                                       "Exif.Image.ImageDescription",
                                       "Exif.Image.Artist"};
    return fields;
}

const QStringList& DefaultIptcFields() {
    static const QStringList fields = {"Iptc.Application2.ObjectName", "Iptc.Application2.Keywords",
                                       "Iptc.Application2.Byline",     "Iptc.Application2.SubLocation",
                                       "Iptc.Application2.Copyright",  "Iptc.Application2.Caption"};
    return fields;
}

QString InfoAspectSuffix(int width, int height) {
    // Also keeps the two divisions below from dividing by zero.
    if (width <= 0 || height <= 0) return QString();
    // Camera sizes are seldom exact ratios (3008 x 2000 is a 3:2 sensor), so a side may be off by 1 %.
    static const struct {
        int a, b;
        const char* text;
    } ratios[] = {{4, 3, "4:3"}, {3, 2, "3:2"}, {16, 9, "16:9"}};
    // With 3008 x 2000 the ratio is 1.504, and 1.504 / 1.5 is 1.0027, which is within 1 % of 3:2.
    // The three ratios lie more than 10 % apart, so at most one can match and their order in the
    // table does not matter.
    const auto matches = [](double ratio, int a, int b) {
        return std::abs(ratio / (double(a) / b) - 1.0) <= 0.01;
    };
    const double wh = double(width) / height;
    for (const auto& r : ratios)
        if (matches(wh, r.a, r.b)) return QStringLiteral(", ") + QLatin1String(r.text);
    // An upright picture is tried with its sides swapped and gets the same name: 2000 x 3008 also
    // gives ", 3:2", not "2:3".
    for (const auto& r : ratios)
        if (matches(1.0 / wh, r.a, r.b)) return QStringLiteral(", ") + QLatin1String(r.text);
    return QString();
}

QString InfoResolutionText(int width, int height) {
    // Rounded to tenths of a million: 4000 x 3000 is 12,000,000, divided by 100,000 is 120,
    // divided by 10 is 12.0. The sides are multiplied as doubles because the product of two large
    // ints could overflow.
    const double megapixels = std::nearbyint(double(width) * double(height) / 100000.0) / 10.0;
    return QString::number(width) + QLatin1Char('x') + QString::number(height) + QStringLiteral(" (") +
           OneDecimal(megapixels) + QStringLiteral("Mp") + InfoAspectSuffix(width, height) + QLatin1Char(')');
}

QString InfoPrintSizeText(int width, int height) {
    // 3000 x 2400 pixels give "10.0x8.0" in inches, and with 2.54 cm to the inch "25.4x20.3" in
    // centimetres. Both are worked out from the pixels, so the rounding of the inches does not
    // carry over into the centimetres.
    return OneDecimal(width / 300.0) + QLatin1Char('x') + OneDecimal(height / 300.0) + QLatin1Char(' ') +
           PlainText(QStringLiteral("ALS_INCHES")) + QStringLiteral("  / ") +
           OneDecimal(width * 2.54 / 300.0) + QLatin1Char('x') + OneDecimal(height * 2.54 / 300.0) +
           QLatin1Char(' ') + PlainText(QStringLiteral("ALS_CM"));
}

QString InfoColorDepthText(int bitsPerPixel) {
    // The second number is the depth shared among three channels: 48 bits give "48/16".
    return QString::number(bitsPerPixel) + QLatin1Char('/') + QString::number(bitsPerPixel / 3);
}

// The lists are emptied here because LoadFromFile returns early for an empty name or a folder
// without touching them.
void TExifIptsObj::Reload() {
    ExifList.clear();
    IptcList.clear();
    InfoList.clear();
    LoadFromFile();
}

// Each text that a load fills under a condition has to be emptied here, or it would still show the
// value of the file before.
void TExifIptsObj::ClearValues() {
    FormatName.clear();
    ResolutionText.clear();
    PrintSizeText.clear();
    ColorDepthText.clear();
    FileSizeText.clear();
    DateText.clear();
    CaptureText.clear();
    ColorProfileText.clear();
    ProblemText.clear();
}

QString InfoProblemKey() {
    return QStringLiteral("ALS_FILE_PROBLEM");
}

void TExifIptsObj::LoadFromFile() {
    ClearValues();
    if (FileName.isEmpty() || SafeDirectoryExists(FileName)) return;
    // What keeps the file from being read is said first; a file that is not there has nothing else to show.
    const int readError = ReadAccessError(FileName);
    if (!SafeFileExists(FileName)) {
        ProblemText = SystemErrorText(readError ? readError : ENOENT);
        InfoList = {InfoProblemKey() + QLatin1Char('=') + ProblemText};
        return;
    }
    // An existing file that cannot be read still goes on: its name, folder, date and size can be
    // shown next to the reason.
    if (readError) ProblemText = SystemErrorText(readError);

    if (IsVideoContainerFile(FileName)) {
        LoadVideoFile();
        return;
    }
    TImgInfo info;
    LoadImageInfo(FileName, false, info);
    const int width = info.FullWidth;
    const int height = info.FullHeight;
    DateText = FileDateText(FileName);
    // One reading of the metadata gives the capture time and the tag lists. What a video tells comes from the
    // video tools; the metadata library never reads one.
    TQlioHelper metadata;
    if (!IsVideoFileName(FileName) && metadata.LoadFromFile(FileName)) {
        ExifList = metadata.GetAllTags();
        IptcList = metadata.GetAllIptcTags();
    }
    // The helper is passed on even when nothing was loaded into it, and it has to stay loaded
    // until this call is done; Unload comes after it for that reason.
    CaptureText = CaptureTimeText(ChooseCaptureTime(FileName, metadata));
    metadata.Unload();
    // A picture of a kind the program reads that gives no size cannot be shown.
    if (!readError && (width <= 0 || height <= 0) && IsSupportedMediaFile(FileName, false, true))
        ProblemText = GetLanguageText(QStringLiteral("ALS_ERROR_DAMAGED"));
    // A file the image reader does not know still has a type by its extension.
    const int code = info.FileName.isEmpty()
                         ? GetFileFormatByExt(QLatin1Char('.') + QFileInfo(FileName).suffix())
                         : info.FormatCode;
    FormatName = GetFormatName(code);
    // Kinds the table has no row for are named by their content.
    if (code == 30)
        if (const QString kind = PhonePictureKind(FileName); !kind.isEmpty()) FormatName = kind;
    // A file whose picture cannot be read has no size to show (rather than "0x0").
    if (width > 0 && height > 0) {
        PrintSizeText = InfoPrintSizeText(width, height);
        ResolutionText = InfoResolutionText(width, height);
    }
    if (info.BitsPerPixel > 0) ColorDepthText = InfoColorDepthText(info.BitsPerPixel);
    const QFileInfo file(FileName);
    if (file.exists()) FileSizeText = FormatByteSize(file.size());

    // A picture has this row filled either way, while a video leaves it empty.
    ColorProfileText = info.IccProfileName.isEmpty() ? QStringLiteral("Not embedded") : info.IccProfileName;
    BuildInfoList();
}

void TExifIptsObj::LoadVideoFile() {
    DateText = FileDateText(FileName);
    FileSizeText = FormatByteSize(QFileInfo(FileName).size());
    TVideoFacts facts;
    // Waits on the calling thread for up to the timeout. When it fails, the video still gets its
    // name, folder, date, size and a kind.
    const bool probed = ProbeVideoFacts(FileName, facts, VideoProbeTimeoutMs);
    // The kind of container, by its name, else as the video tool calls it.
    FormatName = VideoContainerName(FileName);
    if (FormatName.isEmpty()) FormatName = facts.ContainerName;
    // Third choice, so that the kind is not empty even for a video that neither its name nor the
    // tool can place.
    if (FormatName.isEmpty()) FormatName = GetFormatName(30);
    // The tool is not asked twice (a video it could not read gets its file date); a RAW packed in a video
    // container (a CR3) takes its time as a picture does.
    CaptureText = CaptureTimeText(ChooseCaptureTime(FileName, true, &facts));
    if (probed) {
        // A video gets no print size, colour depth or colour profile. Its facts take the place of
        // the tags in ExifList, and IptcList stays empty.
        if (facts.VideoWidth > 0 && facts.VideoHeight > 0)
            ResolutionText = InfoResolutionText(facts.VideoWidth, facts.VideoHeight);
        ExifList = VideoFactLines(facts);
    }
    BuildInfoList();
}

// All ten rows are written, empty ones too, so a row can be found by its key whether or not its
// value is known. The problem line comes on top of these ten, and only when there is a problem.
void TExifIptsObj::BuildInfoList() {
    const QFileInfo file(FileName);
    const QString values[] = {file.fileName(), file.path() + QLatin1Char('/'),
                              FormatName,      FileSizeText,
                              DateText,        CaptureText,
                              ResolutionText,  PrintSizeText,
                              ColorDepthText,  ColorProfileText};
    const QStringList& keys = DefaultInfoFields();
    static_assert(std::size(values) == 10);
    InfoList.clear();
    if (!ProblemText.isEmpty()) InfoList.append(InfoProblemKey() + QLatin1Char('=') + ProblemText);
    for (int i = 0; i < keys.size(); ++i)
        InfoList.append(keys[i] + QLatin1Char('=') + values[i]);
}

QString TExifIptsObj::GetFieldCaption(const QString& key) {
    const QString text = PlainText(key);
    // A key without a text comes back unchanged from the lookup, so equality is the sign that
    // there is no translation.
    if (text != key) return text;
    QString caption = key;
    // "EXIF_Flash" becomes "Flash"; 5 is the length of the removed part. The place of the match
    // does not matter, and only the first one is cut.
    const qsizetype at = caption.indexOf(QLatin1String("EXIF_"));
    if (at >= 0) caption.remove(at, 5);
    return caption;
}

QString TExifIptsObj::GetFieldHint(const QString& key) {
    return PlainText(key);
}
