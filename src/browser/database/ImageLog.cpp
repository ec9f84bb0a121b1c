/*
 * Stores what happened to a picture as rows of IMAGELOG and reads them back as its history.
 * TImageLogger holds the fields of one entry, opens its connection on first use and hands the
 * entry to WriteLogEntry, which first finds or creates the picture's ARCHIV row and folder.
 * Writing may therefore add a file to the catalogue, while reading never does: an unknown file
 * simply has no history. Exceptions from the database work are caught here and turned into false,
 * -1 or a shorter list, with a warning logged.
 */
#include "browser/database/ImageLog.h"

#include "browser/database/DataBaseHelper.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/LanguageTexts.h"
#include "platform/sqlite/SqliteDb.h"

#include <QDateTime>
#include <QFileInfo>

namespace {
// Runs work inside the connection's transaction, or a new one when none is open; an error rolls back. A
// new one takes the write lock at once, waiting for other writers: a transaction that reads first and
// writes later would fail at once on finding another connection writing.
template <typename Work> auto InTransaction(SqliteDb& db, Work work, decltype(work()) failed) {
    // Joined work is neither committed nor rolled back here; that stays with whoever opened the
    // transaction.
    if (db.InTransaction()) return work();
    SqliteTxn txn(db, SqliteTxn::Immediate);
    if (!txn.Active()) return failed;
    const auto result = work();
    // The value passed as failed is the only sign of an error, so work must not return it for a
    // success. An exception also leaves through the transaction's destructor.
    if (result == failed) return failed; // the transaction rolls back when it goes
    if (!txn.Commit()) return failed;
    return result;
}
} // namespace

// The event type is the index into keys, so the order of the names is fixed by the numbers already
// stored: 0 is the print text, 10 the user note. Numbers outside 0 to 10 give an empty string.
QString LogEventTypeName(int eventType) {
    static const char* const keys[] = {"ALS_PRINT_LOG",  "ALS_EDIT_LOG",   "ALS_MOVE_LOG", "ALS_COPY_LOG",
                                       "ALS_RENAME_LOG", "ALS_IMPORT_LOG", "ALS_BURN_LOG", "ALS_WEBGATE_LOG",
                                       "ALS_GEOTAG_LOG", "ALS_SAVEAS_LOG", "ALS_USER_LOG"};
    if (eventType < 0 || eventType >= int(std::size(keys))) return QString();
    return GetLanguageText(QString::fromLatin1(keys[eventType]));
}

// Looking up and inserting are two statements. WriteLogEntry calls this under the write lock, so
// no other connection can add the same folder in between; the index on UPPERNAME is not unique and
// would not stop a duplicate.
qint64 FindOrAddFolderId(TpvDataBaseHelper& connection, const QString& folder) {
    SqliteDb* db = connection.Database();
    if (!db || !db->IsOpen() || folder.isEmpty()) return -1;
    try {
        const qint64 id = connection.GetFolderId(folder);
        if (id != -1) return id;
        const QString key = CatalogueFolderKey(folder);
        SqliteStmt insert(*db, "INSERT INTO FOLDERS (NAME, UPPERNAME) VALUES (?1, ?2)");
        insert.Bind(1, key);
        insert.Bind(2, CatalogueUpperName(key));
        if (!insert.Exec()) return -1;
        return db->LastInsertRowId();
    } catch (const std::exception& e) {
        qWarning("image log: cannot add the folder: %s", e.what());
        return -1;
    }
}

qint64 FindOrAddArchivRow(TpvDataBaseHelper& connection, const QString& fileName) {
    SqliteDb* db = connection.Database();
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    // The path needs a slash with a name after it: "a.jpg" and "C:/Photos/" are both turned down.
    if (!db || !db->IsOpen() || slash < 0 || slash == fileName.size() - 1) return -1;
    try {
        const qint64 existing = connection.GetImageId(fileName);
        if (existing != -1) return existing;
        // For "C:/Photos/a.jpg" the slash is at 9, so the folder part is "C:/Photos/", the name
        // "a.jpg" and the stored extension ".JPG".
        const QString folder = CatalogueFolderKey(fileName.left(slash + 1));
        const QString name = fileName.mid(slash + 1);
        const qint64 folderId = FindOrAddFolderId(connection, folder);
        if (folderId == -1) return -1;
        qint64 minimum = 0, maximum = 0;
        // The lower end of the range is stored as the folder's hash; where no range can be had,
        // the column gets NULL instead of a misleading 0.
        const bool hashed = GetFolderHashRange(folder, minimum, maximum);
        SqliteStmt insert(*db,
                          "INSERT INTO ARCHIV (IMAGE_ID, FOLDER_ID, FILENAME, FILEEXT, FOLDERNAME, DELETED, "
                          "FOLDERHASH) VALUES (-1, ?1, ?2, ?3, ?4, 0, ?5)");
        insert.Bind(1, folderId);
        insert.Bind(2, name);
        const QString suffix = QFileInfo(name).suffix();
        insert.Bind(3, suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toUpper());
        insert.Bind(4, folder);
        if (hashed)
            insert.Bind(5, minimum);
        else
            insert.BindNull(5);
        if (!insert.Exec()) return -1;
        return db->LastInsertRowId();
    } catch (const std::exception& e) {
        qWarning("image log: cannot add the file: %s", e.what());
        return -1;
    }
}

// The entry is taken by value because its ARCHIVID may be filled in here.
bool WriteLogEntry(TpvDataBaseHelper& connection, TLogData entry) {
    SqliteDb* db = connection.Database();
    if (!db || !db->IsOpen()) return false;
    try {
        return InTransaction(
            *db,
            [&] {
                if (entry.ARCHIVID == -1) entry.ARCHIVID = FindOrAddArchivRow(connection, entry.PATHIN);
                // Returning false makes InTransaction roll back its own transaction, so a folder
                // added just before does not stay behind without its file. A failed insert below
                // is undone the same way, together with a new ARCHIV row.
                if (entry.ARCHIVID == -1) return false;
                SqliteStmt insert(*db,
                                  "INSERT INTO IMAGELOG (ARCHIVID, EVENTTYPE, \"DATE\", APPNAME, \"COUNT\", "
                                  "PATHIN, PATHOUT, CAPTION) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
                insert.Bind(1, entry.ARCHIVID);
                insert.Bind(2, int(entry.EVENTTYPE));
                insert.Bind(3, entry.DATE);
                insert.Bind(4, entry.APPNAME);
                insert.Bind(5, entry.COUNT);
                insert.Bind(6, entry.PATHIN);
                insert.Bind(7, entry.PATHOUT);
                insert.Bind(8, entry.CAPTION);
                return insert.Exec();
            },
            false);
    } catch (const std::exception& e) {
        qWarning("image log: cannot write the entry: %s", e.what());
        return false;
    }
}

void ReadImageLog(TpvDataBaseHelper& connection, const QString& fileName, qint64 archivId,
                  TLogDataArr& entries) {
    // Cleared before any check, so an early return leaves an empty list and not the history of
    // another picture.
    entries.clear();
    SqliteDb* db = connection.Database();
    if (!db || !db->IsOpen()) return;
    try {
        if (archivId == -1) archivId = connection.GetImageId(fileName);
        if (archivId == -1) return;
        // Entries with the same date follow in the order they were added, by ID.
        SqliteStmt q(*db,
                     "SELECT ARCHIVID, EVENTTYPE, \"DATE\", APPNAME, \"COUNT\", PATHIN, PATHOUT, CAPTION "
                     "FROM IMAGELOG WHERE ARCHIVID = ?1 ORDER BY \"DATE\", ID");
        q.Bind(1, archivId);
        while (q.Next()) {
            TLogData e;
            e.ARCHIVID = q.Int64(0);
            // Only the low byte is kept, so a stored 266 would read as 10.
            e.EVENTTYPE = quint8(q.Int64(1) & 0xFF);
            e.DATE = q.Double(2);
            e.APPNAME = q.Text(3);
            e.COUNT = int(q.Int64(4));
            // A user note shows the file name the caller asked for, not the path stored with the
            // note; other events keep the path they were logged with.
            e.PATHIN = e.EVENTTYPE == letUserNote ? fileName : q.Text(5);
            e.PATHOUT = q.Text(6);
            e.CAPTION = q.Text(7);
            entries.push_back(std::move(e));
        }
    } catch (const std::exception& e) {
        qWarning("image log: cannot read the history: %s", e.what());
    }
}

TImageLogger::TImageLogger() = default;
TImageLogger::~TImageLogger() = default;

// Database and CommonFolder have to be set before the first call, which builds the connection from
// them. Later calls return the same object until Disconnect drops it.
TpvDatabaseConnection* TImageLogger::Connection() {
    if (!FConnection) FConnection = std::make_unique<TpvDatabaseConnection>(Database, CommonFolder);
    return FConnection.get();
}

void TImageLogger::Disconnect() {
    FConnection.reset();
}

bool TImageLogger::Write() {
    // Emptied first, so that after a successful write no text from an earlier failure remains.
    FLastFailure.clear();
    TpvDatabaseConnection* connection = Connection();
    TLogData entry;
    entry.ARCHIVID = ArchivId;
    entry.EVENTTYPE = EventType;
    entry.DATE = QDateTimeToDays(QDateTime::currentDateTime());
    entry.APPNAME = AppName;
    entry.COUNT = Count;
    entry.PATHIN = PathIn;
    entry.PATHOUT = PathOut;
    entry.CAPTION = Caption;
    if (connection->Connected() && WriteLogEntry(*connection, entry)) return true;
    // Without a connection, this status already tells why it could not be made.
    TCatalogueStatus status = connection->Status();
    if (connection->Connected()) {
        // Connected, so the write itself failed: the catalogue says why.
        status.Problem = CatalogueProblemOf(*connection->Database());
        status.Cause = connection->Database()->LastErrorMessage();
    }
    // A write can be turned down without a database error, for example when PathIn has no slash.
    // The failure is then still reported as a problem.
    if (status.Problem == TCatalogueProblem::None) status.Problem = TCatalogueProblem::Unusable;
    if (status.File.isEmpty()) status.File = connection->Database()->FileName();
    FLastFailure = CatalogueCauseText(status);
    qWarning("image log: the entry was not stored: %s", qUtf8Printable(FLastFailure));
    return false;
}

void TImageLogger::ReadLog(const QString& fileName, TLogDataArr& entries) {
    // ReadImageLog clears the list too, but it is not reached when there is no connection.
    entries.clear();
    TpvDatabaseConnection* connection = Connection();
    if (connection->Connected()) ReadImageLog(*connection, fileName, -1, entries);
}

// One logger, made on the first call, serves the whole program. Its fields and its connection last
// from one call to the next.
TImageLogger& ImageLogger() {
    static TImageLogger logger;
    return logger;
}

// With archivId -1 the row is found, or added, from fileName inside WriteLogEntry. After a
// success, failure receives an empty text.
bool AddUserLogNote(SqliteDb* database, const QString& fileName, const QString& caption,
                    const QString& appName, qint64 archivId, QString* failure) {
    TImageLogger& logger = ImageLogger();
    logger.AppName = appName;
    logger.Database = database;
    logger.ArchivId = archivId;
    logger.EventType = letUserNote;
    logger.PathIn = fileName;
    logger.Caption = caption;
    const bool written = logger.Write();
    if (failure) *failure = logger.LastFailure();
    return written;
}
