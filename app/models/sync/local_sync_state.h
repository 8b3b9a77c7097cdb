#pragma once

#include "models/sync/sync_tables.h"

#include <QString>

#include <optional>

namespace velorin {

// The change generation of a space, the generation the cloud last acknowledged and the rest of
// the sync state row, read without the tables.
struct LocalSyncMetadata {
    qint64 changeGeneration = 0;
    qint64 acknowledgedGeneration = 0;
    qint64 baseVersion = 0;
    // A first synchronisation of the space has been confirmed.
    bool enabled = false;
    bool hasPending = false;
};

// The stored idempotent push batch: sent again with the same id and expected version until the
// server acknowledges or refuses it.
struct LocalSyncPending {
    QString requestId;
    qint64 expectedVersion = 0;
    qint64 generation = 0;
    SyncTables tables;
};

// The sync state and the data of a space, read in one transaction.
struct LocalSyncCapture {
    qint64 generation = 0;
    qint64 baseVersion = 0;
    bool enabled = false;
    // The current 17 tables, normalised with the owner check.
    SyncTables local;
    // The dataset last agreed with the server.
    SyncTables baseline;
    std::optional<LocalSyncPending> pending;
    // The local tables differ from the baseline (exactly), worked out with the read.
    bool localChanged = false;
};

} // namespace velorin
