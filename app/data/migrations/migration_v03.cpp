/*
 * Adds the timetable: weekly course rules with their weeks, calendar exceptions for single dates,
 * and the course sessions that belong to a rule. The step only creates tables and indexes, so no
 * existing row is copied or changed, then logs version 3 and checks the foreign keys.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// Week numbers stop at 60 throughout, the same limit as week_count of a semester. A rule may cover
// one period, as start 3 and end 3 pass, but the period numbers are plain integers that no foreign
// key ties to semester_periods. An exception needs a source_date exactly when its effect is
// use_day, and that date must differ from actual_date. A NULL teaching_week_override passes its
// CHECK, because SQLite refuses a row only when the condition is false. UNIQUE(rule_id,
// origin_date) allows a rule one session per date.
constexpr const char kCreateTimetableTables[] = R"sql(CREATE TABLE course_rules (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  course_id TEXT NOT NULL REFERENCES courses(id),
  rule_key TEXT NOT NULL,
  weekday INTEGER NOT NULL CHECK(weekday BETWEEN 1 AND 7),
  start_period INTEGER NOT NULL CHECK(start_period > 0),
  end_period INTEGER NOT NULL CHECK(end_period >= start_period),
  session_type TEXT NOT NULL CHECK(session_type IN ('lecture', 'tutorial', 'lab', 'discussion', 'other')),
  location TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL CHECK(enabled IN (0, 1)),
  UNIQUE(course_id, rule_key)
);
CREATE TABLE course_rule_weeks (
  rule_id TEXT NOT NULL REFERENCES course_rules(id),
  week_number INTEGER NOT NULL CHECK(week_number BETWEEN 1 AND 60),
  PRIMARY KEY(rule_id, week_number)
);
CREATE TABLE calendar_exceptions (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  semester_id TEXT NOT NULL REFERENCES semesters(id),
  actual_date TEXT NOT NULL,
  effect TEXT NOT NULL CHECK(effect IN ('notice', 'no_class', 'use_day')),
  source_date TEXT,
  teaching_week_override INTEGER CHECK(teaching_week_override BETWEEN 1 AND 60),
  label TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  CHECK((effect = 'use_day' AND source_date IS NOT NULL AND source_date != actual_date) OR (effect != 'use_day' AND source_date IS NULL)),
  UNIQUE(semester_id, actual_date)
);
CREATE INDEX calendar_source ON calendar_exceptions (semester_id, source_date);
CREATE TABLE course_sessions (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  rule_id TEXT NOT NULL REFERENCES course_rules(id),
  origin_date TEXT NOT NULL,
  source_week INTEGER NOT NULL CHECK(source_week BETWEEN 1 AND 60),
  lesson_index INTEGER NOT NULL CHECK(lesson_index > 0),
  base_start_at INTEGER NOT NULL,
  base_end_at INTEGER NOT NULL CHECK(base_end_at > base_start_at),
  base_location TEXT NOT NULL,
  base_type TEXT NOT NULL CHECK(base_type IN ('lecture', 'tutorial', 'lab', 'discussion', 'other')),
  base_status TEXT NOT NULL CHECK(base_status IN ('active', 'cancelled')),
  base_rule_revision INTEGER NOT NULL,
  calendar_fingerprint TEXT NOT NULL,
  override_patch TEXT NOT NULL DEFAULT '{}',
  UNIQUE(rule_id, origin_date)
);
CREATE INDEX sessions_rule_week ON course_sessions (rule_id, source_week);
CREATE INDEX sessions_base_start ON course_sessions (base_start_at);)sql";

} // namespace

void migrateV3(const MigrationContext& context)
{
    migration::run(context, kCreateTimetableTables);
    migration::recordHistory(context, {{3, QStringLiteral("校历、课程规则、基础课次与单次覆盖")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("迁移外键校验失败"));
}

} // namespace velorin
