#pragma once

#include "models/tasks/assignment_plan.h"
#include "models/tasks/assignment_snapshot.h"

#include <QString>

#include <memory>

namespace velorin {

class SqliteAssignmentRepository;
class TaskController;

// The course assignments of the open data space as the assignment screens reach them: the
// assignment repository over the database of the task controller's repository. Each call is one
// transaction of the repository (a refusal is its StateError); UI thread only.
class AssignmentStore {
public:
    explicit AssignmentStore(std::shared_ptr<SqliteAssignmentRepository> repository);
    ~AssignmentStore();

    // A new store over the space of the task controller.
    static std::shared_ptr<AssignmentStore> of(TaskController& tasks);

    AssignmentSnapshot load(const QString& courseId);
    void apply(const AssignmentPlan& plan);

private:
    std::shared_ptr<SqliteAssignmentRepository> repository_;
};

} // namespace velorin
