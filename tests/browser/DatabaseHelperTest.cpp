/*
 * Checks catalogue lookups, thumbnail storage and coordinate access against real SQLite files in
 * temporary folders. The fixture gives each test an empty folder and a connected catalogue. Tests
 * seed rows with direct SQL, call the connection and compare what it returns with known ids or raw
 * queries. The last test also opens one connection per thread on the same file, so that several
 * writers compete for it.
 */
#include "DatabaseTestSupport.h"

#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace dbtest;

namespace {

// Writes the row with plain SQL, so the lookups are tested on data they did not store themselves.
// Both names are bound because the catalogue declares both NOT NULL.
qint64 AddFolder(SqliteDb& db, const QString& name) {
    SqliteStmt q(db, "INSERT INTO FOLDERS (NAME, UPPERNAME) VALUES (?1, ?2)");
    q.Bind(1, name);
    q.Bind(2, CatalogueUpperName(name));
    EXPECT_TRUE(q.Exec());
    return db.LastInsertRowId();
}

// Sets just the folder and the name. Every other column keeps its default, which is how the
// coordinates test gets a row with NULL positions.
qint64 AddFile(SqliteDb& db, qint64 folderId, const QString& name) {
    SqliteStmt q(db, "INSERT INTO ARCHIV (FOLDER_ID, FILENAME) VALUES (?1, ?2)");
    q.Bind(1, folderId);
    q.Bind(2, name);
    EXPECT_TRUE(q.Exec());
    return db.LastInsertRowId();
}

class DatabaseHelper : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the folder after the running test keeps the tests from sharing a catalogue.
        folder = CommonFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        connection = std::make_unique<TpvDatabaseConnection>(nullptr, folder, recorder.Prompts());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with db still
        // null.
        ASSERT_TRUE(connection->Connected());
        db = connection->Database();
    }
    QString CataloguePath() const { return folder + "quenvar.dat"; }

    // Declared before the connection so that it is destroyed after it: the prompts handed over
    // hold a pointer to this recorder.
    PromptRecorder recorder;
    QString folder;
    std::unique_ptr<TpvDatabaseConnection> connection;
    // Borrowed from the connection, so it must not be used once the connection is gone.
    SqliteDb* db = nullptr;
};

} // namespace

TEST_F(DatabaseHelper, FolderAndImageIdsUseTheExactPath) {
    const qint64 trip = AddFolder(*db, "/photos/Trip/");
    const qint64 tripLower = AddFolder(*db, "/photos/trip/"); // same UPPERNAME, another folder on Linux
    // The UTF-8 bytes are spelled out, which makes the test independent of the source encoding.
    // The two folders differ only in the case of their letters, accented ones included.
    const qint64 ete = AddFolder(*db, QString::fromUtf8("/fotos/\xC3\xA9t\xC3\xA9/"));
    const qint64 eteUpper = AddFolder(*db, QString::fromUtf8("/fotos/\xC3\x89T\xC3\x89/"));
    const qint64 img = AddFile(*db, trip, "IMG_1.JPG");
    const qint64 cafe = AddFile(*db, ete, QString::fromUtf8("caf\xC3\xA9.jpg"));
    const qint64 cafeUpper = AddFile(*db, eteUpper, QString::fromUtf8("CAF\xC3\x89.JPG"));

    // A missing end slash and a "./" part are tolerated, but case is not: "/PHOTOS/TRIP/" equals
    // the upper-case form of two stored folders and still gives -1. "/photos/" is only a parent of
    // stored folders, so it is not found either.
    const struct {
        const char* path;
        qint64 folderId;
    } folders[] = {{"/photos/Trip/", trip},
                   {"/photos/Trip", trip},
                   {"/photos/./Trip/", trip},
                   {"/photos/trip/", tripLower},
                   {"/PHOTOS/TRIP/", -1},
                   {"/fotos/\xC3\xA9t\xC3\xA9/", ete},
                   {"/fotos/\xC3\x89T\xC3\x89", eteUpper},
                   {"/photos/", -1},
                   {"", -1}};
    for (const auto& c : folders)
        EXPECT_EQ(connection->GetFolderId(QString::fromUtf8(c.path)), c.folderId) << c.path;

    // Folder and name must both match exactly. A path without a name part, or a name without a
    // folder, gives -1.
    const struct {
        const char* path;
        qint64 imageId;
    } files[] = {{"/photos/Trip/IMG_1.JPG", img},
                 {"/photos/Trip/img_1.jpg", -1},
                 {"/photos/trip/IMG_1.JPG", -1},
                 {"/fotos/\xC3\xA9t\xC3\xA9/caf\xC3\xA9.jpg", cafe},
                 {"/fotos/\xC3\x89T\xC3\x89/CAF\xC3\x89.JPG", cafeUpper},
                 {"/fotos/\xC3\xA9t\xC3\xA9/CAF\xC3\x89.JPG", -1},
                 {"/elsewhere/IMG_1.JPG", -1},
                 {"/photos/Trip/", -1},
                 {"IMG_1.JPG", -1}};
    for (const auto& c : files)
        EXPECT_EQ(connection->GetImageId(QString::fromUtf8(c.path)), c.imageId) << c.path;
}

TEST_F(DatabaseHelper, ThumbnailsRoundTripWithOneRowPerKey) {
    // The explicit length 11 keeps the zero bytes inside the literal. With 5000 more zeros behind
    // it, a store or read that stopped at the first zero would be caught.
    const QByteArray jpeg =
        QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + QByteArray(5000, '\x00') + "\xFF\xD9";
    const QString key = "0123456789ABCDEF0123456789ABCDEF";
    const qint64 id = connection->InsertThumbnail(key, jpeg, 45276.5);
    ASSERT_GT(id, 0);
    EXPECT_EQ(connection->OpenThumbnail(key), jpeg);
    // Tests for null rather than empty, since that is how an unknown key is reported.
    EXPECT_TRUE(connection->OpenThumbnail("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF").isNull());
    EXPECT_EQ(ScalarText(*db, "SELECT MODIFIED FROM IMAGES"), "45276.5");

    // Storing the key again keeps its row and replaces the bytes.
    const QByteArray newer = jpeg + "more";
    EXPECT_EQ(connection->InsertThumbnail(key, newer, 45277.0), id);
    EXPECT_EQ(connection->OpenThumbnail(key), newer);
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM IMAGES"), 1);

    // Ids are never given out twice, even after the last row went.
    const qint64 second = connection->InsertThumbnail("K2", jpeg, 1.0);
    // K2 holds the highest id when it is deleted. Without AUTOINCREMENT SQLite would hand that
    // same id to the next row.
    ASSERT_TRUE(db->Exec("DELETE FROM IMAGES WHERE HASHCODE = 'K2'"));
    EXPECT_GT(connection->InsertThumbnail("K3", jpeg, 1.0), second);

    // A key whose row lost its bytes gets them back.
    ASSERT_TRUE(db->Exec("UPDATE IMAGES SET THUMBNAIL = NULL WHERE HASHCODE = 'K3'"));
    EXPECT_TRUE(connection->OpenThumbnail("K3").isNull());
    EXPECT_GT(connection->InsertThumbnail("K3", jpeg, 2.0), 0);
    EXPECT_EQ(connection->OpenThumbnail("K3"), jpeg);
}

TEST_F(DatabaseHelper, Coordinates) {
    const qint64 archiv = AddFile(*db, AddFolder(*db, "/p/"), "a.jpg");
    // Starting at 1 proves that the call really writes the zeros.
    double lat = 1, lon = 1;
    EXPECT_TRUE(connection->ReadCoordinates(archiv, &lat, &lon));
    EXPECT_EQ(lat, 0.0) << "NULL reads as 0";
    EXPECT_EQ(lon, 0.0);
    EXPECT_TRUE(connection->WriteCoordinates(archiv, 12.5, -122.4194));
    EXPECT_TRUE(connection->ReadCoordinates(archiv, &lat, &lon));
    EXPECT_EQ(lat, 12.5);
    EXPECT_EQ(lon, -122.4194);
    // For an unknown id the outputs are overwritten too, so a caller does not go on with the 12.5
    // of the previous read.
    EXPECT_FALSE(connection->ReadCoordinates(archiv + 100, &lat, &lon));
    EXPECT_EQ(lat, NoGpsCoordinate);
    EXPECT_EQ(lon, NoGpsCoordinate);
}

TEST_F(DatabaseHelper, LoaderThreadsStoreThumbnailsWhileTheMainThreadWrites) {
    constexpr int Threads = 4, PerThread = 60;
    const QByteArray jpeg(3000, 'j');
    std::atomic<int> failures{0};
    // Sized before the threads start. Each thread appends to its own inner vector only, so no lock
    // is needed, and the main thread reads them after the join.
    std::vector<std::vector<qint64>> ids(Threads);
    std::vector<std::thread> loaders;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are still running.
        loaders.emplace_back([&, t] {
            SqliteDb own; // every loader has its own connection
            if (!own.Open(CataloguePath())) {
                ++failures;
                return;
            }
            TpvDataBaseHelper helper(&own);
            for (int i = 0; i < PerThread; ++i) {
                // Even keys are loaded by every thread at once, odd ones by this thread only.
                const QString key =
                    i % 2 == 0 ? QString("shared-%1").arg(i) : QString("t%1-%2").arg(t).arg(i);
                const qint64 id = helper.InsertThumbnail(key, jpeg, 1.0);
                // All threads store the same bytes, so the read must match whichever thread wrote
                // a shared key last.
                if (id <= 0 || helper.OpenThumbnail(key) != jpeg) ++failures;
                ids[t].push_back(id);
            }
        });
    }
    // IMAGELOG is a different table, yet SQLite allows one writer per database file, so these
    // inserts compete with the loaders.
    for (int i = 0; i < 200; ++i) {
        SqliteStmt log(
            *db, "INSERT INTO IMAGELOG (ARCHIVID, EVENTTYPE, \"DATE\", CAPTION) VALUES (?1, 1, ?2, 'n')");
        log.Bind(1, i);
        log.Bind(2, 45000.0 + i);
        if (!log.Exec()) ++failures;
    }
    for (auto& t : loaders)
        t.join();
    EXPECT_EQ(failures.load(), 0) << db->LastErrorMessage().toStdString();
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM IMAGELOG"), 200);
    // 30 shared keys plus 4 times 30 private ones make 150 rows.
    EXPECT_EQ(Scalar(*db, "SELECT count(*) FROM IMAGES"), PerThread / 2 + Threads * PerThread / 2);
    EXPECT_EQ(Scalar(*db, "SELECT count(DISTINCT HASHCODE) FROM IMAGES"),
              Scalar(*db, "SELECT count(*) FROM IMAGES"));
    // Position i in each vector belongs to key i, so equal entries mean that racing inserts of a
    // shared key settled on one row.
    for (int t = 1; t < Threads; ++t)
        for (int i = 0; i < PerThread; i += 2)
            EXPECT_EQ(ids[t][i], ids[0][i]) << "one id per shared key";
}
