/*
 * Drives the reminders through the gateway and the open bundle. start() loads a new bundle's
 * reminders at once, or notes the bundle in waiting_ while the first load is held, and
 * releaseFirstLoad() then catches up. The refresh timer runs in both cases, and stopRefreshing()
 * ends it by dropping its handle.
 */
#include "application/workspace/reminder_coordinator.h"

#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_state.h"
#include "models/common/timings.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/timer_source.h"

#include <utility>

namespace velorin {

namespace {

const QString kStartupRemindersText = QStringLiteral("旧空间提醒尚未清理完成，请重试后再打开。");

} // namespace

ReminderCoordinator::ReminderCoordinator(std::unique_ptr<ReminderGateway> gateway, WorkspaceState& state,
                                         TimerSource& timers)
    : gateway_(std::move(gateway)), state_(state), timers_(timers)
{
}

ReminderCoordinator::~ReminderCoordinator() = default;

QCoro::Task<> ReminderCoordinator::clearLeftovers()
{
    auto initializing = gateway_->initialize();
    co_await initializing;
    auto asking = gateway_->permission();
    const ReminderPermission permission = co_await asking;
    // Without notification support nothing is cleared or listed, and the start goes on.
    if (!permission.supported)
        co_return;
    auto clearing = gateway_->clearForSpaceSwitch();
    co_await clearing;
    // The queue is read back after the clearing, and one remaining entry is enough to refuse.
    auto listing = gateway_->pending();
    const QList<PendingReminder> pending = co_await listing;
    if (!pending.isEmpty())
        throw StateError(kStartupRemindersText);
}

void ReminderCoordinator::start(WorkspaceBundle& bundle)
{
    if (held_)
        waiting_ = &bundle;
    else
        startDetached(bundle.reminders->load(), "Loading reminders");
    startRefreshing();
}

void ReminderCoordinator::releaseFirstLoad()
{
    if (!held_)
        return;
    // Released before the checks, so a later start() loads directly even when nothing is waiting
    // now.
    held_ = false;
    const WorkspaceBundle* waiting = std::exchange(waiting_, nullptr);
    // The noted pointer is only compared: if space A was waiting and B is open by now, A is not
    // loaded.
    if (!waiting || state_.disposed || state_.bundle.get() != waiting || !state_.bundle->reminders)
        return;
    startDetached(state_.bundle->reminders->load(), "Loading reminders");
}

void ReminderCoordinator::startRefreshing()
{
    refreshTimer_ = timers_.start(timings::kReminderRefresh, true, [this] { refresh(); });
}

void ReminderCoordinator::stopRefreshing() { refreshTimer_.reset(); }

void ReminderCoordinator::refresh()
{
    // A tick that falls into a busy or locked phase is dropped, not queued.
    if (state_.busy || state_.locked || !state_.bundle || !state_.bundle->reminders)
        return;
    // Called from timers and lifecycle signals: nothing may escape.
    try {
        state_.bundle->reminders->refresh();
    } catch (...) {
        logWorkspaceFailure("Refreshing reminders", std::current_exception());
    }
}

void ReminderCoordinator::resumeAfterCloudApply(WorkspaceBundle& bundle)
{
    try {
        bundle.reminders->resumeAfterFailedSpaceSwitch();
    } catch (...) {
        logWorkspaceFailure("Resuming reminders after a cloud apply", std::current_exception());
    }
}

} // namespace velorin
