#pragma once

#include "models/personal/personal_schedule_plan.h"

#include <QString>

#include <functional>
#include <optional>

namespace velorin {

// Expands one weekly rule against a snapshot into a plan. Pure: the time and new ids come only
// from the two callbacks, so running it again with the plan's clock value and ids gives the
// same plan (the repository relies on that inside its commit).
class PersonalScheduleEngine {
public:
    using ClockFunction = std::function<qint64()>;
    using IdGenerator = std::function<QString()>;

    // clock is read once per expansion; idGenerator once per new occurrence, in date order.
    PersonalScheduleEngine(ClockFunction clock, IdGenerator idGenerator,
                           std::optional<QString> userId);

    // Problems of user data become issue texts in the plan; only other errors (a failing id
    // generator, for one) leave this function.
    PersonalSchedulePlan prepare(const PersonalScheduleSnapshot& snapshot,
                                 const PersonalScheduleRule& rule,
                                 const PersonalRemovalChoices& removalChoices = {}) const;

private:
    ClockFunction clock_;
    IdGenerator idGenerator_;
    std::optional<QString> userId_;
};

} // namespace velorin
