/*
 * Rebuilds the tasks table so that a task can be cancelled and can have a start and an end time.
 * It copies every row, compares the counts, swaps the tables, then records version 5 and checks
 * the foreign keys.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// An end needs an earlier start: start 1000 with end 2000 passes, while end 2000 alone or equal
// times are refused. A start without an end is allowed.
constexpr const char kCreateTasksV5[] = R"sql(CREATE TABLE tasks_v5 (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL CHECK(length(trim(title)) > 0),
  notes TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL CHECK(category IN ('study', 'administrative', 'club', 'personal')),
  status TEXT NOT NULL CHECK(status IN ('todo', 'doing', 'done', 'cancelled')),
  due_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  completed_at INTEGER,
  user_id TEXT,
  course_id TEXT REFERENCES courses(id),
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  start_at INTEGER,
  end_at INTEGER,
  CHECK(end_at IS NULL OR (start_at IS NOT NULL AND end_at > start_at))
);)sql";

// start_at and end_at are not listed, so they are NULL in each copied task, which the new CHECK
// accepts.
constexpr const char kCopyTasks[] = R"sql(INSERT INTO tasks_v5 (id, title, notes, category, status, due_at, created_at, updated_at, completed_at, user_id, course_id, deleted_at, revision)
SELECT id, title, notes, category, status, due_at, created_at, updated_at, completed_at, user_id, course_id, deleted_at, revision
FROM tasks;)sql";

constexpr const char kReplaceTasks[] = R"sql(DROP TABLE tasks;
ALTER TABLE tasks_v5 RENAME TO tasks;
CREATE INDEX tasks_status_due ON tasks (status, due_at);
CREATE INDEX tasks_course ON tasks (course_id);
CREATE INDEX tasks_start ON tasks (start_at);)sql";

} // namespace

void migrateV5(const MigrationContext& context)
{
    migration::run(context, kCreateTasksV5);
    migration::run(context, kCopyTasks);
    migration::requireSameRowCount(context, 5, "tasks", "tasks_v5", QStringLiteral("任务迁移数量校验失败"));
    migration::run(context, kReplaceTasks);
    migration::recordHistory(context, {{5, QStringLiteral("任务起止时间与取消状态，保留全部原始任务字段")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("任务迁移外键校验失败"));
}

} // namespace velorin
