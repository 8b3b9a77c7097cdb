/*
 * Supplies the default confirmation step: a captureless lambda that moves the plan into
 * confirmSchedulePlan and returns its task.
 */
#include "ui/academic/plan_confirmer.h"

#include "domain/academic/schedule_plan.h"
#include "ui/academic/schedule_plan_confirmation.h"

namespace velorin {

PlanConfirmer defaultPlanConfirmer()
{
    return [](QWidget* context, SchedulePlan plan) { return confirmSchedulePlan(context, std::move(plan)); };
}

} // namespace velorin
