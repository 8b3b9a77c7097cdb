#pragma once

#include "application/account/cloud_http_transport.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <optional>

namespace velorin {

// An authentication answer longer than the 1 MiB limit.
class AccountResponseTooLarge : public HttpError {
public:
    AccountResponseTooLarge() : HttpError("Account response exceeded limit") {}
};

// The backend answered 408 or 429, or its answer names a failure of the road.
class AccountTemporaryFailure : public HttpError {
public:
    AccountTemporaryFailure() : HttpError("Temporary account service failure") {}
};

// An authentication answer read whole.
struct AccountHttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
};

// The HTTP client of the backend's authentication client: every exchange through its own
// transport, 20 s for the whole exchange, answers of at most 1 MiB, a failing answer reported as
// a temporary failure, a successful answer required to be JSON, and the last connection failure
// kept so that the account page can say where a sign-in failed.
class AccountHttpClient {
public:
    explicit AccountHttpClient(SupabaseAccountConfig config,
                               std::chrono::milliseconds timeLimit = std::chrono::seconds(20));

    // Throws the transport's failures, HttpTimeoutError "Account timeout", AccountResponseTooLarge,
    // AccountTemporaryFailure, HttpBodyInterruptedError "Account response interrupted" and
    // CloudTransportException for a successful answer that is not JSON.
    QCoro::Task<AccountHttpResponse> send(HttpRequest request);
    void close() { transport_.close(); }

    const std::optional<CloudConnectionFailure>& lastFailure() const { return lastFailure_; }
    const SupabaseAccountConfig& config() const { return transport_.config(); }

    static constexpr qint64 kMaxBytes = 1'048'576;

private:
    CloudHttpTransport transport_;
    std::chrono::milliseconds timeLimit_;
    std::optional<CloudConnectionFailure> lastFailure_;
};

} // namespace velorin
