#pragma once

#include "application/reminders/reminder_services.h"

#include <functional>
#include <memory>

namespace velorin {

class AcademicController;
class Clock;
class Database;
class DeviceZone;
class PersonalScheduleController;
class ReminderController;
class ReminderRepository;
class TaskController;
class TimerSource;

// The reminders of one open space as the workspace holds them: the space's reminder repository
// and its ReminderController, driven through the workspace's small interface.
class OpenSpaceReminders final : public SpaceReminders {
    Q_OBJECT
public:
    // The database, controllers, gateway, clock, zone and timers must outlive this object.
    OpenSpaceReminders(Database& database, std::function<qint64()> allocateNotificationId, AcademicController& academic,
                       TaskController& tasks, PersonalScheduleController& personal, ReminderGateway& gateway,
                       const Clock& clock, const DeviceZone& deviceZone, TimerSource& timers);
    ~OpenSpaceReminders() override;

    QCoro::Task<> load() override;
    void refresh() override;
    QCoro::Task<> suspendAndClearForSpaceSwitch() override;
    QCoro::Task<> suspendForCloudApply() override;
    void resumeAfterFailedSpaceSwitch() override;
    void dispose() override;
    ReminderController* controller() override { return controller_.get(); }

private:
    std::unique_ptr<ReminderRepository> repository_;
    std::unique_ptr<ReminderController> controller_;
};

} // namespace velorin
