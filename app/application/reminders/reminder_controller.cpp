/*
 * Keeps the system's notification queue in step with one data space by running reconcile passes,
 * and can halt that work while the space is replaced. Changes raise generation_ and set dirty_;
 * drain() repeats reconcile() until dirty_ stays clear, and a pass that finds its generation
 * overtaken stops at its next check. Callers of refresh() and suspend() wait on shared events
 * while the work runs detached, so coroutines hold a QPointer and test it before touching members
 * after a wait. A suspension lets running work end before it clears the queue, and stays in force
 * until resumeAfterFailedSpaceSwitch().
 */
#include "application/reminders/reminder_controller.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/reminders/reminder_services.h"
#include "application/reminders/reminder_texts.h"
#include "application/tasks/task_controller.h"
#include "data/reminders/reminder_repository.h"
#include "platform/async_event.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/timer_source.h"

#include <QLoggingCategory>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcReminders, "velorin.reminders")

const QString kLoadFailed = QStringLiteral("读取提醒设置或系统通知失败；日程数据仍可正常使用。");
const QString kPassFailed = QStringLiteral("系统提醒更新失败；已保存的日程不受影响，请稍后重新检查。");
const QString kSuspendClosed = QStringLiteral("提醒服务已关闭，无法暂停或切换数据空间。");
const QString kSwitchClosed = QStringLiteral("提醒服务已关闭，数据空间未切换。");
const QString kStillPending = QStringLiteral("旧数据空间仍有待发通知，数据空间未切换，请重试。");
const QString kClearUnverified = QStringLiteral("无法核实旧数据空间的通知已清理，数据空间未切换，请重试。");
const QString kSuspensionRunning = QStringLiteral("正在等待或清理通知操作，请等待完成。");

// Runs the gateway's initialisation into an event every waiter shares.
QCoro::Task<> initializeInto(ReminderGateway* gateway, std::shared_ptr<AsyncEvent> ready)
{
    try {
        auto initializing = gateway->initialize();
        co_await initializing;
        ready->set();
    } catch (...) {
        // The task runs detached, so a failure has to travel through the event to reach the
        // callers waiting in initializeGateway().
        ready->fail(std::current_exception());
    }
}

} // namespace

ReminderController::ReminderController(AcademicController& academic, ReminderGateway& gateway,
                                       PersonalScheduleController& personal, ReminderRepository& repository,
                                       TaskController& tasks, const Clock& clock, const DeviceZone& deviceZone,
                                       TimerSource& timers, QObject* parent)
    : QObject(parent), academic_(&academic), gateway_(gateway), personal_(&personal), repository_(repository),
      tasks_(&tasks), clock_(clock), timers_(timers), engine_(deviceZone)
{
    // The connections are kept so that dispose() can cut them while the three source controllers
    // live on.
    for (GuardedController* source :
         {static_cast<GuardedController*>(&academic), static_cast<GuardedController*>(&personal),
          static_cast<GuardedController*>(&tasks)})
        sourceConnections_.append(
            connect(source, &GuardedController::changed, this, &ReminderController::sourcesChanged));
}

ReminderController::~ReminderController()
{
    dispose();
    // Whoever waits on the running work is released; the work itself stops at its next check.
    for (const auto& event : {pass_, idleWaiter_})
        if (event)
            event->set();
    // Waiters on a suspension get an error rather than a release: a normal completion would tell
    // them that the queue had been dealt with.
    if (suspension_)
        suspension_->fail(std::make_exception_ptr(StateError(kSwitchClosed)));
}

bool ReminderController::busy() const
{
    // A running suspension counts as busy here but not in notify(), which has to wake the
    // suspension itself.
    return loading_ || saving_ || acting_ || pass_ || suspension_;
}

void ReminderController::notify()
{
    // suspension_ is left out of this test on purpose: finishSuspension() is the one waiting on
    // idleWaiter_, and counting it as work would make it wait for itself.
    if (!loading_ && !saving_ && !acting_ && !pass_ && idleWaiter_) {
        // The event is moved out before it is set, so that a later suspension creates a fresh one.
        std::shared_ptr<AsyncEvent> waiter = std::move(idleWaiter_);
        waiter->set();
    }
    if (!disposed_)
        Q_EMIT changed();
}

// Returns false in every case, so that an action can report the sentence and answer in one
// statement.
bool ReminderController::fail(const QString& text)
{
    if (!disposed_) {
        message_ = text;
        notify();
    }
    return false;
}

void ReminderController::logFailure(const char* operation, std::exception_ptr failure) const
{
    // Logs the error's type name, not its message.
    qCDebug(lcReminders, "%s failed (%s).", operation, errorTypeName(failure));
}

// True once work begun under this generation may no longer publish or change the queue; live()
// adds the check that the controller still exists.
bool ReminderController::stale(quint64 generation) const
{
    return disposed_ || suspended_ || generation_ != generation;
}

void ReminderController::clearRefillTimer()
{
    refillTimer_.reset();
    // Dropping the handle does not recall a callback already queued on the event loop; the new
    // serial makes that one return without effect.
    ++refillSerial_;
}

// Resets what a pass confirmed in the queue. remainingCount_ is not touched, so callers that need
// it at zero set it themselves.
void ReminderController::clearPublishedCounts()
{
    registeredCount_ = 0;
    registeredByGroup_.clear();
    nextByGroup_.clear();
    coverageUntil_.reset();
}

QCoro::Task<> ReminderController::initializeGateway()
{
    Self self(this);
    // The event outlives a successful start, so later calls pass straight through it and the
    // gateway is initialised once per controller.
    std::shared_ptr<AsyncEvent> ready = gatewayReady_;
    if (!ready) {
        ready = std::make_shared<AsyncEvent>();
        gatewayReady_ = ready;
        // The detached task holds the gateway and the event but not the controller, so it can
        // finish after the controller is gone.
        startDetached(initializeInto(&gateway_, ready), "Initialising the notification gateway");
    }
    try {
        co_await AsyncEvent::wait(ready);
    } catch (...) {
        // The next caller starts again.
        if (self && self->gatewayReady_ == ready)
            self->gatewayReady_.reset();
        throw;
    }
}

QCoro::Task<> ReminderController::load()
{
    if (disposed_ || suspended_ || busy())
        co_return;
    Self self(this);
    loading_ = true;
    ++generation_;
    message_.reset();
    notify();
    bool succeeded = false;
    try {
        const ReminderSettings stored = repository_.loadSettings();
        stored.validate();
        settings_ = stored;
        // Set before the gateway is tried: when only the gateway fails, the settings remain usable
        // and a later refresh() can try it again.
        loaded_ = true;
        co_await initializeGateway();
        if (!self)
            co_return;
        succeeded = true;
    } catch (...) {
        if (!self)
            co_return;
        logFailure("Reminder load", std::current_exception());
        fail(reminder_texts::messageFor(std::current_exception(), kLoadFailed));
    }
    // Cleared before refresh(), which returns without starting a pass while loading_ is set.
    loading_ = false;
    notify();
    if (succeeded && !disposed_)
        co_await refresh();
}

QCoro::Task<> ReminderController::refresh(bool recheckCapacity)
{
    if (disposed_ || suspended_ || !loaded_)
        co_return;
    // The coming pass arms its own refill timer from what it finds, so the old one has no more
    // use.
    clearRefillTimer();
    if (recheckCapacity)
        capacity_ = kFullCapacity;
    ++generation_;
    dirty_ = true;
    // The running operation refreshes itself when it ends.
    if (loading_ || saving_ || acting_)
        co_return;
    // The running pass sees the raised generation, and drain() goes round again for dirty_.
    // Whoever joins here therefore waits for a pass that took in this request, not just the one
    // under way.
    if (std::shared_ptr<AsyncEvent> running = pass_) {
        co_await AsyncEvent::wait(running);
        co_return;
    }
    auto pass = std::make_shared<AsyncEvent>();
    // Must be set before drain() starts, since drain() takes its handle from pass_. The local copy
    // stays valid for the wait below even after drain() has reset the member.
    pass_ = pass;
    notify();
    startDetached(drain(), "Reconciling reminders");
    co_await AsyncEvent::wait(pass);
}

QCoro::Task<> ReminderController::drain()
{
    Self self(this);
    std::shared_ptr<AsyncEvent> handle = pass_;
    while (dirty_ && !disposed_ && !suspended_) {
        // Cleared before the pass, so that a change arriving during it is noticed afterwards.
        // Example: a pass runs under generation 7, a task change makes it 8 and sets dirty_; the
        // pass stops at its next check and the loop runs once more under 8.
        dirty_ = false;
        const quint64 generation = generation_;
        std::exception_ptr failure;
        try {
            co_await reconcile(generation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            handle->set();
            co_return;
        }
        if (!failure)
            continue;
        // A pass overtaken by newer work is simply run again.
        if (!disposed_ && (suspended_ || generation_ != generation) && dirty_)
            continue;
        clearRefillTimer();
        logFailure("Reminder pass", failure);
        fail(reminder_texts::messageFor(failure, kPassFailed));
        // Ends the loop after a real failure instead of retrying at once; the next refresh()
        // starts over.
        dirty_ = false;
        break;
    }
    // Reset before the waiters are released, so that a refresh() they issue starts a new pass
    // rather than joining the finished one.
    if (pass_ == handle)
        pass_.reset();
    handle->set();
    notify();
}

void ReminderController::sourcesChanged()
{
    if (disposed_ || suspended_)
        return;
    ++generation_;
    dirty_ = true;
    // While a source is still busy the change is only marked; the refresh follows from a later
    // changed() signal that finds all three idle.
    const bool sourcesIdle =
        academic_ && personal_ && tasks_ && !academic_->busy() && !personal_->busy() && !tasks_->busy();
    if (sourcesIdle && loaded_ && !loading_ && !saving_ && !acting_)
        startDetached(refresh(), "Refreshing reminders after a change");
}

QCoro::Task<> ReminderController::suspendAndClearForSpaceSwitch()
{
    co_await suspend(true);
}

QCoro::Task<> ReminderController::suspendForCloudApply()
{
    co_await suspend(false);
}

QCoro::Task<> ReminderController::suspend(bool clear)
{
    if (disposed_)
        throw StateError(kSuspendClosed);
    if (std::shared_ptr<AsyncEvent> running = suspension_) {
        // A request to clear strengthens a suspension already running, and one without clearing
        // cannot weaken it.
        clearRequested_ = clearRequested_ || clear;
        co_await AsyncEvent::wait(running);
        co_return;
    }
    clearRequested_ = clear;
    // Set before any waiting, so that no new load, save, action or pass can begin while the
    // running one winds down.
    suspended_ = true;
    clearRefillTimer();
    ++generation_;
    dirty_ = false;
    auto suspension = std::make_shared<AsyncEvent>();
    suspension_ = suspension;
    notify();
    startDetached(finishSuspension(suspension), "Suspending reminders");
    co_await AsyncEvent::wait(suspension);
}

QCoro::Task<> ReminderController::finishSuspension(std::shared_ptr<AsyncEvent> suspension)
{
    Self self(this);
    try {
        // Clearing waits for running work, because a pass still in a gateway call could otherwise
        // add a notification after the queue was emptied.
        if (loading_ || saving_ || acting_ || pass_) {
            if (!idleWaiter_)
                idleWaiter_ = std::make_shared<AsyncEvent>();
            std::shared_ptr<AsyncEvent> idle = idleWaiter_;
            co_await AsyncEvent::wait(idle);
            if (!self)
                throw StateError(kSwitchClosed);
        }
        if (disposed_)
            throw StateError(kSwitchClosed);
        // Read now, so that a clearing request that joined while waiting is honoured.
        if (clearRequested_) {
            co_await clearSystemQueue();
            if (!self)
                throw StateError(kSwitchClosed);
        }
        suspension->set();
    } catch (...) {
        const QString text = reminder_texts::messageFor(std::current_exception(), kClearUnverified);
        if (self) {
            logFailure("Reminder suspension", std::current_exception());
            fail(text);
        }
        // Waiters receive the sentence that is also shown. suspended_ stays true after a failure,
        // so the caller has to resume explicitly.
        suspension->fail(std::make_exception_ptr(StateError(text)));
    }
    if (!self)
        co_return;
    if (suspension_ == suspension)
        suspension_.reset();
    clearRequested_ = false;
    notify();
}

QCoro::Task<> ReminderController::clearSystemQueue()
{
    Self self(this);
    testWindowUntil_.reset();
    co_await initializeGateway();
    if (!self)
        co_return;
    auto reading = gateway_.permission();
    const ReminderPermission permission = co_await reading;
    if (!self)
        co_return;
    permission_ = permission;
    // Without platform support there is no queue to empty, so the clearing counts as done.
    if (permission.supported) {
        auto clearing = gateway_.clearForSpaceSwitch();
        co_await clearing;
        if (!self)
            co_return;
        auto listing = gateway_.pending();
        const QList<PendingReminder> pending = co_await listing;
        if (!self)
            co_return;
        // Any entry left in the list fails the clearing, whichever key or id it carries.
        if (!pending.isEmpty())
            throw StateError(kStillPending);
    }
    // Reached only once the queue is known to be empty or unsupported; after a failure the
    // published state is left as it was.
    clearPublishedCounts();
    remainingCount_ = 0;
    capacity_ = kFullCapacity;
    unreadyGroups_.clear();
    message_.reset();
}

void ReminderController::resumeAfterFailedSpaceSwitch()
{
    if (disposed_ || !suspended_)
        return;
    if (suspension_)
        throw StateError(kSuspensionRunning);
    suspended_ = false;
    ++generation_;
    notify();
    // A controller suspended before its first load has no settings to reconcile with, so it loads
    // instead.
    if (loaded_)
        startDetached(refresh(), "Refreshing reminders after a suspension");
    else
        startDetached(load(), "Loading reminders after a suspension");
}

void ReminderController::dispose()
{
    if (disposed_)
        return;
    // Set first, so that coroutines resuming later see it and stop; the raised generation makes a
    // running pass stale as well.
    disposed_ = true;
    clearRefillTimer();
    ++generation_;
    for (const QMetaObject::Connection& connection : sourceConnections_)
        disconnect(connection);
    sourceConnections_.clear();
}

} // namespace velorin
