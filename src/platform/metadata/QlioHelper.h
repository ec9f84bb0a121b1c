#pragma once
// One open metadata set (EXIF, IPTC, XMP) of one file or of an image held in memory, made for one job and
// never shared between threads. Tags are addressed by their dotted keys ("Exif.Photo.DateTimeOriginal",
// "Iptc.Application2.Keywords", "Xmp.xmp.Rating"); a small table of numbered properties adds the fallbacks
// and double writes the program relies on.
//
// Nothing here throws: every failure (library not ready, no open set, unreadable file, invalid key, refused
// write) gives false, 0 or an empty text and is logged.
//
// Usage: LoadFromFile, BuildTagMap, read or write, SaveToFile when something was written, FreeTagMap, Unload.
// The destructor closes a set that is still open.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include <vector>

class ImageSession;

// One entry of an open set as stored, for comparing two files' metadata: EXIF texts up to their NUL and other
// EXIF and IPTC values as their bytes (EXIF in the file's byte order), XMP texts in UTF-8 with each
// item of an array or a language list an entry of its own ("Xmp.photoshop.DateCreated[2]").
struct TMetadataEntry {
    enum class TFamily { Exif, Iptc, Xmp } Family = TFamily::Exif;
    QString Key;
    QByteArray Value;
    // A date the date readers list under this key: an EXIF DateTime, DateTimeOriginal or DateTimeDigitized
    // outside maker notes; XMP exif:DateTimeOriginal, exif:DateTimeDigitized, photoshop:DateCreated,
    // xmp:CreateDate, xmp:ModifyDate, tiff:DateTime; IPTC DateCreated, TimeCreated, DigitizationDate,
    // DigitizationTime.
    bool Date = false;
    // A value of bytes in which other values' bytes may stand: an EXIF value of bytes (a maker note the
    // library does not decode, an embedded preview) or an entry of a decoded maker note.
    bool Bytes = false;
    // Where a writer puts things, or another family's block encoded: the EXIF, GPS, Interop and SubIFD
    // pointers, strip, tile and thumbnail offsets, the maker note's offset, a TIFF's XMP packet, IPTC block
    // and Photoshop block. A writer that makes the EXIF block anew gives them new values.
    bool Layout = false;
};

// The closest fraction with numerator and denominator inside the 32-bit range of the type (continued
// fraction), so 1/160 s stays 1/160 and 33.5 becomes 67/2. False for a value the type cannot hold.
bool DoubleToFraction(double value, bool isSigned, int64_t& num, int64_t& den);

// Numbered properties (the ids the program's records use).
enum TQlioProp : unsigned char {
    qpLibProp0 = 0,      // reserved: reads 0 / empty, not writable
    qpLensModel = 1,     // text
    qpFocalLength = 2,   // double, mm
    qpRating = 3,        // integer 0..5
    qpRatingPercent = 4, // integer
    qpLibProp5 = 5,      // text: reads empty, writes succeed and are ignored
    qpArtist = 7,        // text
    qpCopyright = 8,     // text
    qpDescription = 9,   // text; falls back to the user comment when read
    qpExposureTime = 10, // double, seconds
    qpFNumber = 11,      // double
    qpIsoSpeed = 12,     // integer
    qpExposureBias = 13, // double, EV
    qpExposureProgram = 14,
    qpFlash = 15,
    qpFocalLength35 = 16, // double, mm
    qpExposureMode = 17,
    qpSceneType = 18,
    qpWhiteBalance = 19,
    qpLightSource = 20,
    qpOrientation = 21, // integer (EXIF values 1-8, and the program's own 101-104)
    qpMake = 22,        // text
    qpModel = 23,       // text
    qpDateTime = 24, // text "YYYY:MM:DD HH:MM:SS": reads the image date, else the original date; writes both
    qpGpsLatitude = 25,  // double, signed degrees (north positive); 361 = no position
    qpGpsLongitude = 26, // double, signed degrees (east positive); 361 = no position
};

// The value GPS reads give when a file has no position.
constexpr double QlioNoGpsPosition = 361.0;

class TQlioHelper {
public:
    TQlioHelper();
    ~TQlioHelper();
    TQlioHelper(const TQlioHelper&) = delete;
    TQlioHelper& operator=(const TQlioHelper&) = delete;

    // Opens the metadata of a file. False when the library is not ready, the path is not a regular file or
    // the file holds no format the library reads. Loading while a set is open is a caller error: the open set
    // is closed, the error logged, and the call returns false.
    bool LoadFromFile(const QString& fileName);
    // Opens the metadata of a complete image file held in memory (the bytes are copied).
    bool LoadFromData(const QByteArray& data);
    // Opens the metadata that belongs to an image session's picture (the file it names as its metadata
    // source).
    bool LoadFromSession(ImageSession* session);
    void Unload();
    bool IsLoaded() const;
    // The file the open set came from; empty for a set loaded from memory.
    QString FileName() const;

    // Kept for the calling order of the program; lookups need no separate map.
    bool BuildTagMap();
    void FreeTagMap();

    // Writes the open set into fileName through a temporary file in the same folder, renamed into place; the
    // file must exist and be writable. Saving to another file copies this set's EXIF, IPTC and XMP into it
    // and keeps that file's own image data, colour profile and comment. On failure the file is left as it
    // was.
    bool SaveToFile(const QString& fileName);
    // The open set's metadata written into a copy of the given file bytes; false (result empty) when that
    // format takes no metadata, when EXIF values were set or removed and it takes no EXIF, or when the bytes
    // are no readable image.
    bool SaveToData(const QByteArray& original, QByteArray& result);

    // Reads by dotted key. The string read gives the interpreted text ("1/160 s" for an exposure time, the
    // lens name for a maker-note lens number); dates and other texts come back as stored, trimmed.
    QString GetMapTagString(const QString& key) const;
    // Every entry of the key (a damaged file can hold one twice), each as stored, trimmed.
    QStringList GetMapTagStrings(const QString& key) const;
    // The keys of every capture date the EXIF holds outside maker notes: the DateTime, DateTimeOriginal and
    // DateTimeDigitized of each directory ("Exif.Image.DateTimeOriginal" of a NEF's IFD0,
    // "Exif.SubImage1.DateTime"...), each once, in the order they stand.
    QStringList GetExifDateKeys() const;
    // Every entry of the open set, in the order it holds them; false (entries empty) when none is open or
    // reading them fails.
    bool GetAllEntries(std::vector<TMetadataEntry>& entries) const;
    int GetMapTagInt(const QString& key) const;
    double GetMapTagDouble(const QString& key) const;
    int TagCountValues(const QString& key) const;
    // Up to maxCount components of a multi-value tag, as doubles.
    QList<double> TagListValuesDouble(const QString& key, int maxCount) const;

    // Writes by dotted key, with the tag's own type (a number into a text tag, a rational from a double...).
    bool SetTagString(const QString& key, const QString& value);
    bool SetTagInt(const QString& key, int value);
    // A tag without a defined type gets an unsigned rational for value >= 0, else a signed one.
    bool SetTagDouble(const QString& key, double value);
    bool SetTagListDouble(const QString& key, const QList<double>& values, bool isSigned = false);
    // Removes every entry of the key. True when the key is absent afterwards (also when it was never there).
    bool RemoveTag(const QString& key);
    // Removes the GPS references and coordinates; stops at the first real failure.
    bool RemoveGps();

    // Numbered properties, by the property table. Ids 0 to 5 answer every getter; every other id only the
    // getter and setter of its own type. Id 6 and ids above 26 name nothing.
    QString GetStringProp(int id) const;
    int GetIntProp(int id) const;
    double GetDoubleProp(int id) const;
    bool SetStringProp(int id, const QString& value);
    bool SetIntProp(int id, int value);
    bool SetDoubleProp(int id, double value);

    // All tags as "key=value" lines (EXIF without maker notes, then IPTC, then XMP).
    const QStringList& GetAllTags();
    // IPTC tags as "key=value" lines, repeated fields of one key merged with ", ".
    const QStringList& GetAllIptcTags();
    const QStringList& GetIptcKeywords();
    QString GetIptcTagString(const QString& key) const;
    // False when the key or the value is blank.
    bool SetIptcTagString(const QString& key, const QString& value);

    // Degrees + minutes / 60 + seconds / 3600 of a GPS coordinate tag; missing parts count 0.
    double GetGpsDegrees(const QString& key) const;
    bool SetGpsDms(const QString& key, double degrees, double minutes, double seconds);

    static double DmsToDegrees(double degrees, double minutes, double seconds);
    // Splits a non-negative angle into whole degrees, whole minutes and seconds with their fraction.
    static void DegreesToDms(double value, double& degrees, double& minutes, double& seconds);
    // Joins consecutive "key=value" lines of the same key into one, values separated by ", ".
    static QStringList MergeIptcDuplicates(const QStringList& lines);
    // Sets every key (each is tried); true only when every one was set, so a property written to both of
    // its tags never counts as written with one of them left as it was.
    static bool SetBoth(std::initializer_list<const char*> keys,
                        const std::function<bool(const QString&)>& set);

private:
    // The stored value as text without interpretation, e.g. "N" for a GPS reference.
    QString GetMapTagRaw(const QString& key) const;
    QString FirstNonEmpty(std::initializer_list<const char*> keys) const;
    int FirstNonZeroInt(std::initializer_list<const char*> keys) const;
    double FirstNonZeroDouble(std::initializer_list<const char*> keys) const;

    struct TData;
    std::unique_ptr<TData> D;
    QStringList FAllTags;
    QStringList FIptcTags;
    QStringList FKeywords;
};
