/*
 * Adds the contents of a course session and a review state for them, kept in a table of its own,
 * then records version 8. Both tables start empty.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// The title limit counts trimmed text, so 160 letters with spaces around them still pass. A
// content has at most one review item, and one with deleted_at set still counts. Positions may
// repeat within a session, as their index is not unique.
constexpr const char kCreateLearningTables[] = R"sql(CREATE TABLE course_contents (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  session_id TEXT NOT NULL REFERENCES course_sessions(id),
  title TEXT NOT NULL CHECK(length(trim(title)) BETWEEN 1 AND 160),
  notes TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL CHECK(position >= 0)
);
CREATE INDEX contents_session ON course_contents (session_id, position);
CREATE TABLE review_items (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  content_id TEXT NOT NULL UNIQUE REFERENCES course_contents(id),
  status TEXT NOT NULL CHECK(status IN ('not_reviewed', 'in_progress', 'reviewed')),
  last_reviewed_at INTEGER,
  next_review_date TEXT
);
CREATE INDEX reviews_status_date ON review_items (status, next_review_date);)sql";

} // namespace

void migrateV8(const MigrationContext& context)
{
    migration::run(context, kCreateLearningTables);
    migration::recordHistory(context, {{8, QStringLiteral("课次知识点与独立复习状态")}});
}

} // namespace velorin
