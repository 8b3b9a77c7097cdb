#include "application/sync/cloud_sync_controller.h"

#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/tasks/velo_task.h"
#include "platform/clock.h"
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

bool isRejection(CloudSyncErrorKind kind)
{
    return kind == CloudSyncErrorKind::versionConflict || kind == CloudSyncErrorKind::identityConflict
           || kind == CloudSyncErrorKind::payloadRejected;
}

bool sameCaptureState(const LocalSyncCapture& a, const LocalSyncCapture& b)
{
    return a.generation == b.generation && !a.pending && !b.pending && a.baseVersion == b.baseVersion
           && sameSyncTables(a.baseline, b.baseline);
}

} // namespace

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
    resolve();
}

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

bool CloudSyncPreview::canConfirm() const
{
    if (merge_)
        return result_.has_value();
    return plan_.direction() != CloudSyncDirection::conflict;
}

void CloudSyncPreview::choose(const QString& groupId, CloudConflictSide side)
{
    choices_.insert(groupId, side);
    resolve();
}

void CloudSyncPreview::clearChoice(const QString& groupId)
{
    choices_.remove(groupId);
    resolve();
}

void CloudSyncPreview::resolve()
{
    result_.reset();
    resolveError_.reset();
    if (!merge_ || unresolvedCount() > 0)
        return;
    try {
        result_ = merge_->resolve(choices_, createdAt_);
    } catch (const FormatError& error) {
        resolveError_ = error.text();
    } catch (const StateError& error) {
        resolveError_ = error.text();
    }
}

// ---- the controller ----

CloudSyncController::CloudSyncController(CloudApplyCallbacks callbacks, std::unique_ptr<CloudSyncGateway> gateway,
                                         SqliteCloudSyncRepository& repository, Clock& clock, IdSource& ids)
    : callbacks_(std::move(callbacks)), gateway_(std::move(gateway)), repository_(repository), clock_(clock), ids_(ids)
{
}

CloudSyncController::~CloudSyncController() = default;

QString CloudSyncController::genericFailureText() { return kGenericText; }

bool CloudSyncController::hasLocalChanges() const
{
    return capture_ && !sameSyncTables(capture_->local, capture_->baseline);
}

void CloudSyncController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

LocalSyncCapture CloudSyncController::readCapture() { return repository_.capture(); }

QCoro::Task<bool> CloudSyncController::run(Step step)
{
    if (busy_ || disposed_)
        co_return false;
    QPointer<CloudSyncController> self(this);
    busy_ = true;
    message_.reset();
    notice_.reset();
    notify();
    std::exception_ptr failure;
    try {
        callbacks_.checkIdentity();
        auto stepTask = step();
        co_await stepTask;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (!failure) {
        busy_ = false;
        notify();
        co_return true;
    }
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
    try {
        callbacks_.checkIdentity();
        capture_ = readCapture();
    } catch (...) {
    }
    busy_ = false;
    notify();
    co_return false;
}

QCoro::Task<bool> CloudSyncController::load()
{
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
    return run([this, id] { return readResolutionStep(id); });
}

QCoro::Task<bool> CloudSyncController::previewRecovery(QString id, CloudConflictSide side)
{
    return run([this, id, side] { return recoveryStep(id, side); });
}

// ---- assignments ----

QList<CloudAssignmentIssue> CloudSyncController::assignmentIssuesOf(const SyncTables& tables,
                                                                    CloudAssignmentIssueSource source) const
{
    QSet<QString> instanced;
    const CloudTableSpec& instances = cloudSyncTable(sync_table::assignment_instances);
    const int taskColumn = instances.columnIndex(u"task_id");
    for (const SyncRow& row : tables.rows(sync_table::assignment_instances))
        instanced.insert(row.at(taskColumn).toText());
    QList<CloudAssignmentIssue> issues;
    for (const SyncRow& task : tables.rows(sync_table::tasks)) {
        const SyncValue& category = task.value(u"category");
        const std::optional<TaskCategory> kind =
            category.isText() ? taskCategoryFromName(category.toText()) : std::nullopt;
        if (!kind || !needsAssignmentInstance(*kind))
            continue;
        const QString id = task.value(u"id").toText();
        if (instanced.contains(id))
            continue;
        issues.append(CloudAssignmentIssue{source, id, task.value(u"title").toText(), task.value(u"course_id").isNull(),
                                           !task.value(u"deleted_at").isNull()});
    }
    return issues;
}

void CloudSyncController::checkAssignments(const SyncTables& tables, CloudAssignmentIssueSource source)
{
    const QList<CloudAssignmentIssue> issues = assignmentIssuesOf(tables, source);
    if (issues.isEmpty())
        return;
    assignmentIssues_ = issues;
    throw StateError(cloudAssignmentIssueSourceLabel(source) + QStringLiteral("有 ") + QString::number(issues.size())
                     + QStringLiteral(" 条作业的关联资料不完整，请查看下方提示。"));
}

// ---- the steps of the manual operations ----

QCoro::Task<> CloudSyncController::loadStep()
{
    capture_ = readCapture();
    preview_.reset();
    assignmentIssues_ = assignmentIssuesOf(capture_->local, CloudAssignmentIssueSource::local);
    co_return;
}

QCoro::Task<> CloudSyncController::previewStep()
{
    QPointer<CloudSyncController> self(this);
    preview_.reset();
    assignmentIssues_.clear();
    const LocalSyncCapture capture = readCapture();
    capture_ = capture;
    if (capture.pending)
        throw StateError(kPendingPreviewText);
    checkAssignments(capture.local, CloudAssignmentIssueSource::local);
    auto pullTask = gateway_->pull();
    const CloudSnapshot snapshot = co_await pullTask;
    if (!self)
        co_return;
    callbacks_.checkIdentity();
    const LocalSyncCapture again = readCapture();
    if (!sameCaptureState(capture, again))
        throw StateError(kLocalMovedText);
    if (snapshot.serverVersion() < capture.baseVersion)
        throw StateError(kCloudOlderText);
    checkAssignments(snapshot.tables(), CloudAssignmentIssueSource::remote);
    CloudSyncPlan plan = planCloudSync(capture.baseline, capture.local, snapshot.tables());
    std::optional<CloudMergePlan> merge;
    if (plan.direction() == CloudSyncDirection::conflict) {
        checkAssignments(capture.baseline, CloudAssignmentIssueSource::baseline);
        merge = planCloudMerge(capture.baseline, capture.local, snapshot.tables());
    }
    const bool conflict = plan.direction() == CloudSyncDirection::conflict;
    preview_ = std::make_shared<CloudSyncPreview>(capture, snapshot, std::move(plan), std::move(merge), clock_.now());
    if (conflict)
        notice_ = kConflictNotice;
}

QCoro::Task<> CloudSyncController::confirmStep()
{
    QPointer<CloudSyncController> self(this);
    const std::shared_ptr<CloudSyncPreview> preview = preview_;
    if (!preview || !preview->canConfirm())
        throw StateError(kConfirmFirstText);
    const LocalSyncCapture capture = readCapture();
    const LocalSyncCapture& previewed = preview->capture();
    if (!sameCaptureState(capture, previewed) || !sameSyncTables(capture.local, previewed.local)) {
        preview_.reset();
        throw StateError(kLocalMovedText);
    }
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
    if (snapshot.serverVersion() != preview->snapshot().serverVersion()
        || !sameSyncTables(snapshot.tables(), preview->snapshot().tables())) {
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
    if (!self)
        co_return;
    preview_.reset();
    capture_ = readCapture();
    if (hasLocalChanges())
        notice_ = kMoreChangesNotice;
}

QCoro::Task<> CloudSyncController::confirmWithoutMerge(const LocalSyncCapture& capture, const CloudSnapshot& snapshot,
                                                       std::shared_ptr<CloudSyncPreview> preview)
{
    QPointer<CloudSyncController> self(this);
    const auto check = callbacks_.checkIdentity;
    switch (preview->plan().direction()) {
    case CloudSyncDirection::upload: {
        // A first upload marks the space synchronised only when its batch is acknowledged.
        const LocalSyncPending pending = repository_.preparePending(check, capture.generation, snapshot.serverVersion(),
                                                                    ids_.newId(), capture.local, true);
        auto sendTask = sendPending(pending, check);
        co_await sendTask;
        if (self)
            notice_ = kUploadedNotice;
        break;
    }
    case CloudSyncDirection::unchanged:
        repository_.acknowledgeUnchanged(check, capture.generation, snapshot.serverVersion(), preview->plan().local());
        notice_ = kUnchangedNotice;
        break;
    case CloudSyncDirection::download: {
        auto applyTask = applyManually([&]() -> std::optional<LocalSyncPending> {
            repository_.finish(check, capture.generation, snapshot.serverVersion(), preview->plan().remote());
            return std::nullopt;
        });
        co_await applyTask;
        if (!self)
            co_return;
        notice_ = kDownloadedNotice;
        break;
    }
    case CloudSyncDirection::conflict:
        throw StateError(kConfirmFirstText);
    }
}

QCoro::Task<> CloudSyncController::confirmMerge(const LocalSyncCapture& capture, const CloudSnapshot& snapshot,
                                                std::shared_ptr<CloudSyncPreview> preview)
{
    QPointer<CloudSyncController> self(this);
    auto applyTask = applyManually([&] {
        const std::optional<LocalSyncPending> pending = repository_.prepareResolution(
            preview->createdAt(), callbacks_.checkIdentity, preview->choices(), capture, snapshot, ids_.newId());
        preview_.reset();
        return pending;
    });
    co_await applyTask;
    if (!self)
        co_return;
    notice_ = kMergedNotice;
}

QCoro::Task<> CloudSyncController::confirmRecovery(const LocalSyncCapture& capture,
                                                   std::shared_ptr<CloudSyncPreview> preview)
{
    QPointer<CloudSyncController> self(this);
    auto applyTask = applyManually([&]() -> std::optional<LocalSyncPending> {
        const CloudMergeChoices choices = preview->choices();
        repository_.prepareRecovery(preview->createdAt(), callbacks_.checkIdentity, choices, capture, ids_.newId(),
                                    preview->recoverySource().value_or(CloudConflictSide::local),
                                    *preview->sourceResolutionId());
        preview_.reset();
        return std::nullopt;
    });
    co_await applyTask;
    if (!self)
        co_return;
    capture_ = readCapture();
    notice_ = kRecoveredNotice;
}

QCoro::Task<> CloudSyncController::sendPending(LocalSyncPending pending, std::function<void()> check)
{
    QPointer<CloudSyncController> self(this);
    check();
    CloudPushAck ack;
    try {
        auto pushTask = gateway_->push(pending.requestId, pending.expectedVersion, pending.tables);
        ack = co_await pushTask;
    } catch (const CloudSyncException& error) {
        if (self && (isRejection(error.kind()) || dynamic_cast<const CloudBatchRefusedException*>(&error))) {
            check();
            repository_.discardRejectedPending(check, pending.requestId);
            preview_.reset();
        }
        throw;
    }
    if (!self)
        co_return;
    check();
    if (ack.batchId != pending.requestId || ack.serverVersion != pending.expectedVersion + 1)
        throw FormatError(kAckMismatchText);
    repository_.acknowledgePending(check, pending.requestId, ack.serverVersion);
}

QCoro::Task<> CloudSyncController::reloadAfterManualApply()
{
    QPointer<CloudSyncController> self(this);
    reloadPending_ = true;
    auto reloadTask = callbacks_.reload();
    co_await reloadTask;
    if (self)
        reloadPending_ = false;
}

QCoro::Task<> CloudSyncController::applyManually(LocalWrite write)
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
            callbacks_.checkIdentity();
            pending = write();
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
    callbacks_.finish();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> CloudSyncController::retryStep()
{
    QPointer<CloudSyncController> self(this);
    const LocalSyncCapture capture = readCapture();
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
    capture_ = readCapture();
    preview_.reset();
    notice_ = hasLocalChanges() ? kRetriedMoreNotice : kRetriedNotice;
}

QCoro::Task<> CloudSyncController::historyStep(bool more)
{
    const int offset = more ? int(history_.size()) : 0;
    const QList<CloudResolutionSummary> rows = repository_.listResolutions(kHistoryPage + 1, offset);
    callbacks_.checkIdentity();
    if (!more)
        history_.clear();
    history_.append(rows.mid(0, kHistoryPage));
    hasMoreHistory_ = rows.size() > kHistoryPage;
    co_return;
}

QCoro::Task<> CloudSyncController::readResolutionStep(QString id)
{
    openedResolution_ = repository_.readResolution(id);
    callbacks_.checkIdentity();
    co_return;
}

QCoro::Task<> CloudSyncController::recoveryStep(QString id, CloudConflictSide side)
{
    preview_.reset();
    const LocalSyncCapture capture = readCapture();
    if (capture.pending)
        throw StateError(kRecoveryPendingText);
    const CloudResolutionRecord record = repository_.readResolution(id);
    callbacks_.checkIdentity();
    const SyncTables& restored = side == CloudConflictSide::local ? record.local() : record.remote();
    CloudMergePlan merge = planCloudMerge(record.result(), restored, capture.local);
    capture_ = capture;
    CloudSnapshot snapshot(capture.baseVersion, capture.local);
    CloudSyncPlan plan = planCloudSync(record.result(), restored, capture.local);
    preview_ = std::make_shared<CloudSyncPreview>(capture, std::move(snapshot), std::move(plan), std::move(merge),
                                                  clock_.now(), id, side);
    notice_ = kRecoveryNotice;
    co_return;
}

// ---- conflict choices ----

void CloudSyncController::chooseConflict(const QString& groupId, CloudConflictSide side)
{
    if (busy_ || !preview_ || !preview_->merge())
        return;
    const auto& conflicts = preview_->merge()->conflicts();
    const auto conflict = std::find_if(conflicts.begin(), conflicts.end(),
                                       [&](const CloudMergeConflict& c) { return c.groupId == groupId; });
    if (conflict == conflicts.end())
        return;
    const std::optional<QString>& restriction =
        side == CloudConflictSide::local ? conflict->localRestriction : conflict->remoteRestriction;
    if (restriction) {
        message_ = *restriction;
    } else {
        message_.reset();
        preview_->choose(groupId, side);
    }
    notify();
}

void CloudSyncController::clearConflictChoice(const QString& groupId)
{
    if (busy_ || !preview_)
        return;
    preview_->clearChoice(groupId);
    message_.reset();
    notify();
}

void CloudSyncController::cancelPreview()
{
    if (busy_)
        return;
    preview_.reset();
    notice_.reset();
    notify();
}

QCoro::Task<> CloudSyncController::close()
{
    auto disposeTask = gateway_->dispose();
    co_await disposeTask;
}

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
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        busy_ = false;
        notify();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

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
        const LocalSyncCapture capture = readCapture();
        valid();
        if (capture.pending) {
            auto sendTask = sendPending(*capture.pending, valid);
            co_await sendTask;
        }
        valid();
        metadata = repository_.metadata();
    }
    valid();
    if (!metadata.enabled)
        co_return autoResult(CloudAutoSyncStatus::needsSetup);
    auto versionTask = gateway_->readVersion();
    const qint64 serverVersion = co_await versionTask;
    valid();
    metadata = self->repository_.metadata();
    valid();
    if (serverVersion < metadata.baseVersion)
        throw CloudSyncException(CloudSyncErrorKind::rejected, kAutoOlderText);
    if (metadata.hasPending)
        co_return autoResult(CloudAutoSyncStatus::deferred);
    if (serverVersion == metadata.baseVersion && metadata.changeGeneration == metadata.acknowledgedGeneration)
        co_return autoResult(CloudAutoSyncStatus::synced);

    const LocalSyncCapture capture = readCapture();
    valid();
    if (capture.pending)
        co_return autoResult(CloudAutoSyncStatus::deferred);
    checkAssignments(capture.local, CloudAssignmentIssueSource::local);
    std::optional<CloudSnapshot> snapshot;
    if (serverVersion == capture.baseVersion) {
        snapshot.emplace(capture.baseVersion, capture.baseline);
    } else {
        auto pullTask = gateway_->pull();
        const CloudSnapshot pulled = co_await pullTask;
        snapshot.emplace(pulled);
    }
    valid();
    if (snapshot->serverVersion() < capture.baseVersion)
        throw CloudSyncException(CloudSyncErrorKind::rejected, kAutoBackText);
    checkAssignments(snapshot->tables(), CloudAssignmentIssueSource::remote);
    metadata = repository_.metadata();
    valid();
    if (metadata.changeGeneration != capture.generation || metadata.hasPending
        || metadata.baseVersion != capture.baseVersion)
        co_return autoResult(CloudAutoSyncStatus::deferred);

    const CloudSyncPlan plan = planCloudSync(capture.baseline, capture.local, snapshot->tables());
    switch (plan.direction()) {
    case CloudSyncDirection::unchanged:
        repository_.acknowledgeUnchanged(valid, capture.generation, snapshot->serverVersion(), capture.local);
        break;
    case CloudSyncDirection::upload: {
        const LocalSyncPending pending =
            repository_.preparePending(valid, capture.generation, snapshot->serverVersion(), ids_.newId(), capture.local);
        valid();
        auto sendTask = sendPending(pending, valid);
        co_await sendTask;
        break;
    }
    case CloudSyncDirection::download:
    case CloudSyncDirection::conflict: {
        auto mergeTask = automaticMerge(callbacks, capture, *snapshot);
        const CloudAutoSyncResult merged = co_await mergeTask;
        if (merged.status != CloudAutoSyncStatus::synced)
            co_return merged;
        break;
    }
    }
    valid();
    metadata = repository_.metadata();
    const bool clean = metadata.changeGeneration == metadata.acknowledgedGeneration && !metadata.hasPending;
    co_return autoResult(clean ? CloudAutoSyncStatus::synced : CloudAutoSyncStatus::localPending);
}

// Takes cloud changes that need no decision: a download, or a merge without conflict groups, rows
// created on both sides or a refused resolution. Applied and recorded in the history like a
// manual merge; synced here means "go on".
QCoro::Task<CloudAutoSyncResult> CloudSyncController::automaticMerge(AutoSyncCallbacks callbacks,
                                                                     LocalSyncCapture capture, CloudSnapshot snapshot)
{
    QPointer<CloudSyncController> self(this);
    const CloudMergePlan merge = planCloudMerge(capture.baseline, capture.local, snapshot.tables());
    if (!merge.conflicts().empty() || merge.aliasCount() >= 1 || !merge.canResolve())
        co_return autoResult(CloudAutoSyncStatus::conflict);
    if (!callbacks.mayApply())
        co_return autoResult(CloudAutoSyncStatus::deferred);
    const std::function<void()> valid = automaticCheck(callbacks);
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
        if (!callbacks.mayApply()) {
            deferred = true;
        } else {
            const std::optional<LocalSyncPending> pending = self->repository_.prepareResolution(
                self->clock_.now(), commitCheck, CloudMergeChoices(), capture, snapshot, self->ids_.newId());
            auto reloadTask = callbacks.reload();
            co_await reloadTask;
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
    callbacks.finish();
    if (failure)
        std::rethrow_exception(failure);
    co_return autoResult(deferred ? CloudAutoSyncStatus::deferred : CloudAutoSyncStatus::synced);
}

} // namespace velorin
