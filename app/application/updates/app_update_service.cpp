/*
 * Fetches the update feed from the site origin, parses it, and gives each failure of the exchange
 * one of the service's sentences. A small state block with the origin, the time limit, the closed
 * flag and the open clients is shared by pointer between the service and its running fetches, so a
 * fetch can end properly after the service is destroyed. dispose() sets the flag and closes the
 * clients; a fetch that wakes up then reads the flag to choose its sentence. No lock guards that
 * state, so fetching, disposing and resuming belong on one thread.
 */
#include "application/updates/app_update_service.h"

#include "models/updates/app_update_status.h"
#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/json_value.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace velorin {

// closed goes from false to true once and is never reset. clients holds one entry per running
// fetch, which is what openFetches() counts.
struct AppUpdateService::State {
    QString origin;
    std::chrono::milliseconds timeLimit;
    bool closed = false;
    std::vector<std::shared_ptr<HttpClient>> clients;
};

namespace {

// Closes the fetch's client and forgets it, however the fetch ends.
class OpenClient {
public:
    explicit OpenClient(std::shared_ptr<AppUpdateService::State> state)
        : state_(std::move(state)), client_(std::make_shared<HttpClient>())
    {
        state_->clients.push_back(client_);
    }
    ~OpenClient()
    {
        // After dispose() this is the second close of the same client, so close() has to bear
        // being repeated.
        client_->close();
        auto& clients = state_->clients;
        clients.erase(std::remove(clients.begin(), clients.end(), client_), clients.end());
    }
    OpenClient(const OpenClient&) = delete;
    OpenClient& operator=(const OpenClient&) = delete;

    HttpClient& client() const { return *client_; }

private:
    // Keeps the client list alive until the destructor has removed its entry, even when the
    // service is already gone.
    std::shared_ptr<AppUpdateService::State> state_;
    std::shared_ptr<HttpClient> client_;
};

// Both parameters are taken by value so that the coroutine's frame owns them across its waits.
QCoro::Task<AppUpdateFeed> fetchFeed(std::shared_ptr<AppUpdateService::State> state, QUrl url)
{
    if (state->closed)
        throw AppUpdateException(AppUpdateService::kClosedText);
    OpenClient open(state);
    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        HttpRequest request;
        request.url = url;
        request.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
        auto sendTask = open.client().send(std::move(request), state->timeLimit);
        const HttpResponse response = co_await sendTask;
        if (state->closed)
            throw AppUpdateException(AppUpdateService::kClosedText);
        // The client never follows a redirect, so a 3xx answer lands here too.
        if (response.status() != 200)
            throw AppUpdateException(AppUpdateService::kStatusText);
        // A missing length counts as 0 and passes; such a body is left to the limit given to
        // readBody(). A declared 16,384 passes, 16,385 does not.
        if (response.declaredLength().value_or(0) > AppUpdateService::kMaxBytes)
            throw FormatError(QStringLiteral("Update feed too large"));
        // One limit covers headers and body together: of 10,000 ms, an answer that took 7,200
        // leaves 2,800 for the body.
        const auto remaining = state->timeLimit - std::chrono::milliseconds(stopwatch.elapsed());
        if (remaining <= std::chrono::milliseconds::zero())
            throw HttpTimeoutError("Update timeout");
        auto readTask = response.readBody(AppUpdateService::kMaxBytes, remaining);
        const QByteArray body = co_await readTask;
        if (state->closed)
            throw AppUpdateException(AppUpdateService::kClosedText);
        co_return AppUpdateFeed::fromJson(JsonValue::parseUtf8(body), state->origin);
    } catch (const AppUpdateException&) {
        // These already carry their sentence; without this clause the last handler would turn a
        // status failure into the network sentence.
        throw;
    } catch (const HttpTimeoutError&) {
        throw AppUpdateException(state->closed ? AppUpdateService::kClosedText : AppUpdateService::kTimeoutText);
    } catch (const HttpBodyTooLargeError&) {
        throw AppUpdateException(AppUpdateService::kFormatText);
    } catch (const FormatError&) {
        throw AppUpdateException(AppUpdateService::kFormatText);
    } catch (...) {
        throw AppUpdateException(state->closed ? AppUpdateService::kClosedText : AppUpdateService::kNetworkText);
    }
}

} // namespace

AppUpdateService::AppUpdateService(QString origin, std::chrono::milliseconds timeLimit)
    : state_(std::make_shared<State>(State{std::move(origin), timeLimit}))
{
}

AppUpdateService::~AppUpdateService() { dispose(); }

// The path is appended as plain text, so the origin must not end in a slash.
QUrl AppUpdateService::feedUrl() const { return QUrl(state_->origin + QStringLiteral("/updates.json")); }

QCoro::Task<AppUpdateFeed> AppUpdateService::fetch()
{
    auto task = fetchFeed(state_, feedUrl());
    return task;
}

void AppUpdateService::dispose()
{
    // Set before any client is closed, so that a fetch woken by the closing already finds the
    // flag.
    state_->closed = true;
    // Closing a client ends its waiting fetch with a closed error, which the fetch reports as
    // the closed sentence; the fetch itself forgets the client.
    const auto clients = state_->clients;
    // The loop runs over a copy because a fetch that ends during close() erases its client from
    // the shared list, which would invalidate the iterators.
    for (const auto& client : clients)
        client->close();
}

int AppUpdateService::openFetches() const { return int(state_->clients.size()); }

} // namespace velorin
