#include "platform/http_client.h"

#include "platform/async_event.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velorin {

namespace {

// What QNetworkAccessManager may hold unread before it stops reading the socket; the caller's
// limit is applied as the body streams in.
constexpr qint64 kReadBuffer = 256 * 1024;

// Errors that say the connection itself failed; the others name an HTTP status, whose answer is
// complete and is the caller's to judge.
bool isTransportError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    const int code = int(error);
    return code < 200 || error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
}

// A request body that can be read once only. Qt sends a request again when the connection closes
// before any answer (a resend it cannot be told not to make); a body it cannot rewind turns that
// resend into a failure, so a request is never sent twice.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return data_.size() - position_ + QIODevice::bytesAvailable(); }
    qint64 size() const override { return data_.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 count = std::min(max, qint64(data_.size()) - position_);
        if (count <= 0)
            return position_ >= data_.size() ? -1 : 0;
        std::memcpy(out, data_.constData() + position_, size_t(count));
        position_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 position_ = 0;
};

} // namespace

// One request and its answer. Lives as long as the client's send or an HttpResponse holds it.
class HttpExchange : public QObject {
public:
    HttpExchange() = default;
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

    std::unique_ptr<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> reply_;
    std::shared_ptr<AsyncEvent> headersEvent_ = std::make_shared<AsyncEvent>();
    std::shared_ptr<AsyncEvent> bodyEvent_;
    QTimer bodyTimer_;
    bool haveHeaders_ = false;
    bool finished_ = false;
    bool reading_ = false;
    bool bodyRead_ = false;
    std::exception_ptr failure_;
    qint64 limit_ = 0;
    QByteArray body_;
};

struct HttpClient::State {
    bool closed = false;
    std::vector<std::weak_ptr<HttpExchange>> exchanges;
};

// ---- the exchange ----

void HttpExchange::start(const HttpRequest& request)
{
    manager_ = std::make_unique<QNetworkAccessManager>();
    manager_->setCookieJar(nullptr);
    QNetworkRequest qrequest(request.url);
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    qrequest.setSslConfiguration(tls);
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(name, value);

    // GET and HEAD carry no body; everything else sends its body once, never again.
    if (request.method == "GET" || request.method == "HEAD") {
        reply_ = manager_->sendCustomRequest(qrequest, request.method);
    } else {
        qrequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        qrequest.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto* body = new OneShotBody(request.body);
        reply_ = manager_->sendCustomRequest(qrequest, request.method, body);
        body->setParent(reply_);
    }
    reply_->setReadBufferSize(kReadBuffer);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &HttpExchange::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &HttpExchange::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &HttpExchange::onFinished);
    bodyTimer_.setSingleShot(true);
    connect(&bodyTimer_, &QTimer::timeout, this, [this] {
        failBody(std::make_exception_ptr(HttpTimeoutError("Response body time limit elapsed")));
    });
}

void HttpExchange::takeHeaders()
{
    if (haveHeaders_ || !reply_)
        return;
    const QVariant code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return;
    haveHeaders_ = true;
    status = code.toInt();
    reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    headers = reply_->rawHeaderPairs();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        declaredLength = length.toLongLong();
    headersEvent_->set();
}

void HttpExchange::onMetaData() { takeHeaders(); }

void HttpExchange::onReadyRead()
{
    takeHeaders();
    if (reading_)
        drain();
}

void HttpExchange::drain()
{
    if (!reply_ || bodyRead_)
        return;
    while (reply_->bytesAvailable() > 0) {
        const QByteArray chunk = reply_->read(kReadBuffer);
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
    const QNetworkReply::NetworkError error = reply_ ? reply_->error() : QNetworkReply::OperationCanceledError;
    if (!haveHeaders_) {
        finished_ = true;
        if (!failure_)
            failure_ = std::make_exception_ptr(HttpConnectionError("No answer from the server"));
        headersEvent_->fail(failure_);
        return;
    }
    if (reading_)
        drain();
    finished_ = true;
    if (!failure_ && isTransportError(error))
        failure_ = std::make_exception_ptr(HttpBodyInterruptedError("Response body interrupted"));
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

// Aborts the reply and lets the event loop delete it with its manager: this may run inside one
// of the reply's own signals.
void HttpExchange::release()
{
    if (reply_) {
        disconnect(reply_, nullptr, this, nullptr);
        // A reply that already carries an HTTP error status may not be aborted a second time;
        // deleting it ends its connection.
        if (!reply_->isFinished() && reply_->error() == QNetworkReply::NoError)
            reply_->abort();
        reply_->deleteLater();
        reply_.clear();
    }
    if (manager_)
        manager_.release()->deleteLater();
}

QCoro::Task<> HttpExchange::waitForHeaders(std::chrono::milliseconds limit)
{
    std::shared_ptr<AsyncEvent> event = headersEvent_;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [event] {
        event->fail(std::make_exception_ptr(HttpTimeoutError("Response headers time limit elapsed")));
    });
    if (!event->isSet())
        timer.start(std::max<qint64>(0, limit.count()));
    auto waitTask = AsyncEvent::wait(event);
    co_await waitTask;
}

QCoro::Task<QByteArray> HttpExchange::readBody(qint64 maxBytes, std::chrono::milliseconds limit)
{
    if (bodyRead_ || reading_)
        throw HttpClosedError("Response body already read");
    if (declaredLength && *declaredLength > maxBytes) {
        abortWith(std::make_exception_ptr(HttpBodyTooLargeError("Declared response body exceeds its limit")));
        throw HttpBodyTooLargeError("Declared response body exceeds its limit");
    }
    if (limit.count() <= 0) {
        abortWith(std::make_exception_ptr(HttpTimeoutError("Response body time limit elapsed")));
        throw HttpTimeoutError("Response body time limit elapsed");
    }
    if (failure_ && !finished_)
        std::rethrow_exception(failure_);
    reading_ = true;
    limit_ = maxBytes;
    bodyEvent_ = std::make_shared<AsyncEvent>();
    std::shared_ptr<AsyncEvent> event = bodyEvent_;
    drain();
    if (!event->isSet()) {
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
    std::shared_ptr<HttpExchange> exchange = exchange_;
    auto readBodyTask = exchange->readBody(maxBytes, timeLimit);
    co_return co_await readBodyTask;
}

void HttpResponse::cancel() const
{
    exchange_->abortWith(std::make_exception_ptr(HttpClosedError("Response cancelled")));
}

// ---- the client ----

HttpClient::HttpClient() : state_(std::make_shared<State>()) {}

HttpClient::~HttpClient() { close(); }

bool HttpClient::isClosed() const { return state_->closed; }

void HttpClient::close()
{
    if (state_->closed)
        return;
    state_->closed = true;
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

    auto exchange = std::make_shared<HttpExchange>();
    std::erase_if(state->exchanges, [](const std::weak_ptr<HttpExchange>& weak) { return weak.expired(); });
    state->exchanges.push_back(exchange);
    exchange->start(request);
    try {
        auto waitForHeadersTask = exchange->waitForHeaders(headerTimeLimit);
        co_await waitForHeadersTask;
    } catch (...) {
        exchange->abortWith(std::current_exception());
        throw;
    }
    co_return HttpResponse(std::move(exchange));
}

} // namespace velorin
