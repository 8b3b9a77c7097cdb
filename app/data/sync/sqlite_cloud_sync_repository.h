#pragma once

#include "domain/sync/cloud_merge_plan.h"
#include "models/sync/cloud_resolution_record.h"
#include "models/sync/cloud_snapshot.h"
#include "models/sync/local_sync_state.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace velorin {

class Database;
class SqlExecutor;

// The synchronisation state of one account space inside its business database: the single row of
// cloud_sync_state and the history of merges and recoveries, and the only code that replaces the
// 17 synchronised tables with data from the cloud or from a merge. Every operation but metadata
// is one transaction; every write re-checks ownership, state row, generation and pending batch
// inside it and calls the caller's commit check last, so that an account change during the
// caller's network wait rolls everything back. State problems are StateError, data problems
// FormatError, each with the sentence the controllers show.
class SqliteCloudSyncRepository {
public:
    // Throws; a throw rolls the write back.
    using CommitCheck = std::function<void()>;

    // An owner id that is blank: ArgumentError naming "ownerId".
    SqliteCloudSyncRepository(Database& database, QString ownerId);

    const QString& ownerId() const { return ownerId_; }

    // One SELECT; an untouched row passes without being claimed.
    LocalSyncMetadata metadata();
    LocalSyncCapture capture();
    void setEnabled(const CommitCheck& check);
    // A space whose first synchronisation is not confirmed yet stages a batch only for the upload
    // the user confirmed (firstUpload); the batch's acknowledgement then marks the space synchronised.
    LocalSyncPending preparePending(const CommitCheck& check, qint64 generation, qint64 expectedVersion,
                                    const QString& requestId, const SyncTables& tables, bool firstUpload = false);
    void acknowledgePending(const CommitCheck& check, const QString& requestId, qint64 serverVersion);
    void discardRejectedPending(const CommitCheck& check, const QString& requestId);
    void acknowledgeUnchanged(const CommitCheck& check, qint64 generation, qint64 serverVersion,
                              const SyncTables& tables);
    // Applies a downloaded dataset.
    void finish(const CommitCheck& check, qint64 generation, qint64 serverVersion, const SyncTables& tables);
    // Applies a merge of the capture and the cloud snapshot; none when nothing has to be pushed.
    std::optional<LocalSyncPending> prepareResolution(qint64 createdAt, const CommitCheck& check,
                                                      const CloudMergeChoices& choices,
                                                      const LocalSyncCapture& capture, const CloudSnapshot& cloud,
                                                      const QString& requestId);
    // Restores one side of a history record as local changes; the cloud is not touched.
    void prepareRecovery(qint64 createdAt, const CommitCheck& check, const CloudMergeChoices& choices,
                         const LocalSyncCapture& capture, const QString& recordId, CloudConflictSide side,
                         const QString& sourceRecordId);
    // Newest first.
    QList<CloudResolutionSummary> listResolutions(int pageSize, int offset = 0);
    CloudResolutionRecord readResolution(const QString& recordId);

private:
    struct State;

    State state(const SqlExecutor& tx);
    SyncTables readTables(const SqlExecutor& tx) const;
    SyncTables validate(const SqlExecutor& tx, const SyncTables& tables) const;
    void expectGeneration(const State& row, qint64 generation) const;
    // Before a server version becomes the baseline: the owner, the generation read, no batch
    // waiting (else pendingText) and no older version than the stored one.
    void expectNewBaseline(const SqlExecutor& tx, qint64 generation, qint64 serverVersion, const QString& pendingText);
    // The stored baseline text, which is the capture's.
    QString expectCapture(const SqlExecutor& tx, const LocalSyncCapture& capture);
    qint64 currentGeneration(const SqlExecutor& tx) const;
    std::optional<LocalSyncPending> pending(const State& row) const;
    CloudResolutionRecord readRecord(const SqlExecutor& tx, const QString& recordId) const;
    enum class BaselineAfterApply { restore, rewritten };
    // current: what the 17 tables hold now (read in the same transaction).
    void applyGraph(const SqlExecutor& tx, const SyncTables& tables, const CloudAliasMap& aliases,
                    const SyncTables& current, BaselineAfterApply after) const;
    void insertResolution(const SqlExecutor& tx, const CloudResolutionRecord& record,
                          const std::array<QString, 4>& texts) const;

    Database& database_;
    QString ownerId_;
    // Per table: its live columns are exactly the contract's (schedule_rules' import link aside).
    mutable std::optional<std::array<bool, kCloudSyncTableCount>> liveColumnsFit_;
};

} // namespace velorin
