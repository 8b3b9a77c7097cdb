/*
 * Finds stored tasks that fit the assistant's query and, when the request carries changes,
 * previews and saves them for one task. refresh() filters and sorts the candidates, select() turns
 * a listed task into an edit held in selected_, and commit() validates that edit, saves it through
 * the task controller and rebuilds the list. The loading, refresh and selection framework comes
 * from AiListLookupController. Selection and commit both compare against the stored task again, so
 * a change made elsewhere in between is refused rather than overwritten.
 */
#include "application/ai/ai_existing_task_controller.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/tasks/task_lifecycle.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <algorithm>

namespace velorin {

namespace {

const QString kUnreadable = QStringLiteral("当前资料暂不可读取，请等任务与课程加载完成后重新查询。");
const QString kChanged = QStringLiteral("查询后的任务已变化，请重新读取任务再选择。");
const QString kReadOnly = QStringLiteral("作业实例和复习行动暂时仅支持查询，请到对应页面修改。");
const QString kAlready = QStringLiteral("任务内容已与要求一致，无需修改。");
const QString kStale = QStringLiteral("修改预览已失效，任务或关联资料已变化，请重新读取任务。");
const QString kSaveFailed = QStringLiteral("未能保存修改，请重新读取任务。");

// The window includes its start and excludes its end: from 100 until 200, the times 100 and 199
// pass and 200 does not. A missing bound is open, and a missing time does not pass.
bool inWindow(const AiTaskQueryRequest& request, const std::optional<qint64>& time)
{
    return time && (!request.fromLocal || *time >= *request.fromLocal)
           && (!request.untilLocal || *time < *request.untilLocal);
}

bool passesStatus(const QString& filter, TaskStatus status)
{
    if (filter == QLatin1String("all"))
        return true;
    if (filter == QLatin1String("active"))
        return status == TaskStatus::todo || status == TaskStatus::doing;
    // Any other filter must equal a status name; one that names no status matches nothing.
    return name(status) == filter;
}

} // namespace

std::optional<qint64> aiMatchingTime(const AiTaskQueryRequest& request, const VeloTask& task)
{
    // Without a date field the window is not applied, and the time only serves the sorting: due
    // time first, else start.
    if (!request.dateField)
        return task.dueAt() ? task.dueAt() : task.startAt();
    const QString& field = *request.dateField;
    if (field == QLatin1String("start"))
        return inWindow(request, task.startAt()) ? task.startAt() : std::nullopt;
    if (field == QLatin1String("due"))
        return inWindow(request, task.dueAt()) ? task.dueAt() : std::nullopt;
    // For any other field both times count. A task that began before the window but runs into it
    // counts from the window's start: with the window from 100, a task from 80 to 120 gives 100,
    // while one ending at exactly 100 gives nothing by this rule.
    std::optional<qint64> s;
    if (inWindow(request, task.startAt()))
        s = task.startAt();
    else if (request.fromLocal && task.startAt() && *task.startAt() < *request.fromLocal && task.endAt()
             && *task.endAt() > *request.fromLocal)
        s = request.fromLocal;
    const std::optional<qint64> d = inWindow(request, task.dueAt()) ? task.dueAt() : std::nullopt;
    // The earlier of the two wins: a start of 150 and a due time of 120, both inside the window,
    // give 120.
    if (s && d)
        return *d <= *s ? d : s;
    return s ? s : d;
}

bool aiNeedsChange(const AiTaskQueryRequest& request, const VeloTask& task)
{
    // A request without changes has nothing to compare, so each task counts.
    if (!request.changes)
        return true;
    const RowMap row = task.toMap();
    // One differing value is enough. The keys of the changes are looked up as they are in the
    // task's row map, so they must use the same names.
    for (const auto& [key, value] : *request.changes) {
        if (!sameSqlValue(value, row.value(key)))
            return true;
    }
    return false;
}

AiExistingTaskController::AiExistingTaskController(AiTaskQueryRequest request, TaskController& tasks,
                                                   AcademicController& academic,
                                                   std::function<std::optional<QString>()> readyCheck,
                                                   const Clock& clock, QObject* parent)
    : AiListLookupController(academic, std::move(readyCheck), parent), request_(std::move(request)), tasks_(&tasks),
      clock_(clock)
{
}

AiExistingTaskController::~AiExistingTaskController() = default;

bool AiExistingTaskController::editable(const VeloTask& task)
{
    // Such tasks may appear in the results, but select() and validate() refuse to change them.
    return !task.assignment() && !task.reviewItemId();
}

bool AiExistingTaskController::available(const VeloTask& task) const
{
    // The user is compared as well, so a task left over from another account is not offered.
    if (!tasks_ || !academic_ || task.userId() != tasks_->userId() || task.deletedAt())
        return false;
    const AcademicSnapshot& snapshot = academic_->loadedSnapshot();
    if (const auto& courseId = task.courseId()) {
        const Course* course = nullptr;
        for (const Course& c : snapshot.courses()) {
            if (c.id() == *courseId)
                course = &c;
        }
        // A task is only as available as its course: one that is missing, not live, archived or
        // owned by another user hides the task. The course's semester gets the same test below,
        // except for archiving.
        if (!course || !course->meta().isLive() || course->meta().userId() != tasks_->userId()
            || academic_->isArchived(*course))
            return false;
        const Semester* semester = nullptr;
        for (const Semester& s : snapshot.semesters()) {
            if (s.id() == course->semesterId())
                semester = &s;
        }
        if (!semester || !semester->meta().isLive() || semester->meta().userId() != tasks_->userId())
            return false;
    }
    if (!TaskLifecycle::sourceAvailable(snapshot, task))
        return false;
    // Only open tasks depend on the clock here; tasks in another status skip this test. An open
    // task can therefore drop out between the query and the commit without having been edited.
    if ((task.status() == TaskStatus::todo || task.status() == TaskStatus::doing)
        && !task.inExecutionWindow(clock_.now()))
        return false;
    return true;
}

std::optional<QString> AiExistingTaskController::ready() const
{
    return notReady(kUnreadable);
}

bool AiExistingTaskController::sourcesReadable() const
{
    return !loading_ && tasks_ && academic_ && tasks_->loaded() && !tasks_->busy() && !tasks_->disposed() &&
           !tasks_->loadFailed() && academic_->reminderSourceReady();
}

std::optional<QString> AiExistingTaskController::courseLabel(const VeloTask& task) const
{
    if (!task.courseId())
        return std::nullopt;
    // A course id that cannot be resolved gets a placeholder label, so it can be told apart from a
    // task without a course, which gets none.
    const std::optional<Course> course = academic_ ? academic_->course(*task.courseId()) : std::nullopt;
    if (!course)
        return QStringLiteral("未知课程");
    return academic_->courseLabel(*course);
}

void AiExistingTaskController::refresh()
{
    if (!beginRefresh())
        return;
    // Both sides are lowercased, so case does not matter; an empty text matches every title.
    const QString q = request_.text.toLower();
    QList<VeloTask> candidates;
    for (const VeloTask& task : tasks_->tasks()) {
        if (!available(task) || !task.title().toLower().contains(q) || !passesStatus(request_.status, task.status()))
            continue;
        // With a date field, a task without a matching time is left out and not just sorted last.
        if (request_.dateField && !aiMatchingTime(request_, task))
            continue;
        candidates.append(task);
    }
    if (isUpdate()) {
        QList<VeloTask> exact;
        for (const VeloTask& task : candidates) {
            if (task.title().toLower() == q)
                exact.append(task);
        }
        // Decided before the tasks that need no change are removed. For the text "report", the
        // tasks "Report" and "Report draft" narrow to "Report"; if that one already fits the
        // request, the list stays empty instead of offering the draft.
        if (!exact.isEmpty())
            exactTitleOnly_ = true;
        QList<VeloTask> kept;
        for (const VeloTask& task : exactTitleOnly_ ? exact : candidates) {
            if (aiNeedsChange(request_, task))
                kept.append(task);
        }
        candidates = kept;
    }
    // Tasks with a time come first, earliest first, then title and id settle ties, so equal times
    // do not make the order vary between refreshes.
    std::stable_sort(candidates.begin(), candidates.end(), [this](const VeloTask& a, const VeloTask& b) {
        const std::optional<qint64> ta = aiMatchingTime(request_, a);
        const std::optional<qint64> tb = aiMatchingTime(request_, b);
        // Past this test both times are present or both are missing, so checking one of them is
        // enough before reading both.
        if (ta.has_value() != tb.has_value())
            return ta.has_value();
        if (ta && *ta != *tb)
            return *ta < *tb;
        if (const int c = QString::compare(a.title(), b.title()); c != 0)
            return c < 0;
        return QString::compare(a.id(), b.id()) < 0;
    });
    finishRefresh(candidates);
}

QCoro::Task<> AiExistingTaskController::loadSources()
{
    QPointer<AiExistingTaskController> self(this);
    if (tasks_) {
        auto loadingTasks = tasks_->load();
        co_await loadingTasks;
    }
    // The controller may have been destroyed or disposed while the tasks were loading, so this is
    // checked before the base class loads the academic data.
    if (!self || disposed_)
        co_return;
    auto loadingAcademic = AiListLookupController::loadSources();
    co_await loadingAcademic;
}

void AiExistingTaskController::select(const VeloTask& chosen)
{
    if (!beginSelect(isUpdate()))
        return;
    if (!message_) {
        // The choice must be one of the results shown and still match the stored task. The first
        // test refuses a task from an older list, the second an edit made since the last refresh.
        bool listed = false;
        for (const VeloTask& task : results_)
            listed = listed || (task.id() == chosen.id() && sameAiTask(task, chosen));
        std::optional<VeloTask> stored;
        for (const VeloTask& task : tasks_->tasks()) {
            if (task.id() == chosen.id())
                stored = task;
        }
        if (!listed || !stored || !sameAiTask(*stored, chosen) || !available(*stored))
            message_ = kChanged;
    }
    if (!message_ && !editable(chosen))
        message_ = kReadOnly;
    if (!message_) {
        try {
            auto edit = std::make_shared<const AiTaskEdit>(AiTaskEdit::prepare(chosen, *request_.changes, clock_.now()));
            // An edit that changes nothing is not kept, so there is no preview to commit.
            if (edit->changedKeys().isEmpty())
                message_ = kAlready;
            else
                selected_ = std::move(edit);
        } catch (const StateError& error) {
            message_ = error.text();
        }
    }
    notify();
}

void AiExistingTaskController::discard()
{
    // Ignored during a write, so the preview being saved stays in place.
    if (busy_)
        return;
    selected_.reset();
    message_.reset();
    notify();
}

std::optional<QString> AiExistingTaskController::validate(const EditRef& edit) const
{
    if (auto text = ready())
        return text;
    // Stays empty for a null edit; the condition below tests for null before it reads the
    // original.
    std::optional<VeloTask> stored;
    if (edit) {
        for (const VeloTask& task : tasks_->tasks()) {
            if (task.id() == edit->original().id())
                stored = task;
        }
    }
    // Compares the pointer, not the content: a preview from an earlier selection is stale even if
    // its values are the same.
    if (!edit || edit != selected_ || !stored || !sameAiTask(edit->original(), *stored) || !available(*stored)
        || !editable(*stored))
        return kStale;
    // Asked at the current time, because an edit that was fine when previewed may have become too
    // late.
    return edit->timeError(clock_.now());
}

QCoro::Task<bool> AiExistingTaskController::commit(EditRef edit)
{
    // The flags are tested first, so a second call during a write does not reach validate() or
    // beginWrite().
    if (busy_ || disposed_ || !beginWrite(validate(edit)))
        co_return false;
    // The reference points into the edit, which this coroutine holds by value, so it is still
    // valid for the notice after the wait.
    const VeloTask& edited = edit->task();
    TaskController::TaskEdit request;
    request.title = edited.title();
    request.notes = edited.notes();
    request.category = edited.category();
    request.status = edited.status();
    request.courseId = edited.courseId();
    request.start = edited.startAt();
    request.end = edited.endAt();
    request.due = edited.dueAt();
    request.existing = edit->original();
    request.aiOriginal = edit->original();
    request.academics = academic_.data();
    // Shared with the receipt callback, which may run when this controller no longer exists.
    auto received = std::make_shared<std::optional<VeloTask>>();
    request.receipt = [received](const VeloTask& task) { *received = task; };
    QPointer<AiExistingTaskController> self(this);
    auto saving = tasks_->save(std::move(request));
    const bool saved = co_await saving;
    if (!self || disposed_)
        co_return saved;
    busy_ = false;
    // A failure shows the task controller's own message if there is one, else the general
    // sentence; success clears the message.
    message_ = saved ? std::nullopt : (tasks_ && tasks_->message() ? tasks_->message() : std::optional(kSaveFailed));
    if (saved) {
        // Rebuilds the list before the success details and the notice are set, so they are written
        // after whatever refresh() does to the shared state.
        refresh();
        if (*received) {
            // Built from the task as stored, not as requested. Without a receipt only the notice
            // is set.
            success_ = AiTaskUpdateSuccess{edit->original(), **received, edit->changedKeys(), courseLabel(**received)};
        }
        notice_ = QStringLiteral("「") + edited.title()
                  + QStringLiteral("」任务修改已保存，结果列表已更新；账号资料会按本机云同步设置处理。");
    }
    notify();
    co_return saved;
}

} // namespace velorin
