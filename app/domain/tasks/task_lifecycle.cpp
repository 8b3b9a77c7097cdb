/*
 * Decides from an in-memory academic snapshot whether a task's sources still support it, and
 * checks the window rules of review tasks. Tasks fall into three kinds: review actions, course
 * assignments and plain ones. sourceAvailable sends review actions down the review chain, checks
 * course, semester and instance for assignments, and accepts the rest. The availability queries
 * answer with a bool, while validate throws StateError.
 */
#include "domain/tasks/task_lifecycle.h"

#include "domain/academic/academic_lookup.h"
#include "platform/errors.h"

namespace velorin {

namespace {

const QString kWindowOnlyForReview = QStringLiteral("只有复习行动可以设置待办显示窗口。");
const QString kIncompleteWindow = QStringLiteral("复习行动需要完整的显示窗口，结束必须晚于开始。");
const QString kOutsideWindow = QStringLiteral("执行时间和截止时间需在显示窗口内；可先延长窗口再改期。");

} // namespace

bool TaskLifecycle::isCourseAssignment(const VeloTask& task)
{
    // An attached instance is enough by itself, even without a course, which is why
    // sourceAvailable checks the course id again.
    return task.assignment().has_value() || (needsAssignmentInstance(task.category()) && task.courseId().has_value());
}

bool TaskLifecycle::isLinked(const VeloTask& task)
{
    return task.isReviewAction() || isCourseAssignment(task);
}

bool TaskLifecycle::sourceAvailable(const AcademicSnapshot& academics, const VeloTask& task)
{
    // Review actions branch off first; the assignment checks below never see them.
    if (task.isReviewAction())
        return ReviewActionRules::sourceAvailable(academics, task);
    if (!isCourseAssignment(task))
        return true;
    if (!task.courseId())
        return false;
    const AcademicLookup lookup(academics);
    const Course* course = lookup.findCourse(*task.courseId());
    const Semester* semester = course ? lookup.findSemester(course->semesterId()) : nullptr;
    // A course whose semester is not found counts as unavailable, just like a deleted or archived
    // one.
    if (!course || !semester || !course->meta().isLive() || !semester->meta().isLive()
        || lookup.isArchived(*course))
        return false;
    if (course->meta().userId() != task.userId() || semester->meta().userId() != task.userId())
        return false;
    // An assignment without an instance needs only its course and semester. With one, the instance
    // must be live and agree on course, task and owner.
    const std::optional<AssignmentInstance>& instance = task.assignment();
    if (!instance)
        return true;
    return instance->meta().isLive() && instance->courseId() == course->id()
           && instance->taskId() == task.id() && instance->meta().userId() == task.userId();
}

bool TaskLifecycle::isArchived(const AcademicSnapshot& academics, const VeloTask& task)
{
    // Without a course id or a matching course the answer is false, so false does not mean that
    // the source is available.
    if (!isLinked(task) || !task.courseId())
        return false;
    const AcademicLookup lookup(academics);
    const Course* course = lookup.findCourse(*task.courseId());
    return course && lookup.isArchived(*course);
}

bool ReviewActionRules::sourceAvailable(const AcademicSnapshot& academics, const VeloTask& task)
{
    if (!task.reviewItemId())
        return true;
    const AcademicLookup lookup(academics);
    const ReviewItem* item = lookup.findReviewItem(*task.reviewItemId());
    // Each lookup runs only if the one before succeeded, so a non-null semester proves the whole
    // chain and one test covers the dereferences below.
    const CourseContent* point = item ? lookup.findContent(item->contentId()) : nullptr;
    const CourseSession* session = point ? lookup.findLearningSession(point->sessionId()) : nullptr;
    const Course* course = session ? lookup.findCourse(session->courseId()) : nullptr;
    const Semester* semester = course ? lookup.findSemester(course->semesterId()) : nullptr;
    if (!semester || lookup.isArchived(*course) || task.courseId() != course->id())
        return false;
    for (const RecordMeta* meta :
         {&item->meta(), &point->meta(), &session->meta(), &course->meta(), &semester->meta()}) {
        if (meta->userId() != task.userId())
            return false;
    }
    return true;
}

void ReviewActionRules::validate(const VeloTask& task)
{
    // Without a review item the only rule is that no window is set; the remaining checks apply to
    // review tasks.
    if (!task.reviewItemId()) {
        if (task.visibleFrom() || task.visibleUntil())
            throw StateError(kWindowOnlyForReview);
        return;
    }
    const std::optional<qint64>& from = task.visibleFrom();
    const std::optional<qint64>& until = task.visibleUntil();
    if (!allowsReviewAction(task.category()) || !task.courseId() || task.assignment() || !from || !until ||
        *until <= *from)
        throw StateError(kIncompleteWindow);
    const std::optional<qint64>& start = task.startAt();
    // The start may equal the window's opening but not its close: in a window of 100 to 200, 100
    // passes and 200 throws.
    if (start && (*start < *from || *start >= *until))
        throw StateError(kOutsideWindow);
    // An end needs an earlier start and may fall exactly on the close, so 150 to 200 fits that
    // window.
    if (const std::optional<qint64>& end = task.endAt();
        end && (!start || *end <= *start || *end > *until))
        throw StateError(kOutsideWindow);
    // A due time may lie on either edge and needs no start.
    if (const std::optional<qint64>& due = task.dueAt(); due && (*due < *from || *due > *until))
        throw StateError(kOutsideWindow);
}

} // namespace velorin
