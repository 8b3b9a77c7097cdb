#pragma once

#include "models/sync/sync_tables.h"
#include "platform/json_value.h"

#include <QString>

#include <optional>

namespace velorin {

// The server's dataset as pulled (or built from a stored dataset), with its server version.
class CloudSnapshot {
public:
    // A version outside 0 … 2^53 − 1: FormatError "云端版本无效。". The tables are normalised.
    CloudSnapshot(qint64 serverVersion, SyncTables tables);

    // The answer of the pull function: "protocol_version" kSyncProtocolVersion, an integer
    // "server_version" and the "tables", no other member; every owned row of the expected owner.
    // Raises FormatError.
    static CloudSnapshot fromJson(const JsonValue& json, const std::optional<QString>& expectedOwnerId);

    qint64 serverVersion() const { return serverVersion_; }
    const SyncTables& tables() const { return tables_; }

private:
    qint64 serverVersion_;
    SyncTables tables_;
};

// The server's acknowledgement of a push.
struct CloudPushAck {
    qint64 serverVersion = 0;
    QString batchId;

    // "server_version" an integer in 0 … 2^53 − 1, "batch_id" a non-empty text, "replayed" a
    // boolean (not kept), "protocol_version" absent or kSyncProtocolVersion, nothing else. Raises
    // FormatError.
    static CloudPushAck fromJson(const JsonValue& json);
};

} // namespace velorin
