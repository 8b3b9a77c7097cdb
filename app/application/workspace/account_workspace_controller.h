#pragma once

#include "application/account/account_services.h"
#include "application/sync/cloud_sync_services.h"
#include "application/reminders/reminder_services.h"
#include "application/workspace/reminder_coordinator.h"
#include "application/workspace/space_idle_wait.h"
#include "application/workspace/workspace_bundle.h"
#include "application/workspace/workspace_parts.h"
#include "application/workspace/workspace_state.h"
#include "models/workspace/data_space.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AccountSession;
class AutoSyncCoordinator;
class CloudOperations;
class DataSpaceStore;
class FileWindowCloser;
class SpaceImportOperations;
class SpaceOpener;
class SpaceSwitcher;
class SpaceViewReload;
class TimerSource;
class WorkspaceOperationRunner;

// The single owner of the open data space and the workspace's face to the screens: opens a space
// as one WorkspaceBundle, switches between spaces so that the old space's data, notifications and
// writes are shut off before the new one becomes active (and restores or locks on failure), runs
// every workspace operation one at a time with one Chinese sentence per failure, drives automatic
// cloud sync of an account space and closes everything at the end of the run. The work itself is
// done by its collaborators (SpaceSwitcher, AccountSession, CloudOperations, AutoSyncCoordinator,
// ReminderCoordinator and the smaller ones they use); this class wires them and keeps the state
// the screens read. Lives on the UI thread.
class AccountWorkspaceController : public QObject {
    Q_OBJECT
public:
    using EndOfFrame = std::function<QCoro::Task<>()>;
    using CloseFileUi = std::function<QCoro::Task<>()>;

    // Takes the account gateway, the notification gateway, the store and the parts factory; the
    // timer source must outlive the controller.
    AccountWorkspaceController(std::unique_ptr<AccountAuthGateway> auth, std::unique_ptr<ReminderGateway> reminderGateway,
                               EndOfFrame endOfFrame, std::unique_ptr<DataSpaceStore> store,
                               std::unique_ptr<WorkspaceParts> parts, TimerSource& timers, QObject* parent = nullptr);
    ~AccountWorkspaceController() override;

    // Closes the platform's file preview and sharing windows before a switch; on this desktop
    // platform there are none, so the default completes at once.
    void setCloseFileUi(CloseFileUi closeFileUi);

    // Observable state.
    WorkspaceBundle* bundle() const { return state_.bundle.get(); }
    bool busy() const { return state_.busy; }
    // The first page of the space opened at start-up is up while its owner checks run.
    bool finishingOpen() const { return state_.finishingOpen; }
    bool ready() const { return state_.ready; }
    bool locked() const { return state_.locked; }
    bool needsWelcome() const { return state_.needsWelcome; }
    const std::optional<QString>& error() const { return state_.error; }
    const std::optional<QString>& notice() const { return state_.notice; }
    int viewGeneration() const { return state_.viewGeneration; }
    bool reloadPending() const { return state_.reloadPending; }
    const std::optional<QString>& reloadMessage() const { return state_.reloadMessage; }
    AutoSyncControl* autoSync() const;
    const std::optional<QString>& autoSyncMessage() const;
    bool foreground() const { return state_.foreground; }
    bool navigationSafe() const;
    bool homeSafe() const;
    bool disposed() const { return state_.disposed; }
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

    // First import into an empty account space: a preview of copying the offline space or of a
    // picked offline backup, then its commit or cancellation. The pending preview and the backup
    // it was made from (none for a copy of the offline space); a switch of space drops both.
    const SpaceImportPreview* importPreview() const { return state_.importPreview.get(); }
    const VerifiedLocalBackup* previewedBackup() const { return state_.previewedBackup.get(); }
    // Whether the open space may receive a first import now; throws the identity sentence
    // when the sign-in no longer owns the space.
    bool canImportOffline() const;
    QCoro::Task<bool> previewOfflineCopy();
    QCoro::Task<bool> previewBackupImport();
    void cancelImportPreview();
    QCoro::Task<bool> confirmImport();

    void setAutoSyncHomeSafe(bool safe);
    void setAutoSyncNavigationSafe(bool safe);
    // Re-reads the views after a failed reload; never throws.
    QCoro::Task<> retryAutoSyncReload();

    void setForeground(bool foreground);
    void refreshReminders();
    // The bootstrap holds the first reminder load (it starts or asks the reminder agent) until
    // its first page is on screen; without the hold the load starts with the open space.
    void holdRemindersUntilShown() { reminders_->holdFirstLoad(); }
    // It holds the start's owner checks so too; without the hold they follow the frame that
    // shows the space.
    void holdStartChecksUntilShown();
    void firstPageShown();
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
    void authChanged(const AccountAuthStatus& status);
    void startUseOfflineLater();
    QCoro::Task<> leaveWelcome();
    QCoro::Task<> signInStep(QString email, QString password);
    QCoro::Task<> signUpStep(QString email, QString password);
    QCoro::Task<> signOutStep();

    // Each member refers only to those declared before it, so it is destroyed before them; the
    // gateways go last. The open bundle is dropped in the destructor, before any of them.
    WorkspaceState state_;
    std::unique_ptr<AccountSession> session_;
    std::unique_ptr<ReminderCoordinator> reminders_;
    std::unique_ptr<DataSpaceStore> store_;
    std::unique_ptr<WorkspaceParts> parts_;
    std::unique_ptr<FileWindowCloser> files_;
    std::unique_ptr<SpaceIdleWait> idle_;
    std::unique_ptr<WorkspaceOperationRunner> runner_;
    std::unique_ptr<SpaceViewReload> viewReload_;
    std::unique_ptr<AutoSyncCoordinator> autoSync_;
    std::unique_ptr<CloudOperations> cloud_;
    std::unique_ptr<SpaceImportOperations> imports_;
    std::unique_ptr<SpaceOpener> opener_;
    std::unique_ptr<SpaceSwitcher> switcher_;
};

} // namespace velorin
