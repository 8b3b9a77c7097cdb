#pragma once

#include "platform/http_client.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velorin {

// One exchange on the wire, as the network module carries it: the request sent, the answer's head
// and body as they come in, and the end. The limits, the time limits and the failures are the
// client's own (http_client.cpp). UI thread only.
class HttpWire {
public:
    struct Events {
        std::function<void()> metaData;
        std::function<void()> readyRead;
        std::function<void()> finished;
    };

    virtual ~HttpWire() = default;

    // Sends the request, its body once and never again; no cookies, no cache, no redirect
    // followed, the server's certificate verified. The events come from the event loop until
    // release().
    virtual void start(const HttpRequest& request, qint64 readBuffer, Events events) = 0;
    // The status once the answer's head has come.
    virtual std::optional<int> status() const = 0;
    virtual QByteArray reasonPhrase() const = 0;
    virtual HttpHeaders headers() const = 0;
    virtual std::optional<qint64> declaredLength() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxBytes) = 0;
    // The connection failed or broke, as opposed to an answer with an HTTP status; true after
    // release() too.
    virtual bool transportFailed() const = 0;
    // Ends the events and the exchange. The wire's own objects go from the event loop, since this
    // may run inside one of their signals. Idempotent.
    virtual void release() = 0;
};

using HttpWireMaker = HttpWire* (*)();

// Where the programs find the network module: beside their folder, in the build as installed.
QString httpWireModulePath();
// The module at that path, loaded when first asked for and kept for the run; null, and logged,
// when it cannot be loaded.
HttpWireMaker loadHttpWireModule(const QString& path);

} // namespace velorin
