#pragma once

#include "application/common/guarded_controller.h"
#include "domain/ai/ai_evidence_context.h"
#include "data/academic/course_deletion_repository.h"
#include "models/academic/review_item.h"
#include "models/tasks/velo_task.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <optional>

namespace velorin {

class AcademicController;
class Clock;
class DeviceZone;
class IdSource;
class SqliteTaskRepository;

// The single owner of the task list of the open data space and the only writer
// of tasks for the screens, the assistant and the cloud conflict editor.
// Queries answer from the list in memory on the device's local calendar; writes
// are checked against the list and the academic snapshot, then run one at a
// time through the repository, which checks everything again inside its
// transaction. Refusals return false with the reason in message; a write asked
// for while busy or before the list is loaded returns false without one. Emits
// changed() on every change of its state, until it is disposed. UI thread only.
class TaskController : public GuardedController {
    Q_OBJECT

public:
    // What the task editor, the assistant or a review page asks to store. title,
    // notes, category and status are required; the rest may stay empty.
    struct TaskEdit {
        QString title;
        QString notes;
        TaskCategory category = TaskCategory::study;
        TaskStatus status = TaskStatus::todo;
        std::optional<QString> courseId;
        std::optional<qint64> start;
        std::optional<qint64> end;
        std::optional<qint64> due;
        // The task as the editor read it; none for a new task.
        std::optional<VeloTask> existing;
        // Called with the stored task after success; what it throws is only logged.
        std::function<void(const VeloTask&)> receipt;
        // The academic controller to check against; none means the controller's
        // own.
        AcademicController* academics = nullptr;
        // The assistant's evidence for a new task placed relative to a class
        // session.
        std::optional<AiCourseContext> aiCourseContext;
        // The assistant's reading of the existing task it proposes to change.
        std::optional<VeloTask> aiOriginal;
        // The review item, already set to reviewed, to store together with a
        // completed review action.
        std::optional<ReviewItem> markReviewed;
        std::optional<QString> reviewItemId;
        std::optional<qint64> visibleFrom;
        std::optional<qint64> visibleUntil;
    };

    // The repository and the academic controller belong to the workspace bundle
    // and outlive the controller; userId is the space's owner (none in the
    // offline space).
    TaskController(SqliteTaskRepository& repository, AcademicController& academic,
                   std::optional<QString> userId, const Clock& clock, IdSource& ids,
                   const DeviceZone& zone, QObject* parent = nullptr);
    ~TaskController() override;

    SqliteTaskRepository& repository() const { return repository_; }
    AcademicController& academic() const { return academic_; }
    const std::optional<QString>& userId() const { return userId_; }
    // The space's clock and device zone, so that screens of its tasks read the same time.
    const Clock& clock() const { return clock_; }
    const DeviceZone& zone() const { return zone_; }

    // Queries; academics none means the controller's own academic controller.
    QList<VeloTask> tasks() const { return tasks_; }
    bool canEditTask(const VeloTask& task, const AcademicController* academics = nullptr) const;
    // Open, in its execution window now, not deleted, with its sources available.
    bool activeVisible(const VeloTask& task, const AcademicController* academics = nullptr) const;
    // The live tasks of one review item, newest created first.
    QList<VeloTask> reviewActions(const QString& reviewItemId) const;
    // The home list of one view, sorted for display.
    QList<VeloTask> visible(TaskView view, const AcademicController* academics = nullptr,
                            std::optional<TaskCategory> category = std::nullopt,
                            const std::optional<QString>& courseId = std::nullopt,
                            TaskFilter filter = TaskFilter::all, const QString& query = QString(),
                            std::optional<TaskStatus> status = std::nullopt) const;
    // The tasks behind one home counter at the instant at.
    QList<VeloTask> statisticTasks(TaskStatistic statistic, const AcademicController* academics,
                                   qint64 at) const;
    // How many tasks each counter counts: statisticTasks' lengths, all three read in one pass over
    // the list, without copying the tasks in order.
    struct StatisticCounts {
        int today = 0;
        int overdue = 0;
        int completedToday = 0;
        int of(TaskStatistic statistic) const;
    };
    StatisticCounts statisticCounts(const AcademicController* academics, qint64 at) const;

    // Reads the whole list; skipped while busy or disposed; a failure keeps the
    // old list.
    QCoro::Task<> load();
    // The same after data was written beside the controller: read off the window's thread.
    QCoro::Task<> reload();
    // Completes once no read of reload runs any more.
    QCoro::Task<> settle();

    // Writes: true when stored; false when refused (reason in message) or failed.
    QCoro::Task<bool> save(TaskEdit edit);
    QCoro::Task<bool> setStatus(VeloTask task, TaskStatus status);
    // done for an open task, todo for a done or cancelled one.
    QCoro::Task<bool> toggle(VeloTask task);
    QCoro::Task<bool> deleteTask(VeloTask task);
    // Lets the chosen fields ("title", "notes", "due_at") follow the template
    // again.
    QCoro::Task<bool> restoreAssignment(VeloTask task, QStringList fields);
    // Run the academic controller's deletion cascade inside this controller's
    // write gate; the task list is replaced by the live tasks read inside the
    // deletion's transaction.
    QCoro::Task<bool> deleteCourse(CourseDeletionPlan plan,
                                   AcademicController* academics = nullptr);
    QCoro::Task<bool> deleteSemester(SemesterDeletionPlan plan,
                                     AcademicController* academics = nullptr);
    // 1 to 10 new plain to-dos, all or none; isCurrent is asked again at every
    // step of the write, receipt gets the stored tasks after success.
    QCoro::Task<bool> createBatch(QList<VeloTask> tasks, std::function<bool()> isCurrent,
                                  std::function<void(const QList<VeloTask>&)> receipt);

private:
    QList<const VeloTask*> statisticMatches(TaskStatistic statistic, const AcademicController* academics,
                                            qint64 at) const;
    // Device-local day and week boundaries around now.
    struct Calendar {
        qint64 now = 0;
        qint64 today = 0;
        qint64 tomorrow = 0;
        qint64 monday = 0;
        qint64 nextMonday = 0;
    };
    // Whether the counter counts the live task, before its source is checked.
    static bool counts(TaskStatistic statistic, const VeloTask& task, const Calendar& calendar);
    Calendar calendarAt(qint64 at) const;
    const AcademicController& academicsOr(const AcademicController* academics) const;
    bool activeVisibleAt(const VeloTask& task, const AcademicController& academics,
                         qint64 at) const;
    const VeloTask* listed(const QString& id) const;
    void readStored() override;
    QCoro::Task<> cleanupAttachments(AcademicController& academics);
    // A course or semester deletion run by the academic side (remove answers the reloaded
    // tasks, or none with the reason in the academic controller's message).
    QCoro::Task<bool> deleteThroughAcademics(
        AcademicController* academics, QString failure,
        std::function<std::optional<QList<VeloTask>>(AcademicController&)> remove);

    SqliteTaskRepository& repository_;
    AcademicController& academic_;
    std::optional<QString> userId_;
    const Clock& clock_;
    IdSource& ids_;
    const DeviceZone& zone_;
    QList<VeloTask> tasks_;
};

} // namespace velorin
