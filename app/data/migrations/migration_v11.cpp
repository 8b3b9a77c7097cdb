/*
 * Lets a task be linked to a review item and carry a window in which it is visible. The new
 * columns are added in place, so existing tasks keep their rows and get NULL in all three.
 * Triggers then hold the rules that span several columns or reach into assignment_instances, on
 * insert as well as on update. A refused write raises ABORT, which undoes that statement.
 */
#include "data/migrations/migration_support.h"

namespace velorin {

namespace {

// With foreign keys on, SQLite accepts an added REFERENCES column only if its default is NULL, as
// here. The index leads with the link, so the tasks of one review item can be narrowed by window.
constexpr const char kAddReviewColumns[] = R"sql(ALTER TABLE tasks ADD COLUMN review_item_id TEXT REFERENCES review_items(id);
ALTER TABLE tasks ADD COLUMN visible_from INTEGER;
ALTER TABLE tasks ADD COLUMN visible_until INTEGER;
CREATE INDEX tasks_review_window ON tasks (review_item_id, visible_from, visible_until);)sql";

// A review task is a study task of a course inside its visible window and never an assignment;
// a task without a link may not carry a window. Insert and update share the condition.
constexpr const char kCreateReviewTriggers[] = R"sql(CREATE TRIGGER tasks_review_fields_insert BEFORE INSERT ON tasks
WHEN (NEW.review_item_id IS NULL AND (NEW.visible_from IS NOT NULL OR NEW.visible_until IS NOT NULL))
  OR (NEW.review_item_id IS NOT NULL AND (
    NEW.category != 'study'
    OR NEW.course_id IS NULL
    OR NEW.visible_from IS NULL
    OR NEW.visible_until IS NULL
    OR NEW.visible_until <= NEW.visible_from
    OR length(trim(NEW.title)) NOT BETWEEN 1 AND 120
    OR length(NEW.notes) > 2000
    OR (NEW.start_at IS NOT NULL AND (NEW.start_at < NEW.visible_from OR NEW.start_at >= NEW.visible_until))
    OR (NEW.end_at IS NOT NULL AND (NEW.end_at <= NEW.visible_from OR NEW.end_at > NEW.visible_until))
    OR (NEW.due_at IS NOT NULL AND (NEW.due_at < NEW.visible_from OR NEW.due_at > NEW.visible_until))
    OR EXISTS (SELECT 1 FROM assignment_instances WHERE task_id = NEW.id)))
BEGIN
  SELECT RAISE(ABORT, 'Invalid review task fields');
END;
CREATE TRIGGER assignments_not_review_insert BEFORE INSERT ON assignment_instances
WHEN EXISTS (SELECT 1 FROM tasks WHERE id = NEW.task_id AND review_item_id IS NOT NULL)
BEGIN
  SELECT RAISE(ABORT, 'A review task cannot be an assignment');
END;
CREATE TRIGGER tasks_review_fields_update BEFORE UPDATE ON tasks
WHEN (NEW.review_item_id IS NULL AND (NEW.visible_from IS NOT NULL OR NEW.visible_until IS NOT NULL))
  OR (NEW.review_item_id IS NOT NULL AND (
    NEW.category != 'study'
    OR NEW.course_id IS NULL
    OR NEW.visible_from IS NULL
    OR NEW.visible_until IS NULL
    OR NEW.visible_until <= NEW.visible_from
    OR length(trim(NEW.title)) NOT BETWEEN 1 AND 120
    OR length(NEW.notes) > 2000
    OR (NEW.start_at IS NOT NULL AND (NEW.start_at < NEW.visible_from OR NEW.start_at >= NEW.visible_until))
    OR (NEW.end_at IS NOT NULL AND (NEW.end_at <= NEW.visible_from OR NEW.end_at > NEW.visible_until))
    OR (NEW.due_at IS NOT NULL AND (NEW.due_at < NEW.visible_from OR NEW.due_at > NEW.visible_until))
    OR EXISTS (SELECT 1 FROM assignment_instances WHERE task_id = NEW.id)))
BEGIN
  SELECT RAISE(ABORT, 'Invalid review task fields');
END;
CREATE TRIGGER assignments_not_review_update BEFORE UPDATE ON assignment_instances
WHEN EXISTS (SELECT 1 FROM tasks WHERE id = NEW.task_id AND review_item_id IS NOT NULL)
BEGIN
  SELECT RAISE(ABORT, 'A review task cannot be an assignment');
END;
CREATE TRIGGER tasks_review_link_immutable BEFORE UPDATE OF review_item_id ON tasks
WHEN OLD.review_item_id IS NOT NEW.review_item_id
BEGIN
  SELECT RAISE(ABORT, 'A task review link cannot change');
END;)sql";

} // namespace

void migrateV11(const MigrationContext& context)
{
    migration::run(context, kAddReviewColumns);
    // For a window from 100 to 200, a start may be 100 but not 200, an end may be 200 but not 100,
    // and a due time may be either. The ban on being both review task and assignment is checked
    // from both tables, because either row may be written second. The link is compared with IS
    // NOT, which sees NULL as a value: an ordinary task cannot gain a link later, nor a review
    // task lose it.
    migration::run(context, kCreateReviewTriggers);
    migration::recordHistory(context, {{11, QStringLiteral("复习行动任务关联与执行窗口，保留原任务及作业实例")}});
    // Judges the rows inside the migration, before the deferred check at commit.
    migration::requireNoForeignKeyViolations(context, QStringLiteral("复习行动任务迁移外键校验失败"));
}

} // namespace velorin
