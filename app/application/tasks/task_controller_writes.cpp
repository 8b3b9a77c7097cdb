/*
 * Checks and carries out changes to tasks: edits, status changes, deletions, restored assignment
 * fields, the removal of a course or semester, and batches. Every path tests writable() before it
 * stores anything; edits are also compared with the list in memory and the academic data, and
 * refused with a sentence when these disagree. What passes goes to write() as two functions: the
 * first stores, the second brings tasks_ in line with what was stored. Receipts run only after
 * success, and an error in one leaves the result true.
 */
#include "application/academic/academic_controller.h"
#include "domain/tasks/task_batch.h"
#include "application/tasks/task_controller.h"
#include "domain/tasks/task_lifecycle.h"
#include "data/tasks/sqlite_assignment_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/text.h"

#include <QPointer>
#include <QSet>

namespace velorin {

namespace {

const QString kAiTargetChanged =
    QStringLiteral("AI 修改目标已变化或不属于当前普通任务，请重新查询。");
const QString kAiScheduleChanged =
    QStringLiteral("AI 草稿依据的课表已变化，请重新核对课程与课次。");
const QString kSourceLocked =
    QStringLiteral("课程、学期或复习来源已归档、删除或暂不可编辑，请恢复后重试。");
const QString kTextLimits = QStringLiteral("任务名称需为 1–120 字，备注最多 2,000 字。");
const QString kAssignmentNeedsCourse =
    QStringLiteral("作业必须关联课程，请先选择课程；不属于课程的事项请改为学习或其他分类。");
const QString kTaskChanged = QStringLiteral("任务已变化，请重新打开编辑。");
const QString kEndAfterStart = QStringLiteral("结束时间必须晚于开始时间，且必须先设置开始时间。");
const QString kReviewLinkFixed = QStringLiteral("复习行动的知识点、课程和分类不能更改。");
const QString kReviewChanged = QStringLiteral("复习状态已变化，请重新打开后确认。");
const QString kAssignmentWithoutCourse =
    QStringLiteral("这条作业缺少关联课程，请先编辑任务，选择课程或改为学习等普通分类。");
const QString kStaleOrLocked =
    QStringLiteral("任务已变化或关联课程、复习来源不可编辑，请重新打开。");
const QString kRestoreLocked = QStringLiteral("课程或学期已归档、删除或暂不可编辑，请恢复后重试。");
const QString kCourseDeleteFailed = QStringLiteral("课程删除失败，请重新打开后重试。");
const QString kSemesterDeleteFailed = QStringLiteral("学期删除失败，请重新打开后重试。");
const QString kBatchUnclear = QStringLiteral("未能确认本批任务的保存结果，请保留草稿并重试。");

// Both limits are compared with QString::size(), which counts UTF-16 units, so a character outside
// the basic plane, such as many emoji, takes two of the 120.
constexpr qsizetype kTitleLimit = 120;
constexpr qsizetype kNotesLimit = 2000;

bool blank(const std::optional<QString>& text)
{
    return !text || trimText(*text).isEmpty();
}

} // namespace

QCoro::Task<bool> TaskController::save(TaskEdit edit)
{
    // A write asked for while busy or before the list is read is refused without
    // a reason.
    if (!writable())
        co_return false;
    AcademicController& academics = edit.academics ? *edit.academics : academic_;
    const std::optional<VeloTask>& existing = edit.existing;

    // A change proposed by the assistant may touch only a plain task of this space's owner that
    // still matches what the assistant read. It may not move the task to another course or
    // category, nor carry a class context.
    if (edit.aiOriginal) {
        const bool target =
            existing && sameAiTask(*existing, *edit.aiOriginal) && existing->userId() == userId_ &&
            !existing->assignment() && !existing->isReviewAction() && !edit.aiCourseContext &&
            edit.courseId == existing->courseId() && edit.category == existing->category();
        if (!target)
            co_return refuse(kAiTargetChanged);
    }
    if (edit.aiCourseContext) {
        const AiCourseContext& context = *edit.aiCourseContext;
        // A class context goes only with a new task that belongs to no review item, and only while
        // the academic data still matches what the assistant was shown.
        const bool current = !existing && !edit.reviewItemId && edit.courseId == context.courseId &&
                             academics.reminderSourceReady() &&
                             context.matches(academics.snapshot());
        if (!current)
            co_return refuse(kAiScheduleChanged);
    }
    // This judges the task as it was before the edit. The finished record is judged again further
    // down, because the edit may link it to another course.
    if (existing && TaskLifecycle::isLinked(*existing) && !canEditTask(*existing, &academics))
        co_return refuse(kSourceLocked);

    // The limits apply to the trimmed text, which is also what gets stored. Notes may end up
    // empty, the title may not.
    const QString title = trimText(edit.title);
    const QString notes = trimText(edit.notes);
    if (title.isEmpty() || title.size() > kTitleLimit || notes.size() > kNotesLimit)
        co_return refuse(kTextLimits);
    if (needsCourse(edit.category) && blank(edit.courseId))
        co_return refuse(kAssignmentNeedsCourse);
    // The revision reveals an edit that began from an outdated copy: opened at revision 4 and
    // stored as 5 in the meantime, the task is no longer the one the editor showed.
    if (existing) {
        const VeloTask* held = listed(existing->id());
        if (!held || held->revision() != existing->revision())
            co_return refuse(kTaskChanged);
    }
    // A start without an end is accepted; an end without a start, or equal to it, is not.
    if (edit.end && (!edit.start || *edit.end <= *edit.start))
        co_return refuse(kEndAfterStart);

    const qint64 now = clock_.now();
    // An existing task keeps its owner. A new one takes the owner of its review item, failing that
    // of its course, and failing both that of the space.
    std::optional<QString> owner = userId_;
    if (existing) {
        owner = existing->userId();
    } else if (const std::optional<ReviewItem> item =
                   edit.reviewItemId ? academics.reviewItem(*edit.reviewItemId) : std::nullopt) {
        owner = item->meta().userId();
    } else if (const std::optional<Course> course =
                   edit.courseId ? academics.course(*edit.courseId) : std::nullopt) {
        owner = course->meta().userId();
    }
    std::optional<qint64> completedAt;
    // Saving a task that was already done keeps its completion time; any status other than done
    // leaves the time empty.
    if (edit.status == TaskStatus::done)
        completedAt = existing && existing->completedAt() ? *existing->completedAt() : now;
    // The record is complete before anything is stored: revision 1 for a new task, 4 after 3. An
    // existing review item wins over the one in the edit, and the assignment link is always
    // carried over. An empty visibleFrom or visibleUntil falls back to the old value, so an edit
    // can move these bounds but not remove them.
    const VeloTask record(
        existing ? existing->id() : ids_.newId(), title, notes, edit.category, edit.status,
        edit.due, edit.start, edit.end, existing ? existing->createdAt() : now, now, completedAt,
        owner, edit.courseId, existing ? existing->revision() + 1 : 1, std::nullopt,
        existing ? existing->assignment() : std::nullopt,
        existing && existing->reviewItemId() ? existing->reviewItemId() : edit.reviewItemId,
        edit.visibleFrom ? edit.visibleFrom : (existing ? existing->visibleFrom() : std::nullopt),
        edit.visibleUntil ? edit.visibleUntil
                          : (existing ? existing->visibleUntil() : std::nullopt));

    // An existing task cannot turn into a review action, and an existing action cannot change its
    // course or take a category that allowsReviewAction denies. This needs both versions, whereas
    // the validation below is given only the new one.
    if (existing) {
        const bool gainsLink = !existing->isReviewAction() && record.isReviewAction();
        const bool movesAction = existing->isReviewAction() &&
                                 (record.courseId() != existing->courseId() || !allowsReviewAction(record.category()));
        if (gainsLink || movesAction)
            co_return refuse(kReviewLinkFixed);
    }
    try {
        ReviewActionRules::validate(record);
    } catch (const StateError& error) {
        co_return refuse(error.text());
    }
    // A new course assignment or review action is refused here when its course,
    // semester or review source is missing, deleted, archived or foreign, or the
    // academic side is busy.
    if (TaskLifecycle::isLinked(record) && !canEditTask(record, &academics))
        co_return refuse(kSourceLocked);
    // The reviewed item must be exactly one step ahead of the one the academic controller holds:
    // held at revision 6, it has to arrive as 7. Any other distance means that it was changed
    // elsewhere since the page read it.
    if (edit.markReviewed) {
        const ReviewItem& item = *edit.markReviewed;
        const std::optional<ReviewItem> held = academics.reviewItem(item.id());
        const bool current = record.isReviewAction() && record.status() == TaskStatus::done &&
                             item.id() == record.reviewItemId() &&
                             item.status() == ReviewStatus::reviewed && held &&
                             held->meta().revision() == item.meta().revision() - 1;
        if (!current)
            co_return refuse(kReviewChanged);
    }

    // Both functions below capture locals by reference, which works because write() runs them
    // before it returns its bool. The first fills stored and the second reads it.
    std::optional<VeloTask> stored;
    const bool done = write(
        [&] {
            // A review action takes its own call so that the task and the reviewed item are handed
            // to the repository together.
            stored = record.isReviewAction()
                         ? repository_.saveReviewTask(record, edit.markReviewed)
                         : repository_.save(record, edit.aiCourseContext, edit.aiOriginal);
        },
        [&] {
            // Removing and appending serves new and changed tasks alike. It moves a changed task
            // to the end of tasks_, which the display queries even out by sorting.
            tasks_.removeIf([&](const VeloTask& task) { return task.id() == record.id(); });
            tasks_.append(*stored);
            // Handed over only after the store succeeded, so the academic side does not get ahead
            // of the database.
            if (edit.markReviewed)
                academics.acceptCommittedReview(*edit.markReviewed);
        });
    if (!done)
        co_return false;
    if (edit.receipt) {
        try {
            edit.receipt(*stored);
        } catch (...) {
            logFailure("Task receipt delivery", std::current_exception());
        }
    }
    co_return true;
}

QCoro::Task<bool> TaskController::setStatus(VeloTask task, TaskStatus status)
{
    if (!writable())
        co_return false;
    // Asked before the lookup so that the user gets the sentence that says how to mend the task,
    // even though only its status was to change.
    if (needsCourse(task.category()) && blank(task.courseId()))
        co_return refuse(kAssignmentWithoutCourse);
    const VeloTask* held = listed(task.id());
    if (!canEditTask(task) || !held || held->revision() != task.revision())
        co_return refuse(kStaleOrLocked);
    // Built from the caller's copy; the revision check above is what ties that copy to the listed
    // task.
    const VeloTask record = task.withStatus(status, clock_.now());
    std::optional<VeloTask> stored;
    co_return write([&] { stored = repository_.save(record, std::nullopt, std::nullopt); },
                    [&] {
                        // The task is replaced in place and keeps its position, unlike in save().
                        for (VeloTask& item : tasks_) {
                            if (item.id() == record.id()) {
                                item = *stored;
                                break;
                            }
                        }
                    });
}

QCoro::Task<bool> TaskController::toggle(VeloTask task)
{
    // Read before the call below moves task away.
    const TaskStatus next = task.status() == TaskStatus::todo || task.status() == TaskStatus::doing
                                ? TaskStatus::done
                                : TaskStatus::todo;
    auto changed = setStatus(std::move(task), next);
    co_return co_await changed;
}

QCoro::Task<bool> TaskController::deleteTask(VeloTask task)
{
    if (!writable())
        co_return false;
    const VeloTask* held = listed(task.id());
    // The copy passed in must have the listed revision, so a deletion asked for from an outdated
    // screen is refused.
    if (!canEditTask(task) || !held || held->revision() != task.revision())
        co_return refuse(kStaleOrLocked);
    const QString id = task.id();
    co_return write(
        [&] { repository_.remove(id); },
        [&] { tasks_.removeIf([&](const VeloTask& item) { return item.id() == id; }); });
}

QCoro::Task<bool> TaskController::restoreAssignment(VeloTask task, QStringList fields)
{
    if (!writable())
        co_return false;
    if (!canEditTask(task))
        co_return refuse(kRestoreLocked);
    std::optional<VeloTask> stored;
    co_return write([&] { stored = repository_.assignments().restoreTask(task, fields); },
                    [&] {
                        // The list is matched by the id of the stored task; if that id is not
                        // listed, nothing is added.
                        for (VeloTask& item : tasks_) {
                            if (item.id() == stored->id())
                                item = *stored;
                        }
                    });
}

QCoro::Task<bool> TaskController::deleteCourse(CourseDeletionPlan plan,
                                               AcademicController* academics)
{
    auto deletion = deleteThroughAcademics(
        academics, kCourseDeleteFailed,
        [plan](AcademicController& source) -> std::optional<QList<VeloTask>> {
            // An empty result means the academic side did not delete; deleteThroughAcademics turns
            // it into an error with a reason.
            std::optional<CourseDeletionResult> result = source.deleteCourse(plan);
            if (!result)
                return std::nullopt;
            return result->tasks;
        });
    const bool done = co_await deletion;
    co_return done;
}

QCoro::Task<bool> TaskController::deleteSemester(SemesterDeletionPlan plan,
                                                 AcademicController* academics)
{
    // Takes the same path as a course deletion, with its own fallback sentence.
    auto deletion = deleteThroughAcademics(
        academics, kSemesterDeleteFailed,
        [plan](AcademicController& source) -> std::optional<QList<VeloTask>> {
            std::optional<SemesterDeletionResult> result = source.deleteSemester(plan);
            if (!result)
                return std::nullopt;
            return result->tasks;
        });
    const bool done = co_await deletion;
    co_return done;
}

QCoro::Task<bool> TaskController::deleteThroughAcademics(
    AcademicController* academics, QString failure,
    std::function<std::optional<QList<VeloTask>>(AcademicController&)> remove)
{
    AcademicController& source = academics ? *academics : academic_;
    // The argument may only name the controller's own academic controller. Another one is turned
    // away without a message, as is one that is busy or not loaded.
    if (&source != &academic_ || source.busy() || !source.loaded() || !writable())
        co_return false;
    std::optional<QList<VeloTask>> tasks;
    // Both controllers stay busy for the cascade: this one in its write gate, the
    // academic one in its own.
    const bool done = write(
        [&] {
            tasks = remove(source);
            // Throwing ends the write before the second function runs, so tasks_ keeps the old
            // list. The academic controller's message gives the reason, or the fallback sentence
            // if it has none.
            if (!tasks)
                throw StateError(source.message().value_or(failure));
        },
        [&] { tasks_ = *tasks; });
    if (!done)
        co_return false;
    // Starts after write() has returned, so the removal of files is not part of the write itself.
    auto cleanup = cleanupAttachments(source);
    co_await cleanup;
    co_return true;
}

QCoro::Task<> TaskController::cleanupAttachments(AcademicController& academics)
{
    // Files that stay behind leave the academic controller's own message; the
    // deletion itself stands either way.
    QPointer<AcademicController> alive(&academics);
    try {
        auto cleanup = academics.cleanupDeletedCourseAttachments();
        co_await cleanup;
    } catch (...) {
        // The academic controller outlives this one. If it is gone after the wait, this one is
        // gone too, and nothing may be logged through it.
        if (alive)
            logFailure("Course attachment clean-up", std::current_exception());
    }
}

QCoro::Task<bool> TaskController::createBatch(QList<VeloTask> tasks,
                                              std::function<bool()> isCurrent,
                                              std::function<void(const QList<VeloTask>&)> receipt)
{
    if (!writable() || loadFailed())
        co_return false;
    // Nothing may be written once the space or the preview on screen has changed.
    QPointer<TaskController> self(this);
    const std::function<bool()> current = [self, isCurrent] {
        // self is tested first because the other calls go through it. A missing isCurrent makes
        // the answer false, just as one that returns false does.
        return self && !self->disposed() && self->loaded() && !self->loadFailed() && isCurrent && isCurrent();
    };
    QList<VeloTask> validated;
    try {
        TaskBatch::checkCurrent(current);
        validated = TaskBatch::validate(tasks, userId_);
    } catch (const StateError& error) {
        co_return refuse(error.text());
    }
    QList<VeloTask> stored;
    const bool done = write(
        [&] {
            try {
                stored = repository_.createBatch(validated, current, userId_);
            } catch (const StateError&) {
                // A StateError is a refusal with its own sentence and passes unchanged. Other
                // errors leave the outcome unknown and are replaced by the sentence that says so,
                // the standard ones after being logged.
                throw;
            } catch (const std::exception&) {
                logFailure("Task batch write", std::current_exception());
                throw StateError(kBatchUnclear);
            } catch (...) {
                // The batch may or may not be stored; the drafts stay and a repeat is
                // safe.
                throw StateError(kBatchUnclear);
            }
        },
        [&] {
            // Once disposed, the controller leaves its list as it was, although the batch is
            // stored.
            if (disposed())
                return;
            QSet<QString> ids;
            for (const VeloTask& task : std::as_const(stored))
                ids.insert(task.id());
            // Ids already listed are dropped first, so a repeated batch does not show its tasks
            // twice: with A and B listed and A and C stored, the list becomes B, A, C.
            tasks_.removeIf([&](const VeloTask& task) { return ids.contains(task.id()); });
            tasks_.append(stored);
        });
    if (!done)
        co_return false;
    if (receipt) {
        try {
            receipt(stored);
        } catch (...) {
            logFailure("Task batch receipt delivery", std::current_exception());
        }
    }
    co_return true;
}

} // namespace velorin
