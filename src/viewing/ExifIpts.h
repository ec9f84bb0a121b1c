#pragma once
// Everything the information panel shows about one file, as three lists of "name=value" lines: the file
// information (ten fixed keys, after the reason the file cannot be read where it cannot), all metadata tags
// (shown as EXIF) and the IPTC tags; with the default field tables, the format names and the captions of the
// keys. One object per panel, main thread only.
#include <QString>
#include <QStringList>

class TExifIptsObj {
public:
    // The described file; written before every Reload.
    QString FileName;
    QStringList ExifList;
    QStringList IptcList;
    QStringList InfoList;

    // The computed information values.
    QString FormatName;
    QString ResolutionText;
    QString PrintSizeText;
    QString ColorDepthText;
    QString FileSizeText;
    QString DateText;
    QString CaptureText; // the capture time as the time line takes it
    QString ColorProfileText;
    QString
        ProblemText; // why the file cannot be read (permission denied, not found, damaged); empty when it can

    // Clears the three lists and fills them again for FileName.
    void Reload();
    // Fills the lists; nothing (all empty) for an empty name or a folder, only the reason for a file that is
    // not there.
    void LoadFromFile();

    // The plain language text of the key; without a text, the key with its first "EXIF_" removed.
    static QString GetFieldCaption(const QString& key);
    // The plain language text of the key.
    static QString GetFieldHint(const QString& key);

private:
    void ClearValues();
    // A video is described by the video tool: its size, duration, creation time and texts.
    void LoadVideoFile();
    void BuildInfoList();
};

// The information panel runs on the main thread: a video tool that does not answer within this many
// milliseconds is given up. Tests on a loaded machine give it longer.
extern int VideoProbeTimeoutMs;

// The key prefix of the facts the video tool gives ("Video.Duration"); they stand in the EXIF list of a
// video.
QString VideoFactPrefix();

// The image format name of a format code; "unknown" for 30 and every code above 73.
QString GetFormatName(int code);

// The key of the information line that says why a file cannot be read; shown first, whatever rows are
// chosen.
QString InfoProblemKey();
// The rows shown until the user chooses others, in order.
const QStringList& DefaultInfoFields();
const QStringList& DefaultExifFields();
const QStringList& DefaultIptcFields();

// The parts of the information, exposed for their tests. Sides in pixels, bits per pixel.
// "W x H (megapixels Mp, aspect)", width first as every reader writes it: "4000x3000 (12.0Mp, 4:3)".
QString InfoResolutionText(int width, int height);
// ", 4:3", ", 3:2", ", 16:9" or empty.
QString InfoAspectSuffix(int width, int height);
// The size printed at 300 dots per inch, in inches and centimetres, width first.
QString InfoPrintSizeText(int width, int height);
// "24/8".
QString InfoColorDepthText(int bitsPerPixel);
