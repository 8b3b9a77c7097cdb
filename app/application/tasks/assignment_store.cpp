/*
 * Passes the loading and applying of assignment data straight on to a shared repository, which
 * of() derives from the one a task controller already uses.
 */
#include "application/tasks/assignment_store.h"

#include "application/tasks/task_controller.h"
#include "data/tasks/sqlite_assignment_repository.h"
#include "data/tasks/sqlite_task_repository.h"

namespace velorin {

AssignmentStore::AssignmentStore(std::shared_ptr<SqliteAssignmentRepository> repository)
    : repository_(std::move(repository))
{
}

AssignmentStore::~AssignmentStore() = default;

std::shared_ptr<AssignmentStore> AssignmentStore::of(TaskController& tasks)
{
    // Each call makes a new repository object and a new store around it.
    return std::make_shared<AssignmentStore>(
        std::make_shared<SqliteAssignmentRepository>(tasks.repository().assignments()));
}

AssignmentSnapshot AssignmentStore::load(const QString& courseId)
{
    return repository_->load(courseId);
}

void AssignmentStore::apply(const AssignmentPlan& plan)
{
    repository_->apply(plan);
}

} // namespace velorin
