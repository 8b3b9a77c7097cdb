/*
 * Accepts TLS connections on a free loopback port, gathers the bytes of each until one whole HTTP
 * request is there, records it and sends back what the handler scripts. Bytes go from accept() to
 * readFrom(), which keeps a buffer per socket, then through parseRequest() to answer(). answer()
 * only sets timers on the socket, so the head, the body and a scripted break are all sent later
 * from the event loop. Once a request is read, its buffer is dropped and reading from that
 * connection stops.
 */
#include "support/local_tls_server.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QTimer>

namespace velorin::test {

namespace {

// Splits a complete request out of the buffer, when there is one.
std::optional<ReceivedRequest> parseRequest(QByteArray& buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on the lines; trimmed() takes it off
    // below.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    ReceivedRequest request;
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.target = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, is passed over and does not fail the
        // request.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The blank line takes 4 bytes: with the head ending at 50 and a declared length of 10,
    // nothing is taken before 64 bytes are there. Until then the buffer stays whole for the next
    // call.
    if (buffer.size() < end + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    return request;
}

} // namespace

QByteArray ReceivedRequest::header(const QByteArray& name) const
{
    // The first match wins when a header is repeated; an absent one gives an empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LocalTlsServer::LocalTlsServer(const TestIdentity& identity)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate());
    configuration.setPrivateKey(identity.key());
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    server_.setHandshakeTimeout(5000);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &LocalTlsServer::accept);
    connect(&server_, &QSslServer::errorOccurred, this, [this](QSslSocket*, QAbstractSocket::SocketError) {
        ++handshakeFailures;
    });
    connect(&server_, &QSslServer::peerVerifyError, this, [](QSslSocket*, const QSslError&) {});
    server_.listen(QHostAddress::LocalHost, 0);
}

LocalTlsServer::~LocalTlsServer() = default;

quint16 LocalTlsServer::port() const { return server_.serverPort(); }

QString LocalTlsServer::origin() const { return QStringLiteral("https://127.0.0.1:") + QString::number(port()); }

void LocalTlsServer::accept()
{
    while (server_.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (!socket)
            continue;
        ++connections;
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // The pointer serves only as a key here, as the socket is already being destroyed. This
        // drops the buffer of a connection that ended before its request was complete.
        connect(socket, &QObject::destroyed, this, [this, socket] { buffers_.remove(socket); });
        // Bytes may have arrived before readyRead was connected, and no further signal need come
        // for them.
        readFrom(socket);
    }
}

void LocalTlsServer::readFrom(QSslSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // Parsed again only once the whole declared body may be there.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    std::optional<ReceivedRequest> request = parseRequest(buffer);
    if (!request)
        return;
    // The reference buffer points into this hash and must not be used from here on; the request
    // holds its own data.
    buffers_.remove(socket);
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    requests.append(*request);
    answer(socket, *request);
}

void LocalTlsServer::answer(QSslSocket* socket, const ReceivedRequest& request)
{
    ScriptedResponse response = handler ? handler(request) : ScriptedResponse{};
    QPointer<QSslSocket> guarded(socket);
    if (response.dropConnection) {
        QTimer::singleShot(response.headerDelayMs, socket, [guarded] {
            if (guarded)
                guarded->abort();
        });
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    const qint64 declared = response.declaredLength.value_or(response.body.size());
    if (declared >= 0)
        head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    head += "Connection: close\r\n\r\n";

    const QByteArray body = response.body;
    // At least 1, because the step below divides by it.
    const int chunks = std::max(1, response.chunks);
    const bool breakMidBody = response.breakMidBody;
    const int bodyDelay = response.bodyDelayMs;
    QTimer::singleShot(response.headerDelayMs, socket, [guarded, head, body, chunks, breakMidBody, bodyDelay] {
        if (!guarded)
            return;
        guarded->write(head);
        if (breakMidBody) {
            guarded->write(body.left(body.size() / 2));
            guarded->flush();
            // abort() discards what is still unsent, so the pause gives the head and the half body
            // time to leave.
            QTimer::singleShot(20, guarded, [guarded] {
                if (guarded)
                    guarded->abort();
            });
            return;
        }
        // Rounded up so that no byte is left over: 10 bytes in 4 chunks give a step of 3 and parts
        // of 3, 3, 3 and 1. With more chunks than bytes the later parts are empty, but the last
        // one still closes the connection.
        const qsizetype step = (body.size() + chunks - 1) / chunks;
        for (int i = 0; i < chunks; ++i) {
            const QByteArray part = body.mid(i * step, step);
            // Delays count from the head, not from the previous part: 50 ms and 3 chunks write at
            // 50, 100 and 150 ms.
            QTimer::singleShot(bodyDelay * (i + 1), guarded, [guarded, part, last = i == chunks - 1] {
                if (!guarded)
                    return;
                guarded->write(part);
                // Unlike abort(), this sends pending data before closing; the disconnected signal
                // then frees the socket.
                if (last)
                    guarded->disconnectFromHost();
            });
        }
    });
}

} // namespace velorin::test
