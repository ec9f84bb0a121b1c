/*
 * Supplies temporary folders, recorded prompts and small SQL readers to the catalogue tests. Tests
 * pass a folder and the recorder's callbacks to the code under test, then inspect the recorder's
 * lists and the database.
 */
#pragma once
// Temporary catalogues and a recording stand-in for the user, shared by the catalogue tests.
#include "browser/database/DataBasePrompts.h"
#include "platform/sqlite/SqliteDb.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <functional>

namespace dbtest {

// A fresh, empty common folder for one test.
inline QString CommonFolder(const QString& name) {
    // The path ends in a slash, so callers append file names directly. Asking for the same name
    // again wipes what was there.
    const QString dir = ovtest::sandboxRoot() + "/catalogue/" + name + "/";
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

struct PromptRecorder {
    QStringList errors;
    QStringList questions;
    QStringList infos;
    // Answers as if the user had cancelled, unless a test replaces it.
    std::function<bool(const QString&)> answer = [](const QString&) { return false; };

    // The callbacks point back to this recorder, so it must outlive their user and stay where it
    // is.
    TDataBasePrompts Prompts() {
        TDataBasePrompts p;
        p.ShowError = [this](const QString& text) { errors << text; };
        p.ShowInfo = [this](const QString& text) { infos << text; };
        p.AskOkCancel = [this](const QString& text) {
            questions << text;
            return answer(text);
        };
        return p;
    }
};

inline qint64 Scalar(SqliteDb& db, const QString& sql) {
    SqliteStmt q(db, sql);
    // No row gives -1, which a count cannot return.
    return q.Next() ? q.Int64(0) : -1;
}

inline QString ScalarText(SqliteDb& db, const QString& sql) {
    SqliteStmt q(db, sql);
    return q.Next() ? q.Text(0) : QString();
}

// Tables with their columns and indexes with their table and columns, for comparing two schemas.
inline QMap<QString, QString> SchemaShape(SqliteDb& db) {
    QMap<QString, QString> shape;
    SqliteStmt objects(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' AND "
                           "type IN ('table', 'index')");
    while (objects.Next()) {
        const QString type = objects.Text(0), name = objects.Text(1), table = objects.Text(2);
        QStringList columns;
        SqliteStmt info(db, type == "table" ? "SELECT name FROM pragma_table_info(?1)"
                                            : "SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
        info.Bind(1, name);
        while (info.Next())
            columns << info.Text(0);
        // Upgrades append columns at the end, so table order may differ. Index order matters and
        // is kept.
        if (type == "table") columns.sort();
        shape.insert(type + ' ' + name, table + '(' + columns.join(',') + ')');
    }
    return shape;
}

inline QString SchemaVersionText(SqliteDb& db) {
    SqliteStmt q(db, "SELECT PARAMVALUE FROM SETTINGS WHERE PARAMNAME = 'DBVERSION'");
    return q.Next() ? q.Text(0) : QString("none");
}

} // namespace dbtest
