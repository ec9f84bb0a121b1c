// The image log: a note on a file that is not catalogued adds its catalogue rows first; reading never adds
// rows; a note reads back for the file asked; the event names.
#include "DatabaseTestSupport.h"

#include "browser/database/DataBaseHelper.h"
#include "browser/database/DataBaseService.h"
#include "browser/database/ImageLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace dbtest;

TEST(ImageLog, NotesAddTheirCatalogueRowsAndReadBackInOrder) {
    const QString folder = CommonFolder("imagelog");
    PromptRecorder recorder;
    TpvDatabaseConnection connection(nullptr, folder, recorder.Prompts());
    ASSERT_TRUE(connection.Connected());
    SqliteDb& db = *connection.Database();

    // Reading comes first, while the catalogue is still empty, so any row found afterwards would
    // have been added by the read itself.
    TLogDataArr entries;
    ReadImageLog(connection, "/photos/trip/a.jpg", -1, entries);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM ARCHIV"), 0);
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM FOLDERS"), 0);

    TLogData note;
    note.EVENTTYPE = letUserNote;
    note.DATE = 45000.5;
    note.APPNAME = "Ostrevan";
    note.PATHIN = "/photos/trip/a.jpg";
    note.CAPTION = "first";
    ASSERT_TRUE(WriteLogEntry(connection, note));
    note.DATE = 45000.25; // earlier, written later
    note.CAPTION = "second";
    ASSERT_TRUE(WriteLogEntry(connection, note));
    // The second note has to reuse the rows made for the first, so one folder and one file remain.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM FOLDERS"), 1);
    // The path is split behind its last slash into "/photos/trip/" and "a.jpg".
    EXPECT_EQ(ScalarText(db, "SELECT NAME FROM FOLDERS"), QString("/photos/trip/"));
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM ARCHIV"), 1);
    // The new file row refers to no stored thumbnail yet.
    EXPECT_EQ(Scalar(db, "SELECT IMAGE_ID FROM ARCHIV"), -1);
    EXPECT_EQ(Scalar(db, "SELECT DELETED FROM ARCHIV"), 0);
    // The extension is stored in upper case with its dot, although the file is named a.jpg.
    EXPECT_EQ(ScalarText(db, "SELECT FILEEXT FROM ARCHIV"), QString(".JPG"));
    EXPECT_EQ(ScalarText(db, "SELECT FOLDERNAME FROM ARCHIV"), QString("/photos/trip/"));

    // A copy entry keeps its own PATHIN; a note reads back for the file asked.
    TLogData copy;
    copy.EVENTTYPE = letCopy;
    copy.DATE = 45001;
    copy.PATHIN = "/elsewhere/a.jpg";
    copy.PATHOUT = "/backup/";
    // Despite its name the call returns the id of the ARCHIV row. Set here, it ties the entry to
    // a.jpg in the trip folder even though PATHIN names a file elsewhere.
    copy.ARCHIVID = connection.GetImageId("/photos/trip/a.jpg");
    ASSERT_TRUE(WriteLogEntry(connection, copy));
    ReadImageLog(connection, "/photos/trip/a.jpg", -1, entries);
    ASSERT_EQ(entries.size(), 3u);
    // Entries come back by DATE and not in the order written: 45000.25, 45000.5, 45001.
    EXPECT_EQ(entries[0].CAPTION, QString("second"));
    EXPECT_EQ(entries[1].CAPTION, QString("first"));
    EXPECT_EQ(entries[0].PATHIN, QString("/photos/trip/a.jpg"));
    EXPECT_EQ(entries[2].PATHIN, QString("/elsewhere/a.jpg"));
    EXPECT_EQ(entries[2].PATHOUT, QString("/backup/"));
    EXPECT_EQ(entries[1].APPNAME, QString("Ostrevan"));

    // A path with no name part cannot be logged.
    TLogData bad;
    bad.PATHIN = "/photos/trip/";
    EXPECT_FALSE(WriteLogEntry(connection, bad));
    // The refused entry must leave no trace, so the two notes and the copy are still all there is.
    EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM IMAGELOG"), 3);
}

TEST(ImageLog, TheLoggerWritesUserNotesThroughItsOwnConnection) {
    TImageLogger& logger = ImageLogger();
    // The logger is shared by the whole program. Disconnecting first makes it open the folder set
    // next instead of staying with an earlier catalogue.
    logger.Disconnect();
    logger.CommonFolder = CommonFolder("imagelog-own");
    // With no connection passed in, the logger has to open its own in CommonFolder.
    ASSERT_TRUE(AddUserLogNote(nullptr, "/pics/b.png", "a note", "Ostrevan", -1));
    TLogDataArr entries;
    logger.ReadLog("/pics/b.png", entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].EVENTTYPE, letUserNote);
    EXPECT_EQ(entries[0].CAPTION, QString("a note"));
    // The caller gave no date, so the call must have filled it in.
    EXPECT_GT(entries[0].DATE, 40000.0);
    logger.ReadLog("/pics/other.png", entries);
    // The list still held the entry of b.png, so the read has to clear it even when it finds
    // nothing.
    EXPECT_TRUE(entries.empty());
    logger.Disconnect();
    // Puts the shared logger back, so later tests do not inherit this folder.
    logger.CommonFolder.clear();

    // Numbers outside the known events give an empty name and not a failure.
    EXPECT_TRUE(LogEventTypeName(11).isEmpty());
    EXPECT_TRUE(LogEventTypeName(-1).isEmpty());
    EXPECT_FALSE(LogEventTypeName(letUserNote).isEmpty());
}

TEST(ImageLog, ANoteThatCannotBeStoredSaysWhy) {
    // The note the user typed is gone when the box closes: the failure must say which file and why.
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only catalogue" : "catalogue locked by another program");
        TImageLogger& logger = ImageLogger();
        logger.Disconnect();
        logger.CommonFolder = CommonFolder(readOnly ? "imagelog-read-only" : "imagelog-locked");
        const QString path = logger.CommonFolder + "quenvar.dat";
        // The catalogue is made beforehand, so the failure comes from using it and not from
        // creating it.
        ASSERT_TRUE(TDataBaseService::CreateCatalogue(path));
        SqliteDb other;
        if (readOnly) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        } else {
            ASSERT_TRUE(other.Open(path));
            // Outside WAL mode an exclusive transaction shuts out readers as well, so the logger
            // cannot get at the catalogue at all.
            ASSERT_TRUE(other.Exec("PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE"));
        }
        QString failure;
        EXPECT_FALSE(AddUserLogNote(nullptr, "/pics/c.png", "kept?", "Ostrevan", -1, &failure));
        // The path tells the user which catalogue is meant, and the next check asks for the cause.
        EXPECT_TRUE(failure.contains(path)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(readOnly ? "read-only" : "locked")) << failure.toStdString();
        // The reason stays available from the logger for callers that passed no string.
        EXPECT_EQ(logger.LastFailure(), failure);
        // Closing also ends the open transaction and with it the lock.
        other.Close();
        logger.Disconnect();
        // Gives the owner write access again, so no read-only file is left in the sandbox.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ImageLogger().CommonFolder.clear();
}

// Loader threads store thumbnails through connections of their own all the time: a note written meanwhile
// waits for the catalogue instead of being lost.
TEST(ImageLog, NotesWaitForAnotherWriter) {
    const QString folder = CommonFolder("imagelog-busy");
    PromptRecorder recorder;
    TpvDatabaseConnection connection(nullptr, folder, recorder.Prompts());
    ASSERT_TRUE(connection.Connected());
    SqliteDb other;
    ASSERT_TRUE(other.Open(connection.Database()->FileName()));
    // The first round must add the folder and file rows before the note, the second finds them
    // there. Both ways have to wait for the lock.
    for (const bool catalogued : {false, true}) {
        SCOPED_TRACE(catalogued);
        auto hold = std::make_unique<SqliteTxn>(other, SqliteTxn::Immediate);
        ASSERT_TRUE(hold->Active());
        // Gives the held transaction a real change, as a thumbnail loader would. The key is "0" in
        // the first round and "1" in the second, so the rows do not collide.
        SqliteStmt thumb(other, "INSERT INTO IMAGES (HASHCODE) VALUES (?1)");
        thumb.Bind(1, QString::number(catalogued));
        ASSERT_TRUE(thumb.Exec());
        // Started only after the lock is held. Until the join this thread alone uses the
        // transaction, while the main thread writes through its own connection.
        std::thread writer([&] {
            // The lock is held while the entry below is written, which must wait for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(hold->Commit());
        });
        TLogData note;
        note.EVENTTYPE = letUserNote;
        note.DATE = 45000.5;
        note.PATHIN = "/photos/busy/a.jpg";
        note.CAPTION = "typed while thumbnails load";
        EXPECT_TRUE(WriteLogEntry(connection, note))
            << connection.Database()->LastErrorMessage().toStdString();
        // Must come before the round ends, because the thread refers to the local transaction.
        writer.join();
    }
    TLogDataArr entries;
    ReadImageLog(connection, "/photos/busy/a.jpg", -1, entries);
    EXPECT_EQ(entries.size(), 2u);
    // Two thumbnail rows show that the other writer's commits went through as well, so neither
    // side lost its data.
    EXPECT_EQ(Scalar(*connection.Database(), "SELECT count(*) FROM IMAGES"), 2);
}
