/*
 * Sends https requests over a wire object and hands back the answer in two steps: the headers
 * first, then the body on demand. HttpClient::send makes one HttpExchange per request, starts its
 * wire and waits on headersEvent_; the HttpResponse it returns shares the exchange, whose readBody
 * waits on bodyEvent_. The wire's callbacks fill the exchange and set these events, while
 * timeouts, close() and cancel() fail them. The client holds its exchanges weakly, so closing it
 * reaches just those still in use.
 */
#include "platform/http_client.h"

#include "platform/async_event.h"
#include "platform/http_wire.h"
#include "platform/program_modules.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <dlfcn.h>

#include <algorithm>
#include <vector>

// Defined where the network code is linked in (the shared platform library, the network module);
// the programs carry none of it and load the module on their first request.
extern "C" __attribute__((weak)) velorin::HttpWire* velorin_new_http_wire();

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcHttp, "velorin.http")

// What the wire may hold unread before it stops reading the socket; the caller's limit is applied
// as the body streams in.
constexpr qint64 kReadBuffer = 256 * 1024;

HttpWireMaker linkedOrLoaded()
{
    // A weak symbol without a definition has a null address, so this tests whether the network
    // code is linked in.
    if (velorin_new_http_wire)
        return &velorin_new_http_wire;
    return loadHttpWireModule(httpWireModulePath());
}

} // namespace

QString httpWireModulePath() { return programModulePath(QStringLiteral("libvelorin_http.so")); }

HttpWireMaker loadHttpWireModule(const QString& path)
{
    // A loaded module stays for the run: exchanges and their coroutines run in its code.
    static QHash<QString, HttpWireMaker> loaded;
    if (const auto found = loaded.constFind(path); found != loaded.constEnd())
        return *found;
    void* library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    const auto maker = library ? reinterpret_cast<HttpWireMaker>(::dlsym(library, "velorin_new_http_wire")) : nullptr;
    if (!maker) {
        // Fetched before dlclose(), a further dl call that could replace the message.
        const char* reason = ::dlerror();
        qCWarning(lcHttp, "The network module did not load (%s).", reason ? reason : "no entry point");
        if (library)
            ::dlclose(library);
        return nullptr;
    }
    loaded.insert(path, maker);
    return maker;
}

// One request and its answer. Lives as long as the client's send or an HttpResponse holds it.
class HttpExchange : public QObject {
public:
    explicit HttpExchange(std::unique_ptr<HttpWire> wire) : wire_(std::move(wire)) {}
    // An exchange dropped with its body unread still ends on the wire.
    ~HttpExchange() override { release(); }

    void start(const HttpRequest& request);
    void abortWith(std::exception_ptr failure);
    QCoro::Task<> waitForHeaders(std::chrono::milliseconds limit);
    QCoro::Task<QByteArray> readBody(qint64 maxBytes, std::chrono::milliseconds limit);

    int status = 0;
    QByteArray reason;
    HttpHeaders headers;
    std::optional<qint64> declaredLength;

private:
    void takeHeaders();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void drain();
    void failBody(std::exception_ptr failure);
    void release();

    std::unique_ptr<HttpWire> wire_;
    bool released_ = false;
    std::shared_ptr<AsyncEvent> headersEvent_ = std::make_shared<AsyncEvent>();
    // Null until readBody() gets past its checks, so the failing paths test it first.
    std::shared_ptr<AsyncEvent> bodyEvent_;
    QTimer bodyTimer_;
    bool haveHeaders_ = false;
    bool finished_ = false;
    // Set by readBody() and never cleared, so a second read is refused even after a failed one.
    bool reading_ = false;
    bool bodyRead_ = false;
    std::exception_ptr failure_;
    qint64 limit_ = 0;
    QByteArray body_;
};

// Shared with running send() coroutines, which take their own reference and so may outlast the
// client object.
struct HttpClient::State {
    HttpWireMaker maker = nullptr;
    bool closed = false;
    std::vector<std::weak_ptr<HttpExchange>> exchanges;
};

// ---- the exchange ----

void HttpExchange::start(const HttpRequest& request)
{
    // The wire's events reach the exchange through a guard: the exchange may go first.
    QPointer<HttpExchange> self(this);
    const auto to = [self](void (HttpExchange::*handler)()) {
        return [self, handler] {
            if (self)
                (self.data()->*handler)();
        };
    };
    wire_->start(request, kReadBuffer,
                 {to(&HttpExchange::onMetaData), to(&HttpExchange::onReadyRead), to(&HttpExchange::onFinished)});
    bodyTimer_.setSingleShot(true);
    connect(&bodyTimer_, &QTimer::timeout, this, [this] {
        failBody(std::make_exception_ptr(HttpTimeoutError("Response body time limit elapsed")));
    });
}

// Called from all three wire events, since the status may first be seen in any of them;
// haveHeaders_ makes the first success the only one.
void HttpExchange::takeHeaders()
{
    if (haveHeaders_ || released_)
        return;
    const std::optional<int> code = wire_->status();
    if (!code)
        return;
    haveHeaders_ = true;
    status = *code;
    reason = wire_->reasonPhrase();
    headers = wire_->headers();
    declaredLength = wire_->declaredLength();
    // Set last, because the waiter hands out the fields filled above once it resumes.
    headersEvent_->set();
}

void HttpExchange::onMetaData() { takeHeaders(); }

void HttpExchange::onReadyRead()
{
    takeHeaders();
    // Until readBody() starts, bytes stay in the wire: there is no limit_ to check them against
    // yet.
    if (reading_)
        drain();
}

void HttpExchange::drain()
{
    if (released_ || bodyRead_)
        return;
    while (wire_->bytesAvailable() > 0) {
        const QByteArray chunk = wire_->read(kReadBuffer);
        // Checked before appending, so body_ never grows past limit_: with a limit of 100 and 90
        // bytes held, a chunk of 10 fits and one of 11 fails. failBody() releases the wire, so the
        // loop must end there.
        if (body_.size() + chunk.size() > limit_) {
            failBody(std::make_exception_ptr(HttpBodyTooLargeError("Response body exceeded its limit")));
            return;
        }
        body_.append(chunk);
    }
}

void HttpExchange::onFinished()
{
    if (finished_)
        return;
    takeHeaders();
    const bool broken = released_ || wire_->transportFailed();
    if (!haveHeaders_) {
        finished_ = true;
        if (!failure_)
            failure_ = std::make_exception_ptr(HttpConnectionError("No answer from the server"));
        headersEvent_->fail(failure_);
        return;
    }
    // The last bytes may still sit in the wire. If they overflow the limit, failBody() has already
    // failed the event and the calls below change nothing.
    if (reading_)
        drain();
    finished_ = true;
    if (!failure_ && broken)
        failure_ = std::make_exception_ptr(HttpBodyInterruptedError("Response body interrupted"));
    // Without a reader the outcome stays in finished_ and failure_, where a later readBody() finds
    // it.
    if (reading_ && bodyEvent_) {
        bodyTimer_.stop();
        if (failure_)
            bodyEvent_->fail(failure_);
        else
            bodyEvent_->set();
    }
}

void HttpExchange::failBody(std::exception_ptr failure)
{
    bodyTimer_.stop();
    if (!failure_)
        failure_ = failure;
    if (bodyEvent_)
        bodyEvent_->fail(failure);
    release();
}

// Unlike failBody(), this also fails the wait for headers, so it works at any stage; an event that
// is already set ignores it.
void HttpExchange::abortWith(std::exception_ptr failure)
{
    if (!failure_)
        failure_ = failure;
    headersEvent_->fail(failure);
    if (bodyEvent_)
        bodyEvent_->fail(failure);
    bodyTimer_.stop();
    release();
}

// Ends the exchange on the wire; this may run inside one of the wire's own events.
void HttpExchange::release()
{
    if (released_)
        return;
    // Set before the call, so that a handler run from within the wire's release() finds the
    // exchange already released.
    released_ = true;
    wire_->release();
}

QCoro::Task<> HttpExchange::waitForHeaders(std::chrono::milliseconds limit)
{
    std::shared_ptr<AsyncEvent> event = headersEvent_;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [event] {
        event->fail(std::make_exception_ptr(HttpTimeoutError("Response headers time limit elapsed")));
    });
    // A negative limit such as -5 ms is raised to 0, which times out as soon as the event loop
    // gets to the timer.
    if (!event->isSet())
        timer.start(std::max<qint64>(0, limit.count()));
    auto waitTask = AsyncEvent::wait(event);
    co_await waitTask;
}

QCoro::Task<QByteArray> HttpExchange::readBody(qint64 maxBytes, std::chrono::milliseconds limit)
{
    if (bodyRead_ || reading_)
        throw HttpClosedError("Response body already read");
    // Refused before any of the body is taken; a declared length equal to maxBytes still passes.
    if (declaredLength && *declaredLength > maxBytes) {
        abortWith(std::make_exception_ptr(HttpBodyTooLargeError("Declared response body exceeds its limit")));
        throw HttpBodyTooLargeError("Declared response body exceeds its limit");
    }
    if (limit.count() <= 0) {
        abortWith(std::make_exception_ptr(HttpTimeoutError("Response body time limit elapsed")));
        throw HttpTimeoutError("Response body time limit elapsed");
    }
    // An exchange that failed while still running, for example through cancel(), has nothing left
    // to wait for. A finished one goes on, and its failure is passed on after the drain below.
    if (failure_ && !finished_)
        std::rethrow_exception(failure_);
    reading_ = true;
    limit_ = maxBytes;
    // A body of a declared length (within the limit) is read into room made once: growing it as
    // it comes copies all of it again at each doubling, on the window's thread.
    if (declaredLength && *declaredLength > 0)
        body_.reserve(qsizetype(*declaredLength));
    bodyEvent_ = std::make_shared<AsyncEvent>();
    std::shared_ptr<AsyncEvent> event = bodyEvent_;
    // Takes what arrived before anyone was reading, as no further wire event need come for it. It
    // can also fail the event by overflow, hence the check that follows.
    drain();
    if (!event->isSet()) {
        // onFinished() has already run and found no reader, so the event must be settled here or
        // the wait would never end.
        if (finished_) {
            if (failure_)
                event->fail(failure_);
            else
                event->set();
        } else {
            bodyTimer_.start(limit);
        }
    }
    auto waitTask = AsyncEvent::wait(event);
    co_await waitTask;
    // Reached only on success, as the wait rethrows a failure.
    bodyRead_ = true;
    release();
    co_return std::move(body_);
}

// ---- the answer ----

HttpResponse::HttpResponse(std::shared_ptr<HttpExchange> exchange) : exchange_(std::move(exchange)) {}

int HttpResponse::status() const { return exchange_->status; }

const QByteArray& HttpResponse::reasonPhrase() const { return exchange_->reason; }

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    // The first match wins, so a repeated header gives its first value; "content-type" finds
    // "Content-Type".
    for (const auto& [key, value] : exchange_->headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

const HttpHeaders& HttpResponse::headers() const { return exchange_->headers; }

std::optional<qint64> HttpResponse::declaredLength() const { return exchange_->declaredLength; }

QCoro::Task<QByteArray> HttpResponse::readBody(qint64 maxBytes, std::chrono::milliseconds timeLimit) const
{
    // The coroutine's own reference keeps the exchange alive if the HttpResponse goes during the
    // read.
    std::shared_ptr<HttpExchange> exchange = exchange_;
    auto readBodyTask = exchange->readBody(maxBytes, timeLimit);
    co_return co_await readBodyTask;
}

void HttpResponse::cancel() const
{
    exchange_->abortWith(std::make_exception_ptr(HttpClosedError("Response cancelled")));
}

// ---- the client ----

HttpClient::HttpClient(HttpWireMaker wires) : state_(std::make_shared<State>()) { state_->maker = wires; }

HttpClient::~HttpClient() { close(); }

bool HttpClient::isClosed() const { return state_->closed; }

void HttpClient::close()
{
    if (state_->closed)
        return;
    state_->closed = true;
    // Moved out first, so the loop walks its own list whatever the aborts set off; closed is
    // already set and turns new sends away.
    const auto exchanges = std::move(state_->exchanges);
    state_->exchanges.clear();
    for (const auto& weak : exchanges) {
        if (const auto exchange = weak.lock())
            exchange->abortWith(std::make_exception_ptr(HttpClosedError("HTTP client closed")));
    }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request, std::chrono::milliseconds headerTimeLimit)
{
    const std::shared_ptr<State> state = state_;
    if (state->closed)
        throw HttpClosedError("HTTP client closed");
    const QUrl& url = request.url;
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw HttpRequestError("Only absolute https URLs are sent");

    // Looked up on the first request and then kept; a failed load leaves maker null, so the next
    // send tries again.
    if (!state->maker)
        state->maker = linkedOrLoaded();
    if (!state->maker)
        throw HttpConnectionError("The network module could not be loaded");
    auto exchange = std::make_shared<HttpExchange>(std::unique_ptr<HttpWire>(state->maker()));
    // Pruned at each send, so entries of ended exchanges do not pile up over a long run.
    std::erase_if(state->exchanges, [](const std::weak_ptr<HttpExchange>& weak) { return weak.expired(); });
    state->exchanges.push_back(exchange);
    exchange->start(request);
    try {
        auto waitForHeadersTask = exchange->waitForHeaders(headerTimeLimit);
        co_await waitForHeadersTask;
    } catch (...) {
        // A header timeout fails only the event, so the request itself is ended on the wire here.
        exchange->abortWith(std::current_exception());
        throw;
    }
    co_return HttpResponse(std::move(exchange));
}

} // namespace velorin
