/*
 * Finds or creates the catalogue file, opens it, and turns whatever goes wrong into a
 * TCatalogueStatus with a text for the user. ConnectDatabase drives the sequence: locate the file,
 * consult the session status, open it with an optional integrity check and repair, then upgrade
 * the schema, check the tables and set the journal mode. Steps that fail record their reason
 * through Fail, and the database is closed again. The session status is shared by the whole
 * process behind a mutex; it keeps a declined repair from being offered twice and decides where
 * thumbnails are stored.
 */
#include "browser/database/DataBaseService.h"

#include "browser/database/CatalogueRepair.h"
#include "browser/database/DataBaseVersion.h"
#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/ShellPaths.h"
#include "platform/sqlite/SqliteDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <mutex>

namespace {

const char* const KDatabaseFileName = "quenvar.dat";
const char* const KDbIniName = "DB.ini";

// WAL needs shared memory between the connections, which network file systems do not give.
bool OnNetworkFileSystem(const QString& path) {
    // The folder is examined, not the file, since CreateCatalogue asks about a path that does not
    // exist yet.
    const QByteArray type = QStorageInfo(QFileInfo(path).absolutePath()).fileSystemType().toLower();
    return type.startsWith("nfs") || type == "cifs" || type.startsWith("smb") || type == "fuse.sshfs" ||
           type == "9p";
}

// A refused mode change is only logged, because the catalogue works in either mode; false comes
// solely from the synchronous setting failing. The path decides the mode and may differ from the
// file db has open, as it does while a catalogue is being made.
bool SetJournalMode(SqliteDb& db, const QString& path) {
    const QString wanted = OnNetworkFileSystem(path) ? "delete" : "wal";
    QString mode;
    {
        SqliteStmt current(db, "PRAGMA journal_mode");
        if (current.Next()) mode = current.Text(0);
    }
    if (mode.compare(wanted, Qt::CaseInsensitive) != 0) {
        SqliteStmt change(db, "PRAGMA journal_mode = " + wanted);
        if (!change.Next() || change.Text(0).compare(wanted, Qt::CaseInsensitive) != 0)
            qWarning("catalogue: journal mode %s not set on %s", qUtf8Printable(wanted),
                     qUtf8Printable(path));
    }
    return wanted == "wal" ? db.Exec("PRAGMA synchronous = NORMAL") : true;
}

// A file without any write permission is read-only for us even where the process could override it.
bool Writable(const QFileInfo& info) {
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // For a privileged process isWritable() can be true on a file with mode 0444; the mask then
    // gives 0 and the file still counts as read-only.
    return info.isWritable() && (info.permissions() & writeBits);
}

// The engine writes its journal beside the file: a read-only folder makes a read-only catalogue too.
bool IsReadOnlyPlace(const QString& path) {
    const QFileInfo file(path);
    return !Writable(file) || !Writable(QFileInfo(file.absolutePath()));
}

// A catalogue of no bytes holds nothing (unless a write-ahead log beside it does): it is made afresh.
bool IsEmptyCatalogue(const QString& path) {
    const QFileInfo file(path), log(path + "-wal");
    // A file of 0 bytes beside a log of 4096 bytes is not empty: the log may hold committed pages
    // not yet copied into the file.
    return file.isFile() && file.size() == 0 && (!log.exists() || log.size() == 0);
}

std::mutex SessionStatusLock;
TCatalogueStatus& SessionStatus() {
    static TCatalogueStatus status;
    return status;
}

} // namespace

// None can come back even after a failure that was not an engine error, such as a missing table.
// Fail turns that into Unusable.
TCatalogueProblem CatalogueProblemOf(const SqliteDb& db) {
    switch (db.LastError()) {
    case SqliteError::None:
        return TCatalogueProblem::None;
    case SqliteError::Busy:
        return TCatalogueProblem::Locked;
    case SqliteError::ReadOnly:
        return TCatalogueProblem::ReadOnly;
    case SqliteError::Corrupt:
    case SqliteError::NotADatabase:
        return TCatalogueProblem::Damaged;
    default:
        return TCatalogueProblem::Unusable;
    }
}

QString CatalogueCauseText(const TCatalogueStatus& status) {
    QString cause;
    switch (status.Problem) {
    case TCatalogueProblem::None:
        return QString();
    case TCatalogueProblem::ReadOnly:
        cause = DataBaseText("ALS_DB_CAUSE_READ_ONLY", "it is read-only (the file, its folder or its disk)");
        break;
    case TCatalogueProblem::Locked:
        cause = DataBaseText("ALS_DB_CAUSE_LOCKED", "another program holds it locked");
        break;
    case TCatalogueProblem::Damaged:
        cause = DataBaseText("ALS_DB_CAUSE_DAMAGED", "it is damaged and was not repaired");
        break;
    case TCatalogueProblem::Unusable:
        cause = status.Cause.isEmpty()
                    ? DataBaseText("ALS_DB_CAUSE_FOREIGN", "it is not a catalogue of this program")
                    : status.Cause;
        break;
    }
    // Both values go into one arg() call, which replaces them in a single pass. With chained
    // calls, a "%2" inside the file name would be taken for the place of the cause.
    return DataBaseText("ALS_DB_NOT_WRITTEN", "The catalogue database %1 cannot be written: %2.")
        .arg(QDir::toNativeSeparators(status.File), cause);
}

QString CatalogueProblemText(const TCatalogueStatus& status) {
    // A read-only catalogue is not Usable() either, so it gets this text although its database may
    // be open for reading.
    if (status.Usable()) return QString();
    return CatalogueCauseText(status) + "\n\n" +
           DataBaseText("ALS_DB_WORKING_WITHOUT",
                        "The program works without it for now: thumbnails are made again each time a folder "
                        "is shown, and history notes cannot be added.");
}

TCatalogueStatus SessionCatalogueStatus() {
    std::lock_guard<std::mutex> lock(SessionStatusLock);
    return SessionStatus();
}

void SetSessionCatalogueStatus(const TCatalogueStatus& status) {
    std::lock_guard<std::mutex> lock(SessionStatusLock);
    SessionStatus() = status;
}

QString CatalogueFileForThumbnails() {
    if (SessionCatalogueStatus().Usable()) return TDataBaseService().LocateDatabaseFile();
    // Thumbnails must be stored somewhere to be shown: in a catalogue of this session only.
    static QTemporaryDir folder(QDir::tempPath() + "/ostrevan-session-XXXXXX");
    // Runs once per process, on the first call that finds the session's catalogue unusable. A
    // failure is remembered too: the empty result is returned from then on. The folder is declared
    // first because the file is made inside it, and its destructor removes both at exit.
    static const QString file = [] {
        const QString path = folder.isValid() ? folder.filePath(KDatabaseFileName) : QString();
        return !path.isEmpty() && TDataBaseService::CreateCatalogue(path) ? path : QString();
    }();
    return file;
}

QString DefaultCatalogueFolder() {
    // The start-up test connects before the program's folders are set.
    return CommonPath.isEmpty() ? GetCommonFolder() : CommonPath;
}

TDataBaseService::TDataBaseService(SqliteDb* database, const QString& commonFolder, TDataBasePrompts prompts)
    : FDatabase(database),
      FCommonFolder(commonFolder.isEmpty() ? DefaultCatalogueFolder() : IncludeTrailingSlash(commonFolder)),
      FPrompts(std::move(prompts)), FBusyTimeoutMs(SqliteDb::DefaultBusyTimeoutMs) {}

QString TDataBaseService::GetDatabaseFolder() const {
    return FCommonFolder;
}

QString TDataBaseService::GetDbIniPath() const {
    return FCommonFolder + KDbIniName;
}

QString TDataBaseService::GetDefaultDatabasePath() const {
    return FCommonFolder + KDatabaseFileName;
}

bool TDataBaseService::WriteDbIni(const QString& path) {
    // The file is tested first, so a path that does not exist neither creates the folder nor
    // replaces the recorded name.
    if (!QFileInfo(path).isFile() || !QDir().mkpath(FCommonFolder)) return false;
    IniFile ini(GetDbIniPath());
    return ini.WriteString("DataBase", "FileName", path);
}

// Tries the path recorded in DB.ini, then the default path, and creates a catalogue at the default
// path when neither is a file. The error text is kept in FLocateError as well as shown, so
// ConnectDatabase can put it into the status.
QString TDataBaseService::LocateDatabaseFile() {
    FLocateError.clear();
    const QString folder = GetDatabaseFolder();
    const QString candidate = GetDefaultDatabasePath();
    // Returns an empty path, so a failing step can report and leave in one statement.
    const auto error = [this](const QString& text) {
        FLocateError = text;
        FPrompts.Error(text);
        return QString();
    };
    if (!QDir().mkpath(folder)) return error("Error. Can not create directory " + folder);
    const QString recorded = IniFile(GetDbIniPath()).ReadString("DataBase", "FileName", candidate);
    QString path;
    if (!recorded.isEmpty() && QFileInfo(recorded).isFile()) {
        path = recorded;
    } else if (QFileInfo(candidate).isFile()) {
        path = candidate;
        // The result can be ignored: if recording fails, the next search falls back to this same
        // default path.
        WriteDbIni(candidate);
    }
    if (!path.isEmpty() && IsEmptyCatalogue(path)) {
        qWarning("catalogue: %s is empty and is made afresh", qUtf8Printable(path));
        // The empty file has to go first because CreateCatalogue refuses an existing path. Its log
        // goes too, so that no old log lies beside the new file.
        QFile::remove(path);
        QFile::remove(path + "-wal");
        if (!CreateCatalogue(path)) return error("Error. Can not create database file");
    }
    if (!path.isEmpty()) return path;
    if (!CreateCatalogue(candidate)) return error("Error. Can not create database file");
    WriteDbIni(candidate);
    return candidate;
}

bool TDataBaseService::CreateCatalogue(const QString& path) {
    if (QFileInfo::exists(path)) return false;
    // Built under a temporary name and renamed into place, so a half-made catalogue is never found.
    QTemporaryFile temp(path + ".XXXXXX");
    if (!temp.open()) return false;
    const QString tempName = temp.fileName();
    // Closing keeps the file on disk, so the name stays taken. SQLite accepts a file of 0 bytes as
    // a new, empty database.
    temp.close();
    bool ok = false;
    {
        SqliteDb db;
        if (db.Open(tempName)) {
            // Done before the transaction, since SQLite cannot switch to or from WAL inside one.
            // The final path is passed for the file system test.
            SetJournalMode(db, path);
            SqliteTxn txn(db, SqliteTxn::Exclusive);
            ok = txn.Active() && db.Exec(CatalogueSchemaScript()) && txn.Commit();
            if (!ok)
                qWarning("catalogue: cannot make %s: %s", qUtf8Printable(path),
                         qUtf8Printable(db.LastErrorMessage()));
        }
    }
    // Waits until db has gone out of scope, so no journal is removed from under the open
    // connection.
    for (const char* suffix : CatalogueJournalSuffixes)
        QFile::remove(tempName + suffix);
    if (!ok) return false;
    // QFile::rename does not overwrite, so a catalogue that appeared at path in the meantime is
    // kept and this call returns false.
    if (!QFile::rename(tempName, path)) return false;
    // Switched off only after the rename; the earlier returns rely on the automatic removal to
    // delete the unfinished file.
    temp.setAutoRemove(false);
    return true;
}

bool TDataBaseService::Fail(TCatalogueProblem problem, const QString& cause) {
    // A failed step must not leave a status that reads as usable, so None becomes Unusable. The
    // result is always false, which lets callers return it directly; FStatus.File stays as set.
    FStatus.Problem = problem == TCatalogueProblem::None ? TCatalogueProblem::Unusable : problem;
    FStatus.Cause = cause;
    return false;
}

// An empty result has two meanings: nothing was found wrong, or the check itself failed for a
// reason other than damage. In the second case Fail has been called, so the caller must look at
// FStatus before trusting an empty text.
QString TDataBaseService::CheckIntegrity() {
    QElapsedTimer clock;
    clock.start();
    const int limit = FIntegrityCheckMs;
    // With a limit of 3000 the check goes on at 2999 ms and is stopped at 3000, which shows up
    // below as Interrupted. The handler refers to the local clock, so it must be removed before
    // this method returns.
    FDatabase->SetProgressHandler([&clock, limit] { return clock.elapsed() < limit; }, 1000);
    QStringList found;
    bool failed = false;
    {
        // The argument 1 stops the check at the first problem, enough to decide on a repair. A
        // sound file gives the single row "ok".
        SqliteStmt check(*FDatabase, "PRAGMA quick_check(1)");
        while (check.Next())
            found << check.Text(0);
        failed = !check.IsValid() || check.Failed();
    }
    FDatabase->SetProgressHandler(nullptr);
    if (failed) {
        if (FDatabase->LastError() == SqliteError::Interrupted) {
            qWarning("catalogue: the integrity check did not finish within %d ms; the file is taken as sound",
                     limit);
            return QString();
        }
        if (FDatabase->LastErrorIsDamage()) return FDatabase->LastErrorMessage();
        Fail(CatalogueProblemOf(*FDatabase), FDatabase->LastErrorMessage());
        return QString();
    }
    return found == QStringList{"ok"} ? QString() : found.join("; ");
}

bool TDataBaseService::OfferRepair(const QString& path, const QString& damage) {
    // Fixed before the question, so the name the user agrees to is the one handed to the repair.
    const QString keptAs = DamagedCatalogueName(path);
    const QString question =
        DataBaseText(
            "ALS_TRY_TO_REPAIR_DB",
            "The catalogue database %1 is damaged or cannot be read. Do you want to repair it? Every "
            "entry that can still be read (thumbnails, coordinates, notes and history) is copied into a "
            "new catalogue, and the damaged file is kept as %2.")
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(keptAs));
    // Cancel leaves the file untouched and records Damaged. When the start check publishes that
    // status, the rest of the session leaves the file alone.
    if (!FPrompts.Ask(question)) return Fail(TCatalogueProblem::Damaged, damage);
    const TCatalogueRepair repair = RepairDamagedCatalogue(path, keptAs);
    if (!repair.Made) return Fail(TCatalogueProblem::Unusable, "Error. Can not create database file");
    FPrompts.Info(DataBaseText("ALS_DB_REPAIRED",
                               "The catalogue database was repaired: %1 entries could still "
                               "be read and were kept, %2 of them thumbnails. The damaged "
                               "file is kept as %3.")
                      .arg(repair.RowsKept)
                      .arg(repair.ThumbnailsKept)
                      .arg(QDir::toNativeSeparators(repair.KeptAs)));
    // The repair worked on the file by its path, so the caller's database still has to be opened
    // on the result. The integrity check is not run again here.
    if (!FDatabase->Open(path)) return Fail(CatalogueProblemOf(*FDatabase), FDatabase->LastErrorMessage());
    return true;
}

bool TDataBaseService::OpenFile(const QString& path, bool readOnly) {
    FDatabase->SetBusyTimeout(FBusyTimeoutMs);
    QString damage;
    if (FDatabase->Open(path, false, readOnly)) {
        if (FIntegrityCheckMs <= 0) return true;
        damage = CheckIntegrity();
        // ConnectDatabase cleared the status beforehand, so a problem here can only come from
        // CheckIntegrity failing to run.
        if (!FStatus.Usable()) return false;
        if (damage.isEmpty()) return true;
        FDatabase->LeaveJournalOnClose();
        // The damaged file must not stay open here while the repair works on it and moves it
        // aside.
        FDatabase->Close();
    } else if (FDatabase->LastErrorIsDamage()) {
        damage = FDatabase->LastErrorMessage();
    } else {
        // A locked file or one without access is not damage, so no repair is offered for it.
        return Fail(CatalogueProblemOf(*FDatabase), FDatabase->LastErrorMessage());
    }
    qWarning("catalogue: %s is damaged or not a catalogue: %s", qUtf8Printable(path), qUtf8Printable(damage));
    // A file we may not write is not replaced either.
    if (readOnly) return Fail(TCatalogueProblem::Damaged, damage);
    return OfferRepair(path, damage);
}

bool TDataBaseService::ConnectDatabase(bool upgrade) {
    // Stays true unless CheckTables succeeds, so after connecting without an upgrade
    // TableCheckFailed() still reports true.
    FTableCheckFailed = true;
    FStatus = TCatalogueStatus();
    if (!FDatabase) return false;
    try {
        FDatabase->Close();
        const QString path = LocateDatabaseFile();
        // Set before the first possible failure, so the user's text can name a file even when none
        // could be located.
        FStatus.File = path.isEmpty() ? GetDefaultDatabasePath() : path;
        if (path.isEmpty()) return Fail(TCatalogueProblem::Unusable, FLocateError);
        // A damaged catalogue the user would not have repaired is neither asked about again nor written in
        // this session, also where only the start's integrity check saw the damage.
        const TCatalogueStatus session = SessionCatalogueStatus();
        if (session.Problem == TCatalogueProblem::Damaged && session.File == path)
            return Fail(TCatalogueProblem::Damaged, session.Cause);
        const bool readOnly = IsReadOnlyPlace(path);
        if (!OpenFile(path, readOnly)) {
            FDatabase->Close();
            return false;
        }
        // The journal mode is only changed in a file known to be a catalogue.
        if (upgrade &&
            (!RunUpgrade() || !CheckTables() || (!readOnly && !SetJournalMode(*FDatabase, path)))) {
            qWarning("catalogue: %s cannot be used%s%s", qUtf8Printable(path),
                     FDatabase->LastErrorMessage().isEmpty() ? "" : ": ",
                     qUtf8Printable(FDatabase->LastErrorMessage()));
            // Takes the error from the database before closing it. If only a table is missing,
            // there may be no engine error, and the problem becomes Unusable.
            Fail(CatalogueProblemOf(*FDatabase), FDatabase->LastErrorMessage());
            FDatabase->Close();
            return false;
        }
        if (readOnly || FDatabase->IsReadOnly()) {
            // The connection still succeeds: the method returns true with an open database, while
            // Usable() is false. Callers that want to write have to look at the status.
            FStatus.Problem = TCatalogueProblem::ReadOnly;
            qWarning("catalogue: %s can only be read", qUtf8Printable(path));
        }
        return true;
    } catch (const std::exception& e) {
        qWarning("catalogue: connecting failed: %s", e.what());
        FDatabase->Close();
        return Fail(TCatalogueProblem::Unusable, QString::fromLocal8Bit(e.what()));
    }
}

bool TDataBaseService::DisconnectDatabase() {
    if (!FDatabase) return false;
    FDatabase->Close();
    return true;
}

bool TDataBaseService::IsConnected() const {
    return FDatabase && FDatabase->IsOpen();
}

bool TDataBaseService::RunUpgrade() {
    if (!IsConnected()) return false;
    // Works on the connection that is already open and passes on this service's prompts, so the
    // upgrade speaks to the user through the same callbacks.
    TDataBaseVersion version(*FDatabase, FPrompts);
    return version.UpgradeSchema();
}

bool TDataBaseService::CheckTables() {
    FTableCheckFailed = true;
    if (!IsConnected()) return false;
    QStringList tables;
    {
        // In LIKE an underscore matches any character, so it is escaped to mean itself. This
        // leaves out SQLite's own tables, such as sqlite_sequence, but would keep one named
        // "sqliteX".
        SqliteStmt list(*FDatabase, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                    "'sqlite\\_%' ESCAPE '\\'");
        while (list.Next())
            tables << list.Text(0);
        // A listing that broke off would make present tables look missing, so it counts as a
        // failure of its own.
        if (list.Failed()) return false;
    }
    for (const QString& expected : ExpectedCatalogueTables())
        if (!tables.contains(expected, Qt::CaseInsensitive)) {
            qWarning("catalogue: table %s is missing", qUtf8Printable(expected));
            return false;
        }
    // The names come from the file: quoted, never pasted.
    for (const QString& table : tables) {
        // LIMIT 0 returns no rows: SQLite has to resolve the table and its columns, but large
        // tables cost no reading time.
        SqliteStmt open(*FDatabase, "SELECT * FROM " + SqliteDb::QuoteIdentifier(table) + " LIMIT 0");
        if (!open.IsValid() || !open.Exec()) return false;
    }
    FTableCheckFailed = false;
    return true;
}
