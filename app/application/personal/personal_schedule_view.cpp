/*
 * Joins one space's schedule repository and controller to the system clock and random ids, and
 * re-emits the controller's changes as its own.
 */
#include "application/personal/personal_schedule_view.h"

#include "platform/clock.h"
#include "platform/id_source.h"

namespace velorin {

PersonalScheduleView::PersonalScheduleView(Database& database, std::optional<QString> ownerId)
    : repository_(database, ownerId, SystemClock::instance()),
      controller_(repository_, ownerId, SystemClock::instance(), RandomIdSource::instance())
{
    connect(&controller_, &PersonalScheduleController::changed, this, &SpaceViewController::changed);
}

QCoro::Task<> PersonalScheduleView::load()
{
    // The controller reads synchronously inside one transaction.
    controller_.load();
    // No await comes before this, so the read is over once the caller holds the task.
    co_return;
}

} // namespace velorin
