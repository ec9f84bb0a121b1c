#pragma once
// The program's way into the catalogue: a query object over one open database (one per thread), and a
// connection object that owns its database and connects it through TDataBaseService.
#include "browser/database/DataBasePrompts.h"
#include "browser/database/DataBaseService.h"

#include <QByteArray>
#include <QString>

#include <memory>

class SqliteDb;

class TpvDataBaseHelper {
public:
    explicit TpvDataBaseHelper(SqliteDb* database);
    virtual ~TpvDataBaseHelper() = default;
    TpvDataBaseHelper(const TpvDataBaseHelper&) = delete;
    TpvDataBaseHelper& operator=(const TpvDataBaseHelper&) = delete;

    SqliteDb* Database() const { return FDatabase; }

    // The FOLDERS id of a folder path (a trailing '/' is added when missing), -1 when none.
    qint64 GetFolderId(const QString& path);
    // The ARCHIV id of a file path, -1 when none (or when its folder is not catalogued).
    qint64 GetImageId(const QString& fileName);

    // The stored thumbnail bytes of a key; null when there is none.
    QByteArray OpenThumbnail(const QString& hashCode);
    // Stores a thumbnail under its key and returns the row's id, -1 on failure. A key keeps one row: storing
    // it again replaces the bytes of the row it has.
    qint64 InsertThumbnail(const QString& hashCode, const QByteArray& thumbnail, double modified);

    // An ARCHIV row's coordinates; both stay 361 when there is no such row (false). NULL reads as 0.
    bool ReadCoordinates(qint64 archivId, double* latitude, double* longitude);
    bool WriteCoordinates(qint64 archivId, double latitude, double longitude);

protected:
    void SetDatabase(SqliteDb* database) { FDatabase = database; }

private:
    SqliteDb* FDatabase;
};

// The catalogue key of a folder: the exact path, cleaned, with a trailing '/' (Linux names are
// case-sensitive).
QString CatalogueFolderKey(const QString& path);
// FOLDERS.UPPERNAME of a key: full Unicode upper case, the same folding as the SQL upper().
QString CatalogueUpperName(const QString& folderKey);

class TpvDatabaseConnection : public TpvDataBaseHelper {
public:
    // Without a database: locates, connects, upgrades and checks the catalogue on a database of its own.
    // With one: works on it as it is.
    explicit TpvDatabaseConnection(SqliteDb* database = nullptr, const QString& commonFolder = QString(),
                                   const TDataBasePrompts& prompts = DefaultDataBasePrompts());
    ~TpvDatabaseConnection() override;

    // Whether the database was connected when the constructor ended.
    bool Connected() const { return FConnected; }
    // How connecting went; for a given database, what the session's start found.
    const TCatalogueStatus& Status() const { return FStatus; }

private:
    std::unique_ptr<SqliteDb> FOwnDatabase;
    bool FConnected = false;
    TCatalogueStatus FStatus;
};

// The one-shot catalogue test of the program's start: one connection made and freed.
bool TryDatabaseConnection(SqliteDb* database = nullptr);

// How long the start's integrity check of the catalogue may take; a check that does not finish in time is
// taken as passed.
inline constexpr int StartIntegrityCheckMs = 3000;
// The start's catalogue check: one connection with the integrity check (and the repair question it may lead
// to), made and freed. Its status becomes the session's.
TCatalogueStatus CheckCatalogueAtStart(const QString& commonFolder = QString());

constexpr double NoGpsCoordinate = 361.0;
