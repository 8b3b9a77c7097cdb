/*
 * Takes the database from the single tasks table to one with semesters, periods, courses and
 * course pages, and lets a task point to a course. The tasks table is rebuilt: a second table is
 * created and filled from the old one, the old one is dropped and the new one takes its name. The
 * history table starts here too, and a foreign key check over the whole database ends the step.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// Dates and times are TEXT, so the CHECKs compare them character by character, which matches time
// order only for zero-padded values: 09:00 to 10:00 passes, while 9:00 to 10:00 is refused because
// "1" sorts before "9". The UNIQUE keys also count rows whose deleted_at is set, so such a course
// still occupies its code within the semester.
constexpr const char kCreateAcademicTables[] = R"sql(CREATE TABLE semesters (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  name TEXT NOT NULL CHECK(length(trim(name)) > 0),
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL CHECK(end_date >= start_date),
  week1_monday TEXT NOT NULL,
  week_count INTEGER NOT NULL CHECK(week_count BETWEEN 1 AND 60),
  timezone TEXT NOT NULL,
  archived_at INTEGER
);
CREATE TABLE semester_periods (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  semester_id TEXT NOT NULL REFERENCES semesters(id),
  period_number INTEGER NOT NULL CHECK(period_number > 0),
  start_time TEXT NOT NULL,
  end_time TEXT NOT NULL CHECK(end_time > start_time),
  UNIQUE(semester_id, period_number)
);
CREATE TABLE courses (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  semester_id TEXT NOT NULL REFERENCES semesters(id),
  code TEXT NOT NULL CHECK(length(trim(code)) > 0),
  name TEXT NOT NULL CHECK(length(trim(name)) > 0),
  teacher TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL,
  archived_at INTEGER,
  UNIQUE(semester_id, code)
);
CREATE TABLE course_pages (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  course_id TEXT NOT NULL UNIQUE REFERENCES courses(id),
  body_markdown TEXT NOT NULL DEFAULT ''
);)sql";

constexpr const char kCreateTasksV2[] = R"sql(CREATE TABLE tasks_v2 (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL CHECK(length(trim(title)) > 0),
  notes TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL CHECK(category IN ('study', 'administrative', 'club', 'personal')),
  status TEXT NOT NULL CHECK(status IN ('todo', 'doing', 'done')),
  due_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  completed_at INTEGER,
  user_id TEXT,
  course_id TEXT REFERENCES courses(id),
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0)
);)sql";

// The category "school" became "administrative"; course_id and deleted_at stay NULL, revision 1.
constexpr const char kCopyTasks[] = R"sql(INSERT INTO tasks_v2 (id, title, notes, category, status, due_at, created_at, updated_at, completed_at, user_id)
SELECT id, title, notes, CASE WHEN category = ?1 THEN ?2 ELSE category END, status, due_at, created_at, updated_at, completed_at, user_id
FROM tasks)sql";

// The drop comes first because it frees both the name tasks and the index name tasks_status_due,
// which went with the old table. Indexes belong to a table, so the rebuilt one needs its own.
constexpr const char kReplaceTasks[] = R"sql(DROP TABLE tasks;
ALTER TABLE tasks_v2 RENAME TO tasks;
CREATE INDEX tasks_status_due ON tasks (status, due_at);
CREATE INDEX tasks_course ON tasks (course_id);
CREATE TABLE migration_history (
  version INTEGER PRIMARY KEY,
  description TEXT NOT NULL,
  applied_at INTEGER NOT NULL
);)sql";

} // namespace

void migrateV2(const MigrationContext& context)
{
    migration::run(context, kCreateAcademicTables);
    migration::run(context, kCreateTasksV2);
    // The category must change during the copy, since the CHECK of tasks_v2 no longer accepts
    // "school"; the other categories pass through unchanged.
    context.tx.execute(QString::fromUtf8(kCopyTasks),
                       {QStringLiteral("school"), QStringLiteral("administrative")});
    migration::reportCopied(context, 2);
    migration::run(context, kReplaceTasks);
    // Version 1 had no table to record itself in, so its row is written here, after kReplaceTasks
    // has created migration_history.
    migration::recordHistory(context, {
                                          {1, QStringLiteral("原始任务结构（旧版基线）")},
                                          {2, QStringLiteral("学期、节次、课程、主页、任务课程关联")},
                                      });
    migration::requireNoForeignKeyViolations(context, QStringLiteral("迁移外键校验失败"));
}

} // namespace velorin
