/*
 * Adds exams as a table of their own, each tied to a course and holding a start and a later end;
 * no existing table is changed.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// Lengths are taken after trimming, so a title of three spaces counts as 0 and is refused. An exam
// from 100 to 100 is refused as well. The first index finds one course's exams in start order, the
// second those of all courses.
constexpr const char kCreateExams[] = R"sql(CREATE TABLE exams (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  course_id TEXT NOT NULL REFERENCES courses(id),
  title TEXT NOT NULL CHECK(length(trim(title)) BETWEEN 1 AND 120),
  exam_type TEXT NOT NULL CHECK(exam_type IN ('quiz', 'midterm', 'final', 'other')),
  start_at INTEGER NOT NULL,
  end_at INTEGER NOT NULL CHECK(end_at > start_at),
  location TEXT NOT NULL DEFAULT '' CHECK(length(location) <= 120),
  notes TEXT NOT NULL DEFAULT '' CHECK(length(notes) <= 2000)
);
CREATE INDEX exams_course_start ON exams (course_id, start_at);
CREATE INDEX exams_start ON exams (start_at);)sql";

} // namespace

void migrateV10(const MigrationContext& context)
{
    migration::run(context, kCreateExams);
    migration::recordHistory(context, {{10, QStringLiteral("独立课程考试及明确起止时刻")}});
}

} // namespace velorin
