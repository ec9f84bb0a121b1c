/*
 * Builds the SQL script for a fresh catalogue and brings an older one to the same layout.
 * UpgradeSchema walks the list from Steps, and RunStep does each step that applies in its own
 * exclusive transaction: read the stored version, do the work, write the new version, commit.
 * After the ladder, EnsureLaterAdditions creates the objects that no version number tracks. The
 * version row in SETTINGS decides which steps run. A schema change has to reach both the script
 * and the ladder, or new and upgraded catalogues drift apart.
 */
#include "browser/database/DataBaseVersion.h"

#include "platform/sqlite/SqliteDb.h"

#include <QStringList>

namespace {

// Names the SETTINGS row that the script, ReadSchemaVersion and WriteSchemaVersion share. Under
// another name the existing rows would not be found, the version would read as -1 and the whole
// ladder would run again.
const char* const KVersionParam = "DBVERSION";

// Column lists shared by the new-catalogue script and the upgrade steps that add them.
const char* const KArchivV8Columns[][2] = {{"FORMATTYPE", "INTEGER"},
                                           {"DATECREATED", "REAL"},
                                           {"TITLE", "TEXT"},
                                           {"AUTHOR", "TEXT"},
                                           {"COPYRIGHT", "TEXT"},
                                           {"DESCRIPTION", "TEXT"},
                                           {"LENS", "TEXT"},
                                           {"CAMERAMAKE", "TEXT"},
                                           {"BITSPERPIXEL", "INTEGER"},
                                           {"COLORPROFILE", "TEXT"},
                                           {"EXPOSURETIME", "REAL"},
                                           {"EXPOSUREPROGRAM", "INTEGER"},
                                           {"APERTURE", "REAL"},
                                           {"ISO", "INTEGER"},
                                           {"EXPOSUREBIAS", "REAL"},
                                           {"FLASH", "INTEGER"},
                                           {"FOCALLENGTH", "REAL"},
                                           {"FOCALLENGTH35", "REAL"},
                                           {"EXPOSUREMODE", "INTEGER"},
                                           {"SCENETYPE", "INTEGER"},
                                           {"WHITEBALANCE", "INTEGER"},
                                           {"LIGHTSOURCE", "INTEGER"},
                                           {"ORIENTATION", "INTEGER"},
                                           {"FOCUSMODE", "TEXT"}};

// There is no IF NOT EXISTS here, so running this where IMAGELOG already stands fails, and with it
// the step to version 11.
const char* const KImageLogTable =
    "CREATE TABLE IMAGELOG (ID INTEGER PRIMARY KEY AUTOINCREMENT, ARCHIVID INTEGER, "
    "EVENTTYPE INTEGER, \"DATE\" REAL, APPNAME TEXT, \"COUNT\" INTEGER, PATHIN TEXT, "
    "PATHOUT TEXT, CAPTION TEXT);\n"
    "CREATE INDEX IMAGELOG_IndexArchiv ON IMAGELOG(ARCHIVID);\n";

// IF NOT EXISTS lets EnsureLaterAdditions run this whenever one of the objects it looks after is
// missing, even when COPY_HISTORY itself is there.
const char* const KCopyHistoryTable =
    "CREATE TABLE IF NOT EXISTS COPY_HISTORY (ID_COPYHISTORY INTEGER PRIMARY KEY "
    "AUTOINCREMENT, ID_IMAGE INTEGER NOT NULL, DEST_PATH TEXT);\n"
    "CREATE INDEX IF NOT EXISTS COPY_HISTORY_IndexImage ON COPY_HISTORY(ID_IMAGE);\n";

// SQLite ignores case in table names but compares text exactly, hence NOCASE: a table created as
// Copy_History is found as COPY_HISTORY.
bool TableExists(SqliteDb& db, const QString& table) {
    SqliteStmt q(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE");
    q.Bind(1, table);
    return q.Next();
}

// Goes by the name alone: the index counts whatever it covers and whether or not it is unique.
// EnsureLaterAdditions relies on this to accept a plain IMAGES_HashCode.
bool IndexExists(SqliteDb& db, const QString& index) {
    SqliteStmt q(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name=?1 COLLATE NOCASE");
    q.Bind(1, index);
    return q.Next();
}

// Drops the named index when an index of table over column exists (the old catalogues indexed other columns
// under the same names).
bool DropIndexWhenOver(SqliteDb& db, const QString& table, const QString& column, const QString& index) {
    // Finding no such index counts as success, so the step carries on with the rest of its work.
    if (!TDataBaseVersion::HasIndexOver(db, table, column)) return true;
    return db.Exec("DROP INDEX IF EXISTS " + SqliteDb::QuoteIdentifier(index));
}

// SQLite adds one column per ALTER TABLE, hence the loop. A failure halfway, for example on a
// column that already exists, leaves the earlier ones to the rollback of the caller's transaction.
// A NOT NULL definition needs a default that is not null, as VIDEO has, or SQLite refuses it.
bool AddColumns(SqliteDb& db, const QString& table, const QStringList& definitions) {
    for (const QString& def : definitions)
        if (!db.Exec("ALTER TABLE " + SqliteDb::QuoteIdentifier(table) + " ADD COLUMN " + def)) return false;
    return true;
}

// Deletes the folders that no ARCHIV row points to, which is the work of the step to version 10.
// It returns false on an error and on Cancel alike; RunStep then rolls back, so a cancelled purge
// removes nothing and the stored version stays as it was.
bool PurgeUnusedFolders(SqliteDb& db, const TDataBasePrompts& prompts) {
    SqliteStmt count(db, "SELECT count(*) FROM FOLDERS");
    if (!count.Next()) return false;
    const qint64 n = count.Int64(0);
    // The dialog appears from 1001 folders on, and only when both callbacks are set. ProgressEnd
    // is optional and tested on its own below.
    const bool showProgress = n > 1000 && prompts.ProgressBegin && prompts.ProgressStep;
    bool cancelled = false;
    // The handler runs during the DELETE below, so what it touches must outlive this block.
    int ticks = 0;
    if (showProgress) {
        prompts.ProgressBegin(DataBaseText("ALS_WAIT", "Please wait"),
                              DataBaseText("ALS_DB_UPDATE", "Database updating") + "...",
                              DataBaseText("ALS_FRM_CANCEL", "Cancel"));
        // One DELETE does the walk; the handler keeps the dialog alive and lets Cancel interrupt it.
        db.SetProgressHandler([&]() {
            // Runs 1 to 9, then 0, and round again: the number shows activity, not the share done.
            // The value 10 is kept for the finished purge.
            ticks = (ticks + 1) % 10;
            if (!prompts.ProgressStep(ticks)) cancelled = true;
            return !cancelled;
        });
    }
    const bool ok =
        db.Exec("DELETE FROM FOLDERS WHERE NOT EXISTS (SELECT 1 FROM ARCHIV WHERE ARCHIV.FOLDER_ID = "
                "FOLDERS.ID)");
    if (showProgress) {
        // The handler refers to local variables of this function, so it has to go before the
        // return; left in place, a later statement would call it with dangling references.
        db.SetProgressHandler(nullptr);
        if (ok) prompts.ProgressStep(10);
        if (prompts.ProgressEnd) prompts.ProgressEnd();
    }
    return ok && !cancelled;
}

// The pointer carries no array length, so the caller passes count. The first two pairs of
// KArchivV8Columns give "FORMATTYPE INTEGER, DATECREATED REAL".
QString ColumnList(const char* const (*columns)[2], int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::fromLatin1(columns[i][0]) + ' ' + QString::fromLatin1(columns[i][1]);
    return parts.join(", ");
}

} // namespace

// The script holds no BEGIN or COMMIT, so whoever runs it decides on the transaction. Its main
// tables are created without IF NOT EXISTS, so it suits only an empty database.
QString CatalogueSchemaScript() {
    const int v8Count = int(sizeof(KArchivV8Columns) / sizeof(KArchivV8Columns[0]));
    QString script;
    script +=
        "CREATE TABLE ARCHIV (ID INTEGER PRIMARY KEY AUTOINCREMENT, FOLDER_ID INTEGER NOT NULL, FILENAME "
        "TEXT "
        "NOT NULL, FILEEXT TEXT, FOLDERNAME TEXT, IMAGE_ID INTEGER DEFAULT -1, DELETED INTEGER NOT NULL "
        "DEFAULT "
        "0, FOLDERHASH INTEGER, CAMERA TEXT, KEYWORDS TEXT, VIDEO INTEGER NOT NULL DEFAULT 0, LATITUDE REAL, "
        "LONGITUDE REAL, " +
        ColumnList(KArchivV8Columns, v8Count) + ");\n";
    script +=
        "CREATE INDEX ARCHIV_IndexFolder ON ARCHIV(FOLDER_ID, FILENAME);\n"
        "CREATE INDEX ARCHIV_IndexFolderHash ON ARCHIV(FOLDERHASH);\n"
        "CREATE TABLE FOLDERS (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT NOT NULL, UPPERNAME TEXT NOT "
        "NULL);\n"
        "CREATE INDEX FOLDERS_IndexName ON FOLDERS(UPPERNAME);\n"
        "CREATE TABLE ICONS (ID INTEGER PRIMARY KEY);\n"
        "CREATE TABLE IMAGES (ID INTEGER PRIMARY KEY AUTOINCREMENT, THUMBNAIL BLOB, HASHCODE TEXT NOT NULL, "
        "MODIFIED REAL, SAFEID INTEGER);\n"
        "CREATE UNIQUE INDEX IMAGES_HashCode ON IMAGES(HASHCODE);\n"
        "CREATE TABLE NOTSCANNFOLDERS (ID INTEGER PRIMARY KEY);\n"
        "CREATE TABLE PARAMS (ID INTEGER PRIMARY KEY);\n"
        "CREATE TABLE SAFES (ID INTEGER PRIMARY KEY);\n"
        "CREATE TABLE SETTINGS (PARAMNAME TEXT NOT NULL, PARAMVALUE TEXT);\n"
        "CREATE UNIQUE INDEX SETTINGS_ParamName ON SETTINGS(PARAMNAME);\n"
        "CREATE TABLE VIRTUALARCHIV (VIRTUAL_ID INTEGER);\n"
        "CREATE INDEX VIRTUALARCHIV_IndexCategory ON VIRTUALARCHIV(VIRTUAL_ID);\n"
        "CREATE TABLE VIRTUALFOLDERS (ID INTEGER, FULLPATH TEXT);\n"
        "CREATE INDEX VIRTUALFOLDERS_IndexID ON VIRTUALFOLDERS(ID);\n"
        "CREATE INDEX VIRTUALFOLDERS_IndexFPath ON VIRTUALFOLDERS(FULLPATH COLLATE NOCASE);\n";
    // IMAGELOG_IndexEvent is left out, because the ladder adds it at version 11 and drops it at
    // 12. With the copy history and both unique indexes in the script, EnsureLaterAdditions finds
    // nothing to do on a new catalogue.
    script += KImageLogTable;
    script += KCopyHistoryTable;
    // This row makes UpgradeSchema skip the whole ladder for a new catalogue: 12 is above the last
    // step's limit of 11.
    script += QString("INSERT INTO SETTINGS(PARAMNAME, PARAMVALUE) VALUES('%1', '%2');\n")
                  .arg(KVersionParam)
                  .arg(CatalogueSchemaVersion);
    return script;
}

// COPY_HISTORY is not listed, since EnsureLaterAdditions adds it where it is missing. The blanks
// left by the split are removed, so " FOLDERS" becomes "FOLDERS".
QStringList ExpectedCatalogueTables() {
    return QString("ARCHIV, FOLDERS, ICONS, IMAGES, NOTSCANNFOLDERS, PARAMS, SAFES, SETTINGS, VIRTUALARCHIV, "
                   "VIRTUALFOLDERS, IMAGELOG")
        .split(',', Qt::SkipEmptyParts)
        .replaceInStrings(" ", "");
}

TDataBaseVersion::TDataBaseVersion(SqliteDb& db, TDataBasePrompts prompts)
    : FDb(db), FPrompts(std::move(prompts)) {}

int TDataBaseVersion::ReadSchemaVersion(bool* ok) const {
    *ok = false;
    SqliteStmt q(FDb, "SELECT PARAMVALUE FROM SETTINGS WHERE PARAMNAME = ?1");
    if (!q.IsValid() || !q.Bind(1, KVersionParam)) return -1;
    // A missing row is not an error: -1 with ok true makes every step apply, from the first. Only
    // a failed read leaves ok false.
    if (!q.Next()) {
        *ok = !q.Failed();
        return -1;
    }
    bool number = false;
    const QString text = q.Text(0);
    // An empty value or one such as "7a" does not convert; ok then stays false and the upgrade
    // stops rather than start from a wrong version.
    const int version = text.trimmed().toInt(&number);
    if (!number) qWarning("catalogue: the schema version \"%s\" is not a number", qUtf8Printable(text));
    *ok = number;
    return number ? version : -1;
}

bool TDataBaseVersion::WriteSchemaVersion(int version) {
    // SETTINGS of an old catalogue has no unique index, so no upsert.
    SqliteStmt update(FDb, "UPDATE SETTINGS SET PARAMVALUE = ?1 WHERE PARAMNAME = ?2");
    // Should several version rows exist, the UPDATE sets them all, so it does not matter which one
    // ReadSchemaVersion meets first.
    if (!update.Bind(1, QString::number(version)) || !update.Bind(2, KVersionParam) || !update.Exec())
        return false;
    // SQLite counts matched rows even when their value stays the same, so 0 means there is no
    // version row yet and the INSERT has to make one.
    if (FDb.Changes() > 0) return true;
    SqliteStmt insert(FDb, "INSERT INTO SETTINGS(PARAMNAME, PARAMVALUE) VALUES(?1, ?2)");
    return insert.Bind(1, KVersionParam) && insert.Bind(2, QString::number(version)) && insert.Exec();
}

bool TDataBaseVersion::HasIndexOver(SqliteDb& db, const QString& table, const QString& column) {
    // The seqno test keeps to the leading column: an index on (FOLDER_ID, FILENAME) is found for
    // FOLDER_ID but not for FILENAME.
    SqliteStmt q(db, "SELECT 1 FROM pragma_index_list(?1) AS l, pragma_index_info(l.name) AS i "
                     "WHERE i.seqno = 0 AND i.name = ?2 COLLATE NOCASE");
    q.Bind(1, table);
    q.Bind(2, column);
    return q.Next();
}

// UpgradeSchema goes through the list once from front to back, so the versions must rise and the
// last Target must equal CatalogueSchemaVersion. A step with no work still needs its entry,
// because that is what gets its number written.
const std::vector<TSchemaStep>& TDataBaseVersion::Steps() {
    static const std::vector<TSchemaStep> steps = {
        {1, 2, [](SqliteDb&) { return true; }},
        {2, 3,
         [](SqliteDb& db) {
             // IF NOT EXISTS compares only names, so an old FOLDERS_IndexName over NAME would keep
             // the new one from being built. It is therefore dropped first.
             return DropIndexWhenOver(db, "FOLDERS", "NAME", "FOLDERS_IndexName") &&
                    db.Exec("CREATE INDEX IF NOT EXISTS FOLDERS_IndexName ON FOLDERS(UPPERNAME)");
         }},
        // Widening CAMERA to 100 characters: SQLite does not enforce lengths.
        {3, 4, [](SqliteDb&) { return true; }},
        {4, 5, [](SqliteDb& db) { return AddColumns(db, "ARCHIV", {"VIDEO INTEGER NOT NULL DEFAULT 0"}); }},
        {5, 6,
         [](SqliteDb& db) {
             return AddColumns(db, "ARCHIV", {"LATITUDE REAL", "LONGITUDE REAL"});
         }},
        {6, 7,
         [](SqliteDb& db) {
             return db.Exec(
                 "CREATE INDEX VIRTUALARCHIV_IndexCategory ON VIRTUALARCHIV(VIRTUAL_ID);"
                 "CREATE INDEX VIRTUALFOLDERS_IndexID ON VIRTUALFOLDERS(ID);"
                 "CREATE INDEX VIRTUALFOLDERS_IndexFPath ON VIRTUALFOLDERS(FULLPATH COLLATE NOCASE);");
         }},
        // KEYWORDS grows to 500 characters in this step too; again nothing to do.
        {7, 8,
         [](SqliteDb& db) {
             QStringList defs;
             for (const auto& c : KArchivV8Columns)
                 defs << QString::fromLatin1(c[0]) + ' ' + QString::fromLatin1(c[1]);
             return AddColumns(db, "ARCHIV", defs);
         }},
        // There is no version 9: a version-8 catalogue goes straight to 10. The purge needs the prompts, so
        // its work is run by RunStep.
        {9, 10, nullptr},
        {10, 11,
         [](SqliteDb& db) {
             return db.Exec(QString::fromLatin1(KImageLogTable) +
                            "CREATE INDEX IMAGELOG_IndexEvent ON IMAGELOG(EVENTTYPE);");
         }},
        {11, 12,
         [](SqliteDb& db) { return DropIndexWhenOver(db, "IMAGELOG", "EVENTTYPE", "IMAGELOG_IndexEvent"); }},
    };
    return steps;
}

bool TDataBaseVersion::RunStep(const TSchemaStep& step) {
    for (;;) {
        SqliteTxn txn(FDb, SqliteTxn::Exclusive);
        if (!txn.Active()) {
            // Only Busy is worth another try, since the other connection may let go. Each retry
            // starts with a new transaction object.
            if (FDb.LastError() != SqliteError::Busy) return false;
            if (!FPrompts.Ask(
                    DataBaseText("DB_Service_DB_Exclusive_Error_Mes", "DB_Service_DB_Exclusive_Error_Mes") +
                    "."))
                return false;
            continue;
        }
        // Another program may have upgraded while we waited.
        bool ok = false;
        // Read under the exclusive lock, the version cannot change before it is written below. If
        // two programs open a catalogue at version 10, the second finds 11 here and must not
        // create IMAGELOG again.
        const int version = ReadSchemaVersion(&ok);
        if (!ok) return false;
        if (version > step.AppliesAtOrBelow) return true;
        // An empty Work stands for the purge, so a second entry with nullptr would run the purge
        // as well.
        const bool done = step.Work ? step.Work(FDb) : PurgeUnusedFolders(FDb, FPrompts);
        if (!done || !WriteSchemaVersion(step.Target)) {
            qWarning("catalogue: upgrade to version %d failed: %s", step.Target,
                     qUtf8Printable(FDb.LastErrorMessage()));
            return false;
        }
        return txn.Commit();
    }
}

bool TDataBaseVersion::EnsureLaterAdditions() {
    // Added after the version numbers stopped: the thumbnail key index and the copy history. Only take the
    // write lock when something is missing.
    if (IndexExists(FDb, "IMAGES_HashCode") && IndexExists(FDb, "SETTINGS_ParamName") &&
        TableExists(FDb, "COPY_HISTORY"))
        return true;
    SqliteTxn txn(FDb, SqliteTxn::Immediate);
    // Unlike RunStep, this does not ask the user to retry: a catalogue locked by someone else
    // makes UpgradeSchema return false.
    if (!txn.Active()) return false;
    // Tested again because another connection may have added the index before the lock was taken.
    // A refused unique index undoes only its own statement, so the plain one can still be tried in
    // the same transaction.
    if (!IndexExists(FDb, "IMAGES_HashCode")) {
        // An old catalogue may already hold duplicate keys; then the index cannot be unique.
        if (!FDb.Exec("CREATE UNIQUE INDEX IMAGES_HashCode ON IMAGES(HASHCODE)") &&
            !FDb.Exec("CREATE INDEX IMAGES_HashCode ON IMAGES(HASHCODE)"))
            return false;
    }
    // Duplicate names in an old SETTINGS leave it without the unique index; nothing depends on it.
    if (!IndexExists(FDb, "SETTINGS_ParamName"))
        FDb.Exec("CREATE UNIQUE INDEX SETTINGS_ParamName ON SETTINGS(PARAMNAME)");
    if (!FDb.Exec(KCopyHistoryTable)) return false;
    return txn.Commit();
}

// A catalogue at 8 passes over the steps with limits 1 to 7, runs the purge because 8 is at most
// 9, stores 10, and goes on to 11 and 12. One at 12 or above runs no step and goes straight to
// EnsureLaterAdditions.
bool TDataBaseVersion::UpgradeSchema() {
    if (!FDb.IsOpen()) return false;
    bool ok = false;
    for (const TSchemaStep& step : Steps()) {
        // Read anew for each step, because the step before it, or another program, has moved the
        // version on.
        const int version = ReadSchemaVersion(&ok);
        if (!ok) return false;
        if (version > step.AppliesAtOrBelow) continue;
        if (!RunStep(step)) return false;
    }
    return EnsureLaterAdditions();
}
