/*
 * Carries requests to the relay and reports failures as SponsoredAiException codes rather than
 * sentences. submit, lookup and quota go through request, which obtains a token, sends it as a
 * bearer header and returns the decoded JSON for them to interpret. The state lives in a shared
 * State that request holds for as long as it runs. cancel raises a counter there, closes the
 * clients and wakes the token waits; request compares the counter after waiting to learn that it
 * was cancelled.
 */
#include "application/ai/http_sponsored_ai_gateway.h"

#include "build_config.h"
#include "platform/async_event.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QElapsedTimer>
#include <QTimer>

namespace velorin {

using std::chrono::milliseconds;

// Shared with the exchanges in progress, so that a late one after the gateway is gone touches
// nothing freed.
struct HttpSponsoredAiGateway::State {
    TokenProvider tokenProvider;
    const DeviceZone* zone = nullptr;
    // Empty when the address given was empty or invalid; request then fails with "configuration".
    std::optional<QUrl> baseUri;
    milliseconds timeout{20'000};
    ClientFactory clientFactory;
    QSet<std::shared_ptr<HttpClient>> clients;
    // Token waits that cancel ends at once.
    QSet<std::shared_ptr<AsyncEvent>> tokenWaits;
    // Each request remembers the value it started with; a different value later means cancel ran
    // in between.
    qint64 cancelGeneration = 0;
};

namespace {

// Shared between request and fetchToken, because request may stop waiting while the provider is
// still working; a late token is then written here and ignored.
struct TokenOutcome {
    std::optional<QString> token;
    bool failed = false;
};

// Runs detached, so it takes its arguments by value. Every exception is caught, which guarantees
// that done is set and request does not sit out the whole time limit.
QCoro::Task<> fetchToken(HttpSponsoredAiGateway::TokenProvider provider, std::shared_ptr<TokenOutcome> outcome,
                         std::shared_ptr<AsyncEvent> done)
{
    try {
        auto task = provider();
        outcome->token = co_await task;
    } catch (...) {
        outcome->failed = true;
    }
    done->set();
}

bool usableBase(const std::optional<QUrl>& base)
{
    // Only https is accepted, since a bearer token travels with each request. A query or fragment
    // is refused because request appends its path to the end of this address as text.
    return base && base->isValid() && base->scheme() == QLatin1String("https") && !base->host().isEmpty()
           && base->userInfo().isEmpty() && !base->hasQuery() && !base->hasFragment();
}

bool hasWhiteSpace(const QString& text)
{
    // The token is placed in a header line, where a line break would end the header early.
    for (QChar c : text) {
        if (c.isSpace() || isTrimSpace(c.unicode()))
            return true;
    }
    return false;
}

// The code of an error answer's body.
QString errorCode(const JsonValue& answer)
{
    if (answer.isObject()) {
        const JsonValue error = answer.toObject().value(QStringLiteral("error"));
        if (error.isObject()) {
            const JsonValue code = error.toObject().value(QStringLiteral("code"));
            if (code.isString())
                return code.toString();
        }
    }
    // Used when the body does not have the form of an error object holding a string code.
    return QStringLiteral("service_unavailable");
}

// Parsing happens after request has finished its own error mapping, so a FormatError has to be
// translated here.
SponsoredAiResult readResult(const JsonValue& answer, const QString& requestId, const DeviceZone& zone)
{
    try {
        return SponsoredAiResult::fromJson(answer, requestId, zone);
    } catch (const FormatError&) {
        throw SponsoredAiException(QStringLiteral("invalid_response"));
    }
}

} // namespace

HttpSponsoredAiGateway::HttpSponsoredAiGateway(TokenProvider tokenProvider, const DeviceZone& zone,
                                               QString baseUrl, milliseconds timeout, ClientFactory clientFactory)
    : state_(std::make_shared<State>())
{
    state_->tokenProvider = std::move(tokenProvider);
    state_->zone = &zone;
    // A bad address does not fail construction; it shows up on the first request.
    const QUrl parsed(baseUrl, QUrl::StrictMode);
    if (!baseUrl.isEmpty() && parsed.isValid())
        state_->baseUri = parsed;
    state_->timeout = timeout;
    state_->clientFactory = clientFactory ? std::move(clientFactory) : ClientFactory([] {
        return std::make_shared<HttpClient>();
    });
}

HttpSponsoredAiGateway::~HttpSponsoredAiGateway() { cancel(); }

QString HttpSponsoredAiGateway::defaultBaseUrl() { return QStringLiteral(VELORIN_AI_RELAY_URL); }

void HttpSponsoredAiGateway::cancel()
{
    // Raised before anything is closed or woken, so a request that resumes because of the steps
    // below already sees the new value.
    ++state_->cancelGeneration;
    // The set is emptied before the loop because each request removes its own client as it
    // finishes, which must not alter the set being walked.
    const auto clients = std::exchange(state_->clients, {});
    for (const auto& client : clients)
        client->close();
    const auto waits = std::exchange(state_->tokenWaits, {});
    for (const auto& wait : waits)
        wait->set();
}

QCoro::Task<SponsoredAiResult> HttpSponsoredAiGateway::submit(SponsoredAiPending pending, QString input)
{
    const QString trimmed = trimText(input);
    const DeviceZone& zone = *state_->zone;
    // The limit of 2000 counts UTF-16 units of the trimmed text. Offsets may reach 14 hours either
    // way: 480 passes, 900 is refused.
    if (trimmed.isEmpty() || trimmed.size() > 2000 || !pending.matchesInput(trimmed)
        || !SponsoredAiPending::validId(pending.id) || !SponsoredAiPending::validLocalTime(pending.localTime, zone)
        || pending.utcOffsetMinutes < -840 || pending.utcOffsetMinutes > 840)
        throw SponsoredAiException(QStringLiteral("invalid_request"));
    const JsonObject body{{QStringLiteral("request_id"), pending.id},
                          {QStringLiteral("input"), trimmed},
                          {QStringLiteral("local_time"), pending.localTime},
                          {QStringLiteral("utc_offset_minutes"), pending.utcOffsetMinutes},
                          {QStringLiteral("proposal_version"), 2}};
    auto exchange = request(QByteArrayLiteral("POST"), QStringLiteral("/requests"), JsonValue(body));
    const JsonValue answer = co_await exchange;
    co_return readResult(answer, pending.id, zone);
}

QCoro::Task<SponsoredAiResult> HttpSponsoredAiGateway::lookup(QString requestId)
{
    // Checked before the id becomes part of the path.
    if (!SponsoredAiPending::validId(requestId))
        throw SponsoredAiException(QStringLiteral("invalid_request"));
    const DeviceZone& zone = *state_->zone;
    auto exchange = request(QByteArrayLiteral("GET"), QStringLiteral("/requests/") + requestId, std::nullopt);
    const JsonValue answer = co_await exchange;
    co_return readResult(answer, requestId, zone);
}

QCoro::Task<SponsoredAiQuota> HttpSponsoredAiGateway::quota()
{
    auto exchange = request(QByteArrayLiteral("GET"), QStringLiteral("/quota"), std::nullopt);
    const JsonValue answer = co_await exchange;
    try {
        // Throws FormatError so that a non-object answer ends in the same handler as a malformed
        // quota.
        if (!answer.isObject())
            throw FormatError(QString());
        co_return SponsoredAiQuota::fromJson(answer.toObject().value(QStringLiteral("quota")));
    } catch (const FormatError&) {
        throw SponsoredAiException(QStringLiteral("invalid_response"));
    }
}

QCoro::Task<JsonValue> HttpSponsoredAiGateway::request(QByteArray method, QString path,
                                                       std::optional<JsonValue> body)
{
    // From here on only this pointer is used, not the gateway's members, so the gateway may be
    // destroyed during any wait.
    const std::shared_ptr<State> state = state_;
    if (!usableBase(state->baseUri))
        throw SponsoredAiException(QStringLiteral("configuration"));
    const qint64 generation = state->cancelGeneration;

    // The token, within the time limit.
    auto outcome = std::make_shared<TokenOutcome>();
    // Set by whichever comes first: fetchToken finishing, the timer below, or cancel.
    auto done = std::make_shared<AsyncEvent>();
    state->tokenWaits.insert(done);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, done.get(), [done] { done->set(); });
    limit.start(state->timeout);
    startDetached(fetchToken(state->tokenProvider, outcome, done), "Relay token");
    co_await AsyncEvent::wait(done);
    limit.stop();
    state->tokenWaits.remove(done);
    // Tested before the token, since a cancelled wait also leaves it empty and would otherwise be
    // reported as "auth_required". A wait ended by the timer does get that code.
    if (state->cancelGeneration != generation)
        throw SponsoredAiException(QStringLiteral("network"));
    if (outcome->failed || !outcome->token || outcome->token->isEmpty() || hasWhiteSpace(*outcome->token))
        throw SponsoredAiException(QStringLiteral("auth_required"));

    std::shared_ptr<HttpClient> client = state->clientFactory();
    // Registered before sending so that cancel can close it.
    state->clients.insert(client);
    QString base = state->baseUri->toString();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    HttpRequest request;
    request.method = method;
    request.url = QUrl(base + path, QUrl::StrictMode);
    request.headers = {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + outcome->token->toUtf8()},
                       {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    // True only for submit, the one caller with a body; it decides below how a 400 is read.
    const bool versioned = body.has_value();
    if (body)
        request.body = body->toUtf8();

    std::exception_ptr failure;
    JsonValue answer;
    try {
        // Starts after the token wait, which has its own limit: with a 20 s timeout, the token may
        // take 20 s and sending plus reading another 20 s.
        QElapsedTimer watch;
        watch.start();
        auto sending = client->send(std::move(request), state->timeout);
        const HttpResponse response = co_await sending;
        const int status = response.status();
        // Redirects are refused whatever their body says.
        if (status >= 300 && status <= 399) {
            response.cancel();
            throw SponsoredAiException(QStringLiteral("invalid_response"));
        }
        const bool success = status == 200 || status == 202;
        QByteArray bytes;
        try {
            auto reading = response.readBody(kMaxBytes, state->timeout - milliseconds(watch.elapsed()));
            bytes = co_await reading;
        } catch (const HttpBodyTooLargeError&) {
            // A failing status is judged before the size limit.
            if (!success)
                throw SponsoredAiException(QStringLiteral("service_unavailable"));
            throw FormatError(QString());
        }
        // The body may have arrived completely although cancel ran meanwhile; the answer is then
        // discarded.
        if (state->cancelGeneration != generation)
            throw SponsoredAiException(QStringLiteral("network"));
        const JsonValue decoded = JsonValue::parseUtf8(bytes);
        if (!success) {
            QString code = errorCode(decoded);
            // A refusal of submit's body as invalid is reported as a version mismatch; for lookup
            // and quota the code stays as received.
            if (status == 400 && code == QLatin1String("invalid_request") && versioned)
                code = QStringLiteral("service_version");
            throw SponsoredAiException(code);
        }
        answer = decoded;
    } catch (const SponsoredAiException&) {
        failure = std::current_exception();
    } catch (const FormatError&) {
        failure = std::make_exception_ptr(SponsoredAiException(QStringLiteral("invalid_response")));
    } catch (const HttpTimeoutError&) {
        failure = std::make_exception_ptr(SponsoredAiException(QStringLiteral("timeout")));
    } catch (...) {
        failure = std::make_exception_ptr(SponsoredAiException(QStringLiteral("network")));
    }
    // Reached on success and failure alike. Removing a client that cancel has already taken out of
    // the set does nothing.
    client->close();
    state->clients.remove(client);
    if (failure)
        std::rethrow_exception(failure);
    co_return answer;
}

} // namespace velorin
