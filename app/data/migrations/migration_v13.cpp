/*
 * Adds weekly rules for personal schedules and lets a schedule row record which rule and day it
 * came from. The rule table is created first, then schedules gains its columns by ALTER TABLE,
 * with defaults that leave existing rows as valid one-off entries. Triggers go in last and guard
 * the link, the owner and the identity of both tables.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// GLOB alone would let '25:30' through, so the comparison with '24:00' cuts it off. With
// end_day_offset 0 the end must be later than the start; with 1, 23:00 to 01:00 is valid. Dates
// are compared as text. Two partial indexes keep rule_key unique, because one index on (user_id,
// rule_key) would treat NULL owners as distinct and admit duplicates. A rule with deleted_at set
// still holds its key.
constexpr const char kCreateScheduleRules[] = R"sql(CREATE TABLE schedule_rules (
  id TEXT PRIMARY KEY NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  user_id TEXT,
  deleted_at INTEGER,
  revision INTEGER NOT NULL DEFAULT 1 CHECK(revision > 0),
  rule_key TEXT NOT NULL CHECK(length(trim(rule_key)) BETWEEN 1 AND 120),
  title TEXT NOT NULL CHECK(length(trim(title)) BETWEEN 1 AND 120),
  notes TEXT NOT NULL DEFAULT '' CHECK(length(notes) <= 2000),
  weekday INTEGER NOT NULL CHECK(weekday BETWEEN 1 AND 7),
  valid_from TEXT NOT NULL CHECK(length(valid_from) = 10),
  valid_until TEXT NOT NULL CHECK(length(valid_until) = 10 AND valid_until >= valid_from),
  start_time TEXT NOT NULL CHECK(start_time GLOB '[0-2][0-9]:[0-5][0-9]' AND start_time < '24:00'),
  end_time TEXT NOT NULL CHECK(end_time GLOB '[0-2][0-9]:[0-5][0-9]' AND end_time < '24:00'),
  end_day_offset INTEGER NOT NULL DEFAULT 0 CHECK(end_day_offset IN (0, 1)),
  timezone TEXT NOT NULL CHECK(length(trim(timezone)) > 0),
  enabled INTEGER NOT NULL DEFAULT 1 CHECK(enabled IN (0, 1)),
  CHECK(end_day_offset = 1 OR end_time > start_time)
);
CREATE UNIQUE INDEX schedule_rules_local_key ON schedule_rules (rule_key) WHERE user_id IS NULL;
CREATE UNIQUE INDEX schedule_rules_user_key ON schedule_rules (user_id, rule_key) WHERE user_id IS NOT NULL;
ALTER TABLE schedules ADD COLUMN rule_id TEXT REFERENCES schedule_rules(id);
ALTER TABLE schedules ADD COLUMN origin_date TEXT;
ALTER TABLE schedules ADD COLUMN base_rule_revision INTEGER;
ALTER TABLE schedules ADD COLUMN override_patch TEXT NOT NULL DEFAULT '{}';
CREATE UNIQUE INDEX schedules_rule_origin ON schedules (rule_id, origin_date);)sql";

// A generated schedule names an existing rule of its own owner, its origin day and the rule
// revision it was built from; a one-off schedule carries none of these. Neither identity moves.
constexpr const char kCreateIdentityTriggers[] = R"sql(CREATE TRIGGER schedules_rule_fields_insert BEFORE INSERT ON schedules
WHEN (NEW.rule_id IS NULL AND (NEW.origin_date IS NOT NULL OR NEW.base_rule_revision IS NOT NULL OR NEW.override_patch != '{}'))
  OR (NEW.rule_id IS NOT NULL AND (
    NEW.origin_date IS NULL
    OR length(NEW.origin_date) != 10
    OR NEW.base_rule_revision IS NULL
    OR NEW.base_rule_revision < 1
    OR NOT EXISTS (SELECT 1 FROM schedule_rules WHERE id = NEW.rule_id AND user_id IS NEW.user_id)))
BEGIN
  SELECT RAISE(ABORT, 'Invalid schedule rule identity or owner');
END;
CREATE TRIGGER schedules_rule_fields_update BEFORE UPDATE ON schedules
WHEN (NEW.rule_id IS NULL AND (NEW.origin_date IS NOT NULL OR NEW.base_rule_revision IS NOT NULL OR NEW.override_patch != '{}'))
  OR (NEW.rule_id IS NOT NULL AND (
    NEW.origin_date IS NULL
    OR length(NEW.origin_date) != 10
    OR NEW.base_rule_revision IS NULL
    OR NEW.base_rule_revision < 1
    OR NOT EXISTS (SELECT 1 FROM schedule_rules WHERE id = NEW.rule_id AND user_id IS NEW.user_id)))
BEGIN
  SELECT RAISE(ABORT, 'Invalid schedule rule identity or owner');
END;
CREATE TRIGGER schedules_rule_identity_immutable BEFORE UPDATE ON schedules
WHEN OLD.rule_id IS NOT NEW.rule_id OR OLD.origin_date IS NOT NEW.origin_date OR OLD.user_id IS NOT NEW.user_id
BEGIN
  SELECT RAISE(ABORT, 'Schedule identity cannot change');
END;
CREATE TRIGGER schedule_rules_identity_immutable BEFORE UPDATE ON schedule_rules
WHEN OLD.rule_key IS NOT NEW.rule_key OR OLD.user_id IS NOT NEW.user_id
BEGIN
  SELECT RAISE(ABORT, 'Schedule rule identity cannot change');
END;)sql";

} // namespace

void migrateV13(const MigrationContext& context)
{
    // The unique index on rule_id and origin_date allows one schedule per rule and day, yet any
    // number of one-off rows, whose NULLs count as distinct. The '{}' default of override_patch is
    // what the triggers expect of a row without a rule.
    migration::run(context, kCreateScheduleRules);
    // Owners are matched with IS, so a rule without a user fits only a schedule without one. Since
    // user_id is frozen in both tables, a matching pair cannot drift apart later.
    // base_rule_revision is not frozen and may be raised by an update.
    migration::run(context, kCreateIdentityTriggers);
    migration::recordHistory(context, {{13, QStringLiteral("周期个人安排、稳定生成身份与单次覆盖，保留现有安排")}});
    migration::requireNoForeignKeyViolations(context, QStringLiteral("周期个人安排迁移外键校验失败"));
}

} // namespace velorin
