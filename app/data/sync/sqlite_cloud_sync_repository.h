#pragma once

#include "data/space_workers.h"
#include "domain/sync/cloud_merge_plan.h"
#include "models/sync/cloud_resolution_record.h"
#include "models/sync/cloud_snapshot.h"
#include "models/sync/local_sync_state.h"
#include "platform/errors.h"
#include "platform/worker.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class Database;
class SqlExecutor;

// The local data moved since the read the caller or the write worked from (the change
// generation, the pending batch, the base version or the baseline): nothing was written. Every
// such check throws this and nothing else, so that the controllers tell it from the refusals that
// stay true when tried again. Its text is the store's sentence for the operation.
class StaleSyncStateError : public StateError {
public:
    using StateError::StateError;
    const char* typeName() const noexcept override { return "StaleSyncStateError"; }
};

// A write of the store worked out on a worker from one read of the space: what it stores and the
// state it was worked out against. Immutable; commit() carries it out.
class PreparedSyncWrite {
public:
    struct Data;
    explicit PreparedSyncWrite(std::shared_ptr<const Data> data) : d_(std::move(data)) {}
    const Data& data() const { return *d_; }

private:
    std::shared_ptr<const Data> d_;
};

// The synchronisation state of one account space inside its business database: the single row of
// cloud_sync_state and the history of merges and recoveries, and the only code that replaces the
// 17 synchronised tables with data from the cloud or from a merge.
//
// Everything that grows with the space runs through the space's workers (SpaceWorkers): reading
// the tables, decoding the baseline, planning and resolving a merge and encoding datasets in one
// read transaction, and every write in one BEGIN IMMEDIATE transaction of its own. A write first
// re-checks, inside that lock, the owner of every row and of the state row and everything it was
// worked out against (change generation, pending batch, base version, baseline: see Expectation
// in the source, one function per condition, the same on the read and in the write); if any has
// moved it writes nothing and throws StaleSyncStateError. The caller's commit check runs on the
// window's thread just before the write is handed over, so that an account change during the
// caller's waits writes nothing. The history is bounded: a write that adds a record deletes the
// oldest (kKeptHistory, kKeptHistoryBytes). The change generation has a row of its own and the
// datasets are stored deflated (models/sync/stored_sync_dataset.h), so that an edit writes in
// proportion to the edit and the file fits a backup. State problems are StateError, data problems FormatError, each with the
// sentence the controllers show.
class SqliteCloudSyncRepository {
public:
    // Throws; a throw rolls the write back.
    using CommitCheck = std::function<void()>;

    // The newest history records kept (one page of the history list), besides those still pending
    // and those a kept recovery names.
    static constexpr int kKeptHistory = 20;
    // The most the kept records' stored datasets may take, besides the newest, the pending ones
    // and those a kept recovery names: with the rest of the space the file stays well within what
    // a backup may carry (64 MiB).
    static constexpr qint64 kKeptHistoryBytes = 32 * 1024 * 1024;

    // An owner id that is blank: ArgumentError naming "ownerId".
    SqliteCloudSyncRepository(Database& database, QString ownerId);
    ~SqliteCloudSyncRepository();

    const QString& ownerId() const { return ownerId_; }

    // One SELECT on the UI thread; an untouched row passes without being claimed.
    LocalSyncMetadata metadata();
    QCoro::Task<LocalSyncCapture> capture();
    QCoro::Task<> setEnabled(CommitCheck check);
    // A space whose first synchronisation is not confirmed yet stages a batch only for the upload
    // the user confirmed (firstUpload); the batch's acknowledgement then marks the space synchronised.
    QCoro::Task<LocalSyncPending> preparePending(CommitCheck check, qint64 generation, qint64 expectedVersion,
                                                 QString requestId, SyncTables tables, bool firstUpload = false);
    QCoro::Task<> acknowledgePending(CommitCheck check, QString requestId, qint64 serverVersion);
    QCoro::Task<> discardRejectedPending(CommitCheck check, QString requestId);
    QCoro::Task<> acknowledgeUnchanged(CommitCheck check, qint64 generation, qint64 serverVersion, SyncTables tables);
    // Applies a downloaded dataset.
    QCoro::Task<> finish(CommitCheck check, qint64 generation, qint64 serverVersion, SyncTables tables);
    // Applies a merge of the capture and the cloud snapshot; none when nothing has to be pushed.
    QCoro::Task<std::optional<LocalSyncPending>> prepareResolution(qint64 createdAt, CommitCheck check,
                                                                   CloudMergeChoices choices, LocalSyncCapture capture,
                                                                   CloudSnapshot cloud, QString requestId);
    // Restores one side of a history record as local changes; the cloud is not touched.
    QCoro::Task<> prepareRecovery(qint64 createdAt, CommitCheck check, CloudMergeChoices choices,
                                  LocalSyncCapture capture, QString recordId, CloudConflictSide side,
                                  QString sourceRecordId);
    // Newest first.
    QCoro::Task<QList<CloudResolutionSummary>> listResolutions(int pageSize, int offset = 0);
    QCoro::Task<CloudResolutionRecord> readResolution(QString recordId);

    // The two halves of the writes above, for callers that do something of their own between them
    // (the manual apply suspends reminders only once the write is ready).
    QCoro::Task<PreparedSyncWrite> planPending(qint64 generation, qint64 expectedVersion, QString requestId,
                                               SyncTables tables, bool firstUpload = false);
    QCoro::Task<PreparedSyncWrite> planUnchanged(qint64 generation, qint64 serverVersion, SyncTables tables);
    QCoro::Task<PreparedSyncWrite> planFinish(qint64 generation, qint64 serverVersion, SyncTables tables);
    QCoro::Task<PreparedSyncWrite> planResolution(qint64 createdAt, CloudMergeChoices choices,
                                                  LocalSyncCapture capture, CloudSnapshot cloud, QString requestId);
    QCoro::Task<PreparedSyncWrite> planRecovery(qint64 createdAt, CloudMergeChoices choices, LocalSyncCapture capture,
                                                QString recordId, CloudConflictSide side, QString sourceRecordId);
    // The check, then the write on its worker; the pending batch it stored, if any.
    QCoro::Task<std::optional<LocalSyncPending>> commit(PreparedSyncWrite write, CommitCheck check);

    // Stops the work running on workers at its next step and completes once none runs: the
    // connection and its files may then go.
    QCoro::Task<> close();

private:
    // The write on its worker, without the caller's check.
    QCoro::Task<std::optional<LocalSyncPending>> carry(PreparedSyncWrite write);

    // The stored baseline as last read or written: a capture reuses its decoded dataset while the
    // stored value is the same, which it is from one synchronisation to the next.
    struct KnownBaseline {
        QVariant stored;
        SyncTables tables;
    };

    Database& database_;
    QString ownerId_;
    std::shared_ptr<const KnownBaseline> baseline_;
    SpaceWorkers workers_;
    // Cleared when the store goes: a write's answer that arrives later changes nothing of it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velorin
