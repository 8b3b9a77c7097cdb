#pragma once

#include "application/ai/sponsored_ai_gateway.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AsyncEvent;
class DeviceZone;
class HttpClient;
class JsonValue;

// The HTTPS client of the sponsored relay: every call authenticated with the access token of the
// account it was built for, a request identified by the id chosen on the device so that it can
// be looked up again instead of being sent twice, answers read strictly and capped. Never
// retries and never falls back to the user's own key. UI thread only.
class HttpSponsoredAiGateway final : public SponsoredAiGateway {
public:
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;

    // baseUrl is the relay's base address (the build's setting by default).
    HttpSponsoredAiGateway(TokenProvider tokenProvider, const DeviceZone& zone,
                           QString baseUrl = defaultBaseUrl(),
                           std::chrono::milliseconds timeout = std::chrono::seconds(20),
                           ClientFactory clientFactory = {});
    ~HttpSponsoredAiGateway() override;

    QCoro::Task<SponsoredAiResult> submit(SponsoredAiPending pending, QString input) override;
    QCoro::Task<SponsoredAiResult> lookup(QString requestId) override;
    QCoro::Task<SponsoredAiQuota> quota() override;
    void cancel() override;

    static QString defaultBaseUrl();
    static constexpr qint64 kMaxBytes = 131'072;

    struct State;

private:
    QCoro::Task<JsonValue> request(QByteArray method, QString path, std::optional<JsonValue> body);

    std::shared_ptr<State> state_;
};

} // namespace velorin
