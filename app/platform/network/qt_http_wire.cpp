#include "platform/http_wire.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include <algorithm>
#include <cstring>
#include <memory>

namespace velorin {

namespace {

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

// Every exchange has its own QNetworkAccessManager: nothing is shared between requests, no
// cookie, no cache, no pooled connection.
class QtHttpWire final : public HttpWire {
public:
    ~QtHttpWire() override { release(); }

    void start(const HttpRequest& request, qint64 readBuffer, Events events) override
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
        reply_->setReadBufferSize(readBuffer);
        connections_[0] = QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, std::move(events.metaData));
        connections_[1] = QObject::connect(reply_, &QNetworkReply::readyRead, reply_, std::move(events.readyRead));
        connections_[2] = QObject::connect(reply_, &QNetworkReply::finished, reply_, std::move(events.finished));
    }

    std::optional<int> status() const override
    {
        const QVariant code = reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        return code.isValid() ? std::optional<int>(code.toInt()) : std::nullopt;
    }

    QByteArray reasonPhrase() const override
    {
        return reply_ ? reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray() : QByteArray();
    }

    HttpHeaders headers() const override { return reply_ ? reply_->rawHeaderPairs() : HttpHeaders(); }

    std::optional<qint64> declaredLength() const override
    {
        const QVariant length = reply_ ? reply_->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        return length.isValid() ? std::optional<qint64>(length.toLongLong()) : std::nullopt;
    }

    qint64 bytesAvailable() const override { return reply_ ? reply_->bytesAvailable() : 0; }

    QByteArray read(qint64 maxBytes) override { return reply_ ? reply_->read(maxBytes) : QByteArray(); }

    bool transportFailed() const override { return !reply_ || isTransportError(reply_->error()); }

    // Aborts the reply and lets the event loop delete it with its manager.
    void release() override
    {
        if (reply_) {
            for (const QMetaObject::Connection& connection : connections_)
                QObject::disconnect(connection);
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

private:
    std::unique_ptr<QNetworkAccessManager> manager_;
    QPointer<QNetworkReply> reply_;
    QMetaObject::Connection connections_[3];
};

} // namespace

} // namespace velorin

// What the client asks the network module for, by this name: in the module, and in the shared
// platform library that tests link.
extern "C" __attribute__((visibility("default"))) velorin::HttpWire* velorin_new_http_wire()
{
    return new velorin::QtHttpWire;
}
