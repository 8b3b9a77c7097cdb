#pragma once

#include "models/tasks/assignment_plan.h"
#include "models/tasks/assignment_snapshot.h"
#include "models/tasks/velo_task.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

class Clock;
class Database;
class IdSource;
class SqlExecutor;
class Transaction;

// The SQLite store of course assignments of one open data space: the snapshot
// of one course and the writes the assignment engine prepared. Every operation
// is one transaction that re-reads what it depends on and writes only through
// the versioned writer; a refusal is a StateError with one Chinese sentence and
// leaves the database as it was. No cache; UI thread only.
class SqliteAssignmentRepository {
public:
    // The system clock and random ids name the records a restore writes.
    explicit SqliteAssignmentRepository(Database& database);
    SqliteAssignmentRepository(Database& database, const Clock& clock, IdSource& ids);

    // The course's templates, instances and tasks with the whole academic state,
    // read in one transaction; StateError "课程不存在，请重新打开。" for a
    // missing or deleted course.
    AssignmentSnapshot load(const QString& courseId);
    // The same read inside a transaction the caller opened.
    static AssignmentSnapshot load(const SqlExecutor& transaction, const QString& courseId);
    // Writes a valid plan whose snapshot is still the stored one.
    void apply(const AssignmentPlan& plan);
    // Makes the chosen fields ("title", "notes", "due_at") of a generated task
    // follow its template again; task is the task as the caller holds it, with
    // its instance attached. Answers the written task with its new instance.
    VeloTask restoreTask(const VeloTask& task, const QStringList& fields);

private:
    Database& database_;
    const Clock& clock_;
    IdSource& ids_;
};

// Task rows with their assignment instance attached (instances are read
// whatever their deletion time), in row order, inside a transaction the caller
// opened. Without courseId every course and tasks without a course; deleted
// tasks only with includeDeleted.
QList<VeloTask> readAssignmentTasks(const SqlExecutor& transaction,
                                    const std::optional<QString>& courseId = std::nullopt,
                                    bool includeDeleted = false);

// Writes a task row that is not a review action (plain task or course
// assignment) with the versioned writer and keeps its assignment instance in
// step; returns the task with its instance (none for a plain task). Runs inside
// the caller's transaction.
VeloTask saveAssignmentTask(Transaction& transaction, const VeloTask& task, const Clock& clock,
                            IdSource& ids);

// Refuses (StateError) when a course the task is tied to as an assignment (its
// own when it is one, its instance's, the stored row's when that was one) is
// not a live, unarchived course of the task's owner in a live, unarchived
// semester of that owner.
void checkAssignmentTaskParent(const SqlExecutor& transaction, const VeloTask& task);

} // namespace velorin
