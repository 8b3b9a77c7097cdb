#pragma once

#include "data/space_workers.h"
#include "domain/ai/ai_evidence_context.h"
#include "models/academic/review_item.h"
#include "models/tasks/velo_task.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Clock;
class Database;
class IdSource;
class SqlExecutor;
class SqliteAssignmentRepository;
class Transaction;

// The only path by which the task controller reads and writes task rows. Every operation is one
// transaction on the space's database: it re-reads the stored row and the task's sources (owner,
// course, semester, assignment, review chain, the assistant's evidence) and refuses with a
// StateError of one Chinese sentence when anything changed since the controller checked it.
// Database errors (triggers, constraints, the write gate) propagate unchanged. UI thread only.
class SqliteTaskRepository {
public:
    // The database belongs to the workspace bundle and outlives the repository.
    explicit SqliteTaskRepository(Database& database);
    SqliteTaskRepository(Database& database, const Clock& clock, IdSource& ids);

    Database& database() const { return database_; }
    // A new assignment repository over the same connection.
    SqliteAssignmentRepository assignments() const;

    // Every live task with its assignment instance attached; no defined order.
    QList<VeloTask> load();
    // The same read through the space's workers, off the window's thread where the file allows
    // it (SpaceWorkers).
    QCoro::Task<QList<VeloTask>> loadOffThread();
    // Completes once no read of loadOffThread runs any more.
    QCoro::Task<> settle();
    // Plain tasks, course assignments, status changes of any task and edits of existing review
    // actions (those go to the review path, without review mark and without creation). With
    // aiOriginal: the assistant's edit of that task; with aiCourseContext: the assistant's new
    // task placed relative to a class session.
    VeloTask save(const VeloTask& task,
                  const std::optional<AiCourseContext>& aiCourseContext = std::nullopt,
                  const std::optional<VeloTask>& aiOriginal = std::nullopt);
    // A review action, created when new; markReviewed is its review item as it is to be stored
    // (reviewed), written together with completing the action.
    VeloTask saveReviewTask(const VeloTask& task,
                            const std::optional<ReviewItem>& markReviewed = std::nullopt);
    // Soft-deletes the live task with this id and its assignment instance; nothing when there is
    // no live task. The caller has compared the revision.
    void remove(const QString& id);
    // A batch of new plain to-dos, all or none; a replay of the stored batch returns it and
    // writes nothing. isCurrent is asked before and after every step.
    QList<VeloTask> createBatch(const QList<VeloTask>& tasks, const std::function<bool()>& isCurrent,
                                const std::optional<QString>& userId);

private:
    Database& database_;
    const Clock& clock_;
    IdSource& ids_;
    // Made on the first read that needs them.
    std::unique_ptr<SpaceWorkers> workers_;
};

// The review-action writer, inside the caller's transaction: the fields, the source chain, the
// stored row's identity, then the row (and with markReviewed the review item first).
VeloTask saveReviewActionTask(Transaction& transaction, const VeloTask& task,
                              const std::optional<ReviewItem>& markReviewed = std::nullopt,
                              bool allowCreate = false);
// The live, unarchived review chain item → knowledge point → session → course → semester of the
// task's course, all of the task's owner.
void checkReviewTaskParent(const SqlExecutor& transaction, const VeloTask& task);
// A review action's own fields and window; no database access.
void checkReviewTaskFields(const VeloTask& task);

} // namespace velorin
