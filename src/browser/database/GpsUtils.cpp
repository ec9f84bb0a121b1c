#include "browser/database/GpsUtils.h"

#include "browser/database/DataBaseHelper.h"
#include "common/FileOperations.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "platform/metadata/GpsPatch.h"
#include "platform/metadata/LibraryReading.h"
#include "platform/metadata/QlioHelper.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cmath>

namespace {
bool HasPosition(double latitude, double longitude) {
    return latitude != NoGpsCoordinate && longitude != NoGpsCoordinate;
}

bool IsPositionKey(const QString& key) {
    static const QStringList keys = {"Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLatitude",
                                     "Exif.GPSInfo.GPSLongitudeRef", "Exif.GPSInfo.GPSLongitude"};
    return keys.contains(key);
}

// A position changes its four tags, and may add the GPS directory's version and the pointer to it; nothing
// else.
TReadingRules GpsRules() {
    TReadingRules rules;
    rules.Pair = [](const TMetadataEntry& before, const TMetadataEntry& after, QByteArray&) {
        return before.Value == after.Value || IsPositionKey(before.Key) ||
               before.Key == QLatin1String("Exif.Image.GPSTag");
    };
    rules.Lost = [](const TMetadataEntry& before) { return IsPositionKey(before.Key); };
    rules.Added = [](const TMetadataEntry& after, bool keyBefore) {
        return IsPositionKey(after.Key) ||
               (!keyBefore && (after.Key == QLatin1String("Exif.GPSInfo.GPSVersionID") ||
                               after.Key == QLatin1String("Exif.Image.GPSTag")));
    };
    return rules;
}

// What was meant to be written reads back before the copy takes the file's place.
bool PositionReads(const TQlioHelper& check, bool position, double latitude, double longitude) {
    const double lat = check.GetDoubleProp(qpGpsLatitude), lon = check.GetDoubleProp(qpGpsLongitude);
    if (!position) return !HasPosition(lat, lon);
    return std::fabs(lat - latitude) < 1e-5 && std::fabs(lon - longitude) < 1e-5;
}

QString RefusalText(TGpsRefusal refusal) {
    switch (refusal) {
    case TGpsRefusal::Kind:
        return GetLanguageText("ALS_GPS_WHY_CONTENT");
    case TGpsRefusal::GpsDirectory:
        return GetLanguageText("ALS_GPS_WHY_DIRECTORY");
    case TGpsRefusal::Pointer:
        return GetLanguageText("ALS_GPS_WHY_POINTER");
    case TGpsRefusal::PictureIndex:
        return GetLanguageText("ALS_GPS_WHY_PICTURE_INDEX");
    case TGpsRefusal::NoRoom:
        return GetLanguageText("ALS_GPS_WHY_NO_ROOM");
    case TGpsRefusal::Range:
        return GetLanguageText("ALS_GPS_WHY_RANGE");
    case TGpsRefusal::Head:
        return GetLanguageText("ALS_GPS_WHY_HEAD");
    case TGpsRefusal::Several:
        return GetLanguageText("ALS_GPS_WHY_SEVERAL");
    case TGpsRefusal::Damaged:
    case TGpsRefusal::None:
        break;
    }
    return GetLanguageText("ALS_GPS_WHY_DAMAGED");
}

// The position written into the file's own bytes through a copy that takes its place only once it holds
// the new position, with the file's own dates and permissions. False with why where the file stays as it
// was.
bool WritePositionIntoFile(const QString& fileName, bool position, double latitude, double longitude,
                           QString& why) {
    const bool written = RewriteFileSafely(fileName, [&](const QString& copy) {
        QFile f(copy);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray was = f.readAll();
        f.close();
        // The library reads the bytes already read, before and after: the file is read once each time.
        TLibraryReading before;
        {
            TQlioHelper meta;
            if (meta.LoadFromData(was)) before = ReadLibraryEntries(meta);
        }
        QByteArray bytes = was;
        QByteArray log;
        const TGpsRefusal refusal = WriteGpsPosition(bytes, position, latitude, longitude, &log);
        if (refusal != TGpsRefusal::None) {
            qWarning("%s cannot take the position: %s", qUtf8Printable(fileName), log.constData());
            why = RefusalText(refusal);
            return false;
        }
        // Also where nothing needed writing: a position the program does not find may still be read.
        TQlioHelper check;
        if (!check.LoadFromData(bytes) || !check.BuildTagMap() ||
            !PositionReads(check, position, latitude, longitude)) {
            qWarning("%s does not read back with the position as planned", qUtf8Printable(fileName));
            why = GetLanguageText("ALS_GPS_WHY_NOT_READ_BACK");
            return false;
        }
        // Everything else the library finds stands as it stood.
        const TLibraryReading after = ReadLibraryEntries(check);
        if ((before.Read && !after.Read) || !ReadingsAgree(before, after, GpsRules(), &log)) {
            qWarning("%s would change beyond its position: %s", qUtf8Printable(fileName), log.constData());
            why = GetLanguageText("ALS_GPS_WHY_OTHER_DATA");
            return false;
        }
        if (bytes == was) return true;
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
            !f.flush())
            return false;
        f.close();
        return true;
    });
    if (written) return true;
    if (why.isEmpty()) {
        if (!SafeFileExists(fileName))
            why = GetLanguageText("ALS_ERROR_NOT_FOUND");
        else if (const int error = FolderWriteError(fileName))
            why = SystemErrorText(error);
        else
            why = GetLanguageText("ALS_GPS_WHY_NOT_WRITTEN");
    }
    return false;
}
} // namespace

bool IsGpsWritableExtension(const QString& fileName) {
    static const QStringList extensions = {"jpg", "jpeg", "jpe", "jfif", "jp2", "tif", "tiff", "png"};
    // A whole extension must match: ".jp" or ".if" are not image types.
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

bool WriteGpsCoordinates(SqliteDb* database, const QString& fileName, qint64 archivId, double latitude,
                         double longitude, QString* reason) {
    QString why;
    // A kind that holds no position keeps it in the catalogue alone; any other file takes it first, so a
    // refused photo's row keeps what the photo holds.
    const bool holdsNone = !IsGpsWritableExtension(fileName);
    const bool fileWritten = !holdsNone && WritePositionIntoFile(fileName, HasPosition(latitude, longitude),
                                                                 latitude, longitude, why);
    if (holdsNone) why = GetLanguageText("ALS_GPS_WHY_KIND");
    bool catalogueWritten = true;
    if (database && (fileWritten || holdsNone)) {
        TpvDataBaseHelper helper(database);
        const qint64 id = archivId == -1 ? helper.GetImageId(fileName) : archivId;
        if (id != -1) catalogueWritten = helper.WriteCoordinates(id, latitude, longitude);
        // A row that kept its old position while the file got the new one disagrees with the file.
        if (fileWritten && !catalogueWritten) why = GetLanguageText("ALS_GPS_WHY_CATALOGUE");
    }
    if (reason) *reason = why;
    return fileWritten && catalogueWritten;
}

bool ReadGpsCoordinates(SqliteDb* database, const QString& fileName, qint64 archivId, double* latitude,
                        double* longitude) {
    *latitude = NoGpsCoordinate;
    *longitude = NoGpsCoordinate;
    if (database) {
        TpvDataBaseHelper helper(database);
        const qint64 id = archivId == -1 ? helper.GetImageId(fileName) : archivId;
        double lat = 0, lon = 0;
        // A stored 0 counts as "none", so the file is asked (a position exactly on the equator or the prime
        // meridian then comes from the file).
        if (id != -1 && helper.ReadCoordinates(id, &lat, &lon) && HasPosition(lat, lon) && lat != 0 &&
            lon != 0) {
            *latitude = lat;
            *longitude = lon;
            return true;
        }
    }
    TQlioHelper metadata;
    if (!metadata.LoadFromFile(fileName) || !metadata.BuildTagMap()) return false;
    *latitude = metadata.GetDoubleProp(qpGpsLatitude);
    *longitude = metadata.GetDoubleProp(qpGpsLongitude);
    metadata.FreeTagMap();
    metadata.Unload();
    return HasPosition(*latitude, *longitude);
}

QString FormatGpsCoordinate(double value, bool isLongitude) {
    // Round the whole position to seconds first, so 59.9996'' carries into the minutes instead of showing
    // 60''.
    const qint64 total = qint64(std::nearbyint(std::fabs(value) * 3600.0));
    const qint64 degrees = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const QChar hemisphere = isLongitude ? (value > 0 ? 'E' : 'W') : (value > 0 ? 'N' : 'S');
    return QString("%1° %2' %3'' %4").arg(degrees).arg(minutes).arg(seconds).arg(hemisphere);
}
