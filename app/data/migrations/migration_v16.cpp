/*
 * Keeps the local state of cloud sync in one row and counts local changes there. Triggers on the
 * synchronised tables raise the counter inside the same transaction as the change, so both commit
 * or roll back together. The table and its row are made before the triggers that update them. The
 * trigger names and texts come from shared functions, which migrateV19 uses again to drop the
 * triggers and recreate them with another statement.
 */
#include "data/migrations/migration_support.h"

#include <array>

namespace velorin {

namespace {

// The four pending columns are filled together or all NULL, so half a batch cannot be stored. The
// explicit IS NOT NULL tests are needed, as a CHECK that yields NULL would pass.
constexpr const char kCreateCloudSyncState[] = R"sql(CREATE TABLE cloud_sync_state (
  id INTEGER PRIMARY KEY NOT NULL CHECK(id = 1),
  owner_id TEXT,
  enabled INTEGER NOT NULL DEFAULT 0 CHECK(enabled IN (0, 1)),
  generation INTEGER NOT NULL DEFAULT 1 CHECK(generation > 0),
  acknowledged_generation INTEGER NOT NULL DEFAULT 0 CHECK(acknowledged_generation >= 0),
  base_version INTEGER NOT NULL DEFAULT 0 CHECK(base_version >= 0),
  base_json TEXT NOT NULL DEFAULT '{}',
  pending_request_id TEXT,
  pending_expected_version INTEGER,
  pending_generation INTEGER,
  pending_json TEXT,
  CHECK((pending_request_id IS NULL AND pending_expected_version IS NULL AND pending_generation IS NULL AND pending_json IS NULL) OR (pending_request_id IS NOT NULL AND length(pending_request_id) > 0 AND pending_expected_version IS NOT NULL AND pending_expected_version >= 0 AND pending_generation IS NOT NULL AND pending_generation > 0 AND pending_json IS NOT NULL))
);)sql";

// The defaults put generation at 1 and acknowledged_generation at 0, so the two differ from the
// start.
constexpr const char kInsertCloudSyncState[] = "INSERT INTO cloud_sync_state (id) VALUES (?1)";

// The synchronised tables whose every row change advances the generation, in trigger order.
constexpr std::array<const char*, 17> kSynchronisedTables{
    "semesters",       "semester_periods",          "courses",         "course_pages",
    "course_rules",    "course_rule_weeks",         "calendar_exceptions", "course_sessions",
    "course_contents", "review_items",              "assignment_templates", "assignment_template_weeks",
    "tasks",           "assignment_instances",      "exams",           "schedule_rules",
    "schedules",
};

// The keyword goes into the trigger's SQL, the suffix into its name.
struct Operation {
    const char* keyword;
    const char* suffix;
};

constexpr std::array<Operation, 3> kOperations{{
    {"INSERT", "insert"},
    {"UPDATE", "update"},
    {"DELETE", "delete"},
}};

// The table tasks with the insert operation gives "cloud_sync_tasks_insert".
QString triggerName(const char* table, const Operation& operation)
{
    return QStringLiteral("cloud_sync_") + QString::fromLatin1(table) + QLatin1Char('_')
           + QLatin1String(operation.suffix);
}

} // namespace

namespace migration {

// Gives 17 × 3 = 51 names. migrateV19 drops each without IF EXISTS, so a name that was never
// created would make it fail; names and triggers must therefore come from the same two lists.
QStringList generationTriggerNames()
{
    QStringList names;
    for (const char* table : kSynchronisedTables) {
        for (const Operation& operation : kOperations)
            names.append(triggerName(table, operation));
    }
    return names;
}

// Built only from the constant names above and the migration's constant statement.
QStringList generationTriggers(const char* statement)
{
    QStringList triggers;
    for (const char* table : kSynchronisedTables) {
        for (const Operation& operation : kOperations)
            triggers.append(QStringLiteral("CREATE TRIGGER ") + triggerName(table, operation) + QStringLiteral(" AFTER ")
                            + QLatin1String(operation.keyword) + QStringLiteral(" ON ") + QString::fromLatin1(table)
                            + QStringLiteral("\nFOR EACH ROW\nBEGIN\n  ") + QString::fromLatin1(statement)
                            + QStringLiteral("\nEND"));
    }
    return triggers;
}

} // namespace migration

namespace {
} // namespace

void migrateV16(const MigrationContext& context)
{
    migration::run(context, kCreateCloudSyncState);
    context.tx.execute(QString::fromUtf8(kInsertCloudSyncState), {1});
    // The statement carries its own semicolon because it is placed directly before END. Triggers
    // fire per row: an update of three tasks takes generation from 5 to 8. Without the row of id 1
    // the UPDATE would match nothing and raise no error.
    for (const QString& trigger :
         migration::generationTriggers("UPDATE cloud_sync_state SET generation = generation + 1 WHERE id = 1;"))
        context.tx.exec(trigger);
    migration::recordHistory(context,
                             {{16, QStringLiteral("本机云同步基线、幂等待发批次与业务同事务变更记录，保留已有资料")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("云同步准备迁移外键校验失败"));
}

} // namespace velorin
