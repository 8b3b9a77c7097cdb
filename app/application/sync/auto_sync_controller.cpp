/*
 * Decides when automatic sync runs and folds each run's outcome back into the schedule. Local
 * edits, checks and timers set two flags, requested_ and ready_, and pump() starts a run once both
 * are set, nothing is running and no retry wait is open. perform() awaits the run and then sets
 * the status, a follow-up, a retry or a block, and pumps again. runEpoch_ ties a run to the state
 * it started in, so the outcome of a superseded run is dropped. The setting is read before it is
 * first written, and scheduling pauses while a write is under way.
 */
#include "application/sync/auto_sync_controller.h"

#include "models/common/timings.h"
#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/timer_source.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcAutoSync, "velorin.sync")

const QString kReadFailedText = QStringLiteral("未能读取自动同步设置，已暂停自动同步；请重新保存设置后重试。");
const QString kWriteFailedText = QStringLiteral("未能保存自动同步设置，原选择已保留；自动同步已暂停，请重试保存。");
const QString kRetryLaterText = QStringLiteral("同步未完成，本机资料已保留，将稍后自动重试。");

// The wait before the next retry, taken by the number of failures so far and held at the last
// entry: with three waits, failures 0, 1, 2 and 5 pick entries 0, 1, 2 and 2.
qint64 backoffMs(int failures)
{
    const auto& delays = timings::kAutoSyncRetries;
    return delays[std::size_t(std::min(failures, int(delays.size()) - 1))].count();
}

AutoSyncStatus statusOf(AutoSyncOutcome outcome)
{
    switch (outcome) {
    case AutoSyncOutcome::synced:
        return AutoSyncStatus::synced;
    case AutoSyncOutcome::localPending:
        return AutoSyncStatus::localPending;
    case AutoSyncOutcome::deferred:
        return AutoSyncStatus::deferred;
    case AutoSyncOutcome::conflict:
        return AutoSyncStatus::conflict;
    case AutoSyncOutcome::needsSetup:
        return AutoSyncStatus::needsSetup;
    case AutoSyncOutcome::unavailable:
        return AutoSyncStatus::unavailable;
    case AutoSyncOutcome::authentication:
        return AutoSyncStatus::authentication;
    case AutoSyncOutcome::failed:
        return AutoSyncStatus::failed;
    }
    return AutoSyncStatus::failed;
}

} // namespace

AutoSyncController::AutoSyncController(std::unique_ptr<AutoSyncPreferencesStore> preferences, AutoSyncRun run,
                                       TimerSource& timers, Clock& clock)
    : preferences_(std::move(preferences)), run_(std::move(run)), timers_(timers), clock_(clock)
{
}

AutoSyncController::~AutoSyncController() { dispose(); }

// A block is left out here on purpose of canSchedule(), which adds it: a blocked controller still
// counts as allowed to run. A failed read or write of the setting forbids runs until a write
// succeeds.
bool AutoSyncController::allowedToRun() const
{
    return !disposed_ && loaded_ && enabled_ && foreground_ && writeCount_ == 0 && !preferencesFailed_;
}

void AutoSyncController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

// The live flags override the stored status in a fixed order: switched off, then a failed setting,
// then a run in progress. For a failure the setting's message comes before the run's own.
QString AutoSyncController::message() const
{
    AutoSyncStatus effective = status_;
    if (!enabled_)
        effective = AutoSyncStatus::disabled;
    else if (preferencesFailed_)
        effective = AutoSyncStatus::failed;
    else if (running_)
        effective = AutoSyncStatus::syncing;
    switch (effective) {
    case AutoSyncStatus::disabled:
        return QStringLiteral("自动同步已关闭。");
    case AutoSyncStatus::idle:
        return QStringLiteral("自动同步已开启，应用在前台时检查云端变化。");
    case AutoSyncStatus::waiting:
        return QStringLiteral("本机修改已保存，等待自动同步。");
    case AutoSyncStatus::syncing:
        return QStringLiteral("正在同步本机与云端资料…");
    case AutoSyncStatus::synced:
        return QStringLiteral("本机与云端资料已同步。");
    case AutoSyncStatus::localPending:
        return QStringLiteral("本机还有新修改，稍后继续同步。");
    case AutoSyncStatus::deferred:
        return QStringLiteral("正在编辑或处理资料，稍后自动同步。");
    case AutoSyncStatus::conflict:
        return QStringLiteral("双方修改有冲突，请打开云同步核对并确认。");
    case AutoSyncStatus::needsSetup:
        return QStringLiteral("请先在云同步中完成首次预览与确认。");
    case AutoSyncStatus::unavailable:
        return QStringLiteral("当前服务暂不支持自动同步，请检查同步配置后重试。");
    case AutoSyncStatus::authentication:
        return QStringLiteral("登录状态需要确认，请重新登录后重试。");
    case AutoSyncStatus::failed:
        break;
    }
    return preferencesMessage_.value_or(runMessage_.value_or(QStringLiteral("同步未完成，本机资料已保留，稍后重试。")));
}

// ---- settings ----

QCoro::Task<> AutoSyncController::initialize()
{
    // The flag is never cleared, so the setting is read once. The read is synchronous, so later
    // callers find it finished.
    if (!initializing_) {
        initializing_ = true;
        readPreferences();
    }
    co_return;
}

void AutoSyncController::readPreferences()
{
    try {
        enabled_ = preferences_->read().enabled;
    } catch (...) {
        qCWarning(lcAutoSync, "Reading the automatic sync setting failed (%s).", errorTypeName(std::current_exception()));
        preferencesFailed_ = true;
        preferencesMessage_ = kReadFailedText;
    }
    if (disposed_)
        return;
    // Set after a failed read too, where preferencesFailed_ is what still holds runs back.
    loaded_ = true;
    notify();
    if (enabled_)
        requestCheck();
}

QCoro::Task<bool> AutoSyncController::setEnabled(bool value)
{
    if (disposed_)
        co_return false;
    // Counted rather than flagged, because calls can overlap; runs stay barred until the last one
    // has finished. Each way out below must take its count back.
    ++writeCount_;
    // Switching off disowns a run in progress at once, before the write is known to succeed.
    if (!value)
        ++runEpoch_;
    cancelTimers();
    notify();
    auto initializeTask = initialize();
    co_await initializeTask;
    if (disposed_) {
        --writeCount_;
        co_return false;
    }
    // enabled_ changes only after the write returns, so a failed write leaves the earlier choice
    // in force.
    try {
        preferences_->write(AutoSyncPreferences{value});
    } catch (...) {
        qCWarning(lcAutoSync, "Saving the automatic sync setting failed (%s).", errorTypeName(std::current_exception()));
        preferencesFailed_ = true;
        preferencesMessage_ = kWriteFailedText;
        --writeCount_;
        notify();
        if (writeCount_ == 0 && enabled_)
            requestCheck();
        co_return false;
    }
    // Worked out before the two fields it reads are overwritten. Saving "on" again while it is on
    // and healthy keeps a block and the retry wait.
    const bool reset = value && (!enabled_ || preferencesFailed_);
    enabled_ = value;
    preferencesFailed_ = false;
    preferencesMessage_.reset();
    if (reset) {
        ++runEpoch_;
        clearFailures();
        status_ = AutoSyncStatus::idle;
    }
    if (!value) {
        requested_ = false;
        ready_ = false;
        status_ = AutoSyncStatus::idle;
    }
    --writeCount_;
    notify();
    if (writeCount_ == 0 && enabled_)
        requestCheck();
    co_return true;
}

// ---- scheduling ----

void AutoSyncController::setForeground(bool foreground)
{
    if (disposed_ || foreground == foreground_)
        return;
    foreground_ = foreground;
    // Timers stop in the background, but retryAt_ and requested_ stay, so on return pump() waits
    // only for what is left of a retry wait.
    if (foreground)
        requestCheck();
    else
        cancelTimers();
    notify();
}

void AutoSyncController::requestCheck()
{
    if (disposed_)
        return;
    requested_ = true;
    ready_ = true;
    debounce_.reset();
    maxWait_.reset();
    ensurePeriodic();
    pump();
}

void AutoSyncController::localChanged()
{
    if (disposed_)
        return;
    // Noted even when nothing can be scheduled, so that the change is not forgotten.
    requested_ = true;
    if (!canSchedule())
        return;
    // A check is already due and covers this edit, so no new debounce is started.
    if (ready_) {
        pump();
        return;
    }
    if (!running_ && !retryAt_)
        status_ = AutoSyncStatus::waiting;
    QPointer<AutoSyncController> self(this);
    // Each edit replaces the debounce, while the maximum wait below keeps running from the first
    // edit. Were they 5 s and 30 s, edits every 3 s would keep moving the debounce and the run
    // would become ready at 30 s.
    debounce_ = timers_.start(timings::kAutoSyncDebounce, false, [self] {
        if (self)
            self->makeReady();
    });
    if (!maxWait_)
        maxWait_ = timers_.start(timings::kAutoSyncMaxWait, false, [self] {
            if (self)
                self->makeReady();
        });
    notify();
}

void AutoSyncController::makeReady()
{
    debounce_.reset();
    maxWait_.reset();
    ready_ = true;
    pump();
}

void AutoSyncController::ensurePeriodic()
{
    if (!canSchedule() || periodic_)
        return;
    QPointer<AutoSyncController> self(this);
    periodic_ = timers_.start(timings::kAutoSyncPeriod, true, [self] {
        if (self)
            self->requestCheck();
    });
}

void AutoSyncController::clearFailures()
{
    blocked_ = false;
    failureCount_ = 0;
    retryAt_.reset();
    retry_.reset();
    runMessage_.reset();
}

void AutoSyncController::cancelTimers()
{
    periodic_.reset();
    debounce_.reset();
    maxWait_.reset();
    retry_.reset();
}

void AutoSyncController::pump()
{
    if (!canSchedule() || running_ || !requested_ || !ready_)
        return;
    const qint64 now = clock_.now();
    // One timer serves the whole wait, however often pump() is called meanwhile. It is started
    // from the time remaining, which lets cancelTimers() drop it without losing the wait.
    if (retryAt_ && *retryAt_ > now) {
        if (!retry_) {
            QPointer<AutoSyncController> self(this);
            retry_ = timers_.start(std::chrono::milliseconds(*retryAt_ - now), false, [self] {
                if (!self)
                    return;
                self->retry_.reset();
                self->retryAt_.reset();
                self->pump();
            });
        }
        return;
    }
    retryAt_.reset();
    retry_.reset();
    debounce_.reset();
    maxWait_.reset();
    // Cleared before the run begins, so an edit made during it sets requested_ again and perform()
    // can tell.
    requested_ = false;
    ready_ = false;
    // Must be set before notify(): a listener that calls back into pump() would otherwise start a
    // second run.
    running_ = true;
    status_ = AutoSyncStatus::syncing;
    runMessage_.reset();
    notify();
    currentRun_ = std::make_shared<AsyncEvent>();
    startDetached(perform(QPointer<AutoSyncController>(this), runEpoch_, currentRun_), "Automatic sync");
}

void AutoSyncController::queueFollowUp()
{
    requested_ = true;
    ready_ = true;
    debounce_.reset();
    maxWait_.reset();
    // The follow-up borrows the retry wait; the pump() at the end of perform() arms its timer.
    retryAt_ = clock_.now() + timings::kAutoSyncFollowUp.count();
}

// Static and holding a QPointer, because the controller may be destroyed while the run is awaited.
QCoro::Task<> AutoSyncController::perform(QPointer<AutoSyncController> self, quint64 epoch,
                                          std::shared_ptr<AsyncEvent> done)
{
    // Sets the event on each way out, including an exception or a vanished controller, so a waiter
    // in syncNowAndWait() is released.
    struct Done {
        std::shared_ptr<AsyncEvent> event;
        ~Done() { event->set(); }
    } finished{done};
    // The notify() in pump() may have led a listener to switch sync off before this point.
    if (!self->allowedToRun() || epoch != self->runEpoch_) {
        self->running_ = false;
        self->status_ = AutoSyncStatus::idle;
        co_return;
    }
    AutoSyncOutcome outcome = AutoSyncOutcome::failed;
    try {
        auto runTask = self->run_();
        outcome = co_await runTask;
    } catch (...) {
        outcome = AutoSyncOutcome::failed;
    }
    if (!self || self->disposed_)
        co_return;
    self->running_ = false;
    // After an epoch change only running_ is updated; the status set by the newer event, such as a
    // manual sync, stays.
    if (epoch == self->runEpoch_) {
        self->status_ = statusOf(outcome);
        switch (outcome) {
        case AutoSyncOutcome::synced:
            self->lastSyncedAt_ = self->clock_.now();
            self->failureCount_ = 0;
            self->retryAt_.reset();
            // An edit arrived during the run and its debounce is still to come.
            if (self->requested_)
                self->status_ = AutoSyncStatus::waiting;
            break;
        case AutoSyncOutcome::localPending:
            self->failureCount_ = 0;
            self->queueFollowUp();
            break;
        case AutoSyncOutcome::deferred:
            // Without a local change the next periodic check is soon enough.
            if (self->requested_)
                self->queueFollowUp();
            break;
        case AutoSyncOutcome::conflict:
        case AutoSyncOutcome::needsSetup:
        case AutoSyncOutcome::unavailable:
        case AutoSyncOutcome::authentication:
            // With the block set, ensurePeriodic() and pump() below do nothing, so no timer comes
            // back until clearFailures().
            self->blocked_ = true;
            self->cancelTimers();
            break;
        case AutoSyncOutcome::failed:
            // The count is read before it is raised: the first failure uses entry 0, the second
            // entry 1.
            self->retryAt_ = self->clock_.now() + backoffMs(self->failureCount_);
            self->failureCount_ += 1;
            self->requested_ = true;
            self->ready_ = true;
            self->runMessage_ = kRetryLaterText;
            break;
        }
    }
    self->ensurePeriodic();
    self->notify();
    self->pump();
}

void AutoSyncController::manualSyncCompleted()
{
    if (disposed_)
        return;
    // Keeps a run still in progress from replacing the manual result with its own outcome.
    ++runEpoch_;
    clearFailures();
    lastSyncedAt_ = clock_.now();
    status_ = AutoSyncStatus::synced;
    ensurePeriodic();
    notify();
    pump();
}

void AutoSyncController::syncNow() { startDetached(syncNowAndWait(), "Checking automatic sync now"); }

QCoro::Task<> AutoSyncController::syncNowAndWait()
{
    QPointer<AutoSyncController> self(this);
    auto initializeTask = initialize();
    co_await initializeTask;
    if (!self || disposed_)
        co_return;
    clearFailures();
    requestCheck();
    // If a run was already going, this waits for that one; the newly requested check starts when
    // it ends.
    if (running_ && currentRun_) {
        const std::shared_ptr<AsyncEvent> current = currentRun_;
        auto waitTask = AsyncEvent::wait(current);
        co_await waitTask;
    }
}

void AutoSyncController::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    ++runEpoch_;
    cancelTimers();
}

} // namespace velorin
