#pragma once

#include "platform/json_value.h"

#include <QByteArray>
#include <QString>

namespace velorin::test {

// An access token whose claims say what the test needs; the signature is not the planner's to
// check (the backend does), so it is a fixed text.
inline QString accessToken(const QString& userId, const QString& projectUrl, qint64 expiresAtSeconds)
{
    const JsonValue claims = JsonObject{{QStringLiteral("sub"), userId},
                                        {QStringLiteral("iss"), QString(projectUrl + QStringLiteral("/auth/v1"))},
                                        {QStringLiteral("exp"), expiresAtSeconds},
                                        {QStringLiteral("role"), QStringLiteral("authenticated")}};
    const auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part("{\"alg\":\"HS256\",\"typ\":\"JWT\"}") + QLatin1Char('.') + part(claims.toUtf8())
           + QStringLiteral(".c2lnbmF0dXJl");
}

} // namespace velorin::test
