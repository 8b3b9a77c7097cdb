#include "ui/academic/schedule_plan_confirmation.h"

#include "domain/academic/schedule_plan.h"

namespace velorin {

QCoro::Task<bool> confirmSchedulePlan(QWidget*, SchedulePlan)
{
    // Until the dialog exists nothing is confirmed, so nothing is applied.
    co_return false;
}

} // namespace velorin
