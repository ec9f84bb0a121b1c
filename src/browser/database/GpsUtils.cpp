#include "browser/database/GpsUtils.h"

#include "browser/database/DataBaseHelper.h"
#include "common/FileRoutines.h"
#include "platform/metadata/QlioHelper.h"

#include <QFileInfo>

#include <cmath>

namespace {
bool HasPosition(double latitude, double longitude) {
    return latitude != NoGpsCoordinate && longitude != NoGpsCoordinate;
}
} // namespace

bool IsGpsWritableExtension(const QString& fileName) {
    static const QStringList extensions = {"jpg", "jpeg", "jp2", "tif", "tiff", "png"};
    // A whole extension must match: ".jp" or ".if" are not image types.
    return extensions.contains(QFileInfo(fileName).suffix().toLower());
}

bool WriteGpsCoordinates(SqliteDb* database, const QString& fileName, qint64 archivId, double latitude,
                         double longitude) {
    // A row that kept its old position while the file got the new one would disagree with the file.
    bool catalogueWritten = true;
    if (database) {
        TpvDataBaseHelper helper(database);
        const qint64 id = archivId == -1 ? helper.GetImageId(fileName) : archivId;
        if (id != -1) catalogueWritten = helper.WriteCoordinates(id, latitude, longitude);
    }
    if (!IsGpsWritableExtension(fileName)) return false;
    // The user's file is changed through a copy that takes its place only once it holds the new position,
    // with the file's own dates and permissions.
    const bool position = HasPosition(latitude, longitude);
    const bool fileWritten = RewriteFileSafely(fileName, [&](const QString& copy) {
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
        if (!ok) return false;
        // What was meant to be written is read back before the copy takes the file's place.
        TQlioHelper check;
        if (!check.LoadFromFile(copy) || !check.BuildTagMap()) return false;
        const double lat = check.GetDoubleProp(qpGpsLatitude), lon = check.GetDoubleProp(qpGpsLongitude);
        if (!position) return !HasPosition(lat, lon);
        return std::fabs(lat - latitude) < 1e-5 && std::fabs(lon - longitude) < 1e-5;
    });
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
