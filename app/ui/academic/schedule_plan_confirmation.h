#pragma once

#include <QCoroTask>

class QWidget;

namespace velorin {

class SchedulePlan;

// Shows the plan modally over context's window and answers true only when the user pressed the
// confirm button; every other close answers false. Writes nothing and never changes the plan.
QCoro::Task<bool> confirmSchedulePlan(QWidget* context, SchedulePlan plan);

} // namespace velorin
