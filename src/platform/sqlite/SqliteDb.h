#pragma once
// A small RAII layer over the SQLite C API: one connection, prepared statements with bound parameters, and
// transactions that roll back unless committed. Failures are reported by result; the last error of a
// connection stays readable. Every connection gets a busy timeout and a Unicode upper() (the built-in one
// folds ASCII only). A connection and its statements belong to one thread.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

enum class SqliteError {
    None,
    Busy,
    Corrupt,
    NotADatabase,
    CantOpen,
    Constraint,
    ReadOnly,
    Interrupted,
    Other
};

class SqliteDb {
public:
    static constexpr int DefaultBusyTimeoutMs = 5000;

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens an existing database file for reading and writing (only reading with readOnly), or makes it when
    // create is set. The file's header is read at once, so a file that is not a database fails here
    // (NotADatabase) rather than at the first query.
    bool Open(const QString& fileName, bool create = false, bool readOnly = false);
    // Opens a damaged database file to read what it still holds: its header is not checked and its schema is
    // taken as written, errors and all; defensive, with no trust in that schema (no function of it with side
    // effects runs). A file cut short is refused unless its header's page count was cleared first. Never
    // write through it.
    bool OpenToSalvage(const QString& fileName);
    void Close();
    // Closing then leaves a write-ahead log as it is instead of copying it into the file: a file found
    // damaged is not written.
    void LeaveJournalOnClose();
    bool IsOpen() const { return FDb != nullptr; }
    const QString& FileName() const { return FFileName; }

    // Runs SQL without parameters (one or more statements: DDL, pragmas).
    bool Exec(const QString& sql);

    // Whether the connection can only read (the file, its folder or its file system refuses writes).
    bool IsReadOnly() const;

    qint64 LastInsertRowId() const;
    int Changes() const;
    bool InTransaction() const;

    void SetBusyTimeout(int ms);
    int BusyTimeout() const { return FBusyTimeoutMs; }

    // Called now and then while a statement runs; returning false interrupts it (Interrupted).
    void SetProgressHandler(std::function<bool()> handler, int instructions = 10000);

    SqliteError LastError() const { return FLastError; }
    const QString& LastErrorMessage() const { return FLastMessage; }
    // Whether the last failure means the file is damaged or foreign.
    bool LastErrorIsDamage() const {
        return FLastError == SqliteError::Corrupt || FLastError == SqliteError::NotADatabase;
    }

    // Folds text the way the registered upper() does.
    static QString UpperText(const QString& text) { return text.toUpper(); }
    // An identifier quoted for SQL, with '"' doubled.
    static QString QuoteIdentifier(const QString& name);

private:
    friend class SqliteStmt;
    friend class SqliteTxn;
    // The connection alone, with its busy timeout: nothing of the file is read yet.
    bool OpenHandle(const QString& fileName, int flags);
    bool Check(int rc);
    void SetError(int rc, const QString& message);
    static int ProgressThunk(void* self);

    sqlite3* FDb = nullptr;
    QString FFileName;
    int FBusyTimeoutMs = DefaultBusyTimeoutMs;
    std::function<bool()> FProgress;
    SqliteError FLastError = SqliteError::None;
    QString FLastMessage;
};

class SqliteStmt {
public:
    SqliteStmt(SqliteDb& db, const QString& sql);
    ~SqliteStmt();
    SqliteStmt(const SqliteStmt&) = delete;
    SqliteStmt& operator=(const SqliteStmt&) = delete;

    bool IsValid() const { return FStmt != nullptr; }

    // Parameters are numbered from 1. A null QString binds empty text; a null QByteArray binds NULL.
    bool Bind(int index, qint64 value);
    bool Bind(int index, int value) { return Bind(index, qint64(value)); }
    bool Bind(int index, double value);
    bool Bind(int index, const QString& value);
    bool Bind(int index, const char* value) { return Bind(index, QString::fromUtf8(value)); }
    bool Bind(int index, const QByteArray& blob);
    bool BindNull(int index);
    // A value as Value gives it: null, integer, real, text or blob.
    bool Bind(int index, const QVariant& value);

    // Steps once: true while a row is available; false when done or on error (see Failed()).
    bool Next();
    // Runs to the end; true when no error occurred.
    bool Exec();
    // Rewinds for another run and clears the bindings.
    bool Reset();
    bool Failed() const { return FFailed; }

    int ColumnCount() const;
    QString ColumnName(int column) const;
    // Index of a column by name: exact match first, then without regard to case; -1 when there is none.
    int ColumnIndex(const QString& name) const;

    bool IsNull(int column) const;
    qint64 Int64(int column) const;
    double Double(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;
    // The value with its stored type: an invalid QVariant for NULL, else qint64, double, QString or
    // QByteArray.
    QVariant Value(int column) const;

private:
    SqliteDb& FDb;
    sqlite3_stmt* FStmt = nullptr;
    bool FFailed = false;
    mutable QHash<QString, int> FColumnCache;
    mutable bool FColumnsCached = false;
};

class SqliteTxn {
public:
    enum Mode { Deferred, Immediate, Exclusive };
    explicit SqliteTxn(SqliteDb& db, Mode mode = Deferred);
    ~SqliteTxn();
    SqliteTxn(const SqliteTxn&) = delete;
    SqliteTxn& operator=(const SqliteTxn&) = delete;

    bool Active() const { return FActive; }
    bool Commit();
    void Rollback();

private:
    SqliteDb& FDb;
    bool FActive = false;
};
