#pragma once

#include "application/workspace/space_controller.h"
#include "application/tasks/task_controller.h"
#include "data/tasks/sqlite_task_repository.h"

#include <optional>

namespace velorin {

class AcademicController;
class Database;

// The tasks of one open space as the workspace drives them: the space's task repository and
// controller, checked against the space's academic controller, with the controller's changes
// passed on.
class TaskSpaceView final : public SpaceViewController {
    Q_OBJECT
public:
    TaskSpaceView(Database& database, AcademicController& academic, std::optional<QString> ownerId);

    TaskController& controller() { return controller_; }

    bool busy() const override { return controller_.busy(); }
    void dispose() override { controller_.dispose(); }
    bool loaded() const override { return controller_.loaded(); }
    std::optional<QString> message() const override { return controller_.message(); }
    QCoro::Task<> load() override;

private:
    SqliteTaskRepository repository_;
    TaskController controller_;
};

} // namespace velorin
