#pragma once

#include "application/tasks/task_controller.h"
#include "data/tasks/sqlite_task_repository.h"
#include "support/fixed_device_zone.h"
#include "support/academic/academic_controller_fixture.h"

#include <QDateTime>
#include <QTimeZone>

#include <memory>

namespace velorin::test {

// Minutes and hours in ms.

// A plain task of kUser created at 1,000 ms.
inline VeloTask plainTask(const QString& id, const QString& title = QStringLiteral("写实验报告"),
                          std::optional<qint64> due = std::nullopt,
                          TaskStatus status = TaskStatus::todo,
                          TaskCategory category = TaskCategory::study,
                          std::optional<QString> courseId = std::nullopt, qint64 revision = 1,
                          qint64 createdAt = 1'000)
{
    const std::optional<qint64> completed =
        status == TaskStatus::done ? std::optional<qint64>(createdAt) : std::nullopt;
    return VeloTask(id, title, QString(), category, status, due, std::nullopt, std::nullopt,
                    createdAt, createdAt, completed, kUser, std::move(courseId), revision);
}

// The same task with other times.
inline VeloTask withTimes(const VeloTask& t, std::optional<qint64> due, std::optional<qint64> start,
                          std::optional<qint64> end = std::nullopt,
                          std::optional<qint64> completedAt = std::nullopt)
{
    return VeloTask(t.id(), t.title(), t.notes(), t.category(), t.status(), due, start, end,
                    t.createdAt(), t.updatedAt(), completedAt ? completedAt : t.completedAt(),
                    t.userId(), t.courseId(), t.revision(), t.deletedAt(), t.assignment(),
                    t.reviewItemId(), t.visibleFrom(), t.visibleUntil());
}

// A review action of review item ri1 (chain ri1 → k1 → s1 → c1 → sem-1) with
// its window.
inline VeloTask reviewAction(const QString& id, qint64 from, qint64 until,
                             TaskStatus status = TaskStatus::todo, qint64 createdAt = 1'000,
                             const QString& reviewItemId = QStringLiteral("ri1"))
{
    const std::optional<qint64> completed =
        status == TaskStatus::done ? std::optional<qint64>(createdAt) : std::nullopt;
    return VeloTask(id, QStringLiteral("复习极限"), QString(), TaskCategory::study, status,
                    std::nullopt, std::nullopt, std::nullopt, createdAt, createdAt, completed,
                    kUser, QStringLiteral("c1"), 1, std::nullopt, std::nullopt, reviewItemId, from,
                    until);
}

// An instant given as wall time in an IANA zone.
inline qint64 wall(const char* zone, int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone(zone))
        .toMSecsSinceEpoch();
}

// A loaded task controller over the academic fixture's database, on a Shanghai
// device unless a test sets another zone before starting it.
class TaskControllerTest : public AcademicControllerTest {
protected:
    using AcademicDatabaseTest::put;

    void put(const VeloTask& task) { insertRow(QStringLiteral("tasks"), task.toMap()); }
    void put(const AssignmentInstance& instance)
    {
        insertRow(QStringLiteral("assignment_instances"), instance.toMap());
    }

    // sem-1 with course c1 (its session s1, knowledge point k1 and review item
    // ri1) and the archived course c-arch.
    void seedAcademics()
    {
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(course("c-arch", "OLD1", "旧课", "sem-1", 1, kNow));
        put(manualSession("s1", "c1", 1));
        put(knowledgePoint("k1", "s1"));
        put(ReviewItem(header("ri1"), "k1", ReviewStatus::notReviewed, std::nullopt, std::nullopt));
    }

    TaskController& startTasks()
    {
        if (!controller)
            start();
        tasks =
            std::make_unique<TaskController>(taskRepository, *controller, kUser, clock, ids, *zone);
        await(tasks->load());
        EXPECT_TRUE(tasks->loaded());
        return *tasks;
    }

    // Counts every emitted changed() of the task controller from now on.
    int& countChanges()
    {
        QObject::connect(tasks.get(), &TaskController::changed, tasks.get(), [this] { ++changes; });
        return changes;
    }

    qint64 taskRows() { return count(QStringLiteral("SELECT count(*) FROM tasks")); }
    qint64 liveTaskRows()
    {
        return count(QStringLiteral("SELECT count(*) FROM tasks WHERE deleted_at IS NULL"));
    }

    static QStringList idsOf(const QList<VeloTask>& list)
    {
        QStringList result;
        for (const VeloTask& task : list)
            result.append(task.id());
        return result;
    }

    std::unique_ptr<FixedDeviceZone> zone = std::make_unique<FixedDeviceZone>("Asia/Shanghai");
    SqliteTaskRepository taskRepository{db, clock, ids};
    std::unique_ptr<TaskController> tasks;
    int changes = 0;
};

} // namespace velorin::test
