/*
 * Runs manual and automatic cloud sync of one account space, one operation at a time under busy_.
 * A manual operation passes its step to run(), which turns exceptions into message_; an automatic
 * run lets them reach its caller. A preview captures the local tables, pulls the cloud's and plans
 * a direction or a merge; confirming checks that neither side has moved, then writes locally,
 * uploads or both. An upload is a pending batch that stays in the repository until the cloud
 * acknowledges or refuses it. Heavy comparisons run on a worker, and each wait is followed by a
 * check that the controller still exists.
 */
#include "application/sync/cloud_sync_controller.h"

#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/tasks/velo_task.h"
#include "platform/attempt.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/id_source.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcSync, "velorin.sync")

const QString kGenericText = QStringLiteral("同步未完成，本机资料已保留，请重试。");
const QString kPendingPreviewText = QStringLiteral("上次同步尚未得到确认，请先重试未完成批次。");
const QString kLocalMovedText = QStringLiteral("本机资料已变化，请重新预览。");
const QString kCloudOlderText =
    QStringLiteral("云端版本早于本机已确认版本，可能更换或重置过服务端。已停止同步并保留本机资料。");
const QString kConfirmFirstText = QStringLiteral("请先完成冲突选择并核对预览。");
const QString kCloudMovedText = QStringLiteral("云端资料已变化，请重新预览；本次尚未传输本机资料。");
const QString kAckMismatchText = QStringLiteral("云端确认与本次同步批次不匹配，保留批次等待重试。");
const QString kNoPendingText = QStringLiteral("没有待确认的同步批次，请重新预览。");
const QString kRecoveryPendingText = QStringLiteral("请先重试并确认未完成的同步批次，再恢复历史。");

const QString kConflictNotice =
    QStringLiteral("本机与云端都有修改。请核对可合并内容，并为冲突逐组选择；确认前双方资料保持不变。");
const QString kUploadedNotice = QStringLiteral("本机业务资料已同步到云端。附件文件与提醒设置仍保存在本机。");
const QString kUnchangedNotice = QStringLiteral("本机与云端业务资料一致。");
const QString kDownloadedNotice = QStringLiteral("云端业务资料已同步到本机。请检查日程，按本机需要设置提醒。");
const QString kMergedNotice = QStringLiteral("冲突处理已完成并同步。处理前的双方内容已保存在本机「处理历史」中。");
const QString kMoreChangesNotice = QStringLiteral("本次批次已确认；本机还有新的修改，请再次预览同步。");
const QString kRecoveredNotice = QStringLiteral("历史内容已作为本机修改恢复，云端未改动。可进入云同步重新预览。");
const QString kRetriedMoreNotice = QStringLiteral("上次同步已确认；本机还有新修改，请再次预览同步。");
const QString kRetriedNotice = QStringLiteral("上次同步已确认。可再次预览，检查其他设备是否有更新。");
const QString kRecoveryNotice = QStringLiteral("这是恢复到本机的预览，不会连接或改写云端。确认后可再手动预览云同步。");

const QString kAutoPausedText = QStringLiteral("当前自动同步已暂停，未确认内容已保留。");
const QString kAutoOlderText = QStringLiteral("云端版本早于本机已确认版本，已暂停自动同步并保留资料。");
const QString kAutoBackText = QStringLiteral("云端版本倒退，已暂停自动同步并保留资料。");
const QString kEditingText = QStringLiteral("正在编辑，云端更新稍后应用。");

constexpr int kHistoryPage = 20;
// historyStep() lists by this page size, so it has to match what the repository keeps.
static_assert(kHistoryPage == SqliteCloudSyncRepository::kKeptHistory, "the history keeps one page of the list");

CloudAutoSyncResult autoResult(CloudAutoSyncStatus status)
{
    switch (status) {
    case CloudAutoSyncStatus::synced:
        return {status, QStringLiteral("已同步")};
    case CloudAutoSyncStatus::localPending:
        return {status, QStringLiteral("本机还有新修改，等待同步。")};
    case CloudAutoSyncStatus::deferred:
        return {status, QStringLiteral("等待当前操作结束后同步，已有资料保留。")};
    case CloudAutoSyncStatus::conflict:
        return {status, QStringLiteral("有需要核对的云端修改，请进入云同步处理；双方资料已保留。")};
    case CloudAutoSyncStatus::needsSetup:
        return {status, QStringLiteral("请先预览并确认一次云同步，再自动同步这个账号空间。")};
    }
    return {CloudAutoSyncStatus::deferred, QString()};
}

// Errors after which sending the same batch again cannot help: sendPending() discards the batch
// for these and keeps it for others, such as a lost connection.
bool isRejection(CloudSyncErrorKind kind)
{
    return kind == CloudSyncErrorKind::versionConflict || kind == CloudSyncErrorKind::identityConflict
           || kind == CloudSyncErrorKind::payloadRejected;
}

// Two captures agree only if neither has a pending batch. The local tables are not compared here;
// the generation stands for them, and confirmStep() compares them as well.
bool sameCaptureState(const LocalSyncCapture& a, const LocalSyncCapture& b)
{
    return a.generation == b.generation && !a.pending && !b.pending && a.baseVersion == b.baseVersion
           && sameSyncTables(a.baseline, b.baseline);
}

// What a worker works out for a preview: the plan, the merge when both sides changed and, when
// the merge leaves no conflict to choose, its resolution; or the assignment issues that stop it.
struct PreviewParts {
    // Stays empty when issues stop the preview, so the issues must be looked at before the plan is
    // used.
    std::optional<CloudSyncPlan> plan;
    std::optional<CloudMergePlan> merge;
    std::optional<CloudPreviewResolution> resolution;
    QList<CloudAssignmentIssue> issues;
};

// A merge without conflicts resolves at once, with no choices.
void resolveWithoutChoices(PreviewParts& parts, qint64 createdAt)
{
    if (parts.merge && parts.merge->conflicts().empty())
        parts.resolution = resolveCloudMerge(*parts.merge, CloudMergeChoices(), createdAt);
}

} // namespace

// Turns a refused merge into an error text, so that the preview can show why these choices do not
// fit together. Other exceptions pass through. It works only on its arguments, which lets it run
// on a worker.
CloudPreviewResolution resolveCloudMerge(const CloudMergePlan& merge, const CloudMergeChoices& choices, qint64 at)
{
    CloudPreviewResolution resolution;
    try {
        resolution.result = merge.resolve(choices, at);
    } catch (const FormatError& error) {
        resolution.error = error.text();
    } catch (const StateError& error) {
        resolution.error = error.text();
    }
    return resolution;
}

QString cloudAssignmentIssueSourceLabel(CloudAssignmentIssueSource source)
{
    switch (source) {
    case CloudAssignmentIssueSource::local:
        return QStringLiteral("这台设备");
    case CloudAssignmentIssueSource::remote:
        return QStringLiteral("云端");
    case CloudAssignmentIssueSource::baseline:
        return QStringLiteral("上次同步基线");
    }
    return QString();
}

// ---- the preview ----

CloudSyncPreview::CloudSyncPreview(LocalSyncCapture capture, CloudSnapshot snapshot, CloudSyncPlan plan,
                                   std::optional<CloudMergePlan> merge, qint64 createdAt,
                                   std::optional<QString> sourceResolutionId,
                                   std::optional<CloudConflictSide> recoverySource)
    : capture_(std::move(capture)), snapshot_(std::move(snapshot)), plan_(std::move(plan)), merge_(std::move(merge)),
      createdAt_(createdAt), sourceResolutionId_(std::move(sourceResolutionId)), recoverySource_(recoverySource)
{
}

// Counts conflict groups without a choice: groups a, b and c with a choice for a give 2. Without a
// merge there is nothing to choose, hence 0.
int CloudSyncPreview::unresolvedCount() const
{
    if (!merge_)
        return 0;
    int count = 0;
    for (const CloudMergeConflict& conflict : merge_->conflicts()) {
        if (!choices_.contains(conflict.groupId))
            ++count;
    }
    return count;
}

// With a merge, having chosen for every group is not enough: the resolution must have been worked
// out and accepted.
bool CloudSyncPreview::canConfirm() const
{
    if (merge_)
        return result().has_value();
    return plan_.direction() != CloudSyncDirection::conflict;
}

// True when every group has a choice but the resolution for exactly these choices is still to
// come. An empty resolvedFor_ differs even from an empty set of choices, so a merge without
// conflicts also counts until it is resolved.
bool CloudSyncPreview::resolving() const
{
    return merge_ && unresolvedCount() == 0 && resolvedFor_ != choices_;
}

// A second choice for the same group replaces the first. Whether the group exists and allows this
// side is checked by chooseConflict(), not here.
void CloudSyncPreview::choose(const QString& groupId, CloudConflictSide side)
{
    choices_.insert(groupId, side);
    choicesChanged();
}

void CloudSyncPreview::clearChoice(const QString& groupId)
{
    choices_.remove(groupId);
    choicesChanged();
}

// The result and its refusal belong to the choices they were worked out for.
void CloudSyncPreview::choicesChanged()
{
    resolution_ = CloudPreviewResolution();
    // Makes resolving() true again as soon as no group lacks a choice.
    resolvedFor_.reset();
}

void CloudSyncPreview::setResolution(const CloudMergeChoices& choices, CloudPreviewResolution resolution)
{
    // A worker may finish after the choices have changed; its answer belongs to the old ones and
    // is dropped.
    if (!merge_ || choices != choices_ || unresolvedCount() > 0)
        return;
    resolution_ = std::move(resolution);
    // Recorded for a refusal too. Otherwise resolving() would stay true and the loops that wait on
    // it would work out the same refusal again without end.
    resolvedFor_ = choices;
}

// ---- the controller ----

CloudSyncController::CloudSyncController(CloudApplyCallbacks callbacks, std::unique_ptr<CloudSyncGateway> gateway,
                                         SqliteCloudSyncRepository& repository, Clock& clock, IdSource& ids)
    : callbacks_(std::move(callbacks)), gateway_(std::move(gateway)), repository_(repository), clock_(clock), ids_(ids)
{
}

CloudSyncController::~CloudSyncController() = default;

QString CloudSyncController::genericFailureText() { return kGenericText; }

bool CloudSyncController::hasLocalChanges() const { return capture_ && capture_->localChanged; }

void CloudSyncController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

QCoro::Task<LocalSyncCapture> CloudSyncController::readCapture() { return repository_.capture(); }

// The frame around every manual operation: returns false at once when busy or disposed, clears the
// old message and notice, runs the step, and reports a failure as message_ instead of throwing.
// True means that the step ran to its end.
QCoro::Task<bool> CloudSyncController::run(Step step)
{
    if (busy_ || disposed_)
        co_return false;
    // The controller may be destroyed during a wait; members may be touched afterwards only if
    // this is still set.
    QPointer<CloudSyncController> self(this);
    busy_ = true;
    message_.reset();
    notice_.reset();
    notify();
    // The identity check sits inside the attempt, so its refusal is reported like any failure of
    // the step.
    auto stepping = attempt([&] {
        callbacks_.checkIdentity();
        return step();
    });
    const std::exception_ptr failure = (co_await stepping).failure;
    if (!self)
        co_return false;
    if (!failure) {
        busy_ = false;
        notify();
        co_return true;
    }
    // These three types carry a text meant for display. Of anything else only the type is logged,
    // and the generic sentence is shown.
    try {
        std::rethrow_exception(failure);
    } catch (const CloudSyncException& error) {
        message_ = error.text();
    } catch (const StateError& error) {
        message_ = error.text();
    } catch (const FormatError& error) {
        message_ = error.text();
    } catch (...) {
        qCWarning(lcSync, "A cloud sync operation failed (%s).", errorTypeName(failure));
        message_ = kGenericText;
    }
    // A failed step may still have changed local state, for example by leaving a pending batch, so
    // the capture is read again for display. A failure of this read is ignored: the message of the
    // step matters more.
    auto reading = attempt([&] {
        callbacks_.checkIdentity();
        return readCapture();
    });
    Attempt<LocalSyncCapture> read = co_await reading;
    if (!self)
        co_return false;
    if (read.value)
        capture_ = std::move(*read.value);
    // Released only after the second read, so no other operation can begin in between.
    busy_ = false;
    notify();
    co_return false;
}

QCoro::Task<bool> CloudSyncController::load()
{
    // The steps report trouble by throwing and never touch busy_; run() does both for them.
    return run([this] { return loadStep(); });
}

QCoro::Task<bool> CloudSyncController::preparePreview()
{
    return run([this] { return previewStep(); });
}

QCoro::Task<bool> CloudSyncController::confirm()
{
    return run([this] { return confirmStep(); });
}

QCoro::Task<bool> CloudSyncController::retryPending()
{
    return run([this] { return retryStep(); });
}

QCoro::Task<bool> CloudSyncController::loadHistory()
{
    return run([this] { return historyStep(false); });
}

QCoro::Task<bool> CloudSyncController::loadMoreHistory()
{
    return run([this] { return historyStep(true); });
}

QCoro::Task<bool> CloudSyncController::readResolution(QString id)
{
    // The id is copied into the lambda, which run() keeps in its own frame for as long as the step
    // lasts.
    return run([this, id] { return readResolutionStep(id); });
}

QCoro::Task<bool> CloudSyncController::previewRecovery(QString id, CloudConflictSide side)
{
    return run([this, id, side] { return recoveryStep(id, side); });
}

// ---- assignments ----

QList<CloudAssignmentIssue> CloudSyncController::assignmentIssuesOf(const SyncTables& tables,
                                                                    CloudAssignmentIssueSource source)
{
    // First collects the task ids that have an instance row, then lists each task whose category
    // needs one and lacks it. With assignments t1 and t2 and an instance for t1 only, the result
    // is one issue, for t2.
    QSet<QString> instanced;
    const CloudTableSpec& instances = cloudSyncTable(sync_table::assignment_instances);
    const int taskColumn = instances.columnIndex(u"task_id");
    for (const SyncRow& row : tables.rows(sync_table::assignment_instances))
        instanced.insert(row.at(taskColumn).toText());
    QList<CloudAssignmentIssue> issues;
    for (const SyncRow& task : tables.rows(sync_table::tasks)) {
        const SyncValue& category = task.value(u"category");
        // A category that is not text or not known is skipped rather than reported.
        const std::optional<TaskCategory> kind =
            category.isText() ? taskCategoryFromName(category.toText()) : std::nullopt;
        if (!kind || !needsAssignmentInstance(*kind))
            continue;
        const QString id = task.value(u"id").toText();
        if (instanced.contains(id))
            continue;
        // Deleted tasks are listed too; the last two fields tell a missing course and a deletion.
        issues.append(CloudAssignmentIssue{source, id, task.value(u"title").toText(), task.value(u"course_id").isNull(),
                                           !task.value(u"deleted_at").isNull()});
    }
    return issues;
}

// Lists on a worker and throws in the awaiting step when there is an issue. The tables are taken
// by value because the worker needs its own copy.
QCoro::Task<> CloudSyncController::checkAssignments(SyncTables tables, CloudAssignmentIssueSource source)
{
    QPointer<CloudSyncController> self(this);
    auto listing = runOnWorker<QList<CloudAssignmentIssue>>(
        [tables = std::move(tables), source] { return assignmentIssuesOf(tables, source); });
    const QList<CloudAssignmentIssue> issues = co_await listing;
    // An owner gone meanwhile is seen by the caller's own check after the wait.
    if (self)
        refuseAssignments(issues);
}

void CloudSyncController::refuseAssignments(const QList<CloudAssignmentIssue>& issues)
{
    if (issues.isEmpty())
        return;
    // Stored before the throw, so the list outlives the failed step and can be shown beside the
    // message.
    assignmentIssues_ = issues;
    // The label of the first issue speaks for all of them, since one list comes from one source.
    throw StateError(cloudAssignmentIssueSourceLabel(issues.front().source) + QStringLiteral("有 ")
                     + QString::number(issues.size()) + QStringLiteral(" 条作业的关联资料不完整，请查看下方提示。"));
}

// ---- the resolution of a preview ----

void CloudSyncController::resolveLater()
{
    // One background loop per preview is enough: a running one picks up later choices by itself.
    // Nothing starts while a group is still without a choice.
    if (!preview_ || !preview_->resolving() || resolvingPreview_ == preview_)
        return;
    resolvingPreview_ = preview_;
    startDetached(resolveInBackground(this, preview_), "Resolving a sync preview");
}

// Works out the resolution for the current choices and repeats if they changed during the work,
// since setResolution() then dropped the answer. It ends when the preview is replaced, settled or
// lacks a choice again.
QCoro::Task<> CloudSyncController::resolveInBackground(QPointer<CloudSyncController> self,
                                                       std::shared_ptr<CloudSyncPreview> preview)
{
    while (self && self->preview_ == preview && preview->resolving()) {
        // Copies for the worker: the preview may be changed by the user meanwhile.
        const CloudMergeChoices choices = preview->choices();
        const CloudMergePlan merge = *preview->merge();
        const qint64 createdAt = preview->createdAt();
        auto resolving = runOnWorker<CloudPreviewResolution>(
            [merge, choices, createdAt] { return resolveCloudMerge(merge, choices, createdAt); });
        CloudPreviewResolution resolution = co_await resolving;
        if (!self)
            co_return;
        preview->setResolution(choices, std::move(resolution));
        if (self->preview_ == preview && !preview->resolving())
            self->notify();
    }
    // A newer preview may have started its own loop and stored itself here; that entry must stay.
    if (self && self->resolvingPreview_ == preview)
        self->resolvingPreview_.reset();
}

// The same work for confirmStep(), which has to wait for it. It sends no notification, as run()
// does so at the end; the choices cannot change here because chooseConflict() and
// clearConflictChoice() refuse while busy_ is set.
QCoro::Task<> CloudSyncController::settleResolution(std::shared_ptr<CloudSyncPreview> preview)
{
    QPointer<CloudSyncController> self(this);
    while (self && preview->resolving()) {
        const CloudMergeChoices choices = preview->choices();
        const CloudMergePlan merge = *preview->merge();
        const qint64 createdAt = preview->createdAt();
        auto resolving = runOnWorker<CloudPreviewResolution>(
            [merge, choices, createdAt] { return resolveCloudMerge(merge, choices, createdAt); });
        CloudPreviewResolution resolution = co_await resolving;
        if (!self)
            co_return;
        preview->setResolution(choices, std::move(resolution));
    }
}

// ---- the steps of the manual operations ----

QCoro::Task<> CloudSyncController::loadStep()
{
    QPointer<CloudSyncController> self(this);
    auto reading = readCapture();
    LocalSyncCapture capture = co_await reading;
    if (!self)
        co_return;
    // Issues are only listed here, not thrown: loading succeeds with incomplete assignments, while
    // a preview does not.
    auto listing = runOnWorker<QList<CloudAssignmentIssue>>(
        [local = capture.local] { return assignmentIssuesOf(local, CloudAssignmentIssueSource::local); });
    QList<CloudAssignmentIssue> issues = co_await listing;
    if (!self)
        co_return;
    // The members change only after both waits have succeeded, so a failed load keeps the earlier
    // preview and issues.
    capture_ = std::move(capture);
    preview_.reset();
    assignmentIssues_ = std::move(issues);
}

QCoro::Task<> CloudSyncController::previewStep()
{
    QPointer<CloudSyncController> self(this);
    // Dropped before anything can fail, so that a failed attempt does not leave an outdated
    // preview open to confirmation.
    preview_.reset();
    assignmentIssues_.clear();
    auto reading = readCapture();
    const LocalSyncCapture capture = co_await reading;
    if (!self)
        co_return;
    capture_ = capture;
    // A batch without an acknowledgement may or may not have reached the cloud, so a new plan has
    // no firm base until retryStep() has settled it.
    if (capture.pending)
        throw StateError(kPendingPreviewText);
    // The local side is checked before the pull, so a local fault is reported without any network
    // use.
    auto checking = checkAssignments(capture.local, CloudAssignmentIssueSource::local);
    co_await checking;
    if (!self)
        co_return;
    auto pullTask = gateway_->pull();
    const CloudSnapshot snapshot = co_await pullTask;
    if (!self)
        co_return;
    // The account may have changed while the network was awaited.
    callbacks_.checkIdentity();
    // The second capture shows whether the user edited during the pull; the plan must not mix two
    // local states.
    auto readingAgain = readCapture();
    const LocalSyncCapture again = co_await readingAgain;
    if (!self)
        co_return;
    // Kept in the preview and used again on confirming, so the write is worked out with the same
    // time as the preview.
    const qint64 createdAt = clock_.now();
    // The comparisons, the plan and the merge grow with the data; the checks keep their order.
    auto planning = runOnWorker<PreviewParts>([capture, again, snapshot, createdAt] {
        if (!sameCaptureState(capture, again))
            throw StateError(kLocalMovedText);
        // A server at version 4 against a confirmed base of 5 has lost something this device had
        // seen; planning on it could take missing rows for deletions.
        if (snapshot.serverVersion() < capture.baseVersion)
            throw StateError(kCloudOlderText);
        PreviewParts parts;
        // Returned instead of thrown, because storing the list touches a member and has to happen
        // back on the controller's side, in refuseAssignments().
        parts.issues = assignmentIssuesOf(snapshot.tables(), CloudAssignmentIssueSource::remote);
        if (!parts.issues.isEmpty())
            return parts;
        parts.plan = planCloudSync(capture.baseline, capture.local, snapshot.tables());
        if (parts.plan->direction() == CloudSyncDirection::conflict) {
            // The baseline matters only to a merge, so its issues stop the preview in this case
            // alone.
            parts.issues = assignmentIssuesOf(capture.baseline, CloudAssignmentIssueSource::baseline);
            if (!parts.issues.isEmpty())
                return parts;
            parts.merge = planCloudMerge(capture.baseline, capture.local, snapshot.tables());
            resolveWithoutChoices(parts, createdAt);
        }
        return parts;
    });
    PreviewParts parts = co_await planning;
    if (!self)
        co_return;
    // Has to come before parts.plan is used, which is empty when there are issues.
    refuseAssignments(parts.issues);
    // Read before the plan is moved into the preview.
    const bool conflict = parts.plan->direction() == CloudSyncDirection::conflict;
    preview_ = std::make_shared<CloudSyncPreview>(capture, snapshot, std::move(*parts.plan), std::move(parts.merge),
                                                  createdAt);
    if (parts.resolution)
        preview_->setResolution(CloudMergeChoices(), std::move(*parts.resolution));
    if (conflict)
        notice_ = kConflictNotice;
}

// Confirms what was previewed and nothing else: both the local tables and the cloud snapshot are
// read again and compared with the preview, and any difference drops it. After that the preview
// decides between recovery, merge and a plain direction.
QCoro::Task<> CloudSyncController::confirmStep()
{
    QPointer<CloudSyncController> self(this);
    // An own reference, because the steps below reset preview_ while the object is still in use.
    const std::shared_ptr<CloudSyncPreview> preview = preview_;
    if (preview) {
        // The last choice may have been made a moment ago; without this wait canConfirm() would
        // refuse a preview that is merely unfinished.
        auto settling = settleResolution(preview);
        co_await settling;
        if (!self)
            co_return;
    }
    if (!preview || !preview->canConfirm())
        throw StateError(kConfirmFirstText);
    auto reading = readCapture();
    const LocalSyncCapture capture = co_await reading;
    if (!self)
        co_return;
    const LocalSyncCapture& previewed = preview->capture();
    // Compares the local tables in addition to the generation and baseline, so that what is
    // written is exactly what was shown.
    auto comparing = runOnWorker<bool>([capture, previewed] {
        return sameCaptureState(capture, previewed) && sameSyncTables(capture.local, previewed.local);
    });
    const bool same = co_await comparing;
    if (!self)
        co_return;
    if (!same) {
        preview_.reset();
        throw StateError(kLocalMovedText);
    }
    try {
        // A recovery concerns local data only, so it skips the pull. It also sets its own capture
        // and notice, hence the early return.
        if (preview->sourceResolutionId()) {
            auto recoveryTask = confirmRecovery(capture, preview);
            co_await recoveryTask;
            co_return;
        }
        auto pullTask = gateway_->pull();
        const CloudSnapshot snapshot = co_await pullTask;
        if (!self)
            co_return;
        callbacks_.checkIdentity();
        const CloudSnapshot& previewedSnapshot = preview->snapshot();
        // Version and content must both match. The same version with different tables counts as a
        // change.
        auto comparingCloud = runOnWorker<bool>([snapshot, previewedSnapshot] {
            return snapshot.serverVersion() == previewedSnapshot.serverVersion()
                   && sameSyncTables(snapshot.tables(), previewedSnapshot.tables());
        });
        const bool sameCloud = co_await comparingCloud;
        if (!self)
            co_return;
        if (!sameCloud) {
            preview_.reset();
            throw StateError(kCloudMovedText);
        }
        if (preview->merge()) {
            auto mergeTask = confirmMerge(capture, snapshot, preview);
            co_await mergeTask;
        } else {
            auto plainTask = confirmWithoutMerge(capture, snapshot, preview);
            co_await plainTask;
        }
    } catch (const StaleSyncStateError&) {
        // The local data moved while the write was worked out: nothing was written.
        if (self)
            preview_.reset();
        // Replaces the repository's internal error with the sentence that asks for a new preview.
        throw StateError(kLocalMovedText);
    }
    if (!self)
        co_return;
    preview_.reset();
    auto readingAfter = readCapture();
    LocalSyncCapture after = co_await readingAfter;
    if (!self)
        co_return;
    capture_ = std::move(after);
    // Edits made while the operation ran replace the success notice of the branch, since the two
    // sides already differ again.
    if (hasLocalChanges())
        notice_ = kMoreChangesNotice;
}

// Carries out a preview in which at most one side changed. The references stay valid because
// confirmStep() keeps the objects in its frame while it waits.
QCoro::Task<> CloudSyncController::confirmWithoutMerge(const LocalSyncCapture& capture, const CloudSnapshot& snapshot,
                                                       std::shared_ptr<CloudSyncPreview> preview)
{
    QPointer<CloudSyncController> self(this);
    const auto check = callbacks_.checkIdentity;
    switch (preview->plan().direction()) {
    case CloudSyncDirection::upload: {
        // A first upload marks the space synchronised only when its batch is acknowledged.
        auto preparing = repository_.preparePending(check, capture.generation, snapshot.serverVersion(), ids_.newId(),
                                                    capture.local, true);
        // The batch is recorded before it is sent, so if the connection breaks or the app ends,
        // retryStep() can send the same one again.
        const LocalSyncPending pending = co_await preparing;
        if (!self)
            co_return;
        auto sendTask = sendPending(pending, check);
        co_await sendTask;
        if (self)
            notice_ = kUploadedNotice;
        break;
    }
    // Nothing is transferred, but the server version and the generation are recorded as confirmed,
    // so later runs can see that both sides agree.
    case CloudSyncDirection::unchanged: {
        auto acknowledging =
            repository_.acknowledgeUnchanged(check, capture.generation, snapshot.serverVersion(), preview->plan().local());
        co_await acknowledging;
        if (self)
            notice_ = kUnchangedNotice;
        break;
    }
    case CloudSyncDirection::download: {
        // The write is planned before applyManually() begins, which keeps the stretch between
        // prepare() and finish() short.
        auto planning = repository_.planFinish(capture.generation, snapshot.serverVersion(), preview->plan().remote());
        const PreparedSyncWrite write = co_await planning;
        if (!self)
            co_return;
        auto applyTask = applyManually([this, write, check] { return repository_.commit(write, check); });
        co_await applyTask;
        if (!self)
            co_return;
        notice_ = kDownloadedNotice;
        break;
    }
    // canConfirm() already refuses a conflict without a merge; the case completes the switch.
    case CloudSyncDirection::conflict:
        throw StateError(kConfirmFirstText);
    }
}

// Writes the merged data locally and sends whatever batch the commit returns. Time and choices
// come from the preview, so the plan follows what the user saw.
QCoro::Task<> CloudSyncController::confirmMerge(const LocalSyncCapture& capture, const CloudSnapshot& snapshot,
                                                std::shared_ptr<CloudSyncPreview> preview)
{
    QPointer<CloudSyncController> self(this);
    auto planning = repository_.planResolution(preview->createdAt(), preview->choices(), capture, snapshot, ids_.newId());
    const PreparedSyncWrite write = co_await planning;
    if (!self)
        co_return;
    // The second lambda runs right after the commit. From then on the preview describes replaced
    // data, and it must be gone even if the reload or the push fails.
    auto applyTask = applyManually([this, write] { return repository_.commit(write, callbacks_.checkIdentity); },
                                   [this] { preview_.reset(); });
    co_await applyTask;
    if (!self)
        co_return;
    notice_ = kMergedNotice;
}

// Applies a restored side of an old resolution to this device. The preview carries the id of that
// resolution and the side, which the repository is given along with the choices.
QCoro::Task<> CloudSyncController::confirmRecovery(const LocalSyncCapture& capture,
                                                   std::shared_ptr<CloudSyncPreview> preview)
{
    QPointer<CloudSyncController> self(this);
    auto planning = repository_.planRecovery(preview->createdAt(), preview->choices(), capture, ids_.newId(),
                                             preview->recoverySource().value_or(CloudConflictSide::local),
                                             *preview->sourceResolutionId());
    const PreparedSyncWrite write = co_await planning;
    if (!self)
        co_return;
    auto applyTask = applyManually([this, write] { return repository_.commit(write, callbacks_.checkIdentity); },
                                   [this] { preview_.reset(); });
    co_await applyTask;
    if (!self)
        co_return;
    // Read here because confirmStep() returns straight after a recovery and skips its own final
    // read.
    auto reading = readCapture();
    LocalSyncCapture after = co_await reading;
    if (!self)
        co_return;
    capture_ = std::move(after);
    notice_ = kRecoveredNotice;
}

// Pushes one batch and settles it. An acknowledgement closes it, a definite refusal discards it,
// and any other error leaves it pending for a retry. The check runs before each step that acts on
// the account, as the waits between them may have made it void.
QCoro::Task<> CloudSyncController::sendPending(LocalSyncPending pending, std::function<void()> check)
{
    QPointer<CloudSyncController> self(this);
    check();
    CloudPushAck ack;
    std::exception_ptr refusal;
    try {
        auto pushTask = gateway_->push(pending.requestId, pending.expectedVersion, pending.tables);
        ack = co_await pushTask;
    } catch (const CloudSyncException& error) {
        if (!self || !(isRejection(error.kind()) || dynamic_cast<const CloudBatchRefusedException*>(&error)))
            throw;
        // Kept for later, because C++ does not allow co_await inside a catch handler and the
        // discard has to be awaited.
        refusal = std::current_exception();
    }
    if (refusal) {
        check();
        // A refused batch would block every later preview as pending; discarding it lets the user
        // start over from a new one.
        auto discarding = repository_.discardRejectedPending(check, pending.requestId);
        co_await discarding;
        if (self)
            preview_.reset();
        // The refusal still reaches the caller, so its reason is reported.
        std::rethrow_exception(refusal);
    }
    if (!self)
        co_return;
    check();
    // One batch raises the server version by exactly one: sent against version 7, it must come
    // back with its own id and version 8. Anything else keeps the batch pending.
    if (ack.batchId != pending.requestId || ack.serverVersion != pending.expectedVersion + 1)
        throw FormatError(kAckMismatchText);
    auto acknowledging = repository_.acknowledgePending(check, pending.requestId, ack.serverVersion);
    co_await acknowledging;
}

QCoro::Task<> CloudSyncController::reloadAfterManualApply()
{
    QPointer<CloudSyncController> self(this);
    // Stays set if the reload throws, which tells retryStep() that the screens still show the data
    // from before the write.
    reloadPending_ = true;
    auto reloadTask = callbacks_.reload();
    co_await reloadTask;
    if (self)
        reloadPending_ = false;
}

// Brackets a local write with prepare() and finish(): write, reload the screens, then push the
// batch if the commit returned one. The reload comes first so that the screens match the database
// even if the push fails. An empty write only reloads.
QCoro::Task<> CloudSyncController::applyManually(LocalWrite write, std::function<void()> written)
{
    QPointer<CloudSyncController> self(this);
    std::exception_ptr failure;
    try {
        auto prepareTask = callbacks_.prepare();
        co_await prepareTask;
        if (!self)
            co_return;
        std::optional<LocalSyncPending> pending;
        if (write) {
            // Checked again after prepare(), which may have waited, and directly before the write.
            callbacks_.checkIdentity();
            auto writing = write();
            pending = co_await writing;
            if (!self)
                co_return;
            if (written)
                written();
        }
        auto reloadTask = reloadAfterManualApply();
        co_await reloadTask;
        if (self && pending) {
            auto sendTask = sendPending(*pending, callbacks_.checkIdentity);
            co_await sendTask;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Runs after success and failure alike, before the error is passed on; otherwise a failure
    // would leave the preparation in force.
    callbacks_.finish();
    if (failure)
        std::rethrow_exception(failure);
}

// Sends the stored batch again under its old request id, then reads the state anew. Used when an
// earlier attempt ended without an acknowledgement.
QCoro::Task<> CloudSyncController::retryStep()
{
    QPointer<CloudSyncController> self(this);
    auto reading = readCapture();
    const LocalSyncCapture capture = co_await reading;
    if (!self)
        co_return;
    // The batch may have been settled since the panel was drawn, for instance by an automatic run.
    if (!capture.pending)
        throw StateError(kNoPendingText);
    if (reloadPending_) {
        // The screens have not yet reloaded the last manual write.
        auto applyTask = applyManually(LocalWrite());
        co_await applyTask;
        if (!self)
            co_return;
    }
    auto sendTask = sendPending(*capture.pending, callbacks_.checkIdentity);
    co_await sendTask;
    if (!self)
        co_return;
    auto readingAfter = readCapture();
    LocalSyncCapture after = co_await readingAfter;
    if (!self)
        co_return;
    capture_ = std::move(after);
    // A preview made before the acknowledgement rests on an older base.
    preview_.reset();
    notice_ = hasLocalChanges() ? kRetriedMoreNotice : kRetriedNotice;
}

QCoro::Task<> CloudSyncController::historyStep(bool more)
{
    QPointer<CloudSyncController> self(this);
    const int offset = more ? int(history_.size()) : 0;
    // Asks for one row more than a page to learn whether there are others: 21 rows show 20 and set
    // hasMoreHistory_, 20 rows or fewer clear it.
    auto listing = repository_.listResolutions(kHistoryPage + 1, offset);
    const QList<CloudResolutionSummary> rows = co_await listing;
    if (!self)
        co_return;
    callbacks_.checkIdentity();
    // Cleared only now, so a failed refresh keeps the list already shown.
    if (!more)
        history_.clear();
    history_.append(rows.mid(0, kHistoryPage));
    hasMoreHistory_ = rows.size() > kHistoryPage;
}

QCoro::Task<> CloudSyncController::readResolutionStep(QString id)
{
    QPointer<CloudSyncController> self(this);
    auto reading = repository_.readResolution(id);
    CloudResolutionRecord record = co_await reading;
    if (!self)
        co_return;
    openedResolution_ = std::move(record);
    callbacks_.checkIdentity();
}

// Previews bringing back one side of an earlier resolution. It builds an ordinary preview whose
// source id later leads confirmStep() to confirmRecovery().
QCoro::Task<> CloudSyncController::recoveryStep(QString id, CloudConflictSide side)
{
    QPointer<CloudSyncController> self(this);
    preview_.reset();
    auto reading = readCapture();
    const LocalSyncCapture capture = co_await reading;
    if (!self)
        co_return;
    // A recovery would change the local data under a batch whose fate is still open.
    if (capture.pending)
        throw StateError(kRecoveryPendingText);
    auto readingRecord = repository_.readResolution(id);
    const CloudResolutionRecord record = co_await readingRecord;
    if (!self)
        co_return;
    callbacks_.checkIdentity();
    const qint64 createdAt = clock_.now();
    auto planning = runOnWorker<PreviewParts>([record, side, capture, createdAt] {
        const SyncTables& restored = side == CloudConflictSide::local ? record.local() : record.remote();
        PreviewParts parts;
        // A three-way merge with unusual roles: the result of the old resolution is the baseline,
        // the chosen side stands as local, and today's local tables stand as remote. Edits made
        // since that resolution thus appear as changes of the other side and are merged or shown
        // as conflicts, not overwritten unseen.
        parts.merge = planCloudMerge(record.result(), restored, capture.local);
        parts.plan = planCloudSync(record.result(), restored, capture.local);
        resolveWithoutChoices(parts, createdAt);
        return parts;
    });
    PreviewParts parts = co_await planning;
    if (!self)
        co_return;
    capture_ = capture;
    // No pull takes place; the current local tables fill the place of the cloud snapshot.
    CloudSnapshot snapshot(capture.baseVersion, capture.local);
    preview_ = std::make_shared<CloudSyncPreview>(capture, std::move(snapshot), std::move(*parts.plan),
                                                  std::move(parts.merge), createdAt, id, side);
    if (parts.resolution)
        preview_->setResolution(CloudMergeChoices(), std::move(*parts.resolution));
    notice_ = kRecoveryNotice;
}

// ---- conflict choices ----

void CloudSyncController::chooseConflict(const QString& groupId, CloudConflictSide side)
{
    // Refused while busy, so the choices cannot move under a confirmation in progress.
    if (busy_ || !preview_ || !preview_->merge())
        return;
    const auto& conflicts = preview_->merge()->conflicts();
    const auto conflict = std::find_if(conflicts.begin(), conflicts.end(),
                                       [&](const CloudMergeConflict& c) { return c.groupId == groupId; });
    // An unknown group is ignored; storing it would leave a choice that matches no conflict.
    if (conflict == conflicts.end())
        return;
    const std::optional<QString>& restriction =
        side == CloudConflictSide::local ? conflict->localRestriction : conflict->remoteRestriction;
    // A restricted side is not chosen; its reason is shown and an earlier choice for the group
    // stays.
    if (restriction) {
        message_ = *restriction;
    } else {
        message_.reset();
        preview_->choose(groupId, side);
        resolveLater();
    }
    notify();
}

void CloudSyncController::clearConflictChoice(const QString& groupId)
{
    if (busy_ || !preview_)
        return;
    preview_->clearChoice(groupId);
    // Usually does nothing, as a group is open again. Clearing a group that had no choice still
    // drops the resolution, though, and this works it out anew.
    resolveLater();
    message_.reset();
    notify();
}

void CloudSyncController::cancelPreview()
{
    if (busy_)
        return;
    // A background resolution notices that preview_ has changed and ends by itself.
    preview_.reset();
    notice_.reset();
    notify();
}

QCoro::Task<> CloudSyncController::close()
{
    QPointer<CloudSyncController> self(this);
    // No worker may outlive the files it reads or writes: the space closes its database after
    // this. Work not begun is refused from now on; a write already running ends whole first.
    auto closing = repository_.close();
    co_await closing;
    if (!self)
        co_return;
    auto disposeTask = gateway_->dispose();
    co_await disposeTask;
}

// Only marks the controller: new operations are refused and notifications stop, while a step
// already running goes on to its end.
void CloudSyncController::dispose() { disposed_ = true; }

// ---- the automatic run ----

QCoro::Task<CloudAutoSyncResult> CloudSyncController::synchronizeAutomatically(AutoSyncCallbacks callbacks)
{
    if (busy_ || disposed_ || !callbacks.stillValid() || preview_)
        co_return autoResult(CloudAutoSyncStatus::deferred);
    QPointer<CloudSyncController> self(this);
    busy_ = true;
    notify();
    std::exception_ptr failure;
    CloudAutoSyncResult result;
    try {
        auto stepTask = automaticStep(callbacks);
        result = co_await stepTask;
    } catch (const StaleSyncStateError&) {
        // Local data moved while a write was worked out: nothing was written; the edits go with
        // the next run.
        result = autoResult(CloudAutoSyncStatus::deferred);
    } catch (...) {
        failure = std::current_exception();
    }
    // busy_ is released before the error is passed on; otherwise a failed run would lock out every
    // later operation.
    if (self) {
        busy_ = false;
        notify();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// Builds the check that the automatic steps use in place of a bare self test: it throws when the
// controller is gone, the identity has changed, or the run is no longer valid. It looks at self
// first, so it may be called after the controller's end.
std::function<void()> CloudSyncController::automaticCheck(const AutoSyncCallbacks& callbacks)
{
    QPointer<CloudSyncController> self(this);
    return [self, callbacks] {
        if (!self)
            throw StateError(kAutoPausedText);
        self->callbacks_.checkIdentity();
        if (self->disposed_ || !callbacks.stillValid())
            throw StateError(kAutoPausedText);
    };
}

// Settles as much as it can from counters before it reads tables or pulls: pending batch, server
// version, then the full comparison. valid() follows each wait, since sync may be switched off or
// the account left at any time.
QCoro::Task<CloudAutoSyncResult> CloudSyncController::automaticStep(AutoSyncCallbacks callbacks)
{
    QPointer<CloudSyncController> self(this);
    const std::function<void()> valid = automaticCheck(callbacks);
    valid();
    LocalSyncMetadata metadata = repository_.metadata();
    valid();
    // A pending batch was confirmed by the student, also the first one of a space: it is sent
    // again as it stands. Only its acknowledgement counts the first synchronisation as done.
    if (!metadata.enabled && !metadata.hasPending)
        co_return autoResult(CloudAutoSyncStatus::needsSetup);
    if (metadata.hasPending) {
        auto reading = readCapture();
        const LocalSyncCapture capture = co_await reading;
        valid();
        if (capture.pending) {
            auto sendTask = sendPending(*capture.pending, valid);
            co_await sendTask;
        }
        valid();
        // Sending the batch changed the base version and perhaps the enabled mark, so the earlier
        // values no longer hold.
        metadata = repository_.metadata();
    }
    valid();
    if (!metadata.enabled)
        co_return autoResult(CloudAutoSyncStatus::needsSetup);
    auto versionTask = gateway_->readVersion();
    const qint64 serverVersion = co_await versionTask;
    valid();
    // The version request took time; an edit or a batch may have arrived meanwhile.
    metadata = self->repository_.metadata();
    valid();
    if (serverVersion < metadata.baseVersion)
        throw CloudSyncException(CloudSyncErrorKind::rejected, kAutoOlderText);
    if (metadata.hasPending)
        co_return autoResult(CloudAutoSyncStatus::deferred);
    // The cheap way out: with server and base both at 5 and no generation beyond the acknowledged
    // one, neither tables nor a pull are needed.
    if (serverVersion == metadata.baseVersion && metadata.changeGeneration == metadata.acknowledgedGeneration)
        co_return autoResult(CloudAutoSyncStatus::synced);

    auto reading = readCapture();
    const LocalSyncCapture capture = co_await reading;
    valid();
    if (capture.pending)
        co_return autoResult(CloudAutoSyncStatus::deferred);
    auto checkingLocal = checkAssignments(capture.local, CloudAssignmentIssueSource::local);
    co_await checkingLocal;
    valid();
    std::optional<CloudSnapshot> snapshot;
    // At an unchanged version the baseline is what the cloud holds, so it serves as the snapshot
    // and saves a pull.
    if (serverVersion == capture.baseVersion) {
        snapshot.emplace(capture.baseVersion, capture.baseline);
    } else {
        auto pullTask = gateway_->pull();
        const CloudSnapshot pulled = co_await pullTask;
        snapshot.emplace(pulled);
    }
    valid();
    // The pull is a second request and may report another version than readVersion() did, so it is
    // checked on its own.
    if (snapshot->serverVersion() < capture.baseVersion)
        throw CloudSyncException(CloudSyncErrorKind::rejected, kAutoBackText);
    auto checkingRemote = checkAssignments(snapshot->tables(), CloudAssignmentIssueSource::remote);
    co_await checkingRemote;
    valid();
    metadata = repository_.metadata();
    valid();
    // The user edited, or a batch appeared, since the capture. Planning on it would be stale, so
    // the run leaves it to the next one.
    if (metadata.changeGeneration != capture.generation || metadata.hasPending
        || metadata.baseVersion != capture.baseVersion)
        co_return autoResult(CloudAutoSyncStatus::deferred);

    const SyncTables baseline = capture.baseline;
    const SyncTables local = capture.local;
    const SyncTables remote = snapshot->tables();
    auto directing = runOnWorker<CloudSyncDirection>(
        [baseline, local, remote] { return planCloudSync(baseline, local, remote).direction(); });
    const CloudSyncDirection direction = co_await directing;
    valid();
    switch (direction) {
    case CloudSyncDirection::unchanged: {
        auto acknowledging =
            repository_.acknowledgeUnchanged(valid, capture.generation, snapshot->serverVersion(), capture.local);
        co_await acknowledging;
        break;
    }
    case CloudSyncDirection::upload: {
        auto preparing = repository_.preparePending(valid, capture.generation, snapshot->serverVersion(), ids_.newId(),
                                                    capture.local);
        // Recorded first and sent second, as with a manual upload, so an interrupted push is
        // picked up as pending by the next run.
        const LocalSyncPending pending = co_await preparing;
        valid();
        auto sendTask = sendPending(pending, valid);
        co_await sendTask;
        break;
    }
    case CloudSyncDirection::download:
    // Changes on both sides need not clash, so this goes to the merge as well, which decides
    // whether a person is needed.
    case CloudSyncDirection::conflict: {
        auto mergeTask = automaticMerge(callbacks, capture, *snapshot);
        const CloudAutoSyncResult merged = co_await mergeTask;
        // Any other status means that nothing was applied, and it is the result of the run.
        if (merged.status != CloudAutoSyncStatus::synced)
            co_return merged;
        break;
    }
    }
    valid();
    metadata = repository_.metadata();
    // An edit made during the run raises changeGeneration past the acknowledged one; with 8
    // against 7 the result is localPending, although the batch itself arrived.
    const bool clean = metadata.changeGeneration == metadata.acknowledgedGeneration && !metadata.hasPending;
    co_return autoResult(clean ? CloudAutoSyncStatus::synced : CloudAutoSyncStatus::localPending);
}

// Takes cloud changes that need no decision: a download, or a merge without conflict groups, rows
// created on both sides or a refused resolution. Applied and recorded in the history like a
// manual merge; synced here means "go on". The write is worked out before the apply begins, so
// that the workspace counts as busy only for its write and the reload.
QCoro::Task<CloudAutoSyncResult> CloudSyncController::automaticMerge(AutoSyncCallbacks callbacks,
                                                                     LocalSyncCapture capture, CloudSnapshot snapshot)
{
    QPointer<CloudSyncController> self(this);
    const SyncTables baseline = capture.baseline;
    const SyncTables local = capture.local;
    const SyncTables remote = snapshot.tables();
    auto planning = runOnWorker<bool>([baseline, local, remote] {
        const CloudMergePlan merge = planCloudMerge(baseline, local, remote);
        // Rows created on both sides count as a decision for the user even without a conflict
        // group, as does a merge that cannot be resolved.
        return merge.conflicts().empty() && merge.aliasCount() == 0 && merge.canResolve();
    });
    const bool mergesOnItsOwn = co_await planning;
    if (!self)
        co_return autoResult(CloudAutoSyncStatus::deferred);
    if (!mergesOnItsOwn)
        co_return autoResult(CloudAutoSyncStatus::conflict);
    // Asked again after each wait and once more inside the commit, because the user can begin to
    // edit at any of these points.
    if (!callbacks.mayApply())
        co_return autoResult(CloudAutoSyncStatus::deferred);
    const std::function<void()> valid = automaticCheck(callbacks);
    valid();
    auto preparing = repository_.planResolution(clock_.now(), CloudMergeChoices(), capture, snapshot, ids_.newId());
    const PreparedSyncWrite write = co_await preparing;
    if (!self)
        co_return autoResult(CloudAutoSyncStatus::deferred);
    valid();
    if (!callbacks.mayApply())
        co_return autoResult(CloudAutoSyncStatus::deferred);
    // Handed to the commit, so that the last look at validity and editing belongs to the write
    // itself.
    const std::function<void()> commitCheck = [valid, callbacks] {
        valid();
        if (!callbacks.mayApply())
            throw StateError(kEditingText);
    };
    std::exception_ptr failure;
    bool deferred = false;
    try {
        auto prepareTask = callbacks.prepare();
        co_await prepareTask;
        valid();
        // Editing began during prepare(): nothing is written, and finish() below still ends the
        // preparation.
        if (!callbacks.mayApply()) {
            deferred = true;
        } else {
            auto committing = self->repository_.commit(write, commitCheck);
            const std::optional<LocalSyncPending> pending = co_await committing;
            // The screens are reloaded before the push, so they show the merged data whatever
            // becomes of the upload.
            auto reloadTask = callbacks.reload();
            co_await reloadTask;
            // Ends the preparation before the push, so the user does not wait for the network.
            callbacks.finish();
            valid();
            if (pending) {
                auto sendTask = self->sendPending(*pending, valid);
                co_await sendTask;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on failure and deferral as well, where the call above was skipped.
    callbacks.finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return autoResult(deferred ? CloudAutoSyncStatus::deferred : CloudAutoSyncStatus::synced);
}

} // namespace velorin
