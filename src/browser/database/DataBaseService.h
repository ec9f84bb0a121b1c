#pragma once
// Finds the catalogue file, makes a new one when the user has none, connects a database to it, upgrades its
// schema and checks its tables. A service lives for one operation; the database belongs to the caller.
#include "browser/database/DataBasePrompts.h"

#include <QString>
#include <QStringList>

class SqliteDb;

class TDataBaseService {
public:
    // commonFolder is the maker's common folder (with or without a trailing '/'); empty takes the program's.
    explicit TDataBaseService(SqliteDb* database = nullptr, const QString& commonFolder = QString(),
                              TDataBasePrompts prompts = DefaultDataBasePrompts());

    // Locates and opens the catalogue; with upgrade also brings it to the current schema and checks its
    // tables. Any failure leaves the database closed.
    bool ConnectDatabase(bool upgrade);
    bool DisconnectDatabase();
    bool IsConnected() const;
    bool RunUpgrade();
    // Whether every expected table exists and every table of the file can be read.
    bool CheckTables();
    bool TableCheckFailed() const { return FTableCheckFailed; }

    // The catalogue file to use, or empty when there is none (the user has been told why).
    QString LocateDatabaseFile();

    QString GetDatabaseFolder() const;
    QString GetDbIniPath() const;
    QString GetDefaultDatabasePath() const;
    // Records path in DB.ini, only when the file exists and the folder can be made.
    bool WriteDbIni(const QString& path);
    // Makes a new catalogue at the current schema version at path; never replaces an existing file.
    static bool CreateCatalogue(const QString& path);
    // Moves a damaged catalogue (with its journal files) aside for the user and makes a new one in its place.
    static bool ReplaceDamagedCatalogue(const QString& path, QString* keptAs = nullptr);

    // Busy timeout of the connections this service opens (tests shorten it).
    void SetBusyTimeout(int ms) { FBusyTimeoutMs = ms; }

private:
    bool OpenFile(const QString& path);

    SqliteDb* FDatabase;
    QString FCommonFolder;
    TDataBasePrompts FPrompts;
    bool FTableCheckFailed = true;
    int FBusyTimeoutMs;
};

// The maker's common folder, where the catalogue and DB.ini live.
QString DefaultCatalogueFolder();
