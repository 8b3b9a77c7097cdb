#pragma once

#include "application/sync/cloud_sync_services.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace velorin {

class AccountSession;
class AutoSyncCoordinator;
class FileWindowCloser;
class SpaceIdleWait;
class SpaceViewReload;
class WorkspaceBundle;
class WorkspaceOperationRunner;
struct WorkspaceState;

// The cloud operations the user starts on the open account space (load, preview, confirm, retry,
// history, recovery), each run as one workspace operation once the space is idle, and the
// workspace's part of a manual apply: file windows and reminders shut off before cloud data is
// written, the views read again after it.
class CloudOperations : public QObject {
    Q_OBJECT
public:
    using EndOfFrame = std::function<QCoro::Task<>()>;

    CloudOperations(WorkspaceState& state, const AccountSession& session, FileWindowCloser& files, SpaceIdleWait& idle,
                    WorkspaceOperationRunner& runner, SpaceViewReload& viewReload, AutoSyncCoordinator& autoSync,
                    EndOfFrame endOfFrame);
    ~CloudOperations() override;

    // Each is false when refused or failed, with the reason in the workspace's error.
    QCoro::Task<bool> load();
    QCoro::Task<bool> preview();
    QCoro::Task<bool> confirm();
    QCoro::Task<bool> retry();
    QCoro::Task<bool> loadHistory();
    QCoro::Task<bool> loadMoreHistory();
    QCoro::Task<bool> readResolution(QString id);
    QCoro::Task<bool> previewRecovery(QString id, CloudConflictSide side);

    // What the cloud sync controller of this bundle calls around a manual apply.
    CloudApplyCallbacks applyCallbacks(const std::shared_ptr<WorkspaceBundle>& bundle);

private:
    using CloudAction = std::function<QCoro::Task<bool>(CloudSyncControl&)>;

    QCoro::Task<bool> run(CloudAction action);
    QCoro::Task<> step(CloudAction action);

    // Coroutines reached through callbacks take the operations as a guarded pointer, never as a
    // captured this.
    static QCoro::Task<> prepareApply(QPointer<CloudOperations> self, std::weak_ptr<WorkspaceBundle> weakBundle);
    static QCoro::Task<> reloadAfterApply(QPointer<CloudOperations> self);
    static void finishApply(QPointer<CloudOperations> self, std::weak_ptr<WorkspaceBundle> weakBundle);

    WorkspaceState& state_;
    const AccountSession& session_;
    FileWindowCloser& files_;
    SpaceIdleWait& idle_;
    WorkspaceOperationRunner& runner_;
    SpaceViewReload& viewReload_;
    AutoSyncCoordinator& autoSync_;
    EndOfFrame endOfFrame_;
};

} // namespace velorin
