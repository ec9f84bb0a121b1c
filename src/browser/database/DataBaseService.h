#pragma once
// Finds the catalogue file, makes a new one when the user has none, connects a database to it, upgrades its
// schema and checks its tables. A service lives for one operation; the database belongs to the caller.
#include "browser/database/DataBasePrompts.h"

#include <QString>
#include <QStringList>

class SqliteDb;

// What keeps the catalogue from being used as it should.
enum class TCatalogueProblem {
    None,
    ReadOnly, // it can be read but not written (the file, its folder or its file system)
    Locked,   // another program holds it
    Damaged,  // damaged and not repaired
    Unusable, // it cannot be found, made or opened, or is no catalogue of ours
};

struct TCatalogueStatus {
    TCatalogueProblem Problem = TCatalogueProblem::None;
    QString File;  // the catalogue file concerned (empty when none could be located)
    QString Cause; // the system's own words, for the log and for the problems without a text of ours
    bool Usable() const { return Problem == TCatalogueProblem::None; }
};

// The user's text about a problem: what is wrong with which file, and what the program does without it.
QString CatalogueProblemText(const TCatalogueStatus& status);
// The cause alone ("the catalogue ... is read-only"), for messages about one thing that could not be stored.
QString CatalogueCauseText(const TCatalogueStatus& status);
// The problem a failed catalogue operation points at.
TCatalogueProblem CatalogueProblemOf(const SqliteDb& db);

class TDataBaseService {
public:
    // commonFolder is the maker's common folder (with or without a trailing '/'); empty takes the program's.
    explicit TDataBaseService(SqliteDb* database = nullptr, const QString& commonFolder = QString(),
                              TDataBasePrompts prompts = DefaultDataBasePrompts());

    // Locates and opens the catalogue; with upgrade also brings it to the current schema and checks its
    // tables. Any failure leaves the database closed. A catalogue that can only be read is opened for
    // reading (true) and its status says so. A damaged one is repaired when the user agrees.
    bool ConnectDatabase(bool upgrade);
    // How the last connection went.
    const TCatalogueStatus& Status() const { return FStatus; }
    // Runs a quick integrity check of every connection, stopped unfinished (and then taken as passed) after
    // timeoutMs; 0 does none.
    void SetIntegrityCheck(int timeoutMs) { FIntegrityCheckMs = timeoutMs; }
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

    // Busy timeout of the connections this service opens (tests shorten it).
    void SetBusyTimeout(int ms) { FBusyTimeoutMs = ms; }

private:
    bool OpenFile(const QString& path, bool readOnly);
    // Empty when the open file passes the quick check (or the check ran out of time); else what it found.
    QString CheckIntegrity();
    // Asks whether to repair and does it; true when a repaired catalogue is open.
    bool OfferRepair(const QString& path, const QString& damage);
    bool Fail(TCatalogueProblem problem, const QString& cause);

    SqliteDb* FDatabase;
    QString FCommonFolder;
    TDataBasePrompts FPrompts;
    bool FTableCheckFailed = true;
    int FBusyTimeoutMs;
    int FIntegrityCheckMs = 0;
    TCatalogueStatus FStatus;
    QString FLocateError;
};

// The catalogue status the program's start found; the session goes by it. Usable until a start check ran.
TCatalogueStatus SessionCatalogueStatus();
void SetSessionCatalogueStatus(const TCatalogueStatus& status);
// The catalogue file the strips keep their thumbnails in: the user's catalogue when it is usable, else one
// made for this session only in a temporary folder (gone when the program ends). Empty when neither exists.
QString CatalogueFileForThumbnails();

// The maker's common folder, where the catalogue and DB.ini live.
QString DefaultCatalogueFolder();

// What the engine keeps beside a catalogue file: its write-ahead log, shared memory and rollback journal.
inline constexpr const char* CatalogueJournalSuffixes[] = {"-wal", "-shm", "-journal"};
