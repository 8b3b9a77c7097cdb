#pragma once

#include "models/sync/cloud_sync_types.h"
#include "models/sync/sync_tables.h"

namespace velorin::sync_internal {

// The local dataset with rows created on both sides re-keyed to their remote twins.
struct Aliases {
    SyncTables local;
    CloudAliasMap aliases;
};

// Gives a row created only on this device the id of the remote row of the same source (found by
// natural key) and re-points every local reference to it. Raises only normalisation's errors.
Aliases canonicalize(const SyncTables& base, const SyncTables& local, const SyncTables& remote);

} // namespace velorin::sync_internal
