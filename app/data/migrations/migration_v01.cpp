#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

constexpr const char kCreateTasks[] = R"sql(CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL CHECK(length(trim(title)) > 0),
  notes TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL CHECK(category IN ('study', 'school', 'club', 'personal')),
  status TEXT NOT NULL CHECK(status IN ('todo', 'doing', 'done')),
  due_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  completed_at INTEGER,
  user_id TEXT
);
CREATE INDEX tasks_status_due ON tasks (status, due_at);)sql";

} // namespace

// The original task table; only a new file starts here, and it has no history table yet.
void createV1(const MigrationContext& context)
{
    migration::run(context, kCreateTasks);
}

} // namespace velorin
