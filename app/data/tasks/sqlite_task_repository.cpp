/*
 * Reads and writes task rows for a controller, with each operation in a single database
 * transaction, so the checks and the write see the same stored state. Saving picks one of two
 * writers: tasks linked to a review item go to saveReviewActionTask, the rest to
 * saveAssignmentTask once their course has been checked. Edits and drafts from the assistant first
 * pass extra staleness checks. Removal is a soft delete that stamps the task and its assignment
 * instance together, while batches are inserted directly, all or none. A refusal is thrown from
 * inside the transaction, before its work is committed.
 */
#include "data/tasks/sqlite_task_repository.h"

#include "domain/ai/ai_evidence_context.h"
#include "domain/tasks/task_batch.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/tasks/sqlite_assignment_repository.h"
#include "models/common/row_fields.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/sqlite.h"

#include <QHash>

namespace velorin {

namespace {

const QString kAiEditStale = QStringLiteral("任务已变化、删除或不再是可修改的普通任务，请重新查询。");
const QString kAiDraftStale = QStringLiteral("AI 草稿依据的课表已变化或任务时间已过去，请重新生成。");
const QString kPlainWindow = QStringLiteral("普通任务不能设置复习执行窗口。");
const QString kCourseUnavailable = QStringLiteral("课程不存在或不属于当前用户");
const QString kAiCourseArchived = QStringLiteral("课程或学期已归档，请重新查询任务。");
const QString kArchivedCourse = QStringLiteral("不能新增关联到已归档课程");
const QString kBatchChanged =
    QStringLiteral("本批任务身份或内容已经变化，未覆盖或补写任何任务，请重新核对。");

// A default-constructed QVariant counts as null just like a stored SQL NULL, so callers need not
// tell the two apart.
bool isNull(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

// A NULL owner matches only a task without an owner; it is no wildcard. Stored NULL against owner
// "u1" is false, and so is stored "u1" against no owner.
bool sameOwner(const QVariant& stored, const std::optional<QString>& owner)
{
    return isNull(stored) ? !owner : (owner && stored.toString() == *owner);
}

// "?,?,?" for count bound values.
QString marks(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text;
}

// The assistant's edit of an existing plain task: the stored row is still exactly what the
// assistant read, the edit keeps identity, owner, course and category, and its changed times
// are not in the past.
void checkAiEdit(const SqlExecutor& tx, const VeloTask& task, const VeloTask& original,
                 bool withCourseContext, qint64 now)
{
    // The row is read without a deletion filter and as a list, so a vanished row shows up as size
    // 0 in the test below and gets the same refusal as a changed one.
    const QList<RowMap> stored =
        tx.query(QStringLiteral("SELECT * FROM tasks WHERE id=?"), {original.id()});
    const qint64 instances =
        tx.scalar(QStringLiteral("SELECT count(*) FROM assignment_instances WHERE task_id=?"), {original.id()})
            .toLongLong();
    // The edit must be exactly one revision ahead: an original at revision 4 needs a task at
    // revision 5. An edit that also carries a course context is refused, because that context
    // belongs to newly drafted tasks.
    if (stored.size() != 1 || instances != 0 || withCourseContext || original.deletedAt()
        || original.reviewItemId() || original.assignment()
        || !sameAiTask(VeloTask::fromMap(stored[0]), original) || task.id() != original.id()
        || task.userId() != original.userId() || task.courseId() != original.courseId()
        || task.category() != original.category() || task.reviewItemId() || task.deletedAt()
        || task.revision() != original.revision() + 1)
        throw StateError(kAiEditStale);

    // Only fields whose value really differs are collected, so prepare judges the edit and not
    // values the task already had. Its result is not used here; the call serves as a check.
    const RowMap before = original.toMap();
    const RowMap after = task.toMap();
    RowMap changes;
    for (const AiTaskEdit::EditableKey& entry : AiTaskEdit::editableKeys()) {
        const QVariant value = after.value(entry.key);
        if (!sameSqlValue(value, before.value(entry.key)))
            changes.insert(entry.key, value);
    }
    AiTaskEdit::prepare(original, changes, now);
}

// The assistant's new task placed relative to a class session: the semester's schedule is still
// the one the proposal was resolved against and its times are still ahead.
void checkAiDraft(const SqlExecutor& tx, const VeloTask& task, const AiCourseContext& context, qint64 now)
{
    // The schedule is loaded through the caller's transaction, so the context is compared with the
    // same state the write will build on.
    const AcademicSnapshot snapshot = SqliteAcademicRepository::load(tx);
    // A time equal to now already counts as past. Due and start times are optional and are tested
    // only when set.
    if (task.courseId() != context.courseId || !context.matches(snapshot) || context.taskTime() <= now
        || (task.dueAt() && *task.dueAt() <= now) || (task.startAt() && *task.startAt() <= now))
        throw StateError(kAiDraftStale);
}

// Columns and values are filled in the same loop, so the nth placeholder binds the value of the
// nth column. A plain INSERT cannot replace a row that already has this id.
void insertRow(Transaction& tx, const RowMap& row)
{
    QStringList columns;
    QVariantList values;
    for (const auto& [column, value] : row) {
        columns.append(column);
        values.append(value);
    }
    // The column names are the record's own map keys, never outside input.
    tx.execute(QStringLiteral("INSERT INTO tasks (") + columns.join(u',') + QStringLiteral(") VALUES (")
                   + marks(values.size()) + u')',
               values);
}

} // namespace

SqliteTaskRepository::SqliteTaskRepository(Database& database)
    : SqliteTaskRepository(database, SystemClock::instance(), RandomIdSource::instance())
{
}

SqliteTaskRepository::SqliteTaskRepository(Database& database, const Clock& clock, IdSource& ids)
    : database_(database), clock_(clock), ids_(ids)
{
}

SqliteAssignmentRepository SqliteTaskRepository::assignments() const
{
    // The returned object holds references to this repository's database, clock and id source, so
    // it must not outlive them.
    return SqliteAssignmentRepository(database_, clock_, ids_);
}

QList<VeloTask> SqliteTaskRepository::load()
{
    return database_.transaction([](Transaction& tx) { return readAssignmentTasks(tx); });
}

QCoro::Task<QList<VeloTask>> SqliteTaskRepository::loadOffThread()
{
    // The workers are created on first use and kept for later reads, so a repository that only
    // uses load() never makes them.
    if (!workers_)
        workers_ = std::make_unique<SpaceWorkers>(database_);
    return workers_->read<QList<VeloTask>>(
        [](const SqlExecutor& tx, const std::atomic<bool>&) { return readAssignmentTasks(tx); });
}

QCoro::Task<> SqliteTaskRepository::settle()
{
    if (workers_) {
        auto closing = workers_->close();
        co_await closing;
    }
}

// The order matters: assistant checks come first, then the review link decides the path, and only
// then are the window and course rules for other tasks applied. A review action would otherwise
// fail the window rule, since it must have a window.
VeloTask SqliteTaskRepository::save(const VeloTask& task,
                                    const std::optional<AiCourseContext>& aiCourseContext,
                                    const std::optional<VeloTask>& aiOriginal)
{
    return database_.transaction([&](Transaction& tx) {
        // One clock reading serves both assistant checks, so they cannot disagree about what has
        // passed.
        const qint64 now = clock_.now();
        if (aiOriginal)
            checkAiEdit(tx, task, *aiOriginal, aiCourseContext.has_value(), now);
        if (aiCourseContext)
            checkAiDraft(tx, task, *aiCourseContext, now);

        // A stored review action stays on the review path, even when the new copy lost its link.
        const QVariant storedLink =
            tx.scalar(QStringLiteral("SELECT review_item_id FROM tasks WHERE id=?"), {task.id()});
        // Creation is not allowed on this call, so a review action with no stored row is refused
        // here; saveReviewTask is the way to create one.
        if (task.reviewItemId() || !isNull(storedLink))
            return saveReviewActionTask(tx, task);
        // Either bound alone is enough to refuse the task.
        if (task.visibleFrom() || task.visibleUntil())
            throw StateError(kPlainWindow);
        if (!task.courseId())
            return saveAssignmentTask(tx, task, clock_, ids_);

        // Deleted courses and semesters are filtered out, but archived ones are returned with
        // their flags, because an archived course still permits some saves further down.
        const std::optional<RowMap> pair = tx.queryOne(
            QStringLiteral("SELECT c.user_id AS course_owner, c.archived_at AS course_archived, "
                           "s.archived_at AS semester_archived, s.user_id AS semester_owner "
                           "FROM courses c JOIN semesters s ON s.id = c.semester_id "
                           "WHERE c.id=? AND c.deleted_at IS NULL AND s.deleted_at IS NULL"),
            {*task.courseId()});
        // The course owner is compared for every task that gets here, the semester owner only for
        // an assistant edit.
        if (!pair || !sameOwner(pair->value(QStringLiteral("course_owner")), task.userId())
            || (aiOriginal && !sameOwner(pair->value(QStringLiteral("semester_owner")), task.userId())))
            throw StateError(kCourseUnavailable);
        if (isNull(pair->value(QStringLiteral("course_archived")))
            && isNull(pair->value(QStringLiteral("semester_archived"))))
            return saveAssignmentTask(tx, task, clock_, ids_);
        // The exception for archived courses below is for the user's own edits; an assistant edit
        // stops here.
        if (aiOriginal)
            throw StateError(kAiCourseArchived);
        // An existing task may still be edited, completed or reopened under its archived course.
        const QVariant storedCourse =
            tx.scalar(QStringLiteral("SELECT course_id FROM tasks WHERE id=?"), {task.id()});
        // The stored course must already be the archived one. A task stored under course A cannot
        // move to archived course B, and a stored task without a course cannot be attached to it.
        if (isNull(storedCourse) || storedCourse.toString() != *task.courseId())
            throw StateError(kArchivedCourse);
        return saveAssignmentTask(tx, task, clock_, ids_);
    });
}

// Unlike save, this allows creation and can pass on a review item to be marked as reviewed in the
// same transaction.
VeloTask SqliteTaskRepository::saveReviewTask(const VeloTask& task,
                                              const std::optional<ReviewItem>& markReviewed)
{
    return database_.transaction(
        [&](Transaction& tx) { return saveReviewActionTask(tx, task, markReviewed, true); });
}

void SqliteTaskRepository::remove(const QString& id)
{
    database_.transaction([&](Transaction& tx) {
        // Deleted rows are skipped, so removing the same id twice does nothing the second time and
        // leaves the first deletion time and revision alone.
        const std::optional<RowMap> row =
            tx.queryOne(QStringLiteral("SELECT * FROM tasks WHERE id=? AND deleted_at IS NULL"), {id});
        if (!row)
            return;
        const std::optional<RowMap> instance =
            tx.queryOne(QStringLiteral("SELECT * FROM assignment_instances WHERE task_id=?"), {id});
        const VeloTask stored = VeloTask::fromMap(
            *row, instance ? std::optional<AssignmentInstance>(AssignmentInstance::fromMap(*instance))
                           : std::nullopt);
        // Both parent checks throw before anything is written, so a review action whose source
        // chain is archived or deleted cannot be removed.
        if (stored.reviewItemId())
            checkReviewTaskParent(tx, stored);
        checkAssignmentTaskParent(tx, stored);
        // The task and its instance get the same timestamp. An instance that was already deleted
        // keeps its own deletion time and revision.
        const qint64 now = clock_.now();
        tx.execute(QStringLiteral("UPDATE tasks SET deleted_at=?, updated_at=?, revision=revision+1 "
                                  "WHERE id=? AND deleted_at IS NULL"),
                   {now, now, id});
        tx.execute(QStringLiteral("UPDATE assignment_instances SET deleted_at=?, updated_at=?, "
                                  "revision=revision+1 WHERE task_id=? AND deleted_at IS NULL"),
                   {now, now, id});
    });
}

// Ids that are already stored decide the outcome: none means insert, a complete and identical set
// means an earlier attempt succeeded, and anything else is refused.
QList<VeloTask> SqliteTaskRepository::createBatch(const QList<VeloTask>& tasks,
                                                  const std::function<bool()>& isCurrent,
                                                  const std::optional<QString>& userId)
{
    const QList<VeloTask> batch = TaskBatch::validate(tasks, userId);
    return database_.transaction([&](Transaction& tx) {
        TaskBatch::checkCurrent(isCurrent);
        QVariantList ids;
        for (const VeloTask& task : batch)
            ids.append(task.id());
        const QString in = QStringLiteral(" IN (") + marks(ids.size()) + u')';
        // Soft-deleted rows are included, so an id once used by a deleted task still counts as
        // taken.
        const QList<RowMap> stored = tx.query(QStringLiteral("SELECT * FROM tasks WHERE id") + in, ids);
        TaskBatch::checkCurrent(isCurrent);
        if (!stored.isEmpty()) {
            const qint64 instances =
                tx.scalar(QStringLiteral("SELECT count(*) FROM assignment_instances WHERE task_id") + in, ids)
                    .toLongLong();
            TaskBatch::checkCurrent(isCurrent);
            QHash<QString, RowMap> byId;
            for (const RowMap& row : stored)
                byId.insert(row.value(QStringLiteral("id")).toString(), row);
            // A replay needs every task stored with an equal row and no assignment instances. With
            // 2 of 3 tasks stored the sizes differ, so the batch is refused and the missing task
            // is not filled in.
            bool replay = instances == 0 && stored.size() == batch.size();
            for (const VeloTask& task : batch)
                replay = replay && byId.contains(task.id()) && TaskBatch::sameRow(task, byId.value(task.id()));
            // The batch was stored by an earlier attempt whose outcome was unclear.
            if (replay)
                return batch;
            throw StateError(kBatchChanged);
        }
        // This comes after the replay test, so repeating a batch that was already stored still
        // succeeds when its times have passed in the meantime.
        TaskBatch::validateFuture(batch, clock_.now());
        for (const VeloTask& task : batch) {
            TaskBatch::checkCurrent(isCurrent);
            insertRow(tx, TaskBatch::row(task));
        }
        TaskBatch::checkCurrent(isCurrent);
        // Times that passed while the batch was written roll it back.
        TaskBatch::validateFuture(batch, clock_.now());
        return batch;
    });
}

} // namespace velorin
