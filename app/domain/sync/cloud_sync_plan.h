#pragma once

#include "models/sync/cloud_sync_types.h"
#include "models/sync/sync_tables.h"

#include <QString>

#include <utility>
#include <vector>

namespace velorin {

// The direction of one synchronisation, with the two datasets it compared.
class CloudSyncPlan {
public:
    CloudSyncPlan(CloudSyncDirection direction, SyncTables local, SyncTables remote,
                  std::vector<std::pair<QString, qsizetype>> differences)
        : direction_(direction), local_(std::move(local)), remote_(std::move(remote)),
          differences_(std::move(differences))
    {
    }

    CloudSyncDirection direction() const { return direction_; }
    const SyncTables& local() const { return local_; }
    const SyncTables& remote() const { return remote_; }
    // Table → rows that differ exactly between local and remote; only tables with a difference,
    // in contract order.
    const std::vector<std::pair<QString, qsizetype>>& differences() const { return differences_; }

private:
    CloudSyncDirection direction_;
    SyncTables local_;
    SyncTables remote_;
    std::vector<std::pair<QString, qsizetype>> differences_;
};

// Unchanged, upload, download or conflict, by exact equality of the three datasets.
CloudSyncPlan planCloudSync(const SyncTables& base, const SyncTables& local, const SyncTables& remote);
// Normalises local, then remote, then base, raising the first refusal.
CloudSyncPlan planCloudSync(const JsonValue& base, const JsonValue& local, const JsonValue& remote);

} // namespace velorin
