/*
 * Adds a table that keeps the source details and summary of each import into a semester, then
 * records version 6.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// file_hash has no UNIQUE constraint, so the same file can be recorded more than once.
constexpr const char kCreateImportBatches[] = R"sql(CREATE TABLE import_batches (
  id TEXT PRIMARY KEY NOT NULL,
  semester_id TEXT NOT NULL REFERENCES semesters(id),
  created_at INTEGER NOT NULL,
  file_name TEXT NOT NULL,
  file_hash TEXT NOT NULL,
  normalized_digest TEXT NOT NULL,
  template_version INTEGER NOT NULL,
  summary TEXT NOT NULL
);
CREATE INDEX import_batches_semester ON import_batches (semester_id, created_at);)sql";

} // namespace

void migrateV6(const MigrationContext& context)
{
    migration::run(context, kCreateImportBatches);
    migration::recordHistory(context, {{6, QStringLiteral("xlsx 课表事务导入及来源摘要")}});
}

} // namespace velorin
