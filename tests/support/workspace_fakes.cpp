/*
 * Stands in for the parts a workspace is put together from: views, reminders, account, cloud sync,
 * automatic sync and the factories that make them. Calls whose order matters go into the one log
 * of the WorkspaceWorld, while flags, gates and optional failures set by the test decide how each
 * call ends. FakeWorkspaceEnvironment makes the gateways, the store and FakeWorkspaceParts, whose
 * create methods give ownership to the caller and leave raw pointers in the world for the test.
 * Such a pointer is good only while the owner keeps the object. The data space store and the
 * backup are the real ones.
 */
#include "support/workspace_fakes.h"

#include "application/workspace/local_space_backup.h"
#include "platform/async_event.h"
#include "platform/errors.h"
#include "platform/clock.h"
#include "platform/id_source.h"

#include <QDir>

namespace velorin::test {

Gate::Gate() : event_(std::make_shared<AsyncEvent>()) {}

void Gate::open() { event_->set(); }

bool Gate::isOpen() const { return event_->isSet(); }

QCoro::Task<> Gate::wait() const { return AsyncEvent::wait(event_); }

// ---- views ----

void FakeView::dispose()
{
    disposed = true;
    log_.add(name_ + QStringLiteral(".dispose"));
}

QCoro::Task<> FakeView::load()
{
    // The view may be deleted while the load is held at its gate; after the wait, self tells
    // whether the members may still be touched.
    QPointer<FakeView> self(this);
    log_.add(name_ + QStringLiteral(".load"));
    ++loads;
    // A load after dispose is still logged and counted, but changes no state and emits nothing.
    if (disposed)
        co_return;
    busy_ = true;
    message_.reset();
    // Listeners see the busy state even without a gate, so an ordinary load emits changed twice:
    // busy, then finished.
    Q_EMIT changed();
    if (loadGate) {
        // The local copy keeps the gate alive if the test replaces or clears loadGate during the
        // wait.
        const std::shared_ptr<Gate> gate = loadGate;
        auto waiting = gate->wait();
        co_await waiting;
        if (!self)
            co_return;
    }
    busy_ = false;
    // A failed load leaves loaded_ as it was, so a view that loaded once stays loaded and only
    // gains a message.
    if (failLoads) {
        message_ = QStringLiteral("读取失败，你的数据没有被清空。请重试。");
    } else {
        loaded_ = true;
    }
    // Checked again because dispose may have been called during the wait.
    if (!disposed)
        Q_EMIT changed();
}

void FakeView::setBusy(bool busy)
{
    busy_ = busy;
    Q_EMIT changed();
}

// ---- reminders ----

QCoro::Task<> FakeReminders::load()
{
    log_.add(name_ + QStringLiteral(".load"));
    co_return;
}

void FakeReminders::refresh()
{
    ++refreshes;
    log_.add(name_ + QStringLiteral(".refresh"));
}

QCoro::Task<> FakeReminders::suspendAndClearForSpaceSwitch()
{
    log_.add(name_ + QStringLiteral(".suspendAndClear"));
    // The hook runs before the failure is looked at, so it can still set or clear suspendFailure.
    // When the call fails, suspended keeps its old value.
    if (onSuspend)
        onSuspend();
    if (suspendFailure)
        throw StateError(*suspendFailure);
    suspended = true;
    co_return;
}

QCoro::Task<> FakeReminders::suspendForCloudApply()
{
    log_.add(name_ + QStringLiteral(".suspendForCloudApply"));
    suspended = true;
    co_return;
}

// Not a coroutine, so a resumeFailure is thrown straight at the caller. resumes counts failed
// attempts too, and suspended stays set after one.
void FakeReminders::resumeAfterFailedSpaceSwitch()
{
    log_.add(name_ + QStringLiteral(".resume"));
    ++resumes;
    if (onResume)
        onResume();
    if (resumeFailure)
        throw StateError(*resumeFailure);
    suspended = false;
}

void FakeReminders::dispose()
{
    disposed = true;
    log_.add(name_ + QStringLiteral(".dispose"));
}

QCoro::Task<> FakeReminderGateway::initialize()
{
    log_.add(QStringLiteral("gateway.initialize"));
    co_return;
}

QCoro::Task<ReminderPermission> FakeReminderGateway::permission() { co_return ReminderPermission{supported}; }

QCoro::Task<ReminderPermission> FakeReminderGateway::requestPermission() { co_return ReminderPermission{supported}; }

// Nothing scheduled or cancelled is remembered; pending answers from pendingAfterClear alone.
QCoro::Task<> FakeReminderGateway::schedule(qint64, ReminderCandidate) { co_return; }

QCoro::Task<> FakeReminderGateway::cancel(qint64) { co_return; }

QCoro::Task<QList<PendingReminder>> FakeReminderGateway::pending()
{
    QList<PendingReminder> left;
    // With pendingAfterClear = 2 the list holds reminders built from 1 and 2, whether or not
    // clearForSpaceSwitch ran. A count above zero plays reminders that survived the clearing.
    for (int i = 0; i < pendingAfterClear; ++i)
        left.append(PendingReminder(i + 1));
    co_return left;
}

QCoro::Task<> FakeReminderGateway::test() { co_return; }

QCoro::Task<> FakeReminderGateway::openSettings() { co_return; }

QCoro::Task<> FakeReminderGateway::clearForSpaceSwitch()
{
    log_.add(QStringLiteral("gateway.clear"));
    co_return;
}

// ---- account ----

AccountConfig FakeAccountGateway::config() const
{
    AccountConfig config;
    // The same project address as in identity(), so identities made there belong to this gateway's
    // project.
    config.projectUrl = QStringLiteral("https://project.example.com");
    if (!configured)
        config.configurationError = QStringLiteral("未配置账号服务。");
    return config;
}

QCoro::Task<> FakeAccountGateway::initialize()
{
    QPointer<FakeAccountGateway> self(this);
    log_.add(QStringLiteral("auth.initialize"));
    if (initializeGate) {
        const std::shared_ptr<Gate> gate = initializeGate;
        auto waiting = gate->wait();
        co_await waiting;
        if (!self)
            co_return;
    }
    // Looked at after the gate, so a test can choose the failure while initialize is waiting.
    if (initializeFailure)
        throw AccountAuthException(*initializeFailure);
    // Set directly, not through publish: a restored session emits no statusChanged, and the caller
    // reads the status once initialize has finished.
    status_.identity = savedSession;
    co_return;
}

// Any email and password are accepted unless refusal is set. accountOnService must be set before a
// sign-in that is to succeed, because it is dereferenced for the answer.
QCoro::Task<AccountIdentity> FakeAccountGateway::signIn(QString email, QString password)
{
    Q_UNUSED(password);
    signedInEmails.append(email);
    log_.add(QStringLiteral("auth.signIn"));
    if (refusal)
        throw AccountAuthException(*refusal);
    // Listeners of statusChanged hear of the account before the awaiting caller gets its answer.
    publish(accountOnService);
    co_return *accountOnService;
}

QCoro::Task<AccountSignUpResult> FakeAccountGateway::signUp(QString email, QString password)
{
    Q_UNUSED(password);
    signedInEmails.append(email);
    log_.add(QStringLiteral("auth.signUp"));
    if (refusal)
        throw AccountAuthException(*refusal);
    // While confirmation is pending the result is empty and nothing is published, so the status
    // stays as it was.
    if (signUpNeedsConfirmation)
        co_return AccountSignUpResult{};
    publish(accountOnService);
    co_return AccountSignUpResult{accountOnService};
}

QCoro::Task<QString> FakeAccountGateway::accessTokenFor(AccountIdentity identity)
{
    log_.add(QStringLiteral("auth.token"));
    // The prepared token is given only to the user who is signed in now. With user a signed in, a
    // request for user b takes the base class's answer, as does one made when no token is
    // prepared.
    if (!accessToken || !status_.identity || status_.identity->userId != identity.userId) {
        auto refused = AccountAuthGateway::accessTokenFor(std::move(identity));
        co_return co_await refused;
    }
    co_return *accessToken;
}

QCoro::Task<> FakeAccountGateway::signOut()
{
    log_.add(QStringLiteral("auth.signOut"));
    publish(std::nullopt);
    co_return;
}

QCoro::Task<> FakeAccountGateway::dispose()
{
    log_.add(QStringLiteral("auth.dispose"));
    disposed = true;
    co_return;
}

void FakeAccountGateway::publish(std::optional<AccountIdentity> identity)
{
    // Stored before the signal, so a slot that reads the gateway's status finds the new identity.
    status_.identity = std::move(identity);
    Q_EMIT statusChanged(status_);
}

// ---- cloud ----

LocalSyncMetadata FakeSyncMetadata::metadata()
{
    // Counted before the failure check, so failed reads are included.
    ++state_->reads;
    if (state_->failReads)
        throw StateError(QStringLiteral("本机同步状态缺失，请保留数据并检查备份。"));
    return state_->metadata;
}

void FakeCloudSync::dispose()
{
    disposed = true;
    log_.add(name_ + QStringLiteral(".dispose"));
}

QCoro::Task<> FakeCloudSync::close()
{
    log_.add(name_ + QStringLiteral(".close"));
    if (closeFailure)
        throw StateError(*closeFailure);
    co_return;
}

void FakeCloudSync::setBusy(bool busy)
{
    busy_ = busy;
    Q_EMIT changed();
}

QCoro::Task<bool> FakeCloudSync::operation(QString name)
{
    log_.add(name_ + QLatin1Char('.') + name);
    // Both texts are cleared first: afterwards only message_ can be set on failure, and only
    // notice_ on success.
    message_.reset();
    notice_.reset();
    if (!succeed) {
        message_ = failureMessage;
        co_return false;
    }
    notice_ = successNotice;
    co_return true;
}

QCoro::Task<bool> FakeCloudSync::load()
{
    QPointer<FakeCloudSync> self(this);
    // Only a gated load shows as busy; without a gate it runs straight through to operation.
    if (loadGate) {
        setBusy(true);
        const std::shared_ptr<Gate> gate = loadGate;
        auto waiting = gate->wait();
        co_await waiting;
        if (!self)
            co_return false;
        setBusy(false);
    }
    auto running = operation(QStringLiteral("load"));
    co_return co_await running;
}

// Runs the callbacks in the order prepare, checkIdentity, write, reload, finish. A failure on the
// way ends as a false answer with a message, not as an exception.
QCoro::Task<bool> FakeCloudSync::confirm()
{
    QPointer<FakeCloudSync> self(this);
    log_.add(name_ + QStringLiteral(".confirm"));
    // A manual apply: prepare, identity check, write, reload, finish.
    std::exception_ptr failure;
    try {
        auto preparing = callbacks.prepare();
        co_await preparing;
        // A throw here skips both the write and the reload, so nothing is written for the wrong
        // identity.
        callbacks.checkIdentity();
        if (writeCloudData)
            writeCloudData();
        auto reloading = callbacks.reload();
        co_await reloading;
    } catch (...) {
        failure = std::current_exception();
    }
    // callbacks is a member, so once the object is gone finish cannot be called either.
    if (!self)
        co_return false;
    // Outside the try block so that it runs exactly once, after success and after failure alike.
    callbacks.finish();
    if (failure) {
        message_ = QStringLiteral("确认失败。");
        co_return false;
    }
    notice_ = successNotice;
    co_return succeed;
}

// The parameter hides the member callbacks that confirm uses: an automatic run works only with the
// set passed to it.
QCoro::Task<CloudAutoSyncResult> FakeCloudSync::synchronizeAutomatically(AutoSyncCallbacks callbacks)
{
    QPointer<FakeCloudSync> self(this);
    log_.add(name_ + QStringLiteral(".automatic"));
    if (automaticFailure)
        throw *automaticFailure;
    if (automaticOtherFailure)
        std::rethrow_exception(*automaticOtherFailure);
    // Both deferred answers come before prepare, so there is nothing to undo and finish is not
    // called.
    if (!callbacks.stillValid())
        co_return CloudAutoSyncResult{CloudAutoSyncStatus::deferred, QStringLiteral("稍后同步。")};
    if (!callbacks.mayApply())
        co_return CloudAutoSyncResult{CloudAutoSyncStatus::deferred, QStringLiteral("等待应用。")};
    std::exception_ptr failure;
    try {
        auto preparing = callbacks.prepare();
        co_await preparing;
        // Asked a second time because the answer may change while prepare is awaited. If it turns
        // from true to false, the log gets no .write entry, finish still runs and the StateError
        // reaches the caller.
        if (!callbacks.mayApply())
            throw StateError(QStringLiteral("已不允许应用。"));
        log_.add(name_ + QStringLiteral(".write"));
        if (writeCloudData)
            writeCloudData();
        auto reloading = callbacks.reload();
        co_await reloading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return CloudAutoSyncResult{};
    callbacks.finish();
    // Unlike confirm, the failure is passed on to the caller, after finish has run.
    if (failure)
        std::rethrow_exception(failure);
    co_return CloudAutoSyncResult{CloudAutoSyncStatus::synced, QStringLiteral("已同步。")};
}

QCoro::Task<> FakeAutoSync::initialize()
{
    log_.add(QStringLiteral("autoSync.initialize"));
    co_return;
}

void FakeAutoSync::setForeground(bool value)
{
    foreground = value;
    // Repeated values are kept as well, so a test can see redundant calls.
    foregroundCalls.append(value);
}

QCoro::Task<bool> FakeAutoSync::setEnabled(bool enabled)
{
    log_.add(QStringLiteral("autoSync.setEnabled ") + (enabled ? QStringLiteral("true") : QStringLiteral("false")));
    // Saving never succeeds after dispose, whatever enabledSaves says.
    co_return enabledSaves && !disposed;
}

void FakeAutoSync::dispose()
{
    disposed = true;
    log_.add(QStringLiteral("autoSync.dispose"));
}

// ---- parts and environment ----

std::shared_ptr<SyncState> WorkspaceWorld::syncState(const QString& key)
{
    // Looking up a new key inserts a null pointer, which is filled below. A test can therefore ask
    // for a space's state before the workspace opens that space, and both share one object.
    auto& state = syncStates[key];
    if (!state)
        state = std::make_shared<SyncState>();
    return state;
}

namespace {

// Log prefixes use the whole key for the offline space and the first six characters for an
// account. Test accounts need keys that differ within those six to be told apart in the log; the
// maps of the world use the full key.
QString shortKey(const DataSpace& space) { return space.isOffline() ? space.key() : space.key().left(6); }

class IdlePreparation final : public SpaceController {
public:
    bool busy() const override { return false; }
    void dispose() override {}
};

// Never called by the workspace tests; every call fails as the relay being unreachable.
class FakeSponsoredGateway final : public SponsoredAiGateway {
public:
    QCoro::Task<SponsoredAiResult> submit(SponsoredAiPending, QString) override
    {
        // The co_return after the throw makes this function a coroutine. The exception is thus
        // stored in the task and appears when the caller awaits it, not at the call itself.
        throw SponsoredAiException(QStringLiteral("network"));
        co_return SponsoredAiResult{};
    }
    QCoro::Task<SponsoredAiResult> lookup(QString) override
    {
        throw SponsoredAiException(QStringLiteral("network"));
        co_return SponsoredAiResult{};
    }
    QCoro::Task<SponsoredAiQuota> quota() override
    {
        throw SponsoredAiException(QStringLiteral("network"));
        co_return SponsoredAiQuota{};
    }
    void cancel() override {}
};

} // namespace

SpaceViews FakeWorkspaceParts::createViews(Database&, const DataSpace& space, DataSpaceStore&)
{
    // Remembered for createReminders, which is not told which space it builds for.
    lastSpace_ = space;
    const QString key = space.key();
    const QString prefix = shortKey(space) + QLatin1Char('.');
    SpaceViews views;
    auto academic = std::make_unique<FakeView>(prefix + QStringLiteral("academic"), world_.log);
    auto tasks = std::make_unique<FakeView>(prefix + QStringLiteral("tasks"), world_.log);
    auto personal = std::make_unique<FakeView>(prefix + QStringLiteral("personal"), world_.log);
    const bool unreadable = world_.unreadableSpaces.contains(key);
    // An unreadable space fails only in its tasks view; the academic and personal views still
    // load.
    tasks->failLoads = unreadable;
    // The pointers are taken before ownership moves into views. Opening the same space again
    // replaces the entries, so a test should fetch them anew after a switch.
    world_.academic[key] = academic.get();
    world_.tasks[key] = tasks.get();
    world_.personal[key] = personal.get();
    views.academic = std::move(academic);
    views.tasks = std::move(tasks);
    views.personal = std::move(personal);
    return views;
}

std::unique_ptr<SpaceReminders> FakeWorkspaceParts::createReminders(const ReminderInputs&)
{
    // Reminders are built right after the views of the same space.
    auto reminders = std::make_unique<FakeReminders>(shortKey(lastSpace_) + QStringLiteral(".reminders"), world_.log);
    // Copied when the reminders are made, so later changes in the world reach only reminders
    // created afterwards. For existing ones the test sets the fields on the object itself.
    reminders->suspendFailure = world_.suspendFailure;
    reminders->onSuspend = world_.onSuspend;
    world_.reminders[lastSpace_.key()] = reminders.get();
    return reminders;
}

// It runs on the system clock and random ids, so tests cannot expect fixed times or ids from it.
std::unique_ptr<SpaceBackup> FakeWorkspaceParts::createBackup(Database& database, const DataSpace& space,
                                                              DataSpaceStore& store)
{
    // The real service on the space's real database and files.
    return std::make_unique<LocalSpaceBackup>(database, store.filesRoot(space), SystemClock::instance(),
                                              RandomIdSource::instance(), [] { return QDir::tempPath(); });
}

CloudSyncParts FakeWorkspaceParts::createCloudSync(Database&, const AccountIdentity& identity,
                                                   CloudApplyCallbacks callbacks)
{
    // Built from the identity so that the cloud fake is filed under the same kind of key as the
    // views of that account.
    const DataSpace space(identity);
    CloudSyncParts parts;
    auto cloud = std::make_unique<FakeCloudSync>(shortKey(space) + QStringLiteral(".cloud"), world_.log,
                                                 std::move(callbacks));
    world_.cloud[space.key()] = cloud.get();
    parts.controller = std::move(cloud);
    // The state belongs to the world, not to this repository, so metadata and the read count carry
    // over when the space is closed and opened again.
    parts.repository = std::make_unique<FakeSyncMetadata>(world_.syncState(space.key()));
    return parts;
}

std::unique_ptr<SpaceController> FakeWorkspaceParts::createSyncPreparation(Database&, SpaceBackup&)
{
    return std::make_unique<IdlePreparation>();
}

std::unique_ptr<AutoSyncControl> FakeWorkspaceParts::createAutoSync(const QString& settingsFile, AutoSyncRun run)
{
    auto autoSync = std::make_unique<FakeAutoSync>(world_.log, std::move(run));
    // Holds only the newest instance; autoSyncsCreated shows whether there was more than one.
    world_.autoSync = autoSync.get();
    world_.autoSyncSettingsFile = settingsFile;
    ++world_.autoSyncsCreated;
    return autoSync;
}

std::unique_ptr<SponsoredAiGateway> FakeWorkspaceParts::createSponsoredAiGateway(const AccountIdentity&)
{
    ++world_.sponsoredGateways;
    return std::make_unique<FakeSponsoredGateway>();
}

FakeWorkspaceEnvironment::FakeWorkspaceEnvironment(WorkspaceWorld& world, QString root, TimerSource& timers)
    : world_(world), root_(std::move(root)), timers_(timers)
{
}

std::unique_ptr<AccountAuthGateway> FakeWorkspaceEnvironment::createAccountGateway()
{
    auto gateway = std::make_unique<FakeAccountGateway>(world_.log);
    // The hook runs before the workspace receives the gateway, so a saved session, gate or failure
    // is in place before initialize. auth is assigned only afterwards, so the hook must use its
    // argument.
    if (configureAccount)
        configureAccount(*gateway);
    auth = gateway.get();
    return gateway;
}

std::unique_ptr<DataSpaceStore> FakeWorkspaceEnvironment::createStore()
{
    // A plain std::runtime_error, not the StateError used by the other fakes, plays a failure that
    // carries no text meant for the user.
    if (failStore)
        throw std::runtime_error("store");
    return storeIn(root_);
}

std::unique_ptr<ReminderGateway> FakeWorkspaceEnvironment::createReminderGateway()
{
    auto gateway = std::make_unique<FakeReminderGateway>(world_.log);
    reminderGateway = gateway.get();
    return gateway;
}

std::unique_ptr<WorkspaceParts> FakeWorkspaceEnvironment::createParts(AccountAuthGateway&)
{
    // Each parts object works on the same world, so the log, pointers and counters continue across
    // them.
    return std::make_unique<FakeWorkspaceParts>(world_);
}

std::unique_ptr<DataSpaceStore> storeIn(const QString& root)
{
    // For the root /tmp/x the database is /tmp/x/databases/velorin_data.db. A test can call this
    // with the workspace's root to reach the same files.
    return std::make_unique<DataSpaceStore>(root, QDir(QDir(root).filePath(QStringLiteral("databases")))
                                                      .filePath(QStringLiteral("velorin_data.db")));
}

AccountIdentity identity(const QString& userId, const QString& email)
{
    return AccountIdentity{QStringLiteral("https://project.example.com"), userId, email};
}

} // namespace velorin::test
