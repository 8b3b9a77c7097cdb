#include "models/imports/personal_schedule_import_plan.h"

namespace velorin {

bool PersonalScheduleImportPlan::valid() const
{
    if (!issues.isEmpty())
        return false;
    for (const PersonalSchedule& pending : pendingRemovals) {
        if (!removalChoices.contains(pending.id()))
            return false;
    }
    return true;
}

} // namespace velorin
