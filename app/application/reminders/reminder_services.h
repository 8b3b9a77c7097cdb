#pragma once

#include "application/workspace/space_controller.h"
#include "models/reminders/pending_reminder.h"
#include "models/reminders/reminder_candidate.h"
#include "models/reminders/reminder_permission.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace velorin {

class ReminderController;

// The one system-notification gateway of a run, shared by all data spaces. It knows nothing of
// spaces, settings or candidates beyond what a call hands it.
class ReminderGateway {
public:
    static constexpr qint64 kLastReminderId = 2147483645;
    static constexpr qint64 kTestNotificationId = 2147483646;

    virtual ~ReminderGateway() = default;

    // Prepares the notification service once; a failed attempt is forgotten.
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<ReminderPermission> permission() = 0;
    // Asks the user for consent when it was never asked, then reads the permission again.
    virtual QCoro::Task<ReminderPermission> requestPermission() = 0;
    // One notification at the candidate's fire time under the id, replacing what the id held.
    virtual QCoro::Task<> schedule(qint64 id, ReminderCandidate candidate) = 0;
    // Removes the notification with the id, pending or delivered; an unknown id is no error.
    virtual QCoro::Task<> cancel(qint64 id) = 0;
    // Every notification still queued for the program (ours, the test's, any other), in the
    // queue's order.
    virtual QCoro::Task<QList<PendingReminder>> pending() = 0;
    // Cancels every notification of the program; fails when one is still pending or delivered.
    virtual QCoro::Task<> clearForSpaceSwitch() = 0;
    // The test notification, 5 seconds ahead.
    virtual QCoro::Task<> test() = 0;
    // Shows the notification settings of the program.
    virtual QCoro::Task<> openSettings() = 0;
};

// The reminders of the open data space, as the workspace drives them.
class SpaceReminders : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Reads the settings, initialises the gateway, then refreshes.
    virtual QCoro::Task<> load() = 0;
    // Queues a reconcile pass.
    virtual void refresh() = 0;
    // Stops reminder work, cancels every notification and verifies that none is left.
    virtual QCoro::Task<> suspendAndClearForSpaceSwitch() = 0;
    // Stops reminder work without cancelling anything.
    virtual QCoro::Task<> suspendForCloudApply() = 0;
    // Ends a suspension and refreshes; throws a state error while the suspension is in progress.
    virtual void resumeAfterFailedSpaceSwitch() = 0;
    virtual void dispose() = 0;
    // The controller the screens use; none when this build has no reminders.
    virtual ReminderController* controller() { return nullptr; }
};

} // namespace velorin
