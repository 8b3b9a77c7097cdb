#pragma once

#include "models/account/account_identity.h"
#include "models/sync/cloud_snapshot.h"
#include "models/sync/cloud_sync_exception.h"
#include "models/sync/sync_tables.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velorin {

// The wire client of cloud sync for one account space. Every failure is a CloudSyncException;
// it never writes local data.
class CloudSyncGateway {
public:
    virtual ~CloudSyncGateway() = default;

    // The server's whole dataset, every row owned by the space's user.
    virtual QCoro::Task<CloudSnapshot> pull() = 0;
    // Stores the dataset as the version after expectedVersion. The same batch may be sent again
    // after a lost answer; the server then repeats its acknowledgement.
    virtual QCoro::Task<CloudPushAck> push(QString batchId, qint64 expectedVersion, SyncTables tables) = 0;
    // The server version only.
    virtual QCoro::Task<qint64> readVersion() = 0;
    // Later calls fail as calls of a closed space.
    virtual QCoro::Task<> dispose() = 0;
};

// A push the server refused for this batch for good: its id was stored before with other content,
// or its rows name another owner. The kind stays `rejected`; the batch can never be acknowledged,
// so the controllers discard it and keep the edits as local changes.
class CloudBatchRefusedException : public CloudSyncException {
public:
    using CloudSyncException::CloudSyncException;
    const char* typeName() const noexcept override { return "CloudBatchRefusedException"; }
};

// Where the gateway gets a fresh access token for its identity (the account gateway's
// accessTokenFor); fails with AccountAuthException.
using AccessTokenSource = std::function<QCoro::Task<QString>(AccountIdentity)>;

} // namespace velorin
