/*
 * Runs the cloud commands a user starts by hand. Each command wraps one call of the sync
 * controller as an action; run hands it to the operation runner, and step checks the account,
 * waits until the space is idle and awaits the action. confirm and retry also tell automatic sync
 * about a success, and confirm switches it off before a recovery. applyCallbacks supplies the
 * steps around a manual write: check the account, close windows and suspend reminders, read the
 * views again, resume the reminders.
 */
#include "application/workspace/cloud_operations.h"

#include "application/workspace/account_session.h"
#include "application/workspace/auto_sync_coordinator.h"
#include "application/workspace/file_window_closer.h"
#include "application/workspace/reminder_coordinator.h"
#include "application/workspace/space_idle_wait.h"
#include "application/workspace/space_view_reload.h"
#include "application/workspace/workspace_operation_runner.h"
#include "application/workspace/workspace_state.h"
#include "platform/errors.h"

namespace velorin {

namespace {

const QString kNoCloudText = QStringLiteral("请先登录并进入账号空间，再使用云同步。");
const QString kSyncIncompleteText = QStringLiteral("同步尚未完成。");
const QString kRecoverySwitchOffText = QStringLiteral("未能保存自动同步关闭设置，尚未恢复历史资料，请重试。");

} // namespace

CloudOperations::CloudOperations(WorkspaceState& state, const AccountSession& session, FileWindowCloser& files,
                                 SpaceIdleWait& idle, WorkspaceOperationRunner& runner, SpaceViewReload& viewReload,
                                 AutoSyncCoordinator& autoSync, EndOfFrame endOfFrame)
    : state_(state),
      session_(session),
      files_(files),
      idle_(idle),
      runner_(runner),
      viewReload_(viewReload),
      autoSync_(autoSync),
      endOfFrame_(std::move(endOfFrame))
{
}

CloudOperations::~CloudOperations() = default;

// ---- operations ----

QCoro::Task<bool> CloudOperations::run(CloudAction action)
{
    return runner_.perform([this, action] { return step(action); });
}

// Takes the action by value, so the copy lives in the coroutine's frame however long the waits
// below last.
QCoro::Task<> CloudOperations::step(CloudAction action)
{
    QPointer<CloudOperations> self(this);
    // The strong pointer keeps this space and its sync controller alive over both waits, even if
    // the state gets another bundle meanwhile.
    const std::shared_ptr<WorkspaceBundle> bundle = state_.bundle;
    if (!bundle || !bundle->cloudSync)
        throw StateError(kNoCloudText);
    session_.check(bundle->space);
    auto waiting = idle_.wait(bundle);
    co_await waiting;
    if (!self)
        co_return;
    auto running = action(*bundle->cloudSync);
    const bool ok = co_await running;
    if (!self)
        co_return;
    if (ok) {
        state_.notice = bundle->cloudSync->notice();
        co_return;
    }
    // A plain false is turned into an exception, so the runner meets it the same way as a failed
    // check or wait. The general text is used when the controller left no message.
    throw StateError(bundle->cloudSync->message().value_or(kSyncIncompleteText));
}

QCoro::Task<bool> CloudOperations::load()
{
    return run([](CloudSyncControl& cloud) { return cloud.load(); });
}

QCoro::Task<bool> CloudOperations::preview()
{
    return run([](CloudSyncControl& cloud) { return cloud.preparePreview(); });
}

QCoro::Task<bool> CloudOperations::loadHistory()
{
    return run([](CloudSyncControl& cloud) { return cloud.loadHistory(); });
}

QCoro::Task<bool> CloudOperations::loadMoreHistory()
{
    return run([](CloudSyncControl& cloud) { return cloud.loadMoreHistory(); });
}

QCoro::Task<bool> CloudOperations::readResolution(QString id)
{
    // id is captured by value because the action may not run until the idle wait is over, when the
    // caller's argument can be gone.
    return run([id](CloudSyncControl& cloud) { return cloud.readResolution(id); });
}

QCoro::Task<bool> CloudOperations::previewRecovery(QString id, CloudConflictSide side)
{
    return run([id, side](CloudSyncControl& cloud) { return cloud.previewRecovery(id, side); });
}

QCoro::Task<bool> CloudOperations::confirm()
{
    QPointer<CloudOperations> self(this);
    // An automatic run could push over the history being recovered, so automatic sync is switched
    // off first; when that setting cannot be saved, nothing is recovered.
    const bool recovery = state_.bundle && state_.bundle->cloudSync && state_.bundle->cloudSync->previewIsRecovery();
    // Without a scheduler there is nothing to switch off, and the recovery goes straight on.
    if (recovery && autoSync_.control()) {
        auto switchingOff = autoSync_.control()->setEnabled(false);
        const bool saved = co_await switchingOff;
        if (!self)
            co_return false;
        if (!saved) {
            // This part runs outside the runner, so the error is put into the state and announced
            // here.
            state_.error = kRecoverySwitchOffText;
            state_.notify();
            co_return false;
        }
    }
    auto confirming = run([](CloudSyncControl& cloud) { return cloud.confirm(); });
    const bool ok = co_await confirming;
    if (!self)
        co_return false;
    if (ok) {
        // After a recovery this passes false, so the scheduler just switched off is not told to
        // start its waits again; an ordinary confirm passes true.
        autoSync_.afterManualSync(!recovery);
        state_.notify();
    }
    co_return ok;
}

QCoro::Task<bool> CloudOperations::retry()
{
    QPointer<CloudOperations> self(this);
    auto retrying = run([](CloudSyncControl& cloud) { return cloud.retryPending(); });
    const bool ok = co_await retrying;
    if (!self)
        co_return false;
    if (ok) {
        // No recovery switch-off happens on this path, so the scheduler is told of every success.
        autoSync_.afterManualSync(true);
        state_.notify();
    }
    co_return ok;
}

// ---- the four callbacks of a manual apply ----

CloudApplyCallbacks CloudOperations::applyCallbacks(const std::shared_ptr<WorkspaceBundle>& bundle)
{
    QPointer<CloudOperations> self(this);
    std::weak_ptr<WorkspaceBundle> weak = bundle;
    CloudApplyCallbacks callbacks;
    // Reports a changed account by throwing, as there is no result to return; a coordinator or
    // space that is gone counts as a changed identity.
    callbacks.checkIdentity = [self, weak] {
        const auto current = weak.lock();
        if (!self || !current)
            throw StateError(AccountSession::identityChangedText());
        self->session_.check(current->space);
    };
    callbacks.prepare = [self, weak] { return prepareApply(self, weak); };
    // Takes no bundle, because the reload works on the one open in the state at that moment.
    callbacks.reload = [self] { return reloadAfterApply(self); };
    callbacks.finish = [self, weak] { finishApply(self, weak); };
    return callbacks;
}

// A manual apply replaces data that open file windows and queued reminders were built from.
QCoro::Task<> CloudOperations::prepareApply(QPointer<CloudOperations> self, std::weak_ptr<WorkspaceBundle> weakBundle)
{
    if (!self)
        throw StateError(WorkspaceOperationRunner::genericFailureText());
    auto closing = self->files_.close();
    co_await closing;
    // Locked only after the windows have closed, which can take a while. A space that went away
    // meanwhile ends the apply here, before any reminder is touched.
    const auto bundle = weakBundle.lock();
    if (!self || !bundle)
        throw StateError(WorkspaceOperationRunner::genericFailureText());
    auto suspending = bundle->reminders->suspendAndClearForSpaceSwitch();
    co_await suspending;
}

// The screens are built again from the re-read views before the operation ends.
QCoro::Task<> CloudOperations::reloadAfterApply(QPointer<CloudOperations> self)
{
    if (!self || !self->state_.bundle)
        throw StateError(WorkspaceOperationRunner::genericFailureText());
    // Set before the read, so a read that throws does not pass for fresh views; finishApply then
    // leaves the reminders suspended.
    self->state_.reloadPending = true;
    auto reloading = self->viewReload_.reload(self->state_.bundle);
    co_await reloading;
    if (!self)
        co_return;
    // Raised only after a successful read; when the reload throws, the generation stays as it was.
    self->state_.viewGeneration += 1;
    self->state_.notify();
    auto frame = self->endOfFrame_();
    co_await frame;
}

// prepareApply sets no flags here, so only the reminders are left to restore. They stay suspended
// while the views are stale, a file window blocks or the workspace is locked, and also when the
// space is offline or no longer belongs to the signed-in account.
void CloudOperations::finishApply(QPointer<CloudOperations> self, std::weak_ptr<WorkspaceBundle> weakBundle)
{
    const auto bundle = weakBundle.lock();
    if (!self || !bundle || self->state_.reloadPending || self->files_.blocked() || self->state_.locked)
        return;
    if (bundle->space.isOffline() || !self->session_.matches(bundle->space))
        return;
    ReminderCoordinator::resumeAfterCloudApply(*bundle);
}

} // namespace velorin
