#pragma once

#include "application/sync/cloud_sync_services.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace velorin {

class AccountSession;
class DataSpaceStore;
class FileWindowCloser;
class SpaceIdleWait;
class SpaceViewReload;
class WorkspaceBundle;
class WorkspaceOperationRunner;
class WorkspaceParts;
struct WorkspaceState;

// Automatic cloud sync of the open account space: builds its scheduler with the space's settings
// file, reports each new local change generation once, and lets a run write cloud data only while
// nothing else uses the space (no operation, no edit, no file window, a safe page shown), then
// reads the views again.
class AutoSyncCoordinator : public QObject {
    Q_OBJECT
public:
    AutoSyncCoordinator(WorkspaceState& state, const AccountSession& session, const FileWindowCloser& files,
                        SpaceIdleWait& idle, WorkspaceOperationRunner& runner, SpaceViewReload& viewReload,
                        WorkspaceParts& parts, DataSpaceStore& store);
    ~AutoSyncCoordinator() override;

    // The scheduler, none for the offline space.
    AutoSyncControl* control() const { return autoSync_.get(); }
    const std::optional<QString>& message() const { return message_; }
    bool navigationSafe() const { return navigationSafe_; }
    bool homeSafe() const { return homeSafe_; }

    // Starts the scheduler of a space just installed; for the space it already serves it only
    // follows the foreground again.
    void start(const std::shared_ptr<WorkspaceBundle>& bundle);
    void stop();
    // A space just installed shows its first page, which is not yet safe to apply under.
    void resetSafety();
    // Runs while the window is in front and the workspace is not locked.
    void followForeground();
    void pause();
    void setHomeSafe(bool safe);
    void setNavigationSafe(bool safe);
    // A manual sync succeeded: its message is stale. The scheduler restarts its waits unless a
    // recovery switched it off.
    void afterManualSync(bool tellScheduler);
    // Reads the views again after a failed read; never throws.
    QCoro::Task<> retryReload();

private:
    struct GenerationWatch;

    void watchLocalChanges(const std::shared_ptr<WorkspaceBundle>& bundle, std::shared_ptr<GenerationWatch> watch);
    void checkGeneration(WorkspaceBundle* bundle, GenerationWatch& watch);
    bool valid(const WorkspaceBundle* bundle) const;
    bool canApply(const WorkspaceBundle* bundle) const;
    void requestCheckLater();
    AutoSyncOutcome judgeFailure(std::exception_ptr failure, const WorkspaceBundle* bundle);

    // Coroutines reached through callbacks take the coordinator as a guarded pointer, never as
    // a captured this.
    static QCoro::Task<> begin(QPointer<AutoSyncCoordinator> self, std::weak_ptr<WorkspaceBundle> weakBundle,
                               std::shared_ptr<GenerationWatch> watch, quint64 serial);
    static QCoro::Task<AutoSyncOutcome> automaticSync(QPointer<AutoSyncCoordinator> self,
                                                      std::weak_ptr<WorkspaceBundle> weakBundle);
    static AutoSyncCallbacks applyCallbacks(QPointer<AutoSyncCoordinator> self,
                                            std::weak_ptr<WorkspaceBundle> weakBundle);
    static QCoro::Task<> prepareApply(QPointer<AutoSyncCoordinator> self, std::weak_ptr<WorkspaceBundle> weakBundle);
    static QCoro::Task<> reloadAfterApply(QPointer<AutoSyncCoordinator> self,
                                          std::weak_ptr<WorkspaceBundle> weakBundle);
    static void finishApply(QPointer<AutoSyncCoordinator> self, std::weak_ptr<WorkspaceBundle> weakBundle);

    WorkspaceState& state_;
    const AccountSession& session_;
    const FileWindowCloser& files_;
    SpaceIdleWait& idle_;
    WorkspaceOperationRunner& runner_;
    SpaceViewReload& viewReload_;
    WorkspaceParts& parts_;
    DataSpaceStore& store_;

    std::unique_ptr<AutoSyncControl> autoSync_;
    std::weak_ptr<WorkspaceBundle> syncedBundle_;
    // Context of the views' listeners and of the listening to the scheduler: destroyed to end both.
    std::unique_ptr<QObject> listeners_;
    // Tells a scheduler's late work from the current one's.
    quint64 serial_ = 0;
    std::optional<QString> message_;
    bool applying_ = false;
    bool navigationSafe_ = false;
    bool homeSafe_ = true;
};

} // namespace velorin
