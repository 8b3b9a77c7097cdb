/*
 * Sends single HTTP calls to a local test backend and hands back the status, the parsed body and
 * the relay's stage header, so that a test can judge refusals as well as successes. Every call
 * goes through rawCall, which blocks until the whole answer has been read. A test first signs up
 * to get an account, then passes that account to rawRpc, which adds its token; pushParameters
 * builds the body of a push.
 */
#pragma once

// Raw calls to the local front, below the planner's gateways: what the server itself enforces,
// whatever a client sends.

#include "models/sync/cloud_sync_protocol.h"
#include "platform/http_client.h"
#include "platform/json_value.h"
#include "support/async.h"
#include "support/local_backend.h"

#include <QString>

#include <stdexcept>

namespace velorin::test {

struct RawAnswer {
    int status = 0;
    JsonValue body;
    QByteArray stage;

    // A text member of an object answer ("code", "message"), else "".
    QString text(const QString& member) const
    {
        if (!body.isObject())
            return QString();
        const JsonValue value = body.toObject().value(member);
        return value.isString() ? value.toString() : QString();
    }
    QString code() const { return text(QStringLiteral("code")); }
    QString message() const { return text(QStringLiteral("message")); }
};

inline RawAnswer rawCall(const LocalBackend& backend, const QString& path, const JsonValue& body,
                         const QString& token = QString(), bool relay = false)
{
    using namespace std::chrono_literals;
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl((relay ? backend.relayUrl() : backend.projectUrl()) + path);
    request.headers = {{"apikey", backend.publishableKey().toUtf8()},
                       {"content-type", "application/json; charset=utf-8"}};
    // Without a token the call still carries the publishable key, which is how a caller who is not
    // signed in looks to the server.
    if (!token.isEmpty())
        request.headers.append({"authorization", "Bearer " + token.toUtf8()});
    request.body = body.toUtf8();
    const HttpResponse response = await(client.send(request, 30s));
    RawAnswer answer;
    answer.status = response.status();
    answer.stage = response.header("x-velorin-relay-stage").value_or(QByteArray());
    const QByteArray bytes = await(response.readBody(64 << 20, 60s));
    // An answer without bytes gives a default JsonValue, as parsing no text at all would be an
    // error.
    answer.body = bytes.isEmpty() ? JsonValue() : JsonValue::parseUtf8(bytes);
    return answer;
}

struct RawAccount {
    QString userId;
    QString accessToken;
};

inline RawAccount rawSignUp(const LocalBackend& backend, const QString& email,
                            const QString& password = QStringLiteral("password-1"))
{
    const RawAnswer answer = rawCall(backend, QStringLiteral("/auth/v1/signup"),
                                     JsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    // Throws instead of returning empty fields, so that no test goes on with an account that was
    // never made.
    if (answer.status != 200)
        throw std::runtime_error("sign-up refused");
    const JsonObject session = answer.body.toObject();
    return {session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(),
            session.value(QStringLiteral("access_token")).toString()};
}

inline RawAnswer rawRpc(const LocalBackend& backend, const RawAccount& account, const QString& function,
                        const JsonValue& parameters = JsonObject{}, bool relay = false)
{
    return rawCall(backend, QStringLiteral("/rest/v1/rpc/") + function, parameters, account.accessToken, relay);
}

// The front's path of a sync function of the planner's version.
inline QString rpcPath(SyncFunction function)
{
    return QStringLiteral("/rest/v1/rpc/") + syncFunctionName(function);
}

inline JsonValue pushParameters(const QString& batchId, qint64 expectedVersion, const JsonValue& tables)
{
    // The server matches arguments by these names, so they must be those of the SQL function. The
    // tables are passed on as given, which lets a test send ones that break the contract.
    return JsonObject{{QStringLiteral("p_batch_id"), batchId},
                      {QStringLiteral("p_expected_version"), expectedVersion},
                      {QStringLiteral("p_tables"), tables}};
}

} // namespace velorin::test
