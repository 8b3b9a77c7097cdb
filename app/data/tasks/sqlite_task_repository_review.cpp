/*
 * Validates and writes tasks that act on a review item. saveReviewActionTask runs the checks from
 * cheap to specific: the task's own fields, then the source chain in the database, then the
 * identity of the stored row, and last the absence of an assignment instance. Only then does it
 * write, through writeVersioned, first the review item if one is to be marked and then the task.
 * Everything runs in the caller's transaction, so a thrown StateError must leave that transaction
 * for both writes to be undone together.
 */
#include "data/tasks/sqlite_task_repository.h"

#include "data/write_versioned.h"
#include "models/common/row_fields.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "platform/text.h"

namespace velorin {

namespace {

const QString kFieldsInvalid = QStringLiteral("复习任务信息无效，标题限 1–120 字，备注限 2000 字。");
const QString kWindowInvalid = QStringLiteral("执行窗口结束时间必须晚于开始时间。");
const QString kTimesOutside = QStringLiteral("任务时间与截止时间须在执行窗口内，结束时间须晚于开始时间。");
const QString kSourceUnavailable = QStringLiteral("复习来源不可编辑，请检查知识点、课次、课程或学期。");
const QString kSourceOwner = QStringLiteral("复习任务与来源不属于同一用户。");
const QString kIdentityFixed = QStringLiteral("复习任务的来源和归属不可更改，已删除的任务不能恢复。");
const QString kCreateFromReviews = QStringLiteral("请从复习页面创建新的复习行动任务。");
const QString kAssignmentTask = QStringLiteral("作业任务不能同时作为复习行动任务。");
const QString kMarkReviewed = QStringLiteral("仅完成复习任务时可同时标记已复习，并须保留下次复习日期。");

// An optional text column against an optional value; NULL equals none.
bool sameText(const QVariant& stored, const std::optional<QString>& value)
{
    const bool storedNull = !stored.isValid() || stored.isNull();
    return storedNull ? !value : (value && stored.toString() == *value);
}

// A stored value must also pass the integer test before it is compared, so a value of another type
// is a mismatch and is not silently converted.
bool sameInstant(const QVariant& stored, const std::optional<qint64>& value)
{
    const bool storedNull = !stored.isValid() || stored.isNull();
    return storedNull ? !value : (value && fields::isInteger(stored) && stored.toLongLong() == *value);
}

// The mark is accepted only with a task that is done and has a completion time, and it must name
// the task's own review item and owner.
bool markMatches(const SqlExecutor& transaction, const VeloTask& task, const ReviewItem& mark)
{
    if (task.status() != TaskStatus::done || !task.completedAt() || mark.id() != task.reviewItemId()
        || mark.meta().userId() != task.userId() || !mark.meta().isLive()
        || mark.status() != ReviewStatus::reviewed || !mark.lastReviewedAt())
        return false;
    const QList<RowMap> stored = transaction.query(
        QStringLiteral("SELECT content_id, created_at, next_review_date FROM review_items "
                       "WHERE id=? AND deleted_at IS NULL"),
        {mark.id()});
    // Content, creation time and next review date must equal the stored ones, so marking an item
    // as reviewed cannot also move it to other content or reschedule it.
    return stored.size() == 1
           && sameText(stored[0].value(QStringLiteral("content_id")), mark.contentId())
           && sameInstant(stored[0].value(QStringLiteral("created_at")), mark.meta().createdAt())
           && sameText(stored[0].value(QStringLiteral("next_review_date")), mark.nextReviewDate());
}

} // namespace

void checkReviewTaskFields(const VeloTask& task)
{
    // Blankness is judged on the trimmed title but length on the untrimmed one, so surrounding
    // spaces count towards the 120. QString sizes are UTF-16 units, so a character outside the
    // basic plane counts as two.
    if (!task.reviewItemId() || !allowsReviewAction(task.category()) || task.assignment() || !task.courseId() ||
        trimText(task.title()).isEmpty() || task.title().size() > 120 || task.notes().size() > 2000)
        throw StateError(kFieldsInvalid);
    const std::optional<qint64>& from = task.visibleFrom();
    const std::optional<qint64>& until = task.visibleUntil();
    // Both bounds are required, and a window of zero length is refused.
    if (!from || !until || *until <= *from)
        throw StateError(kWindowInvalid);
    const std::optional<qint64>& start = task.startAt();
    const std::optional<qint64>& end = task.endAt();
    const std::optional<qint64>& due = task.dueAt();
    // With a window from 100 to 200, a start may be 100 but not 200, an end may be 200 but needs a
    // start before it, and a due time may be either bound.
    if ((start && (*start < *from || *start >= *until))
        || (end && (!start || *end <= *start || *end > *until))
        || (due && (*due < *from || *due > *until)))
        throw StateError(kTimesOutside);
}

void checkReviewTaskParent(const SqlExecutor& transaction, const VeloTask& task)
{
    // Inner joins drop the row if any link of the chain is missing, deleted or archived. A task
    // without a review item binds NULL, which equals no id, so it also finds nothing.
    const QList<RowMap> rows = transaction.query(
        QStringLiteral(
            "SELECT r.user_id AS review_owner, k.user_id AS content_owner, s.user_id AS session_owner, "
            "c.user_id AS course_owner, m.user_id AS semester_owner, c.id AS course_id "
            "FROM review_items r "
            "JOIN course_contents k ON k.id = r.content_id "
            "JOIN course_sessions s ON s.id = k.session_id "
            "JOIN courses c ON c.id = s.course_id "
            "JOIN semesters m ON m.id = c.semester_id "
            "WHERE r.id = ? AND r.deleted_at IS NULL AND k.deleted_at IS NULL "
            "AND s.deleted_at IS NULL AND c.deleted_at IS NULL AND m.deleted_at IS NULL "
            "AND c.archived_at IS NULL AND m.archived_at IS NULL"),
        {task.reviewItemId() ? QVariant(*task.reviewItemId()) : QVariant()});
    if (rows.size() != 1 || !sameText(rows[0].value(QStringLiteral("course_id")), task.courseId()))
        throw StateError(kSourceUnavailable);
    // All five owners must match the task's. For a task without an owner, that means all five
    // columns must be NULL.
    for (const char* owner : {"review_owner", "content_owner", "session_owner", "course_owner",
                              "semester_owner"}) {
        if (!sameText(rows[0].value(QLatin1String(owner)), task.userId()))
            throw StateError(kSourceOwner);
    }
}

VeloTask saveReviewActionTask(Transaction& transaction, const VeloTask& task,
                              const std::optional<ReviewItem>& markReviewed, bool allowCreate)
{
    checkReviewTaskFields(task);
    checkReviewTaskParent(transaction, task);

    const std::optional<RowMap> stored = transaction.queryOne(
        QStringLiteral("SELECT review_item_id, course_id, user_id, created_at, deleted_at FROM tasks WHERE id=?"),
        {task.id()});
    // A stored row fixes the review item, course, owner and creation time. A deletion mark on
    // either side is refused, so this path can neither revive nor delete a task.
    if (stored) {
        const QVariant deletedAt = stored->value(QStringLiteral("deleted_at"));
        if (!sameText(stored->value(QStringLiteral("review_item_id")), task.reviewItemId())
            || !sameText(stored->value(QStringLiteral("course_id")), task.courseId())
            || !sameText(stored->value(QStringLiteral("user_id")), task.userId())
            || !sameInstant(stored->value(QStringLiteral("created_at")), task.createdAt())
            || (deletedAt.isValid() && !deletedAt.isNull()) || task.deletedAt())
            throw StateError(kIdentityFixed);
    } else if (!allowCreate || task.revision() != 1 || task.deletedAt()) {
        // A new action must start at revision 1; a higher revision with no stored row means the
        // caller holds a task that is not in this database.
        throw StateError(kCreateFromReviews);
    }

    // Instances are counted whatever their deletion time, so even a deleted one keeps the task
    // from being a review action.
    if (transaction.scalar(QStringLiteral("SELECT count(*) FROM assignment_instances WHERE task_id=?"),
                           {task.id()})
            .toLongLong()
        > 0)
        throw StateError(kAssignmentTask);

    // The mark is compared with the stored review item before either row is written, so a mismatch
    // refuses the task's completion as well.
    if (markReviewed) {
        if (!markMatches(transaction, task, *markReviewed))
            throw StateError(kMarkReviewed);
        writeVersioned(transaction, QStringLiteral("review_items"), markReviewed->toMap());
    }
    writeVersioned(transaction, QStringLiteral("tasks"), task.toMap());
    return task;
}

} // namespace velorin
