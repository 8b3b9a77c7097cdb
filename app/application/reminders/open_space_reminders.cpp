/*
 * Builds the reminder repository and controller of one space and forwards the workspace's calls to
 * that controller. Loading and the two suspensions are awaited to their end, so their failures
 * reach the caller, while a refresh runs detached.
 */
#include "application/reminders/open_space_reminders.h"

#include "application/reminders/reminder_controller.h"
#include "data/reminders/sqlite_reminder_repository.h"
#include "platform/detached.h"

namespace velorin {

// The controller keeps working on *repository_, so repository_ has to be built first; the member
// order in the class ensures that, not the order written here.
OpenSpaceReminders::OpenSpaceReminders(Database& database, std::function<qint64()> allocateNotificationId,
                                       AcademicController& academic, TaskController& tasks,
                                       PersonalScheduleController& personal, ReminderGateway& gateway,
                                       const Clock& clock, const DeviceZone& deviceZone, TimerSource& timers)
    : repository_(std::make_unique<SqliteReminderRepository>(database, std::move(allocateNotificationId))),
      controller_(std::make_unique<ReminderController>(academic, gateway, personal, *repository_, tasks, clock,
                                                       deviceZone, timers))
{
}

OpenSpaceReminders::~OpenSpaceReminders()
{
    // The controller goes before the repository it writes through.
    controller_.reset();
}

QCoro::Task<> OpenSpaceReminders::load()
{
    auto loading = controller_->load();
    co_await loading;
}

void OpenSpaceReminders::refresh()
{
    // The caller gets control back without waiting for the refresh, so it must not take the
    // reminders as up to date on return.
    startDetached(controller_->refresh(), "Refreshing reminders");
}

QCoro::Task<> OpenSpaceReminders::suspendAndClearForSpaceSwitch()
{
    auto suspending = controller_->suspendAndClearForSpaceSwitch();
    co_await suspending;
}

QCoro::Task<> OpenSpaceReminders::suspendForCloudApply()
{
    auto suspending = controller_->suspendForCloudApply();
    co_await suspending;
}

void OpenSpaceReminders::resumeAfterFailedSpaceSwitch()
{
    controller_->resumeAfterFailedSpaceSwitch();
}

void OpenSpaceReminders::dispose()
{
    controller_->dispose();
}

} // namespace velorin
