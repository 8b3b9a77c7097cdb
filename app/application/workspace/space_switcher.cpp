/*
 * Opens the first data space at start-up and later replaces the open one with another, keeping the
 * shared workspace state, the registry's active space and the running services in step. A switch
 * runs leave, open, install and closeAfterInstall in that order; a failure before install goes
 * through abandon, which hands the old space back or locks the workspace. The sign-in is checked
 * again after long waits, because it can change while a coroutine is suspended. Coroutines also
 * hold a QPointer to the switcher and test it after waiting, before they touch members again.
 * Reminders and automatic sync start last, through startSpaceServices.
 */
#include "application/workspace/space_switcher.h"

#include "application/workspace/account_session.h"
#include "application/workspace/auto_sync_coordinator.h"
#include "application/workspace/file_window_closer.h"
#include "application/workspace/reminder_coordinator.h"
#include "application/workspace/space_idle_wait.h"
#include "application/workspace/space_opener.h"
#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_state.h"
#include "data/data_space_store.h"
#include "platform/async_event.h"
#include "platform/attempt.h"

#include <QPointer>

namespace velorin {

SpaceSwitcher::SpaceSwitcher(WorkspaceState& state, const AccountSession& session, DataSpaceStore& store,
                             SpaceOpener& opener, FileWindowCloser& files, SpaceIdleWait& idle,
                             ReminderCoordinator& reminders, AutoSyncCoordinator& autoSync, EndOfFrame endOfFrame)
    : state_(state),
      session_(session),
      store_(store),
      opener_(opener),
      files_(files),
      idle_(idle),
      reminders_(reminders),
      autoSync_(autoSync),
      endOfFrame_(std::move(endOfFrame))
{
}

SpaceSwitcher::~SpaceSwitcher() = default;

// ---- start-up ----

QCoro::Task<> SpaceSwitcher::openAtStartup()
{
    QPointer<SpaceSwitcher> self(this);
    const QString storedKey = store_.activeKey();
    const AccountAuthStatus status = session_.status();
    // An account space is chosen only when its key matches the current sign-in. If the registry
    // names account A while B is signed in, or nobody is, the offline space opens instead.
    const DataSpace chosen = status.identity && storedKey == status.identity->spaceKey()
        ? DataSpace(*status.identity)
        : DataSpace::offline();
    // Notifications queued for the space the registry named must not fire over another one.
    if (storedKey != chosen.key()) {
        auto clearing = reminders_.clearLeftovers();
        co_await clearing;
        if (!self)
            co_return;
    }
    // Whatever way this start ends, a shutdown waiting for it goes on.
    finishing_ = std::make_shared<AsyncEvent>();
    // Runs on a normal end, an early return and a throw alike. It holds its own reference to the
    // event, so it can still set it when the switcher has gone.
    const struct Finished {
        std::shared_ptr<AsyncEvent> event;
        ~Finished() { event->set(); }
    } finished{finishing_};
    // A failure here leaves the coroutine directly: the workspace state has not been changed yet,
    // so there is nothing to take down.
    auto opening = opener_.openViews(chosen);
    std::shared_ptr<WorkspaceBundle> fresh = co_await opening;
    if (!self)
        co_return;
    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the clean-up below has to wait.
    std::exception_ptr failure;
    try {
        session_.check(chosen);
        state_.needsWelcome = store_.needsWelcome();
        state_.bundle = fresh;
        state_.ready = true;
        state_.locked = false;
        state_.finishingOpen = true;
        // The first page is drawn before the owner checks read the whole space.
        state_.notify();
        // A page already released counts as shown, so only the end of the frame is awaited then.
        // The result of that attempt is not looked at: a frame that fails does not stop the
        // opening.
        if (pageShown_ && !pageShown_->isSet()) {
            auto showing = AsyncEvent::wait(pageShown_);
            co_await showing;
        } else {
            auto drawing = attempt(endOfFrame_);
            co_await drawing;
        }
        if (!self)
            co_return;
        auto finishing = opener_.finishOpen(fresh);
        co_await finishing;
        if (!self)
            co_return;
        // The registry is written only after the owner checks have passed. The check is repeated
        // after the write, so that a sign-in that changed meanwhile sends the start down the
        // failure path.
        session_.check(chosen);
        store_.setActive(chosen);
        session_.check(chosen);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // The bundle can be closed without the switcher, since discard is static. The failure
        // itself is dropped here.
        auto discarding = SpaceOpener::discard(fresh, "Closing a space opened at start-up");
        co_await discarding;
        co_return;
    }
    state_.finishingOpen = false;
    // Only the bundle this start installed is taken down; if the state holds another by now, that
    // one stays. The local pointer keeps the refused bundle alive until discard has closed it.
    if (failure) {
        // The refused space's pages go, and a frame is drawn without them, before it closes.
        if (state_.bundle == fresh) {
            state_.bundle.reset();
            state_.ready = false;
            state_.needsWelcome = false;
            state_.notify();
            auto drawing = attempt(endOfFrame_);
            co_await drawing;
        }
        auto discarding = SpaceOpener::discard(fresh, "Closing a space opened at start-up");
        co_await discarding;
        std::rethrow_exception(failure);
    }
    startSpaceServices();
}

void SpaceSwitcher::holdChecksUntilShown()
{
    // Repeated holds share one event. After a release that event stays in place, so a later hold
    // does not make the checks wait again.
    if (!pageShown_)
        pageShown_ = std::make_shared<AsyncEvent>();
}

void SpaceSwitcher::releaseChecks()
{
    if (pageShown_)
        pageShown_->set();
}

QCoro::Task<> SpaceSwitcher::startEnded()
{
    if (!finishing_)
        co_return;
    // The event is kept after the start has ended, so a late caller finds it set.
    auto waiting = AsyncEvent::wait(finishing_);
    co_await waiting;
}

void SpaceSwitcher::startSpaceServices()
{
    // Refreshing stops even when nothing can be started afterwards, so no refresh goes on for a
    // space that is missing or belongs to another sign-in.
    reminders_.stopRefreshing();
    if (!state_.bundle || !session_.matches(state_.bundle->space))
        return;
    autoSync_.start(state_.bundle);
    reminders_.start(*state_.bundle);
}

// ---- switching ----

QCoro::Task<> SpaceSwitcher::switchTo(DataSpace target)
{
    QPointer<SpaceSwitcher> self(this);
    // Checked before anything is shut off: a refused target leaves the open space running as it
    // was.
    session_.check(target);
    reminders_.stopRefreshing();
    autoSync_.pause();

    const std::shared_ptr<WorkspaceBundle> old = state_.bundle;
    std::shared_ptr<WorkspaceBundle> fresh;
    bool installed = false;
    std::exception_ptr failure;
    try {
        auto closingFiles = files_.close();
        co_await closingFiles;
        if (!self)
            co_return;
        // The target is open already, for instance behind a lock, so its bundle is reused. If
        // resuming throws, fresh is still null and abandon only has the old space to restore.
        if (old && old->space.sameSpace(target)) {
            auto resuming = resumeOpenSpace(old, target);
            co_await resuming;
            co_return;
        }
        if (old) {
            auto leaving = leave(old);
            co_await leaving;
            if (!self)
                co_return;
        }
        auto opening = opener_.open(target);
        fresh = co_await opening;
        if (!self)
            co_return;
        session_.check(target);
        store_.setActive(target);
        session_.check(target);
        install(fresh, target);
        // From here on a throw no longer brings the old space back.
        installed = true;
        state_.notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // The old space is restored first and the failure thrown afterwards, so the caller sees a
    // workspace that is either usable or locked.
    if (!installed) {
        auto abandoning = abandon(fresh, old);
        co_await abandoning;
        if (self && failure)
            std::rethrow_exception(failure);
        co_return;
    }

    // The new space's reminders and automatic sync start whatever happens to the old one.
    auto closing = attempt([&] { return closeAfterInstall(old); });
    const Attempt<void> closed = co_await closing;
    if (!self)
        co_return;
    startSpaceServices();
    if (closed.failure)
        std::rethrow_exception(closed.failure);
}

// Leaving the locked state of the space that is already open.
QCoro::Task<> SpaceSwitcher::resumeOpenSpace(std::shared_ptr<WorkspaceBundle> open, DataSpace target)
{
    QPointer<SpaceSwitcher> self(this);
    auto waiting = idle_.wait(open);
    co_await waiting;
    if (!self)
        co_return;
    session_.check(target);
    // Throws from here on reach switchTo, whose abandon step decides again whether the space is
    // usable or locked. The lock is therefore lifted only after the last check.
    DataSpaceStore::resumeWrites(open->database);
    session_.check(target);
    store_.setActive(open->space);
    session_.check(target);
    state_.locked = false;
    open->reminders->resumeAfterFailedSpaceSwitch();
    startSpaceServices();
}

// The old space's writes stop before its notifications are cleared, keeping only the reminder
// bookkeeping the clearing itself needs; then they stop entirely.
QCoro::Task<> SpaceSwitcher::leave(std::shared_ptr<WorkspaceBundle> old)
{
    QPointer<SpaceSwitcher> self(this);
    auto waiting = idle_.wait(old);
    co_await waiting;
    if (!self)
        co_return;
    // If the clearing below throws, this partial pause stays until restoreAfterFailedSwitch either
    // lifts it or makes it complete.
    DataSpaceStore::pauseWrites(old->database, true);
    auto suspending = old->reminders->suspendAndClearForSpaceSwitch();
    co_await suspending;
    if (!self)
        co_return;
    DataSpaceStore::pauseWrites(old->database);
}

// Runs without suspending, so no other coroutine on this thread sees a half-replaced state. The
// reload message, import preview and previewed backup belong to the old space and go with it. The
// welcome flag is cleared for an account space but left as it is for the offline one.
void SpaceSwitcher::install(const std::shared_ptr<WorkspaceBundle>& fresh, const DataSpace& target)
{
    autoSync_.stop();
    state_.bundle = fresh;
    state_.reloadPending = false;
    state_.reloadMessage.reset();
    state_.importPreview.reset();
    state_.previewedBackup.reset();
    autoSync_.resetSafety();
    if (!target.isOffline())
        state_.needsWelcome = false;
    state_.viewGeneration += 1;
    state_.locked = false;
}

// A switch that failed before the new space was installed closes what it opened and gives the
// old space back.
QCoro::Task<> SpaceSwitcher::abandon(std::shared_ptr<WorkspaceBundle> fresh, std::shared_ptr<WorkspaceBundle> old)
{
    QPointer<SpaceSwitcher> self(this);
    if (fresh) {
        auto discarding = SpaceOpener::discard(fresh, "Closing the new space of a failed switch");
        co_await discarding;
        if (!self)
            co_return;
    }
    // Without an old space, or when the state already holds another bundle, nothing is given back.
    if (old && state_.bundle == old)
        restoreAfterFailedSwitch(old);
}

// The old space closes once a frame without its pages is drawn; both steps run, and the first
// failure is thrown at the end.
QCoro::Task<> SpaceSwitcher::closeAfterInstall(std::shared_ptr<WorkspaceBundle> old)
{
    QPointer<SpaceSwitcher> self(this);
    auto drawing = attempt(endOfFrame_);
    std::exception_ptr failure = (co_await drawing).failure;
    if (self && old) {
        auto closing = attempt([&] { return old->close(); });
        const Attempt<void> closed = co_await closing;
        // When both steps fail, the drawing's failure is the one thrown and the closing's is
        // dropped.
        if (!failure)
            failure = closed.failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

// ---- restoring after a failed switch ----

// Each step runs on its own; any failure locks the workspace.
void SpaceSwitcher::restoreAfterFailedSwitch(const std::shared_ptr<WorkspaceBundle>& old)
{
    const bool activated = reactivate(*old);
    // All three conditions must hold to stay unlocked: even with the registry restored, a changed
    // sign-in or blocked file windows lock the space. Only then is reopen tried, and its failure
    // locks too.
    state_.locked = !activated || files_.blocked() || !session_.matches(old->space);
    if (!state_.locked && !reopen(*old))
        state_.locked = true;
    if (state_.locked) {
        // Also undoes a reopen that half succeeded, such as writes resumed but reminders not.
        shutOff(*old);
        return;
    }
    // Counterparts of the pause and stopRefreshing calls at the start of switchTo.
    autoSync_.followForeground();
    reminders_.startRefreshing();
}

// Logs and returns false instead of throwing, so the failure that ended the switch remains the one
// the caller receives.
bool SpaceSwitcher::reactivate(const WorkspaceBundle& old)
{
    try {
        store_.setActive(old.space);
        return true;
    } catch (...) {
        logWorkspaceFailure("Restoring the active space", std::current_exception());
        return false;
    }
}

bool SpaceSwitcher::reopen(WorkspaceBundle& old)
{
    // Both steps run even when the first fails; one failure is enough for a false result.
    bool good = true;
    try {
        DataSpaceStore::resumeWrites(old.database);
    } catch (...) {
        logWorkspaceFailure("Reopening the write gate", std::current_exception());
        good = false;
    }
    try {
        old.reminders->resumeAfterFailedSpaceSwitch();
    } catch (...) {
        logWorkspaceFailure("Resuming reminders", std::current_exception());
        good = false;
    }
    return good;
}

void SpaceSwitcher::shutOff(WorkspaceBundle& old)
{
    reminders_.stopRefreshing();
    autoSync_.pause();
    try {
        if (old.database.isOpen())
            DataSpaceStore::pauseWrites(old.database);
    } catch (...) {
        logWorkspaceFailure("Closing the write gate", std::current_exception());
    }
}

} // namespace velorin
