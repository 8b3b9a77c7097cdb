#pragma once

// Fakes of the workspace's neighbours: the three view controllers, reminders and their gateway,
// the account gateway, cloud sync with its metadata and scheduler, and the parts factory and
// environment that build them. They write what is called of them into one shared log, so tests
// can check the order of steps across fakes.

#include "application/account/account_services.h"
#include "application/sync/cloud_sync_services.h"
#include "application/reminders/reminder_services.h"
#include "application/workspace/workspace_environment.h"
#include "application/workspace/workspace_parts.h"
#include "data/data_space_store.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {
class AsyncEvent;
}

namespace velorin::test {

class ManualTimerSource;

struct CallLog {
    QStringList entries;
    void add(const QString& entry) { entries.append(entry); }
    int indexOf(const QString& entry) const { return int(entries.indexOf(entry)); }
    bool contains(const QString& entry) const { return entries.contains(entry); }
    void clear() { entries.clear(); }
};

// A gate a fake waits at until the test opens it.
class Gate {
public:
    Gate();
    void open();
    bool isOpen() const;
    QCoro::Task<> wait() const;

private:
    std::shared_ptr<AsyncEvent> event_;
};

class FakeView final : public SpaceViewController {
    Q_OBJECT
public:
    FakeView(QString name, CallLog& log) : name_(std::move(name)), log_(log) {}

    bool busy() const override { return busy_; }
    void dispose() override;
    bool loaded() const override { return loaded_; }
    std::optional<QString> message() const override { return message_; }
    QCoro::Task<> load() override;

    void setBusy(bool busy);
    // Every later load fails (not loaded, with a message) until cleared.
    bool failLoads = false;
    // When set, loads wait at it.
    std::shared_ptr<Gate> loadGate;
    int loads = 0;
    bool disposed = false;

private:
    QString name_;
    CallLog& log_;
    bool busy_ = false;
    bool loaded_ = false;
    std::optional<QString> message_;
};

class FakeReminders final : public SpaceReminders {
    Q_OBJECT
public:
    FakeReminders(QString name, CallLog& log) : name_(std::move(name)), log_(log) {}

    QCoro::Task<> load() override;
    void refresh() override;
    QCoro::Task<> suspendAndClearForSpaceSwitch() override;
    QCoro::Task<> suspendForCloudApply() override;
    void resumeAfterFailedSpaceSwitch() override;
    void dispose() override;

    std::optional<QString> suspendFailure;
    // Runs while the suspension is under way (the old space's gate is half closed then).
    std::function<void()> onSuspend;
    // Makes resumeAfterFailedSpaceSwitch throw this text.
    std::optional<QString> resumeFailure;
    // Runs when a resume starts, before resumeFailure is applied.
    std::function<void()> onResume;
    int refreshes = 0;
    int resumes = 0;
    bool suspended = false;
    bool disposed = false;

private:
    QString name_;
    CallLog& log_;
};

class FakeReminderGateway final : public ReminderGateway {
public:
    explicit FakeReminderGateway(CallLog& log) : log_(log) {}

    QCoro::Task<> initialize() override;
    QCoro::Task<ReminderPermission> permission() override;
    QCoro::Task<ReminderPermission> requestPermission() override;
    QCoro::Task<> schedule(qint64 id, ReminderCandidate candidate) override;
    QCoro::Task<> cancel(qint64 id) override;
    QCoro::Task<QList<PendingReminder>> pending() override;
    QCoro::Task<> clearForSpaceSwitch() override;
    QCoro::Task<> test() override;
    QCoro::Task<> openSettings() override;

    bool supported = true;
    // Pending notifications that a clear leaves behind.
    int pendingAfterClear = 0;

private:
    CallLog& log_;
};

class FakeAccountGateway final : public AccountAuthGateway {
    Q_OBJECT
public:
    explicit FakeAccountGateway(CallLog& log) : log_(log) {}

    AccountConfig config() const override;
    AccountAuthStatus status() const override { return status_; }
    QCoro::Task<> initialize() override;
    QCoro::Task<AccountIdentity> signIn(QString email, QString password) override;
    QCoro::Task<AccountSignUpResult> signUp(QString email, QString password) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<> dispose() override;
    // The token set below, for the signed-in identity only; else the base's refusal.
    QCoro::Task<QString> accessTokenFor(AccountIdentity identity) override;

    // Sets the status and publishes it.
    void publish(std::optional<AccountIdentity> identity);

    bool configured = true;
    // The session restored by initialize.
    std::optional<AccountIdentity> savedSession;
    std::optional<QString> initializeFailure;
    // When set, initialize waits at it.
    std::shared_ptr<Gate> initializeGate;
    // What signIn and signUp answer: this identity, or the refusal text.
    std::optional<AccountIdentity> accountOnService;
    std::optional<QString> refusal;
    bool signUpNeedsConfirmation = false;
    QStringList signedInEmails;
    // What accessTokenFor answers for the signed-in account; none keeps the base's refusal.
    std::optional<QString> accessToken;
    bool disposed = false;

private:
    CallLog& log_;
    AccountAuthStatus status_;
};

// The sync state row of a space.
struct SyncState {
    LocalSyncMetadata metadata;
    int reads = 0;
    bool failReads = false;
};

class FakeSyncMetadata final : public SyncMetadataSource {
public:
    explicit FakeSyncMetadata(std::shared_ptr<SyncState> state) : state_(std::move(state)) {}
    LocalSyncMetadata metadata() override;

private:
    std::shared_ptr<SyncState> state_;
};

class FakeCloudSync final : public CloudSyncControl {
    Q_OBJECT
public:
    FakeCloudSync(QString name, CallLog& log, CloudApplyCallbacks callbacks)
        : callbacks(std::move(callbacks)), name_(std::move(name)), log_(log)
    {
    }

    bool busy() const override { return busy_; }
    void dispose() override;
    std::optional<QString> message() const override { return message_; }
    std::optional<QString> notice() const override { return notice_; }
    bool previewIsRecovery() const override { return recovery; }
    QCoro::Task<bool> load() override;
    QCoro::Task<bool> preparePreview() override { return operation(QStringLiteral("preview")); }
    QCoro::Task<bool> confirm() override;
    QCoro::Task<bool> retryPending() override { return operation(QStringLiteral("retry")); }
    QCoro::Task<bool> loadHistory() override { return operation(QStringLiteral("history")); }
    QCoro::Task<bool> loadMoreHistory() override { return operation(QStringLiteral("more")); }
    QCoro::Task<bool> readResolution(QString id) override { return operation(QStringLiteral("read ") + id); }
    QCoro::Task<bool> previewRecovery(QString id, CloudConflictSide) override
    {
        return operation(QStringLiteral("recover ") + id);
    }
    QCoro::Task<CloudAutoSyncResult> synchronizeAutomatically(AutoSyncCallbacks callbacks) override;
    QCoro::Task<> close() override;

    void setBusy(bool busy);

    // What the next operations answer.
    bool succeed = true;
    std::optional<QString> failureMessage;
    std::optional<QString> successNotice;
    bool recovery = false;
    // When set, load waits at it (busy meanwhile).
    std::shared_ptr<Gate> loadGate;
    // What an automatic run does after its own apply; by default it applies when allowed.
    std::function<void()> writeCloudData;
    std::optional<CloudSyncException> automaticFailure;
    std::optional<std::exception_ptr> automaticOtherFailure;
    // Makes close fail with this text.
    std::optional<QString> closeFailure;
    bool disposed = false;
    CloudApplyCallbacks callbacks;

private:
    QCoro::Task<bool> operation(QString name);
    QString name_;
    CallLog& log_;
    bool busy_ = false;
    std::optional<QString> message_;
    std::optional<QString> notice_;
};

class FakeAutoSync final : public AutoSyncControl {
    Q_OBJECT
public:
    FakeAutoSync(CallLog& log, AutoSyncRun run) : run(std::move(run)), log_(log) {}

    QCoro::Task<> initialize() override;
    void setForeground(bool foreground) override;
    void requestCheck() override { ++checks; }
    void localChanged() override { ++localChanges; }
    void manualSyncCompleted() override { ++manualCompletions; }
    QCoro::Task<bool> setEnabled(bool enabled) override;
    void syncNow() override { ++syncNows; }
    bool allowedToRun() const override { return allowed && foreground && !disposed; }
    void dispose() override;

    AutoSyncRun run;
    bool allowed = true;
    bool foreground = false;
    bool enabledSaves = true;
    QList<bool> foregroundCalls;
    int checks = 0;
    int localChanges = 0;
    int manualCompletions = 0;
    int syncNows = 0;
    bool disposed = false;

private:
    CallLog& log_;
};

// Everything the fakes share with a test: configuration and the fakes built so far (the latest
// of each per space key).
struct WorkspaceWorld {
    CallLog log;
    QSet<QString> unreadableSpaces;
    std::optional<QString> suspendFailure;
    std::function<void()> onSuspend;
    QHash<QString, QPointer<FakeView>> tasks;
    QHash<QString, QPointer<FakeView>> academic;
    QHash<QString, QPointer<FakeView>> personal;
    QHash<QString, QPointer<FakeReminders>> reminders;
    QHash<QString, QPointer<FakeCloudSync>> cloud;
    QHash<QString, std::shared_ptr<SyncState>> syncStates;
    QPointer<FakeAutoSync> autoSync;
    QString autoSyncSettingsFile;
    int autoSyncsCreated = 0;
    int sponsoredGateways = 0;

    std::shared_ptr<SyncState> syncState(const QString& key);
};

class FakeWorkspaceParts final : public WorkspaceParts {
public:
    explicit FakeWorkspaceParts(WorkspaceWorld& world) : world_(world) {}

    SpaceViews createViews(Database& database, const DataSpace& space, DataSpaceStore& store) override;
    std::unique_ptr<SpaceReminders> createReminders(const ReminderInputs& inputs) override;
    std::unique_ptr<SpaceBackup> createBackup(Database& database, const DataSpace& space, DataSpaceStore& store) override;
    CloudSyncParts createCloudSync(Database& database, const AccountIdentity& identity,
                                   CloudApplyCallbacks callbacks) override;
    std::unique_ptr<SpaceController> createSyncPreparation(Database& database, SpaceBackup& backup) override;
    std::unique_ptr<AutoSyncControl> createAutoSync(const QString& settingsFile, AutoSyncRun run) override;
    std::unique_ptr<SponsoredAiGateway> createSponsoredAiGateway(const AccountIdentity& identity) override;

private:
    WorkspaceWorld& world_;
    DataSpace lastSpace_;
};

// An environment of fakes over a real store in a folder; the gateways built are kept for the
// test to steer.
class FakeWorkspaceEnvironment final : public WorkspaceEnvironment {
public:
    FakeWorkspaceEnvironment(WorkspaceWorld& world, QString root, TimerSource& timers);

    std::unique_ptr<AccountAuthGateway> createAccountGateway() override;
    std::unique_ptr<DataSpaceStore> createStore() override;
    std::unique_ptr<ReminderGateway> createReminderGateway() override;
    std::unique_ptr<WorkspaceParts> createParts(AccountAuthGateway& auth) override;
    TimerSource& timers() override { return timers_; }

    // Steers the next account gateway.
    std::function<void(FakeAccountGateway&)> configureAccount;
    // Makes building the store fail (the bootstrap's own start-up failure).
    bool failStore = false;
    QPointer<FakeAccountGateway> auth;
    FakeReminderGateway* reminderGateway = nullptr;

private:
    WorkspaceWorld& world_;
    QString root_;
    TimerSource& timers_;
};

// A store over a folder laid out like the program's: registry and account spaces in root, the
// offline database in root/databases.
std::unique_ptr<DataSpaceStore> storeIn(const QString& root);

AccountIdentity identity(const QString& userId, const QString& email = QStringLiteral("a@example.com"));

} // namespace velorin::test
