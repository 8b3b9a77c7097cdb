/*
 * Derives a prepared import plan's verdict and counts from the fields already filled in. Each call
 * walks the change lists again, so the results follow any later edit of the plan. The updated
 * counts come from subtraction in the header, which works only while added and cancelled changes
 * stay disjoint.
 */
#include "models/imports/personal_schedule_import_plan.h"

#include <algorithm>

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

qsizetype PersonalScheduleImportPlan::addedRules() const
{
    return std::count_if(ruleChanges.begin(), ruleChanges.end(),
                         [](const ImportChange<PersonalScheduleRule>& change) { return change.isAddition(); });
}

qsizetype PersonalScheduleImportPlan::addedSchedules() const
{
    return std::count_if(scheduleChanges.begin(), scheduleChanges.end(),
                         [](const PersonalScheduleChange& change) { return !change.before; });
}

qsizetype PersonalScheduleImportPlan::cancelledSchedules() const
{
    return std::count_if(scheduleChanges.begin(), scheduleChanges.end(), [](const PersonalScheduleChange& change) {
        // A change without a before counts as added even if it arrives inactive, so
        // updatedSchedules() never subtracts it twice. Five changes with two added and one
        // cancelled leave two updated.
        return change.before && change.before->active() && !change.after.active();
    });
}

QString PersonalScheduleImportPlan::computeSummary() const
{
    return QStringLiteral("规则：新增 %1，更新 %2，不变 %3，已删除跳过 %4\n安排：新增 %5，更新 %6，取消 %7，已删除保留 %8")
        .arg(addedRules())
        .arg(updatedRules())
        .arg(unchangedRules)
        .arg(skippedDeletedRules)
        .arg(addedSchedules())
        .arg(updatedSchedules())
        .arg(cancelledSchedules())
        .arg(skippedDeletedSchedules);
}

} // namespace velorin
