/*
 * Guards a small batch of new plain to-dos and later recognises its rows in storage. validate
 * stops with a StateError at the first broken rule, using contentKey to spot two members with the
 * same content, and hands the list back unchanged. validateFuture and checkCurrent are separate
 * checks that validate does not run, so a caller needing them must call them itself. row and
 * sameRow compare a task with a stored row. Nothing here keeps state between calls.
 */
#include "domain/tasks/task_batch.h"

#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QSet>

namespace velorin {

namespace {

const QString kBatchSize = QStringLiteral("每批请选择 1–10 条任务。");
const QString kAssignment = QStringLiteral(
    "作业必须关联课程。本批仅支持普通任务，请取消勾选作业并单条关联课程创建；不属于课程的事项可改为学习等分类。");
const QString kNewPlainTodo = QStringLiteral("批量草稿只能创建当前空间的新普通待办任务，请重新核对。");
const QString kTexts = QStringLiteral("任务名称需为 1–120 字，备注最多 2,000 字，请重新核对。");
const QString kEndAfterStart = QStringLiteral("结束时间必须晚于开始时间，且必须先设置开始时间。");
const QString kDuplicate = QStringLiteral("本批有内容完全相同的任务，请取消勾选重复项或先编辑。");
const QString kPast = QStringLiteral("草稿中的任务时间已经过去，请编辑后重新核对。");
const QString kNotCurrent = QStringLiteral("方案或数据空间已变化，请重新核对后再保存。");

JsonValue jsonTime(const std::optional<qint64>& value)
{
    return value ? JsonValue(*value) : JsonValue();
}

QVariant nullableTime(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// Revision 1 and equal creation and update times show that the task was not edited since it was
// made. Two unset owners match, but an unset one never matches a set one.
bool newPlainTodo(const VeloTask& task, const std::optional<QString>& userId)
{
    return task.userId() == userId && task.status() == TaskStatus::todo && task.revision() == 1
           && task.createdAt() == task.updatedAt() && !task.courseId() && !task.reviewItemId()
           && !task.assignment() && !task.visibleFrom() && !task.visibleUntil() && !task.deletedAt()
           && !task.completedAt();
}

// Untrimmed text is refused, not trimmed, so what is stored is exactly what was checked. Sizes
// count UTF-16 units, so an emoji outside the basic plane uses two of the 120.
bool trimmedTexts(const VeloTask& task)
{
    const QString title = trimText(task.title());
    return !title.isEmpty() && title == task.title() && title.size() <= 120
           && trimText(task.notes()) == task.notes() && task.notes().size() <= 2000;
}

} // namespace

QList<VeloTask> TaskBatch::validate(const QList<VeloTask>& tasks, const std::optional<QString>& userId)
{
    if (tasks.isEmpty() || tasks.size() > kMaxTasks)
        throw StateError(kBatchSize);
    QSet<QString> ids;
    QSet<QString> contents;
    for (const VeloTask& task : tasks) {
        // Tested before newPlainTodo, which also refuses a task with a course, so that an
        // assignment gets the message about courses.
        if (needsCourse(task.category()))
            throw StateError(kAssignment);
        if (task.id().isEmpty() || task.id().size() > 200 || ids.contains(task.id())
            || !newPlainTodo(task, userId))
            throw StateError(kNewPlainTodo);
        if (!trimmedTexts(task))
            throw StateError(kTexts);
        // An end without a start fails, and so does an end equal to the start.
        if (task.endAt() && (!task.startAt() || *task.startAt() >= *task.endAt()))
            throw StateError(kEndAfterStart);
        const QString key = contentKey(task);
        if (contents.contains(key))
            throw StateError(kDuplicate);
        ids.insert(task.id());
        contents.insert(key);
    }
    return tasks;
}

void TaskBatch::validateFuture(const QList<VeloTask>& tasks, qint64 at)
{
    for (const VeloTask& task : tasks) {
        // Unset times are skipped. A time equal to at is already past: with at 1000, 1000 throws
        // and 1001 passes.
        for (const std::optional<qint64>& time : {task.startAt(), task.endAt(), task.dueAt()}) {
            if (time && *time <= at)
                throw StateError(kPast);
        }
    }
}

QString TaskBatch::contentKey(const VeloTask& task)
{
    // JSON quoting keeps the field borders, so title "a" with notes "b" cannot collide with title
    // "ab" and no notes. Id and owner are left out.
    return JsonValue(JsonArray{task.title(), task.notes(), name(task.category()),
                               jsonTime(task.startAt()), jsonTime(task.endAt()), jsonTime(task.dueAt())})
        .toText();
}

void TaskBatch::checkCurrent(const std::function<bool()>& isCurrent)
{
    // An empty function counts as not current; calling it would throw std::bad_function_call
    // instead of StateError.
    if (!isCurrent || !isCurrent())
        throw StateError(kNotCurrent);
}

RowMap TaskBatch::row(const VeloTask& task)
{
    RowMap row = task.toMap();
    row.insert(QStringLiteral("review_item_id"), task.reviewItemId() ? QVariant(*task.reviewItemId()) : QVariant());
    row.insert(QStringLiteral("visible_from"), nullableTime(task.visibleFrom()));
    row.insert(QStringLiteral("visible_until"), nullableTime(task.visibleUntil()));
    return row;
}

bool TaskBatch::sameRow(const VeloTask& task, const RowMap& stored)
{
    // Columns found only in the stored row are ignored, while a column missing from it is a
    // mismatch even where the task's value is null.
    for (const auto& [key, value] : row(task)) {
        const QVariant* found = stored.find(key);
        if (!found || !sameSqlValue(value, *found))
            return false;
    }
    return true;
}

} // namespace velorin
