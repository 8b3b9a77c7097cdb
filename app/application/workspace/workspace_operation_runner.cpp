/*
 * Runs one workspace operation at a time around the shared state: perform() raises busy, awaits
 * the operation, turns an exception into a sentence for the user, checks the lock and lowers busy
 * again. A move to the offline space asked for meanwhile is remembered in pendingOffline_ and
 * started at the end, once the workspace is free and locked. Nothing here guards against other
 * threads; the busy flag does the excluding.
 */
#include "application/workspace/workspace_operation_runner.h"

#include "application/workspace/account_session.h"
#include "application/workspace/file_window_closer.h"
#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_state.h"
#include "platform/errors.h"

#include <QPointer>

namespace velorin {

WorkspaceOperationRunner::WorkspaceOperationRunner(WorkspaceState& state, const AccountSession& session,
                                                   const FileWindowCloser& files, std::function<void()> switchOffline)
    : state_(state), session_(session), files_(files), switchOffline_(std::move(switchOffline))
{
}

WorkspaceOperationRunner::~WorkspaceOperationRunner() = default;

QString WorkspaceOperationRunner::genericFailureText() { return QStringLiteral("操作未完成，已有资料已保留，请重试。"); }

QString WorkspaceOperationRunner::errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccountAuthException& e) {
        return e.text();
    } catch (const StateError& e) {
        return e.text();
    } catch (const FormatError& e) {
        return e.text();
    } catch (...) {
        return genericFailureText();
    }
}

QCoro::Task<bool> WorkspaceOperationRunner::perform(Operation operation)
{
    if (state_.busy || state_.disposed)
        co_return false;
    // The runner may be destroyed while the operation is awaited. After the wait no member, state_
    // included, may be touched before this pointer is checked.
    QPointer<WorkspaceOperationRunner> self(this);
    state_.busy = true;
    state_.error.reset();
    state_.notice.reset();
    state_.notify();
    std::exception_ptr failure;
    try {
        // The callable is a by-value parameter and so lives in this coroutine's frame: what it
        // captured stays alive until its task ends.
        auto task = operation();
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        logWorkspaceFailure("Workspace operation", failure);
        state_.error = errorText(failure);
    }
    // Lowered before the pending move starts, since an operation begun by that move would be
    // refused while busy is still true. The lock is checked after failures too.
    state_.busy = false;
    lockCheck();
    state_.notify();
    switchOfflineIfPending();
    co_return !failure;
}

void WorkspaceOperationRunner::lockCheck()
{
    // Only ever sets the lock and never lifts it. The offline space belongs to no sign-in, so just
    // an account space is compared with the session.
    if (files_.blocked())
        state_.locked = true;
    else if (state_.bundle && !state_.bundle->space.isOffline() && !session_.matches(state_.bundle->space))
        state_.locked = true;
}

void WorkspaceOperationRunner::switchOfflineWhenFree()
{
    if (state_.busy)
        pendingOffline_ = true;
    else
        switchOffline_();
}

void WorkspaceOperationRunner::switchOfflineIfPending()
{
    // The operation that ran may itself have opened the offline space (a sign-out): the move asked
    // for is done, and must not start again on a later lock of another cause.
    if (pendingOffline_ && !state_.busy && !state_.locked && state_.bundle && state_.bundle->space.isOffline())
        pendingOffline_ = false;
    if (pendingOffline_ && state_.locked && !state_.busy && !state_.disposed) {
        // Cleared before the call, so that a nested call reaching this point does not start the
        // move twice.
        pendingOffline_ = false;
        switchOffline_();
    }
}

} // namespace velorin
