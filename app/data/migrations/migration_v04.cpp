/*
 * Rebuilds course_sessions so that a session names its course directly and can exist without a
 * rule. Rows are copied into a second table, the two row counts are compared, and only then is the
 * old table dropped and the new one renamed. History and the foreign key check follow.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// rule_id and source_week are either both NULL or both set. The explicit source_week IS NOT NULL
// matters: with a rule and no week, BETWEEN alone would give NULL, which a CHECK lets pass. SQLite
// treats NULLs as distinct in UNIQUE, so several sessions without a rule may share an origin_date.
constexpr const char kCreateSessionsV4[] = R"sql(CREATE TABLE course_sessions_v4 (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  course_id TEXT NOT NULL REFERENCES courses(id),
  rule_id TEXT REFERENCES course_rules(id),
  origin_date TEXT NOT NULL,
  source_week INTEGER,
  lesson_index INTEGER NOT NULL CHECK(lesson_index > 0),
  base_start_at INTEGER NOT NULL,
  base_end_at INTEGER NOT NULL CHECK(base_end_at > base_start_at),
  base_location TEXT NOT NULL,
  base_type TEXT NOT NULL CHECK(base_type IN ('lecture', 'tutorial', 'lab', 'discussion', 'other')),
  base_status TEXT NOT NULL CHECK(base_status IN ('active', 'cancelled')),
  base_rule_revision INTEGER NOT NULL,
  calendar_fingerprint TEXT NOT NULL,
  override_patch TEXT NOT NULL DEFAULT '{}',
  UNIQUE(rule_id, origin_date),
  CHECK((rule_id IS NULL AND source_week IS NULL) OR (rule_id IS NOT NULL AND source_week IS NOT NULL AND source_week BETWEEN 1 AND 60))
);)sql";

// A session takes its course from its rule; one whose rule is gone is left behind, which the
// count comparison then refuses.
constexpr const char kCopySessions[] = R"sql(INSERT INTO course_sessions_v4 (id, created_at, updated_at, user_id, deleted_at, revision, course_id, rule_id, origin_date, source_week, lesson_index, base_start_at, base_end_at, base_location, base_type, base_status, base_rule_revision, calendar_fingerprint, override_patch)
SELECT s.id, s.created_at, s.updated_at, s.user_id, s.deleted_at, s.revision, r.course_id, s.rule_id, s.origin_date, s.source_week, s.lesson_index, s.base_start_at, s.base_end_at, s.base_location, s.base_type, s.base_status, s.base_rule_revision, s.calendar_fingerprint, s.override_patch
FROM course_sessions AS s
JOIN course_rules AS r ON r.id = s.rule_id;)sql";

constexpr const char kReplaceSessions[] = R"sql(DROP TABLE course_sessions;
ALTER TABLE course_sessions_v4 RENAME TO course_sessions;
CREATE INDEX sessions_rule_week ON course_sessions (rule_id, source_week);
CREATE INDEX sessions_base_start ON course_sessions (base_start_at);
CREATE INDEX sessions_course ON course_sessions (course_id);)sql";

} // namespace

void migrateV4(const MigrationContext& context)
{
    migration::run(context, kCreateSessionsV4);
    migration::run(context, kCopySessions);
    // This must run while both tables exist. If one of 10 sessions has no matching rule, the join
    // copies 9, and 10 against 9 throws before the old table is dropped.
    migration::requireSameRowCount(context, 4, "course_sessions", "course_sessions_v4",
                                   QStringLiteral("课次迁移数量不一致，升级已取消。"));
    migration::run(context, kReplaceSessions);
    migration::recordHistory(context, {{4, QStringLiteral("独立单次课次与直接课程关联，保留原始课次字段")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("迁移外键校验失败"));
}

} // namespace velorin
