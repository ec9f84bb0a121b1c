/*
 * Runs the SQLite wrapper against real files in the sandbox. SqliteDb owns the connection and its
 * last error, SqliteStmt binds values and steps through rows, and SqliteTxn undoes its work at the
 * end of its scope unless committed. Statements and transactions refer to a SqliteDb, so each is
 * declared after it and ends before it. The tests take their paths from TempDbPath, which clears
 * what an earlier run left, and the last one sets two connections on one file against each other.
 */
#include "platform/sqlite/SqliteDb.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <limits>

namespace {
QString TempDbPath(const char* name) {
    const QString dir = ovtest::sandboxRoot() + "/sqlite/";
    QDir().mkpath(dir);
    const QString path = dir + name;
    // The side files go too: SQLite could take a leftover journal or WAL for part of a new
    // database of the same name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + suffix);
    return path;
}

qint64 Count(SqliteDb& db, const QString& sql) {
    SqliteStmt q(db, sql);
    // Gives the first column of the first row of whatever query is passed, so it serves for sums
    // as well. -1 marks a failed or empty query, which a count of 0 could not.
    return q.Next() ? q.Int64(0) : -1;
}
} // namespace

TEST(SqliteDb, OpenRefusesMissingForeignAndBrokenFiles) {
    SqliteDb db;
    const QString missing = TempDbPath("missing.db");
    EXPECT_FALSE(db.Open(missing));
    EXPECT_EQ(db.LastError(), SqliteError::CantOpen);
    EXPECT_FALSE(QFile::exists(missing)) << "opening must not create the file";

    const QString foreign = TempDbPath("foreign.dat");
    // 5000 bytes, so the file is refused for its content and not for being too short to hold a
    // header.
    ASSERT_TRUE(ovtest::writeFile(foreign, QByteArray("ABSOLUTE DATABASE FILE\0\0\0", 25).repeated(200)));
    EXPECT_FALSE(db.Open(foreign));
    EXPECT_TRUE(db.LastErrorIsDamage());
    EXPECT_FALSE(db.IsOpen());

    // A real database cut short: its header promises more pages than the file holds.
    const QString cut = TempDbPath("cut.db");
    {
        SqliteDb full;
        ASSERT_TRUE(full.Open(cut, true));
        // The blob of 100,000 bytes spreads over many pages, so half the file is well short of the
        // page count in the header. The block closes the connection before the file is cut.
        ASSERT_TRUE(full.Exec("CREATE TABLE T (X BLOB); INSERT INTO T VALUES (zeroblob(100000));"
                              "CREATE TABLE U (Y TEXT);"));
    }
    QFile file(cut);
    ASSERT_TRUE(file.resize(file.size() / 2));
    EXPECT_FALSE(db.Open(cut));
    EXPECT_TRUE(db.LastErrorIsDamage()) << db.LastErrorMessage().toStdString();

    // The same object opens a good file after three failures, so a failed Open must leave it
    // usable.
    EXPECT_TRUE(db.Open(TempDbPath("new.db"), true));
    EXPECT_TRUE(db.IsOpen());
}

TEST(SqliteDb, BoundValuesRoundTrip) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(TempDbPath("values.db"), true));
    ASSERT_TRUE(db.Exec("CREATE TABLE V (I INTEGER, D REAL, T TEXT, B BLOB)"));
    // Zero bytes at both ends show that the given length counts, not a terminator.
    const QByteArray blob("\x00\xff\x01jpeg\x00", 8);
    const QString text = QString::fromUtf8("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC '; DROP TABLE V; --");
    {
        SqliteStmt insert(db, "INSERT INTO V VALUES (?1, ?2, ?3, ?4)");
        ASSERT_TRUE(insert.IsValid());
        // This value has more digits than a double can hold, so a detour through one would show.
        EXPECT_TRUE(insert.Bind(1, std::numeric_limits<qint64>::max()));
        EXPECT_TRUE(insert.Bind(2, 45276.123456789));
        EXPECT_TRUE(insert.Bind(3, text));
        EXPECT_TRUE(insert.Bind(4, blob));
        ASSERT_TRUE(insert.Exec());
        EXPECT_EQ(db.LastInsertRowId(), 1);
        // Reset clears the bindings: NULLs go in, and a null byte array is NULL while an empty one is not.
        ASSERT_TRUE(insert.Reset());
        EXPECT_TRUE(insert.Bind(4, QByteArray("")));
        ASSERT_TRUE(insert.Exec());
        ASSERT_TRUE(insert.Reset());
        EXPECT_TRUE(insert.Bind(4, QByteArray()));
        ASSERT_TRUE(insert.Exec());
    }
    // Rowid order is insertion order: the full row, then the one with an empty blob, then the one
    // with a null blob.
    SqliteStmt q(db, "SELECT I, D, T, B FROM V ORDER BY rowid");
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.Int64(0), std::numeric_limits<qint64>::max());
    EXPECT_DOUBLE_EQ(q.Double(1), 45276.123456789);
    EXPECT_EQ(q.Text(2), text);
    EXPECT_EQ(q.Blob(3), blob);
    ASSERT_TRUE(q.Next());
    EXPECT_TRUE(q.IsNull(0));
    EXPECT_EQ(q.Double(1), 0.0) << "NULL reads as 0";
    EXPECT_FALSE(q.IsNull(3));
    EXPECT_TRUE(q.Blob(3).isEmpty());
    // SQLite hands out a null pointer for a zero-length blob as well as for NULL, so the two can
    // be told apart only by the column's type.
    EXPECT_FALSE(q.Blob(3).isNull());
    ASSERT_TRUE(q.Next());
    EXPECT_TRUE(q.IsNull(3));
    EXPECT_TRUE(q.Blob(3).isNull());
    EXPECT_FALSE(q.Next());
    // Next() is false at the end of the rows and on an error alike; Failed() tells which it was.
    EXPECT_FALSE(q.Failed());
    EXPECT_EQ(Count(db, "SELECT count(*) FROM V"), 3);
}

TEST(SqliteDb, ColumnsByNameExactFirstThenWithoutCase) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(TempDbPath("columns.db"), true));
    SqliteStmt q(db, "SELECT 1 AS Name, 2 AS NAME, 3 AS other");
    ASSERT_TRUE(q.Next());
    EXPECT_EQ(q.ColumnIndex("Name"), 0);
    // The exact match wins although "Name" stands earlier and fits without case. "OTHER" has no
    // exact match and so finds column 2.
    EXPECT_EQ(q.ColumnIndex("NAME"), 1);
    EXPECT_EQ(q.ColumnIndex("OTHER"), 2);
    EXPECT_EQ(q.ColumnIndex("missing"), -1);
}

// SQLite's built-in upper() changes ASCII letters only, so the accented and Cyrillic cases need
// the connection's own function.
TEST(SqliteDb, UpperFoldsUnicodeOnEveryConnection) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(TempDbPath("upper.db"), true));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc", "ABC"}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}, {"\xD0\xB6", "\xD0\x96"}, {"", ""}};
    for (const auto& c : cases) {
        SqliteStmt q(db, "SELECT upper(?1)");
        q.Bind(1, QString::fromUtf8(c.in));
        ASSERT_TRUE(q.Next());
        EXPECT_EQ(q.Text(0), QString::fromUtf8(c.out)) << c.in;
    }
    SqliteStmt null(db, "SELECT upper(NULL)");
    ASSERT_TRUE(null.Next());
    EXPECT_TRUE(null.IsNull(0));
}

TEST(SqliteDb, TransactionsRollBackUnlessCommitted) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(TempDbPath("txn.db"), true));
    ASSERT_TRUE(db.Exec("CREATE TABLE T (X INTEGER)"));
    {
        SqliteTxn txn(db, SqliteTxn::Immediate);
        ASSERT_TRUE(txn.Active());
        EXPECT_TRUE(db.InTransaction());
        ASSERT_TRUE(db.Exec("INSERT INTO T VALUES (1)"));
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(Count(db, "SELECT count(*) FROM T"), 0);
    {
        SqliteTxn txn(db);
        ASSERT_TRUE(db.Exec("INSERT INTO T VALUES (2)"));
        // A failing statement inside keeps its error readable after the rollback.
        EXPECT_FALSE(db.Exec("INSERT INTO Missing VALUES (3)"));
        // The rollback is itself a statement that succeeds, yet the message read next must still
        // be that of the failed insert.
        txn.Rollback();
        EXPECT_TRUE(db.LastErrorMessage().contains("Missing"));
    }
    {
        SqliteTxn txn(db, SqliteTxn::Exclusive);
        ASSERT_TRUE(db.Exec("INSERT INTO T VALUES (4)"));
        EXPECT_TRUE(txn.Commit());
    }
    // Only the committed row is left; had the others survived, the sum would be 7.
    EXPECT_EQ(Count(db, "SELECT sum(X) FROM T"), 4);
}

TEST(SqliteDb, QuotedIdentifiersCannotBreakOut) {
    SqliteDb db;
    ASSERT_TRUE(db.Open(TempDbPath("quote.db"), true));
    // The quote inside the name would end the identifier early if it were not escaped, and the
    // rest would run as SQL and drop Keep.
    const QString evil = "T\"; DROP TABLE Keep; --";
    ASSERT_TRUE(db.Exec("CREATE TABLE Keep (X); CREATE TABLE " + SqliteDb::QuoteIdentifier(evil) + " (Y)"));
    SqliteStmt q(db, "SELECT * FROM " + SqliteDb::QuoteIdentifier(evil) + " LIMIT 0");
    EXPECT_TRUE(q.IsValid());
    EXPECT_TRUE(q.Exec());
    EXPECT_EQ(Count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'Keep'"), 1);
}

TEST(SqliteDb, BusyAndInterruptAreReported) {
    const QString path = TempDbPath("busy.db");
    SqliteDb a, b;
    ASSERT_TRUE(a.Open(path, true));
    ASSERT_TRUE(a.Exec("PRAGMA journal_mode = WAL; CREATE TABLE T (X)"));
    ASSERT_TRUE(b.Open(path));
    // A short wait, so that the refused transaction below returns quickly.
    b.SetBusyTimeout(30);
    SqliteTxn hold(a, SqliteTxn::Exclusive);
    ASSERT_TRUE(hold.Active());
    SqliteTxn second(b, SqliteTxn::Immediate);
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(b.LastError(), SqliteError::Busy);
    // WAL readers are not blocked by the writer.
    EXPECT_EQ(Count(b, "SELECT count(*) FROM T"), 0);
    hold.Rollback();

    int calls = 0;
    // The handler returns true to go on: calls 1 and 2 do, the third stops the query. The
    // recursion below has no end of its own, so nothing else would stop it.
    b.SetProgressHandler([&] { return ++calls < 3; }, 100);
    EXPECT_FALSE(
        b.Exec("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT count(*) FROM c"));
    EXPECT_EQ(b.LastError(), SqliteError::Interrupted);
    // The counter is past its limit by now, so a handler left in place would stop any later query
    // that reached it.
    b.SetProgressHandler(nullptr);
    EXPECT_EQ(Count(b, "SELECT 7"), 7);
}
