/*
 * Compares three datasets to decide which way a synchronisation goes, and counts for each table
 * how many rows separate local from remote. The JSON overload normalises its inputs and passes
 * them to the typed one, which takes the direction from whole-dataset equality and then walks the
 * tables. The counts have no influence on the direction.
 */
#include "domain/sync/cloud_sync_plan.h"

#include "platform/text.h"

namespace velorin {

namespace {

// Rows present on one side only or with another canonical text; both lists are in key order.
qsizetype countDifferences(const SyncTableRows& local, const SyncTableRows& remote)
{
    qsizetype count = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < local.size() || j < remote.size()) {
        // A smaller local key, or an exhausted remote list, means a row that only local has. Local
        // keys a, b against remote keys b, c count a, pass over an equal b and count c, giving 2.
        // Lists in another order than utf16Less would count shared keys twice.
        if (j == remote.size() || (i < local.size() && utf16Less(local[i].key(), remote[j].key()))) {
            ++count;
            ++i;
        } else if (i == local.size() || utf16Less(remote[j].key(), local[i].key())) {
            ++count;
            ++j;
        } else {
            if (local[i] != remote[j])
                ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

} // namespace

CloudSyncPlan planCloudSync(const SyncTables& base, const SyncTables& local, const SyncTables& remote)
{
    CloudSyncDirection direction;
    // Tested first, so the same change made on both sides is unchanged and not a conflict.
    if (sameSyncTables(local, remote))
        direction = CloudSyncDirection::unchanged;
    else if (sameSyncTables(local, base))
        direction = CloudSyncDirection::download;
    else if (sameSyncTables(remote, base))
        direction = CloudSyncDirection::upload;
    else
        direction = CloudSyncDirection::conflict;

    std::vector<std::pair<QString, qsizetype>> differences;
    for (const auto& spec : cloudSyncTables()) {
        const qsizetype count = countDifferences(local.rows(spec.index), remote.rows(spec.index));
        if (count > 0)
            differences.emplace_back(spec.table, count);
    }
    return CloudSyncPlan(direction, local, remote, std::move(differences));
}

CloudSyncPlan planCloudSync(const JsonValue& base, const JsonValue& local, const JsonValue& remote)
{
    const SyncTables normalLocal = normalizeSyncTables(local);
    const SyncTables normalRemote = normalizeSyncTables(remote);
    const SyncTables normalBase = normalizeSyncTables(base);
    return planCloudSync(normalBase, normalLocal, normalRemote);
}

} // namespace velorin
