/*
 * Decodes the claims of a three-part token without checking its signature; malformed text gives an
 * empty result instead of a FormatError.
 */
#include "application/account/access_token.h"

#include "platform/errors.h"

namespace velorin {

std::optional<JsonObject> accessTokenClaims(const QString& token)
{
    for (const QChar c : token) {
        if (c.isSpace())
            return std::nullopt;
    }
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts.at(1).toLatin1();
    // Restores padding to a multiple of four: 10 characters get (4 - 2) % 4 = 2 signs, while 8, or
    // an already padded part, get none.
    payload.append(QByteArray((4 - payload.size() % 4) % 4, '='));
    const auto decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    try {
        const JsonValue claims = JsonValue::parseUtf8(*decoded);
        if (!claims.isObject())
            return std::nullopt;
        return claims.toObject();
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

} // namespace velorin
