#pragma once

#include "application/workspace/space_controller.h"

#include <QCoroTask>
#include <QObject>

namespace velorin {

// What the platform allows for system notifications.
struct ReminderPermission {
    // Notifications are usable here at all.
    bool supported = false;
};

// The one system-notification gateway of a run, shared by all data spaces.
class ReminderGateway {
public:
    virtual ~ReminderGateway() = default;

    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<ReminderPermission> permission() = 0;
    // Number of pending system notifications of the program.
    virtual QCoro::Task<int> pendingCount() = 0;
    // Cancels every notification of the program; fails when one is still pending or delivered.
    virtual QCoro::Task<> clearForSpaceSwitch() = 0;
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
};

} // namespace velorin
