#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;

namespace velorin {

class SchedulePlan;

// How a screen asks the user to confirm a previewed timetable change: confirmSchedulePlan in the
// program; tests answer yes or no without a dialog.
using PlanConfirmer = std::function<QCoro::Task<bool>(QWidget* context, SchedulePlan plan)>;

// confirmSchedulePlan, as a PlanConfirmer.
PlanConfirmer defaultPlanConfirmer();

} // namespace velorin
