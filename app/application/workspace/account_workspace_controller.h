#pragma once

#include "application/account/account_services.h"
#include "application/sync/cloud_sync_services.h"
#include "application/reminders/reminder_services.h"
#include "application/workspace/workspace_bundle.h"
#include "application/workspace/workspace_parts.h"
#include "models/workspace/data_space.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AsyncEvent;
class DataSpaceStore;
class TimerHandle;
class TimerSource;

// The single owner of the open data space: opens a space as one WorkspaceBundle, switches
// between spaces so that the old space's data, notifications and writes are shut off before the
// new one becomes active (and restores or locks on failure), runs every workspace operation one
// at a time with one Chinese sentence per failure, drives automatic cloud sync of an account
// space and closes everything at the end of the run. Lives on the UI thread.
class AccountWorkspaceController : public QObject {
    Q_OBJECT
public:
    using EndOfFrame = std::function<QCoro::Task<>()>;
    using CloseFileUi = std::function<QCoro::Task<>()>;

    static constexpr std::chrono::milliseconds kIdleLimit{30000};
    static constexpr std::chrono::milliseconds kReminderRefresh{60000};

    // Takes the account gateway, the notification gateway, the store and the parts factory; the
    // timer source must outlive the controller.
    AccountWorkspaceController(std::unique_ptr<AccountAuthGateway> auth, std::unique_ptr<ReminderGateway> reminderGateway,
                               EndOfFrame endOfFrame, std::unique_ptr<DataSpaceStore> store,
                               std::unique_ptr<WorkspaceParts> parts, TimerSource& timers, QObject* parent = nullptr);
    ~AccountWorkspaceController() override;

    // Closes the platform's file preview and sharing windows before a switch; on this desktop
    // platform there are none, so the default completes at once.
    void setCloseFileUi(CloseFileUi closeFileUi) { closeFileUi_ = std::move(closeFileUi); }

    // Observable state.
    WorkspaceBundle* bundle() const { return bundle_.get(); }
    bool busy() const { return busy_; }
    bool ready() const { return ready_; }
    bool locked() const { return locked_; }
    bool needsWelcome() const { return needsWelcome_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& notice() const { return notice_; }
    int viewGeneration() const { return viewGeneration_; }
    bool reloadPending() const { return reloadPending_; }
    const std::optional<QString>& reloadMessage() const { return reloadMessage_; }
    AutoSyncControl* autoSync() const { return autoSync_.get(); }
    const std::optional<QString>& autoSyncMessage() const { return autoSyncMessage_; }
    bool foreground() const { return foreground_; }
    bool navigationSafe() const { return navigationSafe_; }
    bool homeSafe() const { return homeSafe_; }
    bool disposed() const { return disposed_; }
    // The open space's label, or "正在打开数据空间" while none is open.
    QString spaceLabel() const;
    AccountAuthStatus account() const;
    AccountConfig accountConfig() const;
    DataSpaceStore& store() const { return *store_; }

    // Start-up; failures go to error(). Never throws.
    QCoro::Task<> initialize();
    QCoro::Task<bool> useOffline();
    QCoro::Task<bool> useAccount();
    QCoro::Task<bool> continueOfflineFromWelcome();
    QCoro::Task<bool> signIn(QString email, QString password);
    QCoro::Task<bool> signUp(QString email, QString password);
    QCoro::Task<bool> signOut();

    // The sponsored assistant's gateway of the open account space, or none (offline space,
    // nothing open, busy or locked). Throws a state error when the sign-in changed.
    std::unique_ptr<SponsoredAiGateway> createSponsoredAiGateway();

    QCoro::Task<bool> loadCloudSync();
    QCoro::Task<bool> previewCloudSync();
    QCoro::Task<bool> confirmCloudSync();
    QCoro::Task<bool> retryCloudSync();
    QCoro::Task<bool> loadSyncHistory();
    QCoro::Task<bool> loadMoreSyncHistory();
    QCoro::Task<bool> readSyncResolution(QString id);
    QCoro::Task<bool> previewSyncRecovery(QString id, CloudConflictSide side);

    void setAutoSyncHomeSafe(bool safe);
    void setAutoSyncNavigationSafe(bool safe);
    // Re-reads the views after a failed reload; never throws.
    QCoro::Task<> retryAutoSyncReload();

    void setForeground(bool foreground);
    void refreshReminders();
    // End of the run: waits for the open space to become idle, closes it, disposes the account
    // gateway and closes the registry.
    QCoro::Task<> shutdown();
    void dispose();

    // Shared texts.
    static QString genericFailureText();
    static QString identityChangedText();
    static QString stillBusyText();
    static QString unreadableSpaceText();
    static QString fileWindowsText();

Q_SIGNALS:
    void changed();

private:
    struct GenerationWatch;
    using Operation = std::function<QCoro::Task<>()>;
    using CloudAction = std::function<QCoro::Task<bool>(CloudSyncControl&)>;

    void notify();
    QCoro::Task<bool> perform(Operation operation);
    void lockCheck();
    void afterOperation();
    static QString errorText(std::exception_ptr failure);

    void checkIdentity(const DataSpace& space) const;
    bool identityMatches(const DataSpace& space) const;
    QCoro::Task<> clearAtStartup();
    QCoro::Task<std::shared_ptr<WorkspaceBundle>> openBundle(DataSpace space);
    QCoro::Task<> switchTo(DataSpace target);
    void restoreAfterFailedSwitch(const std::shared_ptr<WorkspaceBundle>& old);
    QCoro::Task<> idle(std::shared_ptr<WorkspaceBundle> bundle);
    QCoro::Task<> closeNativeFiles();
    QCoro::Task<> runCloseFiles(std::shared_ptr<AsyncEvent> outcome);
    void startReminderTimer();
    void startReminders();
    void authChanged(const AccountAuthStatus& status);
    void startUseOfflineLater();

    QCoro::Task<> leaveWelcome();
    QCoro::Task<> signInStep(QString email, QString password);
    QCoro::Task<> signUpStep(QString email, QString password);
    QCoro::Task<> signOutStep();
    QCoro::Task<> cloudStep(CloudAction action);
    QCoro::Task<bool> cloudOperation(CloudAction action);

    // Automatic sync.
    void startAutoSync(const std::shared_ptr<WorkspaceBundle>& bundle);
    void disposeAutoSync();
    void checkGeneration(WorkspaceBundle* bundle, GenerationWatch& watch);
    bool autoValid(const WorkspaceBundle* bundle) const;
    bool autoCanApply(const WorkspaceBundle* bundle) const;
    QCoro::Task<> reloadAutomaticViews(std::shared_ptr<WorkspaceBundle> bundle);
    void requestCheckLater();
    CloudApplyCallbacks manualApplyCallbacks(const std::shared_ptr<WorkspaceBundle>& bundle);

    // Coroutines reached through callbacks take the controller as a guarded pointer, never as
    // a captured this.
    static QCoro::Task<AutoSyncOutcome> automaticSync(QPointer<AccountWorkspaceController> self,
                                                      std::weak_ptr<WorkspaceBundle> weakBundle);
    static QCoro::Task<> prepareAutomaticApply(QPointer<AccountWorkspaceController> self,
                                               std::weak_ptr<WorkspaceBundle> weakBundle);
    static QCoro::Task<> reloadAfterAutomaticApply(QPointer<AccountWorkspaceController> self,
                                                   std::weak_ptr<WorkspaceBundle> weakBundle);
    static void finishAutomaticApply(QPointer<AccountWorkspaceController> self, std::weak_ptr<WorkspaceBundle> weakBundle);
    static QCoro::Task<> prepareManualApply(QPointer<AccountWorkspaceController> self,
                                            std::weak_ptr<WorkspaceBundle> weakBundle);
    static QCoro::Task<> reloadAfterManualApply(QPointer<AccountWorkspaceController> self,
                                                std::weak_ptr<WorkspaceBundle> weakBundle);
    static void finishManualApply(QPointer<AccountWorkspaceController> self, std::weak_ptr<WorkspaceBundle> weakBundle);

    std::unique_ptr<AccountAuthGateway> auth_;
    std::unique_ptr<ReminderGateway> reminderGateway_;
    EndOfFrame endOfFrame_;
    std::unique_ptr<DataSpaceStore> store_;
    std::unique_ptr<WorkspaceParts> parts_;
    TimerSource& timers_;
    CloseFileUi closeFileUi_;

    std::shared_ptr<WorkspaceBundle> bundle_;
    std::unique_ptr<AutoSyncControl> autoSync_;
    std::weak_ptr<WorkspaceBundle> autoSyncBundle_;
    std::unique_ptr<GenerationWatch> watch_;
    // Context of the source listener and of the listening to autoSync: destroyed to remove both.
    std::unique_ptr<QObject> autoSyncListeners_;
    quint64 autoSyncSerial_ = 0;
    std::optional<QString> autoSyncMessage_;

    bool foreground_ = true;
    bool navigationSafe_ = false;
    bool homeSafe_ = true;
    bool autoApplying_ = false;
    bool reloadPending_ = false;
    std::optional<QString> reloadMessage_;
    bool busy_ = false;
    bool ready_ = false;
    bool locked_ = false;
    bool needsWelcome_ = false;
    std::optional<QString> error_;
    std::optional<QString> notice_;
    int viewGeneration_ = 0;
    QMetaObject::Connection statusConnection_;
    QMetaObject::Connection streamFailureConnection_;
    std::unique_ptr<TimerHandle> reminderTimer_;
    bool disposed_ = false;
    bool pendingOffline_ = false;
    std::shared_ptr<AsyncEvent> closingFiles_;
    bool filesBlocked_ = false;
};

} // namespace velorin
