#include "application/workspace/account_workspace_controller.h"

#include "data/data_space_store.h"
#include "platform/async_event.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/timer_source.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTimer>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcWorkspace, "velorin.workspace")

const QString kOpeningLabel = QStringLiteral("正在打开数据空间");
const QString kAccountStreamText = QStringLiteral("账号连接暂时不可用，本机资料已保留。");
const QString kStartupRemindersText = QStringLiteral("旧空间提醒尚未清理完成，请重试后再打开。");
const QString kSignInFirstText = QStringLiteral("请先登录账号。");
const QString kWelcomeWaitText = QStringLiteral("请等待当前数据空间打开后重试。");
const QString kSignedInNotice = QStringLiteral("已进入账号空间。可在「云同步」中预览并确认同步业务资料。");
const QString kConfirmMailNotice =
    QStringLiteral("请到邮箱完成账号验证，再回到这里登录。Supabase 网站的管理账号与 App 账号不同。");
const QString kSignedUpNotice = QStringLiteral("账号已建立，已进入独立的本机账号空间。");
const QString kSignedOutNotice = QStringLiteral("已退出本机登录。账号资料保留在独立空间，重新登录后可继续使用。");
const QString kNoCloudText = QStringLiteral("请先登录并进入账号空间，再使用云同步。");
const QString kSyncIncompleteText = QStringLiteral("同步尚未完成。");
const QString kRecoverySwitchOffText = QStringLiteral("未能保存自动同步关闭设置，尚未恢复历史资料，请重试。");
const QString kReloadFailedText =
    QStringLiteral("云端资料已保存到本机，但页面读取未完成。请重试读取；在成功前暂不能编辑，已有资料保持不变。");
const QString kReloadRetryText = QStringLiteral("暂时无法重新读取本机资料，请重试或重新打开应用。");
const QString kApplyLaterText = QStringLiteral("等待编辑或当前操作结束后应用云端更新。");
const QString kAutoSyncPausedText = QStringLiteral("自动同步暂停，请进入云同步核对；本机资料和未确认批次已保留。");
const QString kAutoSyncSettingsFile = QStringLiteral("auto_sync.json");

// A view load never throws by contract; this keeps a faulty one from ending the wait early.
QCoro::Task<> settled(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace, "View load failed (%s).", errorTypeName(e));
    } catch (...) {
        qCWarning(lcWorkspace, "View load failed (unknown).");
    }
}

QCoro::Task<> noFileWindows() { co_return; }

void logFailure(const char* operation, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace, "%s failed (%s).", operation, errorTypeName(e));
    } catch (...) {
        qCWarning(lcWorkspace, "%s failed (unknown).", operation);
    }
}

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

// The change-generation watch of one automatic-sync instance.
struct AccountWorkspaceController::GenerationWatch {
    std::optional<qint64> last;
    bool running = false;
    bool rerun = false;
};

QString AccountWorkspaceController::genericFailureText() { return QStringLiteral("操作未完成，已有资料已保留，请重试。"); }

QString AccountWorkspaceController::identityChangedText()
{
    return QStringLiteral("登录状态已变化，账号空间未打开，请重新登录。");
}

QString AccountWorkspaceController::stillBusyText()
{
    return QStringLiteral("仍有保存或备份操作正在进行，请完成后再切换空间。");
}

QString AccountWorkspaceController::unreadableSpaceText() { return QStringLiteral("无法完整读取这个数据空间，原资料已保留。"); }

QString AccountWorkspaceController::fileWindowsText()
{
    return QStringLiteral("无法关闭旧空间的附件预览或文件窗口。请关闭窗口后重试；数据空间尚未切换。");
}

AccountWorkspaceController::AccountWorkspaceController(std::unique_ptr<AccountAuthGateway> auth,
                                                       std::unique_ptr<ReminderGateway> reminderGateway,
                                                       EndOfFrame endOfFrame, std::unique_ptr<DataSpaceStore> store,
                                                       std::unique_ptr<WorkspaceParts> parts, TimerSource& timers,
                                                       QObject* parent)
    : QObject(parent),
      auth_(std::move(auth)),
      reminderGateway_(std::move(reminderGateway)),
      endOfFrame_(std::move(endOfFrame)),
      store_(std::move(store)),
      parts_(std::move(parts)),
      timers_(timers),
      closeFileUi_(noFileWindows)
{
}

AccountWorkspaceController::~AccountWorkspaceController()
{
    disposed_ = true;
    disposeAutoSync();
    reminderTimer_.reset();
    // The bundle goes before the store and the gateways it was built with.
    bundle_.reset();
}

// ---- observable state ----

void AccountWorkspaceController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

QString AccountWorkspaceController::spaceLabel() const { return bundle_ ? bundle_->space.label() : kOpeningLabel; }

AccountAuthStatus AccountWorkspaceController::account() const { return auth_->status(); }

AccountConfig AccountWorkspaceController::accountConfig() const { return auth_->config(); }

// ---- the operation runner ----

QString AccountWorkspaceController::errorText(std::exception_ptr failure)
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

QCoro::Task<bool> AccountWorkspaceController::perform(Operation operation)
{
    if (busy_ || disposed_)
        co_return false;
    QPointer<AccountWorkspaceController> self(this);
    busy_ = true;
    error_.reset();
    notice_.reset();
    notify();
    std::exception_ptr failure;
    try {
        auto task = operation();
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        logFailure("Workspace operation", failure);
        error_ = errorText(failure);
    }
    busy_ = false;
    lockCheck();
    afterOperation();
    co_return !failure;
}

void AccountWorkspaceController::lockCheck()
{
    if (filesBlocked_)
        locked_ = true;
    else if (bundle_ && !bundle_->space.isOffline() && !identityMatches(bundle_->space))
        locked_ = true;
}

void AccountWorkspaceController::afterOperation()
{
    notify();
    if (pendingOffline_ && locked_ && !disposed_) {
        pendingOffline_ = false;
        startUseOfflineLater();
    }
}

void AccountWorkspaceController::startUseOfflineLater()
{
    startDetached(useOffline(), "Switching to the offline space");
}

// ---- identity ----

bool AccountWorkspaceController::identityMatches(const DataSpace& space) const
{
    if (space.isOffline())
        return true;
    return identityKey(auth_->status()) == space.key();
}

void AccountWorkspaceController::checkIdentity(const DataSpace& space) const
{
    if (!identityMatches(space))
        throw StateError(identityChangedText());
}

void AccountWorkspaceController::authChanged(const AccountAuthStatus& status)
{
    if (disposed_)
        return;
    if (bundle_ && !bundle_->space.isOffline() && identityKey(status) != bundle_->space.key()) {
        locked_ = true;
        if (autoSync_)
            autoSync_->setForeground(false);
        startDetached(closeNativeFiles(), "Closing file windows");
        if (busy_)
            pendingOffline_ = true;
        else
            startUseOfflineLater();
    }
    notify();
}

// ---- start-up ----

QCoro::Task<> AccountWorkspaceController::initialize()
{
    if (busy_ || ready_)
        co_return;
    QPointer<AccountWorkspaceController> self(this);
    busy_ = true;
    error_.reset();
    notify();
    try {
        store_->initialize();
        auto restoring = auth_->initialize();
        co_await restoring;
        if (!self)
            co_return;
        if (!statusConnection_) {
            statusConnection_ = connect(auth_.get(), &AccountAuthGateway::statusChanged, this,
                                        [this](const AccountAuthStatus& status) { authChanged(status); });
            streamFailureConnection_ = connect(auth_.get(), &AccountAuthGateway::statusStreamFailed, this, [this] {
                error_ = kAccountStreamText;
                notify();
            });
        }
        const QString storedKey = store_->activeKey();
        const AccountAuthStatus status = auth_->status();
        const DataSpace chosen = status.identity && storedKey == status.identity->spaceKey()
            ? DataSpace(*status.identity)
            : DataSpace::offline();
        if (storedKey != chosen.key()) {
            auto clearing = clearAtStartup();
            co_await clearing;
            if (!self)
                co_return;
        }
        auto opening = openBundle(chosen);
        std::shared_ptr<WorkspaceBundle> fresh = co_await opening;
        if (!self)
            co_return;
        std::exception_ptr failure;
        try {
            checkIdentity(chosen);
            const bool welcome = store_->needsWelcome();
            store_->setActive(chosen);
            checkIdentity(chosen);
            bundle_ = fresh;
            needsWelcome_ = welcome;
            ready_ = true;
            locked_ = false;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            try {
                auto closing = fresh->close();
                co_await closing;
            } catch (...) {
                logFailure("Closing a space opened at start-up", std::current_exception());
            }
            std::rethrow_exception(failure);
        }
        startReminders();
    } catch (...) {
        if (!self)
            co_return;
        logFailure("Workspace start-up", std::current_exception());
        error_ = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    busy_ = false;
    notify();
}

QCoro::Task<> AccountWorkspaceController::clearAtStartup()
{
    auto initializing = reminderGateway_->initialize();
    co_await initializing;
    auto asking = reminderGateway_->permission();
    const ReminderPermission permission = co_await asking;
    if (!permission.supported)
        co_return;
    auto clearing = reminderGateway_->clearForSpaceSwitch();
    co_await clearing;
    auto counting = reminderGateway_->pendingCount();
    const int pending = co_await counting;
    if (pending > 0)
        throw StateError(kStartupRemindersText);
}

// ---- opening and closing a space ----

QCoro::Task<std::shared_ptr<WorkspaceBundle>> AccountWorkspaceController::openBundle(DataSpace space)
{
    QPointer<AccountWorkspaceController> self(this);
    auto bundle = std::make_shared<WorkspaceBundle>(space);
    bundle->database = store_->open(space);
    SpaceViews views = parts_->createViews(bundle->database, space, *store_);
    bundle->academic = std::move(views.academic);
    bundle->tasks = std::move(views.tasks);
    bundle->personal = std::move(views.personal);
    bundle->personalSchedules = views.personalSchedules;
    bundle->academicController = views.academicController;

    std::exception_ptr failure;
    try {
        auto academic = settled(bundle->academic->load());
        auto tasks = settled(bundle->tasks->load());
        auto personal = settled(bundle->personal->load());
        co_await academic;
        co_await tasks;
        co_await personal;
        if (!self)
            throw StateError(genericFailureText());
        if (!bundle->academic->loaded() || !bundle->tasks->loaded() || !bundle->personal->loaded())
            throw StateError(unreadableSpaceText());
        DataSpaceStore* store = store_.get();
        bundle->reminders = parts_->createReminders(ReminderInputs{
            bundle->database, [store] { return store->allocateNotificationId(); }, *bundle->academic, *bundle->tasks,
            *bundle->personal, *reminderGateway_});
        bundle->backup = parts_->createBackup(bundle->database, space, *store_);
        if (!space.isOffline()) {
            CloudSyncParts cloud =
                parts_->createCloudSync(bundle->database, *space.identity(), manualApplyCallbacks(bundle));
            bundle->syncRepository = std::move(cloud.repository);
            bundle->cloudSync = std::move(cloud.controller);
        }
        bundle->syncPreparation = parts_->createSyncPreparation(bundle->database, *bundle->backup);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Everything built so far is disposed and the database closed.
        try {
            auto closing = bundle->close();
            co_await closing;
        } catch (...) {
            logFailure("Closing a half-opened space", std::current_exception());
        }
        std::rethrow_exception(failure);
    }
    co_return bundle;
}

// ---- switching ----

QCoro::Task<> AccountWorkspaceController::switchTo(DataSpace target)
{
    QPointer<AccountWorkspaceController> self(this);
    checkIdentity(target);
    reminderTimer_.reset();
    if (autoSync_)
        autoSync_->setForeground(false);

    const std::shared_ptr<WorkspaceBundle> old = bundle_;
    std::shared_ptr<WorkspaceBundle> fresh;
    bool installed = false;
    std::exception_ptr failure;
    try {
        auto closingFiles = closeNativeFiles();
        co_await closingFiles;
        if (!self)
            co_return;
        if (old && old->space.sameSpace(target)) {
            // Leaving the locked state of the space that is already open.
            auto waiting = idle(old);
            co_await waiting;
            if (!self)
                co_return;
            checkIdentity(target);
            DataSpaceStore::resumeWrites(old->database);
            checkIdentity(target);
            store_->setActive(old->space);
            checkIdentity(target);
            locked_ = false;
            old->reminders->resumeAfterFailedSpaceSwitch();
            startReminders();
            co_return;
        }
        if (old) {
            auto waiting = idle(old);
            co_await waiting;
            if (!self)
                co_return;
            DataSpaceStore::pauseWrites(old->database, true);
            auto suspending = old->reminders->suspendAndClearForSpaceSwitch();
            co_await suspending;
            if (!self)
                co_return;
            DataSpaceStore::pauseWrites(old->database);
        }
        auto opening = openBundle(target);
        fresh = co_await opening;
        if (!self)
            co_return;
        checkIdentity(target);
        store_->setActive(target);
        checkIdentity(target);

        disposeAutoSync();
        bundle_ = fresh;
        installed = true;
        reloadPending_ = false;
        reloadMessage_.reset();
        homeSafe_ = true;
        navigationSafe_ = false;
        if (!target.isOffline())
            needsWelcome_ = false;
        viewGeneration_ += 1;
        locked_ = false;
        notify();
    } catch (...) {
        failure = std::current_exception();
    }

    if (!installed) {
        if (!self)
            co_return;
        if (fresh) {
            try {
                auto closing = fresh->close();
                co_await closing;
            } catch (...) {
                logFailure("Closing the new space of a failed switch", std::current_exception());
            }
            if (!self)
                co_return;
        }
        if (old && bundle_ == old)
            restoreAfterFailedSwitch(old);
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }

    // The new space is installed: the old one closes once a frame without its pages is drawn,
    // and the new space's reminders and automatic sync start whatever happens to the old one.
    std::exception_ptr late;
    try {
        auto frame = endOfFrame_();
        co_await frame;
    } catch (...) {
        late = std::current_exception();
    }
    if (!self)
        co_return;
    if (old) {
        try {
            auto closing = old->close();
            co_await closing;
        } catch (...) {
            if (!late)
                late = std::current_exception();
        }
        if (!self)
            co_return;
    }
    startReminders();
    if (late)
        std::rethrow_exception(late);
}

void AccountWorkspaceController::restoreAfterFailedSwitch(const std::shared_ptr<WorkspaceBundle>& old)
{
    // Each step runs on its own; any failure locks the workspace.
    bool stepFailed = false;
    try {
        store_->setActive(old->space);
    } catch (...) {
        logFailure("Restoring the active space", std::current_exception());
        stepFailed = true;
    }
    if (filesBlocked_)
        locked_ = true;
    else if (old->space.isOffline())
        locked_ = false;
    else
        locked_ = !identityMatches(old->space);
    if (stepFailed)
        locked_ = true;

    if (!locked_) {
        try {
            DataSpaceStore::resumeWrites(old->database);
        } catch (...) {
            logFailure("Reopening the write gate", std::current_exception());
            stepFailed = true;
        }
        try {
            old->reminders->resumeAfterFailedSpaceSwitch();
        } catch (...) {
            logFailure("Resuming reminders", std::current_exception());
            stepFailed = true;
        }
        if (stepFailed) {
            locked_ = true;
        } else {
            if (autoSync_)
                autoSync_->setForeground(foreground_);
            startReminderTimer();
        }
    }
    if (locked_) {
        reminderTimer_.reset();
        if (autoSync_)
            autoSync_->setForeground(false);
        try {
            if (old->database.isOpen())
                DataSpaceStore::pauseWrites(old->database);
        } catch (...) {
            logFailure("Closing the write gate", std::current_exception());
        }
    }
}

QCoro::Task<> AccountWorkspaceController::idle(std::shared_ptr<WorkspaceBundle> bundle)
{
    if (!bundle->working())
        co_return;
    auto event = std::make_shared<AsyncEvent>();
    auto timedOut = std::make_shared<bool>(false);
    QObject listeners;
    WorkspaceBundle* watched = bundle.get();
    for (SpaceController* controller : bundle->waitedControllers()) {
        connect(controller, &SpaceController::changed, &listeners, [watched, event] {
            if (!watched->working())
                event->set();
        });
    }
    if (!bundle->working())
        co_return;
    std::unique_ptr<TimerHandle> limit = timers_.start(kIdleLimit, false, [event, timedOut] {
        *timedOut = true;
        event->set();
    });
    auto waiting = AsyncEvent::wait(event);
    co_await waiting;
    if (*timedOut)
        throw StateError(stillBusyText());
}

QCoro::Task<> AccountWorkspaceController::closeNativeFiles()
{
    std::shared_ptr<AsyncEvent> outcome = closingFiles_;
    if (!outcome) {
        outcome = std::make_shared<AsyncEvent>();
        closingFiles_ = outcome;
        startDetached(runCloseFiles(outcome), "Closing file windows");
    }
    auto waiting = AsyncEvent::wait(outcome);
    co_await waiting;
}

QCoro::Task<> AccountWorkspaceController::runCloseFiles(std::shared_ptr<AsyncEvent> outcome)
{
    QPointer<AccountWorkspaceController> self(this);
    std::exception_ptr failure;
    try {
        auto closing = closeFileUi_();
        co_await closing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        outcome->fail(std::make_exception_ptr(StateError(fileWindowsText())));
        co_return;
    }
    if (closingFiles_ == outcome)
        closingFiles_.reset();
    if (!failure) {
        filesBlocked_ = false;
        outcome->set();
        co_return;
    }
    logFailure("Closing file windows", failure);
    filesBlocked_ = true;
    locked_ = true;
    error_ = fileWindowsText();
    notify();
    if (bundle_ && bundle_->database.isOpen()) {
        try {
            DataSpaceStore::pauseWrites(bundle_->database);
        } catch (...) {
            logFailure("Closing the write gate", std::current_exception());
        }
    }
    outcome->fail(std::make_exception_ptr(StateError(fileWindowsText())));
}

// ---- reminders ----

void AccountWorkspaceController::startReminderTimer()
{
    reminderTimer_ = timers_.start(kReminderRefresh, true, [this] { refreshReminders(); });
}

void AccountWorkspaceController::startReminders()
{
    reminderTimer_.reset();
    if (!bundle_)
        return;
    if (!bundle_->space.isOffline() && !identityMatches(bundle_->space))
        return;
    startAutoSync(bundle_);
    startDetached(bundle_->reminders->load(), "Loading reminders");
    startReminderTimer();
}

void AccountWorkspaceController::refreshReminders()
{
    if (busy_ || locked_ || !bundle_ || !bundle_->reminders)
        return;
    // Called from timers and lifecycle signals: nothing may escape.
    try {
        bundle_->reminders->refresh();
    } catch (...) {
        logFailure("Refreshing reminders", std::current_exception());
    }
}

void AccountWorkspaceController::setForeground(bool foreground)
{
    foreground_ = foreground;
    if (autoSync_)
        autoSync_->setForeground(foreground && !locked_);
}

// ---- space operations ----

QCoro::Task<bool> AccountWorkspaceController::useOffline()
{
    return perform([this] { return switchTo(DataSpace::offline()); });
}

QCoro::Task<bool> AccountWorkspaceController::useAccount()
{
    return perform([this] {
        const AccountAuthStatus status = auth_->status();
        if (!status.identity)
            throw StateError(kSignInFirstText);
        return switchTo(DataSpace(*status.identity));
    });
}

QCoro::Task<bool> AccountWorkspaceController::continueOfflineFromWelcome()
{
    return perform([this] { return leaveWelcome(); });
}

QCoro::Task<> AccountWorkspaceController::leaveWelcome()
{
    if (!bundle_ || !bundle_->space.isOffline() || locked_)
        throw StateError(kWelcomeWaitText);
    store_->completeWelcome();
    needsWelcome_ = false;
    viewGeneration_ += 1;
    co_return;
}

QCoro::Task<bool> AccountWorkspaceController::signIn(QString email, QString password)
{
    return perform([this, email, password] { return signInStep(email, password); });
}

QCoro::Task<> AccountWorkspaceController::signInStep(QString email, QString password)
{
    QPointer<AccountWorkspaceController> self(this);
    auto signing = auth_->signIn(trimText(email), password);
    const AccountIdentity identity = co_await signing;
    if (!self)
        co_return;
    auto switching = switchTo(DataSpace(identity));
    co_await switching;
    if (self)
        notice_ = kSignedInNotice;
}

QCoro::Task<bool> AccountWorkspaceController::signUp(QString email, QString password)
{
    return perform([this, email, password] { return signUpStep(email, password); });
}

QCoro::Task<> AccountWorkspaceController::signUpStep(QString email, QString password)
{
    QPointer<AccountWorkspaceController> self(this);
    auto signing = auth_->signUp(trimText(email), password);
    const AccountSignUpResult result = co_await signing;
    if (!self)
        co_return;
    if (!result.identity) {
        notice_ = kConfirmMailNotice;
        co_return;
    }
    auto switching = switchTo(DataSpace(*result.identity));
    co_await switching;
    if (self)
        notice_ = kSignedUpNotice;
}

QCoro::Task<bool> AccountWorkspaceController::signOut()
{
    return perform([this] { return signOutStep(); });
}

QCoro::Task<> AccountWorkspaceController::signOutStep()
{
    QPointer<AccountWorkspaceController> self(this);
    auto signingOut = auth_->signOut();
    co_await signingOut;
    if (!self)
        co_return;
    locked_ = bundle_ && !bundle_->space.isOffline();
    auto switching = switchTo(DataSpace::offline());
    co_await switching;
    if (self)
        notice_ = kSignedOutNotice;
}

std::unique_ptr<SponsoredAiGateway> AccountWorkspaceController::createSponsoredAiGateway()
{
    if (!bundle_ || bundle_->space.isOffline() || busy_ || locked_)
        return nullptr;
    checkIdentity(bundle_->space);
    return parts_->createSponsoredAiGateway(*bundle_->space.identity());
}

// ---- cloud operations ----

QCoro::Task<bool> AccountWorkspaceController::cloudOperation(CloudAction action)
{
    return perform([this, action] { return cloudStep(action); });
}

QCoro::Task<> AccountWorkspaceController::cloudStep(CloudAction action)
{
    QPointer<AccountWorkspaceController> self(this);
    const std::shared_ptr<WorkspaceBundle> bundle = bundle_;
    if (!bundle || !bundle->cloudSync)
        throw StateError(kNoCloudText);
    checkIdentity(bundle->space);
    auto waiting = idle(bundle);
    co_await waiting;
    if (!self)
        co_return;
    auto running = action(*bundle->cloudSync);
    const bool ok = co_await running;
    if (!self)
        co_return;
    if (ok) {
        notice_ = bundle->cloudSync->notice();
        co_return;
    }
    throw StateError(bundle->cloudSync->message().value_or(kSyncIncompleteText));
}

QCoro::Task<bool> AccountWorkspaceController::loadCloudSync()
{
    return cloudOperation([](CloudSyncControl& cloud) { return cloud.load(); });
}

QCoro::Task<bool> AccountWorkspaceController::previewCloudSync()
{
    return cloudOperation([](CloudSyncControl& cloud) { return cloud.preparePreview(); });
}

QCoro::Task<bool> AccountWorkspaceController::loadSyncHistory()
{
    return cloudOperation([](CloudSyncControl& cloud) { return cloud.loadHistory(); });
}

QCoro::Task<bool> AccountWorkspaceController::loadMoreSyncHistory()
{
    return cloudOperation([](CloudSyncControl& cloud) { return cloud.loadMoreHistory(); });
}

QCoro::Task<bool> AccountWorkspaceController::readSyncResolution(QString id)
{
    return cloudOperation([id](CloudSyncControl& cloud) { return cloud.readResolution(id); });
}

QCoro::Task<bool> AccountWorkspaceController::previewSyncRecovery(QString id, CloudConflictSide side)
{
    return cloudOperation([id, side](CloudSyncControl& cloud) { return cloud.previewRecovery(id, side); });
}

QCoro::Task<bool> AccountWorkspaceController::confirmCloudSync()
{
    QPointer<AccountWorkspaceController> self(this);
    const bool recovery = bundle_ && bundle_->cloudSync && bundle_->cloudSync->previewIsRecovery();
    if (recovery && autoSync_) {
        auto switchingOff = autoSync_->setEnabled(false);
        const bool saved = co_await switchingOff;
        if (!self)
            co_return false;
        if (!saved) {
            error_ = kRecoverySwitchOffText;
            notify();
            co_return false;
        }
    }
    auto confirming = cloudOperation([](CloudSyncControl& cloud) { return cloud.confirm(); });
    const bool ok = co_await confirming;
    if (!self)
        co_return false;
    if (ok) {
        autoSyncMessage_.reset();
        if (!recovery && autoSync_)
            autoSync_->manualSyncCompleted();
        notify();
    }
    co_return ok;
}

QCoro::Task<bool> AccountWorkspaceController::retryCloudSync()
{
    QPointer<AccountWorkspaceController> self(this);
    auto retrying = cloudOperation([](CloudSyncControl& cloud) { return cloud.retryPending(); });
    const bool ok = co_await retrying;
    if (!self)
        co_return false;
    if (ok) {
        autoSyncMessage_.reset();
        if (autoSync_)
            autoSync_->manualSyncCompleted();
        notify();
    }
    co_return ok;
}

// ---- the four callbacks of a manual apply ----

CloudApplyCallbacks AccountWorkspaceController::manualApplyCallbacks(const std::shared_ptr<WorkspaceBundle>& bundle)
{
    QPointer<AccountWorkspaceController> self(this);
    std::weak_ptr<WorkspaceBundle> weak = bundle;
    CloudApplyCallbacks callbacks;
    callbacks.checkIdentity = [self, weak] {
        const auto current = weak.lock();
        if (!self || !current)
            throw StateError(identityChangedText());
        self->checkIdentity(current->space);
    };
    callbacks.prepare = [self, weak] { return prepareManualApply(self, weak); };
    callbacks.reload = [self, weak] { return reloadAfterManualApply(self, weak); };
    callbacks.finish = [self, weak] { finishManualApply(self, weak); };
    return callbacks;
}

QCoro::Task<> AccountWorkspaceController::prepareManualApply(QPointer<AccountWorkspaceController> self,
                                                             std::weak_ptr<WorkspaceBundle> weakBundle)
{
    if (!self)
        throw StateError(genericFailureText());
    auto closing = self->closeNativeFiles();
    co_await closing;
    const auto bundle = weakBundle.lock();
    if (!self || !bundle)
        throw StateError(genericFailureText());
    auto suspending = bundle->reminders->suspendAndClearForSpaceSwitch();
    co_await suspending;
}

QCoro::Task<> AccountWorkspaceController::reloadAfterManualApply(QPointer<AccountWorkspaceController> self,
                                                                 std::weak_ptr<WorkspaceBundle> weakBundle)
{
    Q_UNUSED(weakBundle);
    if (!self || !self->bundle_)
        throw StateError(genericFailureText());
    self->reloadPending_ = true;
    auto reloading = self->reloadAutomaticViews(self->bundle_);
    co_await reloading;
    if (!self)
        co_return;
    self->viewGeneration_ += 1;
    self->notify();
    auto frame = self->endOfFrame_();
    co_await frame;
}

void AccountWorkspaceController::finishManualApply(QPointer<AccountWorkspaceController> self,
                                                   std::weak_ptr<WorkspaceBundle> weakBundle)
{
    const auto bundle = weakBundle.lock();
    if (!self || !bundle || self->reloadPending_ || self->filesBlocked_ || self->locked_)
        return;
    if (bundle->space.isOffline() || !self->identityMatches(bundle->space))
        return;
    try {
        bundle->reminders->resumeAfterFailedSpaceSwitch();
    } catch (...) {
        logFailure("Resuming reminders after a cloud apply", std::current_exception());
    }
}

// ---- re-reading the views after cloud data was written ----

QCoro::Task<> AccountWorkspaceController::reloadAutomaticViews(std::shared_ptr<WorkspaceBundle> bundle)
{
    QPointer<AccountWorkspaceController> self(this);
    auto tasks = settled(bundle->tasks->load());
    auto academic = settled(bundle->academic->load());
    auto personal = settled(bundle->personal->load());
    co_await tasks;
    co_await academic;
    co_await personal;
    if (!self)
        co_return;
    checkIdentity(bundle->space);
    bool good = true;
    for (SpaceViewController* view : {bundle->tasks.get(), bundle->academic.get(), bundle->personal.get()})
        good = good && view->loaded() && !view->message().has_value();
    if (good) {
        reloadPending_ = false;
        reloadMessage_.reset();
        co_return;
    }
    reloadMessage_ = kReloadFailedText;
    throw StateError(kReloadFailedText);
}

QCoro::Task<> AccountWorkspaceController::retryAutoSyncReload()
{
    if (disposed_ || busy_ || locked_ || !reloadPending_ || !bundle_)
        co_return;
    QPointer<AccountWorkspaceController> self(this);
    const std::shared_ptr<WorkspaceBundle> bundle = bundle_;
    busy_ = true;
    notify();
    try {
        auto waiting = idle(bundle);
        co_await waiting;
        if (!self)
            co_return;
        auto reloading = reloadAutomaticViews(bundle);
        co_await reloading;
        if (!self)
            co_return;
        bundle->reminders->resumeAfterFailedSpaceSwitch();
    } catch (...) {
        if (!self)
            co_return;
        logFailure("Re-reading the views", std::current_exception());
        if (!reloadMessage_)
            reloadMessage_ = kReloadRetryText;
    }
    busy_ = false;
    notify();
    if (pendingOffline_ && locked_ && !disposed_) {
        pendingOffline_ = false;
        startUseOfflineLater();
    }
    if (!disposed_ && !reloadPending_ && bundle_ == bundle && !locked_ && autoSync_)
        autoSync_->syncNow();
}

// ---- automatic sync ----

void AccountWorkspaceController::startAutoSync(const std::shared_ptr<WorkspaceBundle>& bundle)
{
    if (!autoSyncBundle_.expired() && autoSyncBundle_.lock() == bundle) {
        if (autoSync_)
            autoSync_->setForeground(foreground_ && !locked_);
        return;
    }
    disposeAutoSync();
    autoSyncMessage_.reset();
    if (bundle->space.isOffline() || !bundle->cloudSync)
        return;
    autoSyncBundle_ = bundle;

    QPointer<AccountWorkspaceController> self(this);
    std::weak_ptr<WorkspaceBundle> weak = bundle;
    const QString settingsFile = QDir(store_->filesRoot(bundle->space)).filePath(kAutoSyncSettingsFile);
    autoSync_ = parts_->createAutoSync(settingsFile, [self, weak] { return automaticSync(self, weak); });
    if (!autoSync_) {
        autoSyncBundle_.reset();
        return;
    }
    const quint64 serial = ++autoSyncSerial_;
    autoSyncListeners_ = std::make_unique<QObject>();
    connect(autoSync_.get(), &AutoSyncControl::changed, autoSyncListeners_.get(), [this] { notify(); });

    auto watch = std::make_shared<GenerationWatch>();
    WorkspaceBundle* watched = bundle.get();
    const auto sourceListener = [this, watched, watch] {
        if (watched->viewsBusy() || autoApplying_)
            return;
        try {
            checkGeneration(watched, *watch);
        } catch (...) {
            watch->running = false;
            logFailure("Reporting a local change", std::current_exception());
        }
    };
    for (SpaceViewController* view : {bundle->tasks.get(), bundle->academic.get(), bundle->personal.get()})
        connect(view, &SpaceController::changed, autoSyncListeners_.get(), sourceListener);

    // Reads the settings file, then looks at the generation once and lets the scheduler run.
    auto begin = [](QPointer<AccountWorkspaceController> self, std::weak_ptr<WorkspaceBundle> weak,
                    std::shared_ptr<GenerationWatch> watch, quint64 serial) -> QCoro::Task<> {
        auto stillCurrent = [&] {
            const auto current = weak.lock();
            return self && !self->disposed_ && current && self->bundle_ == current && self->autoSync_
                   && self->autoSyncSerial_ == serial;
        };
        if (!stillCurrent())
            co_return;
        auto initializing = self->autoSync_->initialize();
        co_await initializing;
        if (!stillCurrent())
            co_return;
        self->checkGeneration(weak.lock().get(), *watch);
        if (!stillCurrent())
            co_return;
        self->autoSync_->setForeground(self->foreground_ && !self->locked_);
    };
    startDetached(begin(self, weak, watch, serial), "Starting automatic sync");
}

void AccountWorkspaceController::disposeAutoSync()
{
    autoSyncListeners_.reset();
    if (autoSync_)
        autoSync_->dispose();
    autoSync_.reset();
    autoSyncBundle_.reset();
    ++autoSyncSerial_;
}

void AccountWorkspaceController::checkGeneration(WorkspaceBundle* bundle, GenerationWatch& watch)
{
    if (watch.running) {
        watch.rerun = true;
        return;
    }
    watch.running = true;
    do {
        watch.rerun = false;
        if (disposed_ || autoSyncBundle_.lock().get() != bundle || !bundle->syncRepository)
            break;
        LocalSyncMetadata metadata;
        try {
            metadata = bundle->syncRepository->metadata();
        } catch (...) {
            logFailure("Reading the sync generation", std::current_exception());
            break;
        }
        const bool differs = !watch.last || *watch.last != metadata.changeGeneration;
        watch.last = metadata.changeGeneration;
        if (differs && metadata.changeGeneration != metadata.acknowledgedGeneration && !autoApplying_ && autoSync_)
            autoSync_->localChanged();
    } while (watch.rerun);
    watch.running = false;
}

bool AccountWorkspaceController::autoValid(const WorkspaceBundle* bundle) const
{
    return !disposed_ && bundle && bundle_.get() == bundle && !locked_ && !reloadPending_ && (!busy_ || autoApplying_)
           && autoSync_ && autoSync_->allowedToRun() && !bundle->space.isOffline() && identityMatches(bundle->space);
}

bool AccountWorkspaceController::autoCanApply(const WorkspaceBundle* bundle) const
{
    return autoValid(bundle) && navigationSafe_ && homeSafe_ && !bundle->viewsBusy() && !filesBlocked_
           && !closingFiles_;
}

QCoro::Task<AutoSyncOutcome> AccountWorkspaceController::automaticSync(QPointer<AccountWorkspaceController> self,
                                                                       std::weak_ptr<WorkspaceBundle> weakBundle)
{
    const std::shared_ptr<WorkspaceBundle> bundle = weakBundle.lock();
    if (!self || !bundle || !bundle->cloudSync)
        co_return AutoSyncOutcome::deferred;
    if (!self->autoValid(bundle.get()) || bundle->viewsBusy())
        co_return AutoSyncOutcome::deferred;
    self->autoSyncMessage_.reset();

    AutoSyncCallbacks callbacks;
    callbacks.reload = [self, weakBundle] { return reloadAfterAutomaticApply(self, weakBundle); };
    callbacks.prepare = [self, weakBundle] { return prepareAutomaticApply(self, weakBundle); };
    callbacks.finish = [self, weakBundle] { finishAutomaticApply(self, weakBundle); };
    callbacks.mayApply = [self, weakBundle] {
        const auto current = weakBundle.lock();
        return self && current && self->autoCanApply(current.get());
    };
    callbacks.stillValid = [self, weakBundle] {
        const auto current = weakBundle.lock();
        return self && current && self->autoValid(current.get());
    };

    std::optional<CloudAutoSyncResult> result;
    std::exception_ptr failure;
    try {
        auto running = bundle->cloudSync->synchronizeAutomatically(std::move(callbacks));
        result = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return AutoSyncOutcome::deferred;

    AutoSyncOutcome outcome = AutoSyncOutcome::deferred;
    if (result) {
        self->autoSyncMessage_ = result->message;
        outcome = outcomeOf(result->status);
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const CloudSyncException& e) {
            self->autoSyncMessage_ = e.text();
            outcome = outcomeOf(e.kind());
        } catch (...) {
            logFailure("Automatic sync", std::current_exception());
            if (self->autoValid(bundle.get())) {
                self->autoSyncMessage_ = kAutoSyncPausedText;
                outcome = AutoSyncOutcome::conflict;
            }
        }
    }
    if (self->pendingOffline_ && self->locked_ && !self->busy_ && !self->disposed_) {
        self->pendingOffline_ = false;
        self->startUseOfflineLater();
    }
    self->notify();
    co_return outcome;
}

QCoro::Task<> AccountWorkspaceController::prepareAutomaticApply(QPointer<AccountWorkspaceController> self,
                                                                std::weak_ptr<WorkspaceBundle> weakBundle)
{
    const auto bundle = weakBundle.lock();
    if (!self || !bundle || !self->autoCanApply(bundle.get()))
        throw StateError(kApplyLaterText);
    self->autoApplying_ = true;
    self->busy_ = true;
    self->notify();
    auto suspending = bundle->reminders->suspendForCloudApply();
    co_await suspending;
}

QCoro::Task<> AccountWorkspaceController::reloadAfterAutomaticApply(QPointer<AccountWorkspaceController> self,
                                                                    std::weak_ptr<WorkspaceBundle> weakBundle)
{
    const auto bundle = weakBundle.lock();
    if (!self || !bundle)
        throw StateError(genericFailureText());
    self->reloadPending_ = true;
    auto reloading = self->reloadAutomaticViews(bundle);
    co_await reloading;
    if (self)
        self->notify();
}

void AccountWorkspaceController::finishAutomaticApply(QPointer<AccountWorkspaceController> self,
                                                      std::weak_ptr<WorkspaceBundle> weakBundle)
{
    if (!self || !self->autoApplying_)
        return;
    self->autoApplying_ = false;
    self->busy_ = false;
    const auto bundle = weakBundle.lock();
    if (bundle && !self->reloadPending_ && !self->locked_ && self->bundle_ == bundle
        && self->identityMatches(bundle->space)) {
        try {
            bundle->reminders->resumeAfterFailedSpaceSwitch();
        } catch (...) {
            logFailure("Resuming reminders after a cloud apply", std::current_exception());
        }
    }
    self->notify();
}

void AccountWorkspaceController::setAutoSyncHomeSafe(bool safe)
{
    const bool changed = homeSafe_ != safe;
    homeSafe_ = safe;
    if (changed && safe)
        requestCheckLater();
}

void AccountWorkspaceController::setAutoSyncNavigationSafe(bool safe)
{
    const bool changed = navigationSafe_ != safe;
    navigationSafe_ = safe;
    if (changed && safe)
        requestCheckLater();
}

void AccountWorkspaceController::requestCheckLater()
{
    if (!autoSync_)
        return;
    const quint64 serial = autoSyncSerial_;
    QTimer::singleShot(0, this, [this, serial] {
        if (!disposed_ && autoSync_ && autoSyncSerial_ == serial)
            autoSync_->requestCheck();
    });
}

// ---- end of the run ----

QCoro::Task<> AccountWorkspaceController::shutdown()
{
    QPointer<AccountWorkspaceController> self(this);
    reminderTimer_.reset();
    disconnect(statusConnection_);
    disconnect(streamFailureConnection_);
    disposeAutoSync();
    if (bundle_) {
        const std::shared_ptr<WorkspaceBundle> bundle = bundle_;
        auto waiting = idle(bundle);
        co_await waiting;
        if (!self)
            co_return;
        auto closing = bundle->close();
        co_await closing;
        if (!self)
            co_return;
        if (bundle_ == bundle)
            bundle_.reset();
    }
    auto disposing = auth_->dispose();
    co_await disposing;
    if (!self)
        co_return;
    store_->close();
}

void AccountWorkspaceController::dispose()
{
    disposed_ = true;
    disposeAutoSync();
    reminderTimer_.reset();
    disconnect(statusConnection_);
    disconnect(streamFailureConnection_);
    disconnect(this, &AccountWorkspaceController::changed, nullptr, nullptr);
}

} // namespace velorin
