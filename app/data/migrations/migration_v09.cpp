/*
 * Rebuilds tasks with a new category check and adds the tables for assignment templates and their
 * instances. SQLite cannot change a CHECK constraint in place, so the rows are copied into
 * tasks_v9 and counted, and only then is the old table dropped and the copy renamed. The
 * assignment tables follow the swap, since their task_id refers to the final tasks table. A
 * history row and a foreign-key check close the step.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// A task may have a start without an end, but an end needs an earlier start: start 100 with end
// 100 is refused, and so is end 200 with no start.
constexpr const char kCreateTasksV9[] = R"sql(CREATE TABLE tasks_v9 (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL CHECK(length(trim(title)) > 0),
  notes TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL CHECK(category IN ('study', 'administrative', 'club', 'personal', 'assignment')),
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

// Both column lists are spelled out in the same order, so the copy does not depend on how the old
// table's columns were laid out.
constexpr const char kCopyTasks[] = R"sql(INSERT INTO tasks_v9 (id, title, notes, category, status, due_at, created_at, updated_at, completed_at, user_id, course_id, deleted_at, revision, start_at, end_at)
SELECT id, title, notes, category, status, due_at, created_at, updated_at, completed_at, user_id, course_id, deleted_at, revision, start_at, end_at
FROM tasks;)sql";

// Dropping tasks takes its indexes with it, so they are created again under the final name.
constexpr const char kReplaceTasks[] = R"sql(DROP TABLE tasks;
ALTER TABLE tasks_v9 RENAME TO tasks;
CREATE INDEX tasks_status_due ON tasks (status, due_at);
CREATE INDEX tasks_course ON tasks (course_id);
CREATE INDEX tasks_start ON tasks (start_at);)sql";

// A template is due either at a clock time or at one edge of a period, never both and never
// neither. An instance has both a template and a week, or neither; the IS NOT NULL tests matter
// because SQLite lets a CHECK that yields NULL pass. UNIQUE treats NULLs as distinct, so many
// instances may lack a template, while template A with week 3 can occur once, even if that row has
// deleted_at set.
constexpr const char kCreateAssignmentTables[] = R"sql(CREATE TABLE assignment_templates (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  course_id TEXT NOT NULL REFERENCES courses(id),
  title_pattern TEXT NOT NULL CHECK(length(trim(title_pattern)) > 0),
  notes_pattern TEXT NOT NULL DEFAULT '',
  due_week_offset INTEGER NOT NULL CHECK(due_week_offset BETWEEN -60 AND 60),
  due_weekday INTEGER NOT NULL CHECK(due_weekday BETWEEN 1 AND 7),
  due_time TEXT,
  due_period INTEGER,
  period_edge TEXT CHECK(period_edge IN ('start', 'end')),
  calendar_policy TEXT NOT NULL CHECK(calendar_policy IN ('fixed_date', 'follow_teaching_day')),
  enabled INTEGER NOT NULL CHECK(enabled IN (0, 1)),
  CHECK((due_time IS NOT NULL AND due_period IS NULL AND period_edge IS NULL) OR (due_time IS NULL AND due_period IS NOT NULL AND period_edge IS NOT NULL))
);
CREATE INDEX assignment_templates_course ON assignment_templates (course_id);
CREATE TABLE assignment_template_weeks (
  template_id TEXT NOT NULL REFERENCES assignment_templates(id),
  week_number INTEGER NOT NULL CHECK(week_number BETWEEN 1 AND 60),
  PRIMARY KEY(template_id, week_number)
);
CREATE TABLE assignment_instances (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  course_id TEXT NOT NULL REFERENCES courses(id),
  task_id TEXT NOT NULL UNIQUE REFERENCES tasks(id),
  template_id TEXT REFERENCES assignment_templates(id),
  source_week INTEGER,
  base_values TEXT NOT NULL,
  overridden_fields TEXT NOT NULL,
  base_template_revision INTEGER,
  UNIQUE(template_id, source_week),
  CHECK((template_id IS NULL AND source_week IS NULL) OR (template_id IS NOT NULL AND source_week IS NOT NULL AND source_week BETWEEN 1 AND 60))
);
CREATE INDEX assignment_instances_course ON assignment_instances (course_id);)sql";

} // namespace

void migrateV9(const MigrationContext& context)
{
    migration::run(context, kCreateTasksV9);
    migration::run(context, kCopyTasks);
    // Needs both tables, so it has to stay between the copy and the drop.
    migration::requireSameRowCount(context, 9, "tasks", "tasks_v9", QStringLiteral("任务迁移数量校验失败"));
    migration::run(context, kReplaceTasks);
    migration::run(context, kCreateAssignmentTables);
    migration::recordHistory(context, {{9, QStringLiteral("课程作业模板与实例，扩展任务分类并保留全部旧字段")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("作业迁移外键校验失败"));
}

} // namespace velorin
