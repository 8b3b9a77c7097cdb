#pragma once

#include "application/sync/cloud_sync_gateway.h"
#include "application/sync/cloud_sync_services.h"
#include "domain/sync/cloud_merge_plan.h"
#include "domain/sync/cloud_sync_plan.h"
#include "models/sync/cloud_resolution_record.h"
#include "models/sync/local_sync_state.h"

#include "platform/worker.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Clock;
class IdSource;
class SqliteCloudSyncRepository;

enum class CloudAssignmentIssueSource { local, remote, baseline };

// "这台设备", "云端", "上次同步基线".
QString cloudAssignmentIssueSourceLabel(CloudAssignmentIssueSource source);

// An assignment task without its assignment instance.
struct CloudAssignmentIssue {
    CloudAssignmentIssueSource source = CloudAssignmentIssueSource::local;
    QString taskId;
    QString title;
    bool courseMissing = false;
    bool deleted = false;
};

// What resolving a merge gives for one set of choices: the merged result, or the sentence that
// says why the chosen sides cannot be combined.
struct CloudPreviewResolution {
    std::optional<CloudMergeResult> result;
    std::optional<QString> error;
};

// Resolves the merge for the choices at the instant; a format or state error becomes the error.
// Pure; runs on a worker.
CloudPreviewResolution resolveCloudMerge(const CloudMergePlan& merge, const CloudMergeChoices& choices, qint64 at);

// One preview of a synchronisation or of a recovery from history, with the user's conflict
// choices and the result they give. Resolving the merge grows with the data, so it is worked out
// on a worker: after a choice that leaves no conflict open the preview is resolving until the
// controller hands it the resolution for exactly those choices.
class CloudSyncPreview {
public:
    CloudSyncPreview(LocalSyncCapture capture, CloudSnapshot snapshot, CloudSyncPlan plan,
                     std::optional<CloudMergePlan> merge, qint64 createdAt,
                     std::optional<QString> sourceResolutionId = std::nullopt,
                     std::optional<CloudConflictSide> recoverySource = std::nullopt);

    const LocalSyncCapture& capture() const { return capture_; }
    const CloudSnapshot& snapshot() const { return snapshot_; }
    const CloudSyncPlan& plan() const { return plan_; }
    const std::optional<CloudMergePlan>& merge() const { return merge_; }
    qint64 createdAt() const { return createdAt_; }
    const CloudMergeChoices& choices() const { return choices_; }
    const std::optional<CloudMergeResult>& result() const { return resolution_.result; }
    const std::optional<QString>& resolveError() const { return resolution_.error; }
    const std::optional<QString>& sourceResolutionId() const { return sourceResolutionId_; }
    const std::optional<CloudConflictSide>& recoverySource() const { return recoverySource_; }

    // Conflicts of the merge without a choice.
    int unresolvedCount() const;
    // With a merge: a valid result exists; without: the direction is not conflict.
    bool canConfirm() const;
    // Every conflict has a choice but the resolution for these choices has not arrived yet.
    bool resolving() const;

    void choose(const QString& groupId, CloudConflictSide side);
    void clearChoice(const QString& groupId);
    // Kept only when it was worked out for the current choices.
    void setResolution(const CloudMergeChoices& choices, CloudPreviewResolution resolution);

private:
    void choicesChanged();

    LocalSyncCapture capture_;
    CloudSnapshot snapshot_;
    CloudSyncPlan plan_;
    std::optional<CloudMergePlan> merge_;
    qint64 createdAt_;
    CloudMergeChoices choices_;
    CloudPreviewResolution resolution_;
    // The choices the resolution belongs to; none while it is missing.
    std::optional<CloudMergeChoices> resolvedFor_;
    std::optional<QString> sourceResolutionId_;
    std::optional<CloudConflictSide> recoverySource_;
};

// The cloud sync controller of one open account space: previews a synchronisation (pull, compare
// with baseline and local data, merge plan when both sides changed), takes the user's side for
// every conflict group, carries out the confirmed preview, re-sends an unacknowledged batch, lists
// and opens the history and restores one side of a history record as local changes. It also runs
// the automatic sync, with which it shares its busy flag. Nothing is written locally or remotely
// before the user confirms, and every write is checked again against what the preview was built
// from.
class CloudSyncController final : public CloudSyncControl {
    Q_OBJECT
public:
    CloudSyncController(CloudApplyCallbacks callbacks, std::unique_ptr<CloudSyncGateway> gateway,
                        SqliteCloudSyncRepository& repository, Clock& clock, IdSource& ids);
    ~CloudSyncController() override;

    bool busy() const override { return busy_; }
    bool disposed() const { return disposed_; }
    std::optional<QString> message() const override { return message_; }
    std::optional<QString> notice() const override { return notice_; }
    bool previewIsRecovery() const override { return preview_ && preview_->sourceResolutionId().has_value(); }
    const std::optional<LocalSyncCapture>& capture() const { return capture_; }
    std::shared_ptr<const CloudSyncPreview> preview() const { return preview_; }
    const QList<CloudAssignmentIssue>& assignmentIssues() const { return assignmentIssues_; }
    const QList<CloudResolutionSummary>& history() const { return history_; }
    bool hasMoreHistory() const { return hasMoreHistory_; }
    const std::optional<CloudResolutionRecord>& openedResolution() const { return openedResolution_; }
    bool reloadPending() const { return reloadPending_; }
    // The last capture's local tables differ from its baseline.
    bool hasLocalChanges() const;

    QCoro::Task<bool> load() override;
    QCoro::Task<bool> preparePreview() override;
    QCoro::Task<bool> confirm() override;
    QCoro::Task<bool> retryPending() override;
    QCoro::Task<bool> loadHistory() override;
    QCoro::Task<bool> loadMoreHistory() override;
    QCoro::Task<bool> readResolution(QString id) override;
    QCoro::Task<bool> previewRecovery(QString id, CloudConflictSide side) override;
    QCoro::Task<CloudAutoSyncResult> synchronizeAutomatically(AutoSyncCallbacks callbacks) override;

    // Records a choice unless that side is restricted (the restriction becomes the message).
    void chooseConflict(const QString& groupId, CloudConflictSide side);
    void clearConflictChoice(const QString& groupId);
    void cancelPreview();

    QCoro::Task<> close() override;
    void dispose() override;

    static QString genericFailureText();

private:
    using Step = std::function<QCoro::Task<>()>;

    QCoro::Task<bool> run(Step step);
    void notify();
    // The capture, read on a worker.
    QCoro::Task<LocalSyncCapture> readCapture();
    // A preview whose choices leave no conflict open gets its resolution from a worker; one runs
    // at a time, and a run whose choices changed meanwhile is followed by another.
    void resolveLater();
    static QCoro::Task<> resolveInBackground(QPointer<CloudSyncController> self,
                                             std::shared_ptr<CloudSyncPreview> preview);
    // A preview waiting for its resolution gets it before it is confirmed.
    QCoro::Task<> settleResolution(std::shared_ptr<CloudSyncPreview> preview);

    QCoro::Task<> loadStep();
    QCoro::Task<> previewStep();
    QCoro::Task<> confirmStep();
    QCoro::Task<> confirmWithoutMerge(const LocalSyncCapture& capture, const CloudSnapshot& snapshot,
                                      std::shared_ptr<CloudSyncPreview> preview);
    QCoro::Task<> confirmMerge(const LocalSyncCapture& capture, const CloudSnapshot& snapshot,
                               std::shared_ptr<CloudSyncPreview> preview);
    QCoro::Task<> confirmRecovery(const LocalSyncCapture& capture, std::shared_ptr<CloudSyncPreview> preview);
    QCoro::Task<> retryStep();
    QCoro::Task<> historyStep(bool more);
    QCoro::Task<> readResolutionStep(QString id);
    QCoro::Task<> recoveryStep(QString id, CloudConflictSide side);
    // Pushes the stored batch with its own id and expected version; the check guards every write.
    QCoro::Task<> sendPending(LocalSyncPending pending, std::function<void()> check);
    QCoro::Task<> reloadAfterManualApply();
    // A manual write to the local data, made between the shell's prepare and finish and followed by
    // a reload; finish runs whether or not it succeeded. The write (the commit, on the store's
    // worker, of a write the store worked out before) answers a batch to send before finish, if
    // any; written runs once it has committed. Without a write the last one is only reloaded.
    using LocalWrite = std::function<QCoro::Task<std::optional<LocalSyncPending>>()>;
    QCoro::Task<> applyManually(LocalWrite write, std::function<void()> written = {});

    // The still-valid test of an automatic run: after every wait, and as the commit check of every
    // write of the run.
    std::function<void()> automaticCheck(const AutoSyncCallbacks& callbacks);
    QCoro::Task<CloudAutoSyncResult> automaticStep(AutoSyncCallbacks callbacks);
    QCoro::Task<CloudAutoSyncResult> automaticMerge(AutoSyncCallbacks callbacks, LocalSyncCapture capture,
                                                    CloudSnapshot snapshot);

    static QList<CloudAssignmentIssue> assignmentIssuesOf(const SyncTables& tables, CloudAssignmentIssueSource source);
    // Refuses a dataset with assignment tasks that lack their instance; the look goes through every
    // task of the space, so on a worker.
    QCoro::Task<> checkAssignments(SyncTables tables, CloudAssignmentIssueSource source);
    void refuseAssignments(const QList<CloudAssignmentIssue>& issues);

    CloudApplyCallbacks callbacks_;
    std::unique_ptr<CloudSyncGateway> gateway_;
    SqliteCloudSyncRepository& repository_;
    Clock& clock_;
    IdSource& ids_;

    bool busy_ = false;
    bool disposed_ = false;
    bool reloadPending_ = false;
    std::optional<QString> message_;
    std::optional<QString> notice_;
    std::optional<LocalSyncCapture> capture_;
    std::shared_ptr<CloudSyncPreview> preview_;
    QList<CloudAssignmentIssue> assignmentIssues_;
    QList<CloudResolutionSummary> history_;
    bool hasMoreHistory_ = false;
    std::optional<CloudResolutionRecord> openedResolution_;
    // The preview whose resolution a worker is working out.
    std::shared_ptr<CloudSyncPreview> resolvingPreview_;
};

} // namespace velorin
