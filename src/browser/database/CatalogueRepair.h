#pragma once
// Repair of a damaged catalogue: a new catalogue takes its place and gets every row of every table that can
// still be read; the damaged file is kept, unchanged, under another name.
#include <QString>
#include <QStringList>

struct TCatalogueRepair {
    bool Made = false; // a new catalogue is in place
    QString KeptAs;    // where the damaged file went
    qint64 RowsKept = 0;
    qint64 ThumbnailsKept = 0;
    // Tables of the damaged file of which no row could be read, or that could not be made again from their
    // column names.
    QStringList TablesUnread;
};

// A name beside path that no file has yet, for keeping a damaged catalogue.
QString DamagedCatalogueName(const QString& path);

// Moves the catalogue at path (with its journal files) to keptAs, makes a new one at path and copies into it,
// table by table, every row the damaged file still gives; unreadable stretches of a table are stepped over.
// The damaged file is read from a scratch copy, so it stays exactly as it was, and none of its SQL runs: the
// program's own tables come from its own schema, any other table is made from its column names.
TCatalogueRepair RepairDamagedCatalogue(const QString& path, const QString& keptAs);
