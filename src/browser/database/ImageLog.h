#pragma once
// The catalogue's history of operations on each image file (table IMAGELOG), shared with the maker's other
// programs. This program reads a file's history for the information panel and adds the notes the user types
// there. Main thread only; the logger has a catalogue connection of its own, made on first use.
#include <QString>

#include <memory>
#include <vector>

class SqliteDb;
class TpvDataBaseHelper;
class TpvDatabaseConnection;

// Event types (the EVENTTYPE column).
enum TLogEventType : quint8 {
    letPrint = 0,
    letEdit = 1,
    letMove = 2,
    letCopy = 3,
    letRename = 4,
    letImport = 5,
    letBurn = 6,
    letWebGate = 7,
    letGeoTag = 8,
    letSaveAs = 9,
    letUserNote = 10,
};

// One entry, each field named after its column.
struct TLogData {
    qint64 ARCHIVID = -1; // -1: not known yet
    quint8 EVENTTYPE = 0;
    double DATE = 0;
    QString APPNAME;
    int COUNT = 0;
    QString PATHIN;
    QString PATHOUT;
    QString CAPTION;
};
using TLogDataArr = std::vector<TLogData>;

// The language text naming an event type; empty for an unknown type.
QString LogEventTypeName(int eventType);

// The FOLDERS id of a folder, the row added when there is none; -1 after an error.
qint64 FindOrAddFolderId(TpvDataBaseHelper& connection, const QString& folder);
// The ARCHIV id of a file, the row (and its folder's row) added when there is none; -1 after an error.
qint64 FindOrAddArchivRow(TpvDataBaseHelper& connection, const QString& fileName);
// Adds one IMAGELOG row (the file's catalogue rows first when its id is not known); false on failure.
bool WriteLogEntry(TpvDataBaseHelper& connection, TLogData entry);
// The entries of a file, oldest first; none for a file that is not catalogued (nothing is added then). A
// user note reads back with the file asked for as its PATHIN.
void ReadImageLog(TpvDataBaseHelper& connection, const QString& fileName, qint64 archivId,
                  TLogDataArr& entries);

class TImageLogger {
public:
    TImageLogger();
    ~TImageLogger();

    // The entry being prepared.
    QString PathOut;
    QString PathIn;
    int Count = 0;
    qint64 ArchivId = -1;
    quint8 EventType = 0;
    QString AppName;
    QString Caption;
    // The database to log through on first use; null: the logger finds and connects the catalogue itself.
    SqliteDb* Database = nullptr;
    // Where the logger's own connection looks for the catalogue (empty: the program's common folder).
    QString CommonFolder;

    // Writes the prepared entry dated now; false when the catalogue cannot be reached or the write fails,
    // and LastFailure then tells the user why.
    bool Write();
    const QString& LastFailure() const { return FLastFailure; }
    void ReadLog(const QString& fileName, TLogDataArr& entries);
    // Drops the connection (the next call makes a new one), e.g. when the catalogue moved.
    void Disconnect();

private:
    TpvDatabaseConnection* Connection();
    std::unique_ptr<TpvDatabaseConnection> FConnection;
    QString FLastFailure;
};

// The process-wide logger.
TImageLogger& ImageLogger();

// Stores a user note on a file; false when the catalogue cannot be reached or the write fails, and failure
// (when given) then gets the user's text of why.
bool AddUserLogNote(SqliteDb* database, const QString& fileName, const QString& caption,
                    const QString& appName, qint64 archivId, QString* failure = nullptr);
