/*
 * Wraps a SQLite connection, its prepared statements and its transactions, turning SQLite result
 * codes into bools plus one last error kept on the connection. Statements and transactions hold a
 * reference to their SqliteDb and report failures into it, so it must outlive them. A later
 * success does not clear that error; opening does, so read it only after a call has returned
 * false. A statement is prepared in its constructor, then bound, stepped with Next() and read by
 * column, and needs Reset() before it is bound again.
 */
#include "platform/sqlite/SqliteDb.h"

#include <sqlite3.h>

#include <QtGlobal>

#include <utility>

namespace {

// The low byte of a SQLite code is its primary code, the rest is detail. SQLITE_CONSTRAINT_UNIQUE
// is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT, so both forms give Constraint.
SqliteError MapError(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return SqliteError::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SqliteError::Busy;
    case SQLITE_CORRUPT:
        return SqliteError::Corrupt;
    case SQLITE_NOTADB:
        return SqliteError::NotADatabase;
    case SQLITE_CANTOPEN:
        return SqliteError::CantOpen;
    case SQLITE_CONSTRAINT:
        return SqliteError::Constraint;
    case SQLITE_READONLY:
        return SqliteError::ReadOnly;
    case SQLITE_INTERRUPT:
        return SqliteError::Interrupted;
    default:
        return SqliteError::Other;
    }
}

// upper() with full Unicode case mapping, so that "é" and "É" meet.
void UnicodeUpper(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its size: fetching may convert the value to UTF-8, and the size
    // must be that of the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    const QByteArray upper = SqliteDb::UpperText(QString::fromUtf8(text, size)).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because upper is gone when this function
    // returns.
    sqlite3_result_text(context, upper.constData(), int(upper.size()), SQLITE_TRANSIENT);
}

} // namespace

SqliteDb::~SqliteDb() {
    Close();
}

// Closes an earlier connection first, so one object can be opened again and a failed open leaves
// it closed. A busy timeout set while closed takes effect here.
bool SqliteDb::OpenHandle(const QString& fileName, int flags) {
    Close();
    FLastError = SqliteError::None;
    FLastMessage.clear();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It carries the message, so
        // it is read first, and it must still be closed.
        SetError(rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        if (db) sqlite3_close(db);
        return false;
    }
    FDb = db;
    FFileName = fileName;
    sqlite3_busy_timeout(FDb, FBusyTimeoutMs);
    return true;
}

bool SqliteDb::Open(const QString& fileName, bool create, bool readOnly) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
    if (!OpenHandle(fileName, flags)) return false;
    // A function named upper with one argument replaces the built-in one on this connection. The
    // deterministic flag lets index expressions use it; such an index stores its results, so
    // changing the folding would put existing indexes out of step.
    const int frc = sqlite3_create_function_v2(FDb, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                               &UnicodeUpper, nullptr, nullptr, nullptr);
    // Reading the schema reads the header: a foreign or damaged file fails now.
    if (!Check(frc) || !Exec("SELECT count(*) FROM sqlite_master")) {
        const SqliteError error = FLastError;
        const QString message = FLastMessage;
        // Has to come before Close(), as the setting needs the open handle.
        LeaveJournalOnClose();
        Close();
        FLastError = error;
        FLastMessage = message;
        return false;
    }
    // With a write-ahead log, syncing at checkpoints only is still safe against corruption.
    {
        SqliteStmt mode(*this, "PRAGMA journal_mode");
        if (mode.Next() && mode.Text(0).compare("wal", Qt::CaseInsensitive) == 0) {
            mode.Reset();
            Exec("PRAGMA synchronous = NORMAL");
        }
    }
    return true;
}

// Skips the schema query and the upper() registration that Open does, so SQL run here gets
// SQLite's own upper().
bool SqliteDb::OpenToSalvage(const QString& fileName) {
    if (!OpenHandle(fileName, SQLITE_OPEN_READWRITE)) return false;
    // Defensive, and no trust in the schema: nothing the damaged file defines may change the file or call
    // a function with side effects. Its schema is taken as it stands, errors and all.
    for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                        {SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1}})
        if (!Check(sqlite3_db_config(FDb, option, value, static_cast<int*>(nullptr)))) {
            // Close() leaves the last error alone, so the caller can still read why the option was
            // refused.
            Close();
            return false;
        }
    return true;
}

void SqliteDb::LeaveJournalOnClose() {
    if (FDb) sqlite3_db_config(FDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void SqliteDb::Close() {
    // sqlite3_close refuses while statements remain; sqlite3_close_v2 then lets go of the
    // connection, which SQLite frees after the last of them is finalised.
    if (!FDb) return;
    // Statements left unfinalised would keep the file open; every SqliteStmt finalises itself.
    if (sqlite3_close(FDb) != SQLITE_OK) sqlite3_close_v2(FDb);
    FDb = nullptr;
    FFileName.clear();
}

// Rows are discarded. Statements run in order up to the first failure, and those before it keep
// their effect unless a transaction around them is rolled back.
bool SqliteDb::Exec(const QString& sql) {
    if (!FDb) {
        SetError(SQLITE_MISUSE, "database is not open");
        return false;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(FDb, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        SetError(rc, message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqliteDb::IsReadOnly() const {
    return FDb && sqlite3_db_readonly(FDb, "main") == 1;
}

qint64 SqliteDb::LastInsertRowId() const {
    return FDb ? sqlite3_last_insert_rowid(FDb) : 0;
}

int SqliteDb::Changes() const {
    return FDb ? sqlite3_changes(FDb) : 0;
}

// Asks SQLite rather than keeping a flag, because some errors, such as a full disk, can make
// SQLite roll back by itself.
bool SqliteDb::InTransaction() const {
    return FDb && sqlite3_get_autocommit(FDb) == 0;
}

void SqliteDb::SetBusyTimeout(int ms) {
    FBusyTimeoutMs = ms;
    if (FDb) sqlite3_busy_timeout(FDb, ms);
}

// The meaning is turned round: the handler returns true to go on, while SQLite takes nonzero as
// the order to interrupt.
int SqliteDb::ProgressThunk(void* self) {
    auto* db = static_cast<SqliteDb*>(self);
    return db->FProgress && !db->FProgress() ? 1 : 0;
}

void SqliteDb::SetProgressHandler(std::function<bool()> handler, int instructions) {
    FProgress = std::move(handler);
    if (FDb)
        sqlite3_progress_handler(FDb, FProgress ? instructions : 0, FProgress ? &ProgressThunk : nullptr,
                                 this);
}

// For example, a"b becomes "a""b".
QString SqliteDb::QuoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

bool SqliteDb::Check(int rc) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
    SetError(rc, FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString::fromUtf8(sqlite3_errstr(rc)));
    return false;
}

void SqliteDb::SetError(int rc, const QString& message) {
    FLastError = MapError(rc);
    FLastMessage = message;
}

// Only the first statement in sql is compiled; anything after it is ignored. Text with no
// statement in it, such as a lone comment, prepares without error but yields no handle, and counts
// as a failure.
SqliteStmt::SqliteStmt(SqliteDb& db, const QString& sql) : FDb(db) {
    if (!db.FDb) {
        db.SetError(SQLITE_MISUSE, "database is not open");
        FFailed = true;
        return;
    }
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db.FDb, text.constData(), int(text.size()), &FStmt, nullptr);
    if (rc != SQLITE_OK || !FStmt) {
        db.Check(rc == SQLITE_OK ? SQLITE_MISUSE : rc);
        if (FStmt) sqlite3_finalize(FStmt);
        FStmt = nullptr;
        FFailed = true;
    }
}

SqliteStmt::~SqliteStmt() {
    if (FStmt) sqlite3_finalize(FStmt);
}

// SQLite refuses to bind once stepping has begun, until Reset().
bool SqliteStmt::Bind(int index, qint64 value) {
    return FStmt && FDb.Check(sqlite3_bind_int64(FStmt, index, value));
}

bool SqliteStmt::Bind(int index, double value) {
    return FStmt && FDb.Check(sqlite3_bind_double(FStmt, index, value));
}

bool SqliteStmt::Bind(int index, const QString& value) {
    if (!FStmt) return false;
    const QByteArray text = value.toUtf8();
    return FDb.Check(sqlite3_bind_text(FStmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT));
}

// Keeps null and empty apart: a null array becomes NULL, an empty one a blob of length zero.
// Blob() makes the same distinction when reading.
bool SqliteStmt::Bind(int index, const QByteArray& blob) {
    if (!FStmt) return false;
    if (blob.isNull()) return BindNull(index);
    if (blob.isEmpty()) return FDb.Check(sqlite3_bind_zeroblob(FStmt, index, 0));
    return FDb.Check(sqlite3_bind_blob(FStmt, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT));
}

bool SqliteStmt::BindNull(int index) {
    return FStmt && FDb.Check(sqlite3_bind_null(FStmt, index));
}

// Types not listed go in as text: a bool true is stored as 'true', an unsigned 7 as '7'.
bool SqliteStmt::Bind(int index, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return BindNull(index);
    case QMetaType::LongLong:
    case QMetaType::Int:
        return Bind(index, value.toLongLong());
    case QMetaType::Double:
        return Bind(index, value.toDouble());
    case QMetaType::QByteArray:
        return Bind(index, value.toByteArray());
    default:
        return Bind(index, value.toString());
    }
}

// Stop at the first false: after the end, another call makes sqlite3_step run the statement again
// from the start. After an error, further calls do nothing until Reset().
bool SqliteStmt::Next() {
    if (!FStmt || FFailed) return false;
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        FFailed = true;
        FDb.Check(rc);
    }
    return false;
}

bool SqliteStmt::Exec() {
    while (Next()) {
    }
    return !FFailed;
}

bool SqliteStmt::Reset() {
    if (!FStmt) return false;
    // The result is ignored because sqlite3_reset repeats the error of the last step, which Next()
    // has already recorded.
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    FFailed = false;
    return true;
}

int SqliteStmt::ColumnCount() const {
    return FStmt ? sqlite3_column_count(FStmt) : 0;
}

QString SqliteStmt::ColumnName(int column) const {
    return FStmt ? QString::fromUtf8(sqlite3_column_name(FStmt, column)) : QString();
}

// The name map is built on first use and survives Reset(). With columns id, name, id, the backward
// loop stores id as 2, then overwrites it with 0; "NAME" misses the map and the scan finds 1.
int SqliteStmt::ColumnIndex(const QString& name) const {
    if (!FStmt) return -1;
    if (!FColumnsCached) {
        const int n = ColumnCount();
        for (int i = n - 1; i >= 0; --i) // the first of equal names wins
            FColumnCache.insert(ColumnName(i), i);
        FColumnsCached = true;
    }
    const auto it = FColumnCache.constFind(name);
    if (it != FColumnCache.constEnd()) return it.value();
    const int n = ColumnCount();
    for (int i = 0; i < n; ++i)
        if (ColumnName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool SqliteStmt::IsNull(int column) const {
    return !FStmt || sqlite3_column_type(FStmt, column) == SQLITE_NULL;
}

// NULL also reads as 0; IsNull() tells them apart.
qint64 SqliteStmt::Int64(int column) const {
    return FStmt ? sqlite3_column_int64(FStmt, column) : 0;
}

double SqliteStmt::Double(int column) const {
    return FStmt ? sqlite3_column_double(FStmt, column) : 0.0;
}

QString SqliteStmt::Text(int column) const {
    if (!FStmt) return QString();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(FStmt, column)) : QString();
}

// The stored type is asked before any read, since reading a column as another type may convert it.
QVariant SqliteStmt::Value(int column) const {
    if (!FStmt) return QVariant();
    switch (sqlite3_column_type(FStmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(FStmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(FStmt, column));
    case SQLITE_TEXT:
        return QVariant(Text(column));
    case SQLITE_BLOB:
        return QVariant(Blob(column));
    default:
        return QVariant();
    }
}

QByteArray SqliteStmt::Blob(int column) const {
    if (!FStmt || sqlite3_column_type(FStmt, column) == SQLITE_NULL) return QByteArray();
    const void* data = sqlite3_column_blob(FStmt, column);
    const int size = sqlite3_column_bytes(FStmt, column);
    // SQLite gives a null pointer for a zero-length blob, so size and type decide here, not the
    // pointer alone.
    if (!data || size <= 0) return QByteArray(""); // empty but not null
    return QByteArray(static_cast<const char*>(data), size);
}

// SQLite does not nest BEGIN. Inside an open transaction this one fails and stays inactive, so its
// Commit() returns false and its destructor leaves the outer transaction untouched.
SqliteTxn::SqliteTxn(SqliteDb& db, Mode mode) : FDb(db) {
    const char* sql = mode == Immediate ? "BEGIN IMMEDIATE" : mode == Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN";
    FActive = db.Exec(QString::fromLatin1(sql));
}

SqliteTxn::~SqliteTxn() {
    Rollback();
}

bool SqliteTxn::Commit() {
    if (!FActive) return false;
    // A failed COMMIT, for instance on a busy file, can leave the transaction open, so it is
    // rolled back at once; the work must be repeated in a new SqliteTxn.
    if (!FDb.Exec("COMMIT")) {
        Rollback();
        return false;
    }
    FActive = false;
    return true;
}

void SqliteTxn::Rollback() {
    if (!FActive) return;
    FActive = false;
    // If SQLite has already rolled back by itself, a ROLLBACK would only fail.
    if (FDb.InTransaction()) {
        // Keep the error that made us roll back readable.
        const SqliteError error = FDb.LastError();
        const QString message = FDb.LastErrorMessage();
        FDb.Exec("ROLLBACK");
        FDb.FLastError = error;
        FDb.FLastMessage = message;
    }
}
