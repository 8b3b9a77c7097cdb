/*
 * Adds schedules, a table of single personal entries that do not depend on a course and carry
 * their own timezone.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// The end must be later than the start, so 100 to 100 is refused. The timezone is only checked for
// not being blank; whether the name exists is not tested here. base_status falls back to 'active'
// when an insert leaves it out.
constexpr const char kCreateSchedules[] = R"sql(CREATE TABLE schedules (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  base_title TEXT NOT NULL CHECK(length(trim(base_title)) BETWEEN 1 AND 120),
  base_notes TEXT NOT NULL DEFAULT '' CHECK(length(base_notes) <= 2000),
  base_start_at INTEGER NOT NULL,
  base_end_at INTEGER NOT NULL CHECK(base_end_at > base_start_at),
  base_status TEXT NOT NULL DEFAULT 'active' CHECK(base_status IN ('active', 'cancelled')),
  timezone TEXT NOT NULL CHECK(length(trim(timezone)) > 0)
);
CREATE INDEX schedules_start ON schedules (base_start_at);)sql";

} // namespace

void migrateV12(const MigrationContext& context)
{
    migration::run(context, kCreateSchedules);
    migration::recordHistory(context, {{12, QStringLiteral("独立单次个人安排及自有时区")}});
}

} // namespace velorin
