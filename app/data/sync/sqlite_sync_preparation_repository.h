#pragma once

#include "models/sync/sync_table_definitions.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace velorin {

class Clock;
class Database;

// One business table as the inventory counted it.
struct SyncTableCount {
    SyncTableDefinition definition;
    qint64 total = 0;
    qint64 deleted = 0;
    qint64 archived = 0;
    qint64 owned = 0;
    bool exists = false;
};

// What the open data space holds, per table, with the problems found.
struct SyncPreparationSnapshot {
    int schemaVersion = 0;
    qint64 foreignKeyViolations = 0;
    // The local time of the inspection.
    QDateTime inspectedAt;
    // The 24 definitions, in their order.
    QList<SyncTableCount> tables;
    bool integrityOk = false;
    QStringList issues;

    qint64 totalRecords() const;
    qint64 deletedRecords() const;
    qint64 archivedRecords() const;
    qint64 ownedRecords() const;
    qint64 futureSyncRecords() const;
    qint64 localOnlyRecords() const;
    int tableCount() const;
};

// Inspects a space's database in one read transaction; writes nothing. Problems of the data are
// issues of the snapshot; only a failing query fails the inspection.
class SqliteSyncPreparationRepository {
public:
    SqliteSyncPreparationRepository(Database& database, Clock& clock);

    SyncPreparationSnapshot inspect();

private:
    Database& database_;
    Clock& clock_;
};

} // namespace velorin
