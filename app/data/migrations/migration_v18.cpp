/*
 * Adds reminder settings for tasks and widens the accepted source keys to task starts and due
 * times. The key rule sits in a CHECK, so reminder_registrations is rebuilt: its highest used id
 * is read, the rows are copied with their ids, the old table is dropped and the id counter is set
 * again. The trigger that freezes identities returns last.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// A NOT NULL column can be added only with a default, so the existing settings row gets task
// reminders off and a lead of 5 minutes.
constexpr const char kAddTaskReminderColumns[] = R"sql(ALTER TABLE reminder_settings ADD COLUMN task_enabled INTEGER NOT NULL DEFAULT 0 CHECK(task_enabled IN (0, 1));
ALTER TABLE reminder_settings ADD COLUMN task_lead_minutes INTEGER NOT NULL DEFAULT 5 CHECK(task_lead_minutes BETWEEN 0 AND 1440);)sql";

// The counter remembers deleted rows, which the table cannot: if ids 1 to 7 were given out and 7
// was deleted, seq is 7 but the highest row is 6. With neither present the result is 0.
constexpr const char kHighWaterMark[] = R"sql(SELECT max(
  coalesce((SELECT seq FROM sqlite_sequence WHERE name = ?1), 0),
  coalesce((SELECT max(platform_id) FROM reminder_registrations), 0)))sql";

// The trigger is dropped first because it would follow the renamed table and keep its name taken.
constexpr const char kMoveRegistrationsAside[] = R"sql(DROP TRIGGER reminder_registration_identity_immutable;
ALTER TABLE reminder_registrations RENAME TO reminder_registrations_v17;
CREATE TABLE reminder_registrations (
  platform_id INTEGER PRIMARY KEY AUTOINCREMENT CHECK(platform_id BETWEEN 1 AND 2147483645),
  source_key TEXT NOT NULL UNIQUE CHECK(length(source_key) <= 256 AND ((substr(source_key, 1, 7) = 'course:' AND length(source_key) > 7) OR (substr(source_key, 1, 9) = 'personal:' AND length(source_key) > 9) OR (substr(source_key, 1, 11) = 'task:start:' AND length(source_key) > 11) OR (substr(source_key, 1, 9) = 'task:due:' AND length(source_key) > 9)))
);
INSERT INTO reminder_registrations (platform_id, source_key)
SELECT platform_id, source_key FROM reminder_registrations_v17;)sql";

constexpr const char kDropOldRegistrations[] = "DROP TABLE reminder_registrations_v17;";

constexpr const char kUpdateSequence[] = "UPDATE sqlite_sequence SET seq = ?1 WHERE name = ?2";
constexpr const char kInsertSequence[] = "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)";

constexpr const char kCreateIdentityTrigger[] = R"sql(CREATE TRIGGER reminder_registration_identity_immutable BEFORE UPDATE ON reminder_registrations
WHEN OLD.platform_id IS NOT NEW.platform_id OR OLD.source_key IS NOT NEW.source_key
BEGIN
  SELECT RAISE(ABORT, 'Reminder identity cannot change');
END;)sql";

} // namespace

void migrateV18(const MigrationContext& context)
{
    const QString registrations = QStringLiteral("reminder_registrations");
    migration::run(context, kAddTaskReminderColumns);
    // The new table must never hand out an id at or below one the old table has used.
    const qint64 highWaterMark =
        context.tx.scalar(QString::fromUtf8(kHighWaterMark), {registrations}).toLongLong();
    // The high-water mark has to be read before this, since the rename moves the old counter to
    // the new name and the copy counts only the rows that remain.
    migration::run(context, kMoveRegistrationsAside);
    migration::reportCopied(context, 18);
    migration::run(context, kDropOldRegistrations);
    // In the example above the copy would leave the counter at 6; setting it to 7 makes 8 the next
    // id. sqlite_sequence has no unique key on name, so a row is inserted only when the update
    // matched none. The two statements take their parameters in opposite order.
    if (context.tx.execute(QString::fromUtf8(kUpdateSequence), {highWaterMark, registrations}) == 0)
        context.tx.execute(QString::fromUtf8(kInsertSequence), {registrations, highWaterMark});
    migration::run(context, kCreateIdentityTrigger);
    migration::recordHistory(context,
                             {{18, QStringLiteral("新增任务全局提醒设置与开始/截止通知身份，保留原提醒偏好及编号")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("任务提醒迁移外键校验失败"));
}

} // namespace velorin
