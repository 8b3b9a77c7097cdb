/*
 * Runs one account exchange under a single time budget and sorts its outcome into a small set of
 * exceptions. The status and headers are judged first, the body is then read in the time left, and
 * only after that is the answer accepted or refused. The handlers at the end record the reason in
 * lastFailure_ before rethrowing, and an accepted answer clears it.
 */
#include "application/account/account_http_client.h"

#include "platform/errors.h"
#include "platform/json_value.h"

#include <QElapsedTimer>

namespace velorin {

namespace {

CloudConnectionFailure malformedAnswer()
{
    return {CloudConnectionStage::cloudService, QStringLiteral("账号验证环节：云端回复格式异常，请稍后重试。"),
            std::nullopt};
}

CloudConnectionFailure oversizedAnswer()
{
    return {CloudConnectionStage::cloudService,
            QStringLiteral("账号验证环节：云端回复超过安全大小限制，请稍后重试或联系维护者。"), std::nullopt};
}

} // namespace

AccountHttpClient::AccountHttpClient(SupabaseAccountConfig config, std::chrono::milliseconds timeLimit)
    : transport_(std::move(config)), timeLimit_(timeLimit)
{
}

QCoro::Task<AccountHttpResponse> AccountHttpClient::send(HttpRequest request)
{
    using std::chrono::milliseconds;
    QElapsedTimer watch;
    watch.start();
    std::optional<CloudConnectionFailure> judged;
    try {
        auto sendTask = transport_.send(std::move(request), timeLimit_);
        const HttpResponse response = co_await sendTask;
        // Judged before the body is read, so that an oversized or interrupted body still reports
        // the cause the status or header already named.
        judged = CloudHttpTransport::failureForResponse(transport_.config(), response);
        // Waiting for the headers used part of the limit: with 20 s allowed and 3 s elapsed, the
        // body gets 17 s.
        const milliseconds remaining = timeLimit_ - milliseconds(watch.elapsed());
        QByteArray body;
        try {
            auto readBodyTask = response.readBody(kMaxBytes, remaining);
            body = co_await readBodyTask;
        } catch (const HttpBodyTooLargeError&) {
            throw AccountResponseTooLarge();
        } catch (const HttpTimeoutError&) {
            throw HttpTimeoutError("Account timeout");
        } catch (const HttpBodyInterruptedError&) {
            throw HttpBodyInterruptedError("Account response interrupted");
        }
        const int status = response.status();
        if (status == 408 || status == 429 || judged)
            throw AccountTemporaryFailure();
        // Other statuses, such as an unjudged 400, go back to the caller with the body unparsed.
        if (status >= 200 && status <= 299) {
            try {
                JsonValue::parseUtf8(body);
            } catch (const FormatError&) {
                throw CloudTransportException(malformedAnswer());
            }
        }
        lastFailure_.reset();
        co_return AccountHttpResponse{status, response.headers(), body};
    } catch (const CloudTransportException& failure) {
        lastFailure_ = failure.failure();
        throw;
    } catch (const AccountResponseTooLarge&) {
        // AccountResponseTooLarge is an HttpError, so this handler must stay ahead of the general
        // one to keep its own text.
        lastFailure_ = judged ? *judged : oversizedAnswer();
        throw;
    } catch (const HttpError&) {
        lastFailure_ = judged ? *judged : transport_.recordConnectionFailure();
        throw;
    }
}

} // namespace velorin
