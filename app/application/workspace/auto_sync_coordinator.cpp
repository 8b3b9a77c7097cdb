/*
 * Drives automatic cloud sync of the open space. View changes and pages turning safe wake the
 * scheduler, the scheduler calls back into automaticSync, and the bundle's sync controller then
 * works through the callbacks that prepare, reload and finish an apply. Those callbacks hold the
 * coordinator and the bundle weakly, because either can go away while a run is suspended. serial_
 * sets work queued for a stopped scheduler apart from the current one's, and applying_, with the
 * shared busy and reloadPending flags, keeps other work out from the start of an apply until
 * finishApply.
 */
#include "application/workspace/auto_sync_coordinator.h"

#include "application/workspace/account_session.h"
#include "application/workspace/file_window_closer.h"
#include "application/workspace/reminder_coordinator.h"
#include "application/workspace/space_idle_wait.h"
#include "application/workspace/space_view_reload.h"
#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_operation_runner.h"
#include "application/workspace/workspace_parts.h"
#include "application/workspace/workspace_state.h"
#include "data/data_space_store.h"
#include "platform/detached.h"
#include "platform/errors.h"

#include <QDir>
#include <QTimer>

namespace velorin {

namespace {

const QString kApplyLaterText = QStringLiteral("等待编辑或当前操作结束后应用云端更新。");
const QString kAutoSyncPausedText = QStringLiteral("自动同步暂停，请进入云同步核对；本机资料和未确认批次已保留。");
const QString kAutoSyncSettingsFile = QStringLiteral("auto_sync.json");

// The switch has no default, so a value outside the five cases falls through to the last return
// and counts as a conflict.
AutoSyncOutcome outcomeOf(CloudAutoSyncStatus status)
{
    switch (status) {
    case CloudAutoSyncStatus::synced:
        return AutoSyncOutcome::synced;
    case CloudAutoSyncStatus::localPending:
        return AutoSyncOutcome::localPending;
    case CloudAutoSyncStatus::deferred:
        return AutoSyncOutcome::deferred;
    case CloudAutoSyncStatus::conflict:
        return AutoSyncOutcome::conflict;
    case CloudAutoSyncStatus::needsSetup:
        return AutoSyncOutcome::needsSetup;
    }
    return AutoSyncOutcome::conflict;
}

// A version conflict becomes localPending, not conflict, so it is treated as local data still
// waiting to go out. Kinds not named here end as conflict.
AutoSyncOutcome outcomeOf(CloudSyncErrorKind kind)
{
    switch (kind) {
    case CloudSyncErrorKind::network:
        return AutoSyncOutcome::failed;
    case CloudSyncErrorKind::versionConflict:
        return AutoSyncOutcome::localPending;
    case CloudSyncErrorKind::authentication:
        return AutoSyncOutcome::authentication;
    case CloudSyncErrorKind::configuration:
    case CloudSyncErrorKind::schemaMissing:
        return AutoSyncOutcome::unavailable;
    default:
        return AutoSyncOutcome::conflict;
    }
}

} // namespace

// The change-generation watch of one scheduler.
struct AutoSyncCoordinator::GenerationWatch {
    // Empty until the first successful read, which makes the first generation read count as
    // different.
    std::optional<qint64> last;
    bool running = false;
    // Set by a call that arrives during a pass; it makes the running loop go round once more.
    bool rerun = false;
};

AutoSyncCoordinator::AutoSyncCoordinator(WorkspaceState& state, const AccountSession& session,
                                         const FileWindowCloser& files, SpaceIdleWait& idle,
                                         WorkspaceOperationRunner& runner, SpaceViewReload& viewReload,
                                         WorkspaceParts& parts, DataSpaceStore& store)
    : state_(state),
      session_(session),
      files_(files),
      idle_(idle),
      runner_(runner),
      viewReload_(viewReload),
      parts_(parts),
      store_(store)
{
}

AutoSyncCoordinator::~AutoSyncCoordinator() { stop(); }

// ---- the scheduler of the open space ----

void AutoSyncCoordinator::start(const std::shared_ptr<WorkspaceBundle>& bundle)
{
    if (!syncedBundle_.expired() && syncedBundle_.lock() == bundle) {
        followForeground();
        return;
    }
    // The old scheduler and its message go even when the new space is offline or has no cloud
    // sync, so nothing of the previous space stays behind.
    stop();
    message_.reset();
    if (bundle->space.isOffline() || !bundle->cloudSync)
        return;
    // Set before the scheduler exists because checkGeneration compares against it; taken back
    // below when no scheduler is made.
    syncedBundle_ = bundle;

    QPointer<AutoSyncCoordinator> self(this);
    std::weak_ptr<WorkspaceBundle> weak = bundle;
    const QString settingsFile = QDir(store_.filesRoot(bundle->space)).filePath(kAutoSyncSettingsFile);
    autoSync_ = parts_.createAutoSync(settingsFile, [self, weak] { return automaticSync(self, weak); });
    if (!autoSync_) {
        syncedBundle_.reset();
        return;
    }
    // stop() has raised the number too. The first start goes from 0 to 1 in stop() and to 2 here;
    // the next stop() makes it 3, and a begin() still holding 2 gives up.
    const quint64 serial = ++serial_;
    listeners_ = std::make_unique<QObject>();
    connect(autoSync_.get(), &AutoSyncControl::changed, listeners_.get(), [this] { state_.notify(); });
    auto watch = std::make_shared<GenerationWatch>();
    // Connected before the settings are read, so a change made during that read already passes
    // through the watch.
    watchLocalChanges(bundle, watch);
    startDetached(begin(self, weak, watch, serial), "Starting automatic sync");
}

// Reads the settings file, then looks at the generation once and lets the scheduler run.
QCoro::Task<> AutoSyncCoordinator::begin(QPointer<AutoSyncCoordinator> self, std::weak_ptr<WorkspaceBundle> weakBundle,
                                         std::shared_ptr<GenerationWatch> watch, quint64 serial)
{
    // Asked again after every step that can run other code: the await, and checkGeneration, whose
    // localChanged call may lead anywhere. The captured parameters live in the coroutine's frame,
    // so capturing them by reference holds across the await.
    auto stillCurrent = [&] {
        const auto current = weakBundle.lock();
        return self && !self->state_.disposed && current && self->state_.bundle == current && self->autoSync_
               && self->serial_ == serial;
    };
    if (!stillCurrent())
        co_return;
    auto initializing = self->autoSync_->initialize();
    co_await initializing;
    if (!stillCurrent())
        co_return;
    // The temporary from lock() lives to the end of this statement and keeps the bundle alive for
    // the whole check.
    self->checkGeneration(weakBundle.lock().get(), *watch);
    if (!stillCurrent())
        co_return;
    self->followForeground();
}

// The listeners go first, so a changed signal sent during dispose() no longer reaches the
// workspace state. Raising the number last makes timers and coroutines of this scheduler drop out.
// Calling it with nothing running is harmless, as each step accepts an empty pointer.
void AutoSyncCoordinator::stop()
{
    listeners_.reset();
    if (autoSync_)
        autoSync_->dispose();
    autoSync_.reset();
    syncedBundle_.reset();
    ++serial_;
}

// Sets the flags directly instead of through the setters, so no check is queued. Applies then wait
// for setNavigationSafe(true).
void AutoSyncCoordinator::resetSafety()
{
    homeSafe_ = true;
    navigationSafe_ = false;
}

void AutoSyncCoordinator::followForeground()
{
    if (autoSync_)
        autoSync_->setForeground(state_.foreground && !state_.locked);
}

void AutoSyncCoordinator::pause()
{
    if (autoSync_)
        autoSync_->setForeground(false);
}

void AutoSyncCoordinator::setHomeSafe(bool safe)
{
    // Only the step from unsafe to safe asks for a check; repeating true does nothing. Turning
    // unsafe needs no call, because canApply reads the flag when an apply is about to start.
    const bool changed = homeSafe_ != safe;
    homeSafe_ = safe;
    if (changed && safe)
        requestCheckLater();
}

void AutoSyncCoordinator::setNavigationSafe(bool safe)
{
    const bool changed = navigationSafe_ != safe;
    navigationSafe_ = safe;
    if (changed && safe)
        requestCheckLater();
}

// Checked from the event loop, once the caller that made the page safe has returned.
void AutoSyncCoordinator::requestCheckLater()
{
    if (!autoSync_)
        return;
    // A scheduler that replaced this one before the timer fires has another number and is not
    // woken by the old request.
    const quint64 serial = serial_;
    QTimer::singleShot(0, this, [this, serial] {
        if (!state_.disposed && autoSync_ && serial_ == serial)
            autoSync_->requestCheck();
    });
}

void AutoSyncCoordinator::afterManualSync(bool tellScheduler)
{
    message_.reset();
    if (tellScheduler && autoSync_)
        autoSync_->manualSyncCompleted();
}

// ---- local changes ----

void AutoSyncCoordinator::watchLocalChanges(const std::shared_ptr<WorkspaceBundle>& bundle,
                                            std::shared_ptr<GenerationWatch> watch)
{
    WorkspaceBundle* watched = bundle.get();
    const auto sourceListener = [this, watched, watch] {
        // A busy view is still writing; its change is seen once it is idle and notifies again.
        if (watched->viewsBusy() || applying_)
            return;
        try {
            checkGeneration(watched, *watch);
        } catch (...) {
            // The exception skipped the reset at the end of checkGeneration; left true, the flag
            // would turn every later check into a mere rerun request. Nothing is thrown further,
            // since Qt does not support exceptions leaving a slot.
            watch->running = false;
            logWorkspaceFailure("Reporting a local change", std::current_exception());
        }
    };
    for (SpaceViewController* view : {bundle->tasks.get(), bundle->academic.get(), bundle->personal.get()})
        connect(view, &SpaceController::changed, listeners_.get(), sourceListener);
}

// Reports a generation that is new to the watch and not yet acknowledged. With last 4, a read of
// generation 5 and acknowledged 4 stores 5 and calls localChanged; a second signal that still
// reads 5 does nothing. Had acknowledged been 5 as well, 5 would only be stored.
void AutoSyncCoordinator::checkGeneration(WorkspaceBundle* bundle, GenerationWatch& watch)
{
    // localChanged can cause another view signal and come back here. The nested call leaves its
    // work to the outer loop instead of recursing.
    if (watch.running) {
        watch.rerun = true;
        return;
    }
    watch.running = true;
    do {
        watch.rerun = false;
        // Repeated on each pass, since localChanged may have ended the service of this space. The
        // pointers are compared before bundle is used, and an expired bundle locks to null and so
        // does not match.
        if (state_.disposed || syncedBundle_.lock().get() != bundle || !bundle->syncRepository)
            break;
        LocalSyncMetadata metadata;
        try {
            metadata = bundle->syncRepository->metadata();
        } catch (...) {
            // last stays as it was, so the next view signal compares against the same generation
            // again.
            logWorkspaceFailure("Reading the sync generation", std::current_exception());
            break;
        }
        const bool differs = !watch.last || *watch.last != metadata.changeGeneration;
        watch.last = metadata.changeGeneration;
        if (differs && metadata.changeGeneration != metadata.acknowledgedGeneration && !applying_ && autoSync_)
            autoSync_->localChanged();
    } while (watch.rerun);
    watch.running = false;
}

// ---- one automatic run ----

bool AutoSyncCoordinator::valid(const WorkspaceBundle* bundle) const
{
    return !state_.disposed && bundle && state_.bundle.get() == bundle && !state_.locked && !state_.reloadPending
           && (!state_.busy || applying_) && autoSync_ && autoSync_->allowedToRun() && !bundle->space.isOffline()
           && session_.matches(bundle->space);
}

// Stricter than valid(): a run whose page turns unsafe or whose views become busy after it started
// may go on, but may not write.
bool AutoSyncCoordinator::canApply(const WorkspaceBundle* bundle) const
{
    return valid(bundle) && navigationSafe_ && homeSafe_ && !bundle->viewsBusy() && !files_.blocked()
           && !files_.closing();
}

QCoro::Task<AutoSyncOutcome> AutoSyncCoordinator::automaticSync(QPointer<AutoSyncCoordinator> self,
                                                                std::weak_ptr<WorkspaceBundle> weakBundle)
{
    // Held for the whole coroutine, so the sync controller in the bundle is not destroyed while
    // its run is suspended, even if another space is opened meanwhile.
    const std::shared_ptr<WorkspaceBundle> bundle = weakBundle.lock();
    if (!self || !bundle || !bundle->cloudSync)
        co_return AutoSyncOutcome::deferred;
    if (!self->valid(bundle.get()) || bundle->viewsBusy())
        co_return AutoSyncOutcome::deferred;
    self->message_.reset();

    std::optional<CloudAutoSyncResult> result;
    std::exception_ptr failure;
    try {
        auto running = bundle->cloudSync->synchronizeAutomatically(applyCallbacks(self, weakBundle));
        result = co_await running;
    } catch (...) {
        // Only stored here, so that the check for a destroyed coordinator below covers success and
        // failure alike before a member is touched.
        failure = std::current_exception();
    }
    if (!self)
        co_return AutoSyncOutcome::deferred;

    AutoSyncOutcome outcome = AutoSyncOutcome::deferred;
    if (result) {
        self->message_ = result->message;
        outcome = outcomeOf(result->status);
    } else {
        outcome = self->judgeFailure(failure, bundle.get());
    }
    self->runner_.switchOfflineIfPending();
    self->state_.notify();
    co_return outcome;
}

// Rethrowing sorts the failure by type. A CloudSyncException brings its own text and kind and is
// reported even if the run is no longer valid; other failures are logged and pause the sync only
// while it is.
AutoSyncOutcome AutoSyncCoordinator::judgeFailure(std::exception_ptr failure, const WorkspaceBundle* bundle)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CloudSyncException& e) {
        message_ = e.text();
        return outcomeOf(e.kind());
    } catch (...) {
        logWorkspaceFailure("Automatic sync", std::current_exception());
        // A run that failed after the space was left or locked has nothing to tell this space.
        if (valid(bundle)) {
            message_ = kAutoSyncPausedText;
            return AutoSyncOutcome::conflict;
        }
    }
    return AutoSyncOutcome::deferred;
}

// Once the coordinator is gone, the two tests answer false, prepare and reload throw, and finish
// returns without doing anything.
AutoSyncCallbacks AutoSyncCoordinator::applyCallbacks(QPointer<AutoSyncCoordinator> self,
                                                      std::weak_ptr<WorkspaceBundle> weakBundle)
{
    AutoSyncCallbacks callbacks;
    // The lambda only starts a static coroutine, whose parameters are copied into its own frame; a
    // suspended step therefore does not rely on the lambda's captures.
    callbacks.reload = [self, weakBundle] { return reloadAfterApply(self, weakBundle); };
    callbacks.prepare = [self, weakBundle] { return prepareApply(self, weakBundle); };
    callbacks.finish = [self, weakBundle] { finishApply(self, weakBundle); };
    callbacks.mayApply = [self, weakBundle] {
        const auto current = weakBundle.lock();
        return self && current && self->canApply(current.get());
    };
    callbacks.stillValid = [self, weakBundle] {
        const auto current = weakBundle.lock();
        return self && current && self->valid(current.get());
    };
    return callbacks;
}

// The apply holds the workspace busy, so no operation or switch starts while cloud data is written.
QCoro::Task<> AutoSyncCoordinator::prepareApply(QPointer<AutoSyncCoordinator> self,
                                                std::weak_ptr<WorkspaceBundle> weakBundle)
{
    const auto bundle = weakBundle.lock();
    // Tested again here, because an edit or a file window may have started since mayApply was
    // asked.
    if (!self || !bundle || !self->canApply(bundle.get()))
        throw StateError(kApplyLaterText);
    // No suspension lies between the test above and these flags, so no other work on this thread
    // can take the space in between.
    self->applying_ = true;
    self->state_.busy = true;
    self->state_.notify();
    auto suspending = bundle->reminders->suspendForCloudApply();
    co_await suspending;
}

QCoro::Task<> AutoSyncCoordinator::reloadAfterApply(QPointer<AutoSyncCoordinator> self,
                                                    std::weak_ptr<WorkspaceBundle> weakBundle)
{
    const auto bundle = weakBundle.lock();
    if (!self || !bundle)
        throw StateError(WorkspaceOperationRunner::genericFailureText());
    // Raised before the read because the views are stale from now on. While it stands, valid()
    // refuses runs and finishApply leaves the reminders suspended.
    self->state_.reloadPending = true;
    auto reloading = self->viewReload_.reload(bundle);
    co_await reloading;
    if (self)
        self->state_.notify();
}

void AutoSyncCoordinator::finishApply(QPointer<AutoSyncCoordinator> self, std::weak_ptr<WorkspaceBundle> weakBundle)
{
    // Without applying_ the busy flag is not this apply's to clear: prepareApply may have thrown
    // before setting it, and another operation may hold it.
    if (!self || !self->applying_)
        return;
    self->applying_ = false;
    self->state_.busy = false;
    // Looked up after the flags are cleared, so the workspace is released even when the space is
    // gone. Reminders resume only for the space that is still open, unlocked and freshly read.
    const auto bundle = weakBundle.lock();
    if (bundle && !self->state_.reloadPending && !self->state_.locked && self->state_.bundle == bundle
        && self->session_.matches(bundle->space))
        ReminderCoordinator::resumeAfterCloudApply(*bundle);
    self->state_.notify();
}

// ---- reading the views again ----

QCoro::Task<> AutoSyncCoordinator::retryReload()
{
    if (state_.disposed || state_.busy || state_.locked || !state_.reloadPending || !state_.bundle)
        co_return;
    // This coroutine works on this directly, so the guard has to be asked after each await, and in
    // the catch too, since an await can throw after the coordinator was destroyed.
    QPointer<AutoSyncCoordinator> self(this);
    const std::shared_ptr<WorkspaceBundle> bundle = state_.bundle;
    state_.busy = true;
    state_.notify();
    try {
        auto waiting = idle_.wait(bundle);
        co_await waiting;
        if (!self)
            co_return;
        auto reloading = viewReload_.reload(bundle);
        co_await reloading;
        if (!self)
            co_return;
        bundle->reminders->resumeAfterFailedSpaceSwitch();
    } catch (...) {
        if (!self)
            co_return;
        logWorkspaceFailure("Re-reading the views", std::current_exception());
        // A message that is already set is kept; the general text only fills the gap.
        if (!state_.reloadMessage)
            state_.reloadMessage = SpaceViewReload::retryFailedText();
    }
    // Reached after success and failure alike, so a failed read does not leave the workspace busy.
    state_.busy = false;
    state_.notify();
    runner_.switchOfflineIfPending();
    // Automatic sync was held back while the views were stale; it catches up now.
    if (!state_.disposed && !state_.reloadPending && state_.bundle == bundle && !state_.locked && autoSync_)
        autoSync_->syncNow();
}

} // namespace velorin
