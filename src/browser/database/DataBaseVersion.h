#pragma once
// The catalogue's schema: the script of a new catalogue at the current version, and the ladder of upgrade
// steps that brings an older catalogue there. Each step runs with its version write in one exclusive
// transaction, so a failing step leaves the catalogue exactly at the version before it.
#include "browser/database/DataBasePrompts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class SqliteDb;

constexpr int CatalogueSchemaVersion = 12;

// The DDL of a new catalogue at CatalogueSchemaVersion, including its version row.
QString CatalogueSchemaScript();

// The tables every catalogue must have, in the order they are checked.
QStringList ExpectedCatalogueTables();

struct TSchemaStep {
    int AppliesAtOrBelow; // the step runs when the stored version is at most this
    int Target;           // the version written when it succeeded
    std::function<bool(SqliteDb&)> Work;
};

class TDataBaseVersion {
public:
    explicit TDataBaseVersion(SqliteDb& db, TDataBasePrompts prompts = DefaultDataBasePrompts());

    // The stored version, -1 when there is no version row; ok is false when it cannot be read (no SETTINGS
    // table, a value that is not a number, a damaged file).
    int ReadSchemaVersion(bool* ok) const;
    // Writes the version row; meant to run inside the step's transaction.
    bool WriteSchemaVersion(int version);

    // Runs every step that applies, in order; false when a step fails or the user gives up waiting for
    // exclusive access (the steps before it stay done).
    bool UpgradeSchema();

    static const std::vector<TSchemaStep>& Steps();

    // Whether an index of table covers column as its first column.
    static bool HasIndexOver(SqliteDb& db, const QString& table, const QString& column);

private:
    // Begins an exclusive transaction, asking to retry while another connection holds the catalogue.
    bool BeginExclusive();
    bool RunStep(const TSchemaStep& step);
    bool EnsureLaterAdditions();

    SqliteDb& FDb;
    TDataBasePrompts FPrompts;
};
