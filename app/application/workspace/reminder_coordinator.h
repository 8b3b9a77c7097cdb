#pragma once

#include "application/reminders/reminder_services.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace velorin {

class TimerHandle;
class TimerSource;
class WorkspaceBundle;
struct WorkspaceState;

// The reminders of the open space as the workspace drives them: owns the run's notification
// gateway, clears what another space left queued at start-up, loads the open space's reminders
// and refreshes them every timings::kReminderRefresh while the workspace is free.
class ReminderCoordinator {
public:
    // The timer source must outlive the coordinator.
    ReminderCoordinator(std::unique_ptr<ReminderGateway> gateway, WorkspaceState& state, TimerSource& timers);
    ~ReminderCoordinator();
    ReminderCoordinator(const ReminderCoordinator&) = delete;
    ReminderCoordinator& operator=(const ReminderCoordinator&) = delete;

    ReminderGateway& gateway() { return *gateway_; }

    // Cancels the notifications a space other than the one about to open left behind; throws a
    // state error when some are still pending, so that no reminder of another space fires.
    QCoro::Task<> clearLeftovers();
    // Loads the reminders of a space just installed, then refreshes them periodically.
    void start(WorkspaceBundle& bundle);
    // The first load starts or asks the reminder agent: while held, it waits for release() and
    // then loads the space open by then. Nothing else changes (the refresh timer runs; a refresh
    // before the load does nothing).
    void holdFirstLoad() { held_ = true; }
    void releaseFirstLoad();
    void startRefreshing();
    void stopRefreshing();
    // Queues a reconcile pass unless the workspace is busy or locked; never throws.
    void refresh();
    // Ends the suspension of a cloud apply; a failure is logged, the apply itself stands.
    static void resumeAfterCloudApply(WorkspaceBundle& bundle);

private:
    std::unique_ptr<ReminderGateway> gateway_;
    WorkspaceState& state_;
    TimerSource& timers_;
    std::unique_ptr<TimerHandle> refreshTimer_;
    bool held_ = false;
    // The bundle whose load waits; compared with the open one, never used once it was replaced.
    const WorkspaceBundle* waiting_ = nullptr;
};

} // namespace velorin
