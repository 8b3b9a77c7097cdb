#pragma once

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

// The local data moved between the read a write was worked out from and its commit (the change
// generation, the baseline or the pending batch): nothing was written. Its text is the store's
// sentence for the operation.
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
// Everything that grows with the space (reading the tables, decoding the baseline, planning and
// resolving a merge, encoding datasets) runs on a worker over a reading connection of its own, in
// one read transaction. What a write then stores goes to the space's connection on the UI thread
// in one short transaction that first checks that the change generation, the baseline and the
// pending batch are still those the worker read (else StaleSyncStateError and nothing is written),
// re-checks what the operation's own rules say of the state row, and calls the caller's commit
// check last, so that an account change during the caller's waits rolls everything back. State
// problems are StateError, data problems FormatError, each with the sentence the controllers show.
class SqliteCloudSyncRepository {
public:
    // Throws; a throw rolls the write back.
    using CommitCheck = std::function<void()>;

    // An owner id that is blank: ArgumentError naming "ownerId".
    SqliteCloudSyncRepository(Database& database, QString ownerId);
    ~SqliteCloudSyncRepository();

    const QString& ownerId() const { return ownerId_; }

    // One SELECT on the UI thread; an untouched row passes without being claimed.
    LocalSyncMetadata metadata();
    QCoro::Task<LocalSyncCapture> capture();
    void setEnabled(const CommitCheck& check);
    // A space whose first synchronisation is not confirmed yet stages a batch only for the upload
    // the user confirmed (firstUpload); the batch's acknowledgement then marks the space synchronised.
    QCoro::Task<LocalSyncPending> preparePending(CommitCheck check, qint64 generation, qint64 expectedVersion,
                                                 QString requestId, SyncTables tables, bool firstUpload = false);
    void acknowledgePending(const CommitCheck& check, const QString& requestId, qint64 serverVersion);
    void discardRejectedPending(const CommitCheck& check, const QString& requestId);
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
    // One short transaction; the pending batch it stored, if any.
    std::optional<LocalSyncPending> commit(const PreparedSyncWrite& write, const CommitCheck& check);

    // Stops the work running on workers at its next step and completes once none runs: the
    // connection and its files may then go.
    QCoro::Task<> close();

private:
    // Runs a read of the space in one read transaction: on a worker over its own connection when
    // the file is in WAL mode, else (a reader would hold up the writer) on this connection.
    template <typename T>
    QCoro::Task<T> read(std::function<T(const SqlExecutor& tx, const std::atomic<bool>& stop)> work);
    // The untouched state row is claimed by the first operation; a worker's read cannot.
    void claim();

    // The stored baseline as last read or written: a capture reuses its decoded dataset while the
    // stored text is the same, which it is from one synchronisation to the next.
    struct KnownBaseline {
        QByteArray text;
        SyncTables tables;
    };

    Database& database_;
    QString ownerId_;
    bool separateReader_ = false;
    std::shared_ptr<const KnownBaseline> baseline_;
    WorkerJobs jobs_;
    // Cleared when the store goes: a worker's answer that arrives later writes nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velorin
