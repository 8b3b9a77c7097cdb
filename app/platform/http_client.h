#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace velorin {

// Failures of the HTTP client itself. Their messages are English and for logs of the error type
// only; callers turn them into their own sentences. An answer with any status (404, 503, 302, …)
// is not a failure: judging it is the caller's job.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No answer came: refused, reset, host not found, TLS handshake or certificate refused.
class HttpConnectionError : public HttpError {
public:
    using HttpError::HttpError;
};

// A time limit elapsed before the headers or the whole body arrived.
class HttpTimeoutError : public HttpError {
public:
    using HttpError::HttpError;
};

// The body was longer than the caller's limit (declared or counted while streaming).
class HttpBodyTooLargeError : public HttpError {
public:
    using HttpError::HttpError;
};

// The body stopped before its end (the connection broke after the headers).
class HttpBodyInterruptedError : public HttpError {
public:
    using HttpError::HttpError;
};

// The client was closed, or the answer was cancelled.
class HttpClosedError : public HttpError {
public:
    using HttpError::HttpError;
};

// The request was refused before sending (a URL that is not absolute https).
class HttpRequestError : public HttpError {
public:
    using HttpError::HttpError;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    // Sent as given, in this order.
    HttpHeaders headers;
    QByteArray body;
};

class HttpExchange;
class HttpWire;
using HttpWireMaker = HttpWire* (*)();

// The answer of one exchange: status and headers at once, the body read on demand within a size
// and a time limit. Dropping the last copy of the answer, or cancelling it, aborts the exchange
// and releases its connection.
class HttpResponse {
public:
    explicit HttpResponse(std::shared_ptr<HttpExchange> exchange);

    int status() const;
    const QByteArray& reasonPhrase() const;
    // Header names compare without regard to case; the first of repeated headers.
    std::optional<QByteArray> header(QByteArrayView name) const;
    const HttpHeaders& headers() const;
    // The Content-Length the server declared, if any.
    std::optional<qint64> declaredLength() const;

    // The whole body. A declared length above maxBytes fails at once, a streamed one as soon as
    // the count passes maxBytes (the exchange is aborted either way); a time limit of zero or
    // less fails at once. Throws HttpBodyTooLargeError, HttpTimeoutError,
    // HttpBodyInterruptedError or HttpClosedError. Reads once.
    QCoro::Task<QByteArray> readBody(qint64 maxBytes, std::chrono::milliseconds timeLimit) const;
    // Drops the body; idempotent.
    void cancel() const;

private:
    std::shared_ptr<HttpExchange> exchange_;
};

// An HTTPS client for the program's backend, relay and feed requests. Every exchange has its own
// QNetworkAccessManager (nothing is shared between requests: no cookies, no cache, no pooled
// connection), redirects are never followed (a 3xx answer is handed back like any other), and
// the server's certificate is always verified against the default TLS configuration's CAs; no
// certificate error is ever ignored. Nothing is retried: a request with a body is never sent
// twice, even when the connection closes before the answer. Use on the UI thread.
//
// The exchanges go over the network code where it is linked in, else over the network module,
// which the programs load on their first request (http_wire.h); wires from a module the caller
// loaded itself when given.
class HttpClient {
public:
    explicit HttpClient(HttpWireMaker wires = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and waits at most headerTimeLimit for the status and headers. Throws
    // HttpRequestError (not https, or the client is closed: HttpClosedError), HttpConnectionError
    // or HttpTimeoutError; a late answer after a time-out is aborted, never handed out.
    QCoro::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds headerTimeLimit);

    // Aborts every exchange still running; later sends fail with HttpClosedError. Idempotent.
    void close();
    bool isClosed() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace velorin
