#pragma once

#include "application/workspace/space_controller.h"
#include "models/sync/cloud_sync_exception.h"
#include "models/sync/cloud_sync_types.h"
#include "models/sync/local_sync_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velorin {

enum class CloudAutoSyncStatus { synced, localPending, deferred, conflict, needsSetup };

struct CloudAutoSyncResult {
    CloudAutoSyncStatus status = CloudAutoSyncStatus::deferred;
    QString message;
};

// Reads the space's single sync state row.
class SyncMetadataSource {
public:
    virtual ~SyncMetadataSource() = default;
    virtual LocalSyncMetadata metadata() = 0;
};

// The workspace's part of a manual cloud apply: check identity right after prepare, prepare
// before cloud data is written, reload the views after it, finish at the end (also on failure).
struct CloudApplyCallbacks {
    std::function<void()> checkIdentity;
    std::function<QCoro::Task<>()> prepare;
    std::function<QCoro::Task<>()> reload;
    std::function<void()> finish;
};

// The workspace's part of one automatic run.
struct AutoSyncCallbacks {
    std::function<QCoro::Task<>()> reload;
    std::function<QCoro::Task<>()> prepare;
    std::function<void()> finish;
    std::function<bool()> mayApply;
    std::function<bool()> stillValid;
};

// The cloud sync controller of an open account space, as the workspace drives it.
class CloudSyncControl : public SpaceController {
    Q_OBJECT
public:
    using SpaceController::SpaceController;

    virtual std::optional<QString> message() const = 0;
    virtual std::optional<QString> notice() const = 0;
    // The current preview exists and names a source resolution (a recovery preview).
    virtual bool previewIsRecovery() const = 0;

    virtual QCoro::Task<bool> load() = 0;
    virtual QCoro::Task<bool> preparePreview() = 0;
    virtual QCoro::Task<bool> confirm() = 0;
    virtual QCoro::Task<bool> retryPending() = 0;
    virtual QCoro::Task<bool> loadHistory() = 0;
    virtual QCoro::Task<bool> loadMoreHistory() = 0;
    virtual QCoro::Task<bool> readResolution(QString id) = 0;
    virtual QCoro::Task<bool> previewRecovery(QString id, CloudConflictSide side) = 0;

    // One automatic run; fails with CloudSyncException.
    virtual QCoro::Task<CloudAutoSyncResult> synchronizeAutomatically(AutoSyncCallbacks callbacks) = 0;
    // Closes its gateway.
    virtual QCoro::Task<> close() = 0;
};

enum class AutoSyncOutcome { synced, localPending, deferred, conflict, needsSetup, unavailable, authentication, failed };

// The automatic-sync scheduler of an open account space.
class AutoSyncControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Reads the settings file once.
    virtual QCoro::Task<> initialize() = 0;
    virtual void setForeground(bool foreground) = 0;
    virtual void requestCheck() = 0;
    // Local data changed: debounced before a run.
    virtual void localChanged() = 0;
    virtual void manualSyncCompleted() = 0;
    // False when saving the setting failed or the controller is disposed.
    virtual QCoro::Task<bool> setEnabled(bool enabled) = 0;
    virtual void syncNow() = 0;
    virtual bool allowedToRun() const = 0;
    virtual void dispose() = 0;

Q_SIGNALS:
    void changed();
};

// One automatic run as the scheduler calls it.
using AutoSyncRun = std::function<QCoro::Task<AutoSyncOutcome>()>;

} // namespace velorin
