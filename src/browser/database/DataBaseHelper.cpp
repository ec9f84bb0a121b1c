/*
 * Looks up and stores catalogue rows (folders, images, thumbnails, coordinates) through a borrowed
 * SqliteDb, and sets up the connections those queries run on. A file path is split into folder and
 * name, the folder is resolved to its id first, and that id narrows the search for the file.
 * Lookups report a missing row and a missing database alike, as -1, a null array or false. A
 * connection object either makes its own database and has TDataBaseService open it, or takes over
 * the caller's unchanged. The start check leaves its result in the session status, which later
 * connections consult.
 */
#include "browser/database/DataBaseHelper.h"

#include "browser/database/DataBaseService.h"
#include "platform/shell/ShellPaths.h"
#include "platform/sqlite/SqliteDb.h"

QString CatalogueFolderKey(const QString& path) {
    return IncludeTrailingSlash(path);
}

QString CatalogueUpperName(const QString& folderKey) {
    return SqliteDb::UpperText(folderKey);
}

TpvDataBaseHelper::TpvDataBaseHelper(SqliteDb* database) : FDatabase(database) {}

qint64 TpvDataBaseHelper::GetFolderId(const QString& path) {
    if (!FDatabase || path.isEmpty()) return -1;
    // The same key feeds both bindings: "/Photos" becomes "/Photos/", giving "/PHOTOS/" for
    // UPPERNAME and "/Photos/" for NAME. A row for "/photos/" shares the first value but fails the
    // second.
    const QString key = CatalogueFolderKey(path);
    // UPPERNAME carries the index; NAME makes the match exact.
    SqliteStmt q(*FDatabase, "SELECT ID FROM FOLDERS WHERE UPPERNAME = ?1 AND NAME = ?2");
    q.Bind(1, CatalogueUpperName(key));
    q.Bind(2, key);
    if (!q.Next() || q.IsNull(0)) return -1;
    return q.Int64(0);
}

qint64 TpvDataBaseHelper::GetImageId(const QString& fileName) {
    const int slash = fileName.lastIndexOf('/');
    // For "/a/b.jpg" the slash is at 2, giving folder "/a/" and name "b.jpg". A bare "b.jpg" has
    // no folder and "/a/" has no file name, so both give -1.
    if (!FDatabase || slash < 0 || slash == fileName.size() - 1) return -1;
    const qint64 folderId = GetFolderId(fileName.left(slash + 1));
    if (folderId == -1) return -1;
    SqliteStmt q(*FDatabase, "SELECT ID FROM ARCHIV WHERE FOLDER_ID = ?1 AND FILENAME = ?2");
    q.Bind(1, folderId);
    q.Bind(2, fileName.mid(slash + 1));
    if (!q.Next() || q.IsNull(0)) return -1;
    return q.Int64(0);
}

QByteArray TpvDataBaseHelper::OpenThumbnail(const QString& hashCode) {
    if (!FDatabase) return QByteArray();
    // Should a key have several rows, the lowest ID wins. InsertThumbnail picks its row by the
    // same order, so a replaced thumbnail is the one read back here.
    SqliteStmt q(*FDatabase, "SELECT THUMBNAIL, SAFEID FROM IMAGES WHERE HASHCODE = ?1 ORDER BY ID LIMIT 1");
    q.Bind(1, hashCode);
    if (!q.Next()) return QByteArray();
    return q.Blob(0);
}

qint64 TpvDataBaseHelper::InsertThumbnail(const QString& hashCode, const QByteArray& thumbnail,
                                          double modified) {
    if (!FDatabase || !FDatabase->IsOpen()) return -1;
    // Find and write under the write lock, so two loaders storing one key make one row.
    SqliteTxn txn(*FDatabase, SqliteTxn::Immediate);
    if (!txn.Active()) {
        qWarning("catalogue: cannot store a thumbnail: %s", qUtf8Printable(FDatabase->LastErrorMessage()));
        return -1;
    }
    qint64 id = -1;
    {
        SqliteStmt find(*FDatabase, "SELECT ID FROM IMAGES WHERE HASHCODE = ?1 ORDER BY ID LIMIT 1");
        find.Bind(1, hashCode);
        // No row and a failed search must be told apart: taking a failure for "not found" would
        // insert a second row for the key.
        if (find.Next())
            id = find.Int64(0);
        else if (find.Failed())
            return -1;
    }
    if (id != -1) {
        SqliteStmt update(*FDatabase, "UPDATE IMAGES SET THUMBNAIL = ?1, MODIFIED = ?2 WHERE ID = ?3");
        if (!update.Bind(1, thumbnail) || !update.Bind(2, modified) || !update.Bind(3, id) || !update.Exec())
            return -1;
    } else {
        SqliteStmt insert(*FDatabase,
                          "INSERT INTO IMAGES (THUMBNAIL, HASHCODE, MODIFIED) VALUES (?1, ?2, ?3)");
        if (!insert.Bind(1, thumbnail) || !insert.Bind(2, hashCode) || !insert.Bind(3, modified) ||
            !insert.Exec())
            return -1;
        // Read straight after the insert, on the same connection, before another insert there can
        // change it. The id reaches the caller only once the commit has succeeded.
        id = FDatabase->LastInsertRowId();
    }
    if (!txn.Commit()) {
        qWarning("catalogue: cannot store a thumbnail: %s", qUtf8Printable(FDatabase->LastErrorMessage()));
        return -1;
    }
    return id;
}

bool TpvDataBaseHelper::ReadCoordinates(qint64 archivId, double* latitude, double* longitude) {
    *latitude = NoGpsCoordinate;
    *longitude = NoGpsCoordinate;
    if (!FDatabase) return false;
    SqliteStmt q(*FDatabase, "SELECT LATITUDE, LONGITUDE FROM ARCHIV WHERE ID = ?1");
    q.Bind(1, archivId);
    if (!q.Next()) return false;
    *latitude = q.Double(0);
    *longitude = q.Double(1);
    return true;
}

bool TpvDataBaseHelper::WriteCoordinates(qint64 archivId, double latitude, double longitude) {
    if (!FDatabase) return false;
    SqliteStmt q(*FDatabase, "UPDATE ARCHIV SET LATITUDE = ?1, LONGITUDE = ?2 WHERE ID = ?3");
    // The chain stops at the first failed bind, so the update does not run with a parameter
    // missing. An id without a row changes nothing, which SQLite does not count as an error.
    const bool ok = q.Bind(1, latitude) && q.Bind(2, longitude) && q.Bind(3, archivId) && q.Exec();
    if (!ok)
        qWarning("catalogue: cannot write coordinates: %s", qUtf8Printable(FDatabase->LastErrorMessage()));
    return ok;
}

TpvDatabaseConnection::TpvDatabaseConnection(SqliteDb* database, const QString& commonFolder,
                                             const TDataBasePrompts& prompts)
    : TpvDataBaseHelper(database) {
    if (!database) {
        FOwnDatabase = std::make_unique<SqliteDb>();
        // The base was built with a null pointer because the own database did not exist yet. It
        // has to be set before Database() is used below.
        SetDatabase(FOwnDatabase.get());
        TDataBaseService service(FOwnDatabase.get(), commonFolder, prompts);
        service.ConnectDatabase(true);
        FStatus = service.Status();
    } else {
        FStatus = SessionCatalogueStatus();
    }
    // Taken from the open state and not from the status: a read-only catalogue is connected
    // although its status is not Usable().
    FConnected = Database()->IsOpen();
}

// Defined here, where SqliteDb is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TpvDatabaseConnection::~TpvDatabaseConnection() = default;

bool TryDatabaseConnection(SqliteDb* database) {
    TpvDatabaseConnection connection(database);
    return connection.Connected();
}

TCatalogueStatus CheckCatalogueAtStart(const QString& commonFolder) {
    SqliteDb db;
    TDataBaseService service(&db, commonFolder);
    service.SetIntegrityCheck(StartIntegrityCheckMs);
    service.ConnectDatabase(true);
    // Published after connecting, because ConnectDatabase itself reads the session status. If the
    // user declined a repair, later connections to the same file fail with Damaged without asking
    // again.
    SetSessionCatalogueStatus(service.Status());
    return service.Status();
}
