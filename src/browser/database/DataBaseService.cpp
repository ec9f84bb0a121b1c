#include "browser/database/DataBaseService.h"

#include "browser/database/DataBaseVersion.h"
#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "platform/ini/IniFile.h"
#include "platform/shell/ShellPaths.h"
#include "platform/sqlite/SqliteDb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>

namespace {

const char* const KDatabaseFileName = "quenvar.dat";
const char* const KDbIniName = "DB.ini";
const char* const KJournalSuffixes[] = {"-wal", "-shm", "-journal"};

// WAL needs shared memory between the connections, which network file systems do not give.
bool OnNetworkFileSystem(const QString& path) {
    const QByteArray type = QStorageInfo(QFileInfo(path).absolutePath()).fileSystemType().toLower();
    return type.startsWith("nfs") || type == "cifs" || type.startsWith("smb") || type == "fuse.sshfs" ||
           type == "9p";
}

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

// A name beside path that does not exist yet, for keeping a damaged file.
QString AsideName(const QString& path) {
    const QString base = path + ".damaged-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString name = base;
    for (int i = 2; QFileInfo::exists(name); ++i)
        name = base + '-' + QString::number(i);
    return name;
}

} // namespace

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
    if (!QFileInfo(path).isFile() || !QDir().mkpath(FCommonFolder)) return false;
    IniFile ini(GetDbIniPath());
    return ini.WriteString("DataBase", "FileName", path);
}

QString TDataBaseService::LocateDatabaseFile() {
    const QString folder = GetDatabaseFolder();
    const QString candidate = GetDefaultDatabasePath();
    if (!QDir().mkpath(folder)) {
        FPrompts.Error("Error. Can not create directory " + folder);
        return QString();
    }
    const QString recorded = IniFile(GetDbIniPath()).ReadString("DataBase", "FileName", candidate);
    if (!recorded.isEmpty() && QFileInfo(recorded).isFile()) return recorded;
    if (QFileInfo(candidate).isFile()) {
        WriteDbIni(candidate);
        return candidate;
    }
    if (!CreateCatalogue(candidate)) {
        FPrompts.Error("Error. Can not create database file");
        return QString();
    }
    WriteDbIni(candidate);
    return candidate;
}

bool TDataBaseService::CreateCatalogue(const QString& path) {
    if (QFileInfo::exists(path)) return false;
    // Built under a temporary name and renamed into place, so a half-made catalogue is never found.
    QTemporaryFile temp(path + ".XXXXXX");
    if (!temp.open()) return false;
    const QString tempName = temp.fileName();
    temp.close();
    bool ok = false;
    {
        SqliteDb db;
        if (db.Open(tempName)) {
            SetJournalMode(db, path);
            SqliteTxn txn(db, SqliteTxn::Exclusive);
            ok = txn.Active() && db.Exec(CatalogueSchemaScript()) && txn.Commit();
            if (!ok)
                qWarning("catalogue: cannot make %s: %s", qUtf8Printable(path),
                         qUtf8Printable(db.LastErrorMessage()));
        }
    }
    for (const char* suffix : KJournalSuffixes)
        QFile::remove(tempName + suffix);
    if (!ok) return false;
    if (!QFile::rename(tempName, path)) return false;
    temp.setAutoRemove(false);
    return true;
}

bool TDataBaseService::ReplaceDamagedCatalogue(const QString& path, QString* keptAs) {
    const QString aside = AsideName(path);
    if (!QFile::rename(path, aside)) return false;
    // A journal left beside the name would be replayed into the new file.
    for (const char* suffix : KJournalSuffixes)
        if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix))
            QFile::remove(path + suffix);
    if (keptAs) *keptAs = aside;
    return CreateCatalogue(path);
}

bool TDataBaseService::OpenFile(const QString& path) {
    FDatabase->SetBusyTimeout(FBusyTimeoutMs);
    if (FDatabase->Open(path)) return true;
    if (!FDatabase->LastErrorIsDamage()) return false;
    qWarning("catalogue: %s is damaged or not a catalogue: %s", qUtf8Printable(path),
             qUtf8Printable(FDatabase->LastErrorMessage()));
    if (!FPrompts.Ask(
            DataBaseText("ALS_TRY_TO_REPAIR_DB",
                         "Database file was not correctly closed last time. Do you want to repair it?")))
        return false;
    QString keptAs;
    if (!ReplaceDamagedCatalogue(path, &keptAs)) return false;
    qWarning("catalogue: the damaged file was kept as %s", qUtf8Printable(keptAs));
    return FDatabase->Open(path);
}

bool TDataBaseService::ConnectDatabase(bool upgrade) {
    FTableCheckFailed = true;
    if (!FDatabase) return false;
    try {
        FDatabase->Close();
        const QString path = LocateDatabaseFile();
        if (path.isEmpty() || !OpenFile(path)) {
            FDatabase->Close();
            return false;
        }
        if (!upgrade) return true;
        // The journal mode is only changed in a file known to be a catalogue.
        if (!RunUpgrade() || !CheckTables() || !SetJournalMode(*FDatabase, path)) {
            qWarning("catalogue: %s cannot be used%s%s", qUtf8Printable(path),
                     FDatabase->LastErrorMessage().isEmpty() ? "" : ": ",
                     qUtf8Printable(FDatabase->LastErrorMessage()));
            FDatabase->Close();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        qWarning("catalogue: connecting failed: %s", e.what());
        FDatabase->Close();
        return false;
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
    TDataBaseVersion version(*FDatabase, FPrompts);
    return version.UpgradeSchema();
}

bool TDataBaseService::CheckTables() {
    FTableCheckFailed = true;
    if (!IsConnected()) return false;
    QStringList tables;
    {
        SqliteStmt list(*FDatabase, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                    "'sqlite\\_%' ESCAPE '\\'");
        while (list.Next())
            tables << list.Text(0);
        if (list.Failed()) return false;
    }
    for (const QString& expected : ExpectedCatalogueTables())
        if (!tables.contains(expected, Qt::CaseInsensitive)) {
            qWarning("catalogue: table %s is missing", qUtf8Printable(expected));
            return false;
        }
    // The names come from the file: quoted, never pasted.
    for (const QString& table : tables) {
        SqliteStmt open(*FDatabase, "SELECT * FROM " + SqliteDb::QuoteIdentifier(table) + " LIMIT 0");
        if (!open.IsValid() || !open.Exec()) return false;
    }
    FTableCheckFailed = false;
    return true;
}
