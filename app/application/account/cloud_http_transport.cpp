/*
 * Sends requests addressed to the project through the configured service address and words, for
 * the user, which leg of the road failed. Sending first rewrites the URL, then replaces the
 * client's HTTP errors, apart from closure, with one prepared connection failure. An answer that
 * does arrive is returned whatever its status; judging it is a separate step, based on the status
 * and, behind a relay, on the stage header. Once closed, the transport refuses further requests.
 */
#include "application/account/cloud_http_transport.h"

namespace velorin {

namespace {

struct Origin {
    QString scheme;
    QString host;
    int port = -1;
    bool operator==(const Origin& other) const = default;
};

// Filling in the default port makes an https address without a port equal to one that spells out
// 443.
Origin originOf(const QUrl& url)
{
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    return {url.scheme().toLower(), url.host().toLower(), url.port(defaultPort)};
}

} // namespace

CloudHttpTransport::CloudHttpTransport(SupabaseAccountConfig config) : config_(std::move(config)) {}

std::optional<QUrl> CloudHttpTransport::target(const SupabaseAccountConfig& config, const QUrl& requestUrl)
{
    if (!config.usable() || !requestUrl.isValid() || !requestUrl.userInfo().isEmpty() || requestUrl.hasFragment())
        return std::nullopt;
    // Only the project's own origin is rewritten; otherwise a path meant for another host would be
    // sent to the service address.
    if (originOf(requestUrl) != originOf(QUrl(config.projectUrl())))
        return std::nullopt;
    QUrl target(config.serviceUrl());
    // The service address keeps its own path as a prefix: base path /relay and request path
    // /auth/token give /relay/auth/token. Both are taken fully encoded, so an escaped slash does
    // not turn into a separator.
    target.setPath(target.path(QUrl::FullyEncoded) + requestUrl.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (requestUrl.hasQuery())
        target.setQuery(requestUrl.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return target;
}

QCoro::Task<HttpResponse> CloudHttpTransport::send(HttpRequest request, std::chrono::milliseconds headerTimeLimit)
{
    if (closed_)
        throw HttpClosedError("Cloud transport is closed.");
    const std::optional<QUrl> url = target(config_, request.url);
    if (!url)
        throw HttpRequestError("Unsupported cloud transport request.");
    request.url = *url;
    const CloudConnectionFailure noAnswer = connectionFailure(config_);
    try {
        auto sendTask = client_.send(std::move(request), headerTimeLimit);
        co_return co_await sendTask;
    } catch (const HttpClosedError&) {
        // Closure passes through unchanged, so the caller can tell it from a broken connection.
        throw;
    } catch (const HttpError&) {
        throw CloudTransportException(noAnswer);
    }
}

void CloudHttpTransport::close()
{
    if (closed_)
        return;
    // Set before the client is closed, so that a send started from then on stops at its first
    // check.
    closed_ = true;
    client_.close();
}

QString CloudHttpTransport::relayLabel(const SupabaseAccountConfig& config)
{
    // The emptiness check keeps two empty addresses from counting as a match.
    if (!config.builtInRelayUrl().isEmpty() && config.serviceUrl() == config.builtInRelayUrl())
        return QStringLiteral("Velorin 中转");
    return QStringLiteral("中转服务");
}

CloudConnectionFailure CloudHttpTransport::connectionFailure(const SupabaseAccountConfig& config)
{
    if (config.usesRelay())
        return {CloudConnectionStage::deviceToRelay,
                QStringLiteral("连接环节：设备 → ") + relayLabel(config)
                    + QStringLiteral("。连接中断或未能及时收到回复，请检查网络后重试。"),
                std::nullopt};
    return {CloudConnectionStage::directCloud,
            QStringLiteral("连接环节：设备 → 云端服务。连接中断或未能及时收到回复，请检查网络后重试。"), std::nullopt};
}

std::optional<CloudConnectionFailure> CloudHttpTransport::failureForResponse(const SupabaseAccountConfig& config,
                                                                             const HttpResponse& response)
{
    return failureForResponse(config, response.status(), response.header(kStageHeader));
}

std::optional<CloudConnectionFailure> CloudHttpTransport::failureForResponse(const SupabaseAccountConfig& config,
                                                                             int status,
                                                                             const std::optional<QByteArray>& stage)
{
    const bool relay = config.usesRelay();
    // The stage header counts only behind a relay; on a direct connection it is read as empty, and
    // the status alone decides.
    const QByteArray header = relay ? stage.value_or(QByteArray()).trimmed() : QByteArray();
    const bool ok = status >= 200 && status <= 299;
    const QString label = relayLabel(config);
    const QString code = QString::number(status);
    if (ok && !relay)
        return std::nullopt;
    // Behind a relay a 2xx status is not enough. A 200 without this header value runs on to the
    // relay branches below and is reported as a failure, since nothing shows that the cloud
    // service produced it.
    if (ok && header == "upstream_response")
        return std::nullopt;
    if (header == "upstream_timeout")
        return CloudConnectionFailure{CloudConnectionStage::relayToCloud,
                                      QStringLiteral("连接环节：") + label
                                          + QStringLiteral(" → 云端服务。等待云端回复超时，请稍后重试。"),
                                      status};
    if (header == "upstream_connection")
        return CloudConnectionFailure{CloudConnectionStage::relayToCloud,
                                      QStringLiteral("连接环节：") + label
                                          + QStringLiteral(" → 云端服务。中转暂时无法连接云端，请稍后重试。"),
                                      status};
    // The header names no upstream outcome here, so the fault is placed at the relay itself, even
    // for a status such as 404.
    if (relay && header != "upstream_response") {
        QString text;
        if (status == 413)
            text = QStringLiteral("连接环节：") + label + QStringLiteral("。请求超过服务大小限制，请联系维护者核对。");
        else if (status == 429 || status == 503)
            text = QStringLiteral("连接环节：") + label + QStringLiteral("。服务繁忙，请稍后重试。");
        else
            text = QStringLiteral("连接环节：") + label + QStringLiteral("。服务未能正常转发请求（HTTP ") + code
                   + QStringLiteral("），请稍后重试或联系维护者。");
        return CloudConnectionFailure{CloudConnectionStage::relayService, text, status};
    }
    // Reached by direct answers and by relayed ones marked upstream_response. A 503 is a service
    // fault, while a 401 or 404 yields none and is left to the caller as an ordinary answer.
    if (status == 408 || status == 429 || status >= 500) {
        const QString text =
            status == 429 ? QStringLiteral("连接环节：云端服务。请求过于频繁，请稍后重试，无需退出账号。")
                          : QStringLiteral("连接环节：云端服务。服务暂时不可用（HTTP ") + code
                                + QStringLiteral("），请稍后重试。");
        return CloudConnectionFailure{CloudConnectionStage::cloudService, text, status};
    }
    return std::nullopt;
}

} // namespace velorin
