/*
 * Takes an inventory of a space database and lists the problems it finds, without changing a row.
 * inspect() gathers the table names, compares them with the sync table definitions, counts the
 * rows of each defined table and then runs SQLite's own integrity and foreign key checks, all
 * inside one deferred transaction so that the figures describe a single state. A problem becomes
 * an entry in the snapshot's issues and the inspection goes on. The snapshot's total methods only
 * add up the counts already gathered, so they touch no database.
 */
#include "data/sync/sqlite_sync_preparation_repository.h"

#include "models/workspace/space_schema.h"
#include "platform/clock.h"
#include "platform/sqlite.h"
#include "platform/text.h"

#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace velorin {

namespace {

// The platform locale table some Android tools add: ignored when it is exactly that.
bool isAndroidLocaleTable(const SqlExecutor& tx)
{
    // The query does not filter on type, so a second object carrying this name makes the row count
    // differ from one and the table is then reported as unrecognised.
    const QList<RowMap> rows = tx.query(QStringLiteral(
        "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name = 'android_metadata'"));
    if (rows.size() != 1)
        return false;
    const RowMap& row = rows.first();
    // Accepts a single TEXT column named locale, with optional quotes and a trailing semicolon.
    // "CREATE TABLE android_metadata (locale TEXT)" matches; a second column or a constraint does
    // not.
    static const QRegularExpression shape(
        QStringLiteral("^CREATE\\s+TABLE\\s+\"?android_metadata\"?\\s*\\(\\s*\"?locale\"?\\s+TEXT\\s*\\)\\s*;?$"),
        QRegularExpression::CaseInsensitiveOption);
    return row.value(QStringLiteral("type")).toString() == QLatin1String("table")
           && row.value(QStringLiteral("name")).toString() == QLatin1String("android_metadata")
           && row.value(QStringLiteral("tbl_name")).toString() == QLatin1String("android_metadata")
           && shape.match(trimText(row.value(QStringLiteral("sql")).toString())).hasMatch();
}

// One count summed over the tables, or over the tables of one scope.
qint64 sumOf(const QList<SyncTableCount>& tables, qint64 SyncTableCount::*field,
             std::optional<SyncDataScope> scope = std::nullopt)
{
    // The member pointer selects the count to add, so one loop serves all the record totals.
    // Without a scope each table takes part; a missing table adds 0.
    qint64 sum = 0;
    for (const SyncTableCount& count : tables) {
        if (!scope || count.definition.scope == *scope)
            sum += count.*field;
    }
    return sum;
}

} // namespace

// Includes rows marked deleted or archived. The totals overlap, so they must not be added
// together: a row with both deleted_at and archived_at set counts once in each of the three.
qint64 SyncPreparationSnapshot::totalRecords() const
{
    return sumOf(tables, &SyncTableCount::total);
}

qint64 SyncPreparationSnapshot::deletedRecords() const
{
    return sumOf(tables, &SyncTableCount::deleted);
}

qint64 SyncPreparationSnapshot::archivedRecords() const
{
    return sumOf(tables, &SyncTableCount::archived);
}

qint64 SyncPreparationSnapshot::ownedRecords() const
{
    return sumOf(tables, &SyncTableCount::owned);
}

qint64 SyncPreparationSnapshot::futureSyncRecords() const
{
    return sumOf(tables, &SyncTableCount::total, SyncDataScope::futureSyncCandidate);
}

qint64 SyncPreparationSnapshot::localOnlyRecords() const
{
    return sumOf(tables, &SyncTableCount::total, SyncDataScope::localOnly);
}

// The list also holds an entry for each defined table that is missing, so its size would overstate
// the number of tables present.
int SyncPreparationSnapshot::tableCount() const
{
    int existing = 0;
    for (const SyncTableCount& count : tables) {
        if (count.exists)
            ++existing;
    }
    return existing;
}

SqliteSyncPreparationRepository::SqliteSyncPreparationRepository(Database& database, Clock& clock)
    : database_(database), clock_(clock)
{
}

SyncPreparationSnapshot SqliteSyncPreparationRepository::inspect()
{
    return database_.transaction(
        [&](Transaction& tx) {
            SyncPreparationSnapshot snapshot;
            const QVariant version = tx.scalar(QStringLiteral("PRAGMA user_version"));
            snapshot.schemaVersion = version.isValid() ? int(version.toLongLong()) : 0;
            if (snapshot.schemaVersion != kSpaceSchemaVersion)
                snapshot.issues.append(QStringLiteral("数据库版本为 ") + QString::number(snapshot.schemaVersion) +
                                       QStringLiteral("，本轮仅核对版本 ") + QString::number(kSpaceSchemaVersion) +
                                       QStringLiteral("，请确认应用与数据版本。"));

            // SQLite's internal tables and the migration history are left out here, otherwise they
            // would be reported as unrecognised below.
            QSet<QString> names;
            for (const RowMap& row : tx.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
                const QString name = row.value(QStringLiteral("name")).toString();
                if (!name.startsWith(QLatin1String("sqlite_")) && name != QLatin1String("migration_history"))
                    names.insert(name);
            }
            // Only a table of the exact expected shape is dropped from the set; one that merely
            // has the name stays in and counts as unknown.
            if (names.contains(QStringLiteral("android_metadata")) && isAndroidLocaleTable(tx))
                names.remove(QStringLiteral("android_metadata"));
            QSet<QString> known;
            for (const SyncTableDefinition& definition : syncTableDefinitions())
                known.insert(definition.name());
            // The difference runs one way. With tables {a, b, x} and definitions {a, b, c} it
            // yields 1, for x; the missing c is reported by the loop below.
            const qsizetype unknown = (names - known).size();
            if (unknown > 0)
                snapshot.issues.append(QStringLiteral("发现 ") + QString::number(unknown)
                                       + QStringLiteral(" 张未识别的数据表；本页只统计当前版本声明的表，请先确认数据来源。"));

            for (const SyncTableDefinition& definition : syncTableDefinitions()) {
                // Starts with zero counts and exists false, so a missing table can be appended as
                // it is and the list keeps one entry per definition, in their order.
                SyncTableCount count{definition};
                if (!names.contains(definition.name())) {
                    snapshot.issues.append(QStringLiteral("缺少“") + definition.label + QStringLiteral("”数据表。"));
                    snapshot.tables.append(count);
                    continue;
                }
                // The columns are read first because the count query below may only name columns
                // that are there.
                QSet<QString> columns;
                for (const RowMap& column : tx.query(QStringLiteral("PRAGMA table_info(\"") + definition.name()
                                                     + QStringLiteral("\")")))
                    columns.insert(column.value(QStringLiteral("name")).toString());
                const bool hasUser = columns.contains(QStringLiteral("user_id"));
                const bool hasDeleted = columns.contains(QStringLiteral("deleted_at"));
                const bool hasArchived = columns.contains(QStringLiteral("archived_at"));
                // A missing required column raises an issue but does not skip the table: its rows
                // are still counted, and the figure for that column is 0.
                if ((definition.needsUserId && !hasUser) || (definition.needsDeletedAt && !hasDeleted)
                    || (definition.needsArchivedAt && !hasArchived))
                    snapshot.issues.append(QStringLiteral("“") + definition.label
                                           + QStringLiteral("”表的必要元数据字段不完整。"));
                // Counts the rows where the column is not NULL: values NULL, 5 and 7 give 0+1+1 =
                // 2. SUM over an empty table is NULL, which COALESCE turns into 0. An absent
                // column must not reach the SQL, since SQLite may read an unknown name in double
                // quotes as a string and would then count each row.
                auto sumOf = [](bool present, const char* column) {
                    return present ? QStringLiteral("COALESCE(SUM(CASE WHEN \"") + QLatin1String(column)
                                         + QStringLiteral("\" IS NOT NULL THEN 1 ELSE 0 END),0)")
                                   : QStringLiteral("0");
                };
                // Table and column names are the definitions' own.
                const RowMap row = *tx.queryOne(QStringLiteral("SELECT COUNT(*) AS total, ") + sumOf(hasDeleted, "deleted_at")
                                                + QStringLiteral(" AS deleted, ") + sumOf(hasArchived, "archived_at")
                                                + QStringLiteral(" AS archived, ") + sumOf(hasUser, "user_id")
                                                + QStringLiteral(" AS owned FROM \"") + definition.name()
                                                + QLatin1Char('"'));
                // An aggregate without GROUP BY returns one row even for an empty table, which is
                // why the result is dereferenced without a check.
                count.total = row.value(QStringLiteral("total")).toLongLong();
                count.deleted = row.value(QStringLiteral("deleted")).toLongLong();
                count.archived = row.value(QStringLiteral("archived")).toLongLong();
                // Counts rows that have some user_id; it is not compared with a particular owner.
                count.owned = row.value(QStringLiteral("owned")).toLongLong();
                count.exists = true;
                snapshot.tables.append(count);
            }

            // SQLite answers with the single value "ok" when it finds nothing, and otherwise with
            // rows describing problems. The value is taken by position, so the column's name does
            // not matter.
            const QList<RowMap> integrity = tx.query(QStringLiteral("PRAGMA integrity_check"));
            snapshot.integrityOk = integrity.size() == 1 && integrity.first().size() == 1
                                   && integrity.first().begin()->second.toString() == QLatin1String("ok");
            if (!snapshot.integrityOk)
                snapshot.issues.append(QStringLiteral("SQLite 完整性检查未通过，请保留原数据并检查本地备份。"));
            // The integrity check does not cover foreign keys, hence the separate query. It
            // returns one row per broken reference, so a record with two broken references counts
            // twice.
            snapshot.foreignKeyViolations = tx.query(QStringLiteral("PRAGMA foreign_key_check")).size();
            if (snapshot.foreignKeyViolations > 0)
                snapshot.issues.append(QStringLiteral("发现 ") + QString::number(snapshot.foreignKeyViolations)
                                       + QStringLiteral(" 处记录关联异常，请先处理后再考虑后续迁移。"));
            snapshot.inspectedAt = QDateTime::fromMSecsSinceEpoch(clock_.now()).toLocalTime();
            return snapshot;
        },
        TransactionMode::Deferred);
}

} // namespace velorin
