/*
 * Wires the workspace's collaborators around one shared WorkspaceState and turns calls from the
 * screens into operations on them. Sign-in, sign-up, sign-out and the space switches go through
 * the operation runner, which receives a function for each step; cloud, import and sync calls are
 * handed to their own collaborators. initialize() comes first and shutdown() ends the run, while
 * dispose() only silences the controller. Coroutines here that wait hold a QPointer to the
 * controller and test it after each wait, because the controller may be destroyed in the meantime.
 */
#include "application/workspace/account_workspace_controller.h"

#include "application/workspace/account_session.h"
#include "application/workspace/auto_sync_coordinator.h"
#include "application/workspace/cloud_operations.h"
#include "application/workspace/file_window_closer.h"
#include "application/workspace/space_import_operations.h"
#include "application/workspace/space_opener.h"
#include "application/workspace/space_switcher.h"
#include "application/workspace/space_view_reload.h"
#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_operation_runner.h"
#include "data/data_space_store.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/id_source.h"

#include <QPointer>

namespace velorin {

namespace {

const QString kOpeningLabel = QStringLiteral("正在打开数据空间");
const QString kAccountStreamText = QStringLiteral("账号连接暂时不可用，本机资料已保留。");
const QString kSignInFirstText = QStringLiteral("请先登录账号。");
const QString kWelcomeWaitText = QStringLiteral("请等待当前数据空间打开后重试。");
const QString kSignedInNotice = QStringLiteral("已进入账号空间。可在「云同步」中预览并确认同步业务资料。");
const QString kConfirmMailNotice =
    QStringLiteral("请到邮箱完成账号验证，再回到这里登录。Supabase 网站的管理账号与 App 账号不同。");
const QString kSignedUpNotice = QStringLiteral("账号已建立，已进入独立的本机账号空间。");
const QString kSignedOutNotice = QStringLiteral("已退出本机登录。账号资料保留在独立空间，重新登录后可继续使用。");

} // namespace

// The shared sentences stay with the collaborators that own them; forwarding them lets the screens
// depend on this class alone.
QString AccountWorkspaceController::genericFailureText() { return WorkspaceOperationRunner::genericFailureText(); }

QString AccountWorkspaceController::identityChangedText() { return AccountSession::identityChangedText(); }

QString AccountWorkspaceController::stillBusyText() { return SpaceIdleWait::stillBusyText(); }

QString AccountWorkspaceController::unreadableSpaceText() { return SpaceOpener::unreadableSpaceText(); }

QString AccountWorkspaceController::fileWindowsText() { return FileWindowCloser::fileWindowsText(); }

AccountWorkspaceController::AccountWorkspaceController(std::unique_ptr<AccountAuthGateway> auth,
                                                       std::unique_ptr<ReminderGateway> reminderGateway,
                                                       EndOfFrame endOfFrame, std::unique_ptr<DataSpaceStore> store,
                                                       std::unique_ptr<WorkspaceParts> parts, TimerSource& timers,
                                                       QObject* parent)
    : QObject(parent),
      session_(std::make_unique<AccountSession>(std::move(auth))),
      reminders_(std::make_unique<ReminderCoordinator>(std::move(reminderGateway), state_, timers)),
      store_(std::move(store)),
      parts_(std::move(parts))
{
    // The collaborators given state_ announce their changes through this one hook, which reaches
    // the screens as changed().
    state_.changed = [this] { Q_EMIT changed(); };
    files_ = std::make_unique<FileWindowCloser>(state_);
    idle_ = std::make_unique<SpaceIdleWait>(timers);
    // The callback goes through this and looks up switcher_ only when it is called, so the runner
    // can be built before the switcher exists.
    runner_ = std::make_unique<WorkspaceOperationRunner>(state_, *session_, *files_, [this] { startUseOfflineLater(); });
    viewReload_ = std::make_unique<SpaceViewReload>(state_, *session_);
    autoSync_ = std::make_unique<AutoSyncCoordinator>(state_, *session_, *files_, *idle_, *runner_, *viewReload_,
                                                      *parts_, *store_);
    // endOfFrame is passed without a move here, since the switcher below still needs it.
    cloud_ = std::make_unique<CloudOperations>(state_, *session_, *files_, *idle_, *runner_, *viewReload_, *autoSync_,
                                               endOfFrame);
    imports_ = std::make_unique<SpaceImportOperations>(state_, *session_, *files_, *idle_, *runner_, *viewReload_,
                                                       *store_, RandomIdSource::instance());
    opener_ = std::make_unique<SpaceOpener>(*store_, *parts_, reminders_->gateway(), *cloud_);
    switcher_ = std::make_unique<SpaceSwitcher>(state_, *session_, *store_, *opener_, *files_, *idle_, *reminders_,
                                                *autoSync_, std::move(endOfFrame));
}

AccountWorkspaceController::~AccountWorkspaceController()
{
    // Set first, so that a status change arriving during the teardown is ignored by authChanged().
    state_.disposed = true;
    autoSync_->stop();
    reminders_->stopRefreshing();
    // The bundle goes before the store and the gateways it was built with.
    state_.bundle.reset();
}

void AccountWorkspaceController::setCloseFileUi(CloseFileUi closeFileUi) { files_->setCloseFileUi(std::move(closeFileUi)); }

// ---- observable state ----

QString AccountWorkspaceController::spaceLabel() const
{
    return state_.bundle ? state_.bundle->space.label() : kOpeningLabel;
}

AccountAuthStatus AccountWorkspaceController::account() const { return session_->status(); }

AccountConfig AccountWorkspaceController::accountConfig() const { return session_->config(); }

AutoSyncControl* AccountWorkspaceController::autoSync() const { return autoSync_->control(); }

const std::optional<QString>& AccountWorkspaceController::autoSyncMessage() const { return autoSync_->message(); }

bool AccountWorkspaceController::navigationSafe() const { return autoSync_->navigationSafe(); }

bool AccountWorkspaceController::homeSafe() const { return autoSync_->homeSafe(); }

// ---- start-up ----

QCoro::Task<> AccountWorkspaceController::initialize()
{
    // A call during a running start or after a completed one does nothing. A failed start that
    // left ready unset can be tried again, since busy is cleared at the end.
    if (state_.busy || state_.ready)
        co_return;
    QPointer<AccountWorkspaceController> self(this);
    state_.busy = true;
    state_.error.reset();
    state_.notify();
    try {
        // The store comes first: if it cannot be opened, the handler below reports that before the
        // session is restored or a space is opened.
        store_->initialize();
        auto restoring = session_->restore();
        co_await restoring;
        if (!self)
            co_return;
        // Listening starts after the restore, so status changes made by the restore itself do not
        // reach authChanged(). Passing this as the context also makes the bare captures valid, as
        // the connections end with the controller.
        session_->listen(
            this, [this](const AccountAuthStatus& status) { authChanged(status); },
            [this] {
                // A broken stream only sets the message; it neither locks nor closes the open
                // space.
                state_.error = kAccountStreamText;
                state_.notify();
            });
        auto opening = switcher_->openAtStartup();
        co_await opening;
        if (!self)
            co_return;
    } catch (...) {
        // The exception may come out of a wait during which the controller was destroyed, so the
        // state must not be touched before this test.
        if (!self)
            co_return;
        logWorkspaceFailure("Workspace start-up", std::current_exception());
        state_.error = WorkspaceOperationRunner::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // Reached after success and after failure alike; otherwise a failed start would leave the
    // workspace busy.
    state_.busy = false;
    state_.notify();
}

// ---- the sign-in changing under the open space ----

void AccountWorkspaceController::authChanged(const AccountAuthStatus& status)
{
    if (state_.disposed)
        return;
    // The account space of another sign-in may not be used: lock it at once and leave it for the
    // offline space.
    if (state_.bundle && !state_.bundle->space.isOffline() && identityKey(status) != state_.bundle->space.key()) {
        // For example, with the space of account A open, a status for account B gives a different
        // key and locks it. The offline space never gets here, whoever signs in or out.
        state_.locked = true;
        autoSync_->pause();
        // A signal handler cannot wait, so the windows are closed by a detached task while the
        // lock already holds.
        startDetached(files_->close(), "Closing file windows");
        // Another operation may be running, so the switch is left to the runner, which was given
        // startUseOfflineLater() for it, and does not go straight to the switcher.
        runner_->switchOfflineWhenFree();
    }
    // Sent even when nothing was locked, because account() reads the live status and the screens
    // have to ask for it again.
    state_.notify();
}

void AccountWorkspaceController::startUseOfflineLater()
{
    startDetached(useOffline(), "Switching to the offline space");
}

// ---- space operations ----

QCoro::Task<bool> AccountWorkspaceController::useOffline()
{
    // A QCoro task starts running as soon as it is created. The runner therefore gets a function
    // that makes the task, so that no work begins before the runner calls it.
    return runner_->perform([this] { return switcher_->switchTo(DataSpace::offline()); });
}

QCoro::Task<bool> AccountWorkspaceController::useAccount()
{
    // The status is read when the operation runs, not when it was requested. The lambda is not a
    // coroutine, so a missing identity throws out of the call itself, before any task exists.
    return runner_->perform([this] {
        const AccountAuthStatus status = session_->status();
        if (!status.identity)
            throw StateError(kSignInFirstText);
        return switcher_->switchTo(DataSpace(*status.identity));
    });
}

QCoro::Task<bool> AccountWorkspaceController::continueOfflineFromWelcome()
{
    return runner_->perform([this] { return leaveWelcome(); });
}

QCoro::Task<> AccountWorkspaceController::leaveWelcome()
{
    if (!state_.bundle || !state_.bundle->space.isOffline() || state_.locked)
        throw StateError(kWelcomeWaitText);
    // The store records the choice before the flag changes; if that throws, the welcome stays up.
    store_->completeWelcome();
    state_.needsWelcome = false;
    state_.viewGeneration += 1;
    // Nothing is awaited here, but co_return makes this a coroutine, so the exceptions above reach
    // the runner through the task, as in the other steps.
    co_return;
}

QCoro::Task<bool> AccountWorkspaceController::signIn(QString email, QString password)
{
    // This function returns without waiting, so its parameters may be gone while the operation
    // still runs. The lambda copies them, and signInStep() takes them by value into its own frame.
    return runner_->perform([this, email, password] { return signInStep(email, password); });
}

QCoro::Task<> AccountWorkspaceController::signInStep(QString email, QString password)
{
    QPointer<AccountWorkspaceController> self(this);
    auto signing = session_->signIn(email, password);
    const AccountIdentity identity = co_await signing;
    if (!self)
        co_return;
    // Uses the identity the sign-in returned, so the space opened is that of this very sign-in.
    auto switching = switcher_->switchTo(DataSpace(identity));
    co_await switching;
    // Set last, so a switch that throws leaves no success notice. The sign-in is not undone in
    // that case.
    if (self)
        state_.notice = kSignedInNotice;
}

QCoro::Task<bool> AccountWorkspaceController::signUp(QString email, QString password)
{
    return runner_->perform([this, email, password] { return signUpStep(email, password); });
}

QCoro::Task<> AccountWorkspaceController::signUpStep(QString email, QString password)
{
    QPointer<AccountWorkspaceController> self(this);
    auto signing = session_->signUp(email, password);
    const AccountSignUpResult result = co_await signing;
    if (!self)
        co_return;
    // Without an identity the account still has to be confirmed by mail. The open space stays as
    // it is, and the step ends normally, so the runner sees no failure.
    if (!result.identity) {
        state_.notice = kConfirmMailNotice;
        co_return;
    }
    auto switching = switcher_->switchTo(DataSpace(*result.identity));
    co_await switching;
    if (self)
        state_.notice = kSignedUpNotice;
}

QCoro::Task<bool> AccountWorkspaceController::signOut()
{
    return runner_->perform([this] { return signOutStep(); });
}

QCoro::Task<> AccountWorkspaceController::signOutStep()
{
    QPointer<AccountWorkspaceController> self(this);
    // If this throws, the step ends here without locking the space or switching away from it.
    auto signingOut = session_->signOut();
    co_await signingOut;
    if (!self)
        co_return;
    // Once signed out the account space may not be used, not even while the switch runs.
    state_.locked = state_.bundle && !state_.bundle->space.isOffline();
    auto switching = switcher_->switchTo(DataSpace::offline());
    co_await switching;
    if (self)
        state_.notice = kSignedOutNotice;
}

std::unique_ptr<SponsoredAiGateway> AccountWorkspaceController::createSponsoredAiGateway()
{
    if (!state_.bundle || state_.bundle->space.isOffline() || state_.busy || state_.locked)
        return nullptr;
    // Throws when the sign-in no longer owns the space. The identity below comes from the space
    // and not from the current status, and it can be dereferenced because the offline space was
    // turned away above.
    session_->check(state_.bundle->space);
    return parts_->createSponsoredAiGateway(*state_.bundle->space.identity());
}

// ---- cloud operations ----

QCoro::Task<bool> AccountWorkspaceController::loadCloudSync() { return cloud_->load(); }

// The cloud and import calls do not use perform() here; their collaborators were given the runner
// in the constructor.
QCoro::Task<bool> AccountWorkspaceController::previewCloudSync() { return cloud_->preview(); }

QCoro::Task<bool> AccountWorkspaceController::confirmCloudSync() { return cloud_->confirm(); }

QCoro::Task<bool> AccountWorkspaceController::retryCloudSync() { return cloud_->retry(); }

QCoro::Task<bool> AccountWorkspaceController::loadSyncHistory() { return cloud_->loadHistory(); }

QCoro::Task<bool> AccountWorkspaceController::loadMoreSyncHistory() { return cloud_->loadMoreHistory(); }

QCoro::Task<bool> AccountWorkspaceController::readSyncResolution(QString id)
{
    return cloud_->readResolution(std::move(id));
}

QCoro::Task<bool> AccountWorkspaceController::previewSyncRecovery(QString id, CloudConflictSide side)
{
    return cloud_->previewRecovery(std::move(id), side);
}

// ---- first import ----

bool AccountWorkspaceController::canImportOffline() const { return imports_->canImportOffline(); }

QCoro::Task<bool> AccountWorkspaceController::previewOfflineCopy() { return imports_->previewOfflineCopy(); }

QCoro::Task<bool> AccountWorkspaceController::previewBackupImport() { return imports_->previewBackupImport(); }

void AccountWorkspaceController::cancelImportPreview() { imports_->cancelImportPreview(); }

QCoro::Task<bool> AccountWorkspaceController::confirmImport() { return imports_->confirmImport(); }

// ---- automatic sync and reminders ----

void AccountWorkspaceController::setAutoSyncHomeSafe(bool safe) { autoSync_->setHomeSafe(safe); }

void AccountWorkspaceController::setAutoSyncNavigationSafe(bool safe) { autoSync_->setNavigationSafe(safe); }

QCoro::Task<> AccountWorkspaceController::retryAutoSyncReload() { return autoSync_->retryReload(); }

void AccountWorkspaceController::setForeground(bool foreground)
{
    // Stored first, because followForeground() takes no argument and has to find the new value in
    // the shared state.
    state_.foreground = foreground;
    autoSync_->followForeground();
}

void AccountWorkspaceController::refreshReminders() { reminders_->refresh(); }

void AccountWorkspaceController::holdStartChecksUntilShown() { switcher_->holdChecksUntilShown(); }

void AccountWorkspaceController::firstPageShown()
{
    // Lifts both holds, the one on the first reminder load and the one on the start's owner
    // checks, in a single call.
    reminders_->releaseFirstLoad();
    switcher_->releaseChecks();
}

// ---- end of the run ----

QCoro::Task<> AccountWorkspaceController::shutdown()
{
    QPointer<AccountWorkspaceController> self(this);
    // The start's owner checks end first: until then its space is neither open nor refused.
    switcher_->releaseChecks();
    // If the run ends before firstPageShown(), the checks are still held; without the release
    // above, this wait might never finish.
    if (state_.finishingOpen) {
        auto starting = switcher_->startEnded();
        co_await starting;
        if (!self)
            co_return;
    }
    // The sources of new work are stopped before the idle wait, so that no reminder refresh,
    // sign-in change or automatic sync starts something on the space being closed.
    reminders_->stopRefreshing();
    session_->stopListening();
    autoSync_->stop();
    if (state_.bundle) {
        // The local pointer keeps the bundle alive through both waits, even if state_.bundle is
        // replaced meanwhile.
        const std::shared_ptr<WorkspaceBundle> bundle = state_.bundle;
        // Closing has to follow the running work. An exception from this wait or from the close
        // leaves shutdown() at once, with the gateway not yet disposed and the store still open.
        auto waiting = idle_->wait(bundle);
        co_await waiting;
        if (!self)
            co_return;
        auto closing = bundle->close();
        co_await closing;
        if (!self)
            co_return;
        // Drops only the bundle closed here; one that took its place during the waits is left
        // alone.
        if (state_.bundle == bundle)
            state_.bundle.reset();
    }
    auto disposing = session_->dispose();
    co_await disposing;
    if (!self)
        co_return;
    // The store goes last, after the bundle that was built with it and the gateway's running calls
    // have ended.
    store_->close();
}

// The immediate counterpart of shutdown(): it waits for nothing and leaves the bundle and the
// store open. Cutting all receivers off changed() means that operations still finishing no longer
// reach the screens.
void AccountWorkspaceController::dispose()
{
    state_.disposed = true;
    autoSync_->stop();
    reminders_->stopRefreshing();
    session_->stopListening();
    disconnect(this, &AccountWorkspaceController::changed, nullptr, nullptr);
}

} // namespace velorin
