#pragma once

#include "application/personal/personal_schedule_controller.h"
#include "application/workspace/space_controller.h"
#include "data/personal/personal_schedule_repository.h"

#include <optional>

namespace velorin {

class Database;

// The personal schedules of one open space as the workspace drives them: the space's
// repository and controller, with the controller's changes passed on.
class PersonalScheduleView final : public SpaceViewController {
    Q_OBJECT
public:
    // Built from the space's database, the system clock and the owner (none offline).
    PersonalScheduleView(Database& database, std::optional<QString> ownerId);

    PersonalScheduleController& controller() { return controller_; }

    bool busy() const override { return controller_.busy(); }
    void dispose() override { controller_.dispose(); }
    bool loaded() const override { return controller_.loaded(); }
    std::optional<QString> message() const override { return controller_.message(); }
    QCoro::Task<> load() override;

private:
    SqlitePersonalScheduleRepository repository_;
    PersonalScheduleController controller_;
};

} // namespace velorin
