/*
 * Records each import of personal schedules as a batch and lets a rule point to the batch it came
 * from.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// The batch table has to exist before rules can refer to it. Existing rules get a NULL
// import_batch_id. Only template_version 1 is accepted, so another version needs a change to this
// table.
constexpr const char kCreatePersonalImports[] = R"sql(CREATE TABLE personal_import_batches (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  file_name TEXT NOT NULL CHECK(length(trim(file_name)) > 0),
  file_hash TEXT NOT NULL,
  normalized_digest TEXT NOT NULL,
  template_version INTEGER NOT NULL CHECK(template_version = 1),
  summary TEXT NOT NULL
);
CREATE INDEX personal_import_batches_created ON personal_import_batches (created_at);
ALTER TABLE schedule_rules ADD COLUMN import_batch_id TEXT REFERENCES personal_import_batches(id);)sql";

} // namespace

void migrateV14(const MigrationContext& context)
{
    migration::run(context, kCreatePersonalImports);
    migration::recordHistory(context,
                             {{14, QStringLiteral("个人安排 xlsx 事务导入与独立来源摘要，保留已有规则和单次覆盖")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("个人安排导入迁移外键校验失败"));
}

} // namespace velorin
