#pragma once

#include "application/account/cloud_http_transport.h"
#include "application/sync/cloud_sync_gateway.h"
#include "models/sync/cloud_sync_exception.h"

#include <chrono>
#include <memory>

namespace velorin {

class Clock;

// Calls the three sync functions of the backend through its RPC endpoint, directly or through the
// relay: checks every request before sending (size, batch, owner, a token of this account) and
// every answer before handing it on (status and relay stage, size, protocol, owner, the echo of
// the batch), and turns every failure into a CloudSyncException with the sentence the user sees.
class SupabaseCloudSyncGateway final : public CloudSyncGateway {
public:
    SupabaseCloudSyncGateway(SupabaseAccountConfig config, AccountIdentity identity, AccessTokenSource tokens,
                             Clock& clock, std::chrono::milliseconds timeLimit = std::chrono::seconds(20));
    ~SupabaseCloudSyncGateway() override;

    QCoro::Task<CloudSnapshot> pull() override;
    QCoro::Task<CloudPushAck> push(QString batchId, qint64 expectedVersion, SyncTables tables) override;
    QCoro::Task<qint64> readVersion() override;
    QCoro::Task<> dispose() override;

    static constexpr qint64 kMaxBytes = 16'777'216;
    static constexpr qint64 kVersionMaxBytes = 1024;

private:
    struct State;

    static QCoro::Task<QByteArray> request(std::shared_ptr<State> state, QString function, QByteArray body,
                                          bool submitted, qint64 maxResponseBytes);
    static QCoro::Task<HttpResponse> exchange(std::shared_ptr<State> state, QString function, QByteArray body,
                                              QString token);

    std::shared_ptr<State> state_;
};

} // namespace velorin
