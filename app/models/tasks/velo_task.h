#pragma once

#include "models/tasks/assignment_instance.h"
#include "platform/row_map.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace velorin {

class Statement;

// Stored in tasks.category by member name.
enum class TaskCategory { study, assignment, administrative, club, personal };
// Stored in tasks.status by member name.
enum class TaskStatus { todo, doing, done, cancelled };
// Not stored: the home screen's list views.
enum class TaskView { today, all, completed };
// Not stored: the due-time filter of the "all" view.
enum class TaskFilter { all, week, overdue, noDue };
// Not stored: the home counters; the member name is part of the view key "statistic-" + name.
enum class TaskStatistic { today, overdue, completedToday };

inline constexpr std::array<TaskCategory, 5> kTaskCategories{
    TaskCategory::study, TaskCategory::assignment, TaskCategory::administrative,
    TaskCategory::club, TaskCategory::personal};
inline constexpr std::array<TaskStatus, 4> kTaskStatuses{TaskStatus::todo, TaskStatus::doing,
                                                         TaskStatus::done, TaskStatus::cancelled};

// What a category implies for its tasks; every rule that depends on the category asks here.
// An assignment cannot be saved without a course.
constexpr bool needsCourse(TaskCategory category)
{
    return category == TaskCategory::assignment;
}
// A task of this category and its course is a course assignment, kept with an assignment instance.
constexpr bool needsAssignmentInstance(TaskCategory category)
{
    return category == TaskCategory::assignment;
}
// Only a task of this category can be a review action.
constexpr bool allowsReviewAction(TaskCategory category)
{
    return category == TaskCategory::study;
}

QString name(TaskCategory category);
QString label(TaskCategory category);
std::optional<TaskCategory> taskCategoryFromName(const QString& name);
QString name(TaskStatus status);
QString label(TaskStatus status);
std::optional<TaskStatus> taskStatusFromName(const QString& name);
QString name(TaskView view);
QString name(TaskFilter filter);
QString name(TaskStatistic statistic);

// The single task record: a to-do, a course assignment or a review action. Instants are ms
// since the Unix epoch; screens show them in the device's local zone.
class VeloTask {
public:
    VeloTask(QString id, QString title, QString notes, TaskCategory category, TaskStatus status,
             std::optional<qint64> dueAt, std::optional<qint64> startAt,
             std::optional<qint64> endAt, qint64 createdAt, qint64 updatedAt,
             std::optional<qint64> completedAt, std::optional<QString> userId,
             std::optional<QString> courseId, qint64 revision,
             std::optional<qint64> deletedAt = std::nullopt,
             std::optional<AssignmentInstance> assignment = std::nullopt,
             std::optional<QString> reviewItemId = std::nullopt,
             std::optional<qint64> visibleFrom = std::nullopt,
             std::optional<qint64> visibleUntil = std::nullopt);

    // Required: id, title, notes, category, status (texts), created_at, updated_at (integers);
    // every other key may be absent or null; a missing revision reads as 1. FormatError on a
    // wrong type, an unknown member name or an instant outside the date-time range.
    static VeloTask fromMap(const RowMap& row,
                            std::optional<AssignmentInstance> assignment = std::nullopt);
    // The same from the current row of a query of the tasks table, read by column.
    static VeloTask fromRow(const Statement& row, std::optional<AssignmentInstance> assignment = std::nullopt);
    // 15 keys; a review action adds review_item_id, visible_from and visible_until.
    RowMap toMap() const;

    // New status, updated at now, completed at now only for done, revision + 1.
    VeloTask withStatus(TaskStatus status, qint64 now) const;
    VeloTask withAssignment(std::optional<AssignmentInstance> assignment) const;
    // Open (todo or doing) with a due time strictly before at.
    bool isOverdue(qint64 at) const;
    // Always true for a task that is not a review action; for one, visibleFrom <= at < visibleUntil.
    bool inExecutionWindow(qint64 at) const;
    bool isReviewAction() const { return reviewItemId_.has_value(); }

    const QString& id() const { return id_; }
    const QString& title() const { return title_; }
    const QString& notes() const { return notes_; }
    TaskCategory category() const { return category_; }
    TaskStatus status() const { return status_; }
    const std::optional<qint64>& dueAt() const { return dueAt_; }
    const std::optional<qint64>& startAt() const { return startAt_; }
    const std::optional<qint64>& endAt() const { return endAt_; }
    qint64 createdAt() const { return createdAt_; }
    qint64 updatedAt() const { return updatedAt_; }
    const std::optional<qint64>& completedAt() const { return completedAt_; }
    const std::optional<QString>& userId() const { return userId_; }
    const std::optional<QString>& courseId() const { return courseId_; }
    qint64 revision() const { return revision_; }
    const std::optional<qint64>& deletedAt() const { return deletedAt_; }
    const std::optional<AssignmentInstance>& assignment() const { return assignment_; }
    const std::optional<QString>& reviewItemId() const { return reviewItemId_; }
    const std::optional<qint64>& visibleFrom() const { return visibleFrom_; }
    const std::optional<qint64>& visibleUntil() const { return visibleUntil_; }

private:
    QString id_;
    QString title_;
    QString notes_;
    TaskCategory category_;
    TaskStatus status_;
    std::optional<qint64> dueAt_;
    std::optional<qint64> startAt_;
    std::optional<qint64> endAt_;
    qint64 createdAt_;
    qint64 updatedAt_;
    std::optional<qint64> completedAt_;
    std::optional<QString> userId_;
    std::optional<QString> courseId_;
    qint64 revision_;
    std::optional<qint64> deletedAt_;
    std::optional<AssignmentInstance> assignment_;
    std::optional<QString> reviewItemId_;
    std::optional<qint64> visibleFrom_;
    std::optional<qint64> visibleUntil_;
};

// "2026/09/14 08:05": the year as a plain number, the rest zero-padded; the value's own fields,
// no zone conversion.
QString formatDate(const QDateTime& value);
// "周一" ... "周日" for the value's ISO weekday.
QString weekday(const QDateTime& value);

} // namespace velorin
