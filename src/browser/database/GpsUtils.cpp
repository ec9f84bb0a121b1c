#include "browser/database/GpsUtils.h"

#include "browser/database/DataBaseHelper.h"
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
// else. Where the library rewrote the EXIF block, the places it put things may differ too.
TReadingRules GpsRules(bool rewritten) {
    TReadingRules rules;
    rules.Pair = [rewritten](const TMetadataEntry& before, const TMetadataEntry& after, QByteArray&) {
        return before.Value == after.Value || IsPositionKey(before.Key) ||
               before.Key == QLatin1String("Exif.Image.GPSTag") || (rewritten && before.Layout);
    };
    rules.Lost = [](const TMetadataEntry& before) { return IsPositionKey(before.Key); };
    rules.Added = [](const TMetadataEntry& after, bool keyBefore) {
        return IsPositionKey(after.Key) ||
               (!keyBefore && (after.Key == QLatin1String("Exif.GPSInfo.GPSVersionID") ||
                               after.Key == QLatin1String("Exif.Image.GPSTag")));
    };
    return rules;
}

bool WriteThroughLibrary(const QString& copy, bool position, double latitude, double longitude) {
    TQlioHelper metadata;
    bool ok = metadata.LoadFromFile(copy) && metadata.BuildTagMap();
    if (ok) {
        if (position) {
            const bool latOk = metadata.SetDoubleProp(qpGpsLatitude, latitude);
            const bool lonOk = metadata.SetDoubleProp(qpGpsLongitude, longitude);
            ok = latOk && lonOk;
        } else {
            ok = metadata.RemoveGps();
        }
        if (ok) ok = metadata.SaveToFile(copy);
    }
    metadata.FreeTagMap();
    metadata.Unload();
    return ok;
}

// What was meant to be written reads back before the copy takes the file's place.
bool PositionReads(const TQlioHelper& check, bool position, double latitude, double longitude) {
    const double lat = check.GetDoubleProp(qpGpsLatitude), lon = check.GetDoubleProp(qpGpsLongitude);
    if (!position) return !HasPosition(lat, lon);
    return std::fabs(lat - latitude) < 1e-5 && std::fabs(lon - longitude) < 1e-5;
}
} // namespace

bool IsGpsWritableExtension(const QString& fileName) {
    static const QStringList extensions = {"jpg", "jpeg", "jp2", "tif", "tiff", "png"};
    // A whole extension must match: ".jp" or ".if" are not image types.
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

bool WriteGpsCoordinates(SqliteDb* database, const QString& fileName, qint64 archivId, double latitude,
                         double longitude, QString* reason) {
    // A row that kept its old position while the file got the new one would disagree with the file.
    bool catalogueWritten = true;
    if (database) {
        TpvDataBaseHelper helper(database);
        const qint64 id = archivId == -1 ? helper.GetImageId(fileName) : archivId;
        if (id != -1) catalogueWritten = helper.WriteCoordinates(id, latitude, longitude);
    }
    if (!IsGpsWritableExtension(fileName)) return false;
    const bool position = HasPosition(latitude, longitude);
    bool otherData = false;
    // The user's file is changed through a copy that takes its place only once it holds the new position,
    // with the file's own dates and permissions.
    const bool fileWritten = RewriteFileSafely(fileName, [&](const QString& copy) {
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
        QByteArray why;
        const TExifAddRefusal refusal = WriteGpsPosition(bytes, position, latitude, longitude, &why);
        bool rewritten = false;
        if (refusal == TExifAddRefusal::Kind) {
            // A kind whose EXIF we do not place ourselves: the library writes it, and what it rewrote is
            // judged below like our own bytes.
            if (!WriteThroughLibrary(copy, position, latitude, longitude)) return false;
            rewritten = true;
            if (!f.open(QIODevice::ReadOnly)) return false;
            bytes = f.readAll();
        } else if (refusal != TExifAddRefusal::None) {
            qWarning("%s cannot take the position: %s", qUtf8Printable(fileName), why.constData());
            otherData = true;
            return false;
        } else if (bytes == was) {
            return true;
        } else if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() ||
                   !f.flush()) {
            return false;
        }
        f.close();
        TQlioHelper check;
        if (!check.LoadFromData(bytes) || !check.BuildTagMap() ||
            !PositionReads(check, position, latitude, longitude))
            return false;
        // Everything else the library finds stands as it stood.
        const TLibraryReading after = ReadLibraryEntries(check);
        if (before.Read && !after.Read) return false;
        if (!ReadingsAgree(before, after, GpsRules(rewritten), &why)) {
            qWarning("%s would change beyond its position: %s", qUtf8Printable(fileName), why.constData());
            otherData = true;
            return false;
        }
        if (rewritten && !KeepsAllButExif(was, bytes)) {
            qWarning("%s would change beyond its EXIF", qUtf8Printable(fileName));
            otherData = true;
            return false;
        }
        return true;
    });
    if (otherData && reason) *reason = GetLanguageText(QStringLiteral("ALS_GPS_WHY_OTHER_DATA"));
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
