/*
 * Adds the table of attachments that belong to a course page, then records version 7.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// local_uri is unique across the whole table, so two pages cannot each hold a row for the same
// URI.
constexpr const char kCreateLocalAttachments[] = R"sql(CREATE TABLE local_attachments (
  id TEXT PRIMARY KEY NOT NULL,
  course_page_id TEXT NOT NULL REFERENCES course_pages(id),
  display_name TEXT NOT NULL,
  local_uri TEXT NOT NULL UNIQUE,
  is_image INTEGER NOT NULL CHECK(is_image IN (0, 1)),
  created_at INTEGER NOT NULL
);
CREATE INDEX attachments_page ON local_attachments (course_page_id);)sql";

} // namespace

void migrateV7(const MigrationContext& context)
{
    migration::run(context, kCreateLocalAttachments);
    migration::recordHistory(context, {{7, QStringLiteral("课程 Markdown 主页的本机附件引用")}});
}

} // namespace velorin
