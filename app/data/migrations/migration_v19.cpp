#include "data/migrations/migration_support.h"

#include "models/sync/stored_sync_dataset.h"
#include "platform/errors.h"

#include <array>

namespace velorin {

namespace {

// The change generation in a row of its own: every edit of a synchronised row rewrites this small
// row only, never the row that holds the baseline and the pending batch.
constexpr const char kCreateGeneration[] = R"sql(CREATE TABLE cloud_sync_generation (
  id INTEGER PRIMARY KEY NOT NULL CHECK(id = 1),
  generation INTEGER NOT NULL DEFAULT 1 CHECK(generation > 0)
);)sql";

constexpr const char kAdvanceGeneration[] = "UPDATE cloud_sync_generation SET generation = generation + 1 WHERE id = 1;";

// The state row without the generation, its two datasets last: reading the small columns never
// walks through the stored datasets. The datasets are deflated (models/sync/stored_sync_dataset.h);
// "{}" stays the empty baseline of an untouched row.
constexpr const char kCreateState[] = R"sql(CREATE TABLE cloud_sync_state_v19 (
  id INTEGER PRIMARY KEY NOT NULL CHECK(id = 1),
  owner_id TEXT,
  enabled INTEGER NOT NULL DEFAULT 0 CHECK(enabled IN (0, 1)),
  acknowledged_generation INTEGER NOT NULL DEFAULT 0 CHECK(acknowledged_generation >= 0),
  base_version INTEGER NOT NULL DEFAULT 0 CHECK(base_version >= 0),
  pending_request_id TEXT,
  pending_expected_version INTEGER,
  pending_generation INTEGER,
  base_json BLOB NOT NULL DEFAULT '{}',
  pending_json BLOB,
  CHECK((pending_request_id IS NULL AND pending_expected_version IS NULL AND pending_generation IS NULL AND pending_json IS NULL) OR (pending_request_id IS NOT NULL AND length(pending_request_id) > 0 AND pending_expected_version IS NOT NULL AND pending_expected_version >= 0 AND pending_generation IS NOT NULL AND pending_generation > 0 AND pending_json IS NOT NULL))
);)sql";

constexpr const char kCopyState[] = R"sql(INSERT INTO cloud_sync_state_v19 (id, owner_id, enabled, acknowledged_generation,
  base_version, pending_request_id, pending_expected_version, pending_generation, base_json, pending_json)
SELECT id, owner_id, enabled, acknowledged_generation, base_version, pending_request_id, pending_expected_version,
  pending_generation, base_json, pending_json FROM cloud_sync_state;)sql";

constexpr const char kSwapState[] = R"sql(DROP TABLE cloud_sync_state;
ALTER TABLE cloud_sync_state_v19 RENAME TO cloud_sync_state;)sql";

// The stored generation, or 1 for a state row that is missing (it is refused as before).
constexpr const char kCopyGeneration[] = R"sql(INSERT INTO cloud_sync_generation (id, generation)
VALUES (1, coalesce((SELECT generation FROM cloud_sync_state WHERE id = 1), 1));)sql";

constexpr std::array<const char*, 4> kHistoryDatasets{"baseline_json", "local_json", "remote_json", "result_json"};

// A stored text deflated as it is, damaged or not: it reads back byte for byte, so what was
// refused before is refused the same way. Blobs and the empty baseline "{}" stay.
QVariant deflated(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QString || stored.toString() == QLatin1String("{}"))
        return stored;
    return QVariant(storedSyncDataset(stored.toString().toUtf8()));
}

void deflateState(const MigrationContext& context)
{
    const SqlExecutor& tx = context.tx;
    for (const RowMap& row : tx.query(QStringLiteral("SELECT id, base_json, pending_json FROM cloud_sync_state"))) {
        tx.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = ?, pending_json = ? WHERE id = ?"),
                   {deflated(row.value(QStringLiteral("base_json"))),
                    deflated(row.value(QStringLiteral("pending_json"))), row.value(QStringLiteral("id"))});
    }
}

// One dataset of one history row at a time: a row's four datasets are several megabytes as text.
void deflateHistory(const MigrationContext& context)
{
    const SqlExecutor& tx = context.tx;
    for (const RowMap& record : tx.query(QStringLiteral("SELECT rowid FROM cloud_sync_resolutions ORDER BY rowid"))) {
        const QVariant rowid = record.value(QStringLiteral("rowid"));
        for (const char* dataset : kHistoryDatasets) {
            const QString name = QString::fromLatin1(dataset);
            // The column name is one of the constants above.
            const QVariant stored =
                tx.scalar(QStringLiteral("SELECT ") + name + QStringLiteral(" FROM cloud_sync_resolutions WHERE rowid = ?"),
                          {rowid});
            if (stored.typeId() == QMetaType::QString)
                tx.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET ") + name
                               + QStringLiteral(" = ? WHERE rowid = ?"),
                           {deflated(stored), rowid});
        }
    }
}

} // namespace

void migrateV19(const MigrationContext& context)
{
    // The triggers name the state row's table, which is rebuilt: they go first and come back
    // pointing at the counter.
    for (const QString& name : migration::generationTriggerNames())
        context.tx.exec(QStringLiteral("DROP TRIGGER ") + name);
    migration::run(context, kCreateGeneration);
    migration::run(context, kCopyGeneration);
    migration::run(context, kCreateState);
    migration::run(context, kCopyState);
    migration::requireSameRowCount(context, 19, "cloud_sync_state", "cloud_sync_state_v19",
                                   QStringLiteral("同步状态迁移行数校验失败"));
    migration::run(context, kSwapState);
    deflateState(context);
    deflateHistory(context);
    for (const QString& trigger : migration::generationTriggers(kAdvanceGeneration))
        context.tx.exec(trigger);
    migration::recordHistory(context,
                             {{19, QStringLiteral("同步变更计数独立存放，同步基线、待发批次与恢复历史压缩保存，保留全部记录")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("同步存储压缩迁移外键校验失败"));
}

} // namespace velorin
