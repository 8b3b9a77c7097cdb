#pragma once

#include "support/test_certificates.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>

#include <functional>
#include <optional>
#include <utility>

namespace velorin::test {

// One request as the server read it.
struct ReceivedRequest {
    QByteArray method;
    // Path and query as sent.
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// What the server answers, and how slowly.
struct ScriptedResponse {
    int status = 200;
    QByteArray reason = "OK";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Content-Length sent; none sends the body's size. Negative: no Content-Length at all (the
    // body ends with the connection).
    std::optional<qint64> declaredLength;
    int headerDelayMs = 0;
    // Between the headers and the body.
    int bodyDelayMs = 0;
    // The body in this many chunks, bodyDelayMs apart.
    int chunks = 1;
    // Closes the connection without any answer.
    bool dropConnection = false;
    // Sends the headers and half the body, then closes.
    bool breakMidBody = false;
};

// An HTTPS server on 127.0.0.1 port 0 with a test certificate, answering each request with what
// the test's handler scripts. HTTP/1.1, one request per connection.
class LocalTlsServer : public QObject {
    Q_OBJECT
public:
    explicit LocalTlsServer(const TestIdentity& identity = TestCertificates::shared().server);
    ~LocalTlsServer() override;

    quint16 port() const;
    // "https://127.0.0.1:<port>"
    QString origin() const;

    std::function<ScriptedResponse(const ReceivedRequest&)> handler;
    QList<ReceivedRequest> requests;
    int connections = 0;
    // Connections that ended in a TLS failure before any request.
    int handshakeFailures = 0;

private:
    void accept();
    void readFrom(QSslSocket* socket);
    void answer(QSslSocket* socket, const ReceivedRequest& request);

    QSslServer server_;
    QHash<QSslSocket*, QByteArray> buffers_;
};

} // namespace velorin::test
