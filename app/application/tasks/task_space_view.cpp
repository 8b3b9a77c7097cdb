/*
 * Builds one space's task repository and the controller working on it, supplied with the system
 * clock, random ids and device zone, forwards the controller's change signal as its own and leaves
 * loading to the controller.
 */
#include "application/tasks/task_space_view.h"

#include "platform/clock.h"
#include "platform/device_zone.h"
#include "platform/id_source.h"

namespace velorin {

TaskSpaceView::TaskSpaceView(Database& database, AcademicController& academic, std::optional<QString> ownerId)
    : repository_(database),
      controller_(repository_, academic, std::move(ownerId), SystemClock::instance(),
                  RandomIdSource::instance(), SystemDeviceZone::instance())
{
    connect(&controller_, &TaskController::changed, this, &SpaceViewController::changed);
}

QCoro::Task<> TaskSpaceView::load()
{
    QCoro::Task<> loading = controller_.load();
    co_await loading;
}

} // namespace velorin
