// The catalogue file as users' machines leave it: empty, missing, read-only, held by another program or
// damaged. Each case must let the program go on, say what is wrong with which file, and never lose what the
// file still holds.
#include "DatabaseTestSupport.h"

#include "browser/database/CatalogueRepair.h"
#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"
#include "browser/database/ImageLog.h"
#include "platform/ini/IniFile.h"
#include "support/ChildTask.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace dbtest;

namespace {

constexpr int Thumbnails = 300;

QByteArray ThumbnailBytes(int i) {
    QByteArray bytes(3000, '\0');
    for (int j = 0; j < bytes.size(); ++j)
        bytes[j] = char((i * 31 + j * 7 + j / 256) & 0xFF);
    return bytes;
}

QString ThumbnailKey(int i) {
    return QString("KEY%1").arg(i, 4, 10, QChar('0'));
}

// A catalogue with a folder, and a file and a note per thumbnail, everything in the file itself (no journal).
// The small tables come first, so that damage to the back of the file hits thumbnails.
QString MakeFilledCatalogue(const QString& folder) {
    const QString path = folder + "quenvar.dat";
    EXPECT_TRUE(TDataBaseService::CreateCatalogue(path));
    SqliteDb db;
    EXPECT_TRUE(db.Open(path));
    {
        SqliteTxn txn(db);
        EXPECT_TRUE(db.Exec("INSERT INTO FOLDERS (ID, NAME, UPPERNAME) VALUES (1, '/photos/', '/PHOTOS/')"));
        SqliteStmt image(db,
                         "INSERT INTO IMAGES (ID, THUMBNAIL, HASHCODE, MODIFIED) VALUES (?1, ?2, ?3, 45000)");
        SqliteStmt file(db, "INSERT INTO ARCHIV (ID, FOLDER_ID, FILENAME, IMAGE_ID, LATITUDE, LONGITUDE) "
                            "VALUES (?1, 1, ?2, ?1, 12.5, 8.25)");
        SqliteStmt note(db, "INSERT INTO IMAGELOG (ARCHIVID, EVENTTYPE, CAPTION) VALUES (?1, 10, ?2)");
        for (int i = 1; i <= Thumbnails; ++i) {
            file.Reset();
            file.Bind(1, i);
            file.Bind(2, QString("IMG_%1.JPG").arg(i));
            EXPECT_TRUE(file.Exec());
            note.Reset();
            note.Bind(1, i);
            note.Bind(2, QString("note %1").arg(i));
            EXPECT_TRUE(note.Exec());
        }
        for (int i = 1; i <= Thumbnails; ++i) {
            image.Reset();
            image.Bind(1, i);
            image.Bind(2, ThumbnailBytes(i));
            image.Bind(3, ThumbnailKey(i));
            EXPECT_TRUE(image.Exec());
        }
        EXPECT_TRUE(txn.Commit());
    }
    EXPECT_TRUE(db.Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    db.Close();
    return path;
}

constexpr int LoggedThumbnails = 20;

// More thumbnails that stay in the write-ahead log beside the file, as after a program that ended abruptly.
void AddLoggedThumbnails(const QString& path) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(path));
    SqliteStmt image(db, "INSERT INTO IMAGES (ID, THUMBNAIL, HASHCODE) VALUES (?1, ?2, ?3)");
    for (int i = Thumbnails + 1; i <= Thumbnails + LoggedThumbnails; ++i) {
        image.Reset();
        image.Bind(1, i);
        image.Bind(2, ThumbnailBytes(i));
        image.Bind(3, ThumbnailKey(i));
        ASSERT_TRUE(image.Exec());
    }
    db.LeaveJournalOnClose();
    db.Close();
    ASSERT_GT(QFileInfo(path + "-wal").size(), 0);
}

QByteArray Noise(int size, int seed) {
    QByteArray bytes(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (char& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = char(x >> 24);
    }
    return bytes;
}

// A page of noise in the middle of the file: damage that only an integrity check finds. The damaged bytes.
QByteArray DamageMiddlePage(const QString& path, int seed) {
    QByteArray damaged = ovtest::readFile(path);
    damaged.replace(damaged.size() / 2, 4096, Noise(4096, seed));
    EXPECT_TRUE(ovtest::writeFile(path, damaged));
    return damaged;
}

QStringList KeptFiles(const QString& folder) {
    return QDir(folder).entryList({"quenvar.dat.damaged-*[0-9]"}, QDir::Files);
}

void SetWritable(const QString& path, bool writable) {
    QFile::Permissions p = QFile::permissions(path);
    const auto write =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::WriteUser;
    QFile::setPermissions(path,
                          writable ? (p | QFileDevice::WriteOwner | QFileDevice::WriteUser) : (p & ~write));
}

} // namespace

TEST(CatalogueFaults, EmptyOrMissingCatalogueIsMadeAfresh) {
    // A file of no bytes holds nothing to lose: it is not damage, and no question is asked.
    const struct {
        const char* name;
        bool elsewhere; // DB.ini points at a file outside the common folder
        bool empty;
    } cases[] = {
        {"missing", false, false}, {"empty", false, true}, {"empty where DB.ini points", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = CommonFolder("empty");
        const QString path = c.elsewhere ? folder + "other/quenvar.dat" : folder + "quenvar.dat";
        if (c.empty) {
            ASSERT_TRUE(ovtest::writeFile(path, QByteArray()));
        }
        if (c.elsewhere) IniFile(folder + "DB.ini").WriteString("DataBase", "FileName", path);
        PromptRecorder rec;
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        service.SetIntegrityCheck(StartIntegrityCheckMs);
        ASSERT_TRUE(service.ConnectDatabase(true));
        EXPECT_TRUE(service.Status().Usable());
        EXPECT_EQ(db.FileName(), path);
        EXPECT_EQ(SchemaVersionText(db), "12");
        EXPECT_TRUE(rec.questions.isEmpty());
        EXPECT_TRUE(rec.errors.isEmpty());
        EXPECT_TRUE(KeptFiles(QFileInfo(path).path()).isEmpty());
    }
}

TEST(CatalogueFaults, ReadOnlyCatalogueIsReadButNeverWritten) {
    for (const bool folderReadOnly : {false, true}) {
        SCOPED_TRACE(folderReadOnly ? "read-only folder" : "read-only file");
        const QString folder = CommonFolder(folderReadOnly ? "read-only-folder" : "read-only-file");
        const QString path = MakeFilledCatalogue(folder);
        const QByteArray before = ovtest::readFile(path);
        const QString locked = folderReadOnly ? QString(folder).chopped(1) : path;
        SetWritable(locked, false);

        PromptRecorder rec;
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        service.SetIntegrityCheck(StartIntegrityCheckMs);
        EXPECT_TRUE(service.ConnectDatabase(true)) << "what the file holds can still be read";
        EXPECT_EQ(service.Status().Problem, TCatalogueProblem::ReadOnly);
        EXPECT_EQ(Scalar(db, "SELECT count(*) FROM IMAGES"), Thumbnails);
        TpvDataBaseHelper helper(&db);
        EXPECT_EQ(helper.InsertThumbnail("NEW", "bytes", 45000), -1);
        EXPECT_TRUE(rec.questions.isEmpty());
        const QString text = CatalogueProblemText(service.Status());
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains("read-only")) << text.toStdString();
        db.Close();
        SetWritable(locked, true);
        EXPECT_EQ(ovtest::readFile(path), before);
    }
}

TEST(CatalogueFaults, LockedCatalogueIsNamedAndTheSessionKeepsThumbnailsElsewhere) {
    const struct {
        const char* name;
        const char* hold;
    } locks[] = {
        {"exclusive transaction", "PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE"},
        {"exclusive locking mode", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                   "UPDATE SETTINGS SET PARAMVALUE = PARAMVALUE; COMMIT"},
    };
    for (const auto& l : locks) {
        SCOPED_TRACE(l.name);
        const QString folder = CommonFolder("locked");
        const QString path = MakeFilledCatalogue(folder);
        SqliteDb other;
        ASSERT_TRUE(other.Open(path));
        ASSERT_TRUE(other.Exec(l.hold)) << other.LastErrorMessage().toStdString();

        PromptRecorder rec;
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        service.SetBusyTimeout(20);
        service.SetIntegrityCheck(StartIntegrityCheckMs);
        EXPECT_FALSE(service.ConnectDatabase(true));
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(service.Status().Problem, TCatalogueProblem::Locked);
        EXPECT_TRUE(rec.questions.isEmpty()) << "a locked file is not damaged";
        const QString text = CatalogueProblemText(service.Status());
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains("locked")) << text.toStdString();
        EXPECT_TRUE(KeptFiles(folder).isEmpty());
    }

    // The start's check finds the same, and the strips then keep their thumbnails in a catalogue of the
    // session.
    const QString folder = CommonFolder("locked-start");
    const QString path = MakeFilledCatalogue(folder);
    SqliteDb other;
    ASSERT_TRUE(other.Open(path));
    ASSERT_TRUE(other.Exec(locks[0].hold));
    const TCatalogueStatus status = CheckCatalogueAtStart(folder);
    EXPECT_EQ(status.Problem, TCatalogueProblem::Locked);
    EXPECT_EQ(SessionCatalogueStatus().Problem, TCatalogueProblem::Locked);
    const QString session = CatalogueFileForThumbnails();
    ASSERT_FALSE(session.isEmpty());
    EXPECT_NE(QFileInfo(session).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_EQ(CatalogueFileForThumbnails(), session);
    SqliteDb strip;
    ASSERT_TRUE(strip.Open(session));
    EXPECT_GT(TpvDataBaseHelper(&strip).InsertThumbnail("KEY", ThumbnailBytes(1), 45000), 0);
    SetSessionCatalogueStatus(TCatalogueStatus());
}

TEST(CatalogueFaults, DamageIsFoundAtTheStartAndRepairKeepsWhatCanBeRead) {
    const auto garbagePage = [](QByteArray b) {
        const qsizetype page = 4096 * (b.size() / 4096 * 2 / 3);
        b.replace(page, 4096, Noise(4096, 1));
        return b;
    };
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
        bool somethingReadable;
        bool withLog = false; // newer thumbnails wait in the write-ahead log
    } cases[] = {
        {"a page of garbage", garbagePage, true},
        {"a page of garbage, newer rows in the log", garbagePage, true, true},
        {"cut short", [](const QByteArray& b) { return b.left(b.size() * 6 / 10); }, true},
        {"second half zeroed",
         [](QByteArray b) {
             b.replace(b.size() / 2, b.size() - b.size() / 2, QByteArray(b.size() - b.size() / 2, '\0'));
             return b;
         },
         true},
        {"header of garbage",
         [](QByteArray b) {
             b.replace(0, 100, Noise(100, 2));
             return b;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = CommonFolder("damaged-" + QString(c.name).replace(' ', '-'));
        const QString path = MakeFilledCatalogue(folder);
        if (c.withLog) AddLoggedThumbnails(path);
        const QByteArray log = ovtest::readFile(path + "-wal");
        const QByteArray damaged = c.damage(ovtest::readFile(path));
        ASSERT_TRUE(ovtest::writeFile(path, damaged));

        PromptRecorder rec;
        rec.answer = [](const QString&) { return true; };
        SqliteDb db;
        TDataBaseService service(&db, folder, rec.Prompts());
        service.SetIntegrityCheck(StartIntegrityCheckMs);
        ASSERT_TRUE(service.ConnectDatabase(true));
        EXPECT_TRUE(service.Status().Usable());

        // The question says what will happen, the answer how it went and where the damaged file is.
        const QStringList kept = KeptFiles(folder);
        ASSERT_EQ(kept.size(), 1);
        ASSERT_EQ(rec.questions.size(), 1);
        EXPECT_TRUE(rec.questions[0].contains(path)) << rec.questions[0].toStdString();
        EXPECT_TRUE(rec.questions[0].contains(folder + kept[0])) << rec.questions[0].toStdString();
        EXPECT_TRUE(rec.questions[0].contains("copied into a new catalogue"))
            << rec.questions[0].toStdString();
        ASSERT_EQ(rec.infos.size(), 1);
        EXPECT_TRUE(rec.infos[0].contains(folder + kept[0])) << rec.infos[0].toStdString();
        EXPECT_EQ(ovtest::readFile(folder + kept[0]), damaged) << "the damaged file is kept as it was";
        EXPECT_EQ(ovtest::readFile(folder + kept[0] + "-wal"), log) << "and its log with it";

        // Every thumbnail in the new catalogue is one of the old ones, byte for byte.
        EXPECT_EQ(ScalarText(db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(SchemaVersionText(db), "12");
        SqliteStmt q(db, "SELECT ID, HASHCODE, THUMBNAIL FROM IMAGES ORDER BY ID");
        int thumbnails = 0, last = 0;
        while (q.Next()) {
            ++thumbnails;
            last = int(q.Int64(0));
            EXPECT_EQ(q.Text(1), ThumbnailKey(last));
            EXPECT_EQ(q.Blob(2), ThumbnailBytes(last)) << last;
        }
        const int all = Thumbnails + (c.withLog ? LoggedThumbnails : 0);
        EXPECT_LT(thumbnails, all);
        EXPECT_TRUE(rec.infos[0].contains(QString(", %1 of them thumbnails").arg(thumbnails)))
            << rec.infos[0].toStdString();
        if (c.somethingReadable) {
            EXPECT_GT(thumbnails, Thumbnails / 4);
            // The files with their positions, and the notes, all stand before the damage.
            EXPECT_EQ(Scalar(db, "SELECT count(*) FROM ARCHIV WHERE LATITUDE = 12.5"), Thumbnails);
            EXPECT_EQ(Scalar(db, "SELECT count(*) FROM IMAGELOG WHERE CAPTION LIKE 'note %'"), Thumbnails);
        } else {
            EXPECT_EQ(thumbnails, 0);
        }
        if (QString(c.name).startsWith("a page of garbage")) {
            EXPECT_EQ(last, all) << "rows past the page are kept";
        }
    }

    // Declined: nothing is moved or written, and the catalogue is not used.
    const QString folder = CommonFolder("damaged-declined");
    const QString path = MakeFilledCatalogue(folder);
    const QByteArray damaged = DamageMiddlePage(path, 3);
    PromptRecorder rec;
    SqliteDb db;
    TDataBaseService service(&db, folder, rec.Prompts());
    service.SetIntegrityCheck(StartIntegrityCheckMs);
    EXPECT_FALSE(service.ConnectDatabase(true));
    EXPECT_EQ(service.Status().Problem, TCatalogueProblem::Damaged);
    EXPECT_EQ(rec.questions.size(), 1);
    EXPECT_TRUE(KeptFiles(folder).isEmpty());
    EXPECT_EQ(ovtest::readFile(path), damaged);
}

TEST(CatalogueFaults, ADamagedCatalogueNotRepairedStaysUnwrittenForTheSession) {
    // The start found damage only its integrity check sees and the user declined the repair: the session
    // then says notes cannot be added, and the later connections (a note, the history) keep off the file.
    const QString folder = CommonFolder("damaged-declined-session");
    const QString path = MakeFilledCatalogue(folder);
    const QByteArray damaged = DamageMiddlePage(path, 4);
    PromptRecorder rec;
    const TDataBasePrompts before = DefaultDataBasePrompts();
    SetDefaultDataBasePrompts(rec.Prompts());
    const TCatalogueStatus status = CheckCatalogueAtStart(folder);
    EXPECT_EQ(status.Problem, TCatalogueProblem::Damaged);
    EXPECT_EQ(rec.questions.size(), 1);
    const QByteArray log = ovtest::readFile(path + "-wal");

    TImageLogger& logger = ImageLogger();
    logger.Disconnect();
    logger.CommonFolder = folder;
    QString failure;
    EXPECT_FALSE(AddUserLogNote(nullptr, "/photos/IMG_1.JPG", "a note", "Ostrevan", -1, &failure));
    EXPECT_TRUE(failure.contains(path)) << failure.toStdString();
    EXPECT_TRUE(failure.contains("damaged")) << failure.toStdString();
    logger.Disconnect();
    logger.CommonFolder.clear();

    EXPECT_EQ(rec.questions.size(), 1) << "the user who declined is not asked again";
    EXPECT_EQ(ovtest::readFile(path), damaged);
    EXPECT_EQ(ovtest::readFile(path + "-wal"), log) << "nor into its log";
    EXPECT_TRUE(KeptFiles(folder).isEmpty());
    SetDefaultDataBasePrompts(before);
    SetSessionCatalogueStatus(TCatalogueStatus());
}

// Connects to the catalogue of the common folder given, as the start does, and answers yes to the repair;
// prints "connected" and whether the catalogue can be used, then what the user was told.
OV_CHILD_TASK(connectAndRepair) {
    PromptRecorder rec;
    rec.answer = [](const QString&) { return true; };
    SqliteDb db;
    TDataBaseService service(&db, args.value(0), rec.Prompts());
    service.SetIntegrityCheck(StartIntegrityCheckMs);
    const bool connected = service.ConnectDatabase(true);
    std::printf("connected %d\n%s\n", int(connected), qPrintable(rec.infos.join('\n')));
    return 0;
}

TEST(CatalogueFaults, ARepairRunsNoSqlFromTheDamagedFile) {
    // Beside a damaged page of thumbnails, the file names a table as "CREATE TABLE ... AS WITH RECURSIVE ..."
    // without end: a repair that made the table again by running that text never finished.
    const QString folder = CommonFolder("damaged-sql");
    const QString path = ovtest::copyInto(ovtest::testFixture("hostile/catalogue-sql/quenvar.dat"), folder);
    // Seconds at most; the limit only tells a hang from slowness.
    const ovtest::ChildRun run = ovtest::runChildTask("connectAndRepair", {folder}, 30000);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("connected 1\n")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("The catalogue database was repaired: 61 entries"))
        << run.output.toStdString();
    ASSERT_EQ(KeptFiles(folder).size(), 1);

    // The readable rows of the program's own tables are kept (the thumbnails' table lost its first page, so
    // none of its rows can be reached); the table that is none is left out.
    SqliteDb db;
    ASSERT_TRUE(db.Open(path));
    EXPECT_EQ(ScalarText(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(SchemaVersionText(db), "12");
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM ARCHIV"), 30);
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM FOLDERS"), 1);
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM IMAGELOG"), 30);
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM sqlite_master WHERE name = 'OTHERPROG'"), 0);
}

TEST(CatalogueFaults, ATableAnotherProgramKeepsIsMadeAgainFromItsColumnNamesOnly) {
    // What the damaged file says of such a table (types, defaults, checks, its triggers and views) is its
    // own SQL; only the names of its columns are taken, quoted.
    const QString folder = CommonFolder("repair-other-table");
    const QString path = MakeFilledCatalogue(folder);
    {
        SqliteDb db;
        ASSERT_TRUE(db.Open(path));
        ASSERT_TRUE(
            db.Exec("CREATE TABLE \"other program\" (ID INTEGER PRIMARY KEY, \"a \"\"b\"\"\" TEXT "
                    "DEFAULT (lower('X')) CHECK (length(\"a \"\"b\"\"\") < 9));"
                    "INSERT INTO \"other program\" VALUES (1, 'one'), (2, 'two');"
                    "CREATE VIEW other_view AS SELECT * FROM \"other program\";"
                    "CREATE TRIGGER other_trigger AFTER INSERT ON IMAGES BEGIN DELETE FROM ARCHIV; END;"));
        ASSERT_TRUE(db.Exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const TCatalogueRepair repair = RepairDamagedCatalogue(path, DamagedCatalogueName(path));
    ASSERT_TRUE(repair.Made);
    EXPECT_FALSE(repair.TablesUnread.contains("other program"))
        << repair.TablesUnread.join(", ").toStdString();
    SqliteDb db;
    ASSERT_TRUE(db.Open(path));
    EXPECT_EQ(ScalarText(db, "SELECT sql FROM sqlite_master WHERE name = 'other program'").toStdString(),
              "CREATE TABLE \"other program\" (\"ID\", \"a \"\"b\"\"\")");
    EXPECT_EQ(
        ScalarText(db, "SELECT group_concat(\"a \"\"b\"\"\", ',') FROM \"other program\"").toStdString(),
        "one,two");
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger')"), 0);
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM ARCHIV"), Thumbnails);
}
