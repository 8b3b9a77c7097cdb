#pragma once

#include "models/account/cloud_connection_failure.h"
#include "models/account/supabase_account_config.h"
#include "platform/http_client.h"

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace velorin {

// No answer came from the backend or the relay: a client failure that names where.
class CloudTransportException : public HttpError {
public:
    explicit CloudTransportException(CloudConnectionFailure failure)
        : HttpError(failure.message.toStdString()), failure_(std::move(failure))
    {
    }
    const CloudConnectionFailure& failure() const { return failure_; }

private:
    CloudConnectionFailure failure_;
};

// The one way out for every request of the account side. Callers address the project itself
// (projectUrl + a path); the transport forwards such requests, and only those, to the service
// URL: the project (direct mode) or the relay (relay mode, the project path appended to the relay
// base). It follows no redirects, retries nothing and keeps no state but its closed flag; an
// answer of any status is handed back for the caller to judge with failureForResponse.
class CloudHttpTransport {
public:
    explicit CloudHttpTransport(SupabaseAccountConfig config);
    CloudHttpTransport(const CloudHttpTransport&) = delete;
    CloudHttpTransport& operator=(const CloudHttpTransport&) = delete;

    // Throws HttpClosedError "Cloud transport is closed." after close, HttpRequestError
    // "Unsupported cloud transport request." for a request it may not forward, and
    // CloudTransportException when no answer arrives (time-outs of the wait for the headers
    // included).
    QCoro::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds headerTimeLimit);
    void close();
    bool isClosed() const { return closed_; }

    const SupabaseAccountConfig& config() const { return config_; }
    // The failure for a request of this transport that got no answer.
    CloudConnectionFailure recordConnectionFailure() const { return connectionFailure(config_); }

    // What an answer says about the road, from its status and relay stage header only.
    static std::optional<CloudConnectionFailure> failureForResponse(const SupabaseAccountConfig& config, int status,
                                                                    const std::optional<QByteArray>& stage);
    static std::optional<CloudConnectionFailure> failureForResponse(const SupabaseAccountConfig& config,
                                                                    const HttpResponse& response);
    static CloudConnectionFailure connectionFailure(const SupabaseAccountConfig& config);
    // "Velorin 中转" for the built-in relay, else "中转服务".
    static QString relayLabel(const SupabaseAccountConfig& config);
    // The URL a project request is sent to, or none when it may not be forwarded.
    static std::optional<QUrl> target(const SupabaseAccountConfig& config, const QUrl& requestUrl);

    static constexpr const char* kStageHeader = "x-velorin-relay-stage";

private:
    SupabaseAccountConfig config_;
    HttpClient client_;
    bool closed_ = false;
};

} // namespace velorin
