/*
 * Gives each sync error kind a fixed name, spelled like its enumerator.
 */
#include "models/sync/cloud_sync_exception.h"

namespace velorin {

const char* cloudSyncErrorKindName(CloudSyncErrorKind kind) noexcept
{
    switch (kind) {
    case CloudSyncErrorKind::authentication: return "authentication";
    case CloudSyncErrorKind::configuration: return "configuration";
    case CloudSyncErrorKind::network: return "network";
    case CloudSyncErrorKind::rejected: return "rejected";
    case CloudSyncErrorKind::invalidResponse: return "invalidResponse";
    case CloudSyncErrorKind::schemaMissing: return "schemaMissing";
    case CloudSyncErrorKind::versionConflict: return "versionConflict";
    case CloudSyncErrorKind::identityConflict: return "identityConflict";
    case CloudSyncErrorKind::payloadRejected: return "payloadRejected";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer;
    // without a default label, compilers can warn about an enumerator left out of the switch.
    return "unknown";
}

} // namespace velorin
