/*
 * Drives the service that finds, creates, checks, upgrades and opens the catalogue file, on
 * success and on failure. Old catalogues are built from cumulative SQL scripts with a chosen
 * version stamp, DB.ini is pointed at them, and ConnectDatabase is run. The outcome is read back
 * with raw SQL, through a second connection where the service has closed its own, and upgraded
 * schemas are compared with a newly created one. Callbacks stand in for the user, so a test sets
 * the answer and sees whether a question was asked.
 */
#include "DatabaseTestSupport.h"

#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"
#include "browser/database/DataBaseVersion.h"
#include "platform/ini/IniFile.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// A catalogue as the first schema version had it.
const char* const KVersion1 =
    "CREATE TABLE ARCHIV (ID INTEGER PRIMARY KEY AUTOINCREMENT, FOLDER_ID INTEGER NOT NULL, FILENAME TEXT "
    "NOT NULL, "
    "FILEEXT TEXT, FOLDERNAME TEXT, IMAGE_ID INTEGER DEFAULT -1, DELETED INTEGER NOT NULL DEFAULT 0, "
    "FOLDERHASH "
    "INTEGER, CAMERA TEXT, KEYWORDS TEXT);"
    "CREATE INDEX ARCHIV_IndexFolder ON ARCHIV(FOLDER_ID, FILENAME);"
    "CREATE INDEX ARCHIV_IndexFolderHash ON ARCHIV(FOLDERHASH);"
    "CREATE TABLE FOLDERS (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT NOT NULL, UPPERNAME TEXT NOT "
    "NULL);"
    "CREATE INDEX FOLDERS_IndexName ON FOLDERS(NAME);"
    "CREATE TABLE ICONS (ID INTEGER PRIMARY KEY); CREATE TABLE NOTSCANNFOLDERS (ID INTEGER PRIMARY KEY);"
    "CREATE TABLE PARAMS (ID INTEGER PRIMARY KEY); CREATE TABLE SAFES (ID INTEGER PRIMARY KEY);"
    "CREATE TABLE IMAGES (ID INTEGER PRIMARY KEY AUTOINCREMENT, THUMBNAIL BLOB, HASHCODE TEXT NOT NULL, "
    "MODIFIED "
    "REAL, SAFEID INTEGER);"
    "CREATE TABLE SETTINGS (PARAMNAME TEXT NOT NULL, PARAMVALUE TEXT);"
    "CREATE TABLE VIRTUALARCHIV (VIRTUAL_ID INTEGER); CREATE TABLE VIRTUALFOLDERS (ID INTEGER, FULLPATH "
    "TEXT);";

// What versions 2 to 8 added.
const char* const KUpTo8 =
    "DROP INDEX FOLDERS_IndexName; CREATE INDEX FOLDERS_IndexName ON FOLDERS(UPPERNAME);"
    "ALTER TABLE ARCHIV ADD COLUMN VIDEO INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE ARCHIV ADD COLUMN LATITUDE REAL; ALTER TABLE ARCHIV ADD COLUMN LONGITUDE REAL;"
    "CREATE INDEX VIRTUALARCHIV_IndexCategory ON VIRTUALARCHIV(VIRTUAL_ID);"
    "CREATE INDEX VIRTUALFOLDERS_IndexID ON VIRTUALFOLDERS(ID);"
    "CREATE INDEX VIRTUALFOLDERS_IndexFPath ON VIRTUALFOLDERS(FULLPATH COLLATE NOCASE);"
    "ALTER TABLE ARCHIV ADD COLUMN FORMATTYPE INTEGER; ALTER TABLE ARCHIV ADD COLUMN DATECREATED REAL;"
    "ALTER TABLE ARCHIV ADD COLUMN TITLE TEXT; ALTER TABLE ARCHIV ADD COLUMN AUTHOR TEXT;"
    "ALTER TABLE ARCHIV ADD COLUMN COPYRIGHT TEXT; ALTER TABLE ARCHIV ADD COLUMN DESCRIPTION TEXT;"
    "ALTER TABLE ARCHIV ADD COLUMN LENS TEXT; ALTER TABLE ARCHIV ADD COLUMN CAMERAMAKE TEXT;"
    "ALTER TABLE ARCHIV ADD COLUMN BITSPERPIXEL INTEGER; ALTER TABLE ARCHIV ADD COLUMN COLORPROFILE TEXT;"
    "ALTER TABLE ARCHIV ADD COLUMN EXPOSURETIME REAL; ALTER TABLE ARCHIV ADD COLUMN EXPOSUREPROGRAM INTEGER;"
    "ALTER TABLE ARCHIV ADD COLUMN APERTURE REAL; ALTER TABLE ARCHIV ADD COLUMN ISO INTEGER;"
    "ALTER TABLE ARCHIV ADD COLUMN EXPOSUREBIAS REAL; ALTER TABLE ARCHIV ADD COLUMN FLASH INTEGER;"
    "ALTER TABLE ARCHIV ADD COLUMN FOCALLENGTH REAL; ALTER TABLE ARCHIV ADD COLUMN FOCALLENGTH35 REAL;"
    "ALTER TABLE ARCHIV ADD COLUMN EXPOSUREMODE INTEGER; ALTER TABLE ARCHIV ADD COLUMN SCENETYPE INTEGER;"
    "ALTER TABLE ARCHIV ADD COLUMN WHITEBALANCE INTEGER; ALTER TABLE ARCHIV ADD COLUMN LIGHTSOURCE INTEGER;"
    "ALTER TABLE ARCHIV ADD COLUMN ORIENTATION INTEGER; ALTER TABLE ARCHIV ADD COLUMN FOCUSMODE TEXT;";

// The log table as version 11 had it. Its event index is gone again in version 12, so
// MakeOldCatalogue drops it for that version.
const char* const KUpTo11 =
    "CREATE TABLE IMAGELOG (ID INTEGER PRIMARY KEY AUTOINCREMENT, ARCHIVID INTEGER, EVENTTYPE "
    "INTEGER, \"DATE\" REAL, APPNAME TEXT, \"COUNT\" INTEGER, PATHIN TEXT, PATHOUT TEXT, "
    "CAPTION TEXT);"
    "CREATE INDEX IMAGELOG_IndexArchiv ON IMAGELOG(ARCHIVID);"
    "CREATE INDEX IMAGELOG_IndexEvent ON IMAGELOG(EVENTTYPE);";

// Folders 1 and 3 hold files, folder 2 is empty.
const char* const KFolderRows =
    "INSERT INTO FOLDERS (ID, NAME, UPPERNAME) VALUES (1, '/a/', '/A/'), (2, '/b/', "
    "'/B/'), (3, '/c/', '/C/');"
    "INSERT INTO ARCHIV (FOLDER_ID, FILENAME) VALUES (1, 'x.jpg'), (3, 'y.jpg');";

// Writes an old catalogue at the given version (0: no version row) and points DB.ini at it.
QString MakeOldCatalogue(const QString& folder, int version, const QString& extra = QString()) {
    // The file is deliberately not called quenvar.dat: the service can reach it only through the
    // DB.ini entry written below.
    const QString path = folder + "old.dat";
    SqliteDb db;
    EXPECT_TRUE(db.Open(path, true));
    // The scripts build on each other and are picked by threshold. Version 3, for example, gets
    // the tables of version 1 and just the stamp 3, because only 8, 11 and 12 have additions here.
    QString script = KVersion1;
    if (version >= 8) script += KUpTo8;
    if (version >= 11) script += KUpTo11;
    if (version >= 12) script += "DROP INDEX IMAGELOG_IndexEvent;";
    script += KFolderRows;
    // The stamp is text in a SETTINGS row. Without that row the service has to treat the catalogue
    // as older than any stamped one.
    if (version > 0) script += QString("INSERT INTO SETTINGS VALUES ('DBVERSION', '%1');").arg(version);
    // Comes last, so a test can alter or drop what the scripts above have made.
    script += extra;
    EXPECT_TRUE(db.Exec(script)) << db.LastErrorMessage().toStdString();
    IniFile(folder + "DB.ini").WriteString("DataBase", "FileName", path);
    return path;
}

// Reads the schema straight from CreateCatalogue, without ConnectDatabase in between. Upgraded
// catalogues are held to this, so a change to the creation schema without a matching upgrade makes
// the ladder test fail.
QMap<QString, QString> FreshShape() {
    const QString folder = CommonFolder("fresh-shape");
    EXPECT_TRUE(TDataBaseService::CreateCatalogue(folder + "quenvar.dat"));
    SqliteDb db;
    EXPECT_TRUE(db.Open(folder + "quenvar.dat"));
    return SchemaShape(db);
}

} // namespace

// The order under test is the file named in DB.ini, then quenvar.dat in the common folder, then a
// new file there. Locating is tested apart from connecting; only the last block tries to connect,
// and there it must fail.
TEST(DatabaseService, LocateOrder) {
    PromptRecorder rec;
    SqliteDb db;

    // Nothing there: a new catalogue in the common folder, recorded in DB.ini.
    {
        const QString folder = CommonFolder("locate-new");
        TDataBaseService service(&db, folder, rec.Prompts());
        EXPECT_EQ(service.LocateDatabaseFile(), folder + "quenvar.dat");
        EXPECT_TRUE(QFileInfo(folder + "quenvar.dat").isFile());
        EXPECT_EQ(IniFile(folder + "DB.ini").ReadString("DataBase", "FileName"), folder + "quenvar.dat");
        // The pattern catches a leftover file with any suffix behind the catalogue name.
        EXPECT_TRUE(QDir(folder).entryList({"quenvar.dat.*"}, QDir::Files).isEmpty()) << "no temporary left";
    }
    // DB.ini names an existing file elsewhere: it wins and DB.ini stays.
    {
        const QString folder = CommonFolder("locate-ini");
        const QString elsewhere = CommonFolder("locate-ini-target") + "my catalogue.dat";
        ASSERT_TRUE(TDataBaseService::CreateCatalogue(elsewhere));
        // A common catalogue exists as well, so the file named in DB.ini has to win by preference
        // and not because it is the only one.
        ASSERT_TRUE(TDataBaseService::CreateCatalogue(folder + "quenvar.dat"));
        IniFile(folder + "DB.ini").WriteString("DataBase", "FileName", elsewhere);
        TDataBaseService service(&db, folder, rec.Prompts());
        EXPECT_EQ(service.LocateDatabaseFile(), elsewhere);
        EXPECT_EQ(IniFile(folder + "DB.ini").ReadString("DataBase", "FileName"), elsewhere);
    }
    // DB.ini names a missing file (or a folder): the common file is used and DB.ini is rewritten.
    for (const QString& stale : {QString("/nonexistent/x.dat"), ovtest::sandboxRoot()}) {
        // Both rounds use the same folder name. CommonFolder empties it, so the second round does
        // not see the DB.ini repaired in the first.
        const QString folder = CommonFolder("locate-stale");
        ASSERT_TRUE(TDataBaseService::CreateCatalogue(folder + "quenvar.dat"));
        // Kept to compare byte for byte: falling back to the common file must not recreate or
        // touch it.
        const QByteArray before = ovtest::readFile(folder + "quenvar.dat");
        IniFile(folder + "DB.ini").WriteString("DataBase", "FileName", stale);
        TDataBaseService service(&db, folder, rec.Prompts());
        EXPECT_EQ(service.LocateDatabaseFile(), folder + "quenvar.dat");
        EXPECT_EQ(IniFile(folder + "DB.ini").ReadString("DataBase", "FileName"), folder + "quenvar.dat");
        EXPECT_EQ(ovtest::readFile(folder + "quenvar.dat"), before)
            << "an existing catalogue is not replaced";
        // Creation refuses a path that is already taken, which protects an existing catalogue from
        // being overwritten.
        EXPECT_FALSE(TDataBaseService::CreateCatalogue(folder + "quenvar.dat"));
        // A journal beside the stale path would mean that a database had been opened there.
        EXPECT_FALSE(QFileInfo::exists(stale + "-wal"));
    }
    // Checked before the next block, which provokes an error on purpose and expects it to be the
    // first one recorded.
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.join('\n').toStdString();

    // A folder that cannot be made: empty result and the message.
    {
        // An ordinary file stands where a parent folder is needed, so making the directory fails
        // whatever rights the user has.
        const QString blocker = CommonFolder("locate-blocked") + "file";
        ASSERT_TRUE(ovtest::writeFile(blocker, "x"));
        TDataBaseService service(&db, blocker + "/Common/", rec.Prompts());
        EXPECT_TRUE(service.LocateDatabaseFile().isEmpty());
        ASSERT_EQ(rec.errors.size(), 1);
        EXPECT_EQ(rec.errors[0], "Error. Can not create directory " + blocker + "/Common/");
        EXPECT_FALSE(service.ConnectDatabase(true));
    }
}

TEST(DatabaseService, FreshCatalogueConnectsAtCurrentVersionAndReconnectChangesNothing) {
    PromptRecorder rec;
    const QString folder = CommonFolder("fresh");
    SqliteDb db;
    TDataBaseService service(&db, folder, rec.Prompts());
    ASSERT_TRUE(service.ConnectDatabase(true));
    EXPECT_TRUE(service.IsConnected());
    EXPECT_FALSE(service.TableCheckFailed());
    EXPECT_EQ(SchemaVersionText(db), "12");
    const auto shape = SchemaShape(db);
    // COPY_HISTORY is named on its own, so its presence is demanded in addition to the expected
    // list.
    const QStringList tables = ExpectedCatalogueTables() << "COPY_HISTORY";
    for (const QString& table : tables)
        EXPECT_TRUE(shape.contains("table " + table)) << table.toStdString();
    const QStringList indexes = {"ARCHIV_IndexFolder",     "ARCHIV_IndexFolderHash",
                                 "FOLDERS_IndexName",      "IMAGES_HashCode",
                                 "SETTINGS_ParamName",     "VIRTUALARCHIV_IndexCategory",
                                 "VIRTUALFOLDERS_IndexID", "VIRTUALFOLDERS_IndexFPath",
                                 "IMAGELOG_IndexArchiv",   "COPY_HISTORY_IndexImage"};
    for (const QString& index : indexes)
        EXPECT_TRUE(shape.contains("index " + index)) << index.toStdString();
    // The first schema version had an index of this same name over NAME. Checking the name alone
    // would miss an index left on the wrong column.
    EXPECT_EQ(shape.value("index FOLDERS_IndexName"), "FOLDERS(UPPERNAME)");
    EXPECT_EQ(shape.value("index IMAGES_HashCode"), "IMAGES(HASHCODE)");
    // Looks for any index over the column, so one under a different name would be found too.
    EXPECT_FALSE(TDataBaseVersion::HasIndexOver(db, "IMAGELOG", "EVENTTYPE"));
    SqliteStmt mode(db, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.Next());
    EXPECT_EQ(mode.Text(0), "wal");

    ASSERT_TRUE(service.ConnectDatabase(true));
    // The schema comparison covers changes to tables and indexes; the change counter below covers
    // rows.
    EXPECT_EQ(SchemaShape(db), shape);
    EXPECT_EQ(SchemaVersionText(db), "12");
    // total_changes counts the rows inserted, updated or deleted on this connection. Zero means
    // that connecting to a current catalogue wrote no row, not even the version again.
    EXPECT_EQ(Scalar(db, "SELECT total_changes()"), 0);
    EXPECT_TRUE(rec.questions.isEmpty());
}

TEST(DatabaseService, OldCataloguesUpgradeStepByStep) {
    // Built once, since every start version must end in the same schema.
    const auto fresh = FreshShape();
    // The purge belongs to the step to 10, so starts at 0, 1 and 8 pass through it while 11 and 12
    // are already beyond it. Version 0 stands for a catalogue without a version row.
    const struct {
        int version;
        bool purged;
    } cases[] = {{0, true}, {1, true}, {8, true}, {11, false}, {12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        PromptRecorder rec;
        const QString folder = CommonFolder("ladder");
        MakeOldCatalogue(folder, c.version);
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        ASSERT_TRUE(service.ConnectDatabase(true)) << db.LastErrorMessage().toStdString();
        EXPECT_EQ(SchemaVersionText(db), "12");
        // The old SETTINGS table has no unique constraint. An upgrade that inserted a new stamp
        // instead of replacing the old one would leave two rows, and start 0 has to gain its
        // first.
        EXPECT_EQ(Scalar(db, "SELECT count(*) FROM SETTINGS WHERE PARAMNAME = 'DBVERSION'"), 1);
        EXPECT_EQ(SchemaShape(db), fresh);
        // The purge of the step to 10 keeps exactly the folders that hold files.
        EXPECT_EQ(ScalarText(db, "SELECT group_concat(ID) FROM (SELECT ID FROM FOLDERS ORDER BY ID)"),
                  c.purged ? "1,3" : "1,2,3");
        // Purging empty folders must leave the file rows alone.
        EXPECT_EQ(Scalar(db, "SELECT count(*) FROM ARCHIV"), 2);
        EXPECT_TRUE(rec.questions.isEmpty());
    }
}

TEST(DatabaseService, FailingStepKeepsTheVersionBeforeIt) {
    // VIDEO already exists, so the step from 4 to 5 fails after 3 to 4 succeeded.
    PromptRecorder rec;
    const QString folder = CommonFolder("failing-step");
    // Stamp 3 comes with the version 1 tables, which lack VIDEO, so the extra column can be added
    // here. SQLite then refuses to add a second column of that name during the upgrade.
    const QString path = MakeOldCatalogue(folder, 3, "ALTER TABLE ARCHIV ADD COLUMN VIDEO INTEGER;");
    SqliteDb db;
    TDataBaseService service(&db, folder, rec.Prompts());
    EXPECT_FALSE(service.ConnectDatabase(true));
    // A failed connect closes the database, so the result has to be read through a connection of
    // its own.
    EXPECT_FALSE(db.IsOpen());

    SqliteDb check;
    ASSERT_TRUE(check.Open(path));
    // The stamp moved from 3 to 4, so the successful step was kept with its version although the
    // next one failed.
    EXPECT_EQ(SchemaVersionText(check), "4");
    // LATITUDE is a later addition than VIDEO; its absence shows that the upgrade stopped at the
    // failure.
    EXPECT_FALSE(SchemaShape(check).value("table ARCHIV").contains("LATITUDE"));
}

TEST(DatabaseService, TableCheck) {
    PromptRecorder rec;
    SqliteDb db;
    {
        const QString folder = CommonFolder("check-missing");
        // With stamp 12 there is no version step left to run, so the missing SAFES table itself
        // must stop the connect. TableCheckFailed tells the caller of this cause.
        MakeOldCatalogue(folder, 12, "DROP TABLE SAFES;");
        TDataBaseService service(&db, folder, rec.Prompts());
        EXPECT_FALSE(service.ConnectDatabase(true));
        EXPECT_TRUE(service.TableCheckFailed());
        EXPECT_FALSE(db.IsOpen());
    }
    {
        // An extra table, even one with an awkward name, is opened and otherwise ignored.
        const QString folder = CommonFolder("check-extra");
        // The doubled quote stands for one quote inside the name, which is therefore odd"name; --.
        // SQL that pasted such a name in unquoted would break.
        MakeOldCatalogue(folder, 12, "CREATE TABLE \"odd\"\"name; --\" (X);");
        TDataBaseService service(&db, folder, rec.Prompts());
        EXPECT_TRUE(service.ConnectDatabase(true));
        EXPECT_FALSE(service.TableCheckFailed());
    }
}

TEST(DatabaseService, ExclusiveAccessIsRetriedOrGivenUp) {
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry);
        const QString folder = CommonFolder("exclusive");
        // Version 11 leaves one step to do, and that is what needs the exclusive access.
        const QString path = MakeOldCatalogue(folder, 11);
        SqliteDb other;
        ASSERT_TRUE(other.Open(path));
        // In WAL mode another writer does not block readers. The service can thus still open the
        // file and read its version, and meets the lock when it wants to upgrade.
        ASSERT_TRUE(other.Exec("PRAGMA journal_mode = WAL"));
        // Held through a pointer so that the answer callback can release the lock in the middle of
        // the connect.
        auto hold = std::make_unique<SqliteTxn>(other, SqliteTxn::Exclusive);
        ASSERT_TRUE(hold->Active());

        PromptRecorder rec;
        // Releases the lock before answering yes, so the second attempt finds the catalogue free.
        // On no the lock stays and the connect has to give up.
        rec.answer = [&](const QString&) {
            if (retry) hold.reset();
            return retry;
        };
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        // A short wait keeps the test quick, as the lock cannot go away before the question is
        // asked.
        service.SetBusyTimeout(20);
        EXPECT_EQ(service.ConnectDatabase(true), retry);
        // Exactly one question: a successful retry must not ask again.
        ASSERT_EQ(rec.questions.size(), 1);
        EXPECT_EQ(rec.questions[0], "DB_Service_DB_Exclusive_Error_Mes.");
        // Does nothing if the callback has already let go; otherwise it ends the transaction
        // before the version is read.
        hold.reset();
        EXPECT_EQ(SchemaVersionText(other), retry ? "12" : "11");
    }
}

TEST(DatabaseService, DamagedOrForeignFilesFailCleanlyOrAreSetAside) {
    // The length 28 takes in the literal's closing zero, and 300 repeats make 8400 bytes. They do
    // not begin with the SQLite header, so the file cannot be read as a database.
    const QByteArray foreign = QByteArray("\x01\x02 not a catalogue of ours ", 28).repeated(300);
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair);
        PromptRecorder rec;
        // One answer decides the whole outcome: yes sets the file aside and starts a new
        // catalogue, no fails the connect and leaves everything in place.
        rec.answer = [&](const QString&) { return repair; };
        const QString folder = CommonFolder("damaged");
        const QString path = folder + "quenvar.dat";
        ASSERT_TRUE(ovtest::writeFile(path, foreign));
        // A journal left beside the bad file must not be replayed into the new one.
        ASSERT_TRUE(ovtest::writeFile(path + "-wal", "stale journal"));
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        EXPECT_EQ(service.ConnectDatabase(true), repair);
        ASSERT_EQ(rec.questions.size(), 1);
        EXPECT_TRUE(rec.questions[0].contains("repair"));
        // The name must end in a digit, so companions with an ending such as -wal are not counted
        // as the kept catalogue.
        const QStringList kept = QDir(folder).entryList({"quenvar.dat.damaged-*[0-9]"}, QDir::Files);
        if (repair) {
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(ovtest::readFile(folder + kept[0]), foreign) << "the user's file is kept";
            // The new catalogue may have a journal of its own under this name, so the content is
            // compared instead of asking that the file be absent.
            EXPECT_NE(ovtest::readFile(path + "-wal"), "stale journal");
            EXPECT_EQ(SchemaVersionText(db), "12");
        } else {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(ovtest::readFile(path), foreign) << "nothing is written to a file we cannot read";
        }
    }
    // Files that open but are not usable catalogues fail without a question.
    const struct {
        // Both scripts make valid SQLite databases. They differ from the damaged file above in
        // that reading works and only the content is wrong.
        const char* name;
        const char* script;
    } unusable[] = {{"no settings", "CREATE TABLE X (Y);"},
                    {"version not a number", "CREATE TABLE SETTINGS (PARAMNAME, PARAMVALUE);"
                                             "INSERT INTO SETTINGS VALUES ('DBVERSION', 'twelve');"}};
    for (const auto& u : unusable) {
        SCOPED_TRACE(u.name);
        PromptRecorder rec;
        const QString folder = CommonFolder("unusable");
        SqliteDb make;
        ASSERT_TRUE(make.Open(folder + "quenvar.dat", true));
        ASSERT_TRUE(make.Exec(u.script));
        // Closed first, so that the service meets no other connection and the bytes read next are
        // the final ones.
        make.Close();
        const QByteArray before = ovtest::readFile(folder + "quenvar.dat");
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        EXPECT_FALSE(service.ConnectDatabase(true));
        EXPECT_FALSE(db.IsOpen());
        // No repair is offered, since the file is intact and may belong to another program.
        EXPECT_TRUE(rec.questions.isEmpty());
        // Even switching to WAL rewrites bytes in the file header, so the content has to be judged
        // before any such setting is applied.
        EXPECT_EQ(ovtest::readFile(folder + "quenvar.dat"), before)
            << "a file that is not ours stays as it was";
    }
}

TEST(DatabaseService, StartTestConnectsInTheDefaultCommonFolder) {
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quenvar/Common/quenvar.dat";
    // The calls below create files at the default location, so it has to lie inside the sandbox
    // and not in the user's own data.
    EXPECT_TRUE(expected.startsWith(ovtest::sandboxRoot()));
    EXPECT_TRUE(TryDatabaseConnection());
    EXPECT_TRUE(QFileInfo(expected).isFile());
    // Made without a folder or prompts, this connection has to find its catalogue by itself.
    TpvDatabaseConnection connection;
    EXPECT_TRUE(connection.Connected());
}

TEST(DatabaseService, LargeFolderPurgeShowsProgressAndCanBeCancelled) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        const QString folder = CommonFolder("purge-progress");
        // The query counts from 10 to 3000 and adds 2991 folders without files. With the three
        // standard ones that makes 2994, of which only folders 1 and 3 hold files. Version 8 puts
        // the purge still ahead.
        const QString path = MakeOldCatalogue(
            folder, 8,
            "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO FOLDERS (ID, NAME, UPPERNAME) SELECT i, '/f' || i || '/', '/F' || i || '/' FROM n;");
        // Records the callbacks in order, so the test can check that the display is opened first
        // and closed last.
        QStringList calls;
        TDataBasePrompts prompts;
        prompts.ProgressBegin = [&](const QString& caption, const QString& message, const QString& button) {
            calls << "begin " + caption + " | " + message + " | " + button;
        };
        // Returning false is how the user's cancel reaches the running purge.
        prompts.ProgressStep = [&](int) {
            calls << "step";
            return !cancel;
        };
        prompts.ProgressEnd = [&] { calls << "end"; };
        SqliteDb db;
        TDataBaseService service(&db, folder, prompts);
        EXPECT_EQ(service.ConnectDatabase(true), !cancel);
        // At least one step must be reported between begin and end, or a cancel could never get
        // through.
        ASSERT_GE(calls.size(), 3);
        EXPECT_EQ(calls.first(), "begin Please wait | Database updating... | Cancel");
        // The display has to be closed after a cancel as well, or it would stay on the screen.
        EXPECT_EQ(calls.last(), "end");
        SqliteDb check;
        ASSERT_TRUE(check.Open(path));
        // A cancel undoes the purge as a whole: all 2994 folders and stamp 8 are still there, so a
        // later connect can start over. Otherwise the upgrade runs on to 12 and two folders
        // remain.
        EXPECT_EQ(SchemaVersionText(check), cancel ? "8" : "12");
        EXPECT_EQ(Scalar(check, "SELECT count(*) FROM FOLDERS"), cancel ? 2994 : 2);
    }
}
