#include "browser/database/CatalogueRepair.h"

#include "browser/database/DataBaseService.h"
#include "platform/sqlite/SqliteDb.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <optional>

namespace {

// A damaged table is read in stretches; each unreadable stretch costs one round.
constexpr int MaxDamagedStretches = 10000;

void RemoveWithJournals(const QString& file) {
    QFile::remove(file);
    for (const char* suffix : CatalogueJournalSuffixes)
        QFile::remove(file + suffix);
}

// The damaged file and the journal beside it go to keptAs together: a write-ahead log holds committed rows.
bool MoveAside(const QString& path, const QString& keptAs) {
    if (!QFile::rename(path, keptAs)) return false;
    // A journal left beside the name would be replayed into the new file.
    for (const char* suffix : CatalogueJournalSuffixes)
        if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, keptAs + suffix))
            QFile::remove(path + suffix);
    return true;
}

QStringList ColumnsOf(SqliteDb& db, const QString& table) {
    QStringList columns;
    SqliteStmt info(db, "SELECT name FROM pragma_table_info(?1)");
    info.Bind(1, table);
    while (info.Next())
        columns << info.Text(0);
    return columns;
}

// Rows of one table, read in rowid order; a stretch that cannot be read is stepped over by finding the
// first rowid past it from which reading works again.
class TTableCopy {
public:
    TTableCopy(SqliteDb& from, SqliteDb& to, const QString& table, const QStringList& columns)
        : FFrom(from), FTo(to) {
        QStringList quoted, params;
        for (int i = 0; i < columns.size(); ++i) {
            quoted << SqliteDb::QuoteIdentifier(columns[i]);
            params << QStringLiteral("?%1").arg(i + 1);
        }
        const QString name = SqliteDb::QuoteIdentifier(table);
        FColumns = int(columns.size());
        FHasRowid = SqliteStmt(from, "SELECT rowid FROM " + name + " LIMIT 0").IsValid();
        FSelect = FHasRowid ? "SELECT rowid, " + quoted.join(", ") + " FROM " + name +
                                  " WHERE rowid > ?1 ORDER BY rowid"
                            : "SELECT 0, " + quoted.join(", ") + " FROM " + name;
        FInsert = "INSERT OR IGNORE INTO " + name + " (" + quoted.join(", ") + ") VALUES (" +
                  params.join(", ") + ")";
    }

    // How many rows went into the new table; readAny tells whether any row of the old one could be read.
    qint64 Run(bool& readAny) {
        readAny = false;
        qint64 copied = 0;
        SqliteStmt insert(FTo, FInsert);
        if (!insert.IsValid()) return 0;
        qint64 after = std::numeric_limits<qint64>::min();
        for (int stretch = 0; stretch < MaxDamagedStretches; ++stretch) {
            SqliteStmt read(FFrom, FSelect);
            if (!read.IsValid()) return copied;
            if (FHasRowid) read.Bind(1, after);
            while (read.Next()) {
                readAny = true;
                insert.Reset();
                for (int c = 0; c < FColumns; ++c)
                    insert.Bind(c + 1, read.Value(c + 1));
                if (insert.Exec() && FTo.Changes() > 0) ++copied;
                after = read.Int64(0);
            }
            if (!read.Failed() || !FHasRowid) return copied;
            const std::optional<qint64> next = FirstReadableAfter(after);
            if (!next) return copied;
            after = *next - 1;
        }
        return copied;
    }

private:
    // 1: a row from start on reads (its rowid in row), 0: nothing follows, -1: reading from start fails.
    int ReadsFrom(qint64 start, qint64& row) {
        SqliteStmt probe(FFrom, FSelect + " LIMIT 1");
        if (!probe.IsValid()) return -1;
        probe.Bind(1, start - 1);
        if (probe.Next()) {
            row = probe.Int64(0);
            return 1;
        }
        return probe.Failed() ? -1 : 0;
    }

    // The first readable row after a stretch that fails from after + 1 on; none when nothing readable
    // follows.
    std::optional<qint64> FirstReadableAfter(qint64 after) {
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        qint64 bad = after + 1, good = 0, row = 0, step = 1;
        for (;;) {
            good = bad > top - step ? top : bad + step;
            if (ReadsFrom(good, row) >= 0) break;
            if (good == top) return std::nullopt;
            bad = good;
            step = step > top / 2 ? top : step * 2;
        }
        while (good - bad > 1) {
            const qint64 middle = bad + (good - bad) / 2;
            qint64 found = 0;
            if (ReadsFrom(middle, found) >= 0)
                good = middle;
            else
                bad = middle;
        }
        if (ReadsFrom(good, row) != 1) return std::nullopt;
        return row;
    }

    SqliteDb& FFrom;
    SqliteDb& FTo;
    QString FSelect;
    QString FInsert;
    int FColumns = 0;
    bool FHasRowid = false;
};

// A file cut off inside a page would give that page's missing part as zeros, which read as values: the
// scratch copy ends at the last whole page (the page size stands at byte 16 of the header, 1 meaning 65536).
// The header's page count is cleared, so that the engine goes by the copy's length: the count of a file cut
// short names pages it no longer has, and the salvage connection takes that as damage.
void PrepareScratchCopy(const QString& scratch) {
    QFile f(scratch);
    if (!f.open(QIODevice::ReadWrite)) return;
    const QByteArray head = f.read(32);
    if (head.size() < 32) return;
    qint64 pageSize = (uchar(head[16]) << 8) | uchar(head[17]);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return;
    if (f.seek(28)) f.write(QByteArray(4, '\0'));
    const qint64 whole = f.size() / pageSize * pageSize;
    if (whole != f.size()) f.resize(whole);
}

void CopyReadableRows(SqliteDb& from, SqliteDb& to, TCatalogueRepair& result) {
    QStringList tables;
    {
        SqliteStmt list(from, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                              "'sqlite\\_%' ESCAPE '\\'");
        while (list.Next())
            tables << list.Text(0);
    }
    for (const QString& table : tables) {
        const QStringList source = ColumnsOf(from, table);
        QStringList target = ColumnsOf(to, table);
        if (target.isEmpty() && !source.isEmpty()) {
            // A table another program keeps: made again from its column names alone. The damaged file's own
            // SQL is never run: it could do anything, and never end.
            QStringList quoted;
            for (const QString& column : source)
                quoted << SqliteDb::QuoteIdentifier(column);
            const QString create =
                "CREATE TABLE " + SqliteDb::QuoteIdentifier(table) + " (" + quoted.join(", ") + ")";
            if (SqliteStmt(to, create).Exec()) target = ColumnsOf(to, table);
        }
        QStringList columns;
        for (const QString& column : target)
            if (source.contains(column, Qt::CaseInsensitive)) columns << column;
        if (columns.isEmpty()) {
            result.TablesUnread << table;
            continue;
        }
        SqliteTxn txn(to, SqliteTxn::Immediate);
        bool readAny = false;
        const qint64 copied = TTableCopy(from, to, table, columns).Run(readAny);
        if (!txn.Commit()) {
            qWarning("catalogue repair: the rows of %s could not be stored: %s", qUtf8Printable(table),
                     qUtf8Printable(to.LastErrorMessage()));
            continue;
        }
        if (!readAny) result.TablesUnread << table;
        result.RowsKept += copied;
        if (table.compare("IMAGES", Qt::CaseInsensitive) == 0) result.ThumbnailsKept += copied;
    }
}

} // namespace

QString DamagedCatalogueName(const QString& path) {
    const QString base = path + ".damaged-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString name = base;
    for (int i = 2; QFileInfo::exists(name); ++i)
        name = base + '-' + QString::number(i);
    return name;
}

TCatalogueRepair RepairDamagedCatalogue(const QString& path, const QString& keptAs) {
    TCatalogueRepair result;
    if (!MoveAside(path, keptAs)) return result;
    result.KeptAs = keptAs;
    if (!TDataBaseService::CreateCatalogue(path)) return result;
    result.Made = true;
    // The damaged file is read from a copy: opening it would let the engine write into it.
    const QString scratch = keptAs + ".reading";
    RemoveWithJournals(scratch);
    const bool copied = QFile::copy(keptAs, scratch) && (!QFileInfo::exists(keptAs + "-wal") ||
                                                         QFile::copy(keptAs + "-wal", scratch + "-wal"));
    if (copied) {
        PrepareScratchCopy(scratch);
        SqliteDb from, to;
        if (from.OpenToSalvage(scratch) && to.Open(path)) CopyReadableRows(from, to, result);
    }
    RemoveWithJournals(scratch);
    qWarning("catalogue: repaired %s, %lld rows kept (%lld thumbnails); the damaged file is kept as %s",
             qUtf8Printable(path), result.RowsKept, result.ThumbnailsKept, qUtf8Printable(keptAs));
    return result;
}
