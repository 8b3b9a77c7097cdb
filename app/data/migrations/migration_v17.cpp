/*
 * Adds a history of how sync conflicts were resolved, keeping the datasets involved beside the
 * result so that a later recovery can refer back to an earlier entry.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// A merge has no source, while a recovery must name an earlier resolution and the side taken from
// it. As source_resolution_id refers to this same table, a row cannot be removed for good while a
// recovery still points to it. acknowledged_version may stay NULL, which its CHECK lets pass. The
// index adds id to give entries of the same time a fixed order.
constexpr const char kCreateResolutions[] = R"sql(CREATE TABLE cloud_sync_resolutions (
  id TEXT PRIMARY KEY NOT NULL CHECK(length(id) > 0),
  owner_id TEXT NOT NULL CHECK(length(owner_id) > 0),
  kind TEXT NOT NULL CHECK(kind IN ('merge', 'recovery')),
  status TEXT NOT NULL CHECK(status IN ('pending', 'confirmed', 'rejected', 'local_only')),
  created_at INTEGER NOT NULL,
  base_version INTEGER NOT NULL CHECK(base_version >= 0),
  remote_version INTEGER NOT NULL CHECK(remote_version >= 0),
  local_generation INTEGER NOT NULL CHECK(local_generation > 0),
  baseline_json TEXT NOT NULL,
  local_json TEXT NOT NULL,
  remote_json TEXT NOT NULL,
  result_json TEXT NOT NULL,
  aliases_json TEXT NOT NULL,
  decisions_json TEXT NOT NULL,
  source_resolution_id TEXT REFERENCES cloud_sync_resolutions(id),
  source_side TEXT CHECK(source_side IN ('local', 'remote')),
  acknowledged_version INTEGER CHECK(acknowledged_version >= 0),
  CHECK((kind = 'merge' AND source_resolution_id IS NULL AND source_side IS NULL) OR (kind = 'recovery' AND source_resolution_id IS NOT NULL AND source_side IS NOT NULL))
);
CREATE INDEX cloud_resolutions_created ON cloud_sync_resolutions (created_at, id);)sql";

} // namespace

void migrateV17(const MigrationContext& context)
{
    migration::run(context, kCreateResolutions);
    migration::recordHistory(context,
                             {{17, QStringLiteral("云同步冲突解决与本机恢复历史，保留已有业务资料和待发批次")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("同步冲突恢复迁移外键校验失败"));
}

} // namespace velorin
