/*
 * Stores the reminder preferences in a single row and gives each reminder source a lasting integer
 * id. The settings row is inserted here, so later code can update it without creating it first.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// CHECK(id = 1) on the primary key limits the table to one row.
constexpr const char kCreateReminderSettings[] = R"sql(CREATE TABLE reminder_settings (
  id INTEGER PRIMARY KEY NOT NULL CHECK(id = 1),
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  course_enabled INTEGER NOT NULL DEFAULT 0 CHECK(course_enabled IN (0, 1)),
  course_lead_minutes INTEGER NOT NULL DEFAULT 15 CHECK(course_lead_minutes BETWEEN 0 AND 1440),
  personal_enabled INTEGER NOT NULL DEFAULT 0 CHECK(personal_enabled IN (0, 1)),
  personal_lead_minutes INTEGER NOT NULL DEFAULT 5 CHECK(personal_lead_minutes BETWEEN 0 AND 1440)
);)sql";

// Names only the id, so the other columns take their defaults: both reminders off, with leads of
// 15 and 5 minutes.
constexpr const char kInsertReminderSettings[] = "INSERT INTO reminder_settings (id) VALUES (?1)";

// AUTOINCREMENT keeps the id of a deleted row from being given out again. A key needs text after
// its prefix: 'course:' alone has length 7 and is refused. The trigger blocks changes to either
// column, but rows may still be deleted.
constexpr const char kCreateReminderRegistrations[] = R"sql(CREATE TABLE reminder_registrations (
  platform_id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(platform_id BETWEEN 1 AND 2147483645),
  source_key TEXT NOT NULL UNIQUE CHECK(length(source_key) <= 256 AND ((substr(source_key, 1, 7) = 'course:' AND length(source_key) > 7) OR (substr(source_key, 1, 9) = 'personal:' AND length(source_key) > 9)))
);
CREATE TRIGGER reminder_registration_identity_immutable BEFORE UPDATE ON reminder_registrations
WHEN OLD.platform_id IS NOT NEW.platform_id OR OLD.source_key IS NOT NEW.source_key
BEGIN
  SELECT RAISE(ABORT, 'Reminder identity cannot change');
END;)sql";

} // namespace

void migrateV15(const MigrationContext& context)
{
    migration::run(context, kCreateReminderSettings);
    context.tx.execute(QString::fromUtf8(kInsertReminderSettings), {1});
    migration::run(context, kCreateReminderRegistrations);
    migration::recordHistory(context,
                             {{15, QStringLiteral("课程与个人安排全局提醒设置及本机稳定通知身份，不改写业务数据")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("本地提醒迁移外键校验失败"));
}

} // namespace velorin
