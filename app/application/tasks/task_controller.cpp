/*
 * Holds the task list in memory and answers queries from it: the list of a view, the tasks behind
 * a counter, and the counts. The view and counter queries turn an instant into local day and week
 * borders through calendarAt, skip deleted tasks and consult the academic data; the lists are
 * sorted as pointers and copied at the end. Loading replaces tasks_ as a whole, in readStored or
 * by swapping in a list read off the thread. A counter and its list both use counts() and the same
 * source check, so they agree for the same instant.
 */
#include "application/tasks/task_controller.h"

#include "application/academic/academic_controller.h"
#include "domain/tasks/task_lifecycle.h"
#include "data/tasks/sqlite_task_repository.h"
#include "platform/clock.h"
#include "platform/device_zone.h"
#include "platform/text.h"
#include "platform/worker.h"

#include <QLoggingCategory>

#include <algorithm>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcTasks, "velorin.tasks")

const QString kLoadFailed = QStringLiteral("读取失败，你的数据没有被清空。请重试。");
const QString kWriteFailed = QStringLiteral("保存失败，请重试。");

bool isOpen(const VeloTask& task)
{
    return task.status() == TaskStatus::todo || task.status() == TaskStatus::doing;
}

// Due time ascending, tasks without one last; equal due times stay for the
// tie-break.
int compareDue(const VeloTask& a, const VeloTask& b)
{
    // Two missing due times compare equal here, so below at most one of the two is missing.
    if (a.dueAt() == b.dueAt())
        return 0;
    if (!a.dueAt())
        return 1;
    if (!b.dueAt())
        return -1;
    return *a.dueAt() < *b.dueAt() ? -1 : 1;
}

// Sorting pointers keeps the records in place; the copies are made once, in the
// final order.
template <typename Less>
QList<VeloTask> sortedCopies(QList<const VeloTask*>& found, Less less, bool stable)
{
    const auto byRecord = [&less](const VeloTask* a, const VeloTask* b) { return less(*a, *b); };
    // A stable sort keeps the list order of records that less treats as equal; the other is enough
    // where less settles ties itself.
    if (stable)
        std::stable_sort(found.begin(), found.end(), byRecord);
    else
        std::sort(found.begin(), found.end(), byRecord);
    QList<VeloTask> result;
    result.reserve(found.size());
    for (const VeloTask* task : std::as_const(found))
        result.append(*task);
    return result;
}

} // namespace

TaskController::TaskController(SqliteTaskRepository& repository, AcademicController& academic,
                               std::optional<QString> userId, const Clock& clock, IdSource& ids, const DeviceZone& zone,
                               QObject* parent)
    : GuardedController({.category = lcTasks,
                         .loadOperation = "Task load",
                         .writeOperation = "Task write",
                         .loadFailed = kLoadFailed,
                         .writeFailed = kWriteFailed},
                        parent),
      repository_(repository), academic_(academic), userId_(std::move(userId)), clock_(clock), ids_(ids), zone_(zone)
{
}

TaskController::~TaskController() = default;

const AcademicController& TaskController::academicsOr(const AcademicController* academics) const
{
    return academics ? *academics : academic_;
}

TaskController::Calendar TaskController::calendarAt(qint64 at) const
{
    // Built from calendar fields, so a day around a daylight-saving change has 23
    // or 25 hours. The zone is read once: the device's zone is looked up on every read.
    const QTimeZone zone = zone_.timeZone();
    const auto startOf = [&zone](QDate day) { return day.startOfDay(zone).toMSecsSinceEpoch(); };
    const QDate date = QDateTime::fromMSecsSinceEpoch(at, zone).date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday (3) goes back two days and
    // a Sunday (7) six, to the Monday that began the same week.
    const QDate monday = date.addDays(1 - date.dayOfWeek());
    // The upper borders are the first instants of the next day and week. Callers compare them with
    // <, so a task due exactly at midnight belongs to the day that starts then.
    return {at, startOf(date), startOf(date.addDays(1)), startOf(monday), startOf(monday.addDays(7))};
}

// The pointer leads into tasks_ and holds only until the list next changes; null when the id is
// not listed.
const VeloTask* TaskController::listed(const QString& id) const
{
    for (const VeloTask& task : tasks_) {
        if (task.id() == id)
            return &task;
    }
    return nullptr;
}

QCoro::Task<> TaskController::load()
{
    // Nothing is awaited here, so the returned task is already complete when the caller gets it.
    loadStored();
    co_return;
}

// std::exchange puts the new list in place and moves the old one into an empty lambda, whose
// destruction frees it. tasks() hands out copies that share the list's data, so while a caller
// holds one, the freeing falls to whoever drops the last.
QCoro::Task<> TaskController::reload()
{
    // The whole old list is freed off the window's thread.
    return loadStoredOffThread<QList<VeloTask>>(
        [this] { return repository_.loadOffThread(); },
        [this](QList<VeloTask> tasks) { releaseOffUiThread([old = std::exchange(tasks_, std::move(tasks))] {}); });
}

QCoro::Task<> TaskController::settle() { return repository_.settle(); }

void TaskController::readStored()
{
    tasks_ = repository_.load();
}

bool TaskController::canEditTask(const VeloTask& task, const AcademicController* academics) const
{
    // False while this controller is busy, so the write methods have to ask before they enter
    // write(), not inside it.
    if (!loaded() || busy() || task.deletedAt())
        return false;
    const AcademicController& source = academicsOr(academics);
    if (!TaskLifecycle::sourceAvailable(source.loadedSnapshot(), task))
        return false;
    // A linked task is checked against academic data that a running academic
    // write may change.
    return !TaskLifecycle::isLinked(task) || !source.busy();
}

// Takes the instant as an argument so that a pass over the whole list judges every task against
// one moment.
bool TaskController::activeVisibleAt(const VeloTask& task, const AcademicController& academics,
                                     qint64 at) const
{
    return !task.deletedAt() && isOpen(task) && task.inExecutionWindow(at) &&
           TaskLifecycle::sourceAvailable(academics.loadedSnapshot(), task);
}

bool TaskController::activeVisible(const VeloTask& task, const AcademicController* academics) const
{
    return activeVisibleAt(task, academicsOr(academics), clock_.now());
}

QList<VeloTask> TaskController::reviewActions(const QString& reviewItemId) const
{
    QList<VeloTask> result;
    for (const VeloTask& task : tasks_) {
        // A task without a review item holds an empty optional, which equals no string, not even
        // an empty one.
        if (task.reviewItemId() == reviewItemId && !task.deletedAt())
            result.append(task);
    }
    // Actions with the same creation time keep their list order.
    std::stable_sort(result.begin(), result.end(), [](const VeloTask& a, const VeloTask& b) {
        return a.createdAt() > b.createdAt();
    });
    return result;
}

QList<VeloTask> TaskController::visible(TaskView view, const AcademicController* academics,
                                        std::optional<TaskCategory> category,
                                        const std::optional<QString>& courseId, TaskFilter filter,
                                        const QString& query,
                                        std::optional<TaskStatus> status) const
{
    const AcademicController& source = academicsOr(academics);
    const Calendar calendar = calendarAt(clock_.now());
    const QString needle = trimText(query).toLower();
    QList<const VeloTask*> found;
    for (const VeloTask& task : tasks_) {
        // For closed tasks this is the only check of the source, so a done task stays in the
        // completed view until it is deleted or its source archived. Open tasks must also pass the
        // stricter check below.
        if (task.deletedAt() || TaskLifecycle::isArchived(source.snapshot(), task))
            continue;
        if (isOpen(task) && !activeVisibleAt(task, source, calendar.now))
            continue;
        switch (view) {
        case TaskView::completed:
            if (task.status() != TaskStatus::done)
                continue;
            break;
        case TaskView::today:
            if (!isOpen(task))
                continue;
            break;
        case TaskView::all:
            // A status asked for replaces the open-only rule, so a cancelled task is listed only
            // when its status is named. The other two views ignore this argument.
            if (status ? task.status() != *status : !isOpen(task))
                continue;
            break;
        }
        // With a course chosen, a task that has none drops out as well, since an empty optional
        // differs from a set one.
        if (courseId && task.courseId() != courseId)
            continue;
        if (category && task.category() != *category)
            continue;
        // Title and notes are searched as one lower-case text joined by a space, so a match may
        // span both: "report draft" finds the title "Lab report" with the notes "Draft due".
        if (!needle.isEmpty() &&
            !(task.title() + QLatin1Char(' ') + task.notes()).toLower().contains(needle))
            continue;
        if (view == TaskView::today) {
            // Review actions are in their window here; other tasks are due before
            // tomorrow, overdue ones included.
            if (!task.isReviewAction() && !(task.dueAt() && *task.dueAt() < calendar.tomorrow))
                continue;
        } else if (view == TaskView::all) {
            // The filter works in this view alone. The week includes its Monday and excludes the
            // next: if it starts on the 3rd, a task due on the 10th at 00:00 is out.
            const std::optional<qint64>& due = task.dueAt();
            switch (filter) {
            case TaskFilter::all:
                break;
            case TaskFilter::week:
                if (!due || *due < calendar.monday || *due >= calendar.nextMonday)
                    continue;
                break;
            case TaskFilter::overdue:
                if (!task.isOverdue(calendar.now))
                    continue;
                break;
            case TaskFilter::noDue:
                if (due)
                    continue;
                break;
            }
        }
        found.append(&task);
    }
    if (view == TaskView::completed) {
        return sortedCopies(
            found,
            [](const VeloTask& a, const VeloTask& b) {
                // A done task without a completion time is placed by its last update instead.
                return a.completedAt().value_or(a.updatedAt()) >
                       b.completedAt().value_or(b.updatedAt());
            },
            true);
    }
    return sortedCopies(
        found,
        [](const VeloTask& a, const VeloTask& b) {
            const int due = compareDue(a, b);
            // Equal due times, two missing ones included, put the newer task first; what still
            // ties keeps its list order.
            return due != 0 ? due < 0 : a.createdAt() > b.createdAt();
        },
        true);
}

bool TaskController::counts(TaskStatistic statistic, const VeloTask& task, const Calendar& calendar)
{
    const qint64 at = calendar.now;
    switch (statistic) {
    case TaskStatistic::today:
        // Stricter than the today view, which also takes earlier due times: a task due at 23:00
        // yesterday is not counted here. A review action in its window counts whatever its due
        // time.
        return isOpen(task) && task.inExecutionWindow(at) &&
               (task.isReviewAction() ||
                (task.dueAt() && *task.dueAt() >= calendar.today && *task.dueAt() < calendar.tomorrow));
    case TaskStatistic::overdue:
        return isOpen(task) && task.inExecutionWindow(at) && task.isOverdue(at);
    case TaskStatistic::completedToday:
        // Demands a completion time, and statisticTasks relies on this when it dereferences
        // completedAt while sorting.
        return task.status() == TaskStatus::done && task.completedAt() && *task.completedAt() >= calendar.today &&
               *task.completedAt() < calendar.tomorrow;
    }
    return false;
}

// The pointers lead into tasks_ in list order and have to be used before the list changes.
QList<const VeloTask*> TaskController::statisticMatches(TaskStatistic statistic, const AcademicController* academics,
                                                       qint64 at) const
{
    const AcademicController& source = academicsOr(academics);
    const Calendar calendar = calendarAt(at);
    QList<const VeloTask*> found;
    for (const VeloTask& task : tasks_) {
        // The source check reads the academic snapshot, so it comes last.
        if (!task.deletedAt() && counts(statistic, task, calendar) &&
            TaskLifecycle::sourceAvailable(source.loadedSnapshot(), task))
            found.append(&task);
    }
    return found;
}

int TaskController::StatisticCounts::of(TaskStatistic statistic) const
{
    switch (statistic) {
    case TaskStatistic::today:
        return today;
    case TaskStatistic::overdue:
        return overdue;
    case TaskStatistic::completedToday:
        return completedToday;
    }
    return 0;
}

TaskController::StatisticCounts TaskController::statisticCounts(const AcademicController* academics, qint64 at) const
{
    const AcademicController& source = academicsOr(academics);
    const Calendar calendar = calendarAt(at);
    StatisticCounts result;
    for (const VeloTask& task : tasks_) {
        if (task.deletedAt())
            continue;
        const bool today = counts(TaskStatistic::today, task, calendar);
        const bool overdue = counts(TaskStatistic::overdue, task, calendar);
        const bool completed = counts(TaskStatistic::completedToday, task, calendar);
        // The source check reads the academic snapshot: once per task, and only for a counted one.
        if (!(today || overdue || completed) || !TaskLifecycle::sourceAvailable(source.loadedSnapshot(), task))
            continue;
        // A bool adds 0 or 1, so a task that matches two counters raises both.
        result.today += today;
        result.overdue += overdue;
        result.completedToday += completed;
    }
    return result;
}

QList<VeloTask> TaskController::statisticTasks(TaskStatistic statistic,
                                               const AcademicController* academics, qint64 at) const
{
    QList<const VeloTask*> found = statisticMatches(statistic, academics, at);
    // This counter lists the latest completion first; the others list the earliest due time first.
    const bool completed = statistic == TaskStatistic::completedToday;
    return sortedCopies(
        found,
        [completed](const VeloTask& a, const VeloTask& b) {
            if (completed) {
                if (*a.completedAt() != *b.completedAt())
                    return *a.completedAt() > *b.completedAt();
            } else if (const int due = compareDue(a, b); due != 0) {
                return due < 0;
            }
            // The id settles what is still equal, so with distinct ids the order is fully
            // determined and the sort need not be stable.
            return utf16Less(a.id(), b.id());
        },
        false);
}

} // namespace velorin
