#pragma once
// A file's GPS position, kept both in its catalogue row and in the file's own EXIF. 361 in either value means
// "no position".
#include <QString>

class SqliteDb;

// Extensions whose EXIF the program writes a position into.
bool IsGpsWritableExtension(const QString& fileName);

// Writes the position into the file's EXIF (361 removes it) and then into the catalogue row (archivId, or
// the row of fileName when -1; only with a database). Only the position's own tags (and the GPS
// directory's version and pointer, where the photo had none) change; where that cannot be, the photo and
// its row stay as they were. A file of a type outside the writable ones holds none: its row alone takes
// the position. False when the file's EXIF was not written or its row could not be; reason, where given,
// then tells the user why.
bool WriteGpsCoordinates(SqliteDb* database, const QString& fileName, qint64 archivId, double latitude,
                         double longitude, QString* reason = nullptr);
// The position from the catalogue row when it holds one (neither value 0 nor 361), else from the file's EXIF.
// False when neither gives one; the values are then 361.
bool ReadGpsCoordinates(SqliteDb* database, const QString& fileName, qint64 archivId, double* latitude,
                        double* longitude);

// "12° 30' 0'' N": degrees, minutes and seconds (rounded half to even) and the hemisphere letter.
QString FormatGpsCoordinate(double value, bool isLongitude);
